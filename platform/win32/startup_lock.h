// One start-up at a time per display.
//
// Provides: BeginStartup, LockStartup and EndStartup around the
// single-instance look-up, InStartup, the lock file's name and the longest
// wait. Left out: any Win32 counterpart (the desktop has none; this is the
// layer's own), locks across displays.
//
// A copy of the program that starts looks for the windows of copies already
// running (FindWindowA) and then makes its own. Copies started together would
// all look before any window exists, so looking and making are made one step:
// from its first look for a caption, or its first top-level window with one,
// until that window carries its caption on the X server, a copy holds a lock
// of the user's for its display, and a second copy on that display waits for
// it. A copy that neither looks nor makes such a window (the password box, an
// unknown mode) never takes it.
//
// The lock is an flock on startup-<display>.lock in the program's private
// per-user folder (see private_folder.h). The file is never removed: one left
// by a copy that died is simply locked again, and the kernel releases the
// lock of a copy that dies while it holds it. The wait is bounded, so that a
// copy that is stopped or stuck while it holds the lock delays later copies
// but never stops them. Where the lock cannot be had in time, or its file is
// not fit (a link, a file with another name elsewhere), the program says why
// once on standard error and starts without it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace win32 {

// The longest a copy waits for the lock.
inline constexpr std::chrono::seconds kStartupLockWait{3};

// The program starts: from here until EndStartup, LockStartup may take the lock.
void BeginStartup();

// Takes the lock for the display that $DISPLAY names, waiting at most
// kStartupLockWait while another copy holds it. Only between BeginStartup
// and EndStartup, and only its first call there tries: later calls, and
// calls without DISPLAY, do nothing. The layer calls it before it looks for a
// caption and before it gives a top-level window one.
void LockStartup();

// Releases the lock and ends the start-up; nothing when it is over already.
// The layer calls it itself once a top-level window with a caption is on the
// X server, and before a message box waits for the user.
void EndStartup();

// Whether the lock is held.
bool InStartup();

// The lock file's name for a display name: the screen number is dropped
// (":0.1" is display ":0"), and every byte but letters, digits, '.', '-', '_'
// and ':' is written as %XX, so that any display name gives one file name of
// its own inside the folder; names that would be too long end in a hash.
std::string StartupLockName(std::string_view display);

}  // namespace win32

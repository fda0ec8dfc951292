// One start-up at a time per display.
//
// Provides: BeginStartup and EndStartup around the single-instance look-up,
// InStartup, and the lock file's name. Left out: any Win32 counterpart (the
// desktop has none; this is the layer's own), locks across displays.
//
// A copy of the program that starts looks for the windows of copies already
// running (FindWindowA) and then makes its own. Copies started together would
// all look before any window exists, so start-up is made one step: from the
// start of the program until its first top-level window carries its caption
// on the X server, a copy holds a lock of the user's for its display, and a
// second copy on that display waits for it before it looks.
//
// The lock is an flock on startup-<display>.lock in the program's private
// per-user folder (see private_folder.h). The file is never removed: one left
// by a copy that died is simply locked again, and the kernel releases the
// lock of a copy that dies while it holds it. Where the lock cannot be had
// (the folder is refused, say), the program says why on standard error and
// starts without it.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// Takes the lock for the display that $DISPLAY names, waiting while another
// copy holds it. Nothing when it is held already or when DISPLAY is unset.
void BeginStartup();

// Releases the lock; nothing when it is not held. The layer calls it itself
// once a top-level window with a caption is on the X server, and before a
// message box waits for the user.
void EndStartup();

bool InStartup();

// The lock file's name for a display name: the screen number is dropped
// (":0.1" is display ":0"), and every byte but letters, digits, '.', '-', '_'
// and ':' is written as %XX, so that any display name gives one file name of
// its own inside the folder; names that would be too long end in a hash.
std::string StartupLockName(std::string_view display);

}  // namespace win32

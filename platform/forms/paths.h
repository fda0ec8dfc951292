// How the program's Windows-style paths land on this machine.
//
// The drive C:\ is a private per-user folder, C in the program's own folder
// (velunra in the first fit of $XDG_RUNTIME_DIR, $XDG_CACHE_HOME, ~/.cache,
// else /tmp/velunra-UID; see win32/private_folder.h); VELUNRA_DRIVE_C names
// another (tests). It and every folder below it are held to the rules of
// win32/private_folder.h: the user's own, private, reached without links. A
// drive that breaks them is refused, as if there were no drive C:, and the
// reason goes to standard error once.
#pragma once

#include <string>
#include <string_view>

#include "win32/private_folder.h"

namespace forms {

// The host folder that stands for C:\ (made on first use; no trailing slash).
// Throws RuntimeError 76 when it cannot be made or is refused.
std::string DriveRoot();

// A path of the program as a host path: "C:\dir\f.bmp" (any letter case of
// the drive) goes below DriveRoot(); other drive letters do not exist (error
// 76); every backslash becomes a slash.
std::string HostPath(std::string_view path);

// A program path opened down to the folder that holds its last part, for the
// file statements to work relative to (openat, unlinkat, mkdirat).
struct OpenedPath {
    win32::Fd folder;  // the folder that holds the last part
    std::string name;  // the last part; "." for the drive itself
    bool onDrive = false;
};
// On the drive every folder on the way is opened by itself and must be a
// private folder of the user's (never a link); "." and ".." are refused.
// Other paths are the host's, opened as they are. Throws RuntimeError 76 when
// a folder on the way is missing, is not one, or is refused.
OpenedPath OpenPath(std::string_view path);

}  // namespace forms

// How the program's Windows-style paths land on this machine.
//
// The drive C:\ is a private per-user folder, velunra/C under
// $XDG_RUNTIME_DIR, else under $XDG_CACHE_HOME (default ~/.cache), made with
// mode 0700 when missing. VELUNRA_DRIVE_C overrides it (tests).
#pragma once

#include <string>
#include <string_view>

namespace forms {

// The host folder that stands for C:\ (made on first use; no trailing slash).
// Throws RuntimeError 76 when it cannot be made or is not private.
std::string DriveRoot();

// A path of the program as a host path: "C:\dir\f.bmp" (any letter case of
// the drive) goes below DriveRoot(); other drive letters do not exist (error
// 76); every backslash becomes a slash.
std::string HostPath(std::string_view path);

}  // namespace forms

// The screen-saver password change of mpr.
//
// Provides: PwdChangePasswordA. Left out: the rest of mpr (network
// connections and their passwords).
//
// Screen-saver passwords do not exist on Linux: the desktop's screen locker
// owns the user's password. The call therefore says so in a message box,
// owned by the given parent window when that window exists, and returns when
// the box is dismissed. The key name and the reserved values are not used.
//
// (VerifyScreenSavePwd, the other half of the service, is password.cpl's.)
#pragma once

#include "win32/windef.h"

// Always 0 (no error).
DWORD PwdChangePasswordA(const char* registryKeyName, HWND parent, DWORD reserved1, DWORD reserved2);

namespace win32 {
// The title and text of the box that PwdChangePasswordA shows.
extern const char* const kPasswordBoxTitle;
extern const char* const kPasswordBoxText;
}  // namespace win32

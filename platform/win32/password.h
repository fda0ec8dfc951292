// The screen-saver password service of password.cpl.
//
// Provides: VerifyScreenSavePwd. Left out: the rest of password.cpl.
//
// Screen-saver passwords do not exist on Linux: the desktop's screen locker
// owns the user's password, so there is nothing for a screen saver to ask
// for. VerifyScreenSavePwd therefore accepts at once.
//
// (PwdChangePasswordA, the other half of the service, is mpr's.)
#pragma once

#include "win32/windef.h"

// Always 1 (accepted); the parent window is not used.
BOOL VerifyScreenSavePwd(HWND hwnd);

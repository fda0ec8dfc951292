/*
 * Answers a password change with a fixed notice in a message box and registers the function by
 * name under "mpr".
 */
#include "win32/mpr.h"

#include "win32/dll.h"
#include "win32/user32.h"

namespace win32 {
// A const at namespace scope is local to its file unless declared extern first, as mpr.h does.
const char* const kPasswordBoxTitle = "Screen saver password";
const char* const kPasswordBoxText =
    "Screen-saver passwords are managed by the desktop's screen locker.\n"
    "Change your password in the settings of your desktop.";
}  // namespace win32

DWORD PwdChangePasswordA(const char*, HWND parent, DWORD, DWORD) {
    MessageBoxA(parent, win32::kPasswordBoxText, win32::kPasswordBoxTitle, MB_OK);
    return 0;
}

namespace {
const win32::ExportRegistrar registrar("mpr", {
    {"PwdChangePasswordA", reinterpret_cast<void*>(&PwdChangePasswordA)},
});
}  // namespace

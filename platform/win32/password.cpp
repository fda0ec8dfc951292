/*
 * Accepts every screen-saver password check and registers the function by name under
 * "password.cpl".
 */
#include "win32/password.h"

#include "win32/dll.h"

BOOL VerifyScreenSavePwd(HWND) { return TRUE; }

namespace {
const win32::ExportRegistrar registrar("password.cpl", {
    {"VerifyScreenSavePwd", reinterpret_cast<void*>(&VerifyScreenSavePwd)},
});
}  // namespace

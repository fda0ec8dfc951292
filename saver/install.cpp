// Copying the program into the system directory as a screen-saver file. A
// routine of the viewer window that no path calls, kept with the host's
// other such routines (password_state.cpp).

#include <string>

#include "forms/declare.h"
#include "forms/program_file.h"
#include "forms/runtime.h"
#include "viewer/form1.h"
#include "win32/kernel32.h"

namespace declared {
namespace {
forms::Declared<decltype(::GetSystemDirectoryA)> GetSystemDirectoryA("kernel32", "GetSystemDirectoryA");
}  // namespace
}  // namespace declared

void TForm1::ekran_koruyucu_yap() {
    std::string buffer(145, '\0');
    const UINT n = declared::GetSystemDirectoryA()(buffer.data(), 145);
    // A path that does not fit would be cut, and no system directory at all
    // would leave "\X.scr", the root of the file system: neither is a place
    // to copy to.
    if (n == 0) throw forms::RuntimeError(forms::errPathNotFound, "Path not found: no system directory");
    if (n >= 145)
        throw forms::RuntimeError(forms::errPathFileAccess,
                                  "Path/File access error: the system directory's path is too long");
    const std::string systemDirectory = buffer.substr(0, n);

    const std::string source = forms::App::Path() + "\\" + forms::App::EXEName() + ".exe";
    const std::string target = systemDirectory + "\\" + forms::App::EXEName() + ".scr";
    forms::FileCopy(source, target);
}

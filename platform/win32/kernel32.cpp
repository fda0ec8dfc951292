/*
 * Works out a per-user folder from the environment, makes it when missing and copies its path to
 * the caller. Nothing is cached, so a later call reads the environment and checks the disk again.
 */
#include "win32/kernel32.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/dll.h"

namespace {

// The folder, or "" when it cannot be named or made.
std::string SystemDirectory() {
    std::string dir;
    if (const char* d = std::getenv("VELUNRA_SYSTEM_DIR"); d && *d) {
        if (*d != '/') return "";  // a relative override would depend on the current folder
        dir = d;
    } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        dir = std::string(x) + "/velunra/system";
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return "";
        dir = std::string(home) + "/.local/share/velunra/system";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    // Makes the path level by level: /a/b makes /a, then /a/b. Existing entries pass, and the stat
    // below rejects a final one that is not a folder.
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return "";
    }
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
    return dir;
}

}  // namespace

UINT GetSystemDirectoryA(char* lpBuffer, UINT uSize) {
    const std::string dir = SystemDirectory();
    if (dir.empty()) return 0;
    const UINT length = static_cast<UINT>(dir.size());
    // Equal sizes leave no room for the NUL: a path of 10 bytes needs uSize 11.
    if (!lpBuffer || uSize <= length) return length + 1;
    std::memcpy(lpBuffer, dir.c_str(), dir.size() + 1);
    return length;
}

namespace {
const win32::ExportRegistrar registrar("kernel32", {
    {"GetSystemDirectoryA", reinterpret_cast<void*>(&GetSystemDirectoryA)},
});
}  // namespace

#include "forms/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "forms/runtime.h"

namespace forms {
namespace {

// mkdir -p with the given mode for the folders it makes.
bool MakeDirs(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string Base() {
    if (const char* d = std::getenv("VELUNRA_DRIVE_C"); d && *d) return d;
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::string(r) + "/velunra/C";
    if (const char* c = std::getenv("XDG_CACHE_HOME"); c && *c) return std::string(c) + "/velunra/C";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/velunra/C";
}

}  // namespace

std::string DriveRoot() {
    std::string root = Base();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (!MakeDirs(root, 0700)) throw RuntimeError(errPathNotFound);
    struct stat st{};
    // The fixed temporary names live here: refuse a folder that someone else
    // owns or that others may write.
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 0022) != 0)
        throw RuntimeError(errPathNotFound);
    return root;
}

std::string HostPath(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.size() >= 2 && p[1] == ':') {
        if (p[0] != 'C' && p[0] != 'c') throw RuntimeError(errPathNotFound);
        std::string rest = p.substr(2);
        while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
        return rest.empty() ? DriveRoot() : DriveRoot() + "/" + rest;
    }
    return p;
}

}  // namespace forms

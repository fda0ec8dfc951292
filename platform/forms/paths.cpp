/*
 * Turns a program path into either a host path string or an open folder plus the last name in it.
 * Both routes first change backslashes to slashes and then let the drive prefix decide: C: leads
 * into the private drive folder, and a path without a drive goes to the host as it stands. The
 * drive is opened again on each call and nothing is kept between calls, so a change of
 * VELUNRA_DRIVE_C or a refused folder takes effect at the next use.
 */
#include "forms/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "forms/runtime.h"

namespace forms {
namespace {

// VELUNRA_DRIVE_C as it is, else C in the program's own folder.
win32::PrivateFolder OpenDrive() {
    win32::PrivateFolder f;
    // A variable that is set but empty counts as not set.
    if (const char* d = std::getenv("VELUNRA_DRIVE_C"); d && *d) {
        std::string root = d;
        while (root.size() > 1 && root.back() == '/') root.pop_back();
        const size_t slash = root.find_last_of('/');
        // The parent is split off so that the last part can be opened as a private folder within
        // it: "/tmp/c" gives "/tmp" and "c", "/c" gives "/" and "c", and a bare "c" gives "." and
        // "c".
        const std::string base = slash == std::string::npos ? "." : slash == 0 ? "/" : root.substr(0, slash);
        f = win32::OpenPrivateFolder(base, slash == std::string::npos ? root : root.substr(slash + 1), true);
    } else {
        f = win32::OpenProgramFolder();
        // If the program folder itself failed, f keeps that reason for the message below.
        if (f) f = win32::OpenPrivateChild(f.fd.Get(), f.path, "C", true);
    }
    if (!f) {
        win32::SayOnce("drive C:\\ is not used: " + f.why);
        throw RuntimeError(errPathNotFound);
    }
    return f;
}

std::string Slashes(std::string_view path) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Tells drive paths from host paths by the colon in second place. A letter other than C throws
// instead of returning false, so "D:\x" can't slip through as a host file named "D:/x".
bool OnDrive(const std::string& p) {
    if (p.size() < 2 || p[1] != ':') return false;
    if (p[0] != 'C' && p[0] != 'c') throw RuntimeError(errPathNotFound);
    return true;
}

// Empty parts are dropped, so "/dir//f.bmp" gives "dir" and "f.bmp", and a trailing slash adds
// nothing.
std::vector<std::string> Parts(std::string_view rest) {
    std::vector<std::string> parts;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (slash != 0) parts.emplace_back(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return parts;
}

OpenedPath OpenOnDrive(std::string_view path, const std::string& rest) {
    const std::vector<std::string> parts = Parts(rest);
    win32::PrivateFolder folder = OpenDrive();
    if (parts.empty()) return {std::move(folder.fd), ".", true};
    // The walk stops before the last part, which may not exist yet and is left to the caller. Each
    // folder is looked up from the descriptor of the one before, not by its whole path again.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        win32::PrivateFolder next = win32::OpenPrivateChild(folder.fd.Get(), folder.path, parts[i], false);
        if (!next) {
            // Missing folders are everyday; links and other users' folders are said.
            if (next.error != ENOENT && next.error != ENOTDIR) win32::SayOnce(std::string(path) + " is not used: " + next.why);
            throw RuntimeError(errPathNotFound);
        }
        folder = std::move(next);
    }
    const std::string& name = parts.back();
    // The last part doesn't go through OpenPrivateChild, so these two names have to be turned away
    // here.
    if (name == "." || name == "..") {
        win32::SayOnce(std::string(path) + " is not used: " + folder.path + "/" + name + " is not a file name");
        throw RuntimeError(errPathNotFound);
    }
    return {std::move(folder.fd), name, true};
}

OpenedPath OpenOnHost(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    win32::Fd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw RuntimeError(errno == ENOENT || errno == ENOTDIR ? errPathNotFound : errPathFileAccess);
    // A path that ends in a slash has no last part: "/tmp/" opens "/tmp" with the name ".".
    return {std::move(fd), name.empty() ? "." : std::move(name), false};
}

}  // namespace

std::string DriveRoot() { return OpenDrive().path; }

std::string HostPath(std::string_view path) {
    std::string p = Slashes(path);
    if (!OnDrive(p)) return p;
    // There is no current folder on the drive, so "C:f.bmp" and "C:\f.bmp" name the same file.
    std::string rest = p.substr(2);
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    return rest.empty() ? DriveRoot() : DriveRoot() + "/" + rest;
}

OpenedPath OpenPath(std::string_view path) {
    const std::string p = Slashes(path);
    return OnDrive(p) ? OpenOnDrive(path, p.substr(2)) : OpenOnHost(p);
}

}  // namespace forms

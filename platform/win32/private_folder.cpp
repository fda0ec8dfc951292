/*
 * Opens folders step by step through directory descriptors and refuses those that other users
 * could control. OpenPrivateFolder checks the base, then hands each name below it to
 * OpenPrivateChild along with the descriptor of the folder above. OpenProgramFolder tries the
 * candidate places in order and reports each refusal once. Failures travel as a PrivateFolder
 * without a descriptor, which tests false.
 */
#include "win32/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

namespace win32 {

Fd& Fd::operator=(Fd&& other) noexcept {
    // Assigning an object to itself must not close the descriptor it is about to keep.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

int Fd::Release() { return std::exchange(fd_, -1); }

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

PrivateFolder Refused(std::string path, int error, const std::string& what) {
    PrivateFolder f;
    // Composed before path is moved from on the next line.
    f.why = path + " " + what;
    f.path = std::move(path);
    f.error = error;
    return f;
}

// A refusal because a call failed: the system's reason goes with it.
PrivateFolder Failed(std::string path, int error, const std::string& what) {
    return Refused(std::move(path), error, what + ": " + std::strerror(error));
}

std::string Join(const std::string& parent, std::string_view name) {
    // Avoids a double slash below the root: "/" and "tmp" give "/tmp".
    return parent == "/" ? "/" + std::string(name) : parent + "/" + std::string(name);
}

// mkdir -p with mode 0700 for what it makes.
void MakeDirs(const std::string& path) {
    // For "/a/b" this makes "/a", then "/a/b". Results are ignored, since the open that follows
    // reports a folder that is missing.
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

std::string FromEnv(const char* name) {
    const char* v = std::getenv(name);
    // An unset or relative value gives an empty string, which adds no place.
    return v && *v == '/' ? v : "";
}

}  // namespace

PrivateFolder OpenPrivateChild(int parent, const std::string& parentPath, std::string_view nameView, bool make) {
    const std::string name(nameView);
    const std::string path = Join(parentPath, name);
    // A slash or ".." would let one step reach outside the open parent.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Refused(path, EINVAL, "is not a folder name");
    // An existing entry is fine here; the checks below decide whether it is acceptable.
    if (make && mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
        return Failed(path, errno, "cannot be made");
    Fd fd(openat(parent, name.c_str(), kDirFlags | O_NOFOLLOW));
    if (!fd) {
        // Saved because fstatat may overwrite errno. Linux reports a link opened with these flags
        // as ENOTDIR, so the link test comes before that case.
        const int e = errno;
        struct stat st{};
        if (e == ENOENT) return Refused(path, ENOENT, "does not exist");
        if (fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return Refused(path, ELOOP, "is a symbolic link");
        if (e == ENOTDIR) return Refused(path, ENOTDIR, "is not a folder");
        return Failed(path, e, "cannot be opened");
    }
    struct stat st{};
    // Examines the opened descriptor, not the path, so the answer holds for the very folder that
    // is returned.
    if (fstat(fd.Get(), &st) != 0) return Failed(path, errno, "cannot be examined");
    if (st.st_uid != geteuid()) return Refused(path, EPERM, "belongs to another user");
    // The user's own folder, open to others: take it back.
    if ((st.st_mode & 077) != 0 && fchmod(fd.Get(), 0700) != 0)
        return Failed(path, errno, "is open to other users and cannot be made private");
    PrivateFolder f;
    f.fd = std::move(fd);
    f.path = path;
    return f;
}

PrivateFolder OpenPrivateFolder(const std::string& baseIn, std::string_view below, bool make) {
    std::string base = baseIn;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty()) return Refused("(no folder)", ENOENT, "is not a folder name");
    if (make) MakeDirs(base);
    Fd fd(open(base.c_str(), kDirFlags));
    if (!fd) {
        if (errno == ENOENT) return Refused(base, ENOENT, "does not exist");
        return Failed(base, errno, "cannot be opened as a folder");
    }
    struct stat st{};
    if (fstat(fd.Get(), &st) != 0) return Failed(base, errno, "cannot be examined");
    if (st.st_uid != geteuid() && st.st_uid != 0) return Refused(base, EPERM, "belongs to another user");
    // Mode 1777 passes because of the sticky bit; 0777 is refused.
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0)
        return Refused(base, EPERM, "may be written by other users");

    PrivateFolder f;
    f.fd = std::move(fd);
    f.path = base;
    while (!below.empty()) {
        const size_t slash = below.find('/');
        const std::string_view name = below.substr(0, slash);
        below = slash == std::string_view::npos ? std::string_view() : below.substr(slash + 1);
        // Doubled or trailing slashes leave empty names, so "a//b" opens a, then b.
        if (name.empty()) continue;
        PrivateFolder next = OpenPrivateChild(f.fd.Get(), f.path, name, make);
        if (!next) return next;
        // The move closes the parent's descriptor, which is no longer needed once the child is
        // open.
        f = std::move(next);
    }
    return f;
}

std::vector<FolderPlace> ProgramFolderPlaces() {
    std::vector<FolderPlace> places;
    const auto add = [&](std::string base, std::string name) {
        if (base.empty()) return;
        for (const FolderPlace& p : places)
            if (p.base == base && p.name == name) return;
        places.push_back({std::move(base), std::move(name)});
    };
    add(FromEnv("XDG_RUNTIME_DIR"), "velunra");
    add(FromEnv("XDG_CACHE_HOME"), "velunra");
    if (std::string h = FromEnv("HOME"); !h.empty()) add(Join(h, ".cache"), "velunra");
    // All users share /tmp, so the user id keeps their folder names apart.
    add("/tmp", "velunra-" + std::to_string(geteuid()));
    return places;
}

PrivateFolder OpenProgramFolder() {
    PrivateFolder last;
    for (const FolderPlace& place : ProgramFolderPlaces()) {
        PrivateFolder f = OpenPrivateFolder(place.base, place.name);
        if (f) return f;
        SayOnce("the program's folder is not kept in " + place.base + ": " + f.why);
        // Keeps the error code and path of the last refusal; only its text is replaced below.
        last = std::move(f);
    }
    last.why = "no place for the program's folder is fit";  // each one's reason is said above
    return last;
}

void SayOnce(const std::string& what) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::lock_guard lock(mutex);
    // insert reports whether the text was new; the lock keeps this correct across threads.
    if (!said.insert(what).second) return;
    std::fprintf(stderr, "velunra: %s\n", what.c_str());
    std::fflush(stderr);
}

}  // namespace win32

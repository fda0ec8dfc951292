// Private per-user folders: where the program keeps names that no one else
// may see or redirect (drive C:\, start-up locks).
//
// Provides: OpenPrivateFolder, which opens a folder below a base folder,
// making what is missing, and gives a directory descriptor to work relative
// to (openat, mkdirat, unlinkat, flock); OpenPrivateChild, the same step for
// one folder inside a folder that is open already; OpenProgramFolder, the
// program's own per-user folder in the first place that is fit; Fd, a
// descriptor that closes itself.
//
// The rules:
// - The base folder is where the user's environment points ($XDG_RUNTIME_DIR,
//   $HOME/.cache, /tmp...): it is opened as named (links on the way to it are
//   the user's set-up), made with mode 0700 when missing, and must be owned by
//   the user or by root and writable by no one else unless it is sticky (as
//   /tmp is), so that no other user can rename what lies in it.
// - Every folder from there down is opened by itself, relative to the one
//   above (O_NOFOLLOW | O_DIRECTORY): a symbolic link or anything but a
//   folder is refused, as is a folder owned by another user. A folder of the
//   user's that group or others may enter is made private (0700); missing
//   folders are made with mode 0700.
// - "." and ".." are not folder names here.
//
// Left out: access control lists, and folders shared between users.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// A file descriptor owned by one object; closed when the object goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release();

private:
    int fd_ = -1;
};

// An opened private folder, or why it was refused.
struct PrivateFolder {
    Fd fd;              // O_RDONLY | O_DIRECTORY | O_CLOEXEC; invalid when refused
    std::string path;   // the folder's path, for messages
    int error = 0;      // errno of the refusal: ENOENT (missing and not made), ENOTDIR (not a folder),
                        // ELOOP (a link), EPERM (another user's, or writable by others), others as they came
    std::string why;    // "<path> is a symbolic link" and the like; empty when opened

    explicit operator bool() const { return static_cast<bool>(fd); }
};

// Opens base, then each folder of below ('/'-separated, may be empty) inside
// the one before, held to the rules above. With make, missing folders
// (the base's own path included) are made; without, a missing one is ENOENT.
PrivateFolder OpenPrivateFolder(const std::string& base, std::string_view below, bool make = true);

// One folder inside the open folder parent (whose path, for messages, is
// parentPath), held to the rules above.
PrivateFolder OpenPrivateChild(int parent, const std::string& parentPath, std::string_view name, bool make);

// The places where the program's own per-user folder may lie, in the order
// they are tried: $XDG_RUNTIME_DIR/velunra, $XDG_CACHE_HOME/velunra,
// $HOME/.cache/velunra, /tmp/velunra-UID (unset or relative variables give no
// place, and a place named twice is tried once).
struct FolderPlace {
    std::string base;
    std::string name;
};
std::vector<FolderPlace> ProgramFolderPlaces();

// The program's own per-user folder: the first of ProgramFolderPlaces() that
// OpenPrivateFolder opens (made when missing). Each place that is refused is
// named once a process on standard error, with the reason, and nothing is
// made inside it; when every one is refused, so is the result.
PrivateFolder OpenProgramFolder();

// Writes "velunra: <what>" to standard error, the first time only for each
// text: a refused folder meets every file step of the start-up.
void SayOnce(const std::string& what);

}  // namespace win32

/*
 * Finds the name of the program's file and copies files for the program. Path and EXEName both cut
 * their answer out of one full path, which is the test override when set and otherwise the running
 * executable. FileCopy works in a fixed order: open and check the source, fill a temporary file,
 * sync and close it, then rename it over the target. A failure after the temporary file is made
 * removes that file before the error is thrown.
 */
#include "forms/program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "forms/paths.h"
#include "forms/runtime.h"

namespace forms {
namespace {

std::optional<std::string>& TestProgramFile() {
    static std::optional<std::string> file;
    return file;
}

std::string ProgramFile() {
    if (TestProgramFile()) return *TestProgramFile();
    // The link is read once, at the first call that has no override; later calls reuse the text.
    static const std::string self = [] {
        char buf[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        // readlink adds no terminating zero, so the length comes from n. On failure the text is
        // empty, and App.Path and App.EXEName are then empty too.
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }();
    return self;
}

std::string FileName() {
    const std::string file = ProgramFile();
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    return file.substr(file.find_last_of('/') + 1);
}

// A failure of a file operation as the run time's error.
[[noreturn]] void Fail(int err, bool source) {
    switch (err) {
    // Only here does the side matter: a missing source is error 53, while ENOENT on the target
    // side means its folder is missing, error 76.
    case ENOENT: throw RuntimeError(source ? errFileNotFound : errPathNotFound);
    case ENOTDIR: throw RuntimeError(errPathNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: throw RuntimeError(errPermissionDenied);
    default: throw RuntimeError(errPathFileAccess);
    }
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Copies everything from in to out; false with errno set on failure.
bool CopyData(int in, int out) {
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!WriteAll(out, buf, static_cast<size_t>(n))) return false;
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership so that the destructor doesn't close the number a second time.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

namespace App {

std::string Path() {
    const std::string file = ProgramFile();
    const size_t slash = file.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

std::string EXEName() {
    const std::string name = FileName();
    const size_t dot = name.find_last_of('.');
    // Only the last extension goes, "a.b.scr" giving "a.b"; a name whose only dot comes first,
    // like ".scr", stays whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace App

void SetProgramFileForTesting(const std::string& path) {
    if (path.empty()) TestProgramFile().reset();
    else TestProgramFile() = path;
}

void FileCopy(std::string_view source, std::string_view target) {
    const std::string from = HostPath(source);
    const std::string to = HostPath(target);
    if (from.empty() || to.empty() || to.back() == '/') throw RuntimeError(errBadFileName);

    Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (in.get() < 0) Fail(errno, true);
    struct stat st{};
    if (fstat(in.get(), &st) != 0) Fail(errno, true);
    // A folder can be opened for reading too, so it is caught here, before a temporary file
    // exists.
    if (!S_ISREG(st.st_mode)) throw RuntimeError(errPathFileAccess);

    const size_t slash = to.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const std::string name = slash == std::string::npos ? to : to.substr(slash + 1);
    // The temporary file sits beside the target because rename can't cross file systems.
    // "dir/f.scr" becomes "dir/.f.scr.XXXXXX", and mkostemp writes the real name over the X's for
    // the rename and unlink below.
    std::string temp = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
    Fd out(mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) Fail(errno, false);

    // Keep the source's read and execute bits (a copied program stays
    // runnable), but never make the copy writable by others.
    bool ok = fchmod(out.get(), st.st_mode & 0755) == 0 && CopyData(in.get(), out.get()) &&
              fsync(out.get()) == 0;
    // Saved at once, since close and unlink may change errno.
    int err = errno;
    // Closed by hand because close can still report a failed write, which must stop the rename. An
    // earlier error is kept in preference to this one.
    if (close(out.release()) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(temp.c_str(), to.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        Fail(err, false);
    }
}

}  // namespace forms

/*
 * Keeps one process-wide table of file descriptors, indexed by file number, and carries out the
 * file statements. A number comes from FreeFile, is bound by OpenBinaryRead, serves Get, Seek and
 * LOF, and is freed by Close or Reset. FreeFile reserves nothing, so two calls with no open
 * between them give the same number. Kill, MkDir and RmDir leave the table alone: they act
 * relative to the folder that OpenPath opened and turn errno into run-time errors.
 */
#include "forms/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "forms/paths.h"
#include "forms/runtime.h"

namespace forms {
namespace {

constexpr int kMaxFileNumber = 255;

struct OpenFile {
    // A negative descriptor marks the number as free.
    int fd = -1;
    int64_t position = 0;  // 0-based offset of the next read
};

struct FileTable {
    std::mutex mutex;
    std::array<OpenFile, kMaxFileNumber + 1> files;  // index 0 unused
};

FileTable& Table() {
    static FileTable table;
    return table;
}

bool ValidNumber(int n) { return n >= 1 && n <= kMaxFileNumber; }

// The caller must hold the table's mutex for as long as it uses the returned reference.
OpenFile& OpenEntry(FileTable& t, int16_t n) {
    if (!ValidNumber(n) || t.files[n].fd < 0) throw RuntimeError(errBadFileName);
    return t.files[n];
}

}  // namespace

int16_t FreeFile() {
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (int n = 1; n <= kMaxFileNumber; ++n)
        if (t.files[n].fd < 0) return static_cast<int16_t>(n);
    throw RuntimeError(errTooManyFiles);
}

void OpenBinaryRead(int16_t fileNumber, std::string_view path) {
    if (!ValidNumber(fileNumber)) throw RuntimeError(errBadFileName);
    const OpenedPath p = OpenPath(path);
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    if (t.files[fileNumber].fd >= 0) throw RuntimeError(errFileAlreadyOpen);
    // A link on the drive is not followed: its far end is not the user's private folder.
    int fd = openat(p.folder.Get(), p.name.c_str(), O_RDONLY | O_CLOEXEC | (p.onDrive ? O_NOFOLLOW : 0));
    if (fd < 0) throw RuntimeError(errno == ENOENT ? errFileNotFound : errPathFileAccess);
    struct stat st{};
    // The check is made on the open descriptor, so it concerns the very file that will be read; a
    // directory opens read-only without error and is refused here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw RuntimeError(errPathFileAccess);
    }
    t.files[fileNumber] = OpenFile{fd, 0};
}

size_t Get(int16_t fileNumber, std::span<uint8_t> bytes) {
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    OpenFile& f = OpenEntry(t, fileNumber);
    size_t got = 0;
    // pread may deliver less than asked, so the loop goes on until the span is full or the file
    // ends. With 10 bytes left and 40 asked, 10 are returned, 30 are zeroed and the position still
    // moves by 40.
    while (got < bytes.size()) {
        ssize_t r = pread(f.fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(f.position + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw RuntimeError(errDeviceIO);
        }
        if (r == 0) break;  // end of file
        got += static_cast<size_t>(r);
    }
    std::memset(bytes.data() + got, 0, bytes.size() - got);
    // A failed read throws before this line and so leaves the position where it was.
    f.position += static_cast<int64_t>(bytes.size());
    return got;
}

int64_t Seek(int16_t fileNumber) {
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    return OpenEntry(t, fileNumber).position + 1;
}

int64_t LOF(int16_t fileNumber) {
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    struct stat st{};
    if (fstat(OpenEntry(t, fileNumber).fd, &st) != 0) throw RuntimeError(errDeviceIO);
    return static_cast<int64_t>(st.st_size);
}

void Close(int16_t fileNumber) {
    if (!ValidNumber(fileNumber)) return;
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    OpenFile& f = t.files[fileNumber];
    if (f.fd >= 0) close(f.fd);
    f = OpenFile{};
}

void Reset() {
    FileTable& t = Table();
    std::lock_guard lock(t.mutex);
    for (OpenFile& f : t.files) {
        if (f.fd >= 0) close(f.fd);
        f = OpenFile{};
    }
}

void Kill(std::string_view path) {
    const OpenedPath p = OpenPath(path);
    struct stat st{};
    // A directory is not a file; a link is, and goes itself (never what it points at).
    if (fstatat(p.folder.Get(), p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw RuntimeError(errFileNotFound);
    // If the look-up above failed, this call fails too and sets the errno that picks the error.
    if (unlinkat(p.folder.Get(), p.name.c_str(), 0) == 0) return;
    throw RuntimeError(errno == ENOENT ? errFileNotFound : errPathFileAccess);
}

void MkDir(std::string_view path) {
    const OpenedPath p = OpenPath(path);
    if (mkdirat(p.folder.Get(), p.name.c_str(), p.onDrive ? 0700 : 0777) == 0) return;
    throw RuntimeError(errno == ENOENT ? errPathNotFound : errPathFileAccess);
}

void RmDir(std::string_view path) {
    const OpenedPath p = OpenPath(path);
    if (unlinkat(p.folder.Get(), p.name.c_str(), AT_REMOVEDIR) == 0) return;
    throw RuntimeError(errno == ENOENT || errno == ENOTDIR ? errPathNotFound : errPathFileAccess);
}

}  // namespace forms

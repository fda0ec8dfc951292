#include "win32/startup_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "win32/private_folder.h"

namespace win32 {
namespace {

Fd& Held() {
    static Fd lock;
    return lock;
}

// "host:3.1" -> "host:3"; the local "unix:3" is ":3" too.
std::string DisplayOnly(std::string_view name) {
    const size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) {
        const size_t dot = name.find('.', colon);
        if (dot != std::string_view::npos) name = name.substr(0, dot);
        if (name.substr(0, colon) == "unix") name.remove_prefix(colon);
    }
    return std::string(name);
}

bool Plain(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == ':';
}

void Warn(const std::string& why) {
    std::fprintf(stderr, "velunra: starting without the start-up lock (%s); copies started together may each start\n",
                 why.c_str());
}

}  // namespace

std::string StartupLockName(std::string_view display) {
    const std::string name = DisplayOnly(display);
    std::string encoded;
    for (unsigned char c : name) {
        if (Plain(c)) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    // File names end at 255 bytes; a long display name keeps its start and a
    // hash of the whole.
    constexpr size_t kMaxEncoded = 200;
    if (encoded.size() > kMaxEncoded) {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
        encoded = encoded.substr(0, kMaxEncoded - 17) + tail;
    }
    return "startup-" + encoded + ".lock";
}

void BeginStartup() {
    if (Held()) return;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;

    const FolderPlace place = ProgramFolder();
    PrivateFolder folder = OpenPrivateFolder(place.base, place.name);
    if (!folder) return Warn(folder.why);
    const std::string name = StartupLockName(display);
    const std::string path = folder.path + "/" + name;
    // No link, no FIFO or device, nothing of another user's.
    Fd fd(openat(folder.fd.Get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 0600));
    if (!fd) return Warn(path + ": " + std::strerror(errno));
    struct stat st{};
    if (fstat(fd.Get(), &st) != 0) return Warn(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Warn(path + " is not a regular file");
    if (st.st_uid != geteuid()) return Warn(path + " belongs to another user");
    while (flock(fd.Get(), LOCK_EX) != 0)
        if (errno != EINTR) return Warn(path + ": " + std::strerror(errno));
    Held() = std::move(fd);
}

void EndStartup() { Held() = Fd(); }

bool InStartup() { return static_cast<bool>(Held()); }

}  // namespace win32

#include "win32/startup_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

// Over: before BeginStartup and after EndStartup. Open: the lock is yet to be
// tried. Tried: held, or not to be had in this start.
enum class State { Over, Open, Tried };
State& state() {
    static State s = State::Over;
    return s;
}

void Tick(int) {}

// An exclusive flock on fd within wait: 0, ETIMEDOUT, or the errno of the
// failure. A blocking flock has no time limit of its own, so a timer of this
// thread's interrupts it every 100 ms to look at the clock; a tick that comes
// just before flock blocks costs one period, not the wait.
int LockWithin(int fd, std::chrono::milliseconds wait) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK) return errno;

    struct sigaction tick{}, old{};
    tick.sa_handler = Tick;
    sigemptyset(&tick.sa_mask);
    tick.sa_flags = 0;  // no SA_RESTART: the tick ends the wait with EINTR
    if (sigaction(SIGALRM, &tick, &old) != 0) return errno;
    // A mask inherited from whoever started the program must not hold the tick back.
    sigset_t alarm, oldMask;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, &oldMask);
    const auto restore = [&] {
        pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
        sigaction(SIGALRM, &old, nullptr);
    };
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = SIGALRM;
    ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &ev, &timer) != 0) {
        const int e = errno;
        restore();
        return e;
    }
    const itimerspec every100ms{{0, 100'000'000}, {0, 100'000'000}};
    timer_settime(timer, 0, &every100ms, nullptr);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    int result = 0;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            result = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result = ETIMEDOUT;
            break;
        }
    }
    // A tick already sent is taken by Tick on the way out of this call.
    timer_delete(timer);
    restore();
    return result;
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
    if (state() == State::Over) state() = State::Open;
}

void LockStartup() {
    if (state() != State::Open) return;
    state() = State::Tried;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return;

    const PrivateFolder folder = OpenProgramFolder();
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
    // Another name of the file may lie where others can open it and hold it.
    if (st.st_nlink != 1) return Warn(path + " has " + std::to_string(st.st_nlink) + " names (hard links)");
    if (const int e = LockWithin(fd.Get(), kStartupLockWait); e != 0) {
        if (e == ETIMEDOUT)
            return Warn("another process has held " + path + " for " + std::to_string(kStartupLockWait.count()) +
                        " s");
        return Warn(path + ": " + std::strerror(e));
    }
    Held() = std::move(fd);
}

void EndStartup() {
    Held() = Fd();
    state() = State::Over;
}

bool InStartup() { return static_cast<bool>(Held()); }

}  // namespace win32

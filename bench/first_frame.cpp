// Times a program's start-up to its first textured frame, watched from the
// outside the same way for any program: the watcher starts the command, polls
// the screen of $DISPLAY, and takes the first poll at which the screen shows a
// textured picture as that frame, timed from just before the command's start.
// Then it lets the program run on for a while and ends it with SIGTERM.
//
//   first_frame [--after MS] [--timeout MS] -- COMMAND [ARGS...]
//
// Prints "first_textured_frame_ms <ms>" on standard output. When COMMAND is a
// wrapper that reports on its child (/usr/bin/time), the signal goes to the
// wrapper's children, so that the wrapper lives to report.
//
// A textured picture: of 32 points spread over the screen (clear of the
// middle band, where the viewer shows its notice, and of the top rows, where
// it writes its key hint), at least 16 show different colours. A cleared
// screen, a window's background or an untextured sphere give one or two.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kColumns = 8;
constexpr double kRows[] = {0.20, 0.34, 0.66, 0.80};  // of the screen's height
constexpr size_t kDistinctNeeded = 16;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "first_frame: %s\n", what.c_str());
    std::exit(2);
}

bool ShowsTexturedPicture(Display* d) {
    const Window root = DefaultRootWindow(d);
    const int width = DisplayWidth(d, DefaultScreen(d)), height = DisplayHeight(d, DefaultScreen(d));
    std::set<unsigned long> colours;
    for (double row : kRows) {
        XImage* image = XGetImage(d, root, 0, static_cast<int>(row * height), width, 1, AllPlanes, ZPixmap);
        if (!image) continue;
        for (int c = 0; c < kColumns; ++c) colours.insert(XGetPixel(image, (2 * c + 1) * width / (2 * kColumns), 0));
        XDestroyImage(image);
    }
    return colours.size() >= kDistinctNeeded;
}

// The children of a process, from /proc (a wrapper's measured program).
std::set<pid_t> ChildrenOf(pid_t pid) {
    std::set<pid_t> children;
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    for (pid_t c; in >> c;) children.insert(c);
    return children;
}

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
    double afterMs = 1000, timeoutMs = 30000;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--after")) afterMs = std::atof(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--timeout")) timeoutMs = std::atof(argv[++i]);
        else Fail(std::string("unknown argument ") + argv[i]);
    }
    if (i + 1 >= argc) Fail("usage: first_frame [--after MS] [--timeout MS] -- COMMAND [ARGS...]");
    char** command = argv + i + 1;

    Display* d = XOpenDisplay(nullptr);
    if (!d) Fail("cannot open the X display");
    // The frame of an earlier run must be gone before this one starts.
    const Clock::time_point waitStart = Clock::now();
    while (ShowsTexturedPicture(d)) {
        if (MsSince(waitStart) > 5000) Fail("the screen shows a textured picture before the start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const Clock::time_point t0 = Clock::now();
    const pid_t child = fork();
    if (child < 0) Fail("fork failed");
    if (child == 0) {
        execvp(command[0], command);
        std::fprintf(stderr, "first_frame: cannot start %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }

    double firstMs = -1;
    int status = 0;
    bool ended = false;
    while (firstMs < 0 && MsSince(t0) < timeoutMs) {
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        if (ShowsTexturedPicture(d)) firstMs = MsSince(t0);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (firstMs >= 0) {
        std::printf("first_textured_frame_ms %.1f\n", firstMs);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(afterMs));
    }
    if (!ended) {
        const std::set<pid_t> children = ChildrenOf(child);
        if (children.empty()) kill(child, SIGTERM);
        for (pid_t c : children) kill(c, SIGTERM);
        waitpid(child, &status, 0);
    }
    XCloseDisplay(d);
    if (firstMs < 0) {
        std::ostringstream why;
        if (ended) why << "the program ended (status " << status << ") before a textured frame";
        else why << "no textured frame within " << timeoutMs << " ms";
        Fail(why.str());
    }
    return 0;
}

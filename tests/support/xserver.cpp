/*
 * Runs a private Xvfb for the test process and acts as a second X client that inspects windows and
 * injects input. StartServer forks the server, reads back the display number it picked and exports
 * it as DISPLAY. It has to come first, since Client() and the programs started later take their
 * display from that variable. The window and input helpers share the one connection that Client()
 * opens on first use, and StopServer closes it before ending the server. Process is separate: it
 * forks a program with its output going to a temporary file, to be polled and read while it runs.
 */
#include "support/xserver.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testx {
namespace {
pid_t serverPid = -1;
Display* client = nullptr;

// Xlib's default handler prints the error and exits the process. A window that vanishes between
// being listed and being queried would cause that; with this handler the query just fails.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

void StartServer() {
    if (serverPid > 0) return;
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    const char* screen = std::getenv("VELUNRA_TEST_SCREEN");
    // The depth is fixed and the rest comes from the variable: "1024x768" becomes "1024x768x24".
    const std::string geometry = std::string(screen && *screen ? screen : "1024x768") + "x24";
    serverPid = fork();
    if (serverPid == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The write end stays open across exec, and Xvfb writes the number of its chosen display
        // to it.
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
               "+extension", "GLX", "-noreset", "-dpi", "96", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end, or the loop below would see no end of file when the
    // server dies early, and would wait forever.
    close(fds[1]);
    // Collects up to the newline: "99\n" gives "99", and DISPLAY becomes ":99".
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is it installed?)");
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Mesa's software renderer, whatever the machine has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

void StopServer() {
    // Closed while the server still runs: Xlib treats a broken connection as fatal and exits the
    // process.
    if (client) XCloseDisplay(client);
    client = nullptr;
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
    }
    serverPid = -1;
}

Display* Client() {
    if (!client) {
        client = XOpenDisplay(nullptr);
        if (!client) throw std::runtime_error("cannot open the test display");
        // The handler is process-wide: keep the program's own (it records and
        // ignores errors) when it is there, so its error traps keep working.
        XErrorHandler current = XSetErrorHandler(nullptr);
        // XSetErrorHandler returns the handler it replaces, so the first call yields the current
        // one and this call yields Xlib's default while putting the current one back.
        XErrorHandler xlibDefault = XSetErrorHandler(current);
        if (current == xlibDefault) XSetErrorHandler(IgnoreErrors);
    }
    return client;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look after the deadline, so pred runs at least once even with a deadline of zero.
    return pred();
}

std::string WindowName(Window w) {
    Display* d = Client();
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes come back. Without the property data
    // stays null, and WM_NAME is tried below.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data) {
        std::string s(reinterpret_cast<char*>(data), n);
        XFree(data);
        return s;
    }
    char* name = nullptr;
    std::string s;
    if (XFetchName(d, w, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

std::vector<Window> ChildrenOf(Window w) {
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(Client(), w, &root, &parent, &kids, &n)) {
        out.assign(kids, kids + n);
        if (kids) XFree(kids);
    }
    return out;
}

// Only direct children of the root are searched, so a window that a window manager has put inside
// a frame is not found.
std::vector<Window> TopLevelsNamed(const std::string& name) {
    Display* d = Client();
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    std::vector<Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i)
            if (WindowName(kids[i]) == name) found.push_back(kids[i]);
        if (kids) XFree(kids);
    }
    return found;
}

std::vector<std::string> AtomList(Window w, const char* property) {
    Display* d = Client();
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 64, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        // Xlib delivers 32-bit items as an array of long, also where long has 64 bits, which
        // matches Atom.
        Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char* s = XGetAtomName(d, atoms[i]);
            names.emplace_back(s ? s : "");
            if (s) XFree(s);
        }
        XFree(data);
    }
    return names;
}

bool HasProperty(Window w, const char* property) {
    Display* d = Client();
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // Asks for no content: the type alone tells, as it is None for a property that does not exist.
    XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                       &data);
    if (data) XFree(data);
    return type != None;
}

std::optional<Geometry> GeometryOf(Window w) {
    Display* d = Client();
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d, w, &wa)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes hold a position relative to the parent, so the window's own origin is
    // translated to the root. At (4, 20) in a frame at (100, 50) this gives (104, 70).
    XTranslateCoordinates(d, w, wa.root, 0, 0, &x, &y, &child);
    return Geometry{x, y, wa.width, wa.height, wa.map_state == IsViewable};
}

void SendDeleteWindow(Window w) {
    Display* d = Client();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
}

void PressKey(unsigned long keysym, std::vector<unsigned long> modifiers) {
    Display* d = Client();
    for (auto m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, 0);
    // A keycode names a key, not a character: "a" and "A" share one, so a capital needs Shift
    // among the modifiers.
    KeyCode code = XKeysymToKeycode(d, keysym);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XFlush(d);
}

void MovePointer(int x, int y) {
    Display* d = Client();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XFlush(d);
}

void Wheel(bool away) {
    Display* d = Client();
    const unsigned button = away ? 4 : 5;
    XTestFakeButtonEvent(d, button, True, 0);
    XTestFakeButtonEvent(d, button, False, 0);
    XFlush(d);
}

std::string ProgramPath() { return VELUNRA_EXE; }
std::string GlShimPath() { return VELUNRA_GLSHIM; }

Process::Process(std::vector<std::string> args, std::vector<std::string> env)
    : Process(ProgramPath(), std::move(args), std::move(env), false) {}

std::unique_ptr<Process> Process::Other(std::string executable, std::vector<std::string> args) {
    return std::unique_ptr<Process>(new Process(std::move(executable), std::move(args), {}, false));
}

std::unique_ptr<Process> Process::Captured(std::string executable, std::vector<std::string> args,
                                           std::vector<std::string> env) {
    return std::unique_ptr<Process>(new Process(std::move(executable), std::move(args), std::move(env), true));
}

// The output goes to a file, not a pipe, so the child cannot block on a full pipe while nobody
// reads.
Process::Process(std::string exe, std::vector<std::string> args, std::vector<std::string> env, bool withStdout) {
    char tmpl[] = "/tmp/velunra-test-stderr-XXXXXX";
    int fd = mkstemp(tmpl);
    errPath_ = tmpl;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fd, 2);
        // Both descriptors share one file offset, so the streams follow each other instead of
        // overwriting.
        if (withStdout) dup2(fd, 1);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        for (auto& e : env) {
            // Changes only the child's environment. putenv keeps the pointer it is given, hence
            // the strdup.
            if (e.find('=') == std::string::npos) unsetenv(e.c_str());
            else putenv(strdup(e.c_str()));
        }
        std::vector<char*> argv;
        argv.push_back(exe.data());
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(fd);
}

Process::~Process() {
    // After Wait has reaped the child its pid may belong to another process, so it is not
    // signalled again.
    if (!done_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    unlink(errPath_.c_str());
}

std::optional<int> Process::Wait(std::chrono::milliseconds deadline) {
    // waitpid reports the end of a child once, so later calls answer from the stored status.
    if (done_) return status_;
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            done_ = true;
            // A death by signal becomes 128 plus its number: SIGKILL, 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        // Tested after waitpid, so a deadline of zero still polls once, which Running() relies on.
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Process::Running() { return !Wait(std::chrono::milliseconds(0)).has_value(); }

std::string Process::Stderr() {
    std::ifstream in(errPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testx

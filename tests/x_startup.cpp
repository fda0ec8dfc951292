// The program started as the system starts a screen saver, one mode each, and
// watched from outside: the windows it shows, how it ends, and the
// single-instance check against other copies and other programs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "forms/picture.h"
#include "support/fresh_process.h"
#include "support/xserver.h"
#include "viewer/constants.h"
#include "win32/mpr.h"
#include "win32/startup_lock.h"
#include "win32/user32.h"
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;

namespace {

// The single-instance check sees every window on the server: no other test's.
using Startup = testx::FreshProcessTest;

// The first viewable top-level window with the caption, or 0.
testx::Window Shown(const std::string& caption) {
    for (testx::Window w : testx::TopLevelsNamed(caption))
        if (auto g = testx::GeometryOf(w); g && g->viewable) return w;
    return 0;
}

testx::Window WaitShown(const std::string& caption) {
    testx::Window w = 0;
    testx::WaitFor([&] { return (w = Shown(caption)) != 0; });
    return w;
}

bool NoneNamed(const std::string& caption) {
    return testx::WaitFor([&] { return testx::TopLevelsNamed(caption).empty(); });
}

// A window of another program, mapped or not.
testx::Window MakeWindow(const std::string& caption, int width, int height, bool map) {
    Display* d = testx::Client();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 30, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0x808080);
    XStoreName(d, w, caption.c_str());
    if (map) XMapWindow(d, w);
    XSync(d, False);
    return w;
}

testx::Window MakeHost() { return MakeWindow("preview host", 152, 112, true); }

void Destroy(testx::Window w) {
    XDestroyWindow(testx::Client(), w);
    XSync(testx::Client(), False);
}

// The panel, once it sits viewable in the host.
testx::Window WaitPanel(testx::Window host) {
    testx::Window panel = 0;
    testx::WaitFor([&] {
        auto kids = testx::ChildrenOf(host);
        if (kids.size() != 1) return false;
        auto g = testx::GeometryOf(kids[0]);
        if (!g || !g->viewable) return false;
        panel = kids[0];
        return true;
    });
    return panel;
}

std::string Number(testx::Window w) { return std::to_string(w); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status; empty
// when the window has none.
struct MotifHints {
    long flags, functions, decorations;
};
std::optional<MotifHints> MotifHintsOf(testx::Window w) {
    Display* d = testx::Client();
    const Atom hints = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &n, &after, &data) != Success ||
        !data)
        return std::nullopt;
    std::optional<MotifHints> out;
    if (format == 32 && n >= 3) {
        const long* v = reinterpret_cast<const long*>(data);
        out = MotifHints{v[0], v[1], v[2]};
    }
    XFree(data);
    return out;
}
constexpr long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr long kFuncAll = 1, kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr long kDecorAll = 1, kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16,
               kDecorMinimize = 32, kDecorMaximize = 64;

bool SkipsTheTaskbar(testx::Window w) {
    const auto states = testx::AtomList(w, "_NET_WM_STATE");
    return std::count(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR") > 0;
}

// What happens to the children of a window while the test runs, as the X
// server reports it (SubstructureNotify): nothing is missed between polls, and
// a process that has ended can still be held to what it did.
class ChildEvents {
public:
    explicit ChildEvents(testx::Window w) : w_(w) {
        XSelectInput(testx::Client(), w_, SubstructureNotifyMask);
        XSync(testx::Client(), False);
    }
    ~ChildEvents() { XSelectInput(testx::Client(), w_, NoEventMask); }
    ChildEvents(const ChildEvents&) = delete;

    // The events reported so far, of one type.
    std::vector<XEvent> Of(int type) {
        Display* d = testx::Client();
        XSync(d, False);
        XEvent ev;
        while (XCheckWindowEvent(d, w_, SubstructureNotifyMask, &ev)) seen_.push_back(ev);
        std::vector<XEvent> out;
        for (const XEvent& e : seen_)
            if (e.type == type) out.push_back(e);
        return out;
    }

private:
    testx::Window w_;
    std::vector<XEvent> seen_;
};

testx::Window TransientFor(testx::Window w) {
    Window owner = 0;
    if (!XGetTransientForHint(testx::Client(), w, &owner)) return 0;
    return owner;
}

}  // namespace

TEST_F(Startup, ArgumentsOfNoModeEndAtOnceShowingNothing) {
    for (const char* arg : {"-s", "x", "/x"}) {
        SCOPED_TRACE(arg);
        ChildEvents topLevels(DefaultRootWindow(testx::Client()));
        testx::Process p({arg});
        EXPECT_EQ(p.Wait(), 0);
        EXPECT_EQ(p.Stderr(), "");
        EXPECT_TRUE(topLevels.Of(MapNotify).empty()) << "a window showed";
    }
}

TEST_F(Startup, NoArgumentsStartTheViewer) {
    testx::Process p({});
    EXPECT_NE(WaitShown(kWindowCaption), 0u);
    EXPECT_TRUE(p.Running());
}

TEST_F(Startup, SettingsWindowShowsTheKeyChartInAFixedWindow) {
    testx::Process p({"/c:123"});
    const testx::Window w = WaitShown(kWindowCaption);
    ASSERT_NE(w, 0u);
    auto g = testx::GeometryOf(w);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 650);
    EXPECT_EQ(g->height, 241);
    // Centred on the 1024 x 768 screen.
    EXPECT_EQ(g->x, (1024 - 650) / 2);
    EXPECT_EQ(g->y, (768 - 241) / 2);

    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(testx::Client(), w, &hints, &supplied));
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, 650);
    EXPECT_EQ(hints.max_width, 650);
    EXPECT_EQ(hints.min_height, 241);
    EXPECT_EQ(hints.max_height, 241);
    EXPECT_FALSE(SkipsTheTaskbar(w)) << "listed in the task bar";
    // A title bar with the control box: the system menu and the close button,
    // neither minimise nor maximise, and no resizing.
    const auto motif = MotifHintsOf(w);
    ASSERT_TRUE(motif) << "no _MOTIF_WM_HINTS";
    EXPECT_EQ(motif->flags & (kMwmHintsFunctions | kMwmHintsDecorations), kMwmHintsFunctions | kMwmHintsDecorations);
    EXPECT_EQ(motif->functions, kFuncMove | kFuncClose);
    EXPECT_EQ(motif->decorations & (kDecorBorder | kDecorTitle | kDecorMenu), kDecorBorder | kDecorTitle | kDecorMenu);
    EXPECT_EQ(motif->decorations & (kDecorAll | kDecorResizeHandle | kDecorMinimize | kDecorMaximize), 0);
    const auto protocols = testx::AtomList(w, "WM_PROTOCOLS");
    EXPECT_EQ(std::count(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), 1) << "the close button closes it";
    EXPECT_TRUE(testx::HasProperty(w, "_NET_WM_ICON"));

    // The picture box: 649 x 241 with its one-pixel border, at the top left.
    const auto kids = testx::ChildrenOf(w);
    ASSERT_EQ(kids.size(), 1u);
    const testx::Window box = kids[0];
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(testx::Client(), box, &wa));
    EXPECT_EQ(wa.x, 0);
    EXPECT_EQ(wa.y, 0);
    EXPECT_EQ(wa.border_width, 1);
    EXPECT_EQ(wa.width + 2 * wa.border_width, 649);
    EXPECT_EQ(wa.height + 2 * wa.border_width, 241);

    // The chart, unscaled from the inner top-left corner and cut off at the
    // box's inner edges.
    const forms::Picture chart = forms::LoadEmbeddedPicture("key_chart");
    ASSERT_GT(chart.Width(), wa.width);
    ASSERT_GT(chart.Height(), wa.height);
    auto mismatches = [&] {
        XImage* img = XGetImage(testx::Client(), box, 0, 0, static_cast<unsigned>(wa.width),
                                static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
        if (!img) return -1;
        int bad = 0;
        const auto rgb = chart.DecodeRgb();
        for (int y = 0; y < wa.height; ++y)
            for (int x = 0; x < wa.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                const uint8_t* c = &rgb[(static_cast<size_t>(y) * chart.Width() + x) * 3];
                if (((p >> 16) & 0xFF) != c[0] || ((p >> 8) & 0xFF) != c[1] || (p & 0xFF) != c[2]) ++bad;
            }
        XDestroyImage(img);
        return bad;
    };
    EXPECT_TRUE(testx::WaitFor([&] { return mismatches() == 0; })) << mismatches() << " pixels differ";

    // The white window shows in the one column right of the box.
    XImage* edge = XGetImage(testx::Client(), w, 649, 0, 1, 241, AllPlanes, ZPixmap);
    ASSERT_NE(edge, nullptr);
    for (int y = 0; y < 241; ++y) EXPECT_EQ(XGetPixel(edge, 0, y) & 0xFFFFFF, 0xFFFFFFu) << y;
    XDestroyImage(edge);

    // Closing it ends the process.
    testx::SendDeleteWindow(w);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(Startup, PreviewFillsTheHostAndEndsWhenTheHostIsDestroyed) {
    const testx::Window host = MakeHost();
    testx::Process p({"/p", Number(host)});
    const testx::Window panel = WaitPanel(host);
    ASSERT_NE(panel, 0u);
    auto g = testx::GeometryOf(panel);
    EXPECT_EQ(g->width, 152);
    EXPECT_EQ(g->height, 112);
    // The preview window stays hidden; the panel carries no caption of its own.
    const auto preview = testx::TopLevelsNamed(kWindowCaption);
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_FALSE(testx::GeometryOf(preview[0])->viewable);
    // Not listed in the task bar, and without a frame should it ever show.
    EXPECT_TRUE(SkipsTheTaskbar(preview[0]));
    const auto motif = MotifHintsOf(preview[0]);
    ASSERT_TRUE(motif) << "no _MOTIF_WM_HINTS";
    EXPECT_TRUE(motif->flags & kMwmHintsDecorations);
    EXPECT_EQ(motif->decorations, 0);

    Destroy(host);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(Startup, PreviewEndsAfterACloseRequestToThePanel) {
    const testx::Window host = MakeHost();
    ChildEvents hosted(host);
    testx::Process p({"/P", Number(host)});
    const testx::Window panel = WaitPanel(host);
    ASSERT_NE(panel, 0u);
    testx::SendDeleteWindow(panel);
    EXPECT_EQ(p.Wait(), 0);
    // The panel was taken out of the host before the end, not destroyed in it.
    const auto moves = hosted.Of(ReparentNotify);
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].xreparent.parent, host);
    EXPECT_EQ(moves[1].xreparent.window, panel);
    EXPECT_NE(moves[1].xreparent.parent, host);
    EXPECT_TRUE(hosted.Of(DestroyNotify).empty());
    EXPECT_TRUE(testx::GeometryOf(host).has_value());
}

TEST_F(Startup, PreviewWithoutAHandleEndsByItself) {
    const testx::Window host = MakeHost();
    ChildEvents hosted(host);
    testx::Process p({"/p:" + Number(host)});  // the colon stops the number: host 0
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_TRUE(hosted.Of(ReparentNotify).empty()) << "the panel went into the host";
}

// Handles are read as decimal numbers: "&H" and the host's id in hexadecimal
// reads as 0, so the panel never goes into the host and the preview ends at
// its first look at the host, 400 ms after it loaded.
TEST_F(Startup, AHexadecimalHandleGivesAPreviewThatEndsByItself) {
    const testx::Window host = MakeHost();
    ChildEvents hosted(host);
    char handle[32];
    std::snprintf(handle, sizeof handle, "/p &H%lX", host);
    const auto start = std::chrono::steady_clock::now();
    testx::Process p({handle});
    // Its hidden window shows that the preview has loaded.
    ASSERT_TRUE(testx::WaitFor([] { return !testx::TopLevelsNamed(kWindowCaption).empty(); })) << p.Stderr();
    const auto loaded = std::chrono::steady_clock::now();
    std::optional<int> status;
    while (!status && std::chrono::steady_clock::now() - loaded < 1000ms) status = p.Wait(5ms);
    const auto ended = std::chrono::steady_clock::now();
    // Half a second after the load, with room for a loaded machine; never
    // before the first look at the host.
    ASSERT_EQ(status, std::optional<int>(0)) << "still running 1 s after it loaded\n" << p.Stderr();
    EXPECT_GE(ended - start, 400ms);
    EXPECT_TRUE(hosted.Of(ReparentNotify).empty()) << "the panel went into the host";
    Destroy(host);
}

// The panel is sized in twips with the whole-number factor and shown with the
// exact one: at 192 dpi (7.5 twips a pixel, stored as 8) it comes out larger
// than the host by 8 / 7.5.
TEST_F(Startup, PreviewSizeFollowsTheRoundedTwipsFactor) {
    Display* d = testx::Client();
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(d, DefaultRootWindow(d), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(d, False);
    const testx::Window host = MakeHost();
    testx::Process p({"/p", Number(host)});
    const testx::Window panel = WaitPanel(host);
    ASSERT_NE(panel, 0u);
    auto g = testx::GeometryOf(panel);
    EXPECT_EQ(g->width, 162);   // 152 * 8 / 7.5 = 162.1
    EXPECT_EQ(g->height, 119);  // 112 * 8 / 7.5 = 119.5 less a little
}

TEST_F(Startup, HandleOutOfRangeShowsTheRunTimeErrorBox) {
    testx::Process p({"/p", "99999999999"});
    const testx::Window box = WaitShown(kApplicationTitle);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(Contains(p.Stderr(), "Run-time error '6'")) << p.Stderr();
    EXPECT_TRUE(Contains(p.Stderr(), "Overflow")) << p.Stderr();
    testx::SendDeleteWindow(box);
    EXPECT_EQ(p.Wait(), 1);
}

TEST_F(Startup, PasswordModeSaysTheDesktopOwnsPasswordsAndEnds) {
    testx::Process p({"/a", "2048"}, {"VELUNRA_TRACE_CALLS=1"});
    const testx::Window box = WaitShown(win32::kPasswordBoxTitle);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(Contains(p.Stderr(), "declared routine mpr!PwdChangePasswordA")) << p.Stderr();
    EXPECT_TRUE(Contains(p.Stderr(), std::string(win32::kPasswordBoxTitle) + ": " + win32::kPasswordBoxText))
        << p.Stderr();
    EXPECT_TRUE(p.Running()) << "the box is modal";
    // Dismissed with Return once it holds the focus.
    ASSERT_TRUE(testx::WaitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(testx::Client(), &focus, &revert);
        return focus == box;
    }));
    testx::PressKey(XK_Return);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(Startup, PasswordModeWithoutThePasswordServiceShowsTheRunTimeErrorBox) {
    testx::Process p({"/a"}, {"VELUNRA_MISSING_ENTRIES=mpr!PwdChangePasswordA"});
    const testx::Window box = WaitShown(kApplicationTitle);
    ASSERT_NE(box, 0u);
    EXPECT_TRUE(Contains(p.Stderr(), "Run-time error '453'")) << p.Stderr();
    testx::SendDeleteWindow(box);
    EXPECT_EQ(p.Wait(), 1);
}

TEST_F(Startup, PasswordBoxIsOwnedByTheParentWindowWhenItExists) {
    const testx::Window parent = MakeWindow("display settings", 300, 200, true);
    const testx::Window gone = MakeWindow("gone", 10, 10, false);
    Destroy(gone);
    struct Case {
        testx::Window handle, owner;
    };
    for (const Case& c : {Case{parent, parent}, Case{gone, 0}}) {
        SCOPED_TRACE(c.handle);
        testx::Process p({"/A", Number(c.handle)});
        const testx::Window box = WaitShown(win32::kPasswordBoxTitle);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(TransientFor(box), c.owner);
        testx::SendDeleteWindow(box);
        EXPECT_EQ(p.Wait(), 0);
        ASSERT_TRUE(NoneNamed(win32::kPasswordBoxTitle));
    }
}

TEST_F(Startup, SecondSaverEndsAtOnceWhileAnotherCopysWindowExists) {
    const testx::Window host = MakeHost();
    const std::vector<std::vector<std::string>> firsts = {{"/c"}, {"/s"}, {"/p", Number(host)}};
    for (const auto& args : firsts) {
        SCOPED_TRACE(args[0]);
        {
            testx::Process first(args);
            ASSERT_TRUE(testx::WaitFor([] { return !testx::TopLevelsNamed(kWindowCaption).empty(); }));
            testx::Process second({"/s"});
            EXPECT_EQ(second.Wait(), 0);
            EXPECT_TRUE(first.Running());
            EXPECT_EQ(testx::TopLevelsNamed(kWindowCaption).size(), 1u) << "only the first copy's window";
        }
        ASSERT_TRUE(NoneNamed(kWindowCaption));
    }
}

TEST_F(Startup, OnlyTheWholeCaptionInAnyLetterCaseStopsTheSaver) {
    {
        // Another program's hidden window, the caption in other letters.
        const testx::Window other = MakeWindow("VELUNRA ekran KORUYUCUSU", 50, 50, false);
        testx::Process p({"/S"});
        EXPECT_EQ(p.Wait(), 0);
        Destroy(other);
    }
    {
        const testx::Window other = MakeWindow(std::string(kWindowCaption) + " 2", 50, 50, true);
        testx::Process p({"/s"});
        EXPECT_NE(WaitShown(kWindowCaption), 0u) << "a longer caption does not count";
        EXPECT_TRUE(p.Running());
        Destroy(other);
    }
}

namespace {

// A window inside parent; a client carries WM_STATE, as a window manager
// gives the windows it manages.
testx::Window MakeChild(testx::Window parent, const std::string& caption, bool client) {
    Display* d = testx::Client();
    Window w = XCreateSimpleWindow(d, parent, 0, 0, 40, 40, 0, 0, 0x808080);
    if (!caption.empty()) XStoreName(d, w, caption.c_str());
    if (client) {
        const Atom wmState = XInternAtom(d, "WM_STATE", False);
        const long state[2] = {NormalState, None};
        XChangeProperty(d, w, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    }
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

}  // namespace

// Under a virtual root the top-level windows are the clients inside it, in
// frames or not, at any depth: a caption there stops the saver. A child
// window that is not a client is not a top-level window.
TEST_F(Startup, TheCaptionOfAClientAtAnyDepthStopsTheSaverAndAChildWindowsDoesNot) {
    const Window root = DefaultRootWindow(testx::Client());
    struct Case {
        const char* what;
        std::function<testx::Window()> make;  // the root's child that holds it all
        bool stops;
    };
    const Case cases[] = {
        {"the second of two clients in a virtual root",
         [&] {
             const testx::Window vroot = MakeChild(root, "", false);
             MakeChild(vroot, "another program", true);
             MakeChild(vroot, kWindowCaption, true);
             return vroot;
         },
         true},
        {"a client in a frame in a frame in a virtual root",
         [&] {
             const testx::Window vroot = MakeChild(root, "", false);
             const testx::Window frame = MakeChild(MakeChild(vroot, "", false), "", false);
             MakeChild(frame, "another program", true);
             MakeChild(MakeChild(frame, "", false), kWindowCaption, true);
             return vroot;
         },
         true},
        {"a child window in another program's window",
         [&] {
             const testx::Window top = MakeChild(root, "another program", false);
             MakeChild(MakeChild(top, "", false), kWindowCaption, false);
             return top;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const testx::Window holder = c.make();
        ChildEvents topLevels(root);
        {
            testx::Process p({"/s"});
            if (c.stops) {
                EXPECT_EQ(p.Wait(), std::optional<int>(0));
                EXPECT_TRUE(topLevels.Of(MapNotify).empty()) << "a viewer showed";
            } else {
                EXPECT_NE(WaitShown(kWindowCaption), 0u) << "a child window's caption stopped the saver";
                EXPECT_TRUE(p.Running());
            }
        }
        Destroy(holder);
        ASSERT_TRUE(NoneNamed(kWindowCaption));
    }
}

namespace {

// The start-up lock's file of this test process's display.
std::string LockPath() {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "velunra";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return (folder / win32::StartupLockName(std::getenv("DISPLAY"))).string();
}

// Whether the process waits for an flock on the file (the kernel lists
// waiters in /proc/locks as "-> FLOCK ADVISORY WRITE <pid> <dev>:<inode> ...").
bool WaitsForLock(int pid, const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return false;
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string number, arrow, kind, advisory, mode, owner, file;
        in >> number >> arrow >> kind >> advisory >> mode >> owner >> file;
        if (arrow == "->" && kind == "FLOCK" && owner == std::to_string(pid) &&
            file.substr(file.rfind(':') + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}

// Another process that holds the lock (or a lock on another file) until it
// is killed.
class LockHolder {
public:
    explicit LockHolder(const std::string& path = LockPath()) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c = 0;
        holding_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~LockHolder() { Kill(); }
    bool holding() const { return holding_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

}  // namespace

TEST_F(Startup, EveryModeWaitsWhileAnotherCopyStartsAndGoesOnWhenThatOneDies) {
    const testx::Window host = MakeHost();
    const std::vector<std::vector<std::string>> modes = {{"/s"}, {"/c"}, {"/p", Number(host)}};
    for (const auto& args : modes) {
        SCOPED_TRACE(args[0]);
        {
            LockHolder holder;
            ASSERT_TRUE(holder.holding());
            testx::Process p(args);
            ASSERT_TRUE(testx::WaitFor([&] { return WaitsForLock(p.pid(), LockPath()); }))
                << "the copy does not wait for the lock";
            EXPECT_TRUE(testx::TopLevelsNamed(kWindowCaption).empty());
            // The kernel releases a dead holder's lock.
            holder.Kill();
            EXPECT_TRUE(testx::WaitFor([] { return !testx::TopLevelsNamed(kWindowCaption).empty(); }));
            EXPECT_TRUE(p.Running());
        }
        ASSERT_TRUE(NoneNamed(kWindowCaption));
    }
}

// A copy that holds the lock and never lets it go (stopped, stuck) delays
// the modes that look for or make a captioned window by the longest wait, and
// no other mode at all.
TEST_F(Startup, AHeldLockDelaysTheSaverByTheLongestWaitAndOtherModesNotAtAll) {
    LockHolder holder;
    ASSERT_TRUE(holder.holding());
    const std::string warning = "velunra: starting without the start-up lock (another process has held " + LockPath() +
                                " for " + std::to_string(win32::kStartupLockWait.count()) + " s)";
    {
        testx::Process none({"x"});
        EXPECT_EQ(none.Wait(win32::kStartupLockWait - 1s), std::optional<int>(0)) << "it waited for the lock";
        EXPECT_EQ(none.Stderr(), "");
    }
    {
        testx::Process password({"/a"});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NE(WaitShown(win32::kPasswordBoxTitle), 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - start, win32::kStartupLockWait - 1s) << "it waited for the lock";
        EXPECT_FALSE(Contains(password.Stderr(), "start-up lock")) << password.Stderr();
    }
    ASSERT_TRUE(NoneNamed(win32::kPasswordBoxTitle));
    {
        const auto start = std::chrono::steady_clock::now();
        testx::Process saver({"/s"});
        // Still waiting a second before the end of the wait, shown after it.
        ASSERT_TRUE(testx::WaitFor([&] { return WaitsForLock(saver.pid(), LockPath()); }));
        while (std::chrono::steady_clock::now() - start < win32::kStartupLockWait - 1s) {
            ASSERT_TRUE(testx::TopLevelsNamed(kWindowCaption).empty()) << "it did not wait";
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_NE(WaitShown(kWindowCaption), 0u) << saver.Stderr();
        EXPECT_TRUE(saver.Running());
        EXPECT_EQ(saver.Stderr(), warning + "; copies started together may each start\n");
    }
}

// A lock file with a second name is one that someone else may hold through
// that name: it is not used, and not waited for.
TEST_F(Startup, ALockFileWithAnotherNameIsNotWaitedFor) {
    const std::string lock = LockPath();
    const std::string elsewhere = lock + ".elsewhere";
    std::ofstream(elsewhere).put('x');
    ASSERT_EQ(link(elsewhere.c_str(), lock.c_str()), 0);
    LockHolder holder(elsewhere);
    ASSERT_TRUE(holder.holding());
    const auto start = std::chrono::steady_clock::now();
    testx::Process saver({"/s"});
    ASSERT_TRUE(testx::WaitFor([] { return !testx::TopLevelsNamed(kWindowCaption).empty(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, win32::kStartupLockWait) << "it waited for the lock";
    EXPECT_TRUE(Contains(saver.Stderr(), "velunra: starting without the start-up lock (" + lock +
                                             " has 2 names (hard links))"))
        << saver.Stderr();
    EXPECT_TRUE(saver.Running());
}

TEST_F(Startup, APasswordBoxDoesNotHoldUpAnotherCopy) {
    testx::Process password({"/a"});
    ASSERT_NE(WaitShown(win32::kPasswordBoxTitle), 0u);
    testx::Process saver({"/s"});
    EXPECT_NE(WaitShown(kWindowCaption), 0u);
    EXPECT_TRUE(password.Running()) << "the box is still up";
}

TEST_F(Startup, TwentyCopiesStartedTogetherShowOneViewer) {
    constexpr int kCopies = 20;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::unique_ptr<testx::Process>> copies;
        for (int i = 0; i < kCopies; ++i) copies.push_back(std::make_unique<testx::Process>(std::vector<std::string>{"/s"}));

        // All but one end once they find the first one's window; a second
        // viewer would show up here before that.
        size_t mostWindows = 0;
        int running = kCopies;
        testx::WaitFor(
            [&] {
                mostWindows = std::max(mostWindows, testx::TopLevelsNamed(kWindowCaption).size());
                running = static_cast<int>(std::count_if(copies.begin(), copies.end(), [](auto& p) { return p->Running(); }));
                return mostWindows > 1 || (running == 1 && mostWindows == 1);
            },
            std::chrono::seconds(60));
        EXPECT_EQ(mostWindows, 1u) << "viewer windows";
        EXPECT_EQ(running, 1) << "copies still running";
        for (auto& p : copies)
            if (!p->Running()) {
                EXPECT_EQ(p->Wait(), 0);
                EXPECT_EQ(p->Stderr(), "");
            }
        copies.clear();  // the viewer is killed
        ASSERT_TRUE(NoneNamed(kWindowCaption));
    }
}

TEST_F(Startup, StartUpEndsOnceATopLevelCaptionIsOnTheServer) {
    struct EndAnyway {
        ~EndAnyway() { win32::EndStartup(); }
    } endAnyway;
    WindowSpec spec;
    spec.proc = &DefWindowProcA;
    const std::string caption = "start-up probe";

    // Made with its caption: the server has it when the lock goes, without
    // a further round trip by anyone.
    win32::BeginStartup();
    win32::LockStartup();
    ASSERT_TRUE(win32::InStartup());
    spec.caption = caption;
    const HWND made = CreateLayerWindow(spec);
    ASSERT_NE(made, 0u);
    EXPECT_FALSE(win32::InStartup());
    EXPECT_EQ(testx::TopLevelsNamed(caption).size(), 1u);
    DestroyWindow(made);

    // A window without a caption, or a child's caption, is nothing to find;
    // a caption given later is.
    win32::BeginStartup();
    win32::LockStartup();
    spec.caption = "";
    const HWND top = CreateLayerWindow(spec);
    ASSERT_NE(top, 0u);
    WindowSpec childSpec = spec;
    childSpec.parent = top;
    childSpec.caption = caption;
    ASSERT_NE(CreateLayerWindow(childSpec), 0u);
    EXPECT_TRUE(win32::InStartup());
    ASSERT_TRUE(SetWindowTextA(top, caption.c_str()));
    EXPECT_FALSE(win32::InStartup());
    EXPECT_EQ(testx::TopLevelsNamed(caption).size(), 1u);
    DestroyWindow(top);
}

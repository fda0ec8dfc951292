// The automatic tour against a real X server: the idle start, the zoom and
// turns with a running timer, and the activation guard that ends the saver
// once another window (or none) holds the focus.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "forms/forms.h"
#include "support/viewer_fixture.h"
#include "viewer/constants.h"
#include "viewer/gl_declarations.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct Pose {
    int32_t fov;
    float rotX, rotY;
    bool operator==(const Pose&) const = default;
};
Pose PoseOf(const ViewState& v) { return {v.fieldOfView, v.rotX, v.rotY}; }

// A window of another client, shown, that can take the X input focus.
class ForeignWindow {
public:
    ForeignWindow() {
        Display* d = testx::Client();
        w_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
        XSelectInput(d, w_, StructureNotifyMask);
        XMapRaised(d, w_);
        XSync(d, False);
        EXPECT_TRUE(testx::WaitFor([this] {
            auto g = testx::GeometryOf(w_);
            return g && g->viewable;
        })) << "the foreign window never showed";
    }
    ~ForeignWindow() {
        XDestroyWindow(testx::Client(), w_);
        XSync(testx::Client(), False);
    }
    void TakeFocus() { FocusTo(w_); }
    static void FocusTo(Window w) {
        XSetInputFocus(testx::Client(), w, RevertToNone, CurrentTime);
        XSync(testx::Client(), False);
    }

private:
    Window w_;
};

// The program's ticks driven one by one: the timer is off.
class TourTest : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        F().Timer1.SetEnabled(false);
        Pump(50);  // a tick that was already due
    }
    static void Tick() { F().Timer1_Timer(); }
};

}  // namespace

TEST_F(TourTest, IdleFor249TicksThenZooms) {
    F().view.tourTick = 0;
    ::SetFocus(F().hWnd());
    const Pose start = PoseOf(F().view);
    const long frames = win32::SwapBuffersCount();
    for (int i = 1; i <= 249; ++i) {
        Tick();
        ASSERT_EQ(F().view.tourTick, i);
    }
    EXPECT_EQ(GetFocus(), F().Picture1.hWnd()) << "every tick gives the drawing surface the focus";
    EXPECT_EQ(PoseOf(F().view), start);
    EXPECT_EQ(win32::SwapBuffersCount(), frames) << "idle ticks draw nothing";
    Tick();
    EXPECT_EQ(F().view.fieldOfView, start.fov + 1);
    EXPECT_GT(win32::SwapBuffersCount(), frames);
}

TEST_F(TourTest, NoActiveWindowRecordsNothingAndGoesOn) {
    GLdeklarace::activeWindowAtStart = 0;
    ForeignWindow other;
    other.TakeFocus();
    ASSERT_EQ(GetActiveWindow(), 0u);
    F().view.tourTick = 100;
    Tick();
    Tick();
    EXPECT_EQ(GLdeklarace::activeWindowAtStart, 0u);
    EXPECT_EQ(F().view.tourTick, 102);
    EXPECT_EQ(GetActiveWindow(), 0u) << "a tick does not take the focus from another program";

    // The viewer is active again: the tick records it and goes on to the schedule.
    ForeignWindow::FocusTo(F().Picture1.hWnd());
    F().view.tourTick = 249;
    const int32_t fov = F().view.fieldOfView;
    Tick();
    EXPECT_EQ(GLdeklarace::activeWindowAtStart, F().hWnd());
    EXPECT_EQ(F().view.fieldOfView, fov + 1);
}

// After the viewer window was recorded, a tick that finds another window (of
// another program or of this one), or none, ends the process before its
// schedule and restores nothing.
enum class ActiveAfter { AnotherProgramsWindow, AnotherWindowOfTheProgram, NoWindow };

void PrintTo(ActiveAfter a, std::ostream* os) { *os << static_cast<int>(a); }

class TourGuardTest : public TourTest, public ::testing::WithParamInterface<ActiveAfter> {};

TEST_P(TourGuardTest, LossOfActivationEndsAtOnce) {
    Tick();
    ASSERT_EQ(GLdeklarace::activeWindowAtStart, F().hWnd());
    Tick();  // the same window: goes on

    ForeignWindow other;
    HWND own = 0;
    switch (GetParam()) {
    case ActiveAfter::AnotherProgramsWindow:
        other.TakeFocus();
        ASSERT_EQ(GetActiveWindow(), 0u);
        break;
    case ActiveAfter::AnotherWindowOfTheProgram: {
        // The tick's focus step takes the X focus back from any other window
        // of the program, so the viewer is active at the guard: the window
        // recorded is the other one (the first tick came while it was active).
        WindowSpec spec;
        spec.width = spec.height = 100;
        spec.caption = "another window of the program";
        spec.proc = &DefWindowProcA;
        own = CreateLayerWindow(spec);
        ASSERT_NE(own, 0u);
        GLdeklarace::activeWindowAtStart = own;
        ASSERT_EQ(GetActiveWindow(), F().hWnd());
        break;
    }
    case ActiveAfter::NoWindow:
        ForeignWindow::FocusTo(None);
        ASSERT_EQ(GetActiveWindow(), 0u);
        break;
    }

    F().view.tourTick = 249;  // this tick would zoom
    const Pose before = PoseOf(F().view);
    const long frames = win32::SwapBuffersCount();
    const LONG proc = GetWindowLongA(F().Picture1.hWnd(), GWL_WNDPROC);
    const int cursorCount = ShowCursor(1) - 1;
    ShowCursor(0);

    EXPECT_ENDS(Tick(), 0);
    EXPECT_EQ(F().view.tourTick, 250) << "the count comes before the guard";
    EXPECT_EQ(PoseOf(F().view), before);
    EXPECT_EQ(win32::SwapBuffersCount(), frames) << "nothing is drawn";
    EXPECT_EQ(GetWindowLongA(F().Picture1.hWnd(), GWL_WNDPROC), proc) << "the surface stays hooked";
    EXPECT_EQ(ShowCursor(1) - 1, cursorCount) << "the pointer stays hidden";
    ShowCursor(0);
    if (own) DestroyWindow(own);
}

INSTANTIATE_TEST_SUITE_P(Focus, TourGuardTest,
                         ::testing::Values(ActiveAfter::AnotherProgramsWindow, ActiveAfter::AnotherWindowOfTheProgram,
                                           ActiveAfter::NoWindow),
                         [](const auto& info) {
                             switch (info.param) {
                             case ActiveAfter::AnotherProgramsWindow: return "AnotherProgramsWindow";
                             case ActiveAfter::AnotherWindowOfTheProgram: return "AnotherWindowOfTheProgram";
                             case ActiveAfter::NoWindow: return "NoWindow";
                             }
                             return "";
                         });

// With the real timer: still for the first ticks after a reset, then zooming
// and turning; a mouse movement starts the idle stretch again.
TEST_F(ViewerTest, TimerToursAfterAnIdleStretch) {
    ASSERT_TRUE(F().Timer1.Enabled());
    auto stillUntil = [](int tick) {
        const Pose start = PoseOf(F().view);
        bool moved = false;
        const bool reached = PumpUntil(
            [&] {
                moved = moved || !(PoseOf(F().view) == start);
                return moved || F().view.TourTickValue() >= tick;
            },
            20000);
        EXPECT_TRUE(reached) << "the tour did not count to " << tick;
        EXPECT_FALSE(moved) << "the view moved before tick " << tick;
    };
    // Zooms in the middle of the zoom phases, turns after them.
    auto zoomsAndTurns = [] {
        const Pose start = PoseOf(F().view);
        EXPECT_TRUE(PumpUntil([] { return F().view.TourTickValue() >= 265; }, 20000));
        EXPECT_NE(F().view.fieldOfView, start.fov);
        EXPECT_TRUE(PumpUntil([] { return F().view.TourTickValue() >= 320; }, 20000));
        EXPECT_NE(F().view.rotY, start.rotY);
    };

    F().view.tourTick = 0;
    stillUntil(240);
    zoomsAndTurns();

    // A mouse movement resets the counter; wait until the input has settled
    // (no reset for a few ticks), then the view is still again.
    testx::MovePointer(100, 100);
    testx::MovePointer(300, 200);
    ASSERT_TRUE(PumpUntil([] { return F().view.TourTickValue() < 240; }, 5000));
    ASSERT_TRUE(PumpUntil([] { return F().view.TourTickValue() >= 5 && F().view.TourTickValue() < 240; }, 5000));
    stillUntil(240);
    zoomsAndTurns();
}

// The real program: another program's window taking the focus ends it.
// The saver must be the only program with its caption on the server.
using TourProcess = testx::FreshProcessTest;

TEST_F(TourProcess, AnotherWindowTakingTheFocusEndsTheSaver) {
    testx::Process saver({"/S"});
    Window viewer = 0;
    ASSERT_TRUE(testx::WaitFor([&] {
        auto found = testx::TopLevelsNamed(kWindowCaption);
        if (found.empty()) return false;
        viewer = found.front();
        auto g = testx::GeometryOf(viewer);
        return g && g->viewable;
    })) << "the viewer window never showed";

    // Wait until the viewer holds the focus (on itself or a child).
    auto focusInViewer = [&] {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(testx::Client(), &w, &revert);
        for (int depth = 0; depth < 8 && w && w != PointerRoot && w != DefaultRootWindow(testx::Client()); ++depth) {
            if (w == viewer) return true;
            Window root, parent, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(testx::Client(), w, &root, &parent, &kids, &n)) return false;
            if (kids) XFree(kids);
            w = parent;
        }
        return false;
    };
    ASSERT_TRUE(testx::WaitFor(focusInViewer)) << "the viewer never took the focus";
    // Let ticks record the active window; a loaded machine (sanitizers, a
    // parallel test run) may deliver them late.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(saver.Running()) << saver.Stderr();

    ForeignWindow other;
    other.TakeFocus();
    const auto status = saver.Wait(std::chrono::seconds(3));
    ASSERT_TRUE(status.has_value()) << "the saver went on after losing the focus";
    EXPECT_EQ(*status, 0) << saver.Stderr();
}

namespace {

// The whole screen as the X server holds it.
std::vector<uint8_t> ScreenShot() {
    Display* d = testx::Client();
    const Window root = DefaultRootWindow(d);
    XWindowAttributes wa{};
    XGetWindowAttributes(d, root, &wa);
    XImage* image = XGetImage(d, root, 0, 0, static_cast<unsigned>(wa.width), static_cast<unsigned>(wa.height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint8_t> pixels(image->data, image->data + static_cast<size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return pixels;
}

}  // namespace

// The real saver left alone: still for the first seconds, zooming before
// 4.5 s (the 250th tick of 64 a second comes at 3.9 s) and turning from then
// on, so that shots half a second apart differ.
TEST_F(TourProcess, LeftAloneTheViewIsStillAtThreeSecondsAndMovesFromFourAndAHalf) {
    using C = std::chrono::steady_clock;
    testx::Process saver({"/s"});
    // The tour counts from the first pass of the message loop, just after the
    // window is shown.
    ASSERT_TRUE(testx::WaitFor([] {
        for (Window w : testx::TopLevelsNamed(kWindowCaption))
            if (auto g = testx::GeometryOf(w); g && g->viewable) return true;
        return false;
    })) << saver.Stderr();
    const auto shown = C::now();
    auto shotAt = [&](double seconds) {
        std::this_thread::sleep_until(shown + std::chrono::duration_cast<C::duration>(
                                                  std::chrono::duration<double>(seconds)));
        return ScreenShot();
    };
    auto since = [&] { return std::chrono::duration<double>(C::now() - shown).count(); };

    const auto early = shotAt(1.0);
    ASSERT_FALSE(early.empty());
    const auto still = shotAt(3.0);
    ASSERT_LT(since(), 3.7) << "the test itself ran too late for its shot at 3 s to mean anything";
    EXPECT_TRUE(early == still) << "the view moved before 3 s";
    const auto moving = shotAt(4.5);
    EXPECT_FALSE(moving == still) << "the view had not moved by 4.5 s";
    auto before = shotAt(5.0);
    for (double at = 5.5; at <= 7.01; at += 0.5) {
        auto now = shotAt(at);
        EXPECT_FALSE(now == before) << "no change between " << at - 0.5 << " s and " << at << " s";
        before = std::move(now);
    }
    EXPECT_TRUE(saver.Running()) << saver.Stderr();
}

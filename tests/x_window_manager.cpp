// The program under a real re-parenting window manager (openbox): the hints
// must let it make the viewer full screen and keep the settings window fixed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "support/fresh_process.h"
#include "support/xserver.h"
#include "viewer/constants.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Any window of the screen with this name, frames looked through.
Window FindNamed(Window w, const std::string& name) {
    if (testx::WindowName(w) == name) return w;
    for (Window child : testx::ChildrenOf(w))
        if (Window found = FindNamed(child, name)) return found;
    return 0;
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();  // the window manager must meet only this test's windows
        if (access("/usr/bin/openbox", X_OK) != 0) GTEST_SKIP() << "openbox is not installed";
        wm_ = testx::Process::Other("/usr/bin/openbox", {});
        // The window manager owns the screen once it selects on the root window.
        ASSERT_TRUE(testx::WaitFor([] {
            XWindowAttributes wa{};
            XGetWindowAttributes(testx::Client(), DefaultRootWindow(testx::Client()), &wa);
            return (wa.all_event_masks & SubstructureRedirectMask) != 0;
        }));
    }
    Window WaitForClient(const std::string& name) {
        Window w = 0;
        testx::WaitFor([&] {
            w = FindNamed(DefaultRootWindow(testx::Client()), name);
            return w != 0 && testx::GeometryOf(w) && testx::GeometryOf(w)->viewable;
        });
        return w;
    }
    std::unique_ptr<testx::Process> wm_;
};

}  // namespace

TEST_F(WindowManagerTest, TheViewerGetsTheWholeScreenAndKeepsRunning) {
    testx::Process saver({"/s"});
    const Window w = WaitForClient(kWindowCaption);
    ASSERT_NE(w, 0u) << saver.Stderr();
    EXPECT_TRUE(testx::WaitFor([&] {
        const auto g = testx::GeometryOf(w);
        return g && g->x == 0 && g->y == 0 && g->width == 1024 && g->height == 768;
    })) << "the window manager did not make the viewer full screen";
    // Mapping and focusing through the window manager is no loss of activation.
    EXPECT_FALSE(saver.Wait(std::chrono::milliseconds(1500)).has_value()) << saver.Stderr();
    testx::SendDeleteWindow(w);
    EXPECT_EQ(saver.Wait(), 0);
}

TEST_F(WindowManagerTest, TheSettingsWindowKeepsItsFixedClientArea) {
    testx::Process settings({"/c"});
    const Window w = WaitForClient(kWindowCaption);
    ASSERT_NE(w, 0u) << settings.Stderr();
    const auto g = testx::GeometryOf(w);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, 650);
    EXPECT_EQ(g->height, 241);
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(testx::Client(), w, &hints, &supplied));
    EXPECT_EQ(hints.min_width, 650);
    EXPECT_EQ(hints.max_width, 650);
    testx::SendDeleteWindow(w);
    EXPECT_EQ(settings.Wait(), 0);
}

namespace {

// The window that holds w directly below the root: the manager's frame.
Window FrameOf(Window w) {
    Display* d = testx::Client();
    for (;;) {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
        if (kids) XFree(kids);
        if (parent == root) return w;
        w = parent;
    }
}

}  // namespace

// Centred as a whole window: the manager's frame, title bar included, sits in
// the middle of the screen, the client area inside it.
TEST_F(WindowManagerTest, TheSettingsWindowsFrameIsCentredOnTheScreen) {
    testx::Process settings({"/c"});
    const Window w = WaitForClient(kWindowCaption);
    ASSERT_NE(w, 0u) << settings.Stderr();
    const Window frame = FrameOf(w);
    ASSERT_NE(frame, w) << "the window manager did not frame the window";
    Display* d = testx::Client();
    const int screenW = DisplayWidth(d, DefaultScreen(d)), screenH = DisplayHeight(d, DefaultScreen(d));
    XWindowAttributes fa{};
    // The manager may place the frame once more after mapping it.
    double dx = 0, dy = 0;
    const bool centred = testx::WaitFor([&] {
        if (!XGetWindowAttributes(d, frame, &fa)) return false;
        dx = fa.x + (fa.width + 2 * fa.border_width) / 2.0 - screenW / 2.0;
        dy = fa.y + (fa.height + 2 * fa.border_width) / 2.0 - screenH / 2.0;
        return std::abs(dx) <= 2 && std::abs(dy) <= 2;
    }, std::chrono::seconds(3));
    EXPECT_TRUE(centred) << "the frame's centre is " << dx << ", " << dy << " px off the screen's";
    // The frame is larger than the client area: there is a frame to centre.
    const auto client = testx::GeometryOf(w);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->width, 650);
    EXPECT_EQ(client->height, 241);
    EXPECT_GT(fa.height + 2 * fa.border_width, 241);
    testx::SendDeleteWindow(w);
    EXPECT_EQ(settings.Wait(), 0);
}

// The program under a real re-parenting window manager (openbox): the hints
// must let it make the viewer full screen and keep the settings window fixed.
#include <gtest/gtest.h>

#include <unistd.h>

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

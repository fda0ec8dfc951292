// The layer's X errors: a call that reports success or failure learns of its
// own error before it returns, and never of an earlier call's.
#include <gtest/gtest.h>

#include "support/xserver.h"
#include "win32/user32.h"
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xlib.h>

namespace {

class LayerErrorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own connection first: the layer's X error handler, set
        // when the layer opens its display, must be the one that stays.
        testx::Client();
        for (HWND& h : windows_) {
            WindowSpec s;
            s.width = s.height = 20;
            h = CreateLayerWindow(s);
            ASSERT_NE(h, 0u);
        }
    }
    void TearDown() override {
        for (HWND h : windows_)
            if (h) DestroyWindow(h);
    }

    // Gone from the server, as when another client destroys it; still in the table.
    static void DestroyBehindTheLayersBack(HWND h) {
        XDestroyWindow(testx::Client(), h);
        XSync(testx::Client(), False);
    }

    HWND windows_[2] = {};
};

TEST_F(LayerErrorsTest, ACallOnAWindowTheServerNoLongerHasFailsThere) {
    EXPECT_TRUE(MoveWindow(windows_[0], 5, 5, 30, 30, TRUE));
    DestroyBehindTheLayersBack(windows_[0]);
    EXPECT_FALSE(MoveWindow(windows_[0], 6, 6, 30, 30, TRUE));
    // The next call on a live window is not charged with it.
    EXPECT_TRUE(MoveWindow(windows_[1], 6, 6, 30, 30, TRUE));
}

TEST_F(LayerErrorsTest, AnErrorOfACallThatReportsNothingIsNotChargedToTheNext) {
    DestroyBehindTheLayersBack(windows_[0]);
    // Sets the caption's properties on the window that is gone: BadWindow,
    // which this call does not wait for.
    SetWindowTextA(windows_[0], "gone");
    EXPECT_TRUE(MoveWindow(windows_[1], 7, 7, 30, 30, TRUE));
}

}  // namespace

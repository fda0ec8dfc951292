// The viewer window loaded and shown inside the test process, on the test's
// private X server. The window and its view state live as long as the process,
// so every test of this fixture runs in a fresh one. The end statement is
// intercepted, so exits are seen as forms::testing::EndRequested instead of
// ending the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "forms/testing.h"
#include "support/fresh_process.h"
#include "support/xserver.h"
#include "viewer/form1.h"
#include "win32/user32.h"

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        forms::testing::InterceptEnd(true);
        win32::RecordMessageBoxes(true);
        TForm1& f = Form1();
        shownAt_ = std::chrono::steady_clock::now();
        f.Show();
        ASSERT_TRUE(forms::testing::PumpUntil([] { return GetActiveWindow() == Form1().hWnd(); }, 5000))
            << "the viewer window never became active";
        // Let the first resize and paints go through.
        Pump(100);
    }

    static TForm1& F() { return Form1(); }

    // Just before the window was shown, and so before its load armed the timers.
    std::chrono::steady_clock::time_point shownAt_;

    // Lets the message loop run for about ms milliseconds.
    static void Pump(int ms) {
        forms::testing::PumpUntil([] { return false; }, ms);
    }
    static bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
        return forms::testing::PumpUntil(pred, ms);
    }
};

// Expects the statement to run the end statement with the given status.
#define EXPECT_ENDS(statement, status_)                                        \
    do {                                                                       \
        bool ended_ = false;                                                   \
        try {                                                                  \
            statement;                                                         \
        } catch (const forms::testing::EndRequested& e_) {                     \
            ended_ = true;                                                     \
            EXPECT_EQ(e_.status, status_) << e_.message;                       \
        }                                                                      \
        EXPECT_TRUE(ended_) << "expected the program to end: " #statement;     \
    } while (0)

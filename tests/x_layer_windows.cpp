// The layer's own windows as the X server holds them: the caption's
// properties, and X errors: a call that reports success or failure learns of
// its own error before it returns, and never of an earlier call's.
#include <gtest/gtest.h>

#include <string>

#include "support/xserver.h"
#include "win32/user32.h"
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct TextProperty {
    std::string type, bytes, utf8;  // utf8: the text as X converts it back
};

TextProperty ReadText(testx::Window w, Atom property) {
    Display* d = testx::Client();
    XTextProperty tp{};
    TextProperty t;
    if (!XGetTextProperty(d, w, &tp, property)) return t;
    if (char* name = XGetAtomName(d, tp.encoding)) {
        t.type = name;
        XFree(name);
    }
    t.bytes.assign(reinterpret_cast<const char*>(tp.value), tp.nitems);
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &tp, &list, &count) >= Success && count == 1) t.utf8 = list[0];
    if (list) XFreeStringList(list);
    XFree(tp.value);
    return t;
}

// Made with the caption, or given it afterwards by SetWindowTextA.
TEST(LayerCaptionTest, WmNameHoldsTheCaptionInTheTypeItFitsAndNetWmNameInUtf8) {
    testx::Client();
    struct Case {
        const char* caption;
        const char* type;
        const char* bytes;  // of WM_NAME; null: not compared
    };
    const Case cases[] = {
        {"Velunra Ekran Koruyucusu", "STRING", "Velunra Ekran Koruyucusu"},
        {"Caf\u00e9", "STRING", "Caf\xe9"},                 // Latin-1
        {"\u00c7\u0131k\u0131\u015f", "COMPOUND_TEXT", nullptr},  // beyond Latin-1
    };
    Display* d = testx::Client();
    const Atom netWmName = XInternAtom(d, "_NET_WM_NAME", False);
    for (const bool later : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.caption) + (later ? ", given later" : ", made with it"));
            WindowSpec s;
            s.caption = later ? "first" : c.caption;
            const HWND h = CreateLayerWindow(s);
            if (later) SetWindowTextA(h, c.caption);
            // A round trip of the layer's connection: the server has its requests.
            ASSERT_TRUE(IsWindow(h));
            const TextProperty wmName = ReadText(h, XA_WM_NAME);
            EXPECT_EQ(wmName.type, c.type);
            if (c.bytes) {
                EXPECT_EQ(wmName.bytes, c.bytes);
            }
            EXPECT_EQ(wmName.utf8, c.caption);
            const TextProperty net = ReadText(h, netWmName);
            EXPECT_EQ(net.type, "UTF8_STRING");
            EXPECT_EQ(net.bytes, c.caption);
            DestroyWindow(h);
        }
    }
}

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

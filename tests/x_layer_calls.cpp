// The layer's public calls that the forms run time draws and asks through,
// read back from the X server: gdi32's bitmaps by their source rectangle,
// text by font, colour and background, and fills; user32's modifier keys and
// task-bar entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "forms/forms.h"
#include "forms/testing.h"
#include "support/xserver.h"
#include "win32/gdi32.h"
#include "win32/user32.h"
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Drives drawing, key state and window state through the layer, then checks the outcome over the
// test's own X connection, which is separate from the program's. Drawing tests work on a Canvas:
// they draw through its DC, Pixels copies the window back, and anything that is no longer grey
// counts as drawn. Text tests go through Draw, which sets up the DC, writes the string and hands
// over to Find, which boils the pixels down to a Marks. Fonts, colours and modes stay in the DC
// between calls, so the order of calls within a test matters. Key tests inject events with XTest
// and must release what they press, since key state belongs to the server and outlives a test.
constexpr uint32_t kGrey = 0x808080;

// A shown top-level window of the layer, grey, destroyed with the object.
class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height) {
        testx::Client();
        WindowSpec s;
        s.width = width;
        s.height = height;
        s.caption = "gdi32 canvas";
        s.background = kGrey;
        s.decorated = false;
        s.visible = true;
        h_ = CreateLayerWindow(s);
        // Reading pixels needs a mapped window: XGetImage on an unviewable one is an X error.
        // GeometryOf is tested first because it can come back empty while the window is not yet
        // known.
        testx::WaitFor([&] { return testx::GeometryOf(h_) && testx::GeometryOf(h_)->viewable; });
    }
    ~Canvas() { DestroyWindow(h_); }
    // Asks for the DC anew at each call. The tests rely on a font, colour or mode set through one
    // call still being there at the next.
    HDC dc() const { return GetDC(h_); }

    // The window's pixels as 0xRRGGBB, row by row, once the server has done
    // what the program asked before.
    std::vector<uint32_t> Pixels() const {
        // X keeps requests in order only within one connection. Without a reply on the program's
        // connection, the XGetImage below, sent on the test's connection, could overtake drawing
        // that is still queued.
        IsWindow(h_);  // a round trip on the program's connection
        std::vector<uint32_t> px(static_cast<size_t>(width_) * height_, 0);
        XImage* img = XGetImage(testx::Client(), h_, 0, 0, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), AllPlanes, ZPixmap);
        // A failed read yields all zeroes, which is black and not kGrey, so a comparison with the
        // untouched background fails instead of passing by chance.
        if (!img) return px;
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) px[static_cast<size_t>(y) * width_ + x] = XGetPixel(img, x, y) & 0xFFFFFF;
        XDestroyImage(img);
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const { return px[static_cast<size_t>(y) * width_ + x]; }

    // Erases to grey.
    void Clear() const {
        // The clear goes out on the test's connection while the drawing that follows uses the
        // program's. XSync waits until the server has done it, so it cannot wipe out the new
        // drawing.
        XClearWindow(testx::Client(), h_);
        XSync(testx::Client(), False);
    }

    int width_, height_;
    HWND h_ = 0;
};

// A distinct colour for each pixel of a bitmap, by its column and its row
// counted from the top.
uint32_t Colour(int x, int row) { return (static_cast<uint32_t>(40 + 50 * x) << 16) | ((30 + 60 * row) << 8) | 0x11; }

// A bitmap of width x height in Colour(), 24 or 32 bits, either row order.
struct Dib {
    Dib(int width, int height, int bits, bool topDown) {
        std::memset(&info, 0, sizeof info);
        auto& h = info.bmiHeader;
        h.biSize = sizeof(BITMAPINFOHEADER);
        h.biWidth = width;
        // The sign of biHeight carries the row order: negative means the first row in memory is
        // the top one.
        h.biHeight = topDown ? -height : height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(bits);
        h.biCompression = BI_RGB;
        // Rows are padded to whole 32-bit units. Three pixels at 24 bits are 72 bits, (72 + 31) /
        // 32 = 3 units, so 12 bytes of which 9 hold pixels; at 32 bits the same 12 bytes are all
        // pixels.
        const size_t stride = static_cast<size_t>((width * bits + 31) / 32) * 4;
        rows.assign(stride * height, 0xEE);  // the padding must not show
        for (int row = 0; row < height; ++row) {
            // The picture is the same in both orders and only its place in memory differs.
            // Bottom-up with height 4, row 0 goes to the last line, at byte 3 * 12 = 36.
            uint8_t* line = &rows[stride * static_cast<size_t>(topDown ? row : height - 1 - row)];
            for (int x = 0; x < width; ++x) {
                const uint32_t c = Colour(x, row);
                uint8_t* p = line + static_cast<size_t>(x) * (bits / 8);
                // Bytes are stored blue, green, red. At 32 bits the fourth byte keeps its 0xEE
                // filler, so a drawing that let it into the colour would show up.
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
            }
        }
    }
    BITMAPINFO info;
    std::vector<uint8_t> rows;
};

}  // namespace

TEST(Gdi32Bitmaps, CopyTheSourceRectangleCountedFromTheBitmapsOwnOrigin) {
    Canvas c(40, 20);
    struct Case {
        int bits;
        bool topDown;
        int xSrc, ySrc, w, h;
        // For a bottom-up bitmap this is 4 - ySrc - h: with ySrc 1 and h 1 the source is the
        // second row from the bottom, which is row 2 from the top. For a top-down one it equals
        // ySrc.
        int firstRow;  // the bitmap row (from the top) that lands at yDest
    };
    // A 3 x 4 bitmap: a bottom-up one counts ySrc from its bottom row.
    const Case cases[] = {
        {24, false, 0, 0, 3, 4, 0}, {32, true, 0, 0, 3, 4, 0}, {24, false, 1, 1, 2, 1, 2},
        {24, true, 1, 1, 2, 1, 1},  {32, false, 0, 2, 3, 2, 0}, {32, true, 2, 0, 1, 3, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.bits << (k.topDown ? " top-down " : " bottom-up ") << k.xSrc << ","
                                          << k.ySrc << " " << k.w << "x" << k.h);
        // The window is shared by all cases, so what the previous one drew has to go before the
        // whole window is compared.
        c.Clear();
        const Dib dib(3, 4, k.bits, k.topDown);
        // The result is the number of scan lines handed over, 4 here, even when the source
        // rectangle is only one row high.
        EXPECT_EQ(SetDIBitsToDevice(c.dc(), 5, 6, k.w, k.h, k.xSrc, k.ySrc, 0, 4, dib.rows.data(), &dib.info,
                                    DIB_RGB_COLORS),
                  4);
        const auto px = c.Pixels();
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 5 && x < 5 + k.w && y >= 6 && y < 6 + k.h;
                // Maps a window pixel back to its bitmap pixel. In the third case (5, 6) comes
                // from column 1, row 2. Pixels around the rectangle are checked too, so drawing
                // too much fails as well.
                const uint32_t want = inside ? Colour(k.xSrc + x - 5, k.firstRow + y - 6) : kGrey;
                ASSERT_EQ(c.At(px, x, y), want) << x << "," << y;
            }
    }
}

TEST(Gdi32Bitmaps, DrawOnlyThePartOfTheRectangleInsideTheBitmap) {
    Canvas c(20, 20);
    const Dib dib(3, 4, 24, true);
    // One column left of the bitmap and two rows below it (a top-down
    // bitmap's rows 3, 4 and 5: only row 3 exists).
    EXPECT_EQ(SetDIBitsToDevice(c.dc(), 2, 2, 3, 3, -1, 3, 0, 4, dib.rows.data(), &dib.info, DIB_RGB_COLORS), 4);
    const auto px = c.Pixels();
    // Window column 2 stands for source column -1 and stays untouched; columns 3 and 4 take source
    // columns 0 and 1. Column 5 is past the three-wide destination, although the bitmap still has
    // a column 2. Window row 3 would need source row 4, which does not exist.
    EXPECT_EQ(c.At(px, 2, 2), kGrey);
    EXPECT_EQ(c.At(px, 3, 2), Colour(0, 3));
    EXPECT_EQ(c.At(px, 4, 2), Colour(1, 3));
    EXPECT_EQ(c.At(px, 5, 2), kGrey);
    EXPECT_EQ(c.At(px, 3, 3), kGrey);
}

TEST(Gdi32Bitmaps, RefuseWhatTheyDoNotDraw) {
    Canvas c(20, 20);
    Dib dib(3, 4, 24, false);
    // Captures dib by reference, so the header changes made further down reach the later calls.
    const auto call = [&](HDC dc, UINT start, UINT lines, UINT use) {
        return SetDIBitsToDevice(dc, 0, 0, 3, 4, 0, 0, start, lines, dib.rows.data(), &dib.info, use);
    };
    EXPECT_EQ(call(c.dc(), 1, 3, DIB_RGB_COLORS), 0) << "a band of scan lines";
    EXPECT_EQ(call(c.dc(), 0, 2, DIB_RGB_COLORS), 0) << "fewer lines than the bitmap";
    EXPECT_EQ(call(c.dc(), 0, 4, 1), 0) << "palette indexes";
    EXPECT_EQ(call(0, 0, 4, DIB_RGB_COLORS), 0) << "no window";
    for (WORD bits : {1, 8, 16}) {
        dib.info.bmiHeader.biBitCount = bits;
        EXPECT_EQ(call(c.dc(), 0, 4, DIB_RGB_COLORS), 0) << bits;
    }
    // Back to an accepted depth, so that the compression alone is the reason for the refusal.
    dib.info.bmiHeader.biBitCount = 24;
    dib.info.bmiHeader.biCompression = 1;  // BI_RLE8
    EXPECT_EQ(call(c.dc(), 0, 4, DIB_RGB_COLORS), 0);
    // One read after all the refused calls is enough: a stray pixel from any of them would still
    // be there.
    const auto px = c.Pixels();
    for (uint32_t p : px) ASSERT_EQ(p, kGrey);
}

TEST(Gdi32Fills, ASolidBrushFillsTheRectangleWithoutItsRightAndBottomEdges) {
    Canvas c(20, 20);
    const HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    ASSERT_NE(brush, 0u);
    // The first rectangle covers columns 3 to 7 and rows 4 to 5, ten pixels. The other two have no
    // area: filling them succeeds but must leave the window as it was.
    const RECT r{3, 4, 8, 6}, empty{5, 5, 5, 9}, inverted{9, 9, 2, 2};
    EXPECT_NE(FillRect(c.dc(), &r, brush), 0);
    EXPECT_NE(FillRect(c.dc(), &empty, brush), 0);
    EXPECT_NE(FillRect(c.dc(), &inverted, brush), 0);
    const auto px = c.Pixels();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(c.At(px, x, y), x >= 3 && x < 8 && y >= 4 && y < 6 ? 0x123456u : kGrey) << x << "," << y;

    const HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, "");
    EXPECT_EQ(FillRect(c.dc(), &r, font), 0) << "a font is no brush";
    EXPECT_EQ(FillRect(0, &r, brush), 0);
    EXPECT_EQ(FillRect(c.dc(), nullptr, brush), 0);
    EXPECT_EQ(SelectObject(c.dc(), brush), 0u) << "brushes go to FillRect, not into the DC";
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_EQ(FillRect(c.dc(), &r, brush), 0) << "deleted";
}

namespace {

// Where the text's colour and the background's show, in one drawing.
struct Marks {
    int textPixels = 0, backgroundPixels = 0;
    // The tops and lefts start above any window coordinate and the bottoms and rights below, so
    // the first match replaces them. With no match they keep these values, so look at the pixel
    // counts before trusting an extent.
    int textTop = 1 << 20, textBottom = -1, textLeft = 1 << 20;
    int bkTop = 1 << 20, bkBottom = -1, bkLeft = 1 << 20, bkRight = -1;
};
constexpr uint32_t kBlue = 0x0000FF;
// Red text, anti-aliased into grey or blue.
bool IsText(uint32_t p) {
    const uint32_t r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Plain grey and plain blue fail on red. With linear blending, half red over grey is about
    // (0xBF, 0x40, 0x40) and counts, while half red over blue is about (0x80, 0, 0x80) and does
    // not. Edge pixels therefore count differently on the two backgrounds.
    return r >= 0xA0 && r > b && g < 0x60;
}

Marks Find(const Canvas& c) {
    Marks m;
    const auto px = c.Pixels();
    for (int y = 0; y < c.height_; ++y)
        for (int x = 0; x < c.width_; ++x) {
            const uint32_t p = c.At(px, x, y);
            if (IsText(p)) {
                ++m.textPixels;
                m.textTop = std::min(m.textTop, y);
                m.textBottom = std::max(m.textBottom, y);
                m.textLeft = std::min(m.textLeft, x);
            } else if (p == kBlue) {
                ++m.backgroundPixels;
                m.bkTop = std::min(m.bkTop, y);
                m.bkBottom = std::max(m.bkBottom, y);
                m.bkLeft = std::min(m.bkLeft, x);
                m.bkRight = std::max(m.bkRight, x);
            }
        }
    return m;
}

HFONT MakeFont(int height, int weight = FW_NORMAL, bool italic = false, const char* face = "Liberation Sans") {
    return CreateFontA(height, 0, 0, 0, weight, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// Passing 0 as the font draws with whatever the DC has selected. A font that is passed stays
// selected afterwards, and so do the colours and the mode.
Marks Draw(const Canvas& c, HFONT font, int mode, const char* text = "HHH") {
    c.Clear();
    const HDC dc = c.dc();
    if (font) SelectObject(dc, font);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    SetBkMode(dc, mode);
    EXPECT_TRUE(TextOutA(dc, 10, 8, text, static_cast<int>(std::strlen(text))));
    return Find(c);
}

}  // namespace

TEST(Gdi32Text, TheDcsColoursAndBackgroundModeAndTheTopLeftOfTheCell) {
    Canvas c(300, 120);
    const HFONT f = MakeFont(-40);
    ASSERT_NE(f, 0u);

    const Marks opaque = Draw(c, f, OPAQUE);
    EXPECT_GT(opaque.textPixels, 100);
    // The cell's background from (10, 8): its top left corner, with the
    // glyphs inside it.
    EXPECT_EQ(opaque.bkLeft, 10);
    EXPECT_EQ(opaque.bkTop, 8);
    EXPECT_GT(opaque.textTop, 8);
    EXPECT_LE(opaque.textBottom, opaque.bkBottom);
    EXPECT_GE(opaque.textLeft, 10);

    const Marks transparent = Draw(c, f, TRANSPARENT);
    EXPECT_EQ(transparent.backgroundPixels, 0);
    // The same glyphs, their anti-aliased edges blended into grey instead.
    EXPECT_NEAR(transparent.textPixels, opaque.textPixels, opaque.textPixels / 20);
    EXPECT_EQ(transparent.textTop, opaque.textTop);

    // The previous settings come back from each setter.
    EXPECT_EQ(SetTextColor(c.dc(), RGB(1, 2, 3)), RGB(255, 0, 0));
    EXPECT_EQ(SetBkColor(c.dc(), RGB(4, 5, 6)), RGB(0, 0, 255));
    // The last Draw left the mode at TRANSPARENT, which is what comes back here. An unknown mode
    // gives 0, which is no valid mode.
    EXPECT_EQ(SetBkMode(c.dc(), OPAQUE), TRANSPARENT);
    EXPECT_EQ(SetBkMode(c.dc(), 7), 0);
    EXPECT_EQ(SetTextColor(0, 0), CLR_INVALID);
    EXPECT_FALSE(TextOutA(0, 0, 0, "x", 1));
}

TEST(Gdi32Text, FontsBySizeWeightAndSlant) {
    Canvas c(400, 140);
    // A negative height is the em, a positive one the whole cell, which is
    // taller than the em for this face.
    const Marks em40 = Draw(c, MakeFont(-40), OPAQUE), em20 = Draw(c, MakeFont(-20), OPAQUE);
    const int capital40 = em40.textBottom - em40.textTop + 1, capital20 = em20.textBottom - em20.textTop + 1;
    // Twice the em should give twice the capital height; the two pixels allow for rounding at both
    // sizes.
    EXPECT_NEAR(capital40, 2 * capital20, 2);
    EXPECT_GT(em40.bkBottom - em40.bkTop + 1, 40);
    const Marks cell40 = Draw(c, MakeFont(40), OPAQUE);
    EXPECT_NEAR(cell40.bkBottom - cell40.bkTop + 1, 40, 1);
    // With 40 pixels for the whole cell, less is left for the em, so the capitals come out smaller
    // than with an em of 40.
    EXPECT_LT(cell40.textBottom - cell40.textTop + 1, capital40);

    const Marks regular = Draw(c, MakeFont(-30), OPAQUE), bold = Draw(c, MakeFont(-30, FW_BOLD), OPAQUE);
    EXPECT_GT(bold.textPixels, regular.textPixels * 5 / 4);
    // An upright H starts at the same column at its top and its bottom; a
    // slanted one further right at its top.
    auto leftAt = [&](int row) {
        const auto px = c.Pixels();
        for (int x = 0; x < c.width_; ++x)
            if (IsText(c.At(px, x, row))) return x;
        return -1;
    };
    Draw(c, MakeFont(-60), TRANSPARENT, "H");
    // Measured one row in from the top and the bottom of the letter. The sign does not matter here
    // as the absolute value is tested; for the italic the bottom is subtracted from the top, so
    // leaning right is positive.
    const int uprightSlant = leftAt(Find(c).textBottom - 1) - leftAt(Find(c).textTop + 1);
    Draw(c, MakeFont(-60, FW_NORMAL, true), TRANSPARENT, "H");
    const int italicSlant = leftAt(Find(c).textTop + 1) - leftAt(Find(c).textBottom - 1);
    EXPECT_LE(std::abs(uprightSlant), 1);
    EXPECT_GT(italicSlant, 4);
}

TEST(Gdi32Text, FontObjectsAndTheGuiFontADcStartsWith) {
    Canvas c(200, 60);
    const HDC dc = c.dc();
    const Marks gui = Draw(c, 0, OPAQUE);
    EXPECT_GT(gui.textPixels, 10) << "the GUI font before any font is selected";
    // Both sides subtract gui.bkTop, so this compares the bottom rows of the two backgrounds. Both
    // texts are drawn at y 8, so equal bottoms mean cells of equal height.
    EXPECT_EQ(gui.bkBottom - gui.bkTop + 1, Draw(c, MakeFont(-13), OPAQUE).bkBottom - gui.bkTop + 1);

    const HFONT big = MakeFont(-30);
    const HGDIOBJ guiFont = SelectObject(dc, big);
    // The font the DC started with: selected back, it draws as before.
    ASSERT_NE(guiFont, 0u);
    EXPECT_EQ(DeleteObject(big), FALSE) << "selected";
    // Selecting another font returns big and takes it out of the DC, which is what lets the later
    // DeleteObject succeed.
    EXPECT_EQ(SelectObject(dc, guiFont), big);
    EXPECT_EQ(Draw(c, 0, OPAQUE).textPixels, gui.textPixels) << "drawn with the font selected back";
    EXPECT_EQ(DeleteObject(big), TRUE);
    EXPECT_EQ(DeleteObject(big), FALSE) << "gone";
    EXPECT_EQ(DeleteObject(guiFont), FALSE);
    EXPECT_EQ(SelectObject(dc, big), 0u) << "a deleted font";
    EXPECT_EQ(SelectObject(dc, 12345), 0u);
    EXPECT_EQ(SelectObject(0, guiFont), 0u);
}

TEST(User32Keys, TheModifiersThatAreDownAtTheCall) {
    Display* d = testx::Client();
    const struct {
        KeySym key;
        int vk;
    } keys[] = {{XK_Shift_L, VK_SHIFT}, {XK_Control_L, VK_CONTROL}, {XK_Alt_L, VK_MENU}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.vk);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k.key), True, 0);
        // The server must have processed the press before the program asks for the key state on
        // its own connection.
        XSync(d, False);
        // A key that is down sets the top bit of the signed result, hence the test for a negative
        // value. All three keys are asked each time, so one modifier reported as another fails.
        for (const auto& other : keys) EXPECT_EQ(GetAsyncKeyState(other.vk) < 0, other.vk == k.vk) << other.vk;
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k.key), False, 0);
        XSync(d, False);
        EXPECT_EQ(GetAsyncKeyState(k.vk), 0);
    }
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

TEST(User32Windows, ATopLevelWindowLeavesAndRejoinsTheTaskBarAndPager) {
    const Canvas c(10, 10);
    auto has = [&](const char* state) {
        const auto states = testx::AtomList(c.h_, "_NET_WM_STATE");
        // Exactly one, not at least one: a state listed twice reads as absent, which is how the
        // repeated call below is checked for adding a duplicate.
        return std::count(states.begin(), states.end(), state) == 1;
    };
    ASSERT_FALSE(has("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(SetTaskbarEntry(c.h_, false));
    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_TRUE(SetTaskbarEntry(c.h_, false));
    EXPECT_TRUE(has("_NET_WM_STATE_SKIP_TASKBAR")) << "once";
    EXPECT_TRUE(SetTaskbarEntry(c.h_, true));
    EXPECT_FALSE(has("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(has("_NET_WM_STATE_SKIP_PAGER"));

    WindowSpec child;
    child.parent = c.h_;
    const HWND inner = CreateLayerWindow(child);
    EXPECT_FALSE(SetTaskbarEntry(inner, false)) << "a child window";
    EXPECT_FALSE(SetTaskbarEntry(0, false));
}

namespace {
class KeyForm : public forms::Form {
public:
    KeyForm() : forms::Form("KeyForm"), box(*this, "Box") {
        Caption = "key form";
        box.SetDesignPlace(0, 0, 1500, 1500);
        // The handler holds a pointer to this form, so the form must stay where it was built. It
        // stores copies of code and shift, in the order the events arrive.
        box.KeyDown = [this](int16_t& code, int16_t shift) { seen.push_back({code, shift}); };
    }
    forms::PictureBox box;
    std::vector<std::pair<int16_t, int16_t>> seen;
};
}  // namespace

// The key-down event's shift argument: Shift 1, Ctrl 2, Alt 4, for the
// modifiers held while the key is handled.
TEST(FormsKeys, TheKeyDownEventCarriesTheModifiersHeldDown) {
    Display* d = testx::Client();
    KeyForm f;
    f.Show();
    // Injected keys go to whichever window has the input focus, so the form has to be active
    // before any are sent.
    ASSERT_TRUE(forms::testing::PumpUntil([&] { return GetActiveWindow() == f.hWnd(); }, 5000));
    f.box.SetFocus();
    const struct {
        std::vector<KeySym> held;
        // The values add up: Shift and Ctrl together are 1 + 2 = 3.
        int16_t shift;
    } cases[] = {{{}, 0}, {{XK_Shift_L}, 1}, {{XK_Control_L}, 2}, {{XK_Alt_L}, 4}, {{XK_Shift_L, XK_Control_L}, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shift);
        f.seen.clear();
        for (KeySym k : c.held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_a), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_a), False, 0);
        XSync(d, False);
        const bool got = forms::testing::PumpUntil([&] {
            // The code names the key and not the character, so it is 'A' with and without Shift.
            // Entries for other keys, such as the modifiers themselves, are passed over.
            return std::any_of(f.seen.begin(), f.seen.end(), [](auto& k) { return k.first == 'A'; });
        }, 5000);
        // The modifiers stay down until the event has been handled, because the shift argument
        // reflects them at that time. They are released before the assertion, so a failing case
        // does not leave them pressed on the server for later tests.
        for (KeySym k : c.held) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, 0);
        XSync(d, False);
        ASSERT_TRUE(got);
        for (const auto& [code, shift] : f.seen) {
            if (code == 'A') {
                EXPECT_EQ(shift, c.shift);
            }
        }
    }
    f.Unload();
}

// The viewer window's own background, where the drawing surface leaves it
// uncovered: the system's window background (white), as drawn by X.
#include "support/viewer_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

TEST_F(ViewerTest, TheWindowsBackgroundIsTheSystemWindowBackground) {
    TForm1& f = F();
    const int w = f.ClientPixelWidth(), h = f.ClientPixelHeight();
    ASSERT_GT(w, 100);
    // Uncover the right half of the window; X paints what shows.
    f.Picture1.SetWidth(w / 2);
    Display* d = testx::Client();
    auto pixelAt = [&](int x, int y) {
        XImage* img = XGetImage(d, f.hWnd(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return ~0ul;
        const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    };
    EXPECT_TRUE(PumpUntil([&] { return pixelAt(w - 10, h / 2) == 0xFFFFFF; }))
        << "the uncovered window shows 0x" << std::hex << pixelAt(w - 10, h / 2);
    EXPECT_EQ(pixelAt(w * 3 / 4, h - 10), 0xFFFFFFu);
    f.Picture1.SetWidth(w);
}

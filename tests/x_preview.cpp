// The preview embedded in a host window made by another client, inside the
// test process: the panel's place and look, its hook, and its end when the
// host goes away or asks for its window back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "forms/forms.h"
#include "forms/testing.h"
#include "saver/ekran_koru_yordam.h"
#include "saver/frm_onizleme.h"
#include "support/fresh_process.h"
#include "support/xserver.h"
#include "viewer/constants.h"
#include "win32/user32.h"
// The run time's Booleans, named before X's True/False macros arrive.
namespace {
constexpr int16_t kTrue = forms::True, kFalse = forms::False;
}
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace EK = EkranKoruYordam;

namespace {

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();  // one preview form per process
        // The test's own connection first: the layer's X error handler, set
        // when the program opens its display, must be the one that stays.
        testx::Client();
        forms::testing::InterceptEnd(true);
        win32::RecordMessageBoxes(true);
    }

    // A host window of the size of the system's preview, as another program
    // would make it: grey, so that the black panel shows against it.
    static testx::Window MakeHost(int width = 152, int height = 112) {
        Display* d = testx::Client();
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 40, 40, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, 0, 0x808080);
        XStoreName(d, w, "preview host");
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    }

    static void DestroyHost(testx::Window host) {
        XDestroyWindow(testx::Client(), host);
        XSync(testx::Client(), False);
    }

    // What Main does for "/P <host>".
    static void LoadPreview(int32_t host) {
        EK::twipsPerPixelX = forms::CInt(forms::CSng(forms::Screen::TwipsPerPixelX()));
        EK::twipsPerPixelY = forms::CInt(forms::CSng(forms::Screen::TwipsPerPixelY()));
        EK::hostWindow = host;
        FrmÖnizleme().Load();
    }

    static bool PumpUntil(const std::function<bool()>& pred, int ms = 5000) {
        return forms::testing::PumpUntil(pred, ms);
    }
    static bool Unloaded() { return !FrmÖnizleme().Loaded(); }
};

struct Rgb {
    int r, g, b;
};

// The panel's pixels as the X server holds them.
std::vector<std::vector<Rgb>> Pixels(testx::Window w, int width, int height) {
    Display* d = testx::Client();
    XImage* img = XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
    std::vector<std::vector<Rgb>> rows(static_cast<size_t>(height), std::vector<Rgb>(static_cast<size_t>(width)));
    if (!img) return rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            rows[y][x] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                          static_cast<int>(p & 0xFF)};
        }
    XDestroyImage(img);
    return rows;
}

// Counts the pixels of a band of rows that look white (text) and red.
struct Band {
    int white = 0, red = 0, other = 0;
};
Band Count(const std::vector<std::vector<Rgb>>& px, int y0, int y1) {
    Band b;
    for (int y = y0; y < y1 && y < static_cast<int>(px.size()); ++y)
        for (const Rgb& c : px[y]) {
            if (c.r == 0 && c.g == 0 && c.b == 0) continue;
            if (c.r > 200 && c.g > 200 && c.b > 200) ++b.white;
            else if (c.r > 200 && c.g < 60 && c.b < 60) ++b.red;
            else ++b.other;  // the edges of anti-aliased letters
        }
    return b;
}

}  // namespace

TEST_F(PreviewTest, PanelFillsTheHostsClientAreaBlackWithItsTextLines) {
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    const HWND panel = FrmÖnizleme().Picture1.hWnd();
    EXPECT_EQ(EK::previewEmbedded, kTrue);
    EXPECT_EQ(EK::hostRect.right, 152);
    EXPECT_EQ(EK::hostRect.bottom, 112);

    ASSERT_TRUE(PumpUntil([&] { return testx::ChildrenOf(host) == std::vector<testx::Window>{panel}; }));
    XWindowAttributes wa{};
    ASSERT_TRUE(XGetWindowAttributes(testx::Client(), panel, &wa));
    EXPECT_EQ(wa.x, 0);
    EXPECT_EQ(wa.y, 0);
    EXPECT_EQ(wa.width, 152);
    EXPECT_EQ(wa.height, 112);
    EXPECT_EQ(wa.border_width, 0);
    EXPECT_EQ(wa.map_state, IsViewable);
    // The preview window itself stays hidden.
    EXPECT_FALSE(testx::GeometryOf(FrmÖnizleme().hWnd())->viewable);

    // Lines at 96 dpi: the title at 0, "Ekran Koruyucu" at 48, the version at
    // 64 and the red web address at 88 pixels from the top.
    ASSERT_TRUE(PumpUntil([&] { return Count(Pixels(panel, 152, 112), 0, 24).white > 0; }))
        << "the title was never drawn";
    PumpUntil([] { return false; }, 100);
    const auto px = Pixels(panel, 152, 112);
    EXPECT_GT(Count(px, 0, 24).white, 20);
    EXPECT_EQ(Count(px, 24, 46).white + Count(px, 24, 46).other, 0) << "label 1 is empty";
    EXPECT_GT(Count(px, 48, 62).white, 10);
    EXPECT_GT(Count(px, 64, 78).white, 10);
    EXPECT_GT(Count(px, 88, 112).red, 20);
    EXPECT_EQ(Count(px, 88, 112).white, 0);
    EXPECT_EQ(Count(px, 0, 88).red, 0);
    // The title starts 480 twips (32 pixels) from the left edge.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 31; ++x) EXPECT_EQ(px[y][x].r + px[y][x].g + px[y][x].b, 0) << x << "," << y;
    // Black where no text is.
    EXPECT_EQ(px[111][151].r + px[111][151].g + px[111][151].b, 0);
    EXPECT_EQ(px[30][5].r + px[30][5].g + px[30][5].b, 0);

    // It stays as long as the host exists.
    PumpUntil([] { return false; }, 1000);
    EXPECT_TRUE(FrmÖnizleme().Loaded());
    EXPECT_EQ(testx::ChildrenOf(host), std::vector<testx::Window>{panel});
}

TEST_F(PreviewTest, UnloadsOnceTheHostIsDestroyed) {
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    ASSERT_TRUE(PumpUntil([&] { return !testx::ChildrenOf(host).empty(); }));
    PumpUntil([] { return false; }, 500);  // a tick or more with the host there
    ASSERT_TRUE(FrmÖnizleme().Loaded());

    DestroyHost(host);
    EXPECT_TRUE(PumpUntil(Unloaded));
    EXPECT_EQ(EK::previousPreviewProc, 0) << "the unload restores the panel's procedure";
}

TEST_F(PreviewTest, AHandleThatNamesNoWindowUnloadsAtTheFirstTick) {
    const testx::Window gone = MakeHost();
    DestroyHost(gone);
    for (int32_t host : {static_cast<int32_t>(gone), 0, -5}) {
        SCOPED_TRACE(host);
        LoadPreview(host);
        EXPECT_EQ(EK::previewEmbedded, kTrue);
        EXPECT_TRUE(PumpUntil(Unloaded));
    }
}

// The host may vanish before the load, during it (between the size and the
// re-parenting), or between two ticks: another process destroys it after a
// delay that sweeps over those moments.
TEST_F(PreviewTest, AHostThatVanishesAtAnyMomentNeverCrashesTheProgram) {
    for (int delayUs : {0, 100, 250, 500, 1000, 1500, 2500, 4000, 8000, 30000, 450000}) {
        SCOPED_TRACE(delayUs);
        const testx::Window host = MakeHost();
        const pid_t destroyer = fork();
        if (destroyer == 0) {
            Display* d = XOpenDisplay(nullptr);
            usleep(static_cast<useconds_t>(delayUs));
            if (d) {
                XDestroyWindow(d, host);
                XSync(d, False);
            }
            _exit(0);
        }
        LoadPreview(static_cast<int32_t>(host));
        EXPECT_TRUE(PumpUntil(Unloaded));
        int status = 0;
        waitpid(destroyer, &status, 0);
        EXPECT_EQ(EK::previousPreviewProc, 0);
    }
}

TEST_F(PreviewTest, ACloseRequestToThePanelTakesItBackAndUnloads) {
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    const HWND panel = FrmÖnizleme().Picture1.hWnd();
    ASSERT_TRUE(PumpUntil([&] { return !testx::ChildrenOf(host).empty(); }));

    testx::SendDeleteWindow(panel);
    ASSERT_TRUE(PumpUntil([] { return EK::previewEmbedded == kFalse; }));
    // Given back: in the hidden preview window, nothing left in the host.
    EXPECT_TRUE(testx::ChildrenOf(host).empty());
    const auto inPreview = testx::ChildrenOf(FrmÖnizleme().hWnd());
    EXPECT_NE(std::find(inPreview.begin(), inPreview.end(), panel), inPreview.end());
    EXPECT_TRUE(PumpUntil(Unloaded));
    EXPECT_TRUE(testx::GeometryOf(host).has_value()) << "the host itself is left alone";
}

namespace {
struct Seen {
    HWND hWnd = 0;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int calls = 0;
};
Seen seen;
LRESULT Recorder(HWND h, UINT m, WPARAM w, LPARAM l) {
    seen = {h, m, w, l, seen.calls + 1};
    return 4242;
}
}  // namespace

TEST_F(PreviewTest, EveryOtherMessageReachesThePanelsOwnProcedureUnchanged) {
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    const HWND panel = FrmÖnizleme().Picture1.hWnd();
    ASSERT_EQ(GetWindowLongA(panel, GWL_WNDPROC), AddressOf(&EK::PreviewWindowProc));
    ASSERT_EQ(EK::previousPreviewProc, AddressOf(&forms::Form::FormsProc));

    // Stand a recording procedure in for the panel's own one.
    const int32_t own = EK::previousPreviewProc;
    EK::previousPreviewProc = AddressOf(&Recorder);
    struct Case {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Case cases[] = {{WM_PAINT, 0, 0}, {WM_KEYDOWN, VK_F1, 1}, {WM_MOUSEMOVE, MK_LBUTTON, 0x00200010},
                          {0x0400 + 7, 0xDEADBEEF, -123456}};
    for (const Case& c : cases) {
        seen = {};
        EXPECT_EQ(SendMessageA(panel, c.msg, c.wParam, c.lParam), 4242);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.hWnd, panel);
        EXPECT_EQ(seen.msg, c.msg);
        EXPECT_EQ(seen.wParam, c.wParam);
        EXPECT_EQ(seen.lParam, c.lParam);
    }
    // The close request is answered by the hook and not passed on.
    seen = {};
    EXPECT_EQ(SendMessageA(panel, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(EK::previewEmbedded, kFalse);
    EK::previousPreviewProc = own;

    // Unhooked, the procedure answers 0 to everything and does nothing.
    EK::previousPreviewProc = 0;
    EK::previewEmbedded = kTrue;
    EXPECT_EQ(EK::PreviewWindowProc(panel, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(EK::previewEmbedded, kTrue);
    EK::UnhookPreview(panel);  // nothing to restore
    EXPECT_EQ(GetWindowLongA(panel, GWL_WNDPROC), AddressOf(&EK::PreviewWindowProc));
    EK::previousPreviewProc = own;
    EK::previewEmbedded = kFalse;
    EXPECT_TRUE(PumpUntil(Unloaded));
    EXPECT_EQ(GetWindowLongA(panel, GWL_WNDPROC), 0) << "the panel's window went with the form";
}

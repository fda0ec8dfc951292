// The preview embedded in a host window made by another client, inside the
// test process: the panel's place and look, its hook, and its end when the
// host goes away or asks for its window back.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <chrono>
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
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace EK = EkranKoruYordam;

// Every re-parenting that the program asks of the X server, with the window
// procedure that the re-parented window carries at that moment. Defined here,
// it stands in front of libX11's XReparentWindow for the whole test binary and
// passes every call on.
namespace {
struct Reparenting {
    Window child, parent;
    LONG procAtTheTime;
};
bool recordReparentings = false;
std::vector<Reparenting> reparentings;
}  // namespace

extern "C" int XReparentWindow(Display* d, Window child, Window parent, int x, int y) {
    using Real = int (*)(Display*, Window, Window, int, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XReparentWindow"));
    if (recordReparentings) reparentings.push_back({child, parent, GetWindowLongA(child, GWL_WNDPROC)});
    return real(d, child, parent, x, y);
}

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
    const unsigned long calls = win32::SetWindowLongCount();
    EK::UnhookPreview(panel);  // nothing to restore
    EXPECT_EQ(win32::SetWindowLongCount(), calls) << "the unhook without a saved procedure called the platform";
    EXPECT_EQ(GetWindowLongA(panel, GWL_WNDPROC), AddressOf(&EK::PreviewWindowProc));
    EK::previousPreviewProc = own;
    EK::previewEmbedded = kFalse;
    EXPECT_TRUE(PumpUntil(Unloaded));
    EXPECT_EQ(GetWindowLongA(panel, GWL_WNDPROC), 0) << "the panel's window went with the form";
}

// ---- The labels as the form defines them ---------------------------------------

namespace {

struct LabelSpec {
    int index;
    std::string text;
    forms::Color colour;  // &H00BBGGRR
    double points;
    bool bold, italic;
    double left, top;  // twips in the container
    bool onPanel;      // else on the preview window itself
};

const forms::Color kWhite = 0x00FFFFFF, kRed = 0x000000FF;
const LabelSpec kLabels[] = {
    {0, "Velunra", kWhite, 14.25, false, false, 480, 0, true},
    {1, "", kWhite, 14.25, false, false, 480, 240, true},
    {2, "", kWhite, 14.25, true, true, 0, 0, false},
    {3, "Ekran Koruyucu", kWhite, 9.75, false, false, 480, 720, true},
    {4, kMakerWebAddress, kRed, 14.25, true, false, 240, 1320, true},
    {5, "( Ver.1.0.0.3 )", kWhite, 9.75, false, false, 600, 960, true},
};

// The panel as the labels above would look on it, drawn by the test's own
// connection with Xft: black, each text in its font from the top-left corner
// of its place (the text's ascent below the label's top).
std::vector<std::vector<Rgb>> ExpectedPanel(int width, int height) {
    Display* d = testx::Client();
    const int screen = DefaultScreen(d);
    const Pixmap pm = XCreatePixmap(d, DefaultRootWindow(d), static_cast<unsigned>(width),
                                    static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(d, screen)));
    GC gc = XCreateGC(d, pm, 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, screen));
    XFillRectangle(d, pm, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFreeGC(d, gc);
    XftDraw* draw = XftDrawCreate(d, pm, DefaultVisual(d, screen), DefaultColormap(d, screen));
    const double tpp = forms::Screen::TwipsPerPixelX();
    for (const LabelSpec& l : kLabels) {
        if (!l.onPanel || l.text.empty()) continue;
        XftFont* font = XftFontOpen(d, screen, XFT_FAMILY, XftTypeString, "Times New Roman", XFT_PIXEL_SIZE,
                                    XftTypeDouble, l.points * 1440 / tpp / 72, XFT_WEIGHT, XftTypeInteger,
                                    l.bold ? XFT_WEIGHT_BOLD : FC_WEIGHT_REGULAR, XFT_SLANT, XftTypeInteger,
                                    l.italic ? XFT_SLANT_ITALIC : XFT_SLANT_ROMAN, nullptr);
        EXPECT_NE(font, nullptr);
        if (!font) continue;
        const auto channel = [](int shift, forms::Color c) { return static_cast<unsigned short>(((c >> shift) & 0xFF) * 257); };
        const XRenderColor rc{channel(0, l.colour), channel(8, l.colour), channel(16, l.colour), 0xFFFF};
        XftColor colour;
        XftColorAllocValue(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &rc, &colour);
        XftDrawStringUtf8(draw, &colour, font, static_cast<int>(std::lround(l.left / tpp)),
                          static_cast<int>(std::lround(l.top / tpp)) + font->ascent,
                          reinterpret_cast<const FcChar8*>(l.text.data()), static_cast<int>(l.text.size()));
        XftColorFree(d, DefaultVisual(d, screen), DefaultColormap(d, screen), &colour);
        XftFontClose(d, font);
    }
    XftDrawDestroy(draw);
    auto rows = Pixels(pm, width, height);
    XFreePixmap(d, pm);
    return rows;
}

int Differences(const std::vector<std::vector<Rgb>>& a, const std::vector<std::vector<Rgb>>& b) {
    int n = 0;
    for (size_t y = 0; y < a.size() && y < b.size(); ++y)
        for (size_t x = 0; x < a[y].size() && x < b[y].size(); ++x)
            if (a[y][x].r != b[y][x].r || a[y][x].g != b[y][x].g || a[y][x].b != b[y][x].b) ++n;
    return n;
}

}  // namespace

TEST_F(PreviewTest, EachLabelHasTheTextFontColourAndPlaceOfTheForm) {
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    TFrmOnizleme& form = FrmÖnizleme();
    for (const LabelSpec& l : kLabels) {
        SCOPED_TRACE("Label1(" + std::to_string(l.index) + ")");
        forms::Label& label = form.Label1(l.index);
        EXPECT_EQ(label.Caption, l.text);
        EXPECT_EQ(label.LabelFont.name, "Times New Roman");
        EXPECT_EQ(label.LabelFont.size, l.points);
        EXPECT_EQ(label.LabelFont.bold, l.bold);
        EXPECT_EQ(label.LabelFont.italic, l.italic);
        EXPECT_EQ(label.LabelFont.charset, 162);
        EXPECT_EQ(label.ForeColor, l.colour);
        EXPECT_TRUE(label.Transparent);
        EXPECT_TRUE(label.AutoSize);
        EXPECT_TRUE(label.Visible());
        EXPECT_EQ(label.Left(), l.left);
        EXPECT_EQ(label.Top(), l.top);
        const forms::Container* panel = &form.Picture1;
        const forms::Container* window = &form;
        EXPECT_EQ(&label.Parent(), l.onPanel ? panel : window);
    }

    // What the user sees in the host: exactly these texts, fonts, colours and
    // places on black, pixel for pixel.
    const HWND panel = form.Picture1.hWnd();
    ASSERT_TRUE(PumpUntil([&] { return testx::ChildrenOf(host) == std::vector<testx::Window>{panel}; }));
    const auto g = testx::GeometryOf(panel);
    ASSERT_TRUE(g);
    const auto expected = ExpectedPanel(g->width, g->height);
    int differing = -1;
    EXPECT_TRUE(PumpUntil([&] { return (differing = Differences(Pixels(panel, g->width, g->height), expected)) == 0; }))
        << differing << " of " << g->width * g->height << " pixels differ from the labels as defined";
    DestroyHost(host);
    EXPECT_TRUE(PumpUntil(Unloaded));
}

// ---- The host watch ---------------------------------------------------------

// The host goes right after a tick of the watch: the preview stays for most of
// one 400 ms period and is gone at the next tick, within about half a second.
TEST_F(PreviewTest, EndsAtTheNextTickOfTheFourHundredMillisecondWatch) {
    using Clock = std::chrono::steady_clock;
    const testx::Window host = MakeHost();
    LoadPreview(static_cast<int32_t>(host));
    forms::Timer& watch = FrmÖnizleme().Timer1;
    const auto original = watch.OnTimer;
    Clock::time_point hostGone{}, unloaded{};
    watch.OnTimer = [&] {
        original();
        if (!FrmÖnizleme().Loaded()) {
            unloaded = Clock::now();
        } else if (hostGone == Clock::time_point{}) {
            DestroyHost(host);
            hostGone = Clock::now();
        }
    };
    const bool ended = PumpUntil(Unloaded, 5000);
    watch.OnTimer = original;
    ASSERT_TRUE(ended);
    ASSERT_NE(hostGone, Clock::time_point{}) << "the watch never ticked with the host there";
    ASSERT_NE(unloaded, Clock::time_point{});
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(unloaded - hostGone).count();
    EXPECT_GE(after, 250) << "the watch looked again before its 400 ms were up";
    EXPECT_LE(after, 750) << "the preview outlived its host by more than one 400 ms watch";
}

// ---- The hook and its undoing -------------------------------------------------

TEST_F(PreviewTest, ThePanelIsHookedBeforeItMovesIntoTheHost) {
    const testx::Window host = MakeHost();
    reparentings.clear();
    recordReparentings = true;
    LoadPreview(static_cast<int32_t>(host));
    recordReparentings = false;
    const HWND panel = FrmÖnizleme().Picture1.hWnd();
    ASSERT_EQ(reparentings.size(), 1u) << "one re-parenting in the load";
    EXPECT_EQ(reparentings[0].child, panel);
    EXPECT_EQ(reparentings[0].parent, host);
    EXPECT_EQ(reparentings[0].procAtTheTime, AddressOf(&EK::PreviewWindowProc))
        << "the panel moved into the host before it was hooked";
    DestroyHost(host);
    EXPECT_TRUE(PumpUntil(Unloaded));
}

// The viewer window, its GL set-up, the sphere and camera, the wheel and the
// exits, against a real X server and real Mesa.
#include <GL/gl.h>
#include <GL/glu.h>

#include <array>
#include <cmath>

#include "forms/forms.h"
#include "support/drawing_calls.h"
#include "support/gl_log.h"
#include "support/viewer_fixture.h"
#include "viewer/constants.h"
#include "viewer/gl_init.h"
#include "win32/gdi32.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {

using Matrix = std::array<double, 16>;  // column-major, as GL keeps it

// With column-major storage, element (row, c) sits at c * 4 + row. The result is a times b, so b
// acts on a vertex first, the same order in which successive GL matrix calls build up the current
// matrix.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    // r must start at zero, because the inner loop only adds to it.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
    return r;
}

Matrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Builds the matrix that glRotate gives for a unit axis. The axis is not normalised here, so
// callers must pass length 1. Rotation(90, 0, 1, 0) has c = 0 and s = 1, which makes the first
// column (0, 0, -1): +X turns to -Z.
Matrix Rotation(double degrees, double x, double y, double z) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return {x * x * (1 - c) + c,     y * x * (1 - c) + z * s, x * z * (1 - c) - y * s, 0,
            x * y * (1 - c) - z * s, y * y * (1 - c) + c,     y * z * (1 - c) + x * s, 0,
            x * z * (1 - c) + y * s, y * z * (1 - c) - x * s, z * z * (1 - c) + c,     0,
            0,                       0,                       0,                       1};
}

Matrix Scale(double k) { return {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}; }

Matrix Perspective(double fovy, double aspect, double n, double f) {
    // fovy is the full vertical angle in degrees, so dividing by 360 instead of 180 also halves
    // it. For 100 degrees, t = 1 / tan(50°), about 0.839.
    const double t = 1 / std::tan(fovy * M_PI / 360);
    return {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), -1, 0, 0, 2 * f * n / (n - f), 0};
}

// Eye on the +Z axis looking at the origin with up +Y: a translation by -eyeZ.
Matrix LookAtFromZ(double eyeZ) {
    Matrix m = Identity();
    // Index 14 is column 3, row 2: the Z part of the translation.
    m[14] = -eyeZ;
    return m;
}

// Reads a matrix from the GL context current on this thread. GL returns it column-major, so it can
// be compared with the matrices built above without transposing. The argument must name a state of
// 16 values.
Matrix Current(GLenum which) {
    GLdouble m[16];
    glGetDoublev(which, m);
    Matrix r;
    for (int i = 0; i < 16; ++i) r[i] = m[i];
    return r;
}

void ExpectNear(const Matrix& got, const Matrix& want, double tolerance) {
    // The tolerance is absolute for wanted values up to 1 in size and relative above that: with
    // 1e-5, a wanted 16 may be off by 1.6e-4. Large elements would otherwise fail on float
    // rounding alone.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], tolerance * std::max(1.0, std::fabs(want[i]))) << "element " << i;
}

}  // namespace

TEST_F(ViewerTest, CoversTheScreenBorderlessTopMostWithoutTaskbarEntryAndPointer) {
    const auto windows = testx::TopLevelsNamed(kWindowCaption);
    // Exactly one match is required, since all later checks look at windows[0].
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], F().hWnd());
    const auto g = testx::GeometryOf(windows[0]);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->viewable);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->width, DisplayWidth(testx::Client(), 0));
    EXPECT_EQ(g->height, DisplayHeight(testx::Client(), 0));
    const auto states = testx::AtomList(windows[0], "_NET_WM_STATE");
    for (const char* s : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_FULLSCREEN"})
        EXPECT_NE(std::find(states.begin(), states.end(), s), states.end()) << s;
    EXPECT_TRUE(testx::HasProperty(windows[0], "_MOTIF_WM_HINTS"));
    EXPECT_TRUE(testx::HasProperty(windows[0], "_NET_WM_ICON"));

    // The pointer over the viewer shows a blank cursor image.
    testx::MovePointer(500, 400);
    // Lets the program handle the pointer's arrival before the cursor image is read.
    Pump(50);
    XFixesCursorImage* img = XFixesGetCursorImage(testx::Client());
    ASSERT_NE(img, nullptr);
    bool blank = true;
    // XFixes gives one ARGB pixel per unsigned long, with alpha in bits 24 to 31. The cursor
    // counts as blank when every alpha is zero, whatever the colour bits hold.
    for (int i = 0; i < img->width * img->height; ++i)
        if ((img->pixels[i] >> 24) & 0xFF) blank = false;
    XFree(img);
    EXPECT_TRUE(blank);
}

// Draws nothing itself: it reads what the fixture's start of the viewer left in the context, so a
// call that changes GL state must not be put ahead of these checks.
TEST_F(ViewerTest, SetUpLeavesTheGlStatesAndListOne) {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0);
    EXPECT_EQ(clear[1], 0);
    EXPECT_EQ(clear[2], 0);
    EXPECT_EQ(clear[3], 1);
    GLfloat depth;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
    EXPECT_EQ(depth, 1);
    GLint shade;
    glGetIntegerv(GL_SHADE_MODEL, &shade);
    EXPECT_EQ(shade, GL_FLAT);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsList(1));
    EXPECT_EQ(F().view.sceneScale, 0.6f);
    EXPECT_EQ(F().view.fieldOfView, 100);
    EXPECT_EQ(F().view.eyeZ, 18.0f);
    // Pixel format indices start at 1; 0 means that none was set on the device context.
    EXPECT_NE(GetPixelFormat(F().Picture1.hDC()), 0);
}

TEST_F(ViewerTest, MatricesFollowTheViewState) {
    // A tick between setting the view and reading the matrices could change the angles or the
    // zoom.
    F().Timer1.SetEnabled(false);
    struct Case {
        float rotX, rotY, scale;
        int fov;
    };
    // The start values, then both ends of the zoom range with negative angles, an angle beyond a
    // full turn and a very small scale.
    const Case cases[] = {{0, 0, 0.6f, 100}, {30, -45, 2.5f, 60}, {-120, 400, 0.00321f, 120}};
    const double w = F().Picture1.ScaleWidth(), h = F().Picture1.ScaleHeight();
    for (const Case& c : cases) {
        F().view.rotX = c.rotX;
        F().view.rotY = c.rotY;
        F().view.sceneScale = c.scale;
        F().view.fieldOfView = c.fov;
        F().FullRedraw();
        // The camera's translation belongs to the projection matrix, not to the modelview matrix,
        // which holds only the turns and the scale.
        ExpectNear(Current(GL_PROJECTION_MATRIX), Multiply(Perspective(c.fov, w / h, 1, 100000), LookAtFromZ(18)),
                   1e-5);
        // Read from the right: the vertex is scaled, then turned about Y, then about X. Swapping
        // the two turns would tilt the sphere about a different axis.
        ExpectNear(Current(GL_MODELVIEW_MATRIX),
                   Multiply(Multiply(Rotation(c.rotX, 1, 0, 0), Rotation(c.rotY, 0, 1, 0)), Scale(c.scale)), 1e-5);
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[2], static_cast<int>(w));
        EXPECT_EQ(vp[3], static_cast<int>(h));
    }
}

TEST_F(ViewerTest, WheelZoomsInStepsOfFourWithinTheLimitsAndLeavesTheTourAlone) {
    F().Timer1.SetEnabled(false);
    const HWND surface = F().Picture1.hWnd();
    // The wheel delta travels in the high word of wParam as a signed 16-bit value. Going through
    // int16_t keeps its bits: -120 becomes 0xFF88. SendMessageA returns after the message is
    // handled, so the result can be checked at once.
    auto wheel = [&](int delta, WORD keys = 0) {
        SendMessageA(surface, WM_MOUSEWHEEL, MAKELONG(keys, static_cast<WORD>(static_cast<int16_t>(delta))), 0);
    };
    struct Case {
        int start;
        int delta;
        WORD keys;
        int times;
        int want;
    };
    // Only the sign of the delta counts: negative widens by 4, zero or positive narrows by 4, and
    // -360 still gives a single step. Results stop at 60 and 120: 118 + 4 = 122 becomes 120, and
    // 62 - 4 = 58 becomes 60. Held keys and buttons change nothing.
    const Case cases[] = {
        {100, -120, 0, 5, 120},  {100, -120, 0, 6, 120},  {100, 120, 0, 10, 60}, {100, 120, 0, 11, 60},
        {118, -120, 0, 1, 120},  {62, 120, 0, 1, 60},     {100, 0, 0, 1, 96},    {100, -120, MK_CONTROL, 1, 104},
        {100, -120, MK_SHIFT | MK_LBUTTON, 1, 104},       {100, -360, 0, 1, 104},
    };
    for (const Case& c : cases) {
        F().view.fieldOfView = c.start;
        // Any value the wheel would not produce by itself will do; a reset or a count would show
        // as a change from 77.
        F().view.tourTick = 77;
        for (int i = 0; i < c.times; ++i) wheel(c.delta, c.keys);
        EXPECT_EQ(F().view.fieldOfView, c.want) << c.start << " " << c.delta << " x" << c.times;
        EXPECT_EQ(F().view.tourTick, 77);
    }
    // The zoom shows at once: the projection follows the new field of view.
    F().view.fieldOfView = 100;
    // The timer is off and the test asks for no redraw, so the projection for 100 - 4 = 96 can
    // only come from the wheel step itself.
    wheel(120);
    const double w = F().Picture1.ScaleWidth(), h = F().Picture1.ScaleHeight();
    ExpectNear(Current(GL_PROJECTION_MATRIX), Multiply(Perspective(96, w / h, 1, 100000), LookAtFromZ(18)), 1e-5);
}

TEST_F(ViewerTest, RealWheelTurnsReachTheHookAndOtherMessagesTheSurface) {
    F().Timer1.SetEnabled(false);
    F().view.fieldOfView = 100;
    // The X server sends wheel events to the window under the pointer, so it must be over the
    // viewer first.
    testx::MovePointer(300, 300);
    testx::Wheel(true);
    ASSERT_TRUE(PumpUntil([] { return Form1().view.fieldOfView == 96; }));
    testx::Wheel(false);
    ASSERT_TRUE(PumpUntil([] { return Form1().view.fieldOfView == 100; }));
    // A paint through the hooked procedure still reaches the surface's Paint.
    const unsigned long before = win32::SwapBuffersCount();
    // Sent directly, without pumping the queue, so exactly one more buffer swap is expected.
    SendMessageA(F().Picture1.hWnd(), WM_PAINT, 0, 0);
    EXPECT_EQ(win32::SwapBuffersCount(), before + 1);
}

TEST_F(ViewerTest, ResizeLaysOutTheSurfaceAndCentresTheNotices) {
    F().Timer1.SetEnabled(false);
    const double tpp = forms::Screen::TwipsPerPixelX();
    struct Case {
        int w, h;
        double left, top;
    };
    // The notices measure 610 by 80, so left = (w - 610) / 2 and top = (h - 80) / 2. Width 800
    // gives 95, and the odd width 1023 gives 206.5: the half pixel is kept, not rounded.
    const Case cases[] = {{800, 600, 95, 260}, {1280, 1024, 335, 472}, {1023, 768, 206.5, 344}, {1024, 768, 207, 344}};
    for (const Case& c : cases) {
        // Must start before the move, or the drawing calls made by the resize would be missed.
        // Each case gets its own recording.
        gllog::Recording rec;
        // Move takes twips, hence the factor; the sizes read back below are in pixels.
        F().Move(0, 0, c.w * tpp, c.h * tpp);
        ASSERT_TRUE(PumpUntil([&] { return F().Picture1.Width() == c.w && F().Picture1.Height() == c.h; }))
            << c.w << "x" << c.h;
        // It draws the new size at once: a full redraw with the new viewport.
        const calls::Log redraw = calls::FullRedraw(F().view, F().Picture1.hWnd(), c.w, c.h);
        EXPECT_TRUE(calls::Contains(rec.Entries(), redraw)) << c.w << "x" << c.h;
        for (forms::PictureBox* n : {&F().Foto_Dusuk_Mesaj, &F().Foto_Orta_Mesaj}) {
            EXPECT_EQ(n->Left(), c.left) << c.w;
            EXPECT_EQ(n->Top(), c.top) << c.h;
            EXPECT_EQ(n->Width(), 610);
            EXPECT_EQ(n->Height(), 80);
        }
    }
}

TEST_F(ViewerTest, TheNoticeTimerHidesTheNoticeForGood) {
    F().Timer1.SetEnabled(false);
    // Which of the two notices is showing does not matter here, only that one is.
    EXPECT_TRUE(F().Foto_Orta_Mesaj.Visible() || F().Foto_Dusuk_Mesaj.Visible());
    F().Timer2_Timer();
    EXPECT_FALSE(F().Foto_Orta_Mesaj.Visible());
    EXPECT_FALSE(F().Foto_Dusuk_Mesaj.Visible());
    EXPECT_FALSE(F().Timer2.Enabled());
    // A resize lays the notices out again and must not bring a hidden one back.
    F().Form_Resize();
    EXPECT_FALSE(F().Foto_Orta_Mesaj.Visible());
}

TEST_F(ViewerTest, AZeroHeightSurfaceKeepsTheProjection) {
    F().Timer1.SetEnabled(false);
    F().FullRedraw();
    const Matrix before = Current(GL_PROJECTION_MATRIX);
    F().Picture1.SetHeight(0);
    // A different field of view makes the check meaningful: a recomputed projection would differ
    // from the saved one. With height 0 the aspect w / h has no usable value, so the old matrix
    // has to stay.
    F().view.fieldOfView = 60;
    F().FullRedraw();
    ExpectNear(Current(GL_PROJECTION_MATRIX), before, 1e-12);
}

TEST_F(ViewerTest, ACloseRequestEndsThroughTheExitStep) {
    const HWND surface = F().Picture1.hWnd();
    // While the viewer runs, the surface has its own window procedure in place of the forms' one;
    // the exit step must put the latter back.
    EXPECT_NE(GetWindowLongA(surface, GWL_WNDPROC), AddressOf(&forms::Form::FormsProc));
    testx::SendDeleteWindow(F().hWnd());
    // The request arrives as an X event, so nothing happens until messages are pumped.
    EXPECT_ENDS(Pump(2000), 0);
    EXPECT_EQ(GetWindowLongA(surface, GWL_WNDPROC), AddressOf(&forms::Form::FormsProc));
    // The exit step raised the count from -1 back to 0.
    EXPECT_EQ(ShowCursor(TRUE), 1);
    // ShowCursor returns the count after the change, so the check above raised it to 1; this takes
    // it back to 0.
    ShowCursor(FALSE);
}

TEST_F(ViewerTest, AnotherFormOfTheProgramBecomingActiveEndsTheViewer) {
    forms::Form other("Other");
    other.Caption = "other";
    other.DesignClientWidth = 3000;
    other.DesignClientHeight = 2000;
    // Showing and pumping share one block because the loss of activation may be noticed in either.
    EXPECT_ENDS(
        {
            other.Show();
            Pump(2000);
        },
        0);
}

TEST(PixelFormat, TheRequestAsksForDoubleBufferedOpenGlOnly) {
    const PIXELFORMATDESCRIPTOR pfd = GLinicializace::PixelFormatRequest();
    EXPECT_EQ(pfd.nSize, 40);
    EXPECT_EQ(pfd.nVersion, 2);
    // 0x20 is OpenGL support and 0x01 is double buffering; no other flag may be set.
    EXPECT_EQ(pfd.dwFlags, 0x21u);
    EXPECT_EQ(pfd.iPixelType, 0);
    EXPECT_EQ(pfd.cColorBits, 24);
    EXPECT_EQ(pfd.cDepthBits, 24);
    // These fields are unsigned, so a sum of zero proves that each one is zero.
    EXPECT_EQ(pfd.cAlphaBits + pfd.cAccumBits + pfd.cStencilBits + pfd.cAuxBuffers + pfd.iLayerType, 0);
}

// ---- The real program --------------------------------------------------------

namespace {

// Waits for a top-level window with this title and returns it (0 on timeout).
testx::Window WaitForWindow(const std::string& title) {
    testx::Window found = 0;
    testx::WaitFor([&] {
        auto w = testx::TopLevelsNamed(title);
        if (!w.empty()) found = w[0];
        return found != 0;
    });
    return found;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Searching on from p + 1 also counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Whether a message box shows the stop icon at its top left, once the box is
// drawn (its OK button, white, at the middle of its foot).
bool ShowsStopIcon(testx::Window box) {
    // Reads one pixel as 0xRRGGBB, with any bits above the low 24 dropped. A failed read gives 0,
    // which is neither the white nor the red looked for below, so the wait simply tries again.
    auto pixel = [&](int x, int y) -> unsigned long {
        XImage* img = XGetImage(testx::Client(), box, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!img) return 0;
        const unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
        return p;
    };
    const auto g = testx::GeometryOf(box);
    EXPECT_TRUE(g);
    // EXPECT_TRUE does not leave the function, so the missing geometry needs its own return before
    // it is used.
    if (!g) return false;
    EXPECT_TRUE(testx::WaitFor([&] { return pixel(g->width / 2 - 30, g->height - 30) == 0xFFFFFF; }))
        << "the box was never drawn";
    const unsigned long icon = pixel(40, 25);
    // Red enough, with little green and blue: 0xD02020 passes, while white fails on its green and
    // blue parts.
    return ((icon >> 16) & 0xFF) > 0xB0 && ((icon >> 8) & 0xFF) < 0x60 && (icon & 0xFF) < 0x60;
}

// The saver must be the only program with its caption on the server.
using ViewerProgram = testx::FreshProcessTest;

}  // namespace

TEST_F(ViewerProgram, ACloseRequestEndsTheProcess) {
    testx::Process p({"/s"});
    const testx::Window w = WaitForWindow(kWindowCaption);
    ASSERT_NE(w, 0u) << p.Stderr();
    testx::SendDeleteWindow(w);
    EXPECT_EQ(p.Wait(), 0);
}

TEST_F(ViewerProgram, NoPixelFormatShowsOneFatalBoxAndEndsWithoutSettingOne) {
    testx::Process p({"/s"}, {"LD_PRELOAD=" + testx::GlShimPath(), "VELUNRA_TEST_NO_FBCONFIG=1",
                              "VELUNRA_TRACE_CALLS=1"});
    const std::string title = "Fatal Error In " + std::string(kApplicationTitle);
    const testx::Window box = WaitForWindow(title);
    ASSERT_NE(box, 0u) << p.Stderr();
    EXPECT_TRUE(ShowsStopIcon(box)) << "style 16: the critical icon";
    testx::SendDeleteWindow(box);
    EXPECT_EQ(p.Wait(), 0);
    // Read after the process has ended, so that the counts cover its whole output.
    const std::string err = p.Stderr();
    // The box's title and text, as the layer also writes them to standard error.
    EXPECT_EQ(Count(err, title + ": Fatal Error: Could not retrieve pixel format!\n"), 1) << err;
    EXPECT_EQ(Count(err, "ChoosePixelFormat"), 1) << err;
    // With no format found, the program must stop before trying to set one.
    EXPECT_EQ(Count(err, "SetPixelFormat"), 0) << err;
}

TEST_F(ViewerProgram, AMissingDeclaredRoutineShowsTheSetUpFailureBox) {
    testx::Process p({"/s"}, {"VELUNRA_MISSING_ENTRIES=gdi32!ChoosePixelFormat"});
    const testx::Window box = WaitForWindow(kApplicationTitle);
    ASSERT_NE(box, 0u) << p.Stderr();
    // The helper first waits for the OK button and reports a failure if it never appears, so a
    // false result is not just a box still undrawn.
    EXPECT_FALSE(ShowsStopIcon(box)) << "style 0: no icon";
    testx::SendDeleteWindow(box);
    EXPECT_EQ(p.Wait(), 0);
    // One box, with the application title and the text on one line.
    EXPECT_EQ(Count(p.Stderr(), std::string(kApplicationTitle) + ": Hata Olu\u015Ftu - " + kSupportTelephone +
                                    " Telefona bildire bildirebilirsiniz?\n"),
              1)
        << p.Stderr();
}

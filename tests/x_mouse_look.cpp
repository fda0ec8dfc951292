// Mouse-look and the cursor modules, against the test's X server.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/runtime.h"
#include "support/viewer_fixture.h"
#include "support/xserver.h"
#include "viewer/fare.h"
#include "viewer/fare_goster_gizle.h"
#include "viewer/fare_ogren.h"
#include "win32/user32.h"

// X headers last: their macros clash with the program's names.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

static bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace {

POINT PointerNow() {
    POINT p{-1, -1};
    EXPECT_TRUE(GetCursorPos(&p));
    return p;
}

std::string Str(const POINT& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

float Turned(float angle, double degrees) { return forms::CSng(static_cast<double>(angle) + degrees); }

}  // namespace

// ---- The cursor modules ------------------------------------------------------

// The modules' points start at the origin once per process.
using CursorModules = testx::FreshProcessTest;

TEST_F(CursorModules, ReadCursorPointReadsWhatMoveCursorSet) {
    EXPECT_EQ(Str(Fare::cursorPoint), "(0, 0)") << "the cursor point starts at the origin";
    Fare::MoveCursor(37, 59);
    EXPECT_EQ(Str(PointerNow()), "(37, 59)");
    Fare::ReadCursorPoint();
    EXPECT_EQ(Str(Fare::cursorPoint), "(37, 59)");
}

TEST_F(CursorModules, EachCoordinateSampleIsItsOwnRead) {
    EXPECT_EQ(Str(FareÖğren::sampledPoint), "(0, 0)");
    SetCursorPos(10, 20);
    EXPECT_EQ(FareÖğren::ReadCursorX(), 10);
    EXPECT_EQ(Str(FareÖğren::sampledPoint), "(10, 20)");
    // The pointer moves between the two reads: the pair comes from two places.
    SetCursorPos(30, 40);
    EXPECT_EQ(FareÖğren::ReadCursorY(), 40);
    EXPECT_EQ(Str(FareÖğren::sampledPoint), "(30, 40)") << "the x of the sample is refreshed too";
    EXPECT_EQ(Str(Fare::cursorPoint), "(0, 0)") << "the samples have a point of their own";
}

namespace {
// True when the pointer's current cursor image has no visible pixel.
bool PointerImageBlank() {
    XFixesCursorImage* image = XFixesGetCursorImage(testx::Client());
    if (!image) return false;
    bool blank = true;
    for (int i = 0; i < image->width * image->height; ++i)
        if ((image->pixels[i] >> 24) & 0xFF) blank = false;
    XFree(image);
    return blank;
}
}  // namespace

TEST_F(CursorModules, HideAndRevealChangeThePointerOverTheProgramsWindows) {
    WindowSpec spec;
    spec.width = 200;
    spec.height = 200;
    spec.caption = "pointer test";
    spec.proc = &DefWindowProcA;
    spec.decorated = false;
    spec.visible = true;
    const HWND h = CreateLayerWindow(spec);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(testx::WaitFor([&] {
        win32::PumpMessages(10);
        auto g = testx::GeometryOf(h);
        return g && g->viewable;
    }));
    testx::MovePointer(50, 50);
    ASSERT_TRUE(testx::WaitFor([] { return PointerNow() == POINT{50, 50}; }));
    ASSERT_FALSE(PointerImageBlank()) << "the pointer starts visible";

    FareGösterGizle::HideCursor();
    EXPECT_TRUE(testx::WaitFor([] { return PointerImageBlank(); })) << "hidden over the window";
    FareGösterGizle::RevealCursor();
    EXPECT_TRUE(testx::WaitFor([] { return !PointerImageBlank(); })) << "shown again";
    DestroyWindow(h);
}

// ---- The mouse-look step on a surface of a chosen size ---------------------

class MouseLookStep : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        F().Timer1.SetEnabled(false);
    }

    // Makes the viewer's inner size w x h pixels.
    void Resize(int w, int h) {
        const double tpp = forms::Screen::TwipsPerPixelX();
        F().Move(0, 0, w * tpp, h * tpp);
        ASSERT_TRUE(PumpUntil([&] { return F().ScaleWidth() == w && F().ScaleHeight() == h; }))
            << "the viewer did not take the size " << w << " x " << h;
    }

    // One step from the given cursor point, as the handlers make it.
    static void Step() { F().opengl_hareket(Fare::cursorPoint.x, Fare::cursorPoint.y); }
};

TEST_F(MouseLookStep, RecentresNearTheEdgesOnly) {
    struct Case {
        int w, h;
        POINT from;
        bool recentres;
        POINT centre;
    };
    const Case cases[] = {
        {800, 600, {0, 0}, true, {400, 300}},  // the first step of all
        {800, 600, {4, 300}, true, {400, 300}},
        {800, 600, {5, 300}, false, {}},
        {800, 600, {795, 300}, false, {}},
        {800, 600, {796, 300}, true, {400, 300}},
        {800, 600, {400, 4}, true, {400, 300}},
        {800, 600, {400, 5}, false, {}},
        {800, 600, {400, 595}, false, {}},
        {800, 600, {400, 596}, true, {400, 300}},
        // Read while the pointer was off this window, as on another monitor.
        {800, 600, {-3, 300}, true, {400, 300}},
        {800, 600, {400, -1}, true, {400, 300}},
        {800, 600, {800, 300}, true, {400, 300}},
        {800, 600, {1500, 300}, true, {400, 300}},
        {800, 600, {400, 600}, true, {400, 300}},
        // Both coordinates near an edge: one jump to the centre.
        {800, 600, {2, 598}, true, {400, 300}},
        {800, 600, {797, 1}, true, {400, 300}},
        // Odd sizes: the half pixel rounds to even.
        {801, 600, {2, 300}, true, {400, 300}},
        {803, 600, {2, 300}, true, {402, 300}},
        {800, 601, {400, 2}, true, {400, 300}},
        {800, 603, {400, 2}, true, {400, 302}},
        {801, 600, {796, 300}, false, {}},
        {801, 600, {797, 300}, true, {400, 300}},
    };
    const POINT parked{123, 234};  // where the pointer rests during the step
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " from " + Str(c.from));
        Resize(c.w, c.h);
        SetCursorPos(parked.x, parked.y);
        Fare::cursorPoint = c.from;
        // 8 and 16 pixels of travel since the previous step's point.
        F().view.lastMouseX = static_cast<float>(c.from.x - 8);
        F().view.lastMouseY = static_cast<float>(c.from.y - 16);
        const float rotY = F().view.rotY, rotX = F().view.rotX;

        Step();

        // The turn is taken before the jump, from the point the step was given.
        EXPECT_EQ(F().view.rotY, Turned(rotY, 1));
        EXPECT_EQ(F().view.rotX, Turned(rotX, 2));
        const POINT expected = c.recentres ? c.centre : parked;
        EXPECT_EQ(Str(PointerNow()), Str(expected));
        EXPECT_EQ(Str(Fare::cursorPoint), Str(expected)) << "read after the move";
        const POINT used = c.recentres ? c.centre : c.from;
        EXPECT_EQ(F().view.lastMouseX, static_cast<float>(used.x));
        EXPECT_EQ(F().view.lastMouseY, static_cast<float>(used.y));
    }
}

TEST_F(MouseLookStep, TravelTurnsTheViewOneStepLate) {
    Resize(800, 600);
    F().view.rotY = 359.5f;
    F().view.rotX = 89.5f;
    SetCursorPos(400, 300);
    Fare::cursorPoint = {400, 300};
    F().view.lastMouseX = 400;
    F().view.lastMouseY = 300;

    // 8 pixels right and 16 down between the ends of two steps.
    SetCursorPos(408, 316);
    Step();
    EXPECT_EQ(F().view.rotY, 359.5f) << "its own step does not turn by the travel";
    EXPECT_EQ(F().view.rotX, 89.5f);
    EXPECT_EQ(Str(Fare::cursorPoint), "(408, 316)");

    Step();
    EXPECT_EQ(F().view.rotY, 360.5f) << "1 degree, and no wrap-around";
    EXPECT_EQ(F().view.rotX, 91.5f) << "2 degrees, past straight down";

    Step();
    EXPECT_EQ(F().view.rotY, 360.5f) << "a resting pointer turns nothing more";
    EXPECT_EQ(F().view.rotX, 91.5f);

    // A single pixel is an eighth of a degree.
    SetCursorPos(407, 317);
    Step();
    Step();
    EXPECT_EQ(F().view.rotY, 360.375f);
    EXPECT_EQ(F().view.rotX, 91.625f);
}

// ---- Real pointer motion ------------------------------------------------------

class MouseLookMotion : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        F().Timer1.SetEnabled(false);
        centre_ = {forms::CLng(F().ScaleWidth() / 2), forms::CLng(F().ScaleHeight() / 2)};
    }

    // Moves the pointer and waits until a step has read it there.
    static bool MoveAndWait(POINT to) {
        testx::MovePointer(to.x, to.y);
        return PumpUntil([&] { return Fare::cursorPoint == to; });
    }

    POINT centre_{};
};

TEST_F(MouseLookMotion, FirstMoveTurnsNothingAndCentresThePointer) {
    ASSERT_EQ(Str(Fare::cursorPoint), "(0, 0)") << "no step may have run yet";
    ASSERT_EQ(F().view.lastMouseX, 0);
    ASSERT_EQ(F().view.lastMouseY, 0);
    const float rotY = F().view.rotY, rotX = F().view.rotX;

    testx::MovePointer(100, centre_.y * 2 - 50);
    ASSERT_TRUE(PumpUntil([&] { return F().view.lastMouseX != 0; })) << "no mouse-look step ran";
    EXPECT_EQ(F().view.lastMouseX, static_cast<float>(centre_.x));
    EXPECT_EQ(F().view.lastMouseY, static_cast<float>(centre_.y));
    EXPECT_EQ(Str(PointerNow()), Str(centre_));
    Pump(100);  // the jump's own motion event, if any, must not turn either
    EXPECT_EQ(Str(PointerNow()), Str(centre_));
    EXPECT_EQ(Str(Fare::cursorPoint), Str(centre_));
    EXPECT_EQ(F().view.rotY, rotY);
    EXPECT_EQ(F().view.rotX, rotX);
}

TEST_F(MouseLookMotion, LaterMovesTurnTheView) {
    // The first move only centres the pointer.
    testx::MovePointer(100, 100);
    ASSERT_TRUE(PumpUntil([&] { return Fare::cursorPoint == centre_ && F().view.lastMouseX == centre_.x; }));
    Pump(50);
    const float rotY = F().view.rotY, rotX = F().view.rotX;

    const POINT a{centre_.x + 80, centre_.y + 40};
    ASSERT_TRUE(MoveAndWait(a));
    EXPECT_EQ(F().view.rotY, rotY) << "the view follows one event late";
    EXPECT_EQ(F().view.rotX, rotX);

    const POINT b{a.x - 8, a.y};
    ASSERT_TRUE(MoveAndWait(b));
    EXPECT_EQ(F().view.rotY, Turned(rotY, 10)) << "80 pixels right: 10 degrees";
    EXPECT_EQ(F().view.rotX, Turned(rotX, 5)) << "40 pixels down: 5 degrees";
}

TEST_F(MouseLookMotion, EveryMoveOverEachPictureBoxLooksAndRestartsTheTourCount) {
    // Over the drawing surface, and over the other five while they are shown
    // (the panorama holders never show in use; shown here, their binding is
    // what answers the move).
    struct Over {
        const char* name;
        forms::PictureBox* box;
    };
    const Over overs[] = {{"Picture1", &F().Picture1},
                          {"Picture2", &F().Picture2},
                          {"Foto_Orta_Mesaj", &F().Foto_Orta_Mesaj},
                          {"Foto_Dusuk_Mesaj", &F().Foto_Dusuk_Mesaj},
                          {"Foto_Kucuk", &F().Foto_Kucuk},
                          {"Foto_Buyuk", &F().Foto_Buyuk}};
    for (const Over& o : overs) {
        SCOPED_TRACE(o.name);
        o.box->SetVisible(true);
        std::optional<testx::Geometry> g;
        ASSERT_TRUE(PumpUntil([&] {
            g = testx::GeometryOf(o.box->hWnd());
            return g && g->viewable;
        }));
        // The boxes lie in the drawing surface, which fills the window at the
        // screen's origin, so their place is a screen place.
        const POINT inside{g->x + g->width / 2 + 1, g->y + g->height / 2 - 7};
        for (int i = 0; i < 2; ++i) {
            Pump(50);  // the previous move's events are done with
            F().view.tourTick = int16_t{200};
            const POINT to{inside.x + 9 * i, inside.y + 3 * i};
            testx::MovePointer(to.x, to.y);
            // A mouse-look step ends by reading the pointer where it now is.
            EXPECT_TRUE(PumpUntil([&] { return F().view.TourTickValue() == 0 && Fare::cursorPoint == PointerNow(); }))
                << "a move to " << Str(to) << " left the tour count at " << F().view.TourTickValue()
                << " and the cursor point at " << Str(Fare::cursorPoint);
        }
        if (o.box != &F().Picture1) o.box->SetVisible(false);
    }
}

// ---- A failing step ----------------------------------------------------------

class MouseLookWithoutSwap : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        // The quick redraw's buffer swap cannot be found, so every step fails there.
        setenv("VELUNRA_MISSING_ENTRIES", "gdi32!SwapBuffers", 1);
        Form1().Timer1.SetEnabled(false);
        ViewerTest::SetUp();
    }
    void TearDown() override { unsetenv("VELUNRA_MISSING_ENTRIES"); }
};

TEST_F(MouseLookWithoutSwap, KeepsWhatTheStepDidAndStillRestartsTheTourCount) {
    SetCursorPos(600, 500);
    Fare::cursorPoint = {300, 200};
    F().view.lastMouseX = 292;
    F().view.lastMouseY = 184;
    const float rotY = F().view.rotY, rotX = F().view.rotX;
    F().view.tourTick = int16_t{50};

    F().MouseMoveHandler();

    EXPECT_EQ(F().view.TourTickValue(), 0);
    EXPECT_EQ(F().view.rotY, Turned(rotY, 1));
    EXPECT_EQ(F().view.rotX, Turned(rotX, 2));
    EXPECT_EQ(F().view.lastMouseX, 300);
    EXPECT_EQ(F().view.lastMouseY, 200);
    EXPECT_EQ(Str(Fare::cursorPoint), "(300, 200)") << "the reading after the failed redraw is skipped";
}

// The viewer's keyboard: view arithmetic, the help overlay, the exits and the
// lighting presets, on the real rendering context and through real X keys.
#include <GL/gl.h>

#include <bit>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/gl_log.h"
#include "support/viewer_fixture.h"
#include "viewer/constants.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

// X headers last: their macros clash with the program's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The vertical field of view that the projection matrix holds, in degrees
// (the look-at step only translates along z, so m[5] is cot(fov / 2)).
double ProjectionFieldOfView() {
    // OpenGL stores matrices by column, so m[5] is the vertical scale. At 100 degrees it is
    // cot(50°), about 0.839; atan(1 / 0.839) gives 50 degrees back, and doubling makes 100.
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    return 2 * std::atan(1 / m[5]) * 180 / M_PI;
}

std::vector<float> Light0(GLenum pname) {
    // Room for four values, as the ambient, diffuse and specular queries write; the result
    // compares directly with a preset's vector.
    std::vector<float> v(4);
    glGetLightfv(GL_LIGHT0, pname, v.data());
    return v;
}

// The outer place of a child window in its parent, border included.
struct Place {
    int x, y, width, height;
    // True only when the window and all its ancestors are mapped; a mapped child of a hidden
    // parent does not count.
    bool viewable;
};
Place ChildPlace(Display* d, unsigned long w) {
    // Zeroed first, so that attributes which are not filled in read as an unmapped window of no
    // size.
    XWindowAttributes wa{};
    XGetWindowAttributes(d, w, &wa);
    // X reports sizes without the border but positions at the border's outer corner, so only the
    // sizes need it added: 648 wide with a border of 1 gives 650.
    return {wa.x, wa.y, wa.width + 2 * wa.border_width, wa.height + 2 * wa.border_width,
            wa.map_state == IsViewable};
}

}  // namespace

// Fixture for calling the key routine directly from a known view. The tests' expected numbers
// start from the values set here, so a change to one of them changes the tables below.
class KeysTest : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        // A fatal failure in the base set-up only returns from that function; without this check
        // the lines below would go on to use the form.
        if (HasFatalFailure()) return;
        // Exact view state: no tour ticks and no notice timer re-enabling it.
        F().Timer1.SetEnabled(false);
        F().Timer2.SetEnabled(false);
        ViewState& v = F().view;
        v.rotX = v.rotY = v.rotZ = 0;
        // The start of the zoom series: one Home press takes it to 0.66, one End press to 0.54.
        v.sceneScale = 0.6f;
        v.fieldOfView = 100;
        v.eyeX = 0;
        v.eyeY = 0;
        v.eyeZ = 18;
        // Brings GL's matrices into line with the fields just written. Keys that leave the
        // projection alone are checked against it too, so it must already hold 100 degrees.
        F().FullRedraw();
    }

    // Runs the key routine at once, with no X event and no message pumping, so whatever is seen
    // right after the call was done by the routine itself.
    static void Key(int16_t code) { F().key_isle(code); }
    // Zero times is allowed and presses nothing; the one-press rows of the table rely on it.
    static void Keys(int16_t code, int times) {
        for (int i = 0; i < times; ++i) Key(code);
    }
};

// ---- View arithmetic ----------------------------------------------------------

struct ArithmeticCase {
    const char* name;
    std::vector<int16_t> first;  // keys pressed before the counted ones
    int16_t key;
    int presses;
    // Picks the field under test. Widening a single to double loses nothing, so exact comparisons
    // stay exact.
    std::function<double(const ViewState&)> read;
    double beforeLast;  // the value after presses - 1
    double tolerance;   // for beforeLast; 0 means exact
    double last;        // exact
};
void PrintTo(const ArithmeticCase& c, std::ostream* os) { *os << c.name; }

const auto kScale = [](const ViewState& v) { return double(v.sceneScale); };
const auto kFov = [](const ViewState& v) { return double(v.fieldOfView); };
const auto kRotX = [](const ViewState& v) { return double(v.rotX); };
const auto kRotY = [](const ViewState& v) { return double(v.rotY); };
// Given by bit pattern because the bound is compared exactly. Singles near 10 lie 2^-20 apart, and
// this one is ten such steps below 10, about 9.9999905.
const double kScaleCap = std::bit_cast<float>(0x411FFFF6u);    // 9.99999 as a single
const double kScaleFloor = std::bit_cast<float>(0x3B525EDDu);  // 0.00321 as a single

// Home multiplies the scale by 1.1 and End by 0.9: 0.6 * 1.1^29 is about 9.518, and the 30th press
// would give 10.47, so it stops at the cap. Page Down adds 3 degrees and Page Up takes 3 away: six
// presses make 118, and the seventh stops at 120 instead of 121. F2 sets both the smallest scale
// and the widest field, which is why Home after it gives 0.003531. Exact expectations carry the f
// suffix so that they are rounded like the stored singles.
const ArithmeticCase kArithmetic[] = {
    {"FirstHome", {}, VK_HOME, 1, kScale, 0.6f, 0, 0.66f},
    {"HomeReachesTheCap", {}, VK_HOME, 30, kScale, 9.518, 0.001, kScaleCap},
    {"HomeStaysAtTheCap", {}, VK_HOME, 33, kScale, kScaleCap, 0, kScaleCap},
    {"EndReachesTheFloor", {}, VK_END, 50, kScale, 0.003436, 0.000001, kScaleFloor},
    {"EndStaysAtTheFloor", {}, VK_END, 53, kScale, kScaleFloor, 0, kScaleFloor},
    {"F2ThenHome", {VK_F2}, VK_HOME, 1, kScale, kScaleFloor, 0, 0.003531f},
    {"F2Widest", {}, VK_F2, 1, kFov, 100, 0, 120},
    {"PageDownStopsAt120", {}, VK_NEXT, 7, kFov, 118, 0, 120},
    {"PageDownAt120", {VK_F2}, VK_NEXT, 2, kFov, 120, 0, 120},
    {"PageUpStopsAt60", {}, VK_PRIOR, 14, kFov, 61, 0, 60},
    {"PageUpAt60", {}, VK_PRIOR, 16, kFov, 60, 0, 60},
    {"RightFullTurnIsNotWrapped", {}, VK_RIGHT, 360, kRotY, 359, 0, 360},
    {"LeftTurnsNegative", {}, VK_LEFT, 2, kRotY, -1, 0, -2},
    {"DownTiltsPositive", {}, VK_DOWN, 2, kRotX, 1, 0, 2},
    {"UpTiltsNegative", {}, VK_UP, 2, kRotX, -1, 0, -2},
};

class KeyArithmetic : public KeysTest, public ::testing::WithParamInterface<ArithmeticCase> {};

TEST_P(KeyArithmetic, StoresTheSingleAndRedraws) {
    const ArithmeticCase& c = GetParam();
    for (int16_t k : c.first) Key(k);
    // Any value other than 0 will do: it makes the restart of the tour by the last press visible.
    F().view.tourTick = 77;
    // Stops one press short, so that the step onto a bound is seen from both sides.
    Keys(c.key, c.presses - 1);
    // Long runs of multiplications are given as rounded decimals and need a tolerance; bounds and
    // whole degrees must match exactly.
    if (c.tolerance == 0)
        EXPECT_EQ(c.read(F().view), c.beforeLast);
    else
        EXPECT_NEAR(c.read(F().view), c.beforeLast, c.tolerance);

    // Counted just before the last press, so earlier frames cannot satisfy the check. It asks for
    // more frames, not one more, because a full redraw presents two.
    const unsigned long frames = win32::SwapBuffersCount();
    Key(c.key);
    EXPECT_EQ(c.read(F().view), c.last);
    EXPECT_GT(win32::SwapBuffersCount(), frames) << "every command key draws, also at a bound";
    EXPECT_EQ(F().view.TourTickValue(), 0);
    // The tick must be a stored zero, not an empty optional.
    ASSERT_TRUE(F().view.tourTick.has_value());

    // The eye sits at (0, 0, 18): the clamps of the zoom keys leave it there.
    EXPECT_EQ(F().view.eyeX, 0);
    EXPECT_EQ(F().view.eyeY, 0);
    EXPECT_EQ(F().view.eyeZ, 18);
    // The projection follows the stored field of view (full redraw on F2,
    // Page Down and Page Up; the other keys leave it).
    EXPECT_NEAR(ProjectionFieldOfView(), F().view.fieldOfView, 1e-4);
    // None of the table's keys may open the help as a side effect.
    EXPECT_FALSE(F().Picture2.Visible());
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyArithmetic, ::testing::ValuesIn(kArithmetic),
                         [](const auto& info) { return std::string(info.param.name); });

// Page Down cuts the eye's coordinates at 4500 from above, Page Up at -4500 from below, and
// neither applies the other's bound. That is why eyeY stays at -5000 after the first key and moves
// to -4500 only with the second.
TEST_F(KeysTest, EyeClampsOfTheZoomKeys) {
    ViewState& v = F().view;
    v.eyeX = 5000;
    v.eyeY = -5000;
    v.eyeZ = 4500.5f;
    Key(VK_NEXT);  // only the upper bound
    EXPECT_EQ(v.eyeX, 4500);
    EXPECT_EQ(v.eyeY, -5000);
    EXPECT_EQ(v.eyeZ, 4500);
    // The first key left eyeX at 4500, where the lower bound has nothing to do; it is put below
    // -4500 to give Page Up something to cut.
    v.eyeX = -4600;
    Key(VK_PRIOR);  // only the lower bound
    EXPECT_EQ(v.eyeX, -4500);
    EXPECT_EQ(v.eyeY, -4500);
    EXPECT_EQ(v.eyeZ, 4500);
}

class KeyWithoutCommand : public KeysTest, public ::testing::WithParamInterface<int16_t> {};

TEST_P(KeyWithoutCommand, OnlyRestartsTheTour) {
    ViewState& v = F().view;
    v.tourTick = 200;
    // Turns other than zero, so that a key which reset the view would be noticed.
    v.rotX = 3;
    v.rotY = -7;
    // A copy, whereas v refers to the live state. The tick is left out of the comparisons below
    // because it is meant to change.
    const ViewState before = v;
    const unsigned long frames = win32::SwapBuffersCount();
    Key(GetParam());
    EXPECT_EQ(v.TourTickValue(), 0);
    EXPECT_TRUE(v.tourTick.has_value());
    EXPECT_EQ(v.rotX, before.rotX);
    EXPECT_EQ(v.rotY, before.rotY);
    EXPECT_EQ(v.rotZ, before.rotZ);
    EXPECT_EQ(v.sceneScale, before.sceneScale);
    EXPECT_EQ(v.fieldOfView, before.fieldOfView);
    EXPECT_EQ(win32::SwapBuffersCount(), frames) << "drew a frame";
    EXPECT_FALSE(F().Picture2.Visible());
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

// Besides ordinary keys without a command, 0 and -1 stand for codes at and below the edge of the
// valid range.
INSTANTIATE_TEST_SUITE_P(Keys, KeyWithoutCommand,
                         ::testing::Values(int16_t('A'), int16_t('Z'), int16_t('0'), int16_t(VK_RETURN),
                                           int16_t(VK_SPACE), int16_t(VK_F11), int16_t(VK_F12),
                                           int16_t(VK_SHIFT), int16_t(VK_CONTROL), int16_t(VK_MENU),
                                           int16_t(VK_INSERT), int16_t(0), int16_t(-1)));

// ---- Help overlay and exits ---------------------------------------------------

TEST_F(KeysTest, F1ShowsTheOverlayCentredAndAgainLeavesItThere) {
    // The second round shows that F1 does not toggle: the help stays visible in the same place.
    for (int press = 0; press < 2; ++press) {
        Key(VK_F1);
        forms::PictureBox& help = F().Picture2;
        ASSERT_TRUE(help.Visible());
        // 325 and 145 are half of the overlay's 650 x 290. In a form 1024 wide the left edge lies
        // at 512 - 325 = 187.
        EXPECT_EQ(help.Left(), F().ScaleWidth() / 2 - 325);
        EXPECT_EQ(help.Top(), F().ScaleHeight() / 2 - 145);
        EXPECT_EQ(help.Width(), 650);
        EXPECT_EQ(help.Height(), 290);

        // The X window: 650 x 290 with its border, centred in the viewer window.
        Display* d = testx::Client();
        // The form's properties change at once, but the X window is mapped through the server, so
        // its place is read only after it has become viewable.
        ASSERT_TRUE(PumpUntil([&] { return ChildPlace(d, help.hWnd()).viewable; }));
        const Place p = ChildPlace(d, help.hWnd());
        EXPECT_EQ(p.width, 650);
        EXPECT_EQ(p.height, 290);
        EXPECT_EQ(p.x, F().ClientPixelWidth() / 2 - 325);
        EXPECT_EQ(p.y, F().ClientPixelHeight() / 2 - 145);
    }
}

// What Esc does depends on whether the help is visible: hidden, it shows the help; shown, it ends
// the program.
TEST_F(KeysTest, EscShowsTheHelpAndTheNextEscEnds) {
    Key(VK_ESCAPE);
    ASSERT_TRUE(F().Picture2.Visible()) << "the first Esc shows the help";
    EXPECT_ENDS(Key(VK_ESCAPE), 0);
}

// Hiding the help also resets what Esc means: the next one shows it again instead of ending the
// program.
TEST_F(KeysTest, F9HidesAndEscShowsAgain) {
    Key(VK_F1);
    Key(VK_F9);
    EXPECT_FALSE(F().Picture2.Visible());
    Key(VK_ESCAPE);
    EXPECT_TRUE(F().Picture2.Visible());
}

TEST_F(KeysTest, F9DrawsNothingItselfAndTheSurfaceRepaintsWhatItUncovered) {
    Key(VK_F1);
    Display* d = testx::Client();
    ASSERT_TRUE(PumpUntil([&] { return ChildPlace(d, F().Picture2.hWnd()).viewable; }));
    // Lets paints still pending from the overlay's appearance finish; otherwise one of them could
    // be counted as the repaint after F9.
    Pump(100);
    const unsigned long frames = win32::SwapBuffersCount();
    Key(VK_F9);
    // No events have been handled since the key, so a new frame here could only come from the key
    // routine. The repaint checked next needs the pumping to arrive.
    EXPECT_EQ(win32::SwapBuffersCount(), frames);
    EXPECT_TRUE(PumpUntil([&] { return win32::SwapBuffersCount() > frames; }))
        << "the drawing surface did not repaint after the overlay was hidden";
    EXPECT_FALSE(ChildPlace(d, F().Picture2.hWnd()).viewable);
}

TEST_F(KeysTest, CommandsLeaveTheOverlayShown) {
    Key(VK_F1);
    // F9, Esc and F10 are missing on purpose, since they hide the help or end the program. Q
    // stands for the keys without a command.
    for (int k : {VK_RIGHT, VK_UP, VK_HOME, VK_END, VK_NEXT, VK_PRIOR, VK_F2, VK_F4, VK_F8, VK_F3, int('Q')}) {
        Key(static_cast<int16_t>(k));
        EXPECT_TRUE(F().Picture2.Visible()) << "after key " << k;
    }
}

class F10Ends : public KeysTest, public ::testing::WithParamInterface<bool> {};

// Unlike Esc, F10 does not look at the overlay.
TEST_P(F10Ends, WhetherTheOverlayIsShownOrNot) {
    if (GetParam()) Key(VK_F1);
    EXPECT_ENDS(Key(VK_F10), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, F10Ends, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "OverlayShown" : "OverlayHidden"); });

// ---- Lighting presets -----------------------------------------------------------

struct PresetCase {
    const char* name;
    int16_t key;
    // The expected state of lighting, light 0 and light 1 alike.
    bool lit;
    std::vector<float> ambient, diffuse, specular;
};
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }

// Components are in RGBA order. GL returns light colours as they were set, without clamping to 1,
// so values such as 1000 can be compared exactly. Keep F3 first and F4 second: a test below picks
// them by index.
const PresetCase kPresets[] = {
    {"F3Off", VK_F3, false, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"F4Green", VK_F4, true, {0, 11, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}},
    {"F5Red", VK_F5, true, {11, 0, 0, 0}, {100, 0, 0, 0}, {0, 0, 0, 0}},
    {"F6Blue", VK_F6, true, {0, 0, 25, 5}, {0, 0, 100, 5}, {0, 0, 0, 5}},
    {"F7Yellow", VK_F7, true, {55, 255, 0, 0}, {1000, 1000, 0, 0}, {1000, 1000, 0, 0}},
    {"F8LowLight", VK_F8, true, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.8f, 0, 0, 0}},
};

// Reads the result back from GL. Light 1 is checked only for being on or off; the colours belong
// to light 0.
void ExpectPreset(const PresetCase& c) {
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1})
        EXPECT_EQ(glIsEnabled(cap), c.lit ? GL_TRUE : GL_FALSE) << c.name << " capability 0x" << std::hex << cap;
    EXPECT_EQ(Light0(GL_AMBIENT), c.ambient) << c.name;
    EXPECT_EQ(Light0(GL_DIFFUSE), c.diffuse) << c.name;
    EXPECT_EQ(Light0(GL_SPECULAR), c.specular) << c.name;
}

// The states that F8 adds and that no preset takes back, read from GL.
using DrawingStates = std::map<std::string, double>;
DrawingStates ReadDrawingStates() {
    DrawingStates s;
    for (auto [name, cap] : {std::pair{"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL}, {"GL_TEXTURE_2D", GL_TEXTURE_2D},
                             {"GL_NORMALIZE", GL_NORMALIZE}, {"GL_LINE_SMOOTH", GL_LINE_SMOOTH}, {"GL_BLEND", GL_BLEND}})
        s[name] = glIsEnabled(cap);
    auto integer = [&](const char* name, GLenum pname) {
        // Two elements because the polygon mode query writes one value for the front and one for
        // the back; a single integer would be overrun.
        GLint v[2] = {};
        glGetIntegerv(pname, v);
        s[name] = v[0];  // the polygon mode's first is the front's
    };
    integer("GL_COLOR_MATERIAL_FACE", GL_COLOR_MATERIAL_FACE);
    integer("GL_COLOR_MATERIAL_PARAMETER", GL_COLOR_MATERIAL_PARAMETER);
    integer("GL_POLYGON_MODE front", GL_POLYGON_MODE);
    integer("GL_SHADE_MODEL", GL_SHADE_MODEL);
    integer("GL_BLEND_SRC", GL_BLEND_SRC);
    integer("GL_BLEND_DST", GL_BLEND_DST);
    integer("GL_LINE_SMOOTH_HINT", GL_LINE_SMOOTH_HINT);
    float f = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &f);
    s["GL_SHININESS front"] = f;
    glGetFloatv(GL_LINE_WIDTH, &f);
    s["GL_LINE_WIDTH"] = f;
    return s;
}
// The names must match the keys that ReadDrawingStates fills in, because the lookups use at(),
// which throws on a missing one.
const DrawingStates kLowLightStates = {
    {"GL_COLOR_MATERIAL", GL_TRUE},
    {"GL_TEXTURE_2D", GL_TRUE},
    {"GL_NORMALIZE", GL_TRUE},
    {"GL_LINE_SMOOTH", GL_TRUE},
    {"GL_BLEND", GL_TRUE},
    {"GL_COLOR_MATERIAL_FACE", GL_FRONT_AND_BACK},
    {"GL_COLOR_MATERIAL_PARAMETER", GL_AMBIENT_AND_DIFFUSE},
    {"GL_POLYGON_MODE front", GL_FILL},
    {"GL_SHADE_MODEL", GL_FLAT},
    {"GL_BLEND_SRC", GL_SRC_ALPHA},
    {"GL_BLEND_DST", GL_ONE_MINUS_SRC_ALPHA},
    {"GL_LINE_SMOOTH_HINT", GL_DONT_CARE},
    {"GL_SHININESS front", 128},
    {"GL_LINE_WIDTH", 0.5f},
};
// Several of F8's states are GL's initial values or the set-up's: put every
// one of them otherwise first, so that each check sees what F8 did.
void SetOtherDrawingStates() {
    // Colour tracking goes off before glColorMaterial is called; while it is on, GL would copy the
    // current colour into the emission named there.
    for (GLenum cap : {GL_COLOR_MATERIAL, GL_TEXTURE_2D, GL_NORMALIZE, GL_LINE_SMOOTH, GL_BLEND}) glDisable(cap);
    glColorMaterial(GL_FRONT, GL_EMISSION);
    glPolygonMode(GL_FRONT, GL_LINE);
    glShadeModel(GL_SMOOTH);
    glBlendFunc(GL_ONE, GL_ZERO);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glMaterialf(GL_FRONT, GL_SHININESS, 7);
    glLineWidth(2);
}
void ExpectLowLightStates(const char* after) {
    SCOPED_TRACE(after);
    const DrawingStates now = ReadDrawingStates();
    for (const auto& [name, value] : kLowLightStates) EXPECT_EQ(now.at(name), value) << name;
}

// Lighting and light 0's colours put otherwise than the preset sets them.
void SetOtherLight(bool lit) {
    // The opposite of what the preset is to leave, so a preset that did nothing fails the check.
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1}) lit ? glDisable(cap) : glEnable(cap);
    // No preset uses 9 in any component, so each one must be overwritten.
    const float other[4] = {9, 9, 9, 9};
    for (GLenum pname : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) glLightfv(GL_LIGHT0, pname, other);
}

class LightingPreset : public KeysTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(LightingPreset, SetsLightZeroAndPresentsOneFrame) {
    const PresetCase& c = GetParam();
    SetOtherLight(c.lit);
    F().view.tourTick = 9;
    // Written without a redraw, so GL still holds the 100 degrees of the set-up until the preset's
    // own projection step runs.
    F().view.fieldOfView = 90;  // the preset's projection step takes it up
    const unsigned long frames = win32::SwapBuffersCount();
    Key(c.key);
    ExpectPreset(c);
    // Exactly one: the frame is presented before the projection step, and nothing is drawn after
    // that step.
    EXPECT_EQ(win32::SwapBuffersCount(), frames + 1) << "one frame, no paint after the projection step";
    EXPECT_NEAR(ProjectionFieldOfView(), 90, 1e-4);
    EXPECT_EQ(F().view.TourTickValue(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, LightingPreset, ::testing::ValuesIn(kPresets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeysTest, LightingIsOffBeforeTheFirstPreset) {
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(KeysTest, LowLightStatesOutliveLaterPresets) {
    SetOtherDrawingStates();
    const DrawingStates before = ReadDrawingStates();
    // Guards the test itself: a state that already had F8's value would pass later whether F8 set
    // it or not.
    for (const auto& [name, value] : kLowLightStates) ASSERT_NE(before.at(name), value) << name << " before F8";
    Key(VK_F8);
    ExpectLowLightStates("F8");
    Key(VK_F4);
    ExpectPreset(kPresets[1]);
    ExpectLowLightStates("F8, F4");
    // F3 switches the lights off but leaves blending, line smoothing and the rest of F8's states
    // on.
    Key(VK_F3);
    ExpectPreset(kPresets[0]);
    ExpectLowLightStates("F8, F4, F3");
}

// ---- Which redraw each key makes -------------------------------------------------

namespace {

using Steps = std::vector<std::string>;

// A key's GL calls (the test shim's log) reduced to the steps of the drawing
// sequences: the model-view step, the projection step, a compile or a replay
// of list 1 and a frame on the drawing surface. Calls inside those steps
// (turns, scale, clear, viewport) are left out; every other call stands as
// logged, so a preset's light calls show in their place.
Steps StepsOf(const std::vector<std::string>& log) {
    // Contains the drawing surface's window number, so a swap on another window is not taken for a
    // frame and stays in the result as logged.
    const std::string frame = "glXSwapBuffers(" + std::to_string(Form1().Picture1.hWnd()) + ")";
    Steps out;
    for (const std::string& e : log) {
        const std::string name = e.substr(0, e.find('('));
        if (name == "glLoadIdentity" || name == "glRotatef" || name == "glScalef" || name == "glClear" ||
            name == "glEndList" || name == "glViewport")
            continue;
        // 0x1700 and 0x1701 select the model-view and projection matrices. 0x1301 is
        // compile-and-execute: building the list also draws it, so no replay has to follow before
        // the frame.
        if (e == "glMatrixMode(0x1700)") out.push_back("model-view step");
        else if (e == "glMatrixMode(0x1701)") out.push_back("projection step");
        else if (e == "glNewList(1, 0x1301)") out.push_back("compile list 1");
        else if (e == "glCallList(1)") out.push_back("replay list 1");
        else if (e == frame) out.push_back("frame");
        else out.push_back(e);
    }
    return out;
}

Steps Join(std::initializer_list<Steps> parts) {
    Steps all;
    for (const Steps& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

const Steps kNoRedraw = {};
// Turning and scaling touch only the model-view matrix, so the list compiled earlier can be
// replayed as it is.
const Steps kQuickRedraw = {"model-view step", "replay list 1", "frame"};
// Two rounds, each with its own frame: the first is still drawn with the old projection, the
// second with the new one.
const Steps kFullRedraw = {"model-view step", "compile list 1", "frame",
                           "projection step", "compile list 1", "frame"};
// The first round of a full redraw plus the projection step, without drawing again. A preset
// therefore presents one frame, and a changed field of view shows with the next one.
const Steps kOtocPohled = {"model-view step", "compile list 1", "frame", "projection step"};

std::string Hex(GLenum v) {
    char s[16];
    // At least four digits with leading zeros, as the log writes them: 0xB50 becomes 0x0B50. The
    // longest 32-bit value takes 11 characters with its terminator.
    std::snprintf(s, sizeof s, "0x%04X", v);
    return s;
}

// The calls a preset makes before it draws, as the log writes them.
Steps PresetCalls(const PresetCase& c) {
    Steps calls;
    // The order counts, because the whole sequence is compared: the three switches, then ambient,
    // diffuse and specular, then F8's additions.
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1})
        calls.push_back(std::string(c.lit ? "glEnable(" : "glDisable(") + Hex(cap) + ")");
    const std::pair<GLenum, const std::vector<float>&> colours[] = {
        {GL_AMBIENT, c.ambient}, {GL_DIFFUSE, c.diffuse}, {GL_SPECULAR, c.specular}};
    for (const auto& [pname, v] : colours) {
        char s[128];
        // %g drops trailing zeros, so 1000 is written as 1000 and 0.8f as 0.8.
        std::snprintf(s, sizeof s, "glLightfv(0x4000, %s, %g, %g, %g, %g)", Hex(pname).c_str(), v[0], v[1], v[2], v[3]);
        calls.push_back(s);
    }
    if (c.key == VK_F8) {
        const Steps lowLight = {
            "glMaterialfv(0x0404, 0x1200, 2, 3, 0, 0)",  // front ambient
            "glEnable(0x0B57)",                          // colour tracking
            "glColorMaterial(0x0408, 0x1602)",           // both faces, ambient and diffuse
            "glMaterialfv(0x0404, 0x1601, 128)",         // front shininess
            "glEnable(0x0DE1)",                          // 2-D texturing
            "glPolygonMode(0x0404, 0x1B02)",             // front filled
            "glShadeModel(0x1D00)",                      // flat
            "glEnable(0x0BA1)",                          // normalisation
            "glEnable(0x0B20)",                          // line smoothing
            "glEnable(0x0BE2)",                          // blending
            "glBlendFunc(0x0302, 0x0303)",               // source alpha, one minus source alpha
            "glHint(0x0C52, 0x1100)",                    // line smoothing: don't care
            "glLineWidth(0.5)",
        };
        calls.insert(calls.end(), lowLight.begin(), lowLight.end());
    }
    return calls;
}

const PresetCase& Preset(int16_t key) {
    for (const PresetCase& c : kPresets)
        if (c.key == key) return c;
    // Throws because a reference has to be returned; a key missing from the table then fails the
    // test with a clear message.
    throw std::logic_error("no preset for the key");
}

}  // namespace

// Every key of the table in one run, the exits last: its calls are its
// command's redraw (a preset's: its calls in order, then otoc and Pohled).
TEST_F(KeysTest, EachKeyMakesItsRedrawAndEachPresetItsCallsInOrder) {
    struct Case {
        const char* name;
        int16_t key;
        Steps steps;
        bool ends = false;
    };
    // The rows depend on their order, since each starts from what the one before left. F9 and Esc
    // find the help hidden, Esc shows it, F9 hides it, and the second F1 shows it again. It then
    // stays up until the last Esc, which ends only because of that.
    const Case cases[] = {
        {"F9, help hidden", VK_F9, kNoRedraw},
        {"Esc, help hidden: shows it", VK_ESCAPE, kNoRedraw},
        {"F1, help shown", VK_F1, kNoRedraw},
        {"F9, help shown", VK_F9, kNoRedraw},
        {"F1, help hidden", VK_F1, kNoRedraw},
        {"F2", VK_F2, kFullRedraw},
        {"Home", VK_HOME, kQuickRedraw},
        {"End", VK_END, kQuickRedraw},
        {"Page Down", VK_NEXT, kFullRedraw},
        {"Page Up", VK_PRIOR, kFullRedraw},
        {"Down", VK_DOWN, kQuickRedraw},
        {"Up", VK_UP, kQuickRedraw},
        {"Right", VK_RIGHT, kQuickRedraw},
        {"Left", VK_LEFT, kQuickRedraw},
        {"F4", VK_F4, Join({PresetCalls(Preset(VK_F4)), kOtocPohled})},
        {"F5", VK_F5, Join({PresetCalls(Preset(VK_F5)), kOtocPohled})},
        {"F6", VK_F6, Join({PresetCalls(Preset(VK_F6)), kOtocPohled})},
        {"F7", VK_F7, Join({PresetCalls(Preset(VK_F7)), kOtocPohled})},
        {"F8", VK_F8, Join({PresetCalls(Preset(VK_F8)), kOtocPohled})},
        {"F3", VK_F3, Join({PresetCalls(Preset(VK_F3)), kOtocPohled})},
        {"a key without a command", int16_t('A'), kNoRedraw},
        {"Esc, help shown: ends", VK_ESCAPE, kNoRedraw, true},
        {"F10", VK_F10, kNoRedraw, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recording for each row, so a row's steps hold no calls of the keys before it.
        gllog::Recording rec;
        if (c.ends)
            EXPECT_ENDS(Key(c.key), 0);
        else
            Key(c.key);
        // Nothing is pumped between the key and this check, so paints that wait for events, such
        // as the one after F9 uncovers the surface, are not in the steps.
        EXPECT_EQ(StepsOf(rec.Entries()), c.steps);
    }
}

// Whichever of the six picture boxes holds the focus hands its keys on.
TEST_F(KeysTest, EveryPictureBoxHandsItsKeysOn) {
    TForm1& f = F();
    forms::PictureBox* boxes[] = {&f.Picture1,        &f.Picture2,   &f.Foto_Orta_Mesaj,
                                  &f.Foto_Dusuk_Mesaj, &f.Foto_Kucuk, &f.Foto_Buyuk};
    // The turn adds up over the boxes: the first must bring it to 1, the sixth to 6. A box that
    // dropped the key or passed it on twice would show at once.
    float expected = 0;
    for (forms::PictureBox* box : boxes) {
        ASSERT_NE(box->hWnd(), 0u) << box->Name();
        f.view.tourTick = 5;
        // Sent straight to the box's window and handled before the call returns, so the box does
        // not need the focus. The 1 is the repeat count.
        SendMessageA(box->hWnd(), WM_KEYDOWN, VK_RIGHT, 1);
        EXPECT_EQ(f.view.rotY, ++expected) << box->Name();
        EXPECT_EQ(f.view.TourTickValue(), 0) << box->Name();
    }
}

// ---- Through real X key events ------------------------------------------------

struct XKey {
    unsigned long keysym;
    int16_t code;
};

// Every key of the command table, with and without Shift and Ctrl: the
// modifiers never change the code that reaches the picture box.
TEST_F(KeysTest, XKeysArriveAsTheirVirtualKeyCodes) {
    const XKey keys[] = {
        {XK_F1, 112},    {XK_Escape, 27}, {XK_F2, 113},    {XK_F9, 120},    {XK_F10, 121},
        {XK_Home, 36},   {XK_End, 35},    {XK_Next, 34},   {XK_Prior, 33},  {XK_Down, 40},
        {XK_Up, 38},     {XK_Right, 39},  {XK_Left, 37},   {XK_F4, 115},    {XK_F5, 116},
        {XK_F6, 117},    {XK_F7, 118},    {XK_F8, 119},    {XK_F3, 114},
    };
    std::vector<int16_t> codes;
    // The recorder below takes the place of the viewer's handler, which keeps Esc and F10 from
    // ending the test. The handler is put back at the end, before the codes that the recorder
    // refers to go out of scope.
    auto handler = F().Picture1.KeyDown;
    F().Picture1.KeyDown = [&](int16_t& code, int16_t) {
        // Held modifiers send key-down codes of their own, which are not what is being tested.
        if (code != VK_SHIFT && code != VK_CONTROL) codes.push_back(code);
    };
    const std::vector<std::vector<unsigned long>> modifiers = {{}, {XK_Shift_L}, {XK_Control_L},
                                                               {XK_Shift_L, XK_Control_L}};
    for (const auto& mods : modifiers) {
        for (const XKey& k : keys) {
            codes.clear();
            testx::PressKey(k.keysym, mods);
            EXPECT_TRUE(PumpUntil([&] { return !codes.empty(); }, 3000)) << "keysym 0x" << std::hex << k.keysym;
            // Goes on a little after the first code, so that a second one for the same press would
            // arrive and fail the comparison.
            Pump(20);
            EXPECT_EQ(codes, std::vector<int16_t>{k.code})
                << "keysym 0x" << std::hex << k.keysym << " with " << mods.size() << " modifier(s)";
        }
    }
    F().Picture1.KeyDown = handler;
}

TEST_F(KeysTest, ShiftF1ShowsTheHelpAndCtrlRightTurns) {
    testx::PressKey(XK_F1, {XK_Shift_L});
    ASSERT_TRUE(PumpUntil([] { return F().Picture2.Visible(); })) << "Shift+F1 did not show the help";
    EXPECT_EQ(F().Picture2.Width(), 650);

    testx::PressKey(XK_Right, {XK_Control_L});
    ASSERT_TRUE(PumpUntil([] { return F().view.rotY != 0; }));
    // Gives a second turn time to show before exactly one degree is expected.
    Pump(50);
    EXPECT_EQ(F().view.rotY, 1);
}

// ---- The real program ---------------------------------------------------------

namespace {

// Gives 0 while no such window exists, so it can be polled while the program starts.
Window ViewerWindow() {
    const auto found = testx::TopLevelsNamed(kWindowCaption);
    return found.empty() ? 0 : found.front();
}

bool HoldsFocus(Display* d, Window top) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // The focus may lie on a child, such as a picture box, so the search climbs from parent to
    // parent until it meets the window or reaches the root.
    for (Window w = focus; w && w != DefaultRootWindow(d);) {
        if (w == top) return true;
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
        // Only the parent is wanted, but Xlib allocates the list of children as well, and it has
        // to be freed at each step.
        if (kids) XFree(kids);
        w = parent;
    }
    return false;
}

// Shown children of the window whose outer size is width x height.
std::vector<Place> ShownChildrenSized(Display* d, Window top, int width, int height) {
    std::vector<Place> found;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, top, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            const Place p = ChildPlace(d, kids[i]);
            // Looks at direct children and skips those not viewable, so a hidden overlay of the
            // right size is not reported.
            if (p.viewable && p.width == width && p.height == height) found.push_back(p);
        }
        if (kids) XFree(kids);
    }
    return found;
}

}  // namespace

using KeysProgram = testx::FreshProcessTest;

TEST_F(KeysProgram, EscShowsTheCentredHelpAndASecondEscEnds) {
    testx::Process program({"/S"});
    Display* d = testx::Client();
    Window top = 0;
    ASSERT_TRUE(testx::WaitFor([&] {
        top = ViewerWindow();
        // The focus is part of the condition because simulated keys go to the window that holds
        // it; an Esc sent earlier would be lost.
        return top && testx::GeometryOf(top)->viewable && HoldsFocus(d, top);
    })) << "the viewer window never took the focus\n"
        << program.Stderr();
    const testx::Geometry g = *testx::GeometryOf(top);
    // No child of this size is shown yet, so the one found after Esc must be the overlay.
    EXPECT_TRUE(ShownChildrenSized(d, top, 650, 290).empty());

    testx::PressKey(XK_Escape);
    std::vector<Place> help;
    // The help is drawn by another process at its own pace, so its window is polled for instead of
    // being read once.
    ASSERT_TRUE(testx::WaitFor([&] {
        help = ShownChildrenSized(d, top, 650, 290);
        return !help.empty();
    })) << "Esc did not show the help overlay";
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].x, g.width / 2 - 325);
    EXPECT_EQ(help[0].y, g.height / 2 - 145);
    EXPECT_TRUE(program.Running()) << "the first Esc must not end the program";

    testx::PressKey(XK_Escape);
    // The second Esc has to end the program by itself, with status 0.
    EXPECT_EQ(program.Wait(), std::optional<int>(0)) << program.Stderr();
}

// Every key press reaches the viewer's key routine with the desktop's
// virtual-key code: punctuation, the keypad by its Num Lock state, the lock,
// system and Windows keys, F13 and up, and the letters of other layouts. Real
// XTest key presses on the private Xvfb; keysyms of other layouts are mapped
// to keycodes for the moment of a test and given back after it.
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/viewer_fixture.h"
#include "win32/gdi32.h"
#include "win32/user32.h"

// X headers last: their macros clash with the program's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

void PressKeycode(unsigned keycode, bool shift = false) {
    Display* d = testx::Client();
    const KeyCode shiftKey = XKeysymToKeycode(d, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(d, shiftKey, True, 0);
    XTestFakeKeyEvent(d, keycode, True, 0);
    XTestFakeKeyEvent(d, keycode, False, 0);
    if (shift) XTestFakeKeyEvent(d, shiftKey, False, 0);
    XFlush(d);
}

// One keysym on a keycode while the object lives; the keycode's own symbols
// come back afterwards, so that later tests meet the server's keymap.
class MappedKey {
public:
    MappedKey(unsigned keycode, KeySym sym) : keycode_(keycode) {
        Display* d = testx::Client();
        KeySym* old = XGetKeyboardMapping(d, static_cast<KeyCode>(keycode), 1, &perKey_);
        old_.assign(old, old + perKey_);
        XFree(old);
        std::vector<KeySym> mine(perKey_, NoSymbol);
        mine[0] = sym;
        XChangeKeyboardMapping(d, static_cast<int>(keycode), perKey_, mine.data(), 1);
        XSync(d, False);
    }
    ~MappedKey() {
        XChangeKeyboardMapping(testx::Client(), static_cast<int>(keycode_), perKey_, old_.data(), 1);
        XSync(testx::Client(), False);
    }
    MappedKey(const MappedKey&) = delete;

private:
    unsigned keycode_;
    int perKey_ = 0;
    std::vector<KeySym> old_;
};

bool HasNoSymbols(unsigned keycode) {
    int per = 0;
    KeySym* syms = XGetKeyboardMapping(testx::Client(), static_cast<KeyCode>(keycode), 1, &per);
    bool none = true;
    for (int i = 0; i < per; ++i) none = none && syms[i] == NoSymbol;
    XFree(syms);
    return none;
}

unsigned KeycodeOf(KeySym sym) { return XKeysymToKeycode(testx::Client(), sym); }

unsigned NumLockMask() { return XkbKeysymToModifiers(testx::Client(), XK_Num_Lock); }

bool NumLockOn() {
    XkbStateRec state{};
    XkbGetState(testx::Client(), XkbUseCoreKbd, &state);
    return (state.locked_mods & NumLockMask()) != 0;
}

// The 4x4 matrices that the view is drawn with.
std::array<float, 32> Matrices() {
    std::array<float, 32> m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    glGetFloatv(GL_PROJECTION_MATRIX, m.data() + 16);
    return m;
}

}  // namespace

class KeyTranslationTest : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(NumLockMask(), 0u) << "the server's keymap has no Num Lock modifier";
        ownHandler_ = F().Picture1.KeyDown;
        // Exact view state: no tour ticks and no notice timer re-enabling them.
        F().Timer1.SetEnabled(false);
        F().Timer2.SetEnabled(false);
        SetNumLock(false);
        F().Picture2.SetVisible(false);
        ViewState& v = F().view;
        v.rotX = v.rotY = 0;
        v.fieldOfView = 100;
        F().FullRedraw();
    }
    void TearDown() override {
        if (!ownHandler_) return;  // it ran in a process of its own
        F().Picture1.KeyDown = ownHandler_;
        // Num Lock off again for the tests that follow in this process.
        XkbLockModifiers(testx::Client(), XkbUseCoreKbd, NumLockMask(), 0);
        XSync(testx::Client(), False);
        Pump(50);
        ViewerTest::TearDown();
    }

    // Presses Num Lock (a real key press) until its state is the one asked.
    void SetNumLock(bool on) {
        if (NumLockOn() == on) return;
        PressKeycode(KeycodeOf(XK_Num_Lock));
        ASSERT_TRUE(testx::WaitFor([&] { return NumLockOn() == on; }));
        Pump(50);
    }

    // The codes that reach the drawing surface's key-down handler for one
    // press of the keycode (Shift itself left out).
    std::vector<int16_t> CodesOf(unsigned keycode, bool shift = false) {
        std::vector<int16_t> codes;
        F().Picture1.KeyDown = [&](int16_t& code, int16_t) {
            if (code != VK_SHIFT) codes.push_back(code);
        };
        PressKeycode(keycode, shift);
        PumpUntil([&] { return !codes.empty(); }, 3000);
        Pump(30);
        F().Picture1.KeyDown = ownHandler_;
        return codes;
    }

    std::function<void(int16_t&, int16_t)> ownHandler_;  // the drawing surface's own
};

// ---- Codes --------------------------------------------------------------------

struct SymbolCase {
    const char* name;
    KeySym sym;  // a key of the server's keymap
    int code;
};
void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.name; }

const SymbolCase kSymbols[] = {
    {"Comma", XK_comma, 0xBC},           {"Period", XK_period, 0xBE},
    {"Minus", XK_minus, 0xBD},           {"Equal", XK_equal, 0xBB},
    {"Semicolon", XK_semicolon, 0xBA},   {"Slash", XK_slash, 0xBF},
    {"Grave", XK_grave, 0xC0},           {"BracketLeft", XK_bracketleft, 0xDB},
    {"Backslash", XK_backslash, 0xDC},   {"BracketRight", XK_bracketright, 0xDD},
    {"Apostrophe", XK_apostrophe, 0xDE}, {"IsoKey", XK_less, 0xE2},
    {"KeypadMultiply", XK_KP_Multiply, 0x6A}, {"KeypadAdd", XK_KP_Add, 0x6B},
    {"KeypadSubtract", XK_KP_Subtract, 0x6D}, {"KeypadDivide", XK_KP_Divide, 0x6F},
    {"KeypadEnter", XK_KP_Enter, 0x0D},  {"ScrollLock", XK_Scroll_Lock, 0x91},
    {"Print", XK_Print, 0x2C},           {"Menu", XK_Menu, 0x5D},
    {"LeftWindows", XK_Super_L, 0x5B},   {"RightWindows", XK_Super_R, 0x5C},
    {"Pause", XK_Pause, 0x13},           {"AltGr", XK_ISO_Level3_Shift, 0x12},
    {"CapsLock", XK_Caps_Lock, 0x14},    {"F11", XK_F11, 0x7A},
    {"VolumeMute", 0x1008FF12, 0xAD},    {"Calculator", 0x1008FF1D, 0xB7},
};

class KeySymbolCode : public KeyTranslationTest, public ::testing::WithParamInterface<SymbolCase> {};

TEST_P(KeySymbolCode, ArrivesAsTheDesktopsCode) {
    const SymbolCase& c = GetParam();
    const unsigned keycode = KeycodeOf(c.sym);
    ASSERT_NE(keycode, 0u) << "not in the server's keymap";
    EXPECT_EQ(CodesOf(keycode), std::vector<int16_t>{static_cast<int16_t>(c.code)});
    if (c.sym == XK_Caps_Lock) PressKeycode(keycode);  // unlock again
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySymbolCode, ::testing::ValuesIn(kSymbols),
                         [](const auto& info) { return std::string(info.param.name); });

// The keypad: digits and the decimal point with Num Lock on (Shift gives the
// navigation keys back, as on the desktop), the navigation keys and Clear
// with it off; its operators whatever the state.
struct KeypadCase {
    const char* name;
    KeySym sym;  // the key's first symbol
    bool numLock, shift;
    int code;
};
void PrintTo(const KeypadCase& c, std::ostream* os) { *os << c.name; }

const KeypadCase kKeypad[] = {
    {"SevenOn", XK_KP_Home, true, false, 0x67},          {"SevenOff", XK_KP_Home, false, false, VK_HOME},
    {"EightOn", XK_KP_Up, true, false, 0x68},          {"EightOff", XK_KP_Up, false, false, VK_UP},
    {"NineOn", XK_KP_Prior, true, false, 0x69},        {"NineOff", XK_KP_Prior, false, false, VK_PRIOR},
    {"FourOn", XK_KP_Left, true, false, 0x64},         {"FourOff", XK_KP_Left, false, false, VK_LEFT},
    {"FiveOn", XK_KP_Begin, true, false, 0x65},        {"FiveOff", XK_KP_Begin, false, false, 0x0C},
    {"SixOn", XK_KP_Right, true, false, 0x66},         {"SixOff", XK_KP_Right, false, false, VK_RIGHT},
    {"OneOn", XK_KP_End, true, false, 0x61},           {"OneOff", XK_KP_End, false, false, VK_END},
    {"TwoOn", XK_KP_Down, true, false, 0x62},          {"TwoOff", XK_KP_Down, false, false, VK_DOWN},
    {"ThreeOn", XK_KP_Next, true, false, 0x63},        {"ThreeOff", XK_KP_Next, false, false, VK_NEXT},
    {"ZeroOn", XK_KP_Insert, true, false, 0x60},       {"ZeroOff", XK_KP_Insert, false, false, VK_INSERT},
    {"DecimalOn", XK_KP_Delete, true, false, 0x6E},    {"DecimalOff", XK_KP_Delete, false, false, VK_DELETE},
    {"ShiftSixOn", XK_KP_Right, true, true, VK_RIGHT}, {"ShiftSevenOn", XK_KP_Home, true, true, VK_HOME},
    {"MultiplyOn", XK_KP_Multiply, true, false, 0x6A}, {"AddOn", XK_KP_Add, true, false, 0x6B},
};

class KeypadCode : public KeyTranslationTest, public ::testing::WithParamInterface<KeypadCase> {};

TEST_P(KeypadCode, FollowsNumLock) {
    const KeypadCase& c = GetParam();
    SetNumLock(c.numLock);
    const unsigned keycode = KeycodeOf(c.sym);
    ASSERT_NE(keycode, 0u);
    EXPECT_EQ(CodesOf(keycode, c.shift), std::vector<int16_t>{static_cast<int16_t>(c.code)});
}

INSTANTIATE_TEST_SUITE_P(Keys, KeypadCode, ::testing::ValuesIn(kKeypad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyTranslationTest, NumLockItselfArrivesAsItsCode) {
    EXPECT_EQ(CodesOf(KeycodeOf(XK_Num_Lock)), std::vector<int16_t>{0x90});
    EXPECT_TRUE(NumLockOn());
}

// Keysyms of other layouts, each on a keycode: a letter or sign the desktop
// has no code for takes the code of its key's place (as the desktop's own
// layouts give it); on a key of no known place it still gets a code.
struct LayoutCase {
    const char* name;
    KeySym sym;
    unsigned keycode;  // 0: a spare keycode without a place on the keyboard
    int code;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

constexpr unsigned kPlaceI = 31, kPlaceBracketLeft = 34, kPlaceBracketRight = 35, kPlaceSemicolon = 47,
                   kPlaceComma = 59, kPlacePeriod = 60, kPlaceA = 38, kPlace2 = 11, kPlaceMinus = 20,
                   kPlaceF13 = 191;

const LayoutCase kLayouts[] = {
    // Turkish Q: ı ğ ü ş ö ç.
    {"TurkishDotlessI", XK_idotless, kPlaceI, 'I'},
    {"TurkishGBreve", XK_gbreve, kPlaceBracketLeft, 0xDB},
    {"TurkishUDiaeresis", XK_udiaeresis, kPlaceBracketRight, 0xDD},
    {"TurkishSCedilla", XK_scedilla, kPlaceSemicolon, 0xBA},
    {"TurkishODiaeresis", XK_odiaeresis, kPlaceComma, 0xBC},
    {"TurkishCCedilla", XK_ccedilla, kPlacePeriod, 0xBE},
    {"TurkishGBreveOnASpareKey", XK_gbreve, 0, 0xFF},
    {"TurkishCapitalIWithDotOnASpareKey", XK_Iabovedot, 0, 0xFF},
    // Russian, Greek, German, French.
    {"CyrillicEf", XK_Cyrillic_ef, kPlaceA, 'A'},
    {"GreekAlpha", XK_Greek_alpha, kPlaceA, 'A'},
    {"GermanSharpS", XK_ssharp, kPlaceMinus, 0xBD},
    {"FrenchEAcute", XK_eacute, kPlace2, '2'},
    {"DeadCircumflexOnASpareKey", XK_dead_circumflex, 0, 0xFF},
    {"HebrewAlefOnASpareKey", XK_hebrew_aleph, 0, 0xFF},
    // Function keys beyond F12: by symbol, and by the place of F13.
    {"F24", XK_F24, 0, 0x87},
    {"F13Place", 0x1008FF81 /* XF86Tools */, kPlaceF13, 0x7C},
};

class LayoutKeyCode : public KeyTranslationTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutKeyCode, ArrivesWithACode) {
    const LayoutCase& c = GetParam();
    unsigned keycode = c.keycode;
    if (keycode == 0) {
        // A keycode that the evdev numbering gives no key of a PC keyboard.
        for (unsigned k : {93u, 103u, 120u, 149u, 154u})
            if (HasNoSymbols(k)) {
                keycode = k;
                break;
            }
        ASSERT_NE(keycode, 0u) << "no spare keycode";
    }
    MappedKey mapped(keycode, c.sym);
    EXPECT_EQ(CodesOf(keycode), std::vector<int16_t>{static_cast<int16_t>(c.code)});
}

INSTANTIATE_TEST_SUITE_P(Keys, LayoutKeyCode, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What the viewer does with them ---------------------------------------------

TEST_F(KeyTranslationTest, KeypadDigitTurnsOnlyWithNumLockOff) {
    ViewState& v = F().view;
    const unsigned six = KeycodeOf(XK_KP_Right);
    ASSERT_NE(six, 0u);

    SetNumLock(true);
    v.tourTick = 100;
    const std::array<float, 32> before = Matrices();
    const unsigned long frames = win32::SwapBuffersCount();
    PressKeycode(six);
    ASSERT_TRUE(PumpUntil([&] { return v.TourTickValue() == 0; })) << "keypad 6 did not reach the viewer";
    Pump(50);
    EXPECT_EQ(v.rotY, 0);
    EXPECT_EQ(v.rotX, 0);
    EXPECT_EQ(v.fieldOfView, 100);
    EXPECT_EQ(win32::SwapBuffersCount(), frames) << "drew a frame";
    EXPECT_EQ(Matrices(), before);

    SetNumLock(false);
    v.tourTick = 100;
    PressKeycode(six);
    ASSERT_TRUE(PumpUntil([&] { return v.rotY != 0; })) << "keypad 6 without Num Lock did not turn";
    Pump(50);
    EXPECT_EQ(v.rotY, 1) << "like the Right arrow";
    EXPECT_EQ(v.TourTickValue(), 0);
    EXPECT_NE(Matrices(), before);
}

TEST_F(KeyTranslationTest, ATurkishLetterRestartsTheTourAndDoesNothingElse) {
    ViewState& v = F().view;
    for (const LayoutCase& c : kLayouts) {
        if (std::string(c.name).rfind("Turkish", 0) != 0 || c.keycode == 0) continue;
        SCOPED_TRACE(c.name);
        MappedKey mapped(c.keycode, c.sym);
        v.tourTick = 200;
        const unsigned long frames = win32::SwapBuffersCount();
        PressKeycode(c.keycode);
        EXPECT_TRUE(PumpUntil([&] { return v.TourTickValue() == 0; }, 3000)) << "the tour was not restarted";
        Pump(30);
        EXPECT_EQ(v.rotX, 0);
        EXPECT_EQ(v.rotY, 0);
        EXPECT_EQ(v.fieldOfView, 100);
        EXPECT_EQ(win32::SwapBuffersCount(), frames);
        EXPECT_FALSE(F().Picture2.Visible());
    }
}

// The long one: with the tour running, a comma every 0.6 s keeps the view
// still for 12 s; the tour, left alone, would move it after about 3.9 s.
TEST_F(KeyTranslationTest, CommaEveryPointSixSecondsKeepsTheViewStill) {
    ViewState& v = F().view;
    const unsigned comma = KeycodeOf(XK_comma);
    ASSERT_NE(comma, 0u);
    v.tourTick = 0;
    const std::array<float, 32> before = Matrices();
    F().Timer1.SetEnabled(true);
    int highest = 0;
    for (int press = 0; press < 20; ++press) {
        PressKeycode(comma);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < until) {
            Pump(10);
            highest = std::max<int>(highest, v.TourTickValue());
        }
    }
    F().Timer1.SetEnabled(false);
    EXPECT_GT(highest, 0) << "the tour did not run";
    EXPECT_LT(highest, 250) << "the tour reached its first move";
    EXPECT_EQ(v.rotX, 0);
    EXPECT_EQ(v.rotY, 0);
    EXPECT_EQ(v.fieldOfView, 100);
    EXPECT_EQ(Matrices(), before);
}

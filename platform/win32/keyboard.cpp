// Key translation: an X key event becomes the virtual-key code that the
// desktop the program was written for gives the same key, so that every key
// press reaches the program as a key-down message.
//
// The key's symbol decides first, as the desktop's layouts do: a letter is
// its letter wherever the layout puts it, punctuation takes its OEM code.
// A key whose symbol has no code of its own (a letter of another alphabet, a
// dead key, a function key the keymap gave a vendor symbol) takes the code of
// its place on the keyboard, which is what the desktop's layouts give such
// keys; a key with neither gets 0xFF, the desktop's code for a key it cannot
// name.
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "win32/x11_layer.h"

namespace win32::x11 {

namespace {

// The code of a keysym, or 0 when the desktop has none for it.
int CodeOfSymbol(KeySym ks) {
    if (ks >= XK_F1 && ks <= XK_F24) return VK_F1 + static_cast<int>(ks - XK_F1);
    if (ks >= XK_a && ks <= XK_z) return 'A' + static_cast<int>(ks - XK_a);
    if (ks >= XK_A && ks <= XK_Z) return 'A' + static_cast<int>(ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9) return '0' + static_cast<int>(ks - XK_0);
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return VK_NUMPAD0 + static_cast<int>(ks - XK_KP_0);
    switch (ks) {
    case XK_Escape: return VK_ESCAPE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_space: case XK_KP_Space: return VK_SPACE;
    case XK_Tab: case XK_ISO_Left_Tab: case XK_KP_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;

    // The navigation keys, and the keypad's with Num Lock off.
    case XK_Left: case XK_KP_Left: return VK_LEFT;
    case XK_Right: case XK_KP_Right: return VK_RIGHT;
    case XK_Up: case XK_KP_Up: return VK_UP;
    case XK_Down: case XK_KP_Down: return VK_DOWN;
    case XK_Home: case XK_KP_Home: return VK_HOME;
    case XK_End: case XK_KP_End: return VK_END;
    case XK_Prior: case XK_KP_Prior: return VK_PRIOR;
    case XK_Next: case XK_KP_Next: return VK_NEXT;
    case XK_Insert: case XK_KP_Insert: return VK_INSERT;
    case XK_Delete: case XK_KP_Delete: return VK_DELETE;
    case XK_Clear: case XK_KP_Begin: return VK_CLEAR;

    // The keypad's operators, whatever the Num Lock state.
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Separator: return VK_SEPARATOR;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
    case XK_KP_Equal: return VK_OEM_NEC_EQUAL;

    // Modifiers: the key-down message names Shift, Ctrl and Alt without side.
    // AltGr is the right Alt key of the desktop.
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R:
    case XK_ISO_Level3_Shift: case XK_Mode_switch: return VK_MENU;
    case XK_Super_L: return VK_LWIN;
    case XK_Super_R: return VK_RWIN;
    case XK_Menu: return VK_APPS;
    case XK_Caps_Lock: case XK_Shift_Lock: return VK_CAPITAL;
    case XK_Num_Lock: return VK_NUMLOCK;
    case XK_Scroll_Lock: return VK_SCROLL;

    case XK_Print: case XK_Sys_Req: return VK_SNAPSHOT;
    case XK_Pause: return VK_PAUSE;
    case XK_Break: case XK_Cancel: return VK_CANCEL;  // Ctrl+Pause is Break
    case XK_Select: return VK_SELECT;
    case XK_Execute: return VK_EXECUTE;
    case XK_Help: return VK_HELP;

    // Punctuation of the main block.
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: case XK_plus: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    case XK_less: return VK_OEM_102;

    // Input-method keys.
    case XK_Kana_Lock: case XK_Kana_Shift: case XK_Katakana: case XK_Hiragana: case XK_Hiragana_Katakana:
    case XK_Hangul: return VK_KANA;
    case XK_Kanji: case XK_Hangul_Hanja: return VK_HANJA;
    case XK_Henkan_Mode: return VK_CONVERT;
    case XK_Muhenkan: return VK_NONCONVERT;

    // Browser, media and launch keys.
    case XF86XK_Back: return VK_BROWSER_BACK;
    case XF86XK_Forward: return VK_BROWSER_FORWARD;
    case XF86XK_Refresh: case XF86XK_Reload: return VK_BROWSER_REFRESH;
    case XF86XK_Stop: return VK_BROWSER_STOP;
    case XF86XK_Search: return VK_BROWSER_SEARCH;
    case XF86XK_Favorites: return VK_BROWSER_FAVORITES;
    case XF86XK_HomePage: return VK_BROWSER_HOME;
    case XF86XK_AudioMute: return VK_VOLUME_MUTE;
    case XF86XK_AudioLowerVolume: return VK_VOLUME_DOWN;
    case XF86XK_AudioRaiseVolume: return VK_VOLUME_UP;
    case XF86XK_AudioNext: return VK_MEDIA_NEXT_TRACK;
    case XF86XK_AudioPrev: return VK_MEDIA_PREV_TRACK;
    case XF86XK_AudioStop: return VK_MEDIA_STOP;
    case XF86XK_AudioPlay: case XF86XK_AudioPause: return VK_MEDIA_PLAY_PAUSE;
    case XF86XK_Mail: return VK_LAUNCH_MAIL;
    case XF86XK_AudioMedia: return VK_LAUNCH_MEDIA_SELECT;
    case XF86XK_MyComputer: return VK_LAUNCH_APP1;
    case XF86XK_Calculator: return VK_LAUNCH_APP2;
    case XF86XK_Sleep: return VK_SLEEP;
    default: return 0;
    }
}

// The code of a key's place on a PC keyboard, or 0. X servers number the
// keys by the kernel's input codes plus 8 (the evdev keycodes); the codes are
// those of the places on the desktop's US layout.
int CodeOfPlace(unsigned keycode) {
    static constexpr const char kDigits[] = "1234567890";
    static constexpr const char kTopRow[] = "QWERTYUIOP";
    static constexpr const char kHomeRow[] = "ASDFGHJKL";
    static constexpr const char kBottomRow[] = "ZXCVBNM";
    if (keycode >= 10 && keycode <= 19) return kDigits[keycode - 10];
    if (keycode >= 24 && keycode <= 33) return kTopRow[keycode - 24];
    if (keycode >= 38 && keycode <= 46) return kHomeRow[keycode - 38];
    if (keycode >= 52 && keycode <= 58) return kBottomRow[keycode - 52];
    if (keycode >= 191 && keycode <= 202) return VK_F13 + static_cast<int>(keycode - 191);
    switch (keycode) {
    case 20: return VK_OEM_MINUS;
    case 21: return VK_OEM_PLUS;
    case 34: return VK_OEM_4;
    case 35: return VK_OEM_6;
    case 47: return VK_OEM_1;
    case 48: return VK_OEM_7;
    case 49: return VK_OEM_3;
    case 51: return VK_OEM_5;
    case 59: return VK_OEM_COMMA;
    case 60: return VK_OEM_PERIOD;
    case 61: return VK_OEM_2;
    case 94: return VK_OEM_102;
    case 97: return VK_ABNT_C1;
    case 132: return VK_OEM_5;  // the Yen key
    default: return 0;
    }
}

// The keysym at a shift level of the key, in the keyboard group the event
// was typed in (the active layout), else in the first group.
KeySym SymbolAt(const XKeyEvent& ev, int level) {
    const auto keycode = static_cast<KeyCode>(ev.keycode);
    const int group = XkbGroupForCoreState(ev.state);
    KeySym ks = XkbKeycodeToKeysym(ev.display, keycode, group, level);
    if (ks == NoSymbol && group != 0) ks = XkbKeycodeToKeysym(ev.display, keycode, 0, level);
    // A connection without the keyboard extension.
    if (ks == NoSymbol) ks = XLookupKeysym(const_cast<XKeyEvent*>(&ev), level);
    return ks;
}

// The modifier bit that Num Lock sets, found in the modifier map.
unsigned NumLockMask(Display* d) {
    Layer& l = L();
    if (l.numLockMask >= 0) return static_cast<unsigned>(l.numLockMask);
    l.numLockMask = 0;
    const KeyCode numLock = XKeysymToKeycode(d, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(d);
    if (!map) return 0;
    for (int m = 0; m < 8 && numLock; ++m)
        for (int k = 0; k < map->max_keypermod; ++k)
            if (map->modifiermap[m * map->max_keypermod + k] == numLock) l.numLockMask |= 1 << m;
    XFreeModifiermap(map);
    return static_cast<unsigned>(l.numLockMask);
}

}  // namespace

int VirtualKey(const XKeyEvent& ev) {
    KeySym ks = SymbolAt(ev, 0);
    // The keypad: with Num Lock on its keys give their second symbols (the
    // digits and the decimal point), and Shift gives the first ones back.
    if (const KeySym second = SymbolAt(ev, 1);
        IsKeypadKey(second) && (ev.state & NumLockMask(ev.display)) && !(ev.state & ShiftMask))
        ks = second;
    if (const int code = CodeOfSymbol(ks)) return code;
    if (const int code = CodeOfPlace(ev.keycode)) return code;
    return VK_UNNAMED;
}

void KeyboardMappingChanged(XMappingEvent& ev) {
    XRefreshKeyboardMapping(&ev);
    if (ev.request == MappingModifier || ev.request == MappingKeyboard) L().numLockMask = -1;
}

}  // namespace win32::x11

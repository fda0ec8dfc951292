// The window-manager subset of user32, on X11.
//
// Provides: the window table (every window the program creates, with its
// current window procedure, parent and caption), window procedures with
// SetWindowLongA(GWL_WNDPROC) and CallWindowProcA, messages (sent and
// posted) and the message pump that turns X events into them, window timers
// on a 64 Hz clock, focus and activation, SetParent/GetClientRect/IsWindow
// also for foreign windows, FindWindowA over every top-level window of the
// screen, SetWindowPos(HWND_TOPMOST), the pointer calls, GetAsyncKeyState
// for the modifier keys, MessageBoxA.
//
// Every key press and release arrives as WM_KEYDOWN/WM_KEYUP with the
// desktop's virtual-key code of the key (keyboard.cpp).
//
// Left out: window classes, non-client messages, menus, dialogs and message
// boxes other than MessageBoxA's OK box, character messages (WM_CHAR), the
// key state calls, multiple screens.
//
// Window handles are X window ids. Window procedures are 32-bit values as on
// the desktop the program was written for: AddressOf gives one for a
// function, and only SetWindowLongA and CallWindowProcA understand it.
#pragma once

#include <string>
#include <vector>

#include "win32/windef.h"

// Messages.
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;

constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1;

// Key and button states in wParam of mouse messages.
constexpr WORD MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
               MK_MBUTTON = 0x0010;
constexpr int WHEEL_DELTA = 120;

// Virtual-key codes.
constexpr int VK_CANCEL = 0x03, VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
              VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
              VK_KANA = 0x15, VK_HANJA = 0x19, VK_ESCAPE = 0x1B, VK_CONVERT = 0x1C, VK_NONCONVERT = 0x1D,
              VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
              VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SELECT = 0x29,
              VK_EXECUTE = 0x2B, VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_HELP = 0x2F,
              VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_SLEEP = 0x5F;
// The keypad with Num Lock on; its operators whatever the state.
constexpr int VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SEPARATOR = 0x6C,
              VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70, VK_F2 = 0x71, VK_F3 = 0x72, VK_F4 = 0x73, VK_F5 = 0x74, VK_F6 = 0x75,
              VK_F7 = 0x76, VK_F8 = 0x77, VK_F9 = 0x78, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
              VK_F13 = 0x7C, VK_F24 = 0x87;
constexpr int VK_NUMLOCK = 0x90, VK_SCROLL = 0x91, VK_OEM_NEC_EQUAL = 0x92;
constexpr int VK_BROWSER_BACK = 0xA6, VK_BROWSER_FORWARD = 0xA7, VK_BROWSER_REFRESH = 0xA8,
              VK_BROWSER_STOP = 0xA9, VK_BROWSER_SEARCH = 0xAA, VK_BROWSER_FAVORITES = 0xAB,
              VK_BROWSER_HOME = 0xAC, VK_VOLUME_MUTE = 0xAD, VK_VOLUME_DOWN = 0xAE, VK_VOLUME_UP = 0xAF,
              VK_MEDIA_NEXT_TRACK = 0xB0, VK_MEDIA_PREV_TRACK = 0xB1, VK_MEDIA_STOP = 0xB2,
              VK_MEDIA_PLAY_PAUSE = 0xB3, VK_LAUNCH_MAIL = 0xB4, VK_LAUNCH_MEDIA_SELECT = 0xB5,
              VK_LAUNCH_APP1 = 0xB6, VK_LAUNCH_APP2 = 0xB7;
// Punctuation: named by their places on the US layout.
constexpr int VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
              VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_ABNT_C1 = 0xC1, VK_OEM_4 = 0xDB,
              VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;
// The code the desktop gives a key it has no name for.
constexpr int VK_UNNAMED = 0xFF;

constexpr int GWL_WNDPROC = -4;

constexpr HWND HWND_TOPMOST = static_cast<HWND>(-1);
constexpr HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
               SWP_NOACTIVATE = 0x0010, SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080;

constexpr int SW_HIDE = 0, SW_SHOW = 5;

// Window procedures as 32-bit values.
LONG AddressOf(WNDPROC proc);
LONG SetWindowLongA(HWND hWnd, int index, LONG value);
LONG GetWindowLongA(HWND hWnd, int index);
LRESULT CallWindowProcA(LONG proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Sends to the window's current procedure at once; 0 for a window that is
// not in the table.
LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Windows of the program. The layer's own creation call stands in for window
// classes and CreateWindowEx.
struct WindowSpec {
    HWND parent = 0;  // 0: a top-level window
    int x = 0, y = 0, width = 1, height = 1;  // pixels; for top-level windows the client area
    std::string caption;
    WNDPROC proc = nullptr;
    uint32_t background = 0xC0C0C0;  // 0xRRGGBB; ignored for GL windows
    bool gl = false;                 // may carry an OpenGL surface
    int borderWidth = 0;             // child windows: a plain border in pixels
    bool visible = false;
    // Top-level windows only.
    bool decorated = true;   // title bar and frame from the window manager
    bool resizable = true;
    bool closeBoxOnly = false;  // no minimise or maximise button
    bool skipTaskbar = false;
    // The position centres the window; a window manager keeps the whole
    // window, frame included, centred on that point.
    bool centred = false;
    bool topmost = false;
    bool fullscreen = false;
    std::vector<unsigned long> icon;  // _NET_WM_ICON data: width, height, ARGB pixels
};
HWND CreateLayerWindow(const WindowSpec& spec);
// Lists a top-level window in the task bar and pager, or takes it out: what
// WindowSpec::skipTaskbar sets at creation, changed later.
BOOL SetTaskbarEntry(HWND hWnd, bool listed);
BOOL DestroyWindow(HWND hWnd);
BOOL ShowWindow(HWND hWnd, int cmd);
BOOL IsWindowVisible(HWND hWnd);
BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL repaint);
BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase);
BOOL SetWindowTextA(HWND hWnd, const char* text);
HWND GetParent(HWND hWnd);
// True for a window of the program (in the table).
bool IsLayerWindow(HWND hWnd);
// The window of the program's table that holds the given X window, or its
// top-level ancestor in the table.
HWND GetTopLevel(HWND hWnd);

// Foreign windows too. X errors are trapped: a vanished window is a failure.
HWND SetParent(HWND child, HWND newParent);
BOOL GetClientRect(HWND hWnd, RECT* rect);
BOOL IsWindow(HWND hWnd);
HWND FindWindowA(const char* className, const char* windowName);

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);

// Focus and activation.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
HWND GetActiveWindow();

// Pointer.
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// Keyboard: whether VK_SHIFT, VK_CONTROL or VK_MENU is down at the call (the
// high bit, 0x8000); every other key reads as 0, and so does the "pressed
// since the last call" bit.
SHORT GetAsyncKeyState(int virtKey);

// Window timers: a 64 Hz clock; a due timer fires once, never in a burst.
UINT SetTimer(HWND hWnd, UINT id, UINT elapseMs, void* unused);
BOOL KillTimer(HWND hWnd, UINT id);

// Message boxes: a small modal window with the caption (NULL: "Error"), the
// text, one OK button and, for MB_ICONHAND, a stop icon. Return, Esc, Space, a
// click on OK or closing it dismisses it; events of the program's other
// windows wait until then. It is owned (WM_TRANSIENT_FOR) by owner when that
// names an existing window, of the program or not. Caption and text also go
// to standard error as "caption: text", with no display at all only there.
// Every style shows the one OK button (no other button set, no other icon)
// and the result is IDOK.
constexpr UINT MB_OK = 0x00000000, MB_ICONHAND = 0x00000010, MB_ICONSTOP = MB_ICONHAND,
               MB_ICONERROR = MB_ICONHAND, MB_ICONMASK = 0x000000F0;
constexpr int IDOK = 1;
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

namespace win32 {
// The screen, in pixels, and its dots per inch (Xft.dpi, else 96).
int ScreenWidth();
int ScreenHeight();
double ScreenDpi();
// True when an X display could be opened (the first call tries).
bool HaveDisplay();
// Handles pending X events, posted messages and due timers, waiting at most
// timeoutMs for the first one. Returns after dispatching what was there.
void PumpMessages(int timeoutMs);
// Flushes the X connection (the end statement does it before it exits).
void Flush();
// Calls of SetWindowLongA since the start, refused ones included (for tests).
unsigned long SetWindowLongCount();

// For in-process tests: while recording, MessageBoxA writes to standard
// error and records the box instead of showing it.
struct ShownMessageBox {
    std::string caption, text;
    UINT type;
    HWND owner;
};
void RecordMessageBoxes(bool on);
const std::vector<ShownMessageBox>& MessageBoxes();
}  // namespace win32

// The X11 layer's own state, shared by platform/win32's source files only.
//
// Provides: the one Layer record (the display, the visual that windows are
// made with, atoms, the window table with one WindowRecord per window of the
// program, timers, posted messages), error traps around X calls, the message
// dispatch, and the Xft font and text helpers that gdi32 and the message box
// share.
//
// Left out: anything for the rest of the program. Nothing outside
// platform/win32 includes this header (tests aside): the program and the
// forms run time see the layer through the public headers only.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/glx.h>
#include <X11/Xft/Xft.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "win32/user32.h"

namespace win32::x11 {

using Clock = std::chrono::steady_clock;

// A window's device context: what SelectObject, SetTextColor, SetBkColor and
// SetBkMode set, for the window's life.
struct DcState {
    HGDIOBJ font = 0;               // 0: the layer's GUI font
    uint32_t textColor = 0x000000;  // COLORREF, 0x00BBGGRR
    uint32_t bkColor = 0xFFFFFF;
    int bkMode = 2;  // OPAQUE
};

struct WindowRecord {
    HWND hwnd = 0;
    HWND parent = 0;  // 0 for top-level windows; may be a foreign window after SetParent
    bool topLevel = false;
    bool fixedSize = false;  // top-level: the size hints pin the size
    bool centred = false;    // top-level: its frame is centred where the window is asked to be
    int x = 0, y = 0;        // the place last asked for, in the parent
    bool framePlaced = false;  // centred once the frame's extents were asked
    bool gl = false;
    LONG proc = 0;
    std::string caption;
    bool visible = false;
    bool mapped = false;
    bool focusOnMap = false;
    int width = 1, height = 1;
    int reportedWidth = -1, reportedHeight = -1;  // last size sent as WM_SIZE
    // Pixel format (1-based) and its configuration once SetPixelFormat ran.
    int pixelFormat = 0;
    GLXFBConfig config = nullptr;
    DcState dc;
};

// A window timer on the 64 Hz clock (win32/timers.h); moments in
// nanoseconds since the epoch, which is tick 0.
struct TimerRecord {
    HWND hwnd;
    UINT id;
    int64_t setNs;
    int64_t periodTicks;
    int64_t dueTick;
};

struct PostedMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

struct Atoms {
    Atom wmProtocols, wmDeleteWindow, wmState, netWmName, utf8String, netWmState, netWmStateAbove,
        netWmStateSkipTaskbar, netWmStateSkipPager, netWmStateFullscreen, netWmIcon, motifWmHints,
        netActiveWindow, netWmWindowType, netWmWindowTypeDialog, netSupported, netSupportingWmCheck,
        netRequestFrameExtents, netFrameExtents;
};

struct Layer {
    bool tried = false;
    Display* dpy = nullptr;
    int screen = 0;
    Window root = 0;
    // The visual that windows which may carry GL are made with.
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    Atoms atoms{};

    std::map<HWND, WindowRecord> windows;
    std::vector<WNDPROC> procs;
    std::vector<TimerRecord> timers;
    std::deque<PostedMessage> posted;
    std::deque<XEvent> deferred;  // events that arrived while a modal box ran

    int cursorCount = 0;
    Cursor blankCursor = 0;
    HWND focus = 0;         // window given the focus by SetFocus
    HWND activeTop = 0;     // top-level of the program that holds the X focus
    Clock::time_point epoch = Clock::now();

    // X errors trapped since the last TrapErrors().
    int lastError = 0;

    // The modifier bit of Num Lock; -1 until read from the modifier map.
    int numLockMask = -1;

    // Pixel values of the colormap by 0xRRGGBB, as the server allocated them.
    std::map<uint32_t, unsigned long> pixels;
};

Layer& L();
// The display, opened at first use; nullptr when there is none.
Display* Dpy();

// Traps X errors around a call: Begin, the calls, then End returns the first
// error code (0 when none), after a round trip so that the error has arrived.
void BeginTrap();
int EndTrap();

WindowRecord* Find(HWND h);
// The colormap's pixel for 0xRRGGBB (a shared colour cell, allocated once).
unsigned long ColourPixel(Display* d, uint32_t rgb);
void Dispatch(const XEvent& ev);
// The virtual-key code of a key press or release (keyboard.cpp); never 0.
int VirtualKey(const XKeyEvent& ev);
// The keyboard or modifier map changed (MappingNotify).
void KeyboardMappingChanged(XMappingEvent& ev);
// Sends WM_TIMER for every timer that is due, once each; true if any was.
bool FireDueTimers();
// When the next timer falls due, or otherwise when there is none sooner.
Clock::time_point NextTimerDue(Clock::time_point otherwise);
void ApplyCursor(HWND h);
void RequestFocus(HWND h);
// Adds or removes one or two _NET_WM_STATE atoms of a top-level window.
void ChangeNetWmState(HWND h, bool on, Atom first, Atom second = 0);

// The layer's GUI font: the message box's, and a device context's until
// another font is selected into it.
inline constexpr const char* kGuiFace = "Liberation Sans";
inline constexpr int kGuiPixelHeight = 13;
// A font by face ("" for any), size in pixels (the em), weight (OpenType
// 1..1000, 0 for any), slant and fontconfig language ("" for any); nullptr
// when there is no display or no font at all.
XftFont* OpenFont(const std::string& face, double pixelSize, int weight, bool italic, const char* lang);
// UTF-8 text with its baseline at y, in 0xRRGGBB.
void DrawText(Drawable d, XftFont* font, int x, int baseline, const std::string& text, uint32_t rgb);
// The advance of UTF-8 text in pixels.
int TextWidth(XftFont* font, const std::string& text);

}  // namespace win32::x11

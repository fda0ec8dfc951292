// The window table, window procedures, messages, windows of the program and
// foreign ones, focus and the pointer. The message loop is message_loop.cpp.
#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <thread>

#include "win32/dll.h"
#include "win32/startup_lock.h"
#include "win32/x11_layer.h"

namespace win32::x11 {

namespace {

int OnXError(Display*, XErrorEvent* e) {
    // The known races (a preview host that vanished, a window that went away
    // between two calls) must never end the program: record and go on.
    if (L().lastError == 0) L().lastError = e->error_code;
    return 0;
}

int OnXIOError(Display*) {
    std::fputs("velunra: the connection to the X server was lost\n", stderr);
    std::_Exit(1);
}

// A round trip through Xlib: when the server is gone, Xlib reports it to
// OnXIOError, which ends the program as a lost connection.
void CheckConnection(Display* d) { XSync(d, False); }

// All in one round trip.
void InternAtoms(Display* d, Atoms& a) {
    struct Name {
        const char* name;
        Atom* atom;
    };
    const Name names[] = {
        {"WM_PROTOCOLS", &a.wmProtocols},
        {"WM_DELETE_WINDOW", &a.wmDeleteWindow},
        {"WM_STATE", &a.wmState},
        {"_NET_WM_NAME", &a.netWmName},
        {"UTF8_STRING", &a.utf8String},
        {"_NET_WM_STATE", &a.netWmState},
        {"_NET_WM_STATE_ABOVE", &a.netWmStateAbove},
        {"_NET_WM_STATE_SKIP_TASKBAR", &a.netWmStateSkipTaskbar},
        {"_NET_WM_STATE_SKIP_PAGER", &a.netWmStateSkipPager},
        {"_NET_WM_STATE_FULLSCREEN", &a.netWmStateFullscreen},
        {"_NET_WM_ICON", &a.netWmIcon},
        {"_MOTIF_WM_HINTS", &a.motifWmHints},
        {"_NET_ACTIVE_WINDOW", &a.netActiveWindow},
        {"_NET_WM_WINDOW_TYPE", &a.netWmWindowType},
        {"_NET_WM_WINDOW_TYPE_DIALOG", &a.netWmWindowTypeDialog},
        {"_NET_SUPPORTED", &a.netSupported},
        {"_NET_SUPPORTING_WM_CHECK", &a.netSupportingWmCheck},
        {"_NET_REQUEST_FRAME_EXTENTS", &a.netRequestFrameExtents},
        {"_NET_FRAME_EXTENTS", &a.netFrameExtents},
    };
    constexpr int n = sizeof names / sizeof names[0];
    char* text[n];
    Atom atoms[n] = {};
    for (int i = 0; i < n; ++i) text[i] = const_cast<char*>(names[i].name);
    XInternAtoms(d, text, n, False, atoms);
    for (int i = 0; i < n; ++i) *names[i].atom = atoms[i];
}

// The visual for windows that may carry GL: one that a double-buffered RGBA
// configuration with 24 colour and 24 depth bits draws to.
void ChooseVisual(Layer& l) {
    l.visual = DefaultVisual(l.dpy, l.screen);
    l.depth = DefaultDepth(l.dpy, l.screen);
    l.colormap = DefaultColormap(l.dpy, l.screen);
    const int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                         GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                         GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    int n = 0;
    int errorBase, eventBase;
    // No GLX or no configuration may also mean that the server died during
    // the exchange: tell the two apart before going on without GL.
    if (!glXQueryExtension(l.dpy, &errorBase, &eventBase)) return CheckConnection(l.dpy);
    GLXFBConfig* configs = glXChooseFBConfig(l.dpy, l.screen, attrs, &n);
    if (!configs || n == 0) {
        if (configs) XFree(configs);
        return CheckConnection(l.dpy);
    }
    for (int i = 0; i < n; ++i) {
        XVisualInfo* vi = glXGetVisualFromFBConfig(l.dpy, configs[i]);
        if (!vi) continue;
        // Prefer a visual of the default depth so that re-parenting into and
        // drawing with other programs' windows stays simple.
        if (vi->depth == l.depth || i == n - 1) {
            l.visual = vi->visual;
            l.depth = vi->depth;
            l.colormap = vi->visual == DefaultVisual(l.dpy, l.screen)
                             ? DefaultColormap(l.dpy, l.screen)
                             : XCreateColormap(l.dpy, l.root, vi->visual, AllocNone);
            XFree(vi);
            break;
        }
        XFree(vi);
    }
    XFree(configs);
}

}  // namespace

Layer& L() {
    static Layer layer;
    return layer;
}

Display* Dpy() {
    Layer& l = L();
    if (l.tried) return l.dpy;
    l.tried = true;
    l.dpy = XOpenDisplay(nullptr);
    if (!l.dpy) return nullptr;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIOError);
    l.screen = DefaultScreen(l.dpy);
    l.root = RootWindow(l.dpy, l.screen);
    InternAtoms(l.dpy, l.atoms);
    // The GLX set-up is a long exchange (it loads the driver) that trusts the
    // server's replies: start it only on a connection known to be alive.
    CheckConnection(l.dpy);
    ChooseVisual(l);
    static char blank[8] = {0};
    Pixmap p = XCreateBitmapFromData(l.dpy, l.root, blank, 8, 8);
    XColor black{};
    l.blankCursor = XCreatePixmapCursor(l.dpy, p, p, &black, &black, 0, 0);
    XFreePixmap(l.dpy, p);
    return l.dpy;
}

namespace {
// A round trip, unless the server has answered for every request sent so far
// (the last one had a reply): then each error of theirs has been handled.
void Settle() {
    Display* d = Dpy();
    if (d && XNextRequest(d) - 1 != XLastKnownRequestProcessed(d)) XSync(d, False);
}
}  // namespace

void BeginTrap() {
    Settle();
    L().lastError = 0;
}

int EndTrap() {
    Settle();
    int e = L().lastError;
    L().lastError = 0;
    return e;
}

WindowRecord* Find(HWND h) {
    auto it = L().windows.find(h);
    return it == L().windows.end() ? nullptr : &it->second;
}

unsigned long ColourPixel(Display* d, uint32_t rgb) {
    auto& pixels = L().pixels;
    if (auto it = pixels.find(rgb); it != pixels.end()) return it->second;
    XColor c{};
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257);
    c.blue = static_cast<unsigned short>((rgb & 0xFF) * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    // A colour the colormap cannot give is not kept: the next call asks again.
    if (!XAllocColor(d, L().colormap, &c)) return c.pixel;
    return pixels[rgb] = c.pixel;
}

void ApplyCursor(HWND h) {
    Display* d = Dpy();
    if (!d) return;
    if (L().cursorCount < 0) XDefineCursor(d, h, L().blankCursor);
    else XUndefineCursor(d, h);
}

void RequestFocus(HWND h) {
    Display* d = Dpy();
    WindowRecord* r = Find(h);
    if (!d || !r) return;
    XWindowAttributes wa{};
    BeginTrap();
    bool viewable = XGetWindowAttributes(d, h, &wa) && wa.map_state == IsViewable;
    EndTrap();
    if (!viewable) {
        r->focusOnMap = true;
        return;
    }
    BeginTrap();
    XSetInputFocus(d, h, RevertToParent, CurrentTime);
    EndTrap();
}

}  // namespace win32::x11

using namespace win32::x11;

// ---- Window procedures -------------------------------------------------------

namespace {
constexpr LONG kProcBase = 0x00A10000;  // procedure values: recognisable, never 0

WNDPROC ProcFromLong(LONG v) {
    auto& procs = L().procs;
    LONG i = v - kProcBase;
    if (i < 0 || i >= static_cast<LONG>(procs.size())) return nullptr;
    return procs[i];
}
}  // namespace

LONG AddressOf(WNDPROC proc) {
    if (!proc) return 0;
    auto& procs = L().procs;
    auto it = std::find(procs.begin(), procs.end(), proc);
    if (it != procs.end()) return kProcBase + static_cast<LONG>(it - procs.begin());
    procs.push_back(proc);
    return kProcBase + static_cast<LONG>(procs.size() - 1);
}

namespace {
unsigned long setWindowLongCalls = 0;
}  // namespace

unsigned long win32::SetWindowLongCount() { return setWindowLongCalls; }

LONG SetWindowLongA(HWND hWnd, int index, LONG value) {
    ++setWindowLongCalls;
    WindowRecord* r = Find(hWnd);
    if (!r || index != GWL_WNDPROC || !ProcFromLong(value)) return 0;
    LONG old = r->proc;
    r->proc = value;
    return old;
}

LONG GetWindowLongA(HWND hWnd, int index) {
    WindowRecord* r = Find(hWnd);
    return r && index == GWL_WNDPROC ? r->proc : 0;
}

LRESULT CallWindowProcA(LONG proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC p = ProcFromLong(proc);
    return p ? p(hWnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND hWnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(hWnd);
    return 0;
}

LRESULT SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Find(hWnd);
    if (!r) return 0;
    return CallWindowProcA(r->proc, hWnd, msg, wParam, lParam);
}

BOOL PostMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!Find(hWnd)) return FALSE;
    L().posted.push_back({hWnd, msg, wParam, lParam});
    return TRUE;
}

// ---- Windows of the program --------------------------------------------------

namespace {

void SetStateAtoms(Display* d, Window w, const WindowSpec& s) {
    const Atoms& a = L().atoms;
    std::vector<Atom> states;
    if (s.topmost) states.push_back(a.netWmStateAbove);
    if (s.skipTaskbar) {
        states.push_back(a.netWmStateSkipTaskbar);
        states.push_back(a.netWmStateSkipPager);
    }
    if (s.fullscreen) states.push_back(a.netWmStateFullscreen);
    XChangeProperty(d, w, a.netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()), static_cast<int>(states.size()));
}

// Position and size as the program asks them, and for a window of fixed
// size the only size the window manager may give it. A centred window is
// placed by the layer itself, frame included (see CentreFrame): the manager
// must keep the window where it is put (static gravity).
void SetSizeHints(Display* d, Window w, int x, int y, int width, int height, const WindowRecord& r) {
    XSizeHints* sh = XAllocSizeHints();
    sh->flags = PPosition | PSize | USPosition | USSize;
    if (r.centred) {
        sh->flags |= PWinGravity;
        sh->win_gravity = StaticGravity;
    }
    sh->x = x;
    sh->y = y;
    sh->width = std::max(1, width);
    sh->height = std::max(1, height);
    if (r.fixedSize) {
        sh->flags |= PMinSize | PMaxSize;
        sh->min_width = sh->max_width = sh->width;
        sh->min_height = sh->max_height = sh->height;
    }
    XSetWMNormalHints(d, w, sh);
    XFree(sh);
}

// The caption (UTF-8) as WM_NAME, in the text type it fits, and as _NET_WM_NAME.
void SetCaption(Display* d, Window w, const std::string& caption) {
    const Atoms& a = L().atoms;
    // ASCII is a STRING as it stands; other text is converted, which first
    // loads Xlib's locale tables (most of a millisecond).
    if (std::all_of(caption.begin(), caption.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        XStoreName(d, w, caption.c_str());
    } else {
        XTextProperty tp{};
        char* name = const_cast<char*>(caption.c_str());
        if (Xutf8TextListToTextProperty(d, &name, 1, XStdICCTextStyle, &tp) >= Success) {
            XSetWMName(d, w, &tp);
            XFree(tp.value);
        }
    }
    XChangeProperty(d, w, a.netWmName, a.utf8String, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(caption.data()), static_cast<int>(caption.size()));
}

void SetTopLevelProperties(Display* d, Window w, const WindowSpec& s, const WindowRecord& r) {
    const Atoms& a = L().atoms;
    SetCaption(d, w, s.caption);
    XClassHint ch{const_cast<char*>("velunra"), const_cast<char*>("Velunra")};
    XSetClassHint(d, w, &ch);
    Atom protocols[] = {a.wmDeleteWindow};
    XSetWMProtocols(d, w, protocols, 1);

    // _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
    long hints[5] = {0, 0, 0, 0, 0};
    if (!s.decorated) {
        hints[0] = 2;  // decorations given
        hints[2] = 0;
    } else if (s.closeBoxOnly) {
        hints[0] = 1 | 2;             // functions and decorations given
        hints[1] = 4 | 32;            // move, close
        hints[2] = 2 | 8 | 16;        // border, title, menu
    }
    if (hints[0])
        XChangeProperty(d, w, a.motifWmHints, a.motifWmHints, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(hints), 5);

    SetSizeHints(d, w, s.x, s.y, s.width, s.height, r);

    SetStateAtoms(d, w, s);
    if (!s.icon.empty())
        XChangeProperty(d, w, a.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s.icon.data()),
                        static_cast<int>(s.icon.size()));
}

// A property of 32-bit items, or nothing when the window lacks it.
std::vector<long> LongProperty(Display* d, Window w, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    BeginTrap();
    const int status = XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual, &format, &n, &after, &data);
    EndTrap();
    if (status == Success && data && actual == type && format == 32)
        items.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return items;
}

// True when a running window manager will say the size of its frame before
// the window is mapped (EWMH: _NET_REQUEST_FRAME_EXTENTS). A manager that
// has gone leaves no check window behind.
bool ManagerTellsFrameExtents(Display* d) {
    const Layer& l = L();
    const std::vector<long> check = LongProperty(d, l.root, l.atoms.netSupportingWmCheck, XA_WINDOW);
    if (check.size() != 1) return false;
    const Window manager = static_cast<Window>(check[0]);
    const std::vector<long> self = LongProperty(d, manager, l.atoms.netSupportingWmCheck, XA_WINDOW);
    if (self.size() != 1 || static_cast<Window>(self[0]) != manager) return false;
    const std::vector<long> supported = LongProperty(d, l.root, l.atoms.netSupported, XA_ATOM);
    const auto has = [&](Atom a) { return std::find(supported.begin(), supported.end(), static_cast<long>(a)) != supported.end(); };
    return has(l.atoms.netRequestFrameExtents) && has(l.atoms.netFrameExtents);
}

// Before a centred window is first mapped: asks the manager for its frame's
// extents (left, right, top, bottom) and moves the window so that the whole
// frame is centred where the window itself would have been. Without a
// manager, or when it does not answer, the window stays where it is.
void CentreFrame(Display* d, WindowRecord& r) {
    const Layer& l = L();
    if (!ManagerTellsFrameExtents(d)) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = r.hwnd;
    ev.xclient.message_type = l.atoms.netRequestFrameExtents;
    ev.xclient.format = 32;
    XSendEvent(d, l.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    std::vector<long> extents;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while ((extents = LongProperty(d, r.hwnd, l.atoms.netFrameExtents, XA_CARDINAL)).size() != 4 &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (extents.size() != 4) return;
    const long left = extents[0], right = extents[1], top = extents[2], bottom = extents[3];
    r.x += static_cast<int>((left - right) / 2);
    r.y += static_cast<int>((top - bottom) / 2);
    SetSizeHints(d, r.hwnd, r.x, r.y, r.width, r.height, r);
    XMoveWindow(d, r.hwnd, r.x, r.y);
}

// A top-level window is about to carry a caption that another copy's
// FindWindowA looks for: made under the start-up lock.
void CaptionComing(const std::string& caption) {
    if (!caption.empty()) win32::LockStartup();
}

// Another copy's FindWindowA sees the caption from here on: the start-up is
// over once the server has it.
void CaptionShown(Display* d, const std::string& caption) {
    if (caption.empty()) return;
    if (win32::InStartup()) XSync(d, False);
    win32::EndStartup();
}

}  // namespace

HWND CreateLayerWindow(const WindowSpec& s) {
    Display* d = Dpy();
    if (!d) return 0;
    Layer& l = L();
    Window parent = s.parent ? s.parent : l.root;
    XSetWindowAttributes swa{};
    unsigned long mask = CWColormap | CWBorderPixel | CWEventMask | CWBitGravity;
    swa.colormap = l.colormap;
    swa.border_pixel = 0;
    swa.bit_gravity = NorthWestGravity;
    swa.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                     ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | FocusChangeMask;
    if (!s.gl) {
        mask |= CWBackPixel;
        swa.background_pixel = ColourPixel(d, s.background);
    }
    if (s.parent == 0) CaptionComing(s.caption);
    BeginTrap();
    Window w = XCreateWindow(d, parent, s.x, s.y, static_cast<unsigned>(std::max(1, s.width)),
                             static_cast<unsigned>(std::max(1, s.height)),
                             static_cast<unsigned>(std::max(0, s.borderWidth)), l.depth, InputOutput,
                             l.visual, mask, &swa);
    if (EndTrap() || !w) return 0;

    WindowRecord r;
    r.hwnd = static_cast<HWND>(w);
    r.parent = s.parent;
    r.topLevel = s.parent == 0;
    r.fixedSize = r.topLevel && !s.resizable;
    r.centred = r.topLevel && s.centred;
    r.x = s.x;
    r.y = s.y;
    r.gl = s.gl;
    r.proc = AddressOf(s.proc);
    r.caption = s.caption;
    r.width = std::max(1, s.width);
    r.height = std::max(1, s.height);
    if (r.topLevel) SetTopLevelProperties(d, w, s, r);
    l.windows[r.hwnd] = r;
    if (r.topLevel) CaptionShown(d, r.caption);
    // A new window shows its parent's pointer already.
    if (l.cursorCount < 0) ApplyCursor(r.hwnd);
    if (s.visible) ShowWindow(r.hwnd, SW_SHOW);
    return r.hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    if (!r) return FALSE;
    // The window and every child of the table below it go.
    std::vector<HWND> gone{hWnd};
    for (size_t i = 0; i < gone.size(); ++i)
        for (auto& [h, rec] : L().windows)
            if (rec.parent == gone[i] && std::find(gone.begin(), gone.end(), h) == gone.end())
                gone.push_back(h);
    for (HWND h : gone) SendMessageA(h, WM_DESTROY, 0, 0);
    Display* d = Dpy();
    BeginTrap();
    XDestroyWindow(d, hWnd);
    EndTrap();
    auto& timers = L().timers;
    for (HWND h : gone) {
        timers.erase(std::remove_if(timers.begin(), timers.end(), [h](auto& t) { return t.hwnd == h; }),
                     timers.end());
        L().windows.erase(h);
        if (L().focus == h) L().focus = 0;
        if (L().activeTop == h) L().activeTop = 0;
    }
    return TRUE;
}

BOOL ShowWindow(HWND hWnd, int cmd) {
    WindowRecord* r = Find(hWnd);
    Display* d = Dpy();
    if (!r || !d) return FALSE;
    BOOL was = r->visible;
    if (cmd != SW_HIDE && r->centred && !r->framePlaced) {
        r->framePlaced = true;
        CentreFrame(d, *r);
    }
    BeginTrap();
    if (cmd == SW_HIDE) {
        r->visible = false;
        XUnmapWindow(d, hWnd);
    } else {
        r->visible = true;
        XMapWindow(d, hWnd);
        if (r->topLevel) XRaiseWindow(d, hWnd);
    }
    EndTrap();
    return was;
}

BOOL IsWindowVisible(HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    return r && r->visible;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int width, int height, BOOL) {
    WindowRecord* r = Find(hWnd);
    Display* d = Dpy();
    if (!r || !d) return FALSE;
    r->x = x;
    r->y = y;
    r->width = std::max(1, width);
    r->height = std::max(1, height);
    BeginTrap();
    if (r->topLevel) SetSizeHints(d, hWnd, x, y, r->width, r->height, *r);
    XMoveResizeWindow(d, hWnd, x, y, static_cast<unsigned>(r->width), static_cast<unsigned>(r->height));
    return EndTrap() == 0;
}

BOOL InvalidateRect(HWND hWnd, const RECT*, BOOL) {
    if (!Find(hWnd)) return FALSE;
    // Coalesce: one WM_PAINT per window in the queue.
    for (auto& p : L().posted)
        if (p.hwnd == hWnd && p.msg == WM_PAINT) return TRUE;
    return PostMessageA(hWnd, WM_PAINT, 0, 0);
}

BOOL SetWindowTextA(HWND hWnd, const char* text) {
    WindowRecord* r = Find(hWnd);
    Display* d = Dpy();
    if (!r || !d) return FALSE;
    r->caption = text ? text : "";
    if (r->topLevel) {
        CaptionComing(r->caption);
        SetCaption(d, hWnd, r->caption);
        CaptionShown(d, r->caption);
    }
    return TRUE;
}

HWND GetParent(HWND hWnd) {
    WindowRecord* r = Find(hWnd);
    return r ? r->parent : 0;
}

bool IsLayerWindow(HWND hWnd) { return Find(hWnd) != nullptr; }

HWND GetTopLevel(HWND hWnd) {
    // Walk up through the table; a window re-parented into a foreign window
    // counts as its own top.
    for (int guard = 0; guard < 64; ++guard) {
        WindowRecord* r = Find(hWnd);
        if (!r) return 0;
        if (r->topLevel || !Find(r->parent)) return hWnd;
        hWnd = r->parent;
    }
    return 0;
}

// ---- Foreign windows too -----------------------------------------------------

HWND SetParent(HWND child, HWND newParent) {
    Display* d = Dpy();
    if (!d) return 0;
    Layer& l = L();
    Window target = newParent ? newParent : l.root;
    WindowRecord* r = Find(child);
    HWND old = r ? r->parent : 0;
    BeginTrap();
    XReparentWindow(d, child, target, 0, 0);
    if (EndTrap()) return 0;
    if (r) {
        r->parent = newParent;
        // A window put into a parent shows there when it is meant to be seen.
        if (r->visible) {
            BeginTrap();
            XMapWindow(d, child);
            EndTrap();
        }
    }
    return old ? old : static_cast<HWND>(l.root);
}

BOOL GetClientRect(HWND hWnd, RECT* rect) {
    Display* d = Dpy();
    if (!d || !rect) return FALSE;
    XWindowAttributes wa{};
    BeginTrap();
    Status ok = XGetWindowAttributes(d, hWnd, &wa);
    if (EndTrap() || !ok) return FALSE;
    rect->left = rect->top = 0;
    rect->right = wa.width;
    rect->bottom = wa.height;
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    Display* d = Dpy();
    if (!d || hWnd == 0) return FALSE;
    XWindowAttributes wa{};
    BeginTrap();
    Status ok = XGetWindowAttributes(d, hWnd, &wa);
    return EndTrap() == 0 && ok;
}

namespace {

std::string WindowCaption(Display* d, Window w) {
    const Atoms& a = L().atoms;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string caption;
    if (XGetWindowProperty(d, w, a.netWmName, 0, 1024, False, a.utf8String, &type, &format, &n, &after,
                           &data) == Success &&
        data && type == a.utf8String) {
        caption.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return caption;
    }
    if (data) XFree(data);
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        caption = name;
        XFree(name);
    }
    return caption;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x < 0x80 && y < 0x80) {
            if (std::tolower(x) != std::tolower(y)) return false;
        } else if (x != y) {
            return false;
        }
    }
    return true;
}

// A client: a window that a window manager manages carries WM_STATE.
bool IsClient(Display* d, Window w) {
    Atom type = None;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const bool read = XGetWindowProperty(d, w, L().atoms.wmState, 0, 0, False, AnyPropertyType, &type, &format, &n,
                                         &after, &data) == Success;
    if (data) XFree(data);
    return read && type != None;
}

std::vector<Window> ChildrenOf(Display* d, Window w) {
    Window rootRet, parentRet, *kids = nullptr;
    unsigned nk = 0;
    std::vector<Window> out;
    if (XQueryTree(d, w, &rootRet, &parentRet, &kids, &nk) && kids) out.assign(kids, kids + nk);
    if (kids) XFree(kids);
    return out;
}

}  // namespace

HWND FindWindowA(const char* className, const char* windowName) {
    Display* d = Dpy();
    if (!d || !windowName) return 0;
    const std::string wanted = windowName;
    // What it finds stays true until this copy's own window is made.
    win32::LockStartup();
    // The top-level windows: each child of the root (all of them without a
    // window manager) and every client below one, at any depth: in the frames
    // of a re-parenting manager, in virtual roots, in frames inside those. A
    // client's own children are child windows, not searched. Windows that go
    // away during the search are passed over.
    struct Visit {
        Window w;
        bool rootChild;
    };
    std::vector<Visit> pending;
    BeginTrap();
    for (Window w : ChildrenOf(d, L().root)) pending.push_back({w, true});
    std::reverse(pending.begin(), pending.end());
    HWND found = 0;
    while (!pending.empty() && !found) {
        const Visit v = pending.back();
        pending.pop_back();
        const bool client = IsClient(d, v.w);
        if ((v.rootChild || client) && SameIgnoringCase(WindowCaption(d, v.w), wanted)) found = static_cast<HWND>(v.w);
        if (client) continue;
        const std::vector<Window> kids = ChildrenOf(d, v.w);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back({*it, false});
    }
    EndTrap();
    return found;
}

void win32::x11::ChangeNetWmState(HWND h, bool on, Atom first, Atom second) {
    Display* d = Dpy();
    if (!d) return;
    const Atoms& a = L().atoms;
    // The property, for a window manager that maps the window later ...
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::vector<Atom> states;
    BeginTrap();
    if (XGetWindowProperty(d, h, a.netWmState, 0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        Atom* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            if (atoms[i] != first && atoms[i] != second) states.push_back(atoms[i]);
        XFree(data);
    }
    if (on) {
        states.push_back(first);
        if (second) states.push_back(second);
    }
    XChangeProperty(d, h, a.netWmState, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    // ... and a request, for one that manages it now.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = h;
    ev.xclient.message_type = a.netWmState;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(first);
    ev.xclient.data.l[2] = static_cast<long>(second);
    ev.xclient.data.l[3] = 1;
    XSendEvent(d, L().root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    EndTrap();
}

BOOL SetTaskbarEntry(HWND hWnd, bool listed) {
    WindowRecord* r = Find(hWnd);
    if (!r || !r->topLevel || !Dpy()) return FALSE;
    const Atoms& a = L().atoms;
    ChangeNetWmState(hWnd, !listed, a.netWmStateSkipTaskbar, a.netWmStateSkipPager);
    return TRUE;
}

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WindowRecord* r = Find(hWnd);
    Display* d = Dpy();
    if (!r || !d) return FALSE;
    const Atoms& a = L().atoms;
    if (!(flags & SWP_NOSIZE) || !(flags & SWP_NOMOVE)) {
        XWindowAttributes wa{};
        XGetWindowAttributes(d, hWnd, &wa);
        int nx = (flags & SWP_NOMOVE) ? wa.x : x, ny = (flags & SWP_NOMOVE) ? wa.y : y;
        int nw = (flags & SWP_NOSIZE) ? wa.width : cx, nh = (flags & SWP_NOSIZE) ? wa.height : cy;
        MoveWindow(hWnd, nx, ny, nw, nh, TRUE);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
    if (r->topLevel && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)) {
        const bool above = insertAfter == HWND_TOPMOST;
        ChangeNetWmState(hWnd, above, a.netWmStateAbove);
        // And a plain raise for a server without a window manager.
        if (above) XRaiseWindow(d, hWnd);
    }
    XFlush(d);
    return TRUE;
}

// ---- Focus and activation ----------------------------------------------------

HWND SetFocus(HWND hWnd) {
    HWND old = L().focus;
    if (!Find(hWnd)) return 0;
    L().focus = hWnd;
    // As on the desktop, a program moves the focus among its own windows but
    // never takes it from another program (or from nobody): only while one of
    // its windows holds the X focus. A form being shown gets it on its map.
    // The tour asks on every tick, mostly for the window that has it already.
    Display* d = Dpy();
    Window current = 0;
    int revert = 0;
    if (d) XGetInputFocus(d, &current, &revert);
    if (current != hWnd && GetActiveWindow() != 0) RequestFocus(hWnd);
    return old;
}

HWND GetFocus() { return L().focus; }

HWND GetActiveWindow() {
    Display* d = Dpy();
    if (!d) return 0;
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    if (w == None || w == PointerRoot) return 0;
    // The focus may sit on a window of the program, a child of one, or a
    // child X window that is not in the table (walk up the X tree).
    for (int guard = 0; guard < 32 && w && w != L().root; ++guard) {
        if (Find(static_cast<HWND>(w))) return GetTopLevel(static_cast<HWND>(w));
        Window rootRet, parentRet, *kids = nullptr;
        unsigned nk = 0;
        BeginTrap();
        Status ok = XQueryTree(d, w, &rootRet, &parentRet, &kids, &nk);
        EndTrap();
        if (kids) XFree(kids);
        if (!ok) return 0;
        w = parentRet;
    }
    return 0;
}

// ---- Pointer -----------------------------------------------------------------

int ShowCursor(BOOL show) {
    Layer& l = L();
    const bool wasHidden = l.cursorCount < 0;
    l.cursorCount += show ? 1 : -1;
    if (wasHidden != (l.cursorCount < 0) && Dpy()) {
        for (auto& [h, r] : l.windows) ApplyCursor(h);
        XFlush(l.dpy);
    }
    return l.cursorCount;
}

BOOL GetCursorPos(POINT* point) {
    Display* d = Dpy();
    if (!d || !point) return FALSE;
    Window rootRet, childRet;
    int rx, ry, wx, wy;
    unsigned mask;
    if (!XQueryPointer(d, L().root, &rootRet, &childRet, &rx, &ry, &wx, &wy, &mask)) return FALSE;
    point->x = rx;
    point->y = ry;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    Display* d = Dpy();
    if (!d) return FALSE;
    XWarpPointer(d, None, L().root, 0, 0, 0, 0, x, y);
    XFlush(d);
    return TRUE;
}

// ---- Keyboard ----------------------------------------------------------------

SHORT GetAsyncKeyState(int virtKey) {
    unsigned modifier = 0;
    switch (virtKey) {
    case VK_SHIFT: modifier = ShiftMask; break;
    case VK_CONTROL: modifier = ControlMask; break;
    case VK_MENU: modifier = Mod1Mask; break;
    default: return 0;
    }
    Display* d = Dpy();
    if (!d) return 0;
    Window rootRet, childRet;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, L().root, &rootRet, &childRet, &rx, &ry, &wx, &wy, &mask);
    return (mask & modifier) ? static_cast<SHORT>(0x8000) : SHORT{0};
}

int win32::ScreenWidth() {
    Display* d = Dpy();
    return d ? DisplayWidth(d, L().screen) : 1024;
}

int win32::ScreenHeight() {
    Display* d = Dpy();
    return d ? DisplayHeight(d, L().screen) : 768;
}

double win32::ScreenDpi() {
    Display* d = Dpy();
    if (!d) return 96.0;
    if (const char* v = XGetDefault(d, "Xft", "dpi")) {
        double dpi = std::atof(v);
        if (dpi >= 24 && dpi <= 960) return dpi;
    }
    return 96.0;
}

bool win32::HaveDisplay() { return Dpy() != nullptr; }

namespace {
const win32::ExportRegistrar kUser32("user32", {
    {"SetWindowLongA", reinterpret_cast<void*>(&SetWindowLongA)},
    {"CallWindowProcA", reinterpret_cast<void*>(&CallWindowProcA)},
    {"SetParent", reinterpret_cast<void*>(&SetParent)},
    {"GetClientRect", reinterpret_cast<void*>(&GetClientRect)},
    {"IsWindow", reinterpret_cast<void*>(&IsWindow)},
    {"FindWindowA", reinterpret_cast<void*>(&FindWindowA)},
    {"SetWindowPos", reinterpret_cast<void*>(&SetWindowPos)},
    {"ShowCursor", reinterpret_cast<void*>(&ShowCursor)},
    {"GetCursorPos", reinterpret_cast<void*>(&GetCursorPos)},
    {"SetCursorPos", reinterpret_cast<void*>(&SetCursorPos)},
    {"GetActiveWindow", reinterpret_cast<void*>(&GetActiveWindow)},
    {"SendMessageA", reinterpret_cast<void*>(&SendMessageA)},
});
}  // namespace

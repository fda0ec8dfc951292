// The message loop: X events become the layer's messages, posted messages and
// due window timers (timers.cpp) are delivered, all from one pump.
#include <poll.h>

#include <algorithm>

#include "win32/x11_layer.h"

using namespace win32::x11;
// ---- The message pump --------------------------------------------------------

namespace {

// Turns X events into window messages and delivers them together with posted messages and timers.
// PumpMessages drains the deferred events, the X queue and the posted messages in that order,
// fires due timers, and sleeps in poll only when none of these had work. Dispatch looks up the
// event's window and calls its handler through SendMessageA, so handlers run inside the pump and
// may change the shared layer state, such as the focus, the window table and the queues, while it
// works.
WORD KeyState(unsigned state) {
    WORD w = 0;
    if (state & Button1Mask) w |= MK_LBUTTON;
    if (state & Button3Mask) w |= MK_RBUTTON;
    if (state & Button2Mask) w |= MK_MBUTTON;
    if (state & ShiftMask) w |= MK_SHIFT;
    if (state & ControlMask) w |= MK_CONTROL;
    return w;
}

// Packs x into the low word and y into the high word as signed 16-bit values: (-5, 10) becomes
// 0x000AFFFB. Negative positions occur when a drag leaves the window.
LPARAM Coords(int x, int y) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<int16_t>(x)),
                                        static_cast<WORD>(static_cast<int16_t>(y))));
}

// Keys and the wheel go to the window that holds the focus, as on the desktop
// the program was written for; X may report them on a child under the pointer.
HWND InputTarget(HWND eventWindow) {
    // The remembered focus counts only while its window is still in the table and belongs to the
    // same top-level window as the event.
    HWND f = L().focus;
    if (f && Find(f) && GetTopLevel(f) == GetTopLevel(eventWindow)) return f;
    return eventWindow;
}

void TrackActivation() {
    Layer& l = L();
    HWND now = GetActiveWindow();
    if (now == l.activeTop) return;
    HWND before = l.activeTop;
    // Stored before the messages go out, so a handler that leads back here finds nothing left to
    // report.
    l.activeTop = now;
    // The old window may have been destroyed meanwhile, so it is looked up again. When no window
    // is active now, only this message is sent.
    if (before && Find(before)) SendMessageA(before, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(now));
    if (now) SendMessageA(now, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(before));
}

}  // namespace

// A handler may destroy its window, so no branch uses r after it has sent a message.
void win32::x11::Dispatch(const XEvent& ev) {
    Layer& l = L();
    const HWND h = static_cast<HWND>(ev.xany.window);
    WindowRecord* r = Find(h);
    // Events of windows that are not (or no longer) in the table are dropped:
    // a preview host can vanish at any moment.
    switch (ev.type) {
    case Expose:
        if (r && ev.xexpose.count == 0) SendMessageA(h, WM_PAINT, 0, 0);
        break;
    case KeyPress:
    case KeyRelease:
        if (r)
            SendMessageA(InputTarget(h), ev.type == KeyPress ? WM_KEYDOWN : WM_KEYUP,
                         static_cast<WPARAM>(VirtualKey(ev.xkey)), 1);
        break;
    case MappingNotify:
        // A keyboard change concerns no single window, so the record is not required.
        KeyboardMappingChanged(const_cast<XMappingEvent&>(ev.xmapping));
        break;
    case MotionNotify:
        if (r) SendMessageA(h, WM_MOUSEMOVE, KeyState(ev.xmotion.state), Coords(ev.xmotion.x, ev.xmotion.y));
        break;
    case ButtonPress:
    case ButtonRelease:
        if (!r) break;
        if (ev.xbutton.button == 4 || ev.xbutton.button == 5) {
            // X reports one wheel notch as a press and a release; acting on both would scroll
            // twice.
            if (ev.type == ButtonPress) {
                // Button 4 is wheel up, 5 is wheel down. The delta goes into the high word, so
                // -120 is stored as 0xFF88, and the position is relative to the screen, unlike
                // that of other mouse messages.
                const int16_t delta = ev.xbutton.button == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
                SendMessageA(InputTarget(h), WM_MOUSEWHEEL,
                             MAKELONG(KeyState(ev.xbutton.state), static_cast<WORD>(delta)),
                             Coords(ev.xbutton.x_root, ev.xbutton.y_root));
            }
        } else {
            // Indexed by X button number, where 2 is the middle button and 3 the right. The range
            // check below keeps higher buttons out of the tables.
            static const UINT down[] = {0, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
            static const UINT up[] = {0, WM_LBUTTONUP, WM_MBUTTONUP, WM_RBUTTONUP};
            if (ev.xbutton.button >= 1 && ev.xbutton.button <= 3)
                SendMessageA(h, ev.type == ButtonPress ? down[ev.xbutton.button] : up[ev.xbutton.button],
                             KeyState(ev.xbutton.state), Coords(ev.xbutton.x, ev.xbutton.y));
        }
        break;
    case ConfigureNotify:
        if (r && r->topLevel) {
            // Only the latest size counts: the program may have resized the
            // window several times before these events were read.
            XConfigureEvent last = ev.xconfigure;
            // Takes later size events out of the queue without blocking: with 300x200, 400x200 and
            // 400x250 waiting, one WM_SIZE with 400x250 is sent.
            XEvent next;
            while (XCheckTypedWindowEvent(l.dpy, ev.xany.window, ConfigureNotify, &next)) last = next.xconfigure;
            // A plain move also arrives as ConfigureNotify; comparing with the size last reported
            // keeps it from sending WM_SIZE.
            if (last.width != r->reportedWidth || last.height != r->reportedHeight) {
                r->width = r->reportedWidth = last.width;
                r->height = r->reportedHeight = last.height;
                SendMessageA(h, WM_SIZE, 0, Coords(last.width, last.height));
            }
        }
        break;
    case MapNotify:
        if (r) {
            r->mapped = true;
            // Focus can be given only once the window is on screen. A focused child of this window
            // is preferred to the window itself.
            if (r->focusOnMap || (r->topLevel && l.focus && GetTopLevel(l.focus) == h)) {
                r->focusOnMap = false;
                HWND target = (l.focus && GetTopLevel(l.focus) == h) ? l.focus : h;
                RequestFocus(target);
            }
            // A child that was waiting for its form to show.
            for (auto& [ch, cr] : l.windows)
                if (cr.focusOnMap && GetTopLevel(ch) == h) {
                    cr.focusOnMap = false;
                    RequestFocus(ch);
                }
        }
        break;
    case UnmapNotify:
        if (r) r->mapped = false;
        break;
    case FocusIn:
    case FocusOut:
        // Both events lead here, and unchanged activation is ignored, so a focus move inside one
        // window sends nothing.
        TrackActivation();
        break;
    case ClientMessage:
        if (r && ev.xclient.message_type == l.atoms.wmProtocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == l.atoms.wmDeleteWindow)
            SendMessageA(h, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

// Returns after the first round that delivered something, or at the deadline. A timeout of zero or
// less makes one pass without waiting.
void win32::PumpMessages(int timeoutMs) {
    Layer& l = L();
    Display* d = Dpy();
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        bool did = false;
        while (!l.deferred.empty()) {
            XEvent ev = l.deferred.front();
            // Removed before dispatch, because the handler may open a message box that adds to
            // this queue, or pump again.
            l.deferred.pop_front();
            Dispatch(ev);
            did = true;
        }
        while (d && XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            Dispatch(ev);
            did = true;
        }
        while (!l.posted.empty()) {
            PostedMessage m = l.posted.front();
            l.posted.pop_front();
            SendMessageA(m.hwnd, m.msg, m.wParam, m.lParam);
            did = true;
        }
        if (FireDueTimers()) did = true;
        if (did) {
            // Sends out what the handlers drew before control returns to the caller.
            if (d) XFlush(d);
            return;
        }
        const auto wake = NextTimerDue(deadline);
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(wake - Clock::now()).count();
        // If a timer came due before the deadline, the loop goes round again to fire it instead of
        // returning.
        if (left <= 0 && Clock::now() >= deadline) return;
        if (left > 0) {
            pollfd p{d ? ConnectionNumber(d) : -1, POLLIN, 0};
            // Rounded up, so 300 microseconds wait 1 ms; rounding down would give 0 and spin until
            // the timer is due.
            int ms = static_cast<int>((left + 999) / 1000);
            // Requests still in Xlib's buffer would otherwise stay unsent during the sleep.
            if (d) XFlush(d);
            // Without a display there is nothing to watch, and poll serves as a plain sleep.
            poll(d ? &p : nullptr, d ? 1 : 0, ms);
        }
    }
}

void win32::Flush() {
    // XSync waits until the server has handled all requests; False keeps the events already
    // queued.
    if (Layer& l = L(); l.dpy) XSync(l.dpy, False);
}

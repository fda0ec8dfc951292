// user32's message box: a small modal X window of the layer's own, outside
// the window table, that runs its own event loop until it is dismissed.
#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "win32/startup_lock.h"
#include "win32/x11_layer.h"

namespace {

// Shows a message box as one modal X window and blocks the caller until it is dismissed.
// MessageBoxA writes the text to standard error, then either records the call and returns, or
// builds a Box and runs it. The Box constructor fixes the whole layout and maps the window, Run
// reads events from the shared display connection, and the destructor removes the window. Events
// for other windows go to the layer's deferred queue, which the message pump empties later. Each
// path returns IDOK.
std::vector<win32::ShownMessageBox>& Recorded() {
    static std::vector<win32::ShownMessageBox> boxes;
    return boxes;
}
bool recording = false;

// Splits at newlines. A newline at the end adds no line: "a\n" gives one line, "a\n\nb" gives
// three with an empty one between.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    // Empty text still yields one line, so the height calculation and Draw have something to work
    // on.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

class Box {
public:
    // The icon is a field of several bits, so it is masked and compared whole; a test of the
    // MB_ICONHAND bit alone would also match MB_ICONEXCLAMATION.
    Box(Display* d, const std::string& prompt, UINT style, const std::string& title, HWND owner)
        : d_(d), lines_(Lines(prompt)), stop_((style & MB_ICONMASK) == MB_ICONHAND) {
        auto& l = win32::x11::L();
        font_ = win32::x11::OpenFont(win32::x11::kGuiFace, win32::x11::kGuiPixelHeight, 0, false, "");
        int textW = 0;
        for (auto& line : lines_) textW = std::max(textW, TextWidth(line));
        const int lineH = font_ ? font_->ascent + font_->descent + 2 : 16;
        textX_ = stop_ ? 72 : 20;
        // Text 300 pixels wide without the icon gives 20 + 300 + 24 = 344. Short text is held at
        // 220, and long lines are limited to the screen width less 40.
        width_ = std::max(220, std::min(textX_ + textW + 24, win32::ScreenWidth() - 40));
        const int textH = static_cast<int>(lines_.size()) * lineH;
        // The last 50 pixels hold the button row. Two lines of 16 without the icon give max(40,
        // 32) + 24 + 50 = 114, which puts the button's top at 74.
        height_ = std::max(stop_ ? 64 : 40, textH) + 24 + 50;
        lineH_ = lineH;
        button_ = {width_ / 2 - 40, height_ - 40, 80, 26};

        XSetWindowAttributes swa{};
        // With a visual or depth other than the root's, X answers BadMatch unless a colormap and a
        // border pixel are given.
        swa.colormap = l.colormap;
        swa.background_pixel = win32::x11::ColourPixel(d, 0xF0F0F0);
        swa.border_pixel = 0;
        // StructureNotifyMask brings the MapNotify on which Run takes the focus.
        swa.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask;
        const int x = (win32::ScreenWidth() - width_) / 2, y = (win32::ScreenHeight() - height_) / 2;
        w_ = XCreateWindow(d, l.root, x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                           l.depth, InputOutput, l.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask,
                           &swa);
        XStoreName(d, w_, title.c_str());
        XChangeProperty(d, w_, l.atoms.netWmName, l.atoms.utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        // Asks the window manager to send a ClientMessage for its close button, which Run treats
        // as a dismissal.
        Atom protocols[] = {l.atoms.wmDeleteWindow};
        XSetWMProtocols(d, w_, protocols, 1);
        if (owner) {
            // An owner that does not exist (any more) leaves the box unowned.
            XWindowAttributes wa{};
            // Asking about a window that is gone raises an X error, and Xlib's default handler
            // would end the process, so the query runs inside a trap.
            win32::x11::BeginTrap();
            const bool exists = XGetWindowAttributes(d, owner, &wa) != 0;
            if (win32::x11::EndTrap() == 0 && exists) {
                win32::x11::BeginTrap();
                XSetTransientForHint(d, w_, owner);
                win32::x11::EndTrap();
            }
        }
        // Properties of format 32 are passed to Xlib as an array of long, which Atom matches even
        // where long has 64 bits.
        Atom dialog = l.atoms.netWmWindowTypeDialog;
        XChangeProperty(d, w_, l.atoms.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&dialog), 1);
        // Written directly because the window is not mapped yet; once it is, a state change has to
        // be requested from the window manager by message.
        Atom above = l.atoms.netWmStateAbove;
        XChangeProperty(d, w_, l.atoms.netWmState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&above), 1);
        XSizeHints* sh = XAllocSizeHints();
        sh->flags = PPosition | PSize | PMinSize | PMaxSize;
        sh->x = x;
        sh->y = y;
        // Equal minimum and maximum sizes ask for a fixed size, so the layout computed above is
        // never redone.
        sh->width = sh->min_width = sh->max_width = width_;
        sh->height = sh->min_height = sh->max_height = height_;
        XSetWMNormalHints(d, w_, sh);
        XFree(sh);
        XMapRaised(d, w_);
        XFlush(d);
        // Another copy must not wait for the user to answer this one.
        win32::EndStartup();
    }

    // The flush takes the window off the screen even if the caller makes no further X call for a
    // while.
    ~Box() {
        if (font_) XftFontClose(d_, font_);
        XDestroyWindow(d_, w_);
        XFlush(d_);
    }

    // Runs until the box is dismissed; other windows' events wait for later.
    void Run() {
        auto& l = win32::x11::L();
        for (bool done = false; !done;) {
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.xany.window != w_) {
                // Kept in arrival order for PumpMessages; dropping them would lose repaints and
                // input of the other windows.
                l.deferred.push_back(ev);
                continue;
            }
            switch (ev.type) {
            case MapNotify:
                // X refuses the focus to a window that is not viewable, so this waits for
                // MapNotify, and the trap covers a window that is hidden again by then.
                win32::x11::BeginTrap();
                XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
                win32::x11::EndTrap();
                break;
            case Expose:
                // A count above zero means more exposed areas follow; one full redraw after the
                // last is enough.
                if (ev.xexpose.count == 0) Draw();
                break;
            case KeyPress: {
                // Index 0 is the unshifted key, so Shift makes no difference.
                KeySym ks = XLookupKeysym(&ev.xkey, 0);
                if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_Escape || ks == XK_space) done = true;
                break;
            }
            case ButtonPress:
                // Right and bottom edges are exclusive: in a box 220 wide the button covers x from
                // 70 to 149.
                if (ev.xbutton.button == 1 && ev.xbutton.x >= button_.x && ev.xbutton.x < button_.x + button_.w &&
                    ev.xbutton.y >= button_.y && ev.xbutton.y < button_.y + button_.h)
                    done = true;
                break;
            case ClientMessage:
                if (ev.xclient.message_type == l.atoms.wmProtocols &&
                    static_cast<Atom>(ev.xclient.data.l[0]) == l.atoms.wmDeleteWindow)
                    done = true;
                break;
            default:
                break;
            }
        }
    }

private:
    struct Rect {
        int x, y, w, h;
    };

    int TextWidth(const std::string& s) {
        // Without a font each byte is taken as 7 pixels, so "OK" measures 14.
        return font_ ? win32::x11::TextWidth(font_, s) : static_cast<int>(s.size()) * 7;
    }

    void Draw() {
        GC gc = XCreateGC(d_, w_, 0, nullptr);
        if (stop_) {
            XSetForeground(d_, gc, win32::x11::ColourPixel(d_, 0xD42020));
            // X measures arcs in 64ths of a degree. The disc spans 20 to 60, and the cross from 31
            // to 49 shares its centre at 40.
            XFillArc(d_, w_, gc, 20, 20, 40, 40, 0, 360 * 64);
            XSetForeground(d_, gc, win32::x11::ColourPixel(d_, 0xFFFFFF));
            XSetLineAttributes(d_, gc, 4, LineSolid, CapRound, JoinRound);
            XDrawLine(d_, w_, gc, 31, 31, 49, 49);
            XDrawLine(d_, w_, gc, 49, 31, 31, 49);
            XSetLineAttributes(d_, gc, 1, LineSolid, CapButt, JoinMiter);
        }
        XSetForeground(d_, gc, win32::x11::ColourPixel(d_, 0xFFFFFF));
        XFillRectangle(d_, w_, gc, button_.x, button_.y, static_cast<unsigned>(button_.w),
                       static_cast<unsigned>(button_.h));
        XSetForeground(d_, gc, win32::x11::ColourPixel(d_, 0x707070));
        // XDrawRectangle covers one pixel more than the given width and height, hence the
        // subtraction.
        XDrawRectangle(d_, w_, gc, button_.x, button_.y, static_cast<unsigned>(button_.w - 1),
                       static_cast<unsigned>(button_.h - 1));
        XFreeGC(d_, gc);

        // Text is placed by its baseline, so the ascent is added to the top margin of 24.
        int y = 24 + (font_ ? font_->ascent : 12);
        for (auto& line : lines_) {
            win32::x11::DrawText(w_, font_, textX_, y, line, 0x000000);
            y += lineH_;
        }
        const std::string ok = "OK";
        win32::x11::DrawText(w_, font_, button_.x + (button_.w - TextWidth(ok)) / 2, button_.y + 18, ok, 0x000000);
        XFlush(d_);
    }

    Display* d_;
    std::vector<std::string> lines_;
    bool stop_;
    XftFont* font_ = nullptr;
    Window w_ = 0;
    int width_ = 0, height_ = 0, textX_ = 0, lineH_ = 16;
    Rect button_{};
};

}  // namespace

// Switching recording off keeps the boxes already recorded.
void win32::RecordMessageBoxes(bool on) { recording = on; }
const std::vector<win32::ShownMessageBox>& win32::MessageBoxes() { return Recorded(); }

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    const std::string prompt = text ? text : "", title = caption ? caption : "Error";
    std::fprintf(stderr, "%s: %s\n", title.c_str(), prompt.c_str());
    std::fflush(stderr);
    // Checked before the display is asked for, so recorded boxes need no X server and never block.
    if (recording) {
        Recorded().push_back({title, prompt, type, owner});
        return IDOK;
    }
    Display* d = win32::x11::Dpy();
    // Without a display the line on standard error is all the user gets.
    if (!d) return IDOK;
    Box box(d, prompt, type, title, owner);
    box.Run();
    return IDOK;
}

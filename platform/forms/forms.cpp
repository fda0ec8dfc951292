// Forms, controls and their events on the layer's windows.
#include "forms/forms.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "forms/internal.h"
#include "forms/testing.h"
#include "win32/gdi32.h"
#include "win32/startup_lock.h"
#include "win32/user32.h"

namespace forms {

// ---- Run-time state ----------------------------------------------------------

Runtime& RT() {
    // Constructed at first use, so a form or control made during static initialisation can already
    // reach it.
    static Runtime rt;
    return rt;
}

// Twips per pixel: there are 1440 twips to an inch, so 96 DPI gives 15.
double Tpp() { return 1440.0 / win32::ScreenDpi(); }

namespace {

// A font of the run time, made once for each face, size and style.
HFONT FontHandle(const Font& f) {
    static std::map<std::string, HFONT> fonts;
    // Points to pixels at the screen's DPI, whole pixels as the desktop has them.
    const int px = static_cast<int>(std::lround(f.size * win32::ScreenDpi() / 72.0));
    // The key holds the pixel size, so point sizes that round to the same pixels share one font.
    const std::string key = f.name + "/" + std::to_string(px) + (f.bold ? "b" : "") + (f.italic ? "i" : "") + "/" +
                            std::to_string(f.charset);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    // A negative height asks for the character height rather than the cell height: 8 points at 96
    // DPI is 10.67 pixels, passed as -11.
    const HFONT h = CreateFontA(-px, 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic, FALSE, FALSE,
                                static_cast<DWORD>(f.charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, f.name.c_str());
    // A failure is not kept, so the next call for this font tries again.
    if (h) fonts[key] = h;
    return h;
}

// The two layouts have red and blue at opposite ends: 0xFF8000 becomes the COLORREF 0x0080FF.
COLORREF ColorRefOf(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The 24-bit bitmap header of a picture, top row first.
BITMAPINFO DibHeader(const Picture& p) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = p.Width();
    // A negative height tells GDI that the first row in memory is the top one, which is how
    // DibRows fills the buffer.
    bi.bmiHeader.biHeight = -p.Height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// The picture's rows as B, G, R, each padded to 4 bytes, as the picture
// decodes; a picture that does not decode after all draws as far as it went,
// black below.
std::vector<uint8_t> DibRows(const Picture& p) {
    const size_t w = static_cast<size_t>(p.Width()), h = static_cast<size_t>(p.Height());
    // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
    const size_t stride = (w * 3 + 3) & ~size_t{3};
    // The vector starts zeroed, which is what makes rows that are not decoded black.
    std::vector<uint8_t> rows(stride * h);
    try {
        p.DecodeRows(
            Picture::Channels::Bgr, [&](int y) { return &rows[static_cast<size_t>(y) * stride]; },
            [](int) { return true; });
    } catch (const RuntimeError&) {
    }
    return rows;
}

// Fills the client area with the background colour, as an erase does.
void ClearToBackground(HWND h, Color back) {
    RECT r;
    if (!GetClientRect(h, &r)) return;
    const HBRUSH brush = CreateSolidBrush(ColorRefOf(ResolveColor(back)));
    FillRect(GetDC(h), &r, brush);
    DeleteObject(brush);
}

// The window icon: the embedded icon as _NET_WM_ICON data (none when it is missing).
std::vector<unsigned long> IconProperty() {
    // Decoded once for the process; a failure is kept as well, as an empty list, and is not tried
    // again.
    static std::vector<unsigned long> icon = [] {
        std::vector<unsigned long> v;
        try {
            Picture p = LoadEmbeddedPicture("icon");
            v.reserve(2 + static_cast<size_t>(p.Width()) * p.Height());
            v.push_back(static_cast<unsigned long>(p.Width()));
            v.push_back(static_cast<unsigned long>(p.Height()));
            auto rgb = p.DecodeRgb();
            // The property takes width, height and then one ARGB value per element. The decoded
            // pixels carry no alpha, so each is made fully opaque.
            for (size_t i = 0; i + 2 < rgb.size(); i += 3)
                v.push_back(0xFF000000ul | (static_cast<unsigned long>(rgb[i]) << 16) |
                            (static_cast<unsigned long>(rgb[i + 1]) << 8) | rgb[i + 2]);
        } catch (const RuntimeError&) {
            v.clear();
        }
        return v;
    }();
    return icon;
}

// A negative result has the top bit set, which means the key is down now. The bits are 1 for
// Shift, 2 for Ctrl and 4 for Alt.
int16_t ShiftState() {
    int16_t s = 0;
    if (GetAsyncKeyState(VK_SHIFT) < 0) s |= 1;
    if (GetAsyncKeyState(VK_CONTROL) < 0) s |= 2;
    if (GetAsyncKeyState(VK_MENU) < 0) s |= 4;
    return s;
}

}  // namespace

uint32_t ResolveColor(Color c) {
    // &H00BBGGRR or a system colour, to 0xRRGGBB.
    if (c & 0x80000000u) {
        // The top bit marks a system colour, whose index is in the low byte; an index not listed
        // here comes out grey.
        switch (c & 0xFF) {
        case 0x05: return 0xFFFFFF;  // window background
        case 0x08: return 0x000000;  // window text
        case 0x0F: return 0xD4D0C8;  // button face
        default: return 0xC0C0C0;
        }
    }
    // Swaps red and blue and leaves green in place: &H000000FF, pure red, becomes 0xFF0000.
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

int MsgBox(const std::string& prompt, int buttons, const std::string& title) {
    return MsgBox(prompt, buttons, title, 0);
}

int MsgBox(const std::string& prompt, int buttons, const std::string& title, HWND owner) {
    return MessageBoxA(owner, prompt.c_str(), title.c_str(), static_cast<UINT>(buttons));
}

void ReportFailureAndEnd(const RuntimeError& e) {
    const std::string text = e.report();
    // The same text goes to the message box and to EndProcess, so an intercepted end carries what
    // the user would have read.
    MsgBox(text, 16, App::Title);
    EndProcess(1, text);
}

void EndProcess(int status, const std::string& message) {
    // With interception on, the end becomes an exception that unwinds to the test; otherwise the
    // process stops below. In neither case does control return to the caller.
    if (RT().interceptEnd) throw testing::EndRequested{status, message};
    // _Exit writes out no buffers, so pending window requests and the C streams are flushed by
    // hand first.
    win32::Flush();
    std::fflush(nullptr);
    // At once: no destructors, no exit handlers of the libraries.
    std::_Exit(status);
}

void End() {
    EndProcess(0, {});
    std::abort();  // not reached
}

namespace testing {
void InterceptEnd(bool on) { RT().interceptEnd = on; }
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs) {
    using C = std::chrono::steady_clock;
    const auto deadline = C::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - C::now()).count();
        // Once the time is up the condition gets one last look, since the final pump may have
        // fulfilled it.
        if (left <= 0) return pred();
        // Pumping in turns of at most 20 ms has the condition looked at again even when no message
        // arrives.
        win32::PumpMessages(static_cast<int>(std::min<long long>(left, 20)));
    }
    return true;
}
}  // namespace testing

// ---- Controls ----------------------------------------------------------------

Control::Control(Container& parent, std::string name) : parent_(parent), name_(std::move(name)) {
    // The parent's list serves drawing, the form's list creation and destruction. Both hold plain
    // pointers that the destructor does not take out, so a control must live as long as its form
    // is in use.
    parent_.Children().push_back(this);
    OwnerForm().controls_.push_back(this);
}

Control::~Control() = default;

// Climbs from container to container until the form answers for itself.
Form& Control::OwnerForm() const { return parent_.OwnerForm(); }

bool Control::Created() const { return parent_.IsCreated(); }

// Goes from the parent's units through twips to pixels. At 15 twips a pixel, 300 is 20 pixels in a
// parent scaled in twips and 300 pixels in one scaled in pixels.
int Control::PxX(double v) const { return static_cast<int>(std::lround(v * parent_.UnitTwipsX() / Tpp())); }
int Control::PxY(double v) const { return static_cast<int>(std::lround(v * parent_.UnitTwipsY() / Tpp())); }

void Control::SetDesignPlace(double l, double t, double w, double h) {
    // The place, in twips, is only noted here. Form::Load converts it to the parent's units and
    // applies it just before the control is created.
    design_ = true;
    designL_ = l;
    designT_ = t;
    designW_ = w;
    designH_ = h;
}

void Control::SetLeft(double v) {
    left_ = v;
    PlaceChanged();
}
void Control::SetTop(double v) {
    top_ = v;
    PlaceChanged();
}
void Control::SetWidth(double v) {
    // A negative size counts as zero, here and in the other size setters.
    width_ = std::max(0.0, v);
    PlaceChanged();
}
void Control::SetHeight(double v) {
    height_ = std::max(0.0, v);
    PlaceChanged();
}
void Control::Move(double l, double t, double w, double h) {
    // All four values are set before the one PlaceChanged, so no half-moved state reaches the
    // window.
    left_ = l;
    top_ = t;
    width_ = std::max(0.0, w);
    height_ = std::max(0.0, h);
    PlaceChanged();
}
void Control::SetVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    VisibilityChanged();
}

// Every scale other than twips is treated as pixels.
double Container::UnitTwipsX() const { return scale_ == ScaleMode::Twips ? 1.0 : Tpp(); }
double Container::UnitTwipsY() const { return scale_ == ScaleMode::Twips ? 1.0 : Tpp(); }

// Timers.

Timer::Timer(Container& parent, std::string name, uint32_t intervalMs, bool enabled)
    : Control(parent, std::move(name)), interval_(intervalMs), enabled_(enabled), id_(RT().nextTimerId++) {
    visible_ = false;
}

// Taking the entry out is enough to silence the timer: a tick that still arrives finds no id in
// FormsProc and is dropped.
Timer::~Timer() { RT().timers.erase(id_); }

void Timer::Create() {
    // Registered before it is armed, so that the first tick can be matched to this object.
    RT().timers[id_] = this;
    Arm();
}

void Timer::Destroy() {
    if (armed_) KillTimer(armedOn_, id_);
    armed_ = false;
    RT().timers.erase(id_);
}

void Timer::Arm() {
    // Before the form is loaded the setters only store their values; Create arms the timer later.
    if (!Created()) return;
    // A running timer is stopped first, so each call starts a full interval anew, even with the
    // same value. An interval of 0 leaves it stopped.
    if (armed_) KillTimer(armedOn_, id_);
    armed_ = false;
    if (enabled_ && interval_ > 0) {
        // The window is remembered because KillTimer needs the same window and id pair that
        // SetTimer was given.
        armedOn_ = parent_.hWnd();
        armed_ = SetTimer(armedOn_, id_, interval_, nullptr) != 0;
    }
}

void Timer::SetInterval(uint32_t ms) {
    interval_ = ms;
    Arm();
}

void Timer::SetEnabled(bool on) {
    // Switching on a timer that runs already changes nothing.
    if (enabled_ == on) return;
    enabled_ = on;
    Arm();
}

void Timer::Fire() {
    // A tick already under way when the timer was switched off is ignored here.
    if (enabled_ && OnTimer) RaiseEvent([&] { OnTimer(); });
}

// Labels.

Label::Label(Container& parent, std::string name) : Control(parent, std::move(name)) {}
Label::~Label() = default;

// A label has no window of its own; its container draws it during a paint.
void Label::Create() {}

void Label::PlaceChanged() {
    // The whole container is repainted, because the text must also vanish from its old place.
    if (Created()) InvalidateRect(parent_.hWnd(), nullptr, TRUE);
}

void Label::VisibilityChanged() { PlaceChanged(); }

void Label::Draw() {
    if (!visible_ || Caption.empty()) return;
    const HDC dc = GetDC(parent_.hWnd());
    if (!dc || !SelectObject(dc, FontHandle(LabelFont))) return;
    SetTextColor(dc, ColorRefOf(ResolveColor(ForeColor)));
    SetBkMode(dc, TRANSPARENT);
    // Only the left and top place the text; the label's width and height play no part.
    TextOutA(dc, PxX(left_), PxY(top_), Caption.c_str(), static_cast<int>(Caption.size()));
}

// Picture boxes.

PictureBox::PictureBox(Container& parent, std::string name) : Control(parent, std::move(name)) {
    scale_ = ScaleMode::Twips;
}

PictureBox::~PictureBox() {
    // Later messages for this window must not reach a box that is gone.
    if (hwnd_) RT().pictureBoxes.erase(hwnd_);
}

HWND PictureBox::hWnd() { return hwnd_; }
HDC PictureBox::hDC() { return GetDC(hwnd_); }

void PictureBox::Create() {
    if (hwnd_) return;
    WindowSpec s;
    s.parent = parent_.hWnd();
    s.borderWidth = BorderPx();
    s.x = PxX(left_);
    s.y = PxY(top_);
    // The border lies outside the window's inner size: a box 100 pixels wide with a border of 1
    // gets 98. At least 1 is asked for, since X refuses a window of zero size.
    s.width = std::max(1, PxX(width_) - 2 * s.borderWidth);
    s.height = std::max(1, PxY(height_) - 2 * s.borderWidth);
    s.gl = CarriesGL;
    s.background = ResolveColor(BackColor);
    s.proc = &Form::FormsProc;
    // A box without size stays hidden, as the minimum of 1 pixel would otherwise show as a dot.
    s.visible = visible_ && PxX(width_) > 0 && PxY(height_) > 0;
    hwnd_ = CreateLayerWindow(s);
    if (hwnd_) RT().pictureBoxes[hwnd_] = this;
}

void PictureBox::Destroy() {
    if (!hwnd_) return;
    // Removed from the map first, so that messages caused by the destruction find no box to raise
    // events on.
    RT().pictureBoxes.erase(hwnd_);
    // A box re-parented out of its form (the preview panel) would outlive it.
    if (IsLayerWindow(hwnd_)) DestroyWindow(hwnd_);
    hwnd_ = 0;
}

void PictureBox::ApplyGeometry() {
    // Before Create there is no window to move; Create reads the stored place itself.
    if (!hwnd_) return;
    const int b = BorderPx();
    const int w = PxX(width_), h = PxY(height_);
    MoveWindow(hwnd_, PxX(left_), PxY(top_), std::max(1, w - 2 * b), std::max(1, h - 2 * b), TRUE);
    // A box of no size shows nothing.
    const bool show = visible_ && w > 0 && h > 0;
    if (show != static_cast<bool>(IsWindowVisible(hwnd_))) ShowWindow(hwnd_, show ? SW_SHOW : SW_HIDE);
}

void PictureBox::PlaceChanged() { ApplyGeometry(); }

void PictureBox::VisibilityChanged() { ApplyGeometry(); }

double PictureBox::ScaleWidth() {
    // Measures the inside without the border and gives it in the box's own scale, while the outer
    // width is in the parent's.
    const double px = InnerPixelWidth();
    return scale_ == ScaleMode::Pixels ? px : px * Tpp();
}
double PictureBox::ScaleHeight() {
    const double px = InnerPixelHeight();
    return scale_ == ScaleMode::Pixels ? px : px * Tpp();
}

int PictureBox::InnerPixelWidth() const { return std::max(0, PxX(width_) - 2 * BorderPx()); }
int PictureBox::InnerPixelHeight() const { return std::max(0, PxY(height_) - 2 * BorderPx()); }

void PictureBox::SetPicture(Picture p) {
    picture_ = std::move(p);
    // Drops the converted rows of the old picture; DrawContents makes new ones at the next paint.
    dib_.clear();
    if (hwnd_) InvalidateRect(hwnd_, nullptr, TRUE);
}

void PictureBox::SetFocus() {
    if (hwnd_) ::SetFocus(hwnd_);
}

// A paint draws the whole contents, also where nothing was exposed, so it
// starts from a clear background: anti-aliased text drawn over itself would
// come out heavier at each paint.
void PictureBox::DrawContents() {
    // A box that carries GL is drawn by GL alone; clearing it here would wipe its frame.
    if (!hwnd_ || CarriesGL) return;
    ClearToBackground(hwnd_, BackColor);
    if (!picture_.Empty()) {
        // The decode is done at the first paint and kept until SetPicture, so later paints only
        // copy.
        if (dib_.empty()) dib_ = DibRows(picture_);
        const BITMAPINFO bi = DibHeader(picture_);
        const auto h = static_cast<UINT>(picture_.Height());
        SetDIBitsToDevice(GetDC(hwnd_), 0, 0, static_cast<DWORD>(picture_.Width()), h, 0, 0, 0, h, dib_.data(), &bi,
                          DIB_RGB_COLORS);
    }
    // Labels come last, so they lie over the picture.
    for (Control* c : children_)
        if (auto* l = dynamic_cast<Label*>(c)) l->Draw();
}

// ---- Forms -------------------------------------------------------------------

Form::Form(std::string name) : name_(std::move(name)) {}

// A form object that goes while loaded (a form of a test, say) takes its
// window along, without events: its controls are gone already.
Form::~Form() {
    if (!loaded_) return;
    Runtime& rt = RT();
    // The form leaves the maps before its window goes, so FormsProc finds no form to call for the
    // messages that follow.
    rt.forms.erase(hwnd_);
    rt.loaded.erase(std::remove(rt.loaded.begin(), rt.loaded.end(), this), rt.loaded.end());
    if (rt.lastActive == this) rt.lastActive = nullptr;
    DestroyWindow(hwnd_);
}

HWND Form::hWnd() {
    // Merely asking for the handle loads the form, which also runs Form_Load.
    if (!loaded_) Load();
    return hwnd_;
}

void Form::ApplyGeometry() {
    const double tpp = Tpp();
    // The form's width and height are those of its client area, without the frame.
    clientW_ = std::max(0, static_cast<int>(std::lround(width_ / tpp)));
    clientH_ = std::max(0, static_cast<int>(std::lround(height_ / tpp)));
    if (hwnd_)
        MoveWindow(hwnd_, static_cast<int>(std::lround(left_ / tpp)), static_cast<int>(std::lround(top_ / tpp)),
                   clientW_, clientH_, TRUE);
}

void Form::SetWidth(double twips) {
    width_ = std::max(0.0, twips);
    ApplyGeometry();
}
void Form::SetHeight(double twips) {
    height_ = std::max(0.0, twips);
    ApplyGeometry();
}
void Form::Move(double l, double t, double w, double h) {
    left_ = l;
    top_ = t;
    width_ = std::max(0.0, w);
    height_ = std::max(0.0, h);
    ApplyGeometry();
}

double Form::ScaleWidth() { return scale_ == ScaleMode::Pixels ? clientW_ : clientW_ * Tpp(); }
double Form::ScaleHeight() { return scale_ == ScaleMode::Pixels ? clientH_ : clientH_ * Tpp(); }

void Form::Load() {
    if (loaded_) return;
    // Checked before anything asks for the screen's size or DPI, so the user gets a message that
    // names the display.
    if (!win32::HaveDisplay()) {
        const char* name = std::getenv("DISPLAY");
        throw RuntimeError(errInvalidCall, name && *name ? "Cannot open the X display \"" + std::string(name) + "\""
                                                         : std::string("Cannot open an X display: DISPLAY is not set"));
    }
    const double tpp = Tpp();
    // Only the first load takes the design size and position; after an Unload the form comes back
    // where it was.
    if (!placed_) {
        placed_ = true;
        width_ = DesignClientWidth;
        height_ = DesignClientHeight;
        if (Position == StartPosition::CenterScreen) {
            // Rounded down to a whole pixel: at 15 twips, a form 801 pixels wide on a screen of
            // 1366 has 282.5 pixels to its left and is put at 282, or 4230 twips.
            left_ = std::floor((Screen::Width() - width_) / 2 / tpp) * tpp;
            top_ = std::floor((Screen::Height() - height_) / 2 / tpp) * tpp;
        }
    }
    clientW_ = static_cast<int>(std::lround(width_ / tpp));
    clientH_ = static_cast<int>(std::lround(height_ / tpp));

    WindowSpec s;
    s.caption = Caption;
    s.x = static_cast<int>(std::lround(left_ / tpp));
    s.y = static_cast<int>(std::lround(top_ / tpp));
    s.width = clientW_;
    s.height = clientH_;
    s.proc = &Form::FormsProc;
    s.background = ResolveColor(BackColor);
    s.decorated = BorderStyle != Border::None;
    // A fixed frame keeps its size; a borderless or maximised form must stay
    // free for the window manager to make it full screen.
    s.resizable = !(BorderStyle == Border::FixedSingle && StartState == WindowState::Normal);
    s.closeBoxOnly = ControlBox;
    // Either the form or the program as a whole can keep the window off the taskbar.
    s.skipTaskbar = !ShowInTaskbar || !App::TaskVisible();
    s.fullscreen = StartState == WindowState::Maximized;
    s.centred = Position == StartPosition::CenterScreen && StartState == WindowState::Normal;
    s.icon = IconProperty();
    hwnd_ = CreateLayerWindow(s);
    if (!hwnd_) throw RuntimeError(errOutOfMemory, "Cannot create the window of " + name_);
    RT().forms[hwnd_] = this;
    // Must be set before the controls are created: they ask for the form's handle, and hWnd would
    // otherwise start a second Load.
    loaded_ = true;
    RT().loaded.push_back(this);
    // Runs in order of construction, so a picture box has its window before the controls inside it
    // are created.
    for (Control* c : controls_) {
        // The scale is read now, so one changed since construction counts: 1500 twips in a parent
        // scaled in pixels, at 15 twips a pixel, becomes 100.
        if (c->design_)
            c->Move(c->designL_ / c->parent_.UnitTwipsX(), c->designT_ / c->parent_.UnitTwipsY(),
                    c->designW_ / c->parent_.UnitTwipsX(), c->designH_ / c->parent_.UnitTwipsY());
        c->Create();
    }
    // Comes last, so the handler finds all controls in place. It may show or unload the form,
    // which is why Show looks at both flags after Load.
    Form_Load();
}

void Form::Show() {
    Load();
    if (shown_ || !loaded_) return;
    // Set before SizeChanged below, which raises no resize event for a form that is not shown.
    shown_ = true;
    if (StartState == WindowState::Maximized) {
        const double tpp = Tpp();
        left_ = top_ = 0;
        width_ = win32::ScreenWidth() * tpp;
        height_ = win32::ScreenHeight() * tpp;
        ApplyGeometry();
    }
    ShowWindow(hwnd_, SW_SHOW);
    win32::Flush();
    // Raises the first Form_Resize without waiting for a message; a later WM_SIZE with the same
    // size is then dropped.
    SizeChanged(clientW_, clientH_);
    // A shown form takes the input focus itself.
    if (loaded_) ::SetFocus(hwnd_);
}

void Form::Hide() {
    if (!loaded_ || !shown_) return;
    // The last reported size is kept, so showing the form again at that size raises no resize
    // event.
    shown_ = false;
    ShowWindow(hwnd_, SW_HIDE);
}

void Form::Unload() {
    if (!loaded_) return;
    int16_t cancel = 0;
    Form_Unload(cancel);
    // A non-zero cancel keeps the form. The handler may also have unloaded the form itself, and
    // then nothing is left to do.
    if (cancel != 0 || !loaded_) return;
    // In reverse order, so the controls inside a picture box go before the box.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) (*it)->Destroy();
    RT().forms.erase(hwnd_);
    DestroyWindow(hwnd_);
    hwnd_ = 0;
    loaded_ = shown_ = false;
    // Forgotten, so that the next Show raises Form_Resize again, even at the same size.
    lastResizeW_ = lastResizeH_ = -1;
    auto& l = RT().loaded;
    // Once this list is empty, the loop in Run ends and with it the process.
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    if (RT().lastActive == this) RT().lastActive = nullptr;
}

void Form::SizeChanged(int w, int h) {
    clientW_ = w;
    clientH_ = h;
    // The size is recorded even for a hidden form; only the event below depends on being shown.
    width_ = w * Tpp();
    height_ = h * Tpp();
    if (!shown_ || (w == lastResizeW_ && h == lastResizeH_)) return;
    // Noted before the event, so a handler that causes the same size to be reported again is not
    // entered twice.
    lastResizeW_ = w;
    lastResizeH_ = h;
    Form_Resize();
}

// Activate and Deactivate follow the program's own forms: switching to another
// program and back raises neither.
void Form::Activated() {
    Runtime& rt = RT();
    if (rt.lastActive == this) return;
    Form* before = rt.lastActive;
    // Updated before the events, so a further activation of this form from inside a handler is
    // ignored.
    rt.lastActive = this;
    if (before && before->loaded_) before->Form_Deactivate();
    Form_Activate();
}

void Form::DrawLabels() {
    ClearToBackground(hwnd_, BackColor);
    for (Control* c : children_)
        if (auto* l = dynamic_cast<Label*>(c)) l->Draw();
}

LRESULT Form::FormsProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    // One procedure serves forms and picture boxes, and the maps tell which a handle belongs to. A
    // window in neither map, such as one still being created, has its messages swallowed.
    Runtime& rt = RT();
    auto fi = rt.forms.find(h);
    Form* form = fi == rt.forms.end() ? nullptr : fi->second;
    auto pi = rt.pictureBoxes.find(h);
    PictureBox* box = pi == rt.pictureBoxes.end() ? nullptr : pi->second;

    switch (msg) {
    case WM_PAINT:
        if (form) RaiseEvent([&] { form->DrawLabels(); });
        if (box) {
            RaiseEvent([&] { box->DrawContents(); });
            // The program's own handler runs after the built-in drawing, so what it draws stays on
            // top.
            if (box->Paint) RaiseEvent([&] { box->Paint(); });
        }
        return 0;
    case WM_KEYDOWN:
        // The form previews keys but has no key handler of its own, so the key
        // goes on to the control.
        if (box && box->KeyDown) {
            int16_t code = static_cast<int16_t>(wParam);
            RaiseEvent([&] { box->KeyDown(code, ShiftState()); });
        }
        return 0;
    case WM_MOUSEMOVE:
        if (box && box->MouseMove) {
            // The cast to 16 signed bits keeps positions left of or above the box negative: 0xFFFB
            // is -5, not 65531.
            const double x = static_cast<int16_t>(LOWORD(static_cast<DWORD>(lParam)));
            const double y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lParam)));
            // The handler gets the position in the box's own scale, so pixels are turned into
            // twips unless the box counts in pixels.
            const double k = box->Scale() == ScaleMode::Pixels ? 1.0 : Tpp();
            int16_t button = 0;
            if (wParam & MK_LBUTTON) button |= 1;
            if (wParam & MK_RBUTTON) button |= 2;
            if (wParam & MK_MBUTTON) button |= 4;
            // The message's flags tell of Shift and Ctrl only, so the Alt bit of ShiftState is not
            // set here.
            int16_t shift = 0;
            if (wParam & MK_SHIFT) shift |= 1;
            if (wParam & MK_CONTROL) shift |= 2;
            RaiseEvent([&] { box->MouseMove(button, shift, static_cast<float>(x * k), static_cast<float>(y * k)); });
        }
        return 0;
    case WM_SIZE:
        if (form) {
            const int w = LOWORD(static_cast<DWORD>(lParam)), hh = HIWORD(static_cast<DWORD>(lParam));
            RaiseEvent([&] { form->SizeChanged(w, hh); });
        }
        return 0;
    case WM_ACTIVATE:
        if (form && wParam != WA_INACTIVE) RaiseEvent([&] { form->Activated(); });
        return 0;
    case WM_CLOSE:
        // Closing goes through Unload, so Form_Unload can refuse it.
        if (form) RaiseEvent([&] { form->Unload(); });
        return 0;
    case WM_TIMER: {
        // Looked up by id alone, whichever window the message came to; ids are handed out from one
        // counter for the process.
        auto ti = rt.timers.find(static_cast<UINT>(wParam));
        if (ti != rt.timers.end()) ti->second->Fire();
        return 0;
    }
    default:
        return 0;
    }
}

// This is the live list: loading or unloading a form while walking it changes it underfoot.
const std::vector<Form*>& LoadedForms() { return RT().loaded; }

// ---- Screen, App, command line, loop -----------------------------------------

double Screen::Width() { return win32::ScreenWidth() * Tpp(); }
double Screen::Height() { return win32::ScreenHeight() * Tpp(); }
double Screen::TwipsPerPixelX() { return Tpp(); }
double Screen::TwipsPerPixelY() { return Tpp(); }

std::string App::Title = "Velunra";

bool App::TaskVisible() { return RT().taskVisible; }

void App::SetTaskVisible(bool visible) {
    // Kept for forms loaded later, whose windows read it in Load; the loop then updates those
    // already loaded.
    RT().taskVisible = visible;
    for (auto& [h, f] : RT().forms) SetTaskbarEntry(h, visible && f->ShowInTaskbar);
}

std::string Command() { return RT().commandLine; }

void DoEvents() { win32::PumpMessages(0); }

int Run(int argc, char** argv, void (*main)()) {
    std::string args;
    for (int i = 1; i < argc; ++i) {
        // Arguments are joined by single spaces without quotes, so "a b" and "c" arrive as a b c.
        if (i > 1) args += ' ';
        args += argv[i];
    }
    RT().commandLine = args;
    // A write past the file-size limit fails as on a full disk, and the step
    // that made it is skipped; a line for a standard error that no one reads
    // any more is lost. Neither ends the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // From its first look for a captioned window, another copy starting on
    // this display waits until this one's first window is there to be found
    // (or until it has found one and returns).
    win32::BeginStartup();
    // Runs between the two start-up calls, so a form shown by main has its window before a waiting
    // copy goes on.
    RaiseEvent([&] { main(); });
    win32::EndStartup();
    // The process lives while a form is loaded.
    while (!RT().loaded.empty()) win32::PumpMessages(250);
    win32::Flush();
    std::fflush(nullptr);
    // Run does not return to its caller; as in EndProcess, destructors and exit handlers are
    // passed over, hence the flushes before it.
    std::_Exit(0);
}

}  // namespace forms

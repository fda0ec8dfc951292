// What the forms run time draws itself: label text with Xft, pictures with
// XPutImage, the icon property and the task-bar entry.
#include "forms/internal.h"
// The forms headers come before X's, whose macros (True, False, Bool) they would meet.
#include <X11/Xft/Xft.h>

#include <cmath>
#include <map>

#include "win32/x11_layer.h"

namespace forms {

using win32::x11::Dpy;
using win32::x11::L;

namespace {

// Each font is opened once per name, pixel size and style, then kept for the life of the process,
// so callers must not close it. Points become pixels through the screen's DPI: size 9 at 96 DPI
// gives 12. A null from a failed open is cached as well and is not retried.
XftFont* OpenFont(const Font& f) {
    static std::map<std::string, XftFont*> cache;
    const double px = f.size * win32::ScreenDpi() / 72.0;
    const std::string key = f.name + "/" + std::to_string(px) + (f.bold ? "b" : "") + (f.italic ? "i" : "");
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    XftFont* font = XftFontOpen(Dpy(), L().screen, XFT_FAMILY, XftTypeString, f.name.c_str(), XFT_PIXEL_SIZE,
                                XftTypeDouble, px, XFT_WEIGHT, XftTypeInteger,
                                f.bold ? XFT_WEIGHT_BOLD : XFT_WEIGHT_MEDIUM, XFT_SLANT, XftTypeInteger,
                                f.italic ? XFT_SLANT_ITALIC : XFT_SLANT_ROMAN, nullptr);
    cache[key] = font;
    return font;
}

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16. An empty mask gives 0,
// since the loop tests for it first.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Scales each 8-bit channel to the width of the visual's mask, rounding to nearest, so any mask
// layout works. With a 5-bit mask, 128 becomes (128 * 31 + 127) / 255 = 16, and 255 becomes the
// full 31.
unsigned long PixelOf(const Visual* v, uint8_t r, uint8_t g, uint8_t b) {
    auto channel = [](unsigned long mask, uint8_t value) {
        int s = Shift(mask);
        unsigned long max = mask >> s;
        return ((static_cast<unsigned long>(value) * max + 127) / 255) << s;
    };
    return channel(v->red_mask, r) | channel(v->green_mask, g) | channel(v->blue_mask, b);
}

}  // namespace

void DrawText(HWND h, int x, int y, const std::string& text, const Font& font, uint32_t rgb) {
    Display* d = Dpy();
    if (!d || !h) return;
    XftFont* f = OpenFont(font);
    if (!f) return;
    XftDraw* draw = XftDrawCreate(d, h, L().visual, L().colormap);
    if (!draw) return;
    // Multiplying by 257 repeats the byte in both halves of the 16-bit channel, so 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF. The top byte of rgb is ignored and alpha is opaque.
    XRenderColor rc{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                    static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                    static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(d, L().visual, L().colormap, &rc, &colour);
    // Xft places text by its baseline; adding the ascent lets callers pass the top of the line as
    // y.
    XftDrawStringUtf8(draw, &colour, f, x, y + f->ascent, reinterpret_cast<const FcChar8*>(text.data()),
                      static_cast<int>(text.size()));
    XftColorFree(d, L().visual, L().colormap, &colour);
    XftDrawDestroy(draw);
}

void ClearToBackground(HWND h) {
    Display* d = Dpy();
    if (!d || !h) return;
    win32::x11::BeginTrap();
    XClearWindow(d, h);
    win32::x11::EndTrap();
}

// The result belongs to the caller, who releases it with FreeImage. It is null without a display,
// for an empty picture or when allocation fails.
void* MakeImage(const Picture& p) {
    Display* d = Dpy();
    if (!d || p.Empty()) return nullptr;
    const int w = p.Width(), h = p.Height();
    // Must come from the malloc family, because XDestroyImage later frees it together with the
    // image. The zero fill is what undecoded rows show.
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    if (!data) return nullptr;
    XImage* img = XCreateImage(d, L().visual, static_cast<unsigned>(L().depth), ZPixmap, 0, data,
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
    if (!img) {
        std::free(data);
        return nullptr;
    }
    // Row by row as the picture decodes; a picture that does not decode after
    // all draws as far as it went, black below.
    try {
        p.ForEachRow([&](int y, std::span<const uint8_t> rgb) {
            for (int x = 0; x < w; ++x)
                XPutPixel(img, x, y, PixelOf(L().visual, rgb[3 * x], rgb[3 * x + 1], rgb[3 * x + 2]));
            return true;
        });
    } catch (const RuntimeError&) {
    }
    return img;
}

void PutImage(HWND h, void* image) {
    Display* d = Dpy();
    auto* img = static_cast<XImage*>(image);
    if (!d || !img) return;
    GC gc = XCreateGC(d, h, 0, nullptr);
    win32::x11::BeginTrap();
    XPutImage(d, h, gc, img, 0, 0, 0, 0, static_cast<unsigned>(img->width), static_cast<unsigned>(img->height));
    win32::x11::EndTrap();
    XFreeGC(d, gc);
}

void FreeImage(void* image) {
    if (image) XDestroyImage(static_cast<XImage*>(image));
}

// Builds width, height, then one ARGB item per pixel, once; later calls copy the stored result.
// Items are unsigned long because Xlib takes 32-bit property data as longs, even where a long has
// 64 bits.
std::vector<unsigned long> IconProperty() {
    static std::vector<unsigned long> icon = [] {
        std::vector<unsigned long> v;
        try {
            Picture p = LoadEmbeddedPicture("icon");
            v.reserve(2 + static_cast<size_t>(p.Width()) * p.Height());
            v.push_back(static_cast<unsigned long>(p.Width()));
            v.push_back(static_cast<unsigned long>(p.Height()));
            auto rgb = p.DecodeRgb();
            // Alpha is forced to opaque, so pure red becomes 0xFFFF0000.
            for (size_t i = 0; i + 2 < rgb.size(); i += 3)
                v.push_back(0xFF000000ul | (static_cast<unsigned long>(rgb[i]) << 16) |
                            (static_cast<unsigned long>(rgb[i + 1]) << 8) | rgb[i + 2]);
        } catch (const RuntimeError&) {
            // The size may already have been pushed when decoding fails; clearing gives an empty
            // icon instead of a header without its pixels.
            v.clear();
        }
        return v;
    }();
    return icon;
}

// The atoms name states that skip the window, hence the inverted flag.
void SetTaskbarEntry(HWND h, bool listed) {
    if (!Dpy()) return;
    const auto& a = L().atoms;
    win32::x11::ChangeNetWmState(h, !listed, a.netWmStateSkipTaskbar, a.netWmStateSkipPager);
}

// Asks the server for the modifiers held now and adds up 1 for Shift, 2 for Control and 4 for
// Mod1, so Shift with Control gives 3.
int16_t ShiftState() {
    Display* d = Dpy();
    if (!d) return 0;
    Window r, c;
    int rx, ry, wx, wy;
    unsigned mask = 0;
    XQueryPointer(d, L().root, &r, &c, &rx, &ry, &wx, &wy, &mask);
    int16_t s = 0;
    if (mask & ShiftMask) s |= 1;
    if (mask & ControlMask) s |= 2;
    if (mask & Mod1Mask) s |= 4;
    return s;
}

}  // namespace forms

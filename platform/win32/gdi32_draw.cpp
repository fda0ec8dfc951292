// Drawing into a window's device context: fonts and text over Xft, and
// device-independent bitmaps over XPutImage.
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "win32/dll.h"
#include "win32/gdi32.h"
#include "win32/x11_layer.h"

namespace win32::x11 {

// Opens the closest font fontconfig has, so an unknown face still gives a substitute. Returns null
// without a display or a match. The caller owns the font and closes it with XftFontClose.
XftFont* OpenFont(const std::string& face, double pixelSize, int weight, bool italic, const char* lang) {
    Display* d = Dpy();
    if (!d) return nullptr;
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    if (!face.empty()) FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddDouble(p, FC_PIXEL_SIZE, pixelSize);
    // Fontconfig has its own weight scale: 400 becomes 80 and 700 becomes 200. Values above 1000
    // are clamped, and 0 (FW_DONTCARE) adds no weight to the pattern.
    if (weight > 0) FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (lang && *lang) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcResult result;
    // XftFontMatch applies the user's fontconfig rules and Xft's defaults and returns a new
    // pattern, so p is still ours to destroy.
    FcPattern* match = XftFontMatch(d, L().screen, p, &result);
    FcPatternDestroy(p);
    // The font takes the matched pattern over.
    XftFont* font = match ? XftFontOpenPattern(d, match) : nullptr;
    // After a failed open the matched pattern has not been taken over and must be freed here.
    if (!font && match) FcPatternDestroy(match);
    return font;
}

// Draws UTF-8 text with its baseline, not its top, at the given height. The target must have the
// layer's visual, because the Xft drawing and the colour are both made for it. rgb has red in its
// high byte, unlike a COLORREF.
void DrawText(Drawable target, XftFont* font, int x, int baseline, const std::string& text, uint32_t rgb) {
    Display* d = Dpy();
    if (!d || !font) return;
    XftDraw* draw = XftDrawCreate(d, target, L().visual, L().colormap);
    if (!draw) return;
    // Multiplying by 257 stretches 8 bits over the 16 that XRender uses: 0x80 becomes 0x8080 and
    // 0xFF becomes 0xFFFF.
    XRenderColor rc{static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 257),
                    static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 257),
                    static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
    XftColor colour;
    XftColorAllocValue(d, L().visual, L().colormap, &rc, &colour);
    XftDrawStringUtf8(draw, &colour, font, x, baseline, reinterpret_cast<const FcChar8*>(text.data()),
                      static_cast<int>(text.size()));
    XftColorFree(d, L().visual, L().colormap, &colour);
    XftDrawDestroy(draw);
}

int TextWidth(XftFont* font, const std::string& text) {
    Display* d = Dpy();
    if (!d || !font) return 0;
    XGlyphInfo gi{};
    XftTextExtentsUtf8(d, font, reinterpret_cast<const FcChar8*>(text.data()), static_cast<int>(text.size()), &gi);
    // The advance, not the width of the ink, so trailing spaces count and the next text would
    // start there.
    return gi.xOff;
}

}  // namespace win32::x11

using namespace win32::x11;

namespace {

// Fonts and brushes. Handles are recognisable and never 0; the first is the
// GUI font's, which every DC starts with.
struct GdiObject {
    // Null is what marks a brush: IsFont and FillRect tell the two kinds apart by this field.
    XftFont* font = nullptr;  // a font, or else a brush of
    COLORREF colour = 0;      // this colour
};
// Has no entry in Objects(). That is why DeleteObject cannot remove it, and why IsFont tests for
// it by value.
constexpr HGDIOBJ kGuiFont = 0x00F00000;

std::map<HGDIOBJ, GdiObject>& Objects() {
    static std::map<HGDIOBJ, GdiObject> objects;
    return objects;
}
HGDIOBJ nextObject = kGuiFont + 1;

// Takes over the font in o, if there is one; DeleteObject closes it.
HGDIOBJ Add(GdiObject o) {
    const HGDIOBJ h = nextObject++;
    Objects()[h] = o;
    return h;
}

// Opened at the first call and kept for the whole run, a null result included.
XftFont* GuiFont() {
    static XftFont* font = OpenFont(kGuiFace, kGuiPixelHeight, 0, false, "");
    return font;
}

// A DC whose font is 0 or kGuiFont finds no entry in the map and so falls back to the GUI font.
XftFont* FontOf(const DcState& dc) {
    auto it = Objects().find(dc.font);
    return it != Objects().end() && it->second.font ? it->second.font : GuiFont();
}

bool IsFont(HGDIOBJ h) {
    auto it = Objects().find(h);
    return h == kGuiFont || (it != Objects().end() && it->second.font);
}

// The language whose letters a character set stands for.
const char* LanguageOf(DWORD charSet) {
    // For the sets without a language the result is an empty string, and OpenFont then puts no
    // language in the pattern.
    switch (charSet) {
    case SHIFTJIS_CHARSET: return "ja";
    case HANGUL_CHARSET: return "ko";
    case GB2312_CHARSET: return "zh-cn";
    case CHINESEBIG5_CHARSET: return "zh-tw";
    case GREEK_CHARSET: return "el";
    case TURKISH_CHARSET: return "tr";
    case VIETNAMESE_CHARSET: return "vi";
    case HEBREW_CHARSET: return "he";
    case ARABIC_CHARSET: return "ar";
    case BALTIC_CHARSET: return "lt";
    case RUSSIAN_CHARSET: return "ru";
    case THAI_CHARSET: return "th";
    default: return "";  // ANSI, DEFAULT, SYMBOL, EASTEUROPE (many languages), others
    }
}

COLORREF Swap(COLORREF& slot, COLORREF value) {
    const COLORREF old = slot;
    slot = value;
    return old;
}

// Turns 0x00BBGGRR into the 0x00RRGGBB that DrawText takes: 0x112233 becomes 0x332211.
uint32_t RgbOf(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// The number of zero bits below the mask: 8 for 0xFF00. The test of mask ends the loop for an
// empty mask, which gives 0.
int Shift(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Builds a pixel from the visual's channel masks, so it serves 16-bit displays as well as 24-bit
// ones.
unsigned long PixelOf(const Visual* v, uint8_t r, uint8_t g, uint8_t b) {
    auto channel = [](unsigned long mask, uint8_t value) {
        int s = Shift(mask);
        unsigned long max = mask >> s;
        // Scales 0..255 to the channel's range, rounding to nearest. With the mask 0xF800 the
        // shift is 11 and max is 31, so 128 gives 4095 / 255 = 16, placed as 0x8000.
        return ((static_cast<unsigned long>(value) * max + 127) / 255) << s;
    };
    return channel(v->red_mask, r) | channel(v->green_mask, g) | channel(v->blue_mask, b);
}

unsigned long PixelOf(const Visual* v, COLORREF c) {
    return PixelOf(v, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

HFONT CreateFontA(int height, int, int, int, int weight, DWORD italic, DWORD, DWORD, DWORD charSet, DWORD, DWORD,
                  DWORD, DWORD, const char* faceName) {
    const std::string face = faceName ? faceName : "";
    const char* lang = LanguageOf(charSet);
    // The sign is dropped: -12 opens an em of 12 pixels, which is final. A positive height is also
    // tried as the em first, to measure the font.
    const int size = height == 0 ? kGuiPixelHeight : std::abs(height);
    XftFont* font = OpenFont(face, size, weight, italic != 0, lang);
    // If a height of 20 opens a font with ascent and descent adding up to 23, the second try uses
    // an em of 400 / 23, about 17.4.
    if (font && height > 0 && font->ascent + font->descent != height) {
        // A cell height: scale the em so that ascent + descent come to it.
        const double em = static_cast<double>(height) * height / (font->ascent + font->descent);
        // The first font is closed only once the second is open, so a failure here still leaves a
        // usable font.
        if (XftFont* cell = OpenFont(face, em, weight, italic != 0, lang)) {
            XftFontClose(Dpy(), font);
            font = cell;
        }
    }
    return font ? Add({font, 0}) : 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
    WindowRecord* r = Find(hdc);
    if (!r || !IsFont(object)) return 0;
    // A DC that has had no font selected stores 0. It is reported as kGuiFont, so the caller can
    // select the result back.
    const HGDIOBJ old = r->dc.font ? r->dc.font : kGuiFont;
    r->dc.font = object;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    auto it = Objects().find(object);
    if (it == Objects().end()) return FALSE;
    // A DC holds just the handle. If a selected font were deleted, FontOf would no longer find it
    // and the window's text would change to the GUI font.
    for (const auto& [h, r] : L().windows)
        if (r.dc.font == object) return FALSE;
    if (it->second.font) XftFontClose(Dpy(), it->second.font);
    Objects().erase(it);
    return TRUE;
}

// The top byte is cleared, leaving the three colour bytes.
HBRUSH CreateSolidBrush(COLORREF color) { return Add({nullptr, color & 0xFFFFFF}); }

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    Display* d = Dpy();
    auto it = Objects().find(brush);
    if (!d || !Find(hdc) || !rect || it == Objects().end() || it->second.font) return 0;
    // An empty or inverted rectangle draws nothing but still succeeds. Without this test a
    // negative width would turn into a huge unsigned one.
    if (rect->right > rect->left && rect->bottom > rect->top) {
        GC gc = XCreateGC(d, hdc, 0, nullptr);
        XSetForeground(d, gc, PixelOf(L().visual, it->second.colour));
        // The width leaves out the right edge: left 10 and right 15 fill columns 10 to 14.
        XFillRectangle(d, hdc, gc, rect->left, rect->top, static_cast<unsigned>(rect->right - rect->left),
                       static_cast<unsigned>(rect->bottom - rect->top));
        XFreeGC(d, gc);
    }
    return 1;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
    WindowRecord* r = Find(hdc);
    return r ? Swap(r->dc.textColor, color) : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
    WindowRecord* r = Find(hdc);
    return r ? Swap(r->dc.bkColor, color) : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
    WindowRecord* r = Find(hdc);
    // 0 can signal failure because the two accepted modes are 1 and 2.
    if (!r || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int old = r->dc.bkMode;
    r->dc.bkMode = mode;
    return old;
}

BOOL TextOutA(HDC hdc, int x, int y, const char* text, int length) {
    Display* d = Dpy();
    WindowRecord* r = Find(hdc);
    if (!d || !r || (!text && length > 0) || length < 0) return FALSE;
    XftFont* font = FontOf(r->dc);
    if (!font) return FALSE;
    // The length decides, so the text needs no closing NUL. Null is accepted with length 0 and
    // replaced by "", since a string cannot be built from a null pointer.
    const std::string s(text ? text : "", static_cast<size_t>(length));
    if (r->dc.bkMode == OPAQUE) {
        GC gc = XCreateGC(d, hdc, 0, nullptr);
        XSetForeground(d, gc, PixelOf(L().visual, r->dc.bkColor));
        // The cell is as wide as the text's advance and as high as the font's ascent plus descent,
        // whatever letters are drawn.
        XFillRectangle(d, hdc, gc, x, y, static_cast<unsigned>(TextWidth(font, s)),
                       static_cast<unsigned>(font->ascent + font->descent));
        XFreeGC(d, gc);
    }
    // y is the top of the cell and DrawText wants the baseline: y 10 with an ascent of 12 draws at
    // 22.
    DrawText(hdc, font, x, y + font->ascent, s, RgbOf(r->dc.textColor));
    return TRUE;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse) {
    Display* d = Dpy();
    if (!d || !Find(hdc) || !bits || !info || colorUse != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bpp = h.biBitCount;
    // Widened to 64 bits before the sign is dropped, because the lowest 32-bit height has no
    // positive counterpart in 32 bits.
    const long long w = h.biWidth, rows = std::llabs(static_cast<long long>(h.biHeight));
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB ||
        (bpp != 24 && bpp != 32) || w <= 0 || rows == 0 || startScan != 0 || lines != rows)
        return 0;
    const bool topDown = h.biHeight < 0;
    // Bytes per row, rounded up to a multiple of 4: 5 pixels of 24 bits take 15 bytes and are
    // stored in 16.
    const size_t stride = static_cast<size_t>((w * bpp + 31) / 32) * 4;

    // The source rectangle in rows counted from the top, cut to the bitmap.
    const long long top = topDown ? ySrc : rows - ySrc - static_cast<long long>(height);
    // For a bottom-up bitmap of 100 rows, ySrc 10 and height 30 give top 60, that is rows 60 to
    // 89. The ends are exclusive, and the sums are done in 64 bits so that a large width or height
    // cannot overflow.
    const long long x0 = std::max<long long>(xSrc, 0), x1 = std::min<long long>(xSrc + static_cast<long long>(width), w);
    const long long y0 = std::max<long long>(top, 0), y1 = std::min<long long>(top + static_cast<long long>(height), rows);
    // A rectangle wholly outside the bitmap counts as success with nothing drawn.
    if (x0 >= x1 || y0 >= y1) return static_cast<int>(lines);
    const int outW = static_cast<int>(x1 - x0), outH = static_cast<int>(y1 - y0);

    // Must come from malloc, because XDestroyImage releases the buffer with free.
    char* data = static_cast<char*>(std::malloc(static_cast<size_t>(outW) * outH * 4));
    if (!data) return 0;
    XImage* img = XCreateImage(d, L().visual, static_cast<unsigned>(L().depth), ZPixmap, 0, data,
                               static_cast<unsigned>(outW), static_cast<unsigned>(outH), 32, 0);
    // Without an image nothing owns the buffer yet, so it is freed by hand.
    if (!img) {
        std::free(data);
        return 0;
    }
    const auto* base = static_cast<const uint8_t*>(bits);
    for (int y = 0; y < outH; ++y) {
        const long long row = y0 + y;
        // Turns a row counted from the top into its place in memory: in a bottom-up bitmap of 100
        // rows, row 60 is stored as row 39.
        const uint8_t* line = base + stride * static_cast<size_t>(topDown ? row : rows - 1 - row);
        for (int x = 0; x < outW; ++x) {
            const uint8_t* px = line + static_cast<size_t>(x0 + x) * (bpp / 8);
            // Bytes lie in the order B, G, R, so red is px[2]. XPutPixel takes care of the image's
            // pixel size and byte order.
            XPutPixel(img, x, y, PixelOf(L().visual, px[2], px[1], px[0]));
        }
    }
    GC gc = XCreateGC(d, hdc, 0, nullptr);
    BeginTrap();
    // What was cut off at the left or top moves the target by the same amount: xSrc -5 gives x0 0,
    // so drawing starts at xDest + 5.
    XPutImage(d, hdc, gc, img, 0, 0, xDest + static_cast<int>(x0 - xSrc), yDest + static_cast<int>(y0 - top),
              static_cast<unsigned>(outW), static_cast<unsigned>(outH));
    EndTrap();
    XFreeGC(d, gc);
    // Frees the pixel buffer along with the image; a separate free would release it twice.
    XDestroyImage(img);
    return static_cast<int>(lines);
}

namespace {
const win32::ExportRegistrar kGdi32Drawing("gdi32", {
    {"CreateFontA", reinterpret_cast<void*>(&CreateFontA)},
    {"SelectObject", reinterpret_cast<void*>(&SelectObject)},
    {"DeleteObject", reinterpret_cast<void*>(&DeleteObject)},
    {"CreateSolidBrush", reinterpret_cast<void*>(&CreateSolidBrush)},
    {"SetTextColor", reinterpret_cast<void*>(&SetTextColor)},
    {"SetBkColor", reinterpret_cast<void*>(&SetBkColor)},
    {"SetBkMode", reinterpret_cast<void*>(&SetBkMode)},
    {"TextOutA", reinterpret_cast<void*>(&TextOutA)},
    {"SetDIBitsToDevice", reinterpret_cast<void*>(&SetDIBitsToDevice)},
});
}  // namespace

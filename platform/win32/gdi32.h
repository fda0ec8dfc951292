// The GDI and WGL subset of gdi32/opengl32, on GLX and Xft.
//
// Provides: pixel formats (numbered 1.. after the server's GLX frame-buffer
// configurations), one own device context per window (the DC of a window has
// the window's handle as its value), rendering contexts, buffer swaps, and the
// palette calls, which behave as GDI does on a true-colour display. Drawing
// into a window's DC: fonts by face, height, weight, italic and character set
// (CreateFontA, matched by fontconfig, drawn with Xft), SelectObject and
// DeleteObject for them, text colour and background (SetTextColor,
// SetBkColor, SetBkMode), TextOutA, solid brushes and FillRect (user32's on
// the desktop, here with the other DC calls), and SetDIBitsToDevice for the
// pixels of a 24- or 32-bit device-independent bitmap.
//
// Text of the A calls is UTF-8, the code page of this layer. A DC starts with
// black text on an opaque white background in the layer's GUI font (Liberation
// Sans, 13 pixels); text is placed by the top left of its cell (TA_TOP |
// TA_LEFT), and the mapping mode is MM_TEXT (logical units are pixels).
//
// Left out: memory DCs and bitmaps, pens, hatched and patterned brushes,
// shapes other than filled rectangles, clipping regions, other text
// alignments, the font's width, escapement, orientation, underline and
// strike-out, layer planes.
#pragma once

#include "win32/windef.h"

#pragma pack(push, 1)
struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits, cBlueShift;
    BYTE cAlphaBits, cAlphaShift;
    BYTE cAccumBits, cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
struct PALETTEENTRY {
    BYTE peRed, peGreen, peBlue, peFlags;
};
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
#pragma pack(pop)
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

constexpr DWORD PFD_DOUBLEBUFFER = 0x1, PFD_STEREO = 0x2, PFD_DRAW_TO_WINDOW = 0x4,
                PFD_DRAW_TO_BITMAP = 0x8, PFD_SUPPORT_GDI = 0x10, PFD_SUPPORT_OPENGL = 0x20,
                PFD_GENERIC_FORMAT = 0x40, PFD_NEED_PALETTE = 0x80;
constexpr BYTE PFD_TYPE_RGBA = 0, PFD_TYPE_COLORINDEX = 1, PFD_MAIN_PLANE = 0;

// The device context of a window: its own, for the window's life.
HDC GetDC(HWND hWnd);

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int GetPixelFormat(HDC hdc);
// Fills *pfd (when not null and size >= 40) and returns the number of formats.
int DescribePixelFormat(HDC hdc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
BOOL SwapBuffers(HDC hdc);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);

// ---- Fonts and text ----------------------------------------------------------

using COLORREF = DWORD;  // 0x00BBGGRR
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
using HFONT = HGDIOBJ;
using HBRUSH = HGDIOBJ;

constexpr int FW_DONTCARE = 0, FW_THIN = 100, FW_LIGHT = 300, FW_NORMAL = 400, FW_MEDIUM = 500,
              FW_SEMIBOLD = 600, FW_BOLD = 700, FW_HEAVY = 900;
// Character sets: each that names a language's letters asks fontconfig for a
// font that covers that language.
constexpr DWORD ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, SHIFTJIS_CHARSET = 128,
                HANGUL_CHARSET = 129, GB2312_CHARSET = 134, CHINESEBIG5_CHARSET = 136,
                GREEK_CHARSET = 161, TURKISH_CHARSET = 162, VIETNAMESE_CHARSET = 163,
                HEBREW_CHARSET = 177, ARABIC_CHARSET = 178, BALTIC_CHARSET = 186,
                RUSSIAN_CHARSET = 204, THAI_CHARSET = 222, EASTEUROPE_CHARSET = 238;
constexpr DWORD OUT_DEFAULT_PRECIS = 0, CLIP_DEFAULT_PRECIS = 0, DEFAULT_QUALITY = 0,
                DEFAULT_PITCH = 0, FF_DONTCARE = 0;

// height < 0: the character height (em) in pixels; > 0: the cell height
// (ascent + descent); 0: the GUI font's. weight FW_DONTCARE takes any weight.
// 0 when there is no display or no font.
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* faceName);
// Selects a font into a window's DC; returns the one selected before, which
// may be selected back (the GUI font too); 0 on failure, also for objects that
// are not fonts (a brush is handed to FillRect itself).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// Fonts and brushes; fails (FALSE) for a font that is selected into a DC,
// and for the GUI font.
BOOL DeleteObject(HGDIOBJ object);

HBRUSH CreateSolidBrush(COLORREF color);
// Fills the rectangle without its right and bottom edges; 0 on failure.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

constexpr int TRANSPARENT = 1, OPAQUE = 2;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// Each returns the previous value (CLR_INVALID or 0 for a DC that is not a
// window's).
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
// Draws length bytes of text with the DC's font and text colour, the top left
// of its cell at (x, y); OPAQUE fills the cell with the background colour
// first.
BOOL TextOutA(HDC hdc, int x, int y, const char* text, int length);

// ---- Device-independent bitmaps ----------------------------------------------

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // > 0: bottom row first; < 0: top row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

// Copies the source rectangle (xSrc, ySrc, width, height) of a bitmap to
// (xDest, yDest) of a window's DC, 1:1. As in GDI, the source origin is the
// bitmap's lower left corner for a bottom-up bitmap and its upper left one for
// a top-down bitmap; the part of the rectangle outside the bitmap is not
// drawn. Rows are B, G, R (24 bits) or B, G, R, unused (32 bits), each padded
// to 4 bytes. Only whole bitmaps (startScan 0, lines = the bitmap's height)
// of BI_RGB pixels with DIB_RGB_COLORS: anything else fails (0). Returns the
// number of scan lines given.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info, UINT colorUse);

// ---- WGL ---------------------------------------------------------------------

HGLRC wglCreateContext(HDC hdc);
BOOL wglMakeCurrent(HDC hdc, HGLRC context);
BOOL wglDeleteContext(HGLRC context);

namespace win32 {
// Frames presented by SwapBuffers since the start (for tests and benchmarks).
unsigned long SwapBuffersCount();
}  // namespace win32

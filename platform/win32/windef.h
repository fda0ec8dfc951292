// Basic Win32 types and constants shared by the layer's headers.
//
// Provides: the integer types of the API, the handle types, RECT and POINT,
// TRUE/FALSE and the word-packing helpers. Handles are 32-bit: window handles
// are X window ids, device contexts are the id of the window that owns them
// (one own DC per window), the others numbers of the library that made them.
//
// Left out: the rest of windows.h (string types, HRESULT, structures that no
// header here uses).
#pragma once

#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;

using HWND = uint32_t;
using HDC = uint32_t;
using HGLRC = uint32_t;
using HPALETTE = uint32_t;
using HGDIOBJ = uint32_t;
using HMODULE = uint32_t;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    LONG left = 0, top = 0, right = 0, bottom = 0;
};
struct POINT {
    LONG x = 0, y = 0;
};

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

inline WORD LOWORD(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(DWORD v) { return static_cast<WORD>(v >> 16); }
inline DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }

// The viewer's declared routines: each is looked up by name in its library at
// its first call, so a missing one is a run-time failure of that call.
#pragma once

#include "win32/gdi32.h"
#include "win32/user32.h"

namespace GLdeklarace {

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd);
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int GetPixelFormat(HDC hdc);
int DescribePixelFormat(HDC hdc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC hdc);
BOOL SwapBuffers(HDC hdc);
HGLRC wglCreateContext(HDC hdc);
HWND GetActiveWindow();

// The active window that the tour recorded first (0 until one was seen).
extern HWND activeWindowAtStart;

}  // namespace GLdeklarace

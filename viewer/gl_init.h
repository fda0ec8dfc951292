// The drawing surface's OpenGL plumbing: the wheel hook on its window
// procedure, the pixel format, the fatal error box and the palette routine.
#pragma once

#include <string>

#include "win32/gdi32.h"
#include "win32/user32.h"

namespace GLinicializace {

// The drawing surface's procedure that the hook replaced (0 until hooked).
extern LONG previousSurfaceProc;

void HookSurface(const HWND& hWnd);
void UnhookSurface(const HWND& hWnd);
LRESULT SurfaceWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Chooses and sets a double-buffered RGBA format with 24 colour and depth bits.
void SetupPixelFormat(HDC hdc);
[[noreturn]] void ShowFatalError(const std::string& text);
// A grey-ramp palette for formats that need one (none on this platform).
void SetupPalette(HDC hdc);

// The pixel format request as SetupPixelFormat builds it.
PIXELFORMATDESCRIPTOR PixelFormatRequest();

}  // namespace GLinicializace

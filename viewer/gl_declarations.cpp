/*
 * Forwards each wrapper to a platform routine found by library and name. The wrapper asks its
 * file-local Declared object for the function with the first pair of parentheses and calls it with
 * the second. Results come back unchanged, so checking for 0 is left to the caller.
 */
#include "viewer/gl_declarations.h"

#include "forms/declare.h"

namespace GLdeklarace {

HWND activeWindowAtStart = 0;

namespace {
// decltype takes the signature from the platform header, so the compiler checks the arguments; the
// library and routine names are plain strings that it cannot check.
template <class Fn>
using D = forms::Declared<Fn>;
D<decltype(::ChoosePixelFormat)> choosePixelFormat("gdi32", "ChoosePixelFormat");
D<decltype(::SetPixelFormat)> setPixelFormat("gdi32", "SetPixelFormat");
D<decltype(::GetPixelFormat)> getPixelFormat("gdi32", "GetPixelFormat");
D<decltype(::DescribePixelFormat)> describePixelFormat("gdi32", "DescribePixelFormat");
D<decltype(::CreatePalette)> createPalette("gdi32", "CreatePalette");
D<decltype(::SelectPalette)> selectPalette("gdi32", "SelectPalette");
D<decltype(::RealizePalette)> realizePalette("gdi32", "RealizePalette");
D<decltype(::SwapBuffers)> swapBuffers("gdi32", "SwapBuffers");
// The only entry looked up in opengl32; form1.cpp calls wglMakeCurrent directly.
D<decltype(::wglCreateContext)> createContext("opengl32", "wglCreateContext");
D<decltype(::GetActiveWindow)> getActiveWindow("user32", "GetActiveWindow");
}  // namespace

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) { return choosePixelFormat()(hdc, pfd); }
BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd) {
    return setPixelFormat()(hdc, format, pfd);
}
int GetPixelFormat(HDC hdc) { return getPixelFormat()(hdc); }
int DescribePixelFormat(HDC hdc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd) {
    return describePixelFormat()(hdc, format, size, pfd);
}
HPALETTE CreatePalette(const LOGPALETTE* palette) { return createPalette()(palette); }
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL force) { return selectPalette()(hdc, palette, force); }
UINT RealizePalette(HDC hdc) { return realizePalette()(hdc); }
BOOL SwapBuffers(HDC hdc) { return swapBuffers()(hdc); }
HGLRC wglCreateContext(HDC hdc) { return createContext()(hdc); }
HWND GetActiveWindow() { return getActiveWindow()(); }

}  // namespace GLdeklarace

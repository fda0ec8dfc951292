/*
 * Hooks the drawing surface's window procedure and prepares its device context for OpenGL.
 * HookSurface keeps the old procedure in previousSurfaceProc, SurfaceWindowProc passes messages on
 * to it, and UnhookSurface puts it back, so the two must pair up on the same window.
 * SetupPixelFormat takes its request from PixelFormatRequest and ends the program through
 * ShowFatalError when no format is found.
 */
#include "viewer/gl_init.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "forms/forms.h"
#include "viewer/form1.h"
#include "viewer/gl_declarations.h"

namespace GLinicializace {

LONG previousSurfaceProc = 0;

void HookSurface(const HWND& hWnd) {
    // Hook once per unhook: a second call would save SurfaceWindowProc as its own predecessor, and
    // it would then forward to itself.
    previousSurfaceProc = SetWindowLongA(hWnd, GWL_WNDPROC, AddressOf(&SurfaceWindowProc));
}

void UnhookSurface(const HWND& hWnd) { SetWindowLongA(hWnd, GWL_WNDPROC, previousSurfaceProc); }

LRESULT SurfaceWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    // The zoom has its own Skip, so a failure in it still lets the message reach the old
    // procedure.
    forms::Skip([&] {
        if (uMsg == WM_MOUSEWHEEL) {
            const int32_t copy = static_cast<int32_t>(wParam);
            Form1().scroll_move(copy);
        }
    });
    LRESULT result = 0;
    forms::Skip([&] { result = CallWindowProcA(previousSurfaceProc, hWnd, uMsg, wParam, lParam); });
    return result;
}

PIXELFORMATDESCRIPTOR PixelFormatRequest() {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = 40;
    pfd.nVersion = 2;
    pfd.dwFlags = PFD_DOUBLEBUFFER | PFD_SUPPORT_OPENGL;  // 0x21: no PFD_DRAW_TO_WINDOW
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

void SetupPixelFormat(HDC hdc) {
    const PIXELFORMATDESCRIPTOR pfd = PixelFormatRequest();
    // The number is held in 16 bits: a number above 32767 is an overflow.
    const int16_t format = forms::CInt(GLdeklarace::ChoosePixelFormat(hdc, &pfd));
    // ShowFatalError does not return, so a format of 0 never reaches SetPixelFormat.
    if (format == 0) ShowFatalError("Could not retrieve pixel format!");
    GLdeklarace::SetPixelFormat(hdc, static_cast<int32_t>(format), &pfd);
}

void ShowFatalError(const std::string& text) {
    forms::MsgBox("Fatal Error: " + text, 16, "Fatal Error In " + forms::App::Title);
    forms::End();
}

void SetupPalette(HDC hdc) {
    PIXELFORMATDESCRIPTOR pfd{};
    const int32_t format = GLdeklarace::GetPixelFormat(hdc);
    GLdeklarace::DescribePixelFormat(hdc, format, 40, &pfd);
    if (!(pfd.dwFlags & PFD_NEED_PALETTE)) return;
    // The record has room for 256 entries; a format with more colour bits
    // than 8 gets a ramp over those 256.
    const int32_t count = std::min<int32_t>(1 << std::min<int>(pfd.cColorBits, 30), 256);
    // Version and count take 4 bytes and each entry 4 more: 4 + 256 * 4 = 1028. A format with 4
    // colour bits fills only 16 entries.
    std::vector<uint8_t> storage(4 + 256 * sizeof(PALETTEENTRY));
    auto* pal = reinterpret_cast<LOGPALETTE*>(storage.data());
    pal->palVersion = 0x300;
    pal->palNumEntries = static_cast<WORD>(count);
    for (int32_t i = 0; i < count; ++i)
        pal->palPalEntry[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    HPALETTE h = GLdeklarace::CreatePalette(pal);
    if (h != 0) {
        GLdeklarace::SelectPalette(hdc, h, 0);
        GLdeklarace::RealizePalette(hdc);
    }
}

}  // namespace GLinicializace

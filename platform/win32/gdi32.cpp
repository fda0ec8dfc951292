// Pixel formats, device contexts and rendering contexts over GLX.
#include "win32/gdi32.h"

#include <map>

#include "win32/dll.h"
#include "win32/x11_layer.h"

using namespace win32::x11;

namespace {

// What an HGLRC stands for. The program gets a small number, and the GLX pointer stays in this
// map.
struct ContextRecord {
    GLXContext context;
};
// A function-local static is built at first use, so the map exists whatever order the files'
// static objects are set up in.
std::map<HGLRC, ContextRecord>& Contexts() {
    static std::map<HGLRC, ContextRecord> contexts;
    return contexts;
}
// Starts at 1 because wglCreateContext returns 0 for failure. Numbers are not used again after
// wglDeleteContext.
HGLRC nextContext = 1;
unsigned long swaps = 0;
HPALETTE nextPalette = 1;

// Reads one attribute. The GLX status is dropped and v stays 0 when the query fails, so callers
// see a failed query as the value 0.
int ConfigAttrib(Display* d, GLXFBConfig c, int attr) {
    int v = 0;
    glXGetFBConfigAttrib(d, c, attr, &v);
    return v;
}

// Every configuration of the screen, in the server's order: pixel format n is
// configs[n - 1].
GLXFBConfig ConfigNumber(Display* d, int n, int* count = nullptr) {
    int total = 0;
    GLXFBConfig* all = glXGetFBConfigs(d, L().screen, &total);
    // Written before n is checked, so DescribePixelFormat learns the total even for a number out
    // of range.
    if (count) *count = total;
    GLXFBConfig c = (all && n >= 1 && n <= total) ? all[n - 1] : nullptr;
    // Frees just the array. The GLXFBConfig handles in it belong to GLX and stay usable, which
    // lets SetPixelFormat keep one in the window's record.
    if (all) XFree(all);
    return c;
}

// The reverse of ConfigNumber. It compares GLX_FBCONFIG_ID, since the handle comes from another
// list, and returns the position plus one: a match at index 4 is format 5. Without a match it
// returns 0.
int NumberOfConfig(Display* d, GLXFBConfig c) {
    int total = 0;
    GLXFBConfig* all = glXGetFBConfigs(d, L().screen, &total);
    const int id = ConfigAttrib(d, c, GLX_FBCONFIG_ID);
    int n = 0;
    for (int i = 0; all && i < total && !n; ++i)
        if (ConfigAttrib(d, all[i], GLX_FBCONFIG_ID) == id) n = i + 1;
    if (all) XFree(all);
    return n;
}

// The visual the window was made with, or 0 when it cannot be read. The trap catches the X error
// of a window that no longer exists, which Xlib would otherwise answer by ending the process.
VisualID WindowVisual(Display* d, HWND h) {
    XWindowAttributes wa{};
    BeginTrap();
    Status ok = XGetWindowAttributes(d, h, &wa);
    // EndTrap stands first so that the trap is closed whatever the other two tests say.
    if (EndTrap() || !ok || !wa.visual) return 0;
    return XVisualIDFromVisual(wa.visual);
}

}  // namespace

// Allocates nothing: the DC is the window handle itself, which is why the functions here can pass
// an hdc straight to Find and to GLX.
HDC GetDC(HWND hWnd) { return Find(hWnd) ? static_cast<HDC>(hWnd) : 0; }

int ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd) {
    Display* d = Dpy();
    if (!d || !pfd || !Find(hdc)) return 0;
    int errorBase, eventBase;
    if (!glXQueryExtension(d, &errorBase, &eventBase)) return 0;
    // What the request asks, with at least 24 colour and 24 depth bits, and a
    // surface that can be drawn to a window (the only kind this layer has).
    const int colour = pfd->cColorBits < 24 ? 24 : pfd->cColorBits;
    // A request for 16 depth bits is raised to 24. GLX takes this size as a minimum, so the
    // configuration found may have more.
    const int depth = pfd->cDepthBits < 24 ? 24 : pfd->cDepthBits;
    // Pairs of attribute and value, closed by None. Colour and depth sizes are minimums, so 16
    // colour bits become 24 and ask for at least 8 per channel. GLX_DOUBLEBUFFER must match
    // exactly: without the flag, double-buffered configurations are left out.
    const int attrs[] = {GLX_X_RENDERABLE, True,
                         GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                         GLX_RENDER_TYPE, pfd->iPixelType == PFD_TYPE_RGBA ? GLX_RGBA_BIT : GLX_COLOR_INDEX_BIT,
                         GLX_DOUBLEBUFFER, (pfd->dwFlags & PFD_DOUBLEBUFFER) ? True : False,
                         GLX_RED_SIZE, colour / 3, GLX_GREEN_SIZE, colour / 3, GLX_BLUE_SIZE, colour / 3,
                         GLX_DEPTH_SIZE, depth,
                         None};
    int n = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, L().screen, attrs, &n);
    if (!configs || n == 0) {
        if (configs) XFree(configs);
        return 0;
    }
    // Prefer the configuration of the window's own visual: a window keeps the
    // visual it was made with.
    const VisualID visual = WindowVisual(d, hdc);
    GLXFBConfig chosen = nullptr;
    // GLX sorts its list best first, so the first entry with the window's visual is the best one
    // that fits the window.
    for (int i = 0; i < n && !chosen; ++i)
        if (static_cast<VisualID>(ConfigAttrib(d, configs[i], GLX_VISUAL_ID)) == visual) chosen = configs[i];
    // No entry shares the window's visual. The caller still gets the best match, but
    // SetPixelFormat refuses a format whose visual differs from the window's.
    if (!chosen) chosen = configs[0];
    // An index into this sorted, filtered list is not a pixel format number, so the configuration
    // is looked up again in the full list.
    const int number = NumberOfConfig(d, chosen);
    XFree(configs);
    return number;
}

BOOL SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR*) {
    Display* d = Dpy();
    WindowRecord* r = Find(hdc);
    if (!d || !r || r->pixelFormat) return FALSE;  // a window's format is set once
    GLXFBConfig c = ConfigNumber(d, format);
    if (!c) return FALSE;
    // GLX can bind a context to a window only if the two agree on the visual, so a mismatch is
    // refused here and not later in wglMakeCurrent.
    if (static_cast<VisualID>(ConfigAttrib(d, c, GLX_VISUAL_ID)) != WindowVisual(d, hdc)) return FALSE;
    // Both fields are set together, after all checks. The number answers GetPixelFormat;
    // SwapBuffers, wglCreateContext and wglMakeCurrent fail while the configuration is missing.
    r->pixelFormat = format;
    r->config = c;
    return TRUE;
}

// 0 means either an unknown DC or a window whose format is not set yet.
int GetPixelFormat(HDC hdc) {
    WindowRecord* r = Find(hdc);
    return r ? r->pixelFormat : 0;
}

int DescribePixelFormat(HDC hdc, int format, UINT size, PIXELFORMATDESCRIPTOR* pfd) {
    Display* d = Dpy();
    if (!d) return 0;
    int total = 0;
    GLXFBConfig c = ConfigNumber(d, format, &total);
    // Comes before the test of c: a caller that passes null to count the formats gets the total
    // whatever number it asks about. A size that is too small also gives the total, with nothing
    // written.
    if (!pfd || size < sizeof(PIXELFORMATDESCRIPTOR)) return total;
    if (!c) return 0;
    *pfd = PIXELFORMATDESCRIPTOR{};
    pfd->nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd->nVersion = 1;
    DWORD flags = PFD_SUPPORT_OPENGL;
    if (ConfigAttrib(d, c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) flags |= PFD_DRAW_TO_WINDOW;
    if (ConfigAttrib(d, c, GLX_DOUBLEBUFFER)) flags |= PFD_DOUBLEBUFFER;
    if (ConfigAttrib(d, c, GLX_STEREO)) flags |= PFD_STEREO;
    pfd->dwFlags = flags;  // true colour: never PFD_NEED_PALETTE
    // A configuration that supports both kinds of rendering is reported as RGBA.
    pfd->iPixelType = (ConfigAttrib(d, c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) ? PFD_TYPE_RGBA : PFD_TYPE_COLORINDEX;
    const int red = ConfigAttrib(d, c, GLX_RED_SIZE), green = ConfigAttrib(d, c, GLX_GREEN_SIZE),
              blue = ConfigAttrib(d, c, GLX_BLUE_SIZE);
    pfd->cColorBits = static_cast<BYTE>(red + green + blue);
    pfd->cRedBits = static_cast<BYTE>(red);
    pfd->cGreenBits = static_cast<BYTE>(green);
    pfd->cBlueBits = static_cast<BYTE>(blue);
    // The shifts are worked out from the sizes, with blue lowest: 8, 8 and 8 bits give blue 0,
    // green 8 and red 16.
    pfd->cBlueShift = 0;
    pfd->cGreenShift = static_cast<BYTE>(blue);
    pfd->cRedShift = static_cast<BYTE>(blue + green);
    pfd->cAlphaBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_ALPHA_SIZE));
    pfd->cDepthBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_DEPTH_SIZE));
    pfd->cStencilBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_STENCIL_SIZE));
    pfd->cAuxBuffers = static_cast<BYTE>(ConfigAttrib(d, c, GLX_AUX_BUFFERS));
    pfd->cAccumRedBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_ACCUM_RED_SIZE));
    pfd->cAccumGreenBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_ACCUM_GREEN_SIZE));
    pfd->cAccumBlueBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_ACCUM_BLUE_SIZE));
    pfd->cAccumAlphaBits = static_cast<BYTE>(ConfigAttrib(d, c, GLX_ACCUM_ALPHA_SIZE));
    pfd->cAccumBits = static_cast<BYTE>(pfd->cAccumRedBits + pfd->cAccumGreenBits + pfd->cAccumBlueBits +
                                        pfd->cAccumAlphaBits);
    pfd->iLayerType = PFD_MAIN_PLANE;
    return total;
}

BOOL SwapBuffers(HDC hdc) {
    Display* d = Dpy();
    WindowRecord* r = Find(hdc);
    if (!d || !r || !r->config) return FALSE;
    glXSwapBuffers(d, hdc);
    // Counts the calls that reached GLX; those refused above are left out. glXSwapBuffers reports
    // no result, so TRUE means the swap was asked for.
    ++swaps;
    return TRUE;
}

// A true-colour display needs no palette: the calls succeed and change
// nothing, as GDI's do there.
HPALETTE CreatePalette(const LOGPALETTE* palette) {
    // The entries are not read or stored. A handle is just the next number, and 0 is kept for
    // failure.
    if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return 0;
    return nextPalette++;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) { return Find(hdc) && palette ? 0 : 0; }

UINT RealizePalette(HDC hdc) { return 0; }

// Needs a successful SetPixelFormat on the window first, because the context is made from the
// configuration stored there.
HGLRC wglCreateContext(HDC hdc) {
    Display* d = Dpy();
    WindowRecord* r = Find(hdc);
    if (!d || !r || !r->config) return 0;
    // The null is the share list, so objects are not shared with another context. True asks for
    // direct rendering.
    GLXContext ctx = glXCreateNewContext(d, r->config, GLX_RGBA_TYPE, nullptr, True);
    if (!ctx) return 0;
    HGLRC h = nextContext++;
    Contexts()[h] = {ctx};
    return h;
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context) {
    Display* d = Dpy();
    if (!d) return FALSE;
    // A null context releases the current one, and hdc is not looked at.
    if (!context) return glXMakeCurrent(d, None, nullptr) ? TRUE : FALSE;
    auto it = Contexts().find(context);
    WindowRecord* r = Find(hdc);
    if (it == Contexts().end() || !r || !r->config) return FALSE;
    // Binding can raise an X error such as BadMatch. EndTrap is evaluated before ok, so the trap
    // is closed in either case.
    BeginTrap();
    Bool ok = glXMakeCurrent(d, hdc, it->second.context);
    return EndTrap() == 0 && ok ? TRUE : FALSE;
}

BOOL wglDeleteContext(HGLRC context) {
    Display* d = Dpy();
    auto it = Contexts().find(context);
    if (!d || it == Contexts().end()) return FALSE;
    // GLX puts off destroying a context while it is current, so it is released first. This covers
    // the calling thread; a context current in another thread lives on until that thread lets it
    // go.
    if (glXGetCurrentContext() == it->second.context) glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, it->second.context);
    Contexts().erase(it);
    return TRUE;
}

unsigned long win32::SwapBuffersCount() { return swaps; }

namespace {
// The casts drop the signatures, so a caller that gets one of these addresses must cast it back to
// the exact function type.
const win32::ExportRegistrar kGdi32("gdi32", {
    {"ChoosePixelFormat", reinterpret_cast<void*>(&ChoosePixelFormat)},
    {"SetPixelFormat", reinterpret_cast<void*>(&SetPixelFormat)},
    {"GetPixelFormat", reinterpret_cast<void*>(&GetPixelFormat)},
    {"DescribePixelFormat", reinterpret_cast<void*>(&DescribePixelFormat)},
    {"SwapBuffers", reinterpret_cast<void*>(&SwapBuffers)},
    {"CreatePalette", reinterpret_cast<void*>(&CreatePalette)},
    {"SelectPalette", reinterpret_cast<void*>(&SelectPalette)},
    {"RealizePalette", reinterpret_cast<void*>(&RealizePalette)},
});
const win32::ExportRegistrar kOpengl32("opengl32", {
    {"wglCreateContext", reinterpret_cast<void*>(&wglCreateContext)},
    {"wglMakeCurrent", reinterpret_cast<void*>(&wglMakeCurrent)},
    {"wglDeleteContext", reinterpret_cast<void*>(&wglDeleteContext)},
});
}  // namespace

// The floor that the saver's start-up is measured against: a plain Xlib/GLX
// program with nothing of the program's own layers. It decodes the same
// embedded 2048 x 2048 panorama with libjpeg-turbo, uploads it as the viewer
// does (BGR rows, bottom row first, the pixels freed after the upload), and
// draws the same 64 x 32 sphere under the same GL state (depth test, the
// default GL_MODULATE, flat shading) in a 1024 x 768 window; then it redraws
// on every exposure until it is killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/glx.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "assets/assets.h"

#ifndef GL_BGR_EXT
#define GL_BGR_EXT 0x80E0
#endif

namespace {

constexpr int kWidth = 1024, kHeight = 768;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bare_panorama: %s\n", what);
    std::exit(1);
}

// BGR rows, the picture's bottom row first: the layout a bottom-up bitmap
// file gives the viewer's upload.
std::vector<unsigned char> DecodeBottomUp(const unsigned char* bytes, size_t size, int& width, int& height) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);  // a corrupt picture ends the program with libjpeg's message
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    const size_t stride = static_cast<size_t>(width) * 3;  // a multiple of 4 for both panoramas
    std::vector<unsigned char> pixels(stride * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * (height - 1 - info.output_scanline);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

// The sphere of radius 8000 around the origin, seen from inside: 32 bands
// of 64 quads from the south pole up, the texture's bottom row at the south.
void Sphere() {
    constexpr int n = 64;
    constexpr double pi = 3.14159265358979;
    for (int i = 0; i < n / 2; ++i) {
        const double lat0 = i * 2 * pi / n - pi / 2, lat1 = (i + 1) * 2 * pi / n - pi / 2;
        glBegin(GL_QUAD_STRIP);
        glColor3f(1, 1, 1);
        for (int j = 0; j <= n; ++j) {
            const double lon = j * 2 * pi / n;
            for (const auto& [lat, t] : {std::pair{lat1, 2.0 * (i + 1) / n}, std::pair{lat0, 2.0 * i / n}}) {
                glTexCoord2f(static_cast<float>(static_cast<double>(j) / n), static_cast<float>(t));
                glVertex3f(static_cast<float>(8000 * std::cos(lat) * std::cos(lon)),
                           static_cast<float>(8000 * std::sin(lat)),
                           static_cast<float>(8000 * std::cos(lat) * std::sin(lon)));
            }
        }
        glEnd();
    }
}

// The viewer's first view: field of view 100, the eye at (0, 0, 18) looking
// at the origin (on the projection matrix), the scene scaled by 0.6.
void Draw(Display* d, Window w, bool& compiled) {
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(100, static_cast<double>(kWidth) / kHeight, 1, 100000);
    gluLookAt(0, 0, 18, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(0.6f, 0.6f, 0.6f);
    if (compiled) {
        glCallList(1);
    } else {
        glNewList(1, GL_COMPILE_AND_EXECUTE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Sphere();
        glEndList();
        compiled = true;
    }
    glXSwapBuffers(d, w);
}

}  // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) Fail("cannot open the X display");
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);

    // The configuration the viewer asks for, with a visual of the default depth.
    const int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                         GLX_DOUBLEBUFFER, True, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                         GLX_DEPTH_SIZE, 24, None};
    int n = 0;
    GLXFBConfig* configs = glXChooseFBConfig(d, screen, attrs, &n);
    GLXFBConfig config = nullptr;
    XVisualInfo* vi = nullptr;
    for (int i = 0; configs && i < n && !config; ++i) {
        vi = glXGetVisualFromFBConfig(d, configs[i]);
        if (vi && vi->depth == DefaultDepth(d, screen)) config = configs[i];
        else if (vi) XFree(vi);
    }
    if (!config) Fail("no double-buffered RGBA configuration with 24 colour and 24 depth bits");
    XFree(configs);

    XSetWindowAttributes wa{};
    wa.colormap = XCreateColormap(d, root, vi->visual, AllocNone);
    wa.background_pixel = BlackPixel(d, screen);
    wa.event_mask = ExposureMask;
    const Window w = XCreateWindow(d, root, 0, 0, kWidth, kHeight, 0, vi->depth, InputOutput, vi->visual,
                                   CWColormap | CWBackPixel | CWEventMask, &wa);
    XFree(vi);
    GLXContext ctx = glXCreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
    if (!ctx || !glXMakeCurrent(d, w, ctx)) Fail("cannot make a GL context current");

    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);

    const auto jpeg = assets::Get("panorama_2048");
    if (jpeg.empty()) Fail("the panorama is not embedded (assets/panorama_2048.jpg)");
    {
        int width = 0, height = 0;
        const std::vector<unsigned char> pixels = DecodeBottomUp(jpeg.data(), jpeg.size(), width, height);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, 3, width, height, 0, GL_BGR_EXT, GL_UNSIGNED_BYTE, pixels.data());
    }

    XMapWindow(d, w);
    bool compiled = false;
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == Expose && ev.xexpose.count == 0) Draw(d, w, compiled);
    }
}

// What the viewer draws: the calls of each drawing sequence in their order (the
// test GL shim's log), and the frames they present.
#include <GL/gl.h>

#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/drawing_calls.h"
#include "support/gl_log.h"
#include "support/viewer_fixture.h"
#include "win32/user32.h"

// X headers last: their macros clash with the program's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// A vertex as GL fed it back, in model units (before the turns and the scale)
// and with its texture coordinates.
struct Vertex {
    double x, y, z, s, t;
};
using Polygon = std::vector<Vertex>;

// The polygons that draw() sends down the pipeline, read back in feedback
// mode: the projection is an orthographic box of +-extent model units on a
// 1000 x 1000 viewport, so that window coordinates turn back into model units.
// The model-view matrix is what draw() leaves (the viewer's own step).
std::vector<Polygon> FeedBack(double extent, const std::function<void()>& draw) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -extent, extent);
    glViewport(0, 0, 1000, 1000);
    std::vector<GLfloat> buffer(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer too small";
    std::vector<Polygon> polygons;
    for (GLint i = 0; i < used;) {
        const GLint token = static_cast<GLint>(buffer[i++]);
        if (token != GL_POLYGON_TOKEN) {
            ADD_FAILURE() << "feedback token " << token << " (only polygons expected)";
            break;
        }
        const GLint n = static_cast<GLint>(buffer[i++]);
        Polygon p;
        for (GLint v = 0; v < n; ++v, i += 11) {  // x y z, r g b a, s t r q
            const GLfloat* f = &buffer[i];
            p.push_back({(f[0] - 500.0) / 500.0 * extent, (f[1] - 500.0) / 500.0 * extent,
                         -(2.0 * f[2] - 1.0) * extent, f[7] / f[10], f[8] / f[10]});
        }
        polygons.push_back(std::move(p));
    }
    return polygons;
}

double Degrees(double radians) { return radians * 180 / M_PI; }

// What the X server shows of the drawing surface.
class Shot {
public:
    Shot() {
        glFinish();
        win32::Flush();  // the program's own connection carries the frame
        XSync(testx::Client(), False);
        width_ = static_cast<int>(Form1().Picture1.ScaleWidth());
        height_ = static_cast<int>(Form1().Picture1.ScaleHeight());
        image_ = XGetImage(testx::Client(), Form1().Picture1.hWnd(), 0, 0, width_, height_, AllPlanes, ZPixmap);
    }
    ~Shot() {
        if (image_) XDestroyImage(image_);
    }
    Shot(const Shot&) = delete;
    bool ok() const { return image_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }
    // (red, green, blue) at x, y (y downwards, as X counts).
    std::array<int, 3> At(int x, int y) const {
        const unsigned long p = XGetPixel(image_, x, y);
        return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }

private:
    XImage* image_ = nullptr;
    int width_ = 0, height_ = 0;
};

// A texture whose colour tells where on it a pixel came from: red is the
// column and green twice the row of its 256 x 128 texels, so that under
// linear filtering s = (red + 0.5) / 256 and t = (green / 2 + 0.5) / 128.
class CoordinateTexture {
public:
    CoordinateTexture() {
        std::vector<uint8_t> rgb(256 * 128 * 3);
        for (int row = 0; row < 128; ++row)
            for (int col = 0; col < 256; ++col) {
                uint8_t* p = &rgb[(row * 256 + col) * 3];
                p[0] = static_cast<uint8_t>(col), p[1] = static_cast<uint8_t>(2 * row), p[2] = 0x40;
            }
        glGenTextures(1, &name_);
        glBindTexture(GL_TEXTURE_2D, name_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 128, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    }
    // The viewer's own texture is bound again.
    ~CoordinateTexture() {
        glDeleteTextures(1, &name_);
        if (!Form1().view.textureNames.empty())
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(Form1().view.textureNames[0]));
    }
    CoordinateTexture(const CoordinateTexture&) = delete;

    // The texture coordinates a pixel shows, or nullopt for a colour the
    // texture does not hold.
    static std::optional<std::pair<double, double>> Decode(const std::array<int, 3>& rgb) {
        if (std::abs(rgb[2] - 0x40) > 2) return std::nullopt;
        return std::make_pair((rgb[0] + 0.5) / 256, (rgb[1] / 2.0 + 0.5) / 128);
    }

private:
    GLuint name_ = 0;
};

// Where on the panorama the eye at the centre of the sphere looks through a
// pixel dx to the right of and dy above the centre of the view, with the
// scene turned rotX about the screen's horizontal axis after rotY about the
// vertical one: the scene's +Y is the zenith (t = 1), the centre of the start
// view looks along -Z at longitude 270 degrees (s = 0.75), longitude grows
// from +X towards +Z.
std::pair<double, double> Seen(double dx, double dy, double fovDegrees, double heightPixels, double rotX,
                               double rotY) {
    const double f = heightPixels / 2 / std::tan(fovDegrees * M_PI / 360);
    double x = dx, y = dy, z = -f;
    // Undo the turns: about X by -rotX, then about Y by -rotY.
    const double a = -rotX * M_PI / 180, b = -rotY * M_PI / 180;
    const double y1 = y * std::cos(a) - z * std::sin(a), z1 = y * std::sin(a) + z * std::cos(a);
    y = y1, z = z1;
    const double x2 = x * std::cos(b) + z * std::sin(b), z2 = -x * std::sin(b) + z * std::cos(b);
    x = x2, z = z2;
    double lon = Degrees(std::atan2(z, x));
    if (lon < 0) lon += 360;
    const double lat = Degrees(std::atan2(y, std::hypot(x, z)));
    return {lon / 360, (lat + 90) / 180};
}

// The viewer with no tour ticks and the notice hidden, its view state set.
class DrawingTest : public ViewerTest {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        F().Timer2_Timer();  // the notice sits in the middle of the picture
        F().Timer1.SetEnabled(false);  // no tour
        ViewState& v = F().view;
        v.rotX = 10;
        v.rotY = 20;
        v.rotZ = 0;
        v.sceneScale = 0.6f;
        v.fieldOfView = 100;
    }
};

}  // namespace

TEST_F(DrawingTest, EachSequenceMakesItsCallsInOrder) {
    const int w = static_cast<int>(F().Picture1.ScaleWidth()), h = static_cast<int>(F().Picture1.ScaleHeight());
    const HWND surface = F().Picture1.hWnd();
    const std::string swap = "glXSwapBuffers(" + std::to_string(surface) + ")";
    const calls::Log modelView = {"glMatrixMode(0x1700)",   "glLoadIdentity()",      "glRotatef(10, 1, 0, 0)",
                                  "glRotatef(20, 0, 1, 0)", "glRotatef(0, 0, 0, 1)", "glScalef(0.6, 0.6, 0.6)"};
    const calls::Log paint = {"glNewList(1, 0x1301)", "glClear(0x4100)", "glEndList()", swap};
    const calls::Log projection = {"glViewport(0, 0, " + std::to_string(w) + ", " + std::to_string(h) + ")",
                                   "glMatrixMode(0x1701)", "glLoadIdentity()"};
    struct Case {
        const char* name;
        std::function<void()> run;
        calls::Log calls;
    };
    const Case cases[] = {
        {"paint", [] { F().Picture1_Paint(); }, paint},
        {"otoc", [] { F().otoc(); }, calls::Join({modelView, paint})},
        // The clear comes from the list: the quick redraw itself clears nothing.
        {"quick redraw", [] { F().QuickRedraw(); }, calls::Join({modelView, {"glCallList(1)", swap}})},
        // Two frames, the second under the new projection.
        {"full redraw", [] { F().FullRedraw(); }, calls::Join({modelView, paint, projection, paint})},
    };
    for (const Case& c : cases) {
        gllog::Recording rec;
        c.run();
        EXPECT_EQ(rec.Entries(), c.calls) << c.name;
    }
    // The helpers other tests compare with say the same.
    EXPECT_EQ(cases[3].calls, calls::FullRedraw(F().view, surface, w, h));
    EXPECT_EQ(cases[2].calls, calls::QuickRedraw(F().view, surface));
}

// The sphere as GL receives it, from a paint and from the quick redraw's
// replay of list 1: 32 bands of 64 quads (65 vertex pairs) each, bottom band
// first, every vertex on the sphere of 8000 units times the scale, on a
// 5.625-degree grid, with s = longitude / 360 (1 where column 64 meets column
// 0) and t = (latitude + 90) / 180.
TEST_F(DrawingTest, TheSphereAsDrawnCarriesThePanoramaOnAGridOfBands) {
    struct Case {
        const char* name;
        float scale;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"paint at the start scale", 0.6f, [] { F().otoc(); }},
        {"paint at scale 1", 1.0f, [] { F().otoc(); }},
        {"quick redraw at the smallest scale", 0.00321f, [] { F().QuickRedraw(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        F().view.rotX = F().view.rotY = 0;
        F().view.sceneScale = c.scale;
        F().otoc();  // list 1 as a paint compiles it
        const double radius = 8000.0 * c.scale;
        const std::vector<Polygon> polygons = FeedBack(radius * 1.25, c.draw);

        // Each vertex's place on the grid: ring k (latitude -90 + 5.625 k) and
        // column j (from s; its longitude is checked against the position).
        std::set<std::pair<int, int>> grid;
        std::vector<std::pair<int, int>> cells;  // (band, column) of each polygon, in order
        std::map<std::pair<int, int>, int> trianglesPerCell;
        int bad = 0, spanning = 0;
        for (const Polygon& p : polygons) {
            int kMin = 99, kMax = -1, jMin = 99, jMax = -1;
            for (const Vertex& v : p) {
                const double r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                const double lat = Degrees(std::asin(std::clamp(v.y / r, -1.0, 1.0)));
                const double ring = (lat + 90) / 5.625, column = v.s * 64;
                const int k = static_cast<int>(std::lround(ring)), j = static_cast<int>(std::lround(column));
                double lon = Degrees(std::atan2(v.z, v.x));
                if (lon < -1e-3) lon += 360;
                const bool pole = k == 0 || k == 32;
                const bool onGrid = std::fabs(r - radius) < radius * 2e-4 && std::fabs(ring - k) < 1e-3 &&
                                    std::fabs(column - j) < 1e-6 && j >= 0 && j <= 64 &&
                                    std::fabs(v.t - (lat + 90) / 180) < 1e-5 &&
                                    (pole || std::fabs(lon - (j == 64 ? 0 : j * 5.625)) < 1e-3);
                if (!onGrid && bad++ < 5)
                    ADD_FAILURE() << "vertex (" << v.x << ", " << v.y << ", " << v.z << ") at (" << v.s << ", " << v.t
                                  << "): radius " << r << ", latitude " << lat << ", longitude " << lon;
                grid.insert({k, j});
                kMin = std::min(kMin, k), kMax = std::max(kMax, k), jMin = std::min(jMin, j), jMax = std::max(jMax, j);
            }
            if ((kMax - kMin != 1 || jMax - jMin != 1) && spanning++ < 3)
                ADD_FAILURE() << "a polygon spans rings " << kMin << ".." << kMax << ", columns " << jMin << ".." << jMax;
            const std::pair<int, int> cell{kMin, jMin};
            if (cells.empty() || cells.back() != cell) cells.push_back(cell);
            trianglesPerCell[cell] += static_cast<int>(p.size()) - 2;
        }
        EXPECT_EQ(bad, 0) << "vertices off the grid";
        EXPECT_EQ(spanning, 0) << "polygons that are not one cell of the grid";

        // Rings 0..32 by columns 0..64: 33 x 65 vertices, the poles included.
        ASSERT_EQ(grid.size(), 33u * 65u) << "nothing drawn?";
        EXPECT_EQ(grid.begin()->first, 0);
        EXPECT_EQ(grid.rbegin()->first, 32);
        // Bands 0..31 in order, each a strip of the quads of columns 0..63 in order.
        std::vector<std::pair<int, int>> strips;
        for (int band = 0; band < 32; ++band)
            for (int column = 0; column < 64; ++column) strips.push_back({band, column});
        EXPECT_EQ(cells, strips);
        for (const auto& [cell, triangles] : trianglesPerCell)
            EXPECT_EQ(triangles, 2) << "band " << cell.first << " column " << cell.second;

        // Band 0 begins at (784.1, -7961.5, 0) with (0, 1/32) over (0, -8000, 0) with (0, 0).
        auto find = [&](double s, double t) -> const Vertex* {
            for (const Polygon& p : polygons)
                for (const Vertex& v : p)
                    if (v.s == s && v.t == t) return &v;
            return nullptr;
        };
        const Vertex* upper = find(0, 1.0 / 32);
        const Vertex* lower = find(0, 0);
        ASSERT_TRUE(upper && lower);
        const double k = c.scale;
        EXPECT_NEAR(upper->x, 784.1 * k, 0.06 * k);
        EXPECT_NEAR(upper->y, -7961.5 * k, 0.06 * k);
        EXPECT_NEAR(upper->z, 0, 0.01 * k + 1e-3);
        EXPECT_NEAR(lower->y, -8000 * k, 0.01 * k + 1e-3);
        EXPECT_NEAR(std::hypot(lower->x, lower->z), 0, 0.01 * k + 1e-3);
    }
    F().FullRedraw();
}

// The picture as the X server shows it, drawn from a texture whose colours
// name their own coordinates: upright (t grows upwards), not mirrored (s grows
// to the right), the start view's centre at s = 0.75, t = 0.5, and the turns
// moving it as the view state says, through either redraw.
TEST_F(DrawingTest, ThePictureShowsThePanoramaUprightAndTurnsWithTheView) {
    CoordinateTexture texture;
    struct Case {
        const char* name;
        bool quick;
        float rotX, rotY, scale;
        int fov;
        double centreS, centreT;
    };
    const Case cases[] = {
        {"start view", false, 0, 0, 0.6f, 100, 0.75, 0.5},
        {"largest scale", false, 0, 0, 9.99999f, 100, 0.75, 0.5},
        {"narrowest view", false, 0, 0, 0.6f, 60, 0.75, 0.5},
        {"turned left a quarter", false, 0, -90, 0.6f, 100, 0.5, 0.5},
        {"quick redraw turned right", true, 0, 45, 0.6f, 100, 0.875, 0.5},
        {"quick redraw tilted", true, 30, 0, 0.6f, 100, 0.75, 1.0 / 3},
        {"quick redraw tilted and turned", true, -20, 60, 0.6f, 100, 0.75 + 60.0 / 360, 0.5 + 20.0 / 180},
        // The quick redraw keeps the projection of the last full redraw.
        {"quick redraw after a zoom", true, 0, 0, 0.6f, 60, 0.75, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the start view, the case's view state and one redraw.
        ViewState& v = F().view;
        v.rotX = v.rotY = 0;
        v.sceneScale = 0.6f;
        v.fieldOfView = 100;
        F().FullRedraw();
        v.rotX = c.rotX;
        v.rotY = c.rotY;
        v.sceneScale = c.scale;
        v.fieldOfView = c.fov;
        c.quick ? F().QuickRedraw() : F().FullRedraw();
        const int fov = c.quick ? 100 : c.fov;  // the full redraw leaves its second frame on the screen
        Shot shot;
        ASSERT_TRUE(shot.ok());
        const int cx = shot.width() / 2, cy = shot.height() / 2;
        const std::pair<double, double> centre = Seen(0, 0, fov, shot.height(), c.rotX, c.rotY);
        EXPECT_NEAR(centre.first, c.centreS, 1e-9);
        EXPECT_NEAR(centre.second, c.centreT, 1e-9);
        // The centre, and 200 pixels to the right, left, up and down.
        const int offsets[][2] = {{0, 0}, {200, 0}, {-200, 0}, {0, 200}, {0, -200}, {150, 150}};
        for (const auto& o : offsets) {
            const auto got = CoordinateTexture::Decode(shot.At(cx + o[0], cy - o[1]));
            const auto want = Seen(o[0], o[1], fov, shot.height(), c.rotX, c.rotY);
            ASSERT_TRUE(got) << "not the panorama at " << o[0] << ", " << o[1];
            EXPECT_NEAR(got->first, want.first, 0.006) << "s at " << o[0] << ", " << o[1];
            EXPECT_NEAR(got->second, want.second, 0.006) << "t at " << o[0] << ", " << o[1];
        }
    }
}

// The quick redraw clears colour and depth through list 1: over a frame of
// another colour whose depths lie nearer than anything, it still shows the
// panorama everywhere.
TEST_F(DrawingTest, TheQuickRedrawClearsThroughTheList) {
    CoordinateTexture texture;
    F().view.rotX = F().view.rotY = 0;
    F().FullRedraw();
    glClearColor(1, 0, 1, 1);
    glClearDepth(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    F().QuickRedraw();
    Shot shot;
    ASSERT_TRUE(shot.ok());
    for (int x : {1, shot.width() / 2, shot.width() - 2})
        for (int y : {1, shot.height() / 2, shot.height() - 2})
            EXPECT_TRUE(CoordinateTexture::Decode(shot.At(x, y))) << "not the panorama at " << x << ", " << y;
}

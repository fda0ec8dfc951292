// The panorama sphere, the camera and the two redraw sequences.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

#include "viewer/form1.h"
#include "viewer/gl_declarations.h"

namespace {
// The sphere's constants; pi is the 15-digit decimal on purpose.
constexpr double kPi = 3.14159265358979;
constexpr int kSegments = 64;
// Multiplied with kScaleFactor this gives a radius of 8000 units before sceneScale; the scaled
// sphere has to stay inside the 1 to 100000 depth range set in kamera.
constexpr int kRadiusFactor = 80;
constexpr int kScaleFactor = 100;
constexpr double kCentre[3] = {0, 0, 0};
}  // namespace

// The last call acts on a vertex first: scale, then the turns about z, y and x.
void TForm1::ModelViewStep() {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(view.rotX, 1, 0, 0);
    glRotatef(view.rotY, 0, 1, 0);
    glRotatef(view.rotZ, 0, 0, 1);
    glScalef(view.sceneScale, view.sceneScale, view.sceneScale);
}

// Draws the sphere and records it as display list 1 in the same pass. The clear is in the list,
// but the matrices and the buffer swap are not, so QuickRedraw can replay it under a new rotation.
void TForm1::Picture1_Paint() {
    forms::Skip([] { glNewList(1, GL_COMPILE_AND_EXECUTE); });
    forms::Skip([] { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
    forms::Skip([this] { Objekt(); });
    forms::Skip([] { glEndList(); });
    forms::Skip([this] { GLdeklarace::SwapBuffers(Picture1.hDC()); });
}

void TForm1::otoc() {
    forms::Skip([this] { ModelViewStep(); });
    Picture1_Paint();
}

void TForm1::Pohled() {
    const float width = static_cast<float>(Picture1.ScaleWidth());
    const float height = static_cast<float>(Picture1.ScaleHeight());
    glViewport(0, 0, forms::CLng(width), forms::CLng(height));
    // A surface of no height has no aspect ratio: keep the projection.
    if (height == 0) return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    kamera();
}

// Multiplies onto the current matrix, so Pohled must select and reset the projection first. The
// eye position therefore lives in the projection matrix, not in the model-view one.
void TForm1::kamera() {
    const float width = static_cast<float>(Picture1.ScaleWidth());
    const float height = static_cast<float>(Picture1.ScaleHeight());
    if (height == 0) return;
    gluPerspective(static_cast<double>(view.fieldOfView), static_cast<double>(width) / static_cast<double>(height), 1,
                   100000);
    gluLookAt(view.eyeX, view.eyeY, view.eyeZ, view.centerX, view.centerY, view.centerZ, 0, 1, 0);
}

void TForm1::Objekt() {
    const double twoPi = 2 * kPi;
    const double halfPi = kPi / 2;
    const int n = kSegments;
    const double lastBand = n / 2.0 - twoPi / n;  // 31.9018...: bands 0 to 31
    for (int i = 0; i <= lastBand; ++i) {
        forms::Skip([&] {
            const double lat0 = (i * twoPi) / n - halfPi;
            const double lat1 = ((i + 1) * twoPi) / n - halfPi;
            glBegin(GL_QUAD_STRIP);
            glColor3f(1, 1, 1);
            // Column n repeats the position of column 0 but with s = 1, which closes the seam
            // without running the texture backwards.
            for (int j = 0; j <= n; ++j) {
                const double lon = (j * twoPi) / n;
                auto vertex = [&](double lat) {
                    const double x = (kRadiusFactor * (std::cos(lat) * std::cos(lon)) + kCentre[0]) * kScaleFactor;
                    const double y = (kRadiusFactor * std::sin(lat) + kCentre[1]) * kScaleFactor;
                    const double z = (kRadiusFactor * (std::cos(lat) * std::sin(lon)) + kCentre[2]) * kScaleFactor;
                    glVertex3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                };
                // Texture t rises from 0 at the bottom pole to 1 at the top. For i = 16, j = 48
                // the lower vertex is (0, 0, -8000) with s = 0.75, t = 0.5.
                glTexCoord2f(static_cast<float>(static_cast<double>(j) / n), static_cast<float>(2.0 * (i + 1) / n));
                vertex(lat1);
                glTexCoord2f(static_cast<float>(static_cast<double>(j) / n), static_cast<float>(2.0 * i / n));
                vertex(lat0);
            }
            glEnd();
        });
    }
}

// The first pass still uses the previous projection; the second records and shows the scene with
// the new one.
void TForm1::FullRedraw() {
    otoc();
    Pohled();
    Picture1_Paint();
}

// Needs list 1 from an earlier Picture1_Paint. Changes to the eye, field of view or window size
// don't show here, as only Pohled rebuilds the projection.
void TForm1::QuickRedraw() {
    ModelViewStep();
    glCallList(1);
    GLdeklarace::SwapBuffers(Picture1.hDC());
}

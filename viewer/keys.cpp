// Key commands and lighting presets.
#include <GL/gl.h>

#include "viewer/form1.h"
#include "win32/user32.h"

namespace {
// The help overlay: 650 x 290 (a little taller than the key chart), centred.
constexpr double kHelpWidth = 650, kHelpHeight = 290;
constexpr double kHelpHalfWidth = 325, kHelpHalfHeight = 145;

constexpr double kScaleUp = 1.1, kScaleDown = 0.9;
constexpr float kScaleMax = 9.99999f;
constexpr float kScaleMin = 0.00321f;

constexpr int32_t kFieldOfViewStep = 3;
constexpr int32_t kFieldOfViewMin = 60, kFieldOfViewMax = 120;
constexpr float kEyeBound = 4500;

// Lighting and lights 0 and 1 go on and off together.
void SwitchLighting(bool on) {
    for (GLenum cap : {GL_LIGHTING, GL_LIGHT0, GL_LIGHT1}) {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
}

// F8's drawing states on top of its light: colour tracking, shininess,
// normalisation and smoothed, blended lines. Nothing switches them off again.
void LowLightStates(float (&lightValues)[4]) {
    lightValues[0] = 2;
    lightValues[1] = 3;
    glMaterialfv(GL_FRONT, GL_AMBIENT, lightValues);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    const float shininess = 128;
    glMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    glEnable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT, GL_FILL);
    glShadeModel(GL_FLAT);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LINE_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
    glLineWidth(0.5f);
}
}  // namespace

void TForm1::ShowHelp() {
    const float innerWidth = static_cast<float>(ScaleWidth());
    const float innerHeight = static_cast<float>(ScaleHeight());
    Picture2.SetLeft(static_cast<float>(static_cast<double>(innerWidth) / 2 - kHelpHalfWidth));
    Picture2.SetTop(static_cast<float>(static_cast<double>(innerHeight) / 2 - kHelpHalfHeight));
    Picture2.SetWidth(kHelpWidth);
    Picture2.SetHeight(kHelpHeight);
    Picture2.SetVisible(true);
}

void TForm1::key_isle(int16_t& KeyCode) {
    view.tourTick = 0;
    const int16_t key = KeyCode;

    // One colour of light 0 per call of light(); a cell that a preset does not
    // write again keeps what it held (F6's alpha reaches all three colours).
    // The components a preset leaves open stay at their starting zero.
    float lightValues[4] = {0, 0, 0, 0};
    auto light = [&](GLenum pname) { glLightfv(GL_LIGHT0, pname, lightValues); };
    auto rgba = [&](float r, float g, float b, float a) {
        lightValues[0] = r;
        lightValues[1] = g;
        lightValues[2] = b;
        lightValues[3] = a;
    };
    // The presets present one frame with the new light, then set the
    // projection again; no paint follows.
    auto presetDone = [this] {
        otoc();
        Pohled();
    };

    switch (key) {
    case VK_F1:
        ShowHelp();
        break;
    case VK_ESCAPE:
        if (Picture2.Visible())
            ExitStep();
        else
            ShowHelp();
        break;
    case VK_F2:
        view.fieldOfView = kFieldOfViewMax;
        view.sceneScale = kScaleMin;
        FullRedraw();
        break;
    case VK_F9:
        // What the overlay uncovers is repainted by the surface's Paint event.
        Picture2.SetVisible(false);
        break;
    case VK_F10:
        ExitStep();
        break;
    case VK_HOME:
        view.sceneScale = static_cast<float>(static_cast<double>(view.sceneScale) * kScaleUp);
        if (view.sceneScale > kScaleMax) view.sceneScale = kScaleMax;
        QuickRedraw();
        break;
    case VK_END:
        view.sceneScale = static_cast<float>(static_cast<double>(view.sceneScale) * kScaleDown);
        if (view.sceneScale < kScaleMin) view.sceneScale = kScaleMin;
        QuickRedraw();
        break;
    case VK_NEXT:  // Page Down: zoom out
        if (view.eyeX >= kEyeBound) view.eyeX = kEyeBound;
        if (view.eyeY >= kEyeBound) view.eyeY = kEyeBound;
        if (view.eyeZ >= kEyeBound) view.eyeZ = kEyeBound;
        // 32-bit arithmetic of the run time: out of range is an overflow failure.
        view.fieldOfView = forms::CLng(static_cast<double>(view.fieldOfView) + kFieldOfViewStep);
        if (view.fieldOfView > kFieldOfViewMax) view.fieldOfView = kFieldOfViewMax;
        FullRedraw();
        break;
    case VK_PRIOR:  // Page Up: zoom in
        if (view.eyeX <= -kEyeBound) view.eyeX = -kEyeBound;
        if (view.eyeY <= -kEyeBound) view.eyeY = -kEyeBound;
        if (view.eyeZ <= -kEyeBound) view.eyeZ = -kEyeBound;
        view.fieldOfView = forms::CLng(static_cast<double>(view.fieldOfView) - kFieldOfViewStep);
        if (view.fieldOfView < kFieldOfViewMin) view.fieldOfView = kFieldOfViewMin;
        FullRedraw();
        break;
    case VK_DOWN:
        view.rotX = static_cast<float>(static_cast<double>(view.rotX) + 1);
        QuickRedraw();
        break;
    case VK_UP:
        view.rotX = static_cast<float>(static_cast<double>(view.rotX) - 1);
        QuickRedraw();
        break;
    case VK_RIGHT:
        view.rotY = static_cast<float>(static_cast<double>(view.rotY) + 1);
        QuickRedraw();
        break;
    case VK_LEFT:
        view.rotY = static_cast<float>(static_cast<double>(view.rotY) - 1);
        QuickRedraw();
        break;
    case VK_F4:  // green
        SwitchLighting(true);
        rgba(0, 11, 0, 0);
        light(GL_AMBIENT);
        lightValues[1] = 100;
        light(GL_DIFFUSE);
        lightValues[1] = 0;
        light(GL_SPECULAR);
        presetDone();
        break;
    case VK_F5:  // red
        SwitchLighting(true);
        rgba(11, 0, 0, 0);
        light(GL_AMBIENT);
        lightValues[0] = 100;
        light(GL_DIFFUSE);
        lightValues[0] = 0;
        light(GL_SPECULAR);
        presetDone();
        break;
    case VK_F6:  // blue
        SwitchLighting(true);
        rgba(0, 0, 25, 5);
        light(GL_AMBIENT);
        lightValues[2] = 100;
        light(GL_DIFFUSE);
        lightValues[2] = 0;
        light(GL_SPECULAR);
        presetDone();
        break;
    case VK_F7:  // yellow: red and green light, no blue
        SwitchLighting(true);
        lightValues[0] = 55;
        lightValues[1] = 255;
        light(GL_AMBIENT);
        lightValues[0] = 1000;
        lightValues[1] = 1000;
        light(GL_DIFFUSE);
        light(GL_SPECULAR);
        presetDone();
        break;
    case VK_F8:  // low light: in effect only the global ambient light
        SwitchLighting(true);
        lightValues[0] = 0;
        light(GL_AMBIENT);
        light(GL_DIFFUSE);
        lightValues[0] = 0.8f;
        lightValues[1] = 0;
        light(GL_SPECULAR);
        LowLightStates(lightValues);
        presetDone();
        break;
    case VK_F3:  // lighting off: true colours
        SwitchLighting(false);
        lightValues[0] = 0;
        light(GL_AMBIENT);
        light(GL_DIFFUSE);
        light(GL_SPECULAR);
        presetDone();
        break;
    default:
        // A key without a command only restarts the tour.
        break;
    }
}

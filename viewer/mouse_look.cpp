// Mouse-look: every mouse move over the viewer turns the view by the
// pointer's travel and keeps the pointer away from the screen's edges.
#include "forms/runtime.h"
#include "viewer/fare.h"
#include "viewer/form1.h"
#include "win32/user32.h"

namespace {
constexpr double kPixelsPerDegree = 8;
constexpr int32_t kEdgeMargin = 5;
}  // namespace

// Bound to the MouseMove event of all six picture boxes; the event's own
// coordinates are not used.
void TForm1::MouseMoveHandler() {
    forms::Skip([this] { opengl_hareket(Fare::cursorPoint.x, Fare::cursorPoint.y); });
    view.tourTick = int16_t{0};
}

// x and y are the cursor point of the previous step; the travel they show is
// applied one step late, because the fresh reading comes last.
void TForm1::opengl_hareket(int32_t& x, int32_t& y) {
    // The window covers the screen from its top left corner, so its inner
    // size in pixels is the screen's and window pixels are screen pixels.
    auto width = [this] { return static_cast<float>(ScaleWidth()); };
    auto height = [this] { return static_cast<float>(ScaleHeight()); };
    auto recentre = [&] {
        SetCursorPos(forms::CLng(width() / 2), forms::CLng(height() / 2));
        x = forms::CLng(width() / 2);
        y = forms::CLng(height() / 2);
    };

    view.rotY = forms::CSng(static_cast<double>(view.rotY) +
                            (static_cast<double>(x) - static_cast<double>(view.lastMouseX)) / kPixelsPerDegree);
    view.rotX = forms::CSng(static_cast<double>(view.rotX) +
                            (static_cast<double>(y) - static_cast<double>(view.lastMouseY)) / kPixelsPerDegree);

    // Near an edge the pointer could run out of travel: put it back in the
    // middle. The far margin is formed in single precision.
    if (x < kEdgeMargin || static_cast<double>(x) > static_cast<double>(width() - kEdgeMargin)) recentre();
    if (y < kEdgeMargin || static_cast<double>(y) > static_cast<double>(height() - kEdgeMargin)) recentre();

    view.lastMouseX = static_cast<float>(x);
    view.lastMouseY = static_cast<float>(y);
    QuickRedraw();
    Fare::ReadCursorPoint();
}

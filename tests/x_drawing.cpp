// What the viewer draws: the calls of each drawing sequence in their order (the
// test GL shim's log), and the frames they present.
#include <GL/gl.h>

#include <string>
#include <vector>

#include "support/gl_log.h"
#include "support/viewer_fixture.h"

namespace {

using Log = std::vector<std::string>;

// The viewer with no tour ticks and no notice timer, at its start view.
class DrawingTest : public ViewerTest {
protected:
    void SetUp() override {
        ViewerTest::SetUp();
        if (HasFatalFailure()) return;
        F().Timer1.SetEnabled(false);
        F().Timer2.SetEnabled(false);
        ViewState& v = F().view;
        v.rotX = 10;
        v.rotY = 20;
        v.rotZ = 0;
        v.sceneScale = 0.6f;
        v.fieldOfView = 100;
    }

    static std::string Swap() { return "glXSwapBuffers(" + std::to_string(F().Picture1.hWnd()) + ")"; }

    // The model-view step under the view state set up above.
    static Log ModelViewStep() {
        return {"glMatrixMode(0x1700)", "glLoadIdentity()",         "glRotatef(10, 1, 0, 0)",
                "glRotatef(20, 0, 1, 0)", "glRotatef(0, 0, 0, 1)", "glScalef(0.6, 0.6, 0.6)"};
    }
    static Log Paint() { return {"glNewList(1, 0x1301)", "glClear(0x4100)", "glEndList()", Swap()}; }
    static Log Projection(int w, int h) {
        return {"glViewport(0, 0, " + std::to_string(w) + ", " + std::to_string(h) + ")", "glMatrixMode(0x1701)",
                "glLoadIdentity()"};
    }
    static Log Join(std::initializer_list<Log> parts) {
        Log all;
        for (const Log& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }
};

}  // namespace

TEST_F(DrawingTest, EachSequenceMakesItsCallsInOrder) {
    const int w = static_cast<int>(F().Picture1.ScaleWidth()), h = static_cast<int>(F().Picture1.ScaleHeight());
    struct Case {
        const char* name;
        std::function<void()> run;
        Log calls;
    };
    const Case cases[] = {
        {"paint", [] { F().Picture1_Paint(); }, Paint()},
        {"otoc", [] { F().otoc(); }, Join({ModelViewStep(), Paint()})},
        // The clear comes from the list: the quick redraw itself clears nothing.
        {"quick redraw", [] { F().QuickRedraw(); }, Join({ModelViewStep(), {"glCallList(1)", Swap()}})},
        {"full redraw", [] { F().FullRedraw(); }, Join({ModelViewStep(), Paint(), Projection(w, h), Paint()})},
    };
    for (const Case& c : cases) {
        gllog::Recording rec;
        c.run();
        EXPECT_EQ(rec.Entries(), c.calls) << c.name;
    }
}

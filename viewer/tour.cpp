// The automatic tour: one tick of Timer1.
#include "viewer/form1.h"
#include "viewer/gl_declarations.h"
#include "viewer/tour_schedule.h"

void TForm1::Timer1_Timer() {
    Picture1.SetFocus();
    tour::CountTick(view);

    // The activation guard: the first active window seen is the viewer's own;
    // once any other window (or none) is active the saver is done. This is an
    // exit, not a failure: nothing is restored and nothing is drawn.
    if (GLdeklarace::activeWindowAtStart == 0) {
        GLdeklarace::activeWindowAtStart = GLdeklarace::GetActiveWindow();
    } else if (GLdeklarace::GetActiveWindow() != GLdeklarace::activeWindowAtStart) {
        forms::End();
    }

    tour::RunSchedule(view, [this] { FullRedraw(); }, [this] { QuickRedraw(); });
}

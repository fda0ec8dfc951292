/*
 * Advances the tour counter and applies the schedule rows matching it to the view; CountTick runs
 * first, since RunSchedule reads the counter and wraps it last.
 */
#include "viewer/tour_schedule.h"

#include "forms/runtime.h"

namespace tour {

void CountTick(ViewState& view) { view.tourTick = forms::CInt(static_cast<double>(view.TourTickValue()) + 1); }

void RunSchedule(ViewState& view, const std::function<void()>& fullRedraw,
                 const std::function<void()>& quickRedraw) {
    const int16_t tick = view.TourTickValue();
    for (const Row& row : kSchedule) {
        // At tick 275 a field of view of 90 goes to 91, then back to 90, with two full redraws.
        if (tick < row.first || tick > row.last) continue;
        switch (row.target) {
        case Target::FieldOfView:
            // Whole degrees: the step of 0.6 rounds to exactly one degree.
            view.fieldOfView = forms::CLng(static_cast<double>(view.fieldOfView) + row.step);
            // Only the limit in the step's direction is tested: 50 with step +0.6 becomes 51, not
            // 60.
            if (row.step > 0 && view.fieldOfView > kFieldOfViewMax) view.fieldOfView = kFieldOfViewMax;
            if (row.step < 0 && view.fieldOfView < kFieldOfViewMin) view.fieldOfView = kFieldOfViewMin;
            fullRedraw();
            break;
        case Target::RotX:
            view.rotX = forms::CSng(static_cast<double>(view.rotX) + row.step);
            quickRedraw();
            break;
        case Target::RotY:
            view.rotY = forms::CSng(static_cast<double>(view.rotY) + row.step);
            quickRedraw();
            break;
        }
    }
    // Tick 3500 still turns rotY first; the count after the wrap gives 301, past the zoom row
    // ending at 300.
    if (view.TourTickValue() >= kLastTick) view.tourTick = kWrapTo;
}

}  // namespace tour

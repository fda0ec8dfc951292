// The automatic tour's counter and schedule, apart from the window: one tick
// of the tour applied to the view state, the redraws passed in.
#pragma once

#include <cstdint>
#include <functional>

#include "viewer/form1.h"

namespace tour {

// What a schedule row changes.
enum class Target { FieldOfView, RotX, RotY };

// One row: runs when first <= tourTick <= last (both inclusive).
struct Row {
    int16_t first, last;
    Target target;
    double step;
};

// Eleven rows, tested one by one in this order (not as alternatives), so the
// rows that share an end tick both run in it. The two zoom rows come first.
inline constexpr Row kSchedule[] = {
    {250, 275, Target::FieldOfView, +0.6}, {275, 300, Target::FieldOfView, -0.6},
    {300, 600, Target::RotY, -0.2},        {600, 900, Target::RotX, -0.2},
    {900, 1200, Target::RotY, +0.1},       {1200, 1500, Target::RotY, +0.1},
    {1500, 1800, Target::RotX, -0.2},      {1800, 2100, Target::RotX, -0.1},
    {2100, 2400, Target::RotY, +0.2},      {2400, 2900, Target::RotX, +0.4},
    {2900, 3500, Target::RotY, +0.4},
};

inline constexpr int32_t kFieldOfViewMax = 120, kFieldOfViewMin = 60;
// After the last tick of the turning phases the counter goes back to this,
// so the turning part repeats and the zoom does not.
inline constexpr int16_t kLastTick = 3500, kWrapTo = 300;

// The count: tourTick + 1, an empty counter counting as 0.
void CountTick(ViewState& view);

// Every row that the counted tick falls in, each followed by its redraw (a
// zoom row by the full redraw, a turning row by the quick one), then the wrap.
void RunSchedule(ViewState& view, const std::function<void()>& fullRedraw,
                 const std::function<void()>& quickRedraw);

}  // namespace tour

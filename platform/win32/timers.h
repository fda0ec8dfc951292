// The clock that window timers (SetTimer, user32.h) tick on, and how a
// timer's due ticks follow from its interval.
//
// Provides: the 64 Hz tick, a timer's period and due ticks, and hooks for
// tests (a clock of their own, a timer's schedule). Left out: timer queues,
// waitable and multimedia timers, and any resolution but the tick's.
//
// Timers tick on a 64 Hz clock, the resolution of the desktop the program was
// written for. A timer falls due on whole ticks: first on the tick at or after
// the moment it was set plus its interval (at least one tick), then every
// period after the tick it was due on, whenever the pump got to it. A timer
// whose handler overran skips the ticks already past and fires once: never a
// burst of catch-up ticks.
//
// Moments are nanoseconds since tick 0 of the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "win32/windef.h"

namespace win32::timers {

constexpr int64_t kTicksPerSecond = 64;
constexpr int64_t kTickNs = 1'000'000'000 / kTicksPerSecond;  // 15.625 ms, exact in nanoseconds

// Ticks from one firing to the next for an interval: the interval rounded up
// to whole ticks, at least one.
int64_t PeriodTicks(UINT elapseMs);
// The tick a timer set at setNs first falls due on.
int64_t FirstDueTick(int64_t setNs, UINT elapseMs);
// The tick a timer falls due on after firing for dueTick when the pump saw it
// at nowNs: one period on, or the first tick of its schedule after nowNs.
int64_t NextDueTick(int64_t dueTick, int64_t nowNs, int64_t periodTicks);

namespace testing {

// While set, the timers read this clock (nanoseconds since tick 0) instead of
// the steady clock; nullptr gives the real one back.
void UseClock(std::function<int64_t()> nowNs);
// The clock the timers read now.
int64_t NowNs();

struct Schedule {
    int64_t setNs;        // when SetTimer armed it
    int64_t periodTicks;
    int64_t dueTick;      // the tick it falls due on next
};
// The schedule of a window's timer, nullopt when it has none with this id.
std::optional<Schedule> ScheduleOf(HWND hWnd, UINT id);

}  // namespace testing
}  // namespace win32::timers

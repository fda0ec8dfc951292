// Window timers on the 64 Hz clock (see timers.h); the pump fires them.
#include "win32/timers.h"

#include <algorithm>

#include "win32/x11_layer.h"

using namespace win32::x11;

namespace win32::timers {
namespace {

std::function<int64_t()> testClock;

// The first tick at or after a moment.
int64_t TickAtOrAfter(int64_t ns) { return ns >= 0 ? (ns + kTickNs - 1) / kTickNs : -((-ns) / kTickNs); }
// The last tick at or before a moment.
int64_t TickAtOrBefore(int64_t ns) { return ns >= 0 ? ns / kTickNs : -((-ns + kTickNs - 1) / kTickNs); }

}  // namespace

int64_t PeriodTicks(UINT elapseMs) {
    const int64_t ticks = (static_cast<int64_t>(elapseMs) * 1'000'000 + kTickNs - 1) / kTickNs;
    return std::max<int64_t>(ticks, 1);
}

int64_t FirstDueTick(int64_t setNs, UINT elapseMs) {
    const int64_t interval = std::max<int64_t>(static_cast<int64_t>(elapseMs) * 1'000'000, kTickNs);
    return TickAtOrAfter(setNs + interval);
}

int64_t NextDueTick(int64_t dueTick, int64_t nowNs, int64_t periodTicks) {
    const int64_t next = dueTick + periodTicks;
    const int64_t past = TickAtOrBefore(nowNs);
    if (next > past) return next;
    // Late by a period or more: the ticks up to now are skipped.
    return next + periodTicks * ((past - next) / periodTicks + 1);
}

namespace testing {

void UseClock(std::function<int64_t()> nowNs) { testClock = std::move(nowNs); }

int64_t NowNs() {
    if (testClock) return testClock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - L().epoch).count();
}

std::optional<Schedule> ScheduleOf(HWND hWnd, UINT id) {
    for (const TimerRecord& t : L().timers)
        if (t.hwnd == hWnd && t.id == id) return Schedule{t.setNs, t.periodTicks, t.dueTick};
    return std::nullopt;
}

}  // namespace testing
}  // namespace win32::timers

namespace timers = win32::timers;

UINT SetTimer(HWND hWnd, UINT id, UINT elapseMs, void*) {
    if (!Find(hWnd)) return 0;
    const int64_t now = timers::testing::NowNs();
    const TimerRecord rec{hWnd, id, now, timers::PeriodTicks(elapseMs), timers::FirstDueTick(now, elapseMs)};
    auto& all = L().timers;
    auto it = std::find_if(all.begin(), all.end(), [&](auto& t) { return t.hwnd == hWnd && t.id == id; });
    if (it != all.end())
        *it = rec;
    else
        all.push_back(rec);
    return id;
}

BOOL KillTimer(HWND hWnd, UINT id) {
    auto& all = L().timers;
    auto it = std::find_if(all.begin(), all.end(), [&](auto& t) { return t.hwnd == hWnd && t.id == id; });
    if (it == all.end()) return FALSE;
    all.erase(it);
    return TRUE;
}

bool win32::x11::FireDueTimers() {
    Layer& l = L();
    const int64_t now = timers::testing::NowNs();
    // Each due timer fires once; its next due tick counts from the tick it
    // was due on, not from now.
    std::vector<std::pair<HWND, UINT>> due;
    for (TimerRecord& t : l.timers)
        if (t.dueTick * timers::kTickNs <= now) {
            due.emplace_back(t.hwnd, t.id);
            t.dueTick = timers::NextDueTick(t.dueTick, now, t.periodTicks);
        }
    for (auto& [h, id] : due) {
        // A handler may have killed this timer or its window.
        const bool still =
            std::any_of(l.timers.begin(), l.timers.end(), [&](auto& t) { return t.hwnd == h && t.id == id; });
        if (still) SendMessageA(h, WM_TIMER, id, 0);
    }
    return !due.empty();
}

Clock::time_point win32::x11::NextTimerDue(Clock::time_point otherwise) {
    Layer& l = L();
    if (l.timers.empty()) return otherwise;
    int64_t first = l.timers.front().dueTick;
    for (const TimerRecord& t : l.timers) first = std::min(first, t.dueTick);
    // On the test's clock the wait is its distance from that clock's now.
    const auto wait = std::chrono::nanoseconds(first * timers::kTickNs - timers::testing::NowNs());
    return std::min(otherwise, Clock::now() + std::chrono::duration_cast<Clock::duration>(wait));
}

// Window timers in the running message loop: on a clock the test moves by
// hand, which tick each firing counts from; on the real clock, how many ticks
// a second a 1 ms timer gets.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "forms/testing.h"
#include "support/fresh_process.h"
#include "win32/timers.h"
#include "win32/user32.h"

namespace {

namespace tick = win32::timers;
namespace seam = win32::timers::testing;

std::map<UINT, int> firings;  // WM_TIMER messages by timer id

LRESULT CountingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) ++firings[static_cast<UINT>(wParam)];
    return DefWindowProcA(h, msg, wParam, lParam);
}

// A window of the layer whose procedure counts timer messages. The tests set
// the clock of every timer of the process, so each runs in a process of its own.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TESTX_IN_FRESH_PROCESS();
        WindowSpec spec;
        spec.width = spec.height = 50;
        spec.caption = "timer test";
        spec.proc = &CountingProc;
        window_ = CreateLayerWindow(spec);
        ASSERT_NE(window_, 0u);
        firings.clear();
    }
    void TearDown() override {
        seam::UseClock(nullptr);
        if (window_) DestroyWindow(window_);
    }
    HWND window_ = 0;
};

}  // namespace

TEST_F(TimerTest, FiringsCountFromTheTickTheyWereDueOnAndNeverBurst) {
    int64_t now = 0;
    seam::UseClock([&] { return now; });
    auto seeAt = [&](double ticks) {
        now = static_cast<int64_t>(ticks * tick::kTickNs);
        win32::PumpMessages(0);
    };
    const UINT tour = 7, watch = 8;

    now = static_cast<int64_t>(10.5 * tick::kTickNs);
    ASSERT_EQ(SetTimer(window_, tour, 1, nullptr), tour);
    EXPECT_EQ(seam::ScheduleOf(window_, tour)->dueTick, 12);
    seeAt(11.9);
    EXPECT_EQ(firings[tour], 0) << "not before the tick it falls due on";

    seeAt(12.3);
    EXPECT_EQ(firings[tour], 1);
    EXPECT_EQ(seam::ScheduleOf(window_, tour)->dueTick, 13) << "one tick after the tick it was due on";
    seeAt(12.3);
    EXPECT_EQ(firings[tour], 1) << "once per tick";
    seeAt(13.0);
    EXPECT_EQ(firings[tour], 2);
    EXPECT_EQ(seam::ScheduleOf(window_, tour)->dueTick, 14);

    // Four ticks went by unseen: one firing, then on with the next tick.
    seeAt(17.6);
    seeAt(17.6);
    EXPECT_EQ(firings[tour], 3) << "a late timer fires once, not a burst of catch-up ticks";
    EXPECT_EQ(seam::ScheduleOf(window_, tour)->dueTick, 18);

    // 400 ms is 25.6 ticks: due on the tick after, then every 26 ticks.
    ASSERT_EQ(SetTimer(window_, watch, 400, nullptr), watch);
    EXPECT_EQ(seam::ScheduleOf(window_, watch)->periodTicks, 26);
    EXPECT_EQ(seam::ScheduleOf(window_, watch)->dueTick, 44);
    seeAt(44.1);
    EXPECT_EQ(firings[watch], 1);
    EXPECT_EQ(firings[tour], 4);
    EXPECT_EQ(seam::ScheduleOf(window_, watch)->dueTick, 70);

    EXPECT_TRUE(KillTimer(window_, watch));
    EXPECT_FALSE(seam::ScheduleOf(window_, watch));
    seeAt(80);
    EXPECT_EQ(firings[watch], 1);
}

// On the real clock over two seconds: never more than one firing per tick,
// and each firing that the pump saw within its tick falls due again on the
// very next tick (counted from the moment the pump saw it, it would skip one).
// A busy machine makes the pump see fewer firings in time, not other ones.
struct Seen {
    int64_t atNs, nextDue;
};
std::vector<Seen> seen;

LRESULT RecordingProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) seen.push_back({seam::NowNs(), seam::ScheduleOf(h, static_cast<UINT>(wParam))->dueTick});
    return DefWindowProcA(h, msg, wParam, lParam);
}

TEST_F(TimerTest, OneMillisecondFiresOnEveryTickOfTheRealClock) {
    const UINT id = 9;
    SetWindowLongA(window_, GWL_WNDPROC, AddressOf(&RecordingProc));
    seen.clear();
    ASSERT_EQ(SetTimer(window_, id, 1, nullptr), id);
    int64_t due = seam::ScheduleOf(window_, id)->dueTick;
    const int64_t start = seam::NowNs();
    forms::testing::PumpUntil([] { return false; }, 2000);
    const double ticks = static_cast<double>(seam::NowNs() - start) / tick::kTickNs;
    EXPECT_LE(static_cast<double>(seen.size()), ticks + 1) << "at most one firing per tick";
    int inTime = 0;
    for (const Seen& s : seen) {
        EXPECT_GE(s.atNs, due * tick::kTickNs) << "fired before its tick";
        EXPECT_GT(s.nextDue * tick::kTickNs, s.atNs) << "due again on a tick already past: a burst";
        if (s.atNs < (due + 1) * tick::kTickNs) {
            ++inTime;
            EXPECT_EQ(s.nextDue, due + 1) << "seen within its tick, it falls due on the next one";
        }
        due = s.nextDue;
    }
    EXPECT_GE(inTime, 10) << "the pump saw too few firings within their tick to tell";
}

// ---- The viewer's two timers -------------------------------------------------

#include "support/viewer_fixture.h"

TEST_F(ViewerTest, TheTourTimerFallsDueOnEveryTickAndTheNoticeTimerFiveSecondsAfterLoad) {
    const auto tour = seam::ScheduleOf(F().hWnd(), F().Timer1.TimerId());
    ASSERT_TRUE(tour) << "the tour timer runs from load";
    EXPECT_EQ(tour->periodTicks, 1);
    const auto notice = seam::ScheduleOf(F().Picture1.hWnd(), F().Timer2.TimerId());
    ASSERT_TRUE(notice) << "the notice timer runs from load";
    const int64_t waitNs = notice->dueTick * tick::kTickNs - notice->setNs;
    EXPECT_GE(waitNs, 5'000'000'000);
    EXPECT_LT(waitNs, 5'000'000'000 + tick::kTickNs) << "at most one tick late";
}

TEST_F(ViewerTest, TheNoticeShowsForAboutFiveSecondsThenGoesForGood) {
    auto shown = [] { return F().Foto_Orta_Mesaj.Visible() || F().Foto_Dusuk_Mesaj.Visible(); };
    ASSERT_TRUE(shown());
    ASSERT_TRUE(PumpUntil([&] { return !shown(); }, 10000)) << "the notice never went";
    // The first look that finds it hidden comes after the hide, which the
    // timer makes five seconds after the load at the earliest: a busy machine
    // can make this later, never earlier.
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - shownAt_).count();
    EXPECT_GE(after, 4.0) << "still shown about 4 s after load";
    EXPECT_LE(after, 6.5) << "hidden by about 6.5 s after load";
    EXPECT_FALSE(F().Timer2.Enabled());
    EXPECT_FALSE(seam::ScheduleOf(F().Picture1.hWnd(), F().Timer2.TimerId())) << "the notice timer is off";
    Pump(300);
    EXPECT_FALSE(shown()) << "gone for good";
    EXPECT_FALSE(testx::GeometryOf(F().Foto_Orta_Mesaj.hWnd())->viewable);
}

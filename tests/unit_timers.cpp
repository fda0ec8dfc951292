// The 64 Hz clock of the window timers: when a timer first falls due, and
// which tick it falls due on after each firing, on moments the test chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/timers.h"

namespace {

using namespace win32::timers;

// A moment a whole or fractional number of ticks after tick 0.
constexpr int64_t At(double ticks) { return static_cast<int64_t>(ticks * kTickNs); }

struct PeriodCase {
    UINT elapseMs;
    int64_t ticks;
};

class TimerPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(TimerPeriod, IsTheIntervalInWholeTicks) { EXPECT_EQ(PeriodTicks(GetParam().elapseMs), GetParam().ticks); }

INSTANTIATE_TEST_SUITE_P(Intervals, TimerPeriod,
                         ::testing::Values(PeriodCase{0, 1}, PeriodCase{1, 1}, PeriodCase{15, 1},
                                           PeriodCase{16, 2},   // just over one tick
                                           PeriodCase{400, 26},  // 25.6 ticks
                                           PeriodCase{1000, 64}, PeriodCase{5000, 320}),
                         [](const auto& info) { return std::to_string(info.param.elapseMs) + "ms"; });

struct FirstDueCase {
    const char* name;
    double setAt;  // ticks
    UINT elapseMs;
    int64_t due;
};

class TimerFirstDue : public ::testing::TestWithParam<FirstDueCase> {};

TEST_P(TimerFirstDue, IsTheTickAtOrAfterTheIntervalFromTheSetting) {
    const FirstDueCase& c = GetParam();
    EXPECT_EQ(FirstDueTick(At(c.setAt), c.elapseMs), c.due);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TimerFirstDue,
    ::testing::Values(FirstDueCase{"OnATick", 3, 1, 4}, FirstDueCase{"BetweenTicks", 3.5, 1, 5},
                      FirstDueCase{"BelowATickCountsAsOne", 3.9, 10, 5}, FirstDueCase{"FiveSeconds", 0, 5000, 320},
                      FirstDueCase{"FiveSecondsLate", 0.1, 5000, 321}, FirstDueCase{"Watch", 0, 400, 26},
                      FirstDueCase{"WatchBetweenTicks", 0.3, 400, 26}),
    [](const auto& info) { return std::string(info.param.name); });

struct NextDueCase {
    const char* name;
    int64_t due;
    double seenAt;  // ticks
    int64_t period;
    int64_t next;
};

class TimerNextDue : public ::testing::TestWithParam<NextDueCase> {};

TEST_P(TimerNextDue, CountsFromTheTickItWasDueOn) {
    const NextDueCase& c = GetParam();
    EXPECT_EQ(NextDueTick(c.due, At(c.seenAt), c.period), c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Firings, TimerNextDue,
    ::testing::Values(
        // Seen on time or a little late: one period on, whenever the pump saw it.
        NextDueCase{"OnTime", 10, 10, 1, 11}, NextDueCase{"ALittleLate", 10, 10.3, 1, 11},
        NextDueCase{"AlmostATickLate", 10, 10.99, 1, 11}, NextDueCase{"WatchLate", 10, 30.2, 26, 36},
        // Late by a period or more: the ticks already past are skipped, so it
        // fires once now and next on the first tick of its schedule after now.
        NextDueCase{"ATickLate", 10, 11, 1, 12}, NextDueCase{"Overran", 10, 14.5, 1, 15},
        NextDueCase{"WatchOverran", 10, 40, 26, 62}, NextDueCase{"WatchTwoPeriodsLate", 10, 62, 26, 88}),
    [](const auto& info) { return std::string(info.param.name); });

// A pump that always sees the timer some way into the tick (a handler that
// takes most of a tick): the 1 ms timer still fires on every tick of the
// clock, 64 times a second, and the tour's ticks come when the viewer says.
TEST(TimerPace, OneMillisecondFiresOnEveryTickThoughSeenLate) {
    for (double lateness : {0.0, 0.2, 0.9}) {
        SCOPED_TRACE(lateness);
        std::vector<int64_t> fired;
        int64_t due = FirstDueTick(0, 1);
        while (due <= 300) {
            fired.push_back(due);
            due = NextDueTick(due, At(static_cast<double>(due) + lateness), PeriodTicks(1));
        }
        ASSERT_EQ(fired.size(), 300u);
        EXPECT_EQ(fired.front(), 1);
        EXPECT_EQ(fired[63], 64) << "64 firings in the first second";
        // The tour's first zoom (its 250th tick) and first turn (its 300th).
        EXPECT_NEAR(static_cast<double>(fired[249] * kTickNs) / 1e9, 3.9, 0.01);
        EXPECT_NEAR(static_cast<double>(fired[299] * kTickNs) / 1e9, 4.69, 0.01);
    }
}

}  // namespace

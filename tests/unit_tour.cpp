#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "forms/runtime.h"
#include "viewer/tour_schedule.h"

namespace {

// Runs ticks as the timer does (count, then schedule) and records the redraws
// in order: 'F' full, 'Q' quick.
struct Tour {
    ViewState view;
    std::string redraws;
    int full = 0, quick = 0;

    void Tick() {
        tour::CountTick(view);
        tour::RunSchedule(
            view, [this] { ++full, redraws += 'F'; }, [this] { ++quick, redraws += 'Q'; });
    }
    // Runs the ticks up to and including the one that counts `last`.
    void RunThrough(int last) {
        for (int n = last - view.TourTickValue(); n > 0; --n) Tick();
    }
    // Sets the counter so that the next tick counts `tick`.
    void Before(int tick) { view.tourTick = static_cast<int16_t>(tick - 1); }
};

Tour FromRest() {
    Tour t;
    t.view.tourTick = 0;
    t.view.fieldOfView = 100;
    return t;
}

}  // namespace

TEST(Tour, EmptyCounterCountsAsZero) {
    Tour t;
    ASSERT_FALSE(t.view.tourTick.has_value());
    t.Tick();
    EXPECT_EQ(t.view.tourTick, 1);
    EXPECT_EQ(t.redraws, "");
}

TEST(Tour, WholeFirstPassFromRest) {
    Tour t = FromRest();

    t.RunThrough(249);
    EXPECT_EQ(t.redraws, "") << "the idle ticks draw nothing";
    EXPECT_EQ(t.view.fieldOfView, 100);

    t.RunThrough(269);
    EXPECT_EQ(t.view.fieldOfView, 120);
    t.RunThrough(274);
    EXPECT_EQ(t.view.fieldOfView, 120) << "held at the upper bound";
    t.RunThrough(275);
    EXPECT_EQ(t.view.fieldOfView, 119);
    t.RunThrough(300);
    EXPECT_EQ(t.view.fieldOfView, 94);

    t.RunThrough(3500);
    EXPECT_EQ(t.view.tourTick, 300) << "wrapped after tick 3500";
    EXPECT_EQ(t.view.fieldOfView, 94);
    EXPECT_NEAR(t.view.rotY, 300.6, 0.05);
    EXPECT_NEAR(t.view.rotX, 49.9, 0.05);
    EXPECT_EQ(t.full, 52);
    EXPECT_EQ(t.quick, 3209);
    EXPECT_EQ(t.view.rotZ, 0);
    EXPECT_EQ(t.view.sceneScale, 0);

    // The next tick counts 301 and runs the first turning row alone.
    const float rotY = t.view.rotY, rotX = t.view.rotX;
    t.redraws.clear();
    t.Tick();
    EXPECT_EQ(t.view.tourTick, 301);
    EXPECT_EQ(t.redraws, "Q");
    EXPECT_EQ(t.view.rotY, static_cast<float>(static_cast<double>(rotY) - 0.2));
    EXPECT_EQ(t.view.rotX, rotX);
}

TEST(Tour, LaterCyclesRepeatOnlyTheTurningPart) {
    Tour t = FromRest();
    t.RunThrough(3500);
    const float rotY = t.view.rotY, rotX = t.view.rotX;
    t.full = t.quick = 0;
    for (int i = 0; i < 3200; ++i) t.Tick();
    EXPECT_EQ(t.view.tourTick, 300);
    EXPECT_EQ(t.full, 0);
    EXPECT_EQ(t.quick, 3208);
    EXPECT_EQ(t.view.fieldOfView, 94);
    EXPECT_NEAR(t.view.rotY - rotY, 300.8, 0.05);
    EXPECT_NEAR(t.view.rotX - rotX, 49.9, 0.05);
}

// Single ticks: the counted tick, the view before, what it is after and the
// redraws in the order they ran.
struct TickCase {
    const char* name;
    int tick;
    int32_t fov;
    float rotX, rotY;
    int32_t fovAfter;
    float rotXAfter, rotYAfter;
    const char* redraws;
};

void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

class TourTick : public ::testing::TestWithParam<TickCase> {};

TEST_P(TourTick, RunsItsRows) {
    const TickCase& c = GetParam();
    Tour t;
    t.Before(c.tick);
    t.view.fieldOfView = c.fov;
    t.view.rotX = c.rotX;
    t.view.rotY = c.rotY;
    t.Tick();
    EXPECT_EQ(t.view.fieldOfView, c.fovAfter);
    EXPECT_EQ(t.view.rotX, c.rotXAfter);
    EXPECT_EQ(t.view.rotY, c.rotYAfter);
    EXPECT_EQ(t.redraws, c.redraws);
}

INSTANTIATE_TEST_SUITE_P(
    Schedule, TourTick,
    ::testing::Values(
        TickCase{"Idle249", 249, 100, 1, 2, 100, 1, 2, ""},
        TickCase{"ZoomStarts250", 250, 100, 1, 2, 101, 1, 2, "F"},
        TickCase{"UpperBound", 260, 120, 0, 0, 120, 0, 0, "F"},
        TickCase{"LowerBound", 290, 60, 0, 0, 60, 0, 0, "F"},
        TickCase{"Shared275AtTheTop", 275, 120, 0, 0, 119, 0, 0, "FF"},
        TickCase{"Shared275", 275, 90, 0, 0, 90, 0, 0, "FF"},
        TickCase{"Shared300", 300, 95, 0, 0, 94, 0, static_cast<float>(-0.2), "FQ"},
        TickCase{"Shared600", 600, 94, 0, 0, 94, static_cast<float>(-0.2), static_cast<float>(-0.2), "QQ"},
        TickCase{"TwiceAt1200", 1200, 94, 0, 1, 94, 0, static_cast<float>(static_cast<float>(1.1) + 0.1), "QQ"},
        TickCase{"Shared2900", 2900, 94, 0, 0, 94, static_cast<float>(0.4), static_cast<float>(0.4), "QQ"},
        TickCase{"Last3500", 3500, 94, 5, 7, 94, 5, static_cast<float>(7.4), "Q"},
        // Formed in double, stored as float: single arithmetic would give the
        // next float above 0.1 here.
        TickCase{"TurnFormedInDouble", 1000, 94, 0, 3.7394603e-09f, 94, 0, static_cast<float>(0.1), "Q"},
        // Turns have no bound and no wrap into 0..360.
        TickCase{"NoTurnLimit", 3000, 94, -1000, 359.9f, 94, -1000, static_cast<float>(359.9f + 0.4), "Q"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tour, TurnsStoreTheDoubleSumRoundedToFloat) {
    // The premise of the row above: float arithmetic differs from the rule.
    const float x = 3.7394603e-09f;
    EXPECT_NE(x + 0.1f, static_cast<float>(static_cast<double>(x) + 0.1));
}

TEST(Tour, WrapComesAfterTheSchedule) {
    Tour t;
    t.Before(3500);
    t.Tick();
    EXPECT_EQ(t.view.tourTick, 300);
    t.Tick();
    EXPECT_EQ(t.view.tourTick, 301);
}

TEST(Tour, ResetStartsTheIdleBeginningAgain) {
    Tour t = FromRest();
    t.RunThrough(1000);
    t.view.tourTick = 0;  // a key or a mouse move
    const ViewState before = t.view;
    t.full = t.quick = 0;
    t.RunThrough(249);
    EXPECT_EQ(t.full + t.quick, 0);
    EXPECT_EQ(t.view.rotY, before.rotY);
    t.Tick();
    EXPECT_EQ(t.view.fieldOfView, before.fieldOfView + 1);
    EXPECT_EQ(t.full, 1);
}

namespace {

float Turn(float angle, double step) { return static_cast<float>(static_cast<double>(angle) + step); }

// Every row at its first and last tick, and the ticks either side: from field
// of view 100 and both turns 0, what one tick leaves and which redraws it
// made. Written from the schedule's table, one row after the other.
const TickCase kRowEnds[] = {
    {"Before1", 249, 100, 0, 0, 100, 0, 0, ""},
    {"First1", 250, 100, 0, 0, 101, 0, 0, "F"},
    {"Before2", 274, 100, 0, 0, 101, 0, 0, "F"},
    {"Last1First2", 275, 100, 0, 0, 100, 0, 0, "FF"},
    {"After1", 276, 100, 0, 0, 99, 0, 0, "F"},
    {"Before3", 299, 100, 0, 0, 99, 0, 0, "F"},
    {"Last2First3", 300, 100, 0, 0, 99, 0, Turn(0, -0.2), "FQ"},
    {"After2", 301, 100, 0, 0, 100, 0, Turn(0, -0.2), "Q"},
    {"Before4", 599, 100, 0, 0, 100, 0, Turn(0, -0.2), "Q"},
    {"Last3First4", 600, 100, 0, 0, 100, Turn(0, -0.2), Turn(0, -0.2), "QQ"},
    {"After3", 601, 100, 0, 0, 100, Turn(0, -0.2), 0, "Q"},
    {"Before5", 899, 100, 0, 0, 100, Turn(0, -0.2), 0, "Q"},
    {"Last4First5", 900, 100, 0, 0, 100, Turn(0, -0.2), Turn(0, 0.1), "QQ"},
    {"After4", 901, 100, 0, 0, 100, 0, Turn(0, 0.1), "Q"},
    {"Before6", 1199, 100, 0, 0, 100, 0, Turn(0, 0.1), "Q"},
    {"Last5First6", 1200, 100, 0, 0, 100, 0, Turn(Turn(0, 0.1), 0.1), "QQ"},
    {"After5", 1201, 100, 0, 0, 100, 0, Turn(0, 0.1), "Q"},
    {"Before7", 1499, 100, 0, 0, 100, 0, Turn(0, 0.1), "Q"},
    {"Last6First7", 1500, 100, 0, 0, 100, Turn(0, -0.2), Turn(0, 0.1), "QQ"},
    {"After6", 1501, 100, 0, 0, 100, Turn(0, -0.2), 0, "Q"},
    {"Before8", 1799, 100, 0, 0, 100, Turn(0, -0.2), 0, "Q"},
    {"Last7First8", 1800, 100, 0, 0, 100, Turn(Turn(0, -0.2), -0.1), 0, "QQ"},
    {"After7", 1801, 100, 0, 0, 100, Turn(0, -0.1), 0, "Q"},
    {"Before9", 2099, 100, 0, 0, 100, Turn(0, -0.1), 0, "Q"},
    {"Last8First9", 2100, 100, 0, 0, 100, Turn(0, -0.1), Turn(0, 0.2), "QQ"},
    {"After8", 2101, 100, 0, 0, 100, 0, Turn(0, 0.2), "Q"},
    {"Before10", 2399, 100, 0, 0, 100, 0, Turn(0, 0.2), "Q"},
    {"Last9First10", 2400, 100, 0, 0, 100, Turn(0, 0.4), Turn(0, 0.2), "QQ"},
    {"After9", 2401, 100, 0, 0, 100, Turn(0, 0.4), 0, "Q"},
    {"Before11", 2899, 100, 0, 0, 100, Turn(0, 0.4), 0, "Q"},
    {"Last10First11", 2900, 100, 0, 0, 100, Turn(0, 0.4), Turn(0, 0.4), "QQ"},
    {"After10", 2901, 100, 0, 0, 100, 0, Turn(0, 0.4), "Q"},
    {"Last11", 3500, 100, 0, 0, 100, 0, Turn(0, 0.4), "Q"},
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(RowEnds, TourTick, ::testing::ValuesIn(kRowEnds),
                         [](const auto& info) { return std::string(info.param.name); });

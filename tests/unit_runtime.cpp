// The run time's number rules: whole-number conversions, Val and Format "000".

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "forms/runtime.h"
#include "support/error_of.h"

namespace {

// Runs tables of inputs through CInt, CLng, Val and Format000 and compares each result, printing
// the input when one differs. Failures are seen through ErrorOf, which runs a lambda and gives the
// error number to compare with errOverflow. The tests share only these constants, so they can run
// in any order.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


TEST(RuntimeCInt, RoundsToNearestWithHalvesToEven) {
    // Halves go to the even neighbour: 7.5 gives 8 but 6.5 gives 6. 0.49999999999999994 is the
    // largest double below one half; adding 0.5 and truncating would wrongly give 1.
    const struct { double in; int16_t out; } cases[] = {
        {7.5, 8},        {6.5, 6},          {12.5, 12},       {13.5, 14},      {0.5, 0},
        {1.5, 2},        {-0.5, 0},         {-1.5, -2},       {-2.5, -2},      {2.4999999, 2},
        {2.5000001, 3},  {0.49999999999999994, 0}, {32767.4, 32767}, {32766.5, 32766},
        {-32768.5, -32768}, {-32767.5, -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::CInt(c.in), c.out) << c.in;
}

TEST(RuntimeCInt, OutOfRangeIsOverflow) {
    // The range applies to the rounded value: 32767.5 becomes 32768 and overflows, while -32768.5
    // in the table above becomes -32768 and fits. NaN compares false with both limits, so it needs
    // a check that rejects it.
    for (double v : {32767.5, 32768.0, -32768.51, -32769.5, 1e10, kInf, -kInf, kNaN})
        EXPECT_EQ(ErrorOf([&] { forms::CInt(v); }), forms::errOverflow) << v;
}

TEST(RuntimeCLng, RoundsToNearestWithHalvesToEven) {
    const struct { double in; int32_t out; } cases[] = {
        {7.5, 8},
        {6.5, 6},
        {-12.5, -12},
        {2147483646.5, 2147483646},
        {2147483647.4, 2147483647},
        {-2147483648.5, std::numeric_limits<int32_t>::min()},
        {-2147483647.5, std::numeric_limits<int32_t>::min()},
        {40000.5, 40000},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::CLng(c.in), c.out) << c.in;
}

TEST(RuntimeCLng, OutOfRangeIsOverflow) {
    for (double v : {2147483647.5, 2147483648.0, -2147483648.51, -2147483649.5, 1e300, kInf, kNaN})
        EXPECT_EQ(ErrorOf([&] { forms::CLng(v); }), forms::errOverflow) << v;
}

TEST(RuntimeVal, ReadsTheNumberAtTheStart) {
    // Blanks, tabs and newlines are skipped even between digits, and an exponent without digits is
    // dropped, so "1e+" is 1. Too small a number becomes 0 without an error.
    const struct { const char* in; double out; } cases[] = {
        {" 1024", 1024},     {":1024", 0},      {"", 0},          {"abc", 0},
        {"1 0 2 4", 1024},   {"\t1\n02 4", 1024}, {"12.5", 12.5},  {"-3e2", -300},
        {"1e", 1},           {"1e+", 1},        {"2E-1", 0.2},    {"1d2", 100},
        {"12abc", 12},       {"1.2.3", 1.2},    {".5", 0.5},
        // Decimal numbers only: no hexadecimal or octal prefixes.
        {"&H10", 0},         {"&hff", 0},       {"&HFFFF", 0},    {"&O17", 0},
        {"&o17", 0},         {"&H", 0},         {"0x10", 0},      {"0X1a00007", 0},
        {"012", 12},         {" &H 10", 0},
        {"-.5", -0.5},       {"+7", 7},         {"-", 0},         {"- 4", -4},
        {"1e-400", 0},       {"3000000000", 3000000000.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(forms::Val(c.in), c.out) << '"' << c.in << '"';
}

TEST(RuntimeVal, ANumberTooLargeForADoubleIsOverflow) {
    EXPECT_EQ(ErrorOf([] { forms::Val("1e400"); }), forms::errOverflow);
}

TEST(RuntimeFormat000, PadsToThreeDigitsAfterRounding) {
    // The sign stands outside the three digits, and -0.4 loses it on rounding to zero.
    const struct { double in; const char* out; } cases[] = {
        {0, "000"},   {1, "001"},     {999, "999"},  {1000, "1000"}, {16777216, "16777216"},
        {12.5, "012"}, {13.5, "014"}, {-0.4, "000"}, {-5, "-005"},
    };
    for (const auto& c : cases) EXPECT_EQ(forms::Format000(c.in), c.out) << c.in;
}

}  // namespace

// The screen-saver command line: which mode the argument text chooses, and the
// window handle that follows it.
#include <gtest/gtest.h>

#include <string>

#include "forms/runtime.h"
#include "saver/ekran_koru_yordam.h"

using EkranKoruYordam::ChooseMode;
using EkranKoruYordam::Mode;
using EkranKoruYordam::ModeText;
using EkranKoruYordam::ParseHandle;

TEST(Modes, TheFirstTwoCharactersChooseTheMode) {
    struct Case {
        const char* args;
        Mode mode;
    };
    const Case cases[] = {
        {"", Mode::Viewer},
        {"/s", Mode::Viewer},
        {"/S", Mode::Viewer},
        {"/s saver", Mode::Viewer},
        {"/S:123", Mode::Viewer},
        {"/sx", Mode::Viewer},
        {"/c", Mode::Settings},
        {"/C", Mode::Settings},
        {"/c:123", Mode::Settings},
        {"/c 99999999999", Mode::Settings},  // the handle after "/C" is never read
        {"/p 1024", Mode::Preview},
        {"/P", Mode::Preview},
        {"/a 2048", Mode::Password},
        {"/A", Mode::Password},
        // Anything else does nothing.
        {"-s", Mode::Nothing},
        {"x", Mode::Nothing},
        {"/", Mode::Nothing},  // one character stays one character
        {"/x", Mode::Nothing},
        {" /s", Mode::Nothing},
        {"s/", Mode::Nothing},
        {"\xC3\x96/s", Mode::Nothing},  // a non-ASCII first character
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseMode(c.args), c.mode) << '"' << c.args << '"';
}

TEST(Modes, ModeTextIsUpperCasedAndOnlyEmptyBecomesS) {
    EXPECT_EQ(ModeText(""), "/S");
    EXPECT_EQ(ModeText("s"), "S");
    EXPECT_EQ(ModeText("/p:1024"), "/P");
    EXPECT_EQ(ModeText("ab-c"), "AB");
}

TEST(Modes, HandleIsTheNumberAfterTheModeRoundedHalfToEven) {
    struct Case {
        const char* args;
        int32_t handle;
    };
    const Case cases[] = {
        {"/p 1024", 1024},
        {"/P 1024", 1024},
        {"/p:1024", 0},  // the colon stops the reading at once
        {"/p", 0},
        {"/p ", 0},
        {"/p abc", 0},
        {"/p 12.5", 12},
        {"/p 13.5", 14},
        {"/p 12.51", 13},
        {"/p 1 024", 1024},  // blanks inside the number are skipped
        {"/p 77x", 77},
        {"/p -5", -5},
        {"/p 2147483647", 2147483647},
        {"/p -2147483648", -2147483647 - 1},
        {"/a 2048", 2048},
        {"/a", 0},
        // Only decimal numbers: a hexadecimal or octal handle gives 0.
        {"/p &H400001", 0},
        {"/p &h400001", 0},
        {"/P &O17", 0},
        {"/p 0x400001", 0},
        {"/p 4194305", 0x400001},
        {"/a &H800", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHandle(c.args), c.handle) << '"' << c.args << '"';
}

TEST(Modes, HandleOutsideThe32BitRangeOverflows) {
    for (const char* args : {"/p 2147483648", "/p 2147483647.5", "/p -2147483649", "/a 1e12", "/p 99999999999"}) {
        try {
            ParseHandle(args);
            ADD_FAILURE() << '"' << args << "\" gave no failure";
        } catch (const forms::RuntimeError& e) {
            EXPECT_EQ(e.number(), forms::errOverflow) << args;
        }
    }
}

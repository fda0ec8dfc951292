// Tests that need a process of their own. The program keeps its forms, its
// view state and the layer's state for the life of the process, and each test
// process has its own X server, so a test that relies on any of them being
// untouched says so with one line, first thing in its body or in its
// fixture's SetUp:
//
//     TESTX_IN_FRESH_PROCESS();
//
// In a process that runs this one test alone (ctest runs one test per
// process) the test simply runs here. Otherwise, so that the tests after it
// meet none of the state it leaves, this binary runs again with --gtest_filter=<this test> (and a
// private X server and drive C:\ of its own, as every test process gets), and
// this process reports the outcome: a failure carrying the child's output, or
// a skip that says the test passed in the child (which the binary's printer
// reports as passed, see UseFreshAwarePrinter). The statement returns from
// the calling function in both cases, so in a SetUp the body does not run
// here; a derived fixture's SetUp that calls the base's first should use the
// statement itself too, before the base's. A suite of plain tests can take the
// fixture below instead:
//
//     using Startup = testx::FreshProcessTest;
//     TEST_F(Startup, ...) { ... }
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testx {

enum class FreshRun { Here, Passed, Skipped, Failed };

// Decides where the current test runs; for Passed, Skipped and Failed it has
// run in a child, whose output is left in output.
FreshRun RunInFreshProcess(std::string& output);

// gtest has no way to pass a test without running its body, so a test that
// passed in a child is a skip here. This replaces the default printer with one
// that reports such tests as passed, in their line and in the summary.
void UseFreshAwarePrinter();

inline constexpr const char* kPassedInFreshProcess = "passed in a fresh process";

class FreshProcessTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace testx

#define TESTX_IN_FRESH_PROCESS()                                                        \
    do {                                                                                \
        std::string testxOutput_;                                                       \
        switch (::testx::RunInFreshProcess(testxOutput_)) {                             \
        case ::testx::FreshRun::Here: break;                                            \
        case ::testx::FreshRun::Passed: GTEST_SKIP() << ::testx::kPassedInFreshProcess; \
        case ::testx::FreshRun::Skipped:                                                \
            GTEST_SKIP() << "skipped in a fresh process:\n" << testxOutput_;            \
        case ::testx::FreshRun::Failed: GTEST_FAIL() << "in a fresh process:\n" << testxOutput_; \
        }                                                                               \
    } while (0)

#include "support/fresh_process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/xserver.h"

namespace testx {
namespace {

constexpr const char* kChildFlag = "VELUNRA_TEST_FRESH_CHILD";
// Below ctest's timeout of one test, so that a hung child is reported here.
constexpr auto kChildDeadline = std::chrono::seconds(100);

int testsStarted = 0;

class StartCounter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ++testsStarted; }
};

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

void TrackTestsStarted() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new StartCounter);
}

FreshRun RunInFreshProcess(std::string& output) {
    // The child, and the first test of any process, are fresh. The counter
    // includes the current test.
    if (std::getenv(kChildFlag) || testsStarted <= 1) return FreshRun::Here;

    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(info->test_suite_name()) + "." + info->name();
    auto child = Process::Captured(std::filesystem::read_symlink("/proc/self/exe").string(),
                                   {"--gtest_filter=" + name, "--gtest_color=no"}, {std::string(kChildFlag) + "=1"});
    const auto status = child->Wait(kChildDeadline);
    output = child->Stderr();
    if (!status) {
        output += "\n(the child did not end within " + std::to_string(kChildDeadline.count()) + " s)";
        return FreshRun::Failed;
    }
    // A filter that matched nothing also exits with 0: insist on the test's own line.
    if (*status == 0 && Contains(output, "[       OK ] " + name + " ")) return FreshRun::Passed;
    if (*status == 0 && Contains(output, "[  SKIPPED ] " + name + " ")) return FreshRun::Skipped;
    output += "\n(the child ended with status " + std::to_string(*status) + ")";
    return FreshRun::Failed;
}

void FreshProcessTest::SetUp() { TESTX_IN_FRESH_PROCESS(); }

}  // namespace testx

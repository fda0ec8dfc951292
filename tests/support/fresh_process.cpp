#include "support/fresh_process.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/xserver.h"

namespace testx {
namespace {

constexpr const char* kChildFlag = "VELUNRA_TEST_FRESH_CHILD";
// Below ctest's timeout of one test, so that a hung child is reported here.
constexpr auto kChildDeadline = std::chrono::seconds(100);

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }


bool PassedInChild(const ::testing::TestResult& r) {
    if (!r.Skipped()) return false;
    for (int i = 0; i < r.total_part_count(); ++i)
        if (r.GetTestPartResult(i).skipped() && Contains(r.GetTestPartResult(i).message(), kPassedInFreshProcess))
            return true;
    return false;
}

template <class F>
void ForEachTestRun(const ::testing::UnitTest& u, F f) {
    for (int i = 0; i < u.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& s = *u.GetTestSuite(i);
        for (int j = 0; j < s.total_test_count(); ++j)
            if (s.GetTestInfo(j)->should_run()) f(*s.GetTestInfo(j));
    }
}

std::string Tests(int n) { return std::to_string(n) + (n == 1 ? " test" : " tests"); }

// Wraps gtest's own printer: a test that passed in a child prints as passed,
// and the summary counts it so; everything else prints as gtest prints it.
class FreshAwarePrinter : public ::testing::TestEventListener {
public:
    explicit FreshAwarePrinter(::testing::TestEventListener* inner) : inner_(inner) {}

    void OnTestProgramStart(const ::testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
    void OnTestIterationStart(const ::testing::UnitTest& u, int i) override { inner_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const ::testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
    void OnTestStart(const ::testing::TestInfo& t) override { inner_->OnTestStart(t); }
    void OnTestDisabled(const ::testing::TestInfo& t) override { inner_->OnTestDisabled(t); }
    void OnTestPartResult(const ::testing::TestPartResult& r) override {
        if (r.skipped() && Contains(r.message(), kPassedInFreshProcess)) return;
        inner_->OnTestPartResult(r);
    }
    void OnTestEnd(const ::testing::TestInfo& t) override {
        if (!PassedInChild(*t.result())) return inner_->OnTestEnd(t);
        std::printf("[       OK ] %s.%s (in a fresh process, %lld ms)\n", t.test_suite_name(), t.name(),
                    static_cast<long long>(t.result()->elapsed_time()));
        std::fflush(stdout);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override { inner_->OnEnvironmentsTearDownEnd(u); }
    void OnTestProgramEnd(const ::testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

    void OnTestIterationEnd(const ::testing::UnitTest& u, int iteration) override {
        int inChild = 0;
        ForEachTestRun(u, [&](const ::testing::TestInfo& t) { inChild += PassedInChild(*t.result()); });
        if (inChild == 0) return inner_->OnTestIterationEnd(u, iteration);

        std::printf("[==========] %s from %d test suites ran. (%lld ms total)\n", Tests(u.test_to_run_count()).c_str(),
                    u.test_suite_to_run_count(), static_cast<long long>(u.elapsed_time()));
        std::printf("[  PASSED  ] %s, %d of them in fresh processes.\n",
                    Tests(u.successful_test_count() + inChild).c_str(), inChild);
        if (const int skipped = u.skipped_test_count() - inChild; skipped > 0) {
            std::printf("[  SKIPPED ] %s, listed below:\n", Tests(skipped).c_str());
            ForEachTestRun(u, [](const ::testing::TestInfo& t) {
                if (t.result()->Skipped() && !PassedInChild(*t.result()))
                    std::printf("[  SKIPPED ] %s.%s\n", t.test_suite_name(), t.name());
            });
        }
        if (u.failed_test_count() > 0) {
            std::printf("[  FAILED  ] %s, listed below:\n", Tests(u.failed_test_count()).c_str());
            ForEachTestRun(u, [](const ::testing::TestInfo& t) {
                if (t.result()->Failed()) std::printf("[  FAILED  ] %s.%s\n", t.test_suite_name(), t.name());
            });
            std::printf("\n%2d FAILED %s\n", u.failed_test_count(), u.failed_test_count() == 1 ? "TEST" : "TESTS");
        }
        std::fflush(stdout);
    }

private:
    std::unique_ptr<::testing::TestEventListener> inner_;
};

}  // namespace

void UseFreshAwarePrinter() {
    auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
    if (auto* inner = listeners.Release(listeners.default_result_printer()))
        listeners.Append(new FreshAwarePrinter(inner));
}

FreshRun RunInFreshProcess(std::string& output) {
    // A child, or a process that runs this test alone, is fresh enough.
    if (std::getenv(kChildFlag) || ::testing::UnitTest::GetInstance()->test_to_run_count() <= 1)
        return FreshRun::Here;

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

// Entry of the X test binary: every test process gets a private Xvfb and a
// private drive C:\ (the texture loading's fixed temporary names must not meet
// those of a test running beside it) and runtime folder, unless it only lists
// the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/fresh_process.h"
#include "support/xserver.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    testing::InitGoogleTest(&argc, argv);
    testx::UseFreshAwarePrinter();
    if (listing) return RUN_ALL_TESTS();

    char drive[] = "/tmp/velunra-test-drive-XXXXXX";
    const bool ownDrive = mkdtemp(drive) != nullptr;
    if (ownDrive) setenv("VELUNRA_DRIVE_C", drive, 1);
    // The program's per-user folder (the start-up lock) in a runtime folder
    // of the test's own, not the user's.
    char runtime[] = "/tmp/velunra-test-runtime-XXXXXX";
    const bool ownRuntime = mkdtemp(runtime) != nullptr;
    if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtime, 1);
    testx::StartServer();
    const int rc = RUN_ALL_TESTS();
    testx::StopServer();
    std::error_code ec;
    if (ownDrive) std::filesystem::remove_all(drive, ec);
    if (ownRuntime) std::filesystem::remove_all(runtime, ec);
    return rc;
}

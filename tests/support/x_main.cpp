// Entry of the X test binary: every test process gets a private Xvfb, unless
// it only lists the tests.
#include <gtest/gtest.h>

#include <cstring>

#include "support/xserver.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    testing::InitGoogleTest(&argc, argv);
    if (!listing) testx::StartServer();
    const int rc = RUN_ALL_TESTS();
    if (!listing) testx::StopServer();
    return rc;
}

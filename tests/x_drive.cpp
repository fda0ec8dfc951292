// The temporary bitmap of the texture loading, watched from outside the
// program: a run that dies while it saves leaves nothing that the next run
// cannot clear away.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/fresh_process.h"
#include "support/scratch.h"
#include "support/xserver.h"
#include "viewer/constants.h"

namespace fs = std::filesystem;

namespace {

// A fresh process: a viewer of an earlier test in this one would make /s end at once.
class KilledSaveTest : public testx::FreshProcessTest {
protected:
    // The program in screen-saver mode on this test's drive, through the
    // shell so that limits and ignored signals can be set first.
    std::unique_ptr<testx::Process> Saver(const std::string& before) {
        return testx::Process::Other("/bin/sh", {"-c", before + " exec env VELUNRA_DRIVE_C=\"$1\" \"$0\" /s",
                                                 testx::ProgramPath(), drive_.string()});
    }

    // Until the viewer shows: by then its texture loading is over.
    static bool ViewerShown() {
        for (testx::Window w : testx::TopLevelsNamed(kWindowCaption))
            if (auto g = testx::GeometryOf(w); g && g->viewable) return true;
        return false;
    }

    testutil::ScratchFolder scratch_{"velunra-killed"};
    const fs::path base_ = scratch_.path(), drive_ = base_ / "C";
};

TEST_F(KilledSaveTest, TheNextRunLeavesTheDriveEmpty) {
    // 1 MB of file at most: the 12.6 MB bitmap cannot be written whole.
    struct Case {
        const char* what;
        const char* before;
        bool dies;
    };
    const Case cases[] = {
        {"killed by the file-size limit", "ulimit -c 0; ulimit -f 1024;", true},
        {"the write refused by the file-size limit", "trap '' XFSZ; ulimit -f 1024;", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            auto first = Saver(c.before);
            if (c.dies) {
                const auto status = first->Wait(std::chrono::seconds(30));
                ASSERT_TRUE(status);
                EXPECT_EQ(*status, 128 + SIGXFSZ);
                EXPECT_FALSE(fs::is_empty(drive_ / "velunra.tmp")) << "the kill came too late";
            } else {
                ASSERT_TRUE(testx::WaitFor(ViewerShown, std::chrono::seconds(30))) << first->Stderr();
                EXPECT_TRUE(fs::is_empty(drive_)) << "a failed save removes what it wrote";
            }
        }  // ends the viewer
        ASSERT_TRUE(testx::WaitFor([] { return !ViewerShown(); }));

        auto next = Saver("");
        ASSERT_TRUE(testx::WaitFor(ViewerShown, std::chrono::seconds(30))) << next->Stderr();
        EXPECT_TRUE(fs::is_directory(drive_));
        EXPECT_TRUE(fs::is_empty(drive_));
        EXPECT_EQ(next->Stderr(), "");
        next.reset();
        ASSERT_TRUE(testx::WaitFor([] { return !ViewerShown(); }));
    }
}

}  // namespace

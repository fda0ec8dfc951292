// Drive C:\ and the temporary bitmap of the texture loading, watched from
// outside the program: a save that a file-size limit cuts short or a kill
// stops half-way leaves nothing that the next run cannot clear away, and a
// place for the program's folder that is not fit gives way to the next one.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/fresh_process.h"
#include "support/scratch.h"
#include "support/xserver.h"
#include "viewer/constants.h"
#include "win32/startup_lock.h"
// X after the program's headers (its True/False/Bool macros).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The viewer, once it shows: by then its texture loading is over.
bool ViewerShown() {
    for (testx::Window w : testx::TopLevelsNamed(kWindowCaption))
        if (auto g = testx::GeometryOf(w); g && g->viewable) return true;
    return false;
}

// Ends the viewer with F10 once it has the focus; its exit status.
std::optional<int> EndWithF10(testx::Process& p) {
    std::optional<int> status;
    testx::WaitFor([&] {
        testx::PressKey(XK_F10);
        return (status = p.Wait(200ms)).has_value();
    });
    return status;
}

// The number of colours in a band of the screen above the notice: one for
// a sphere without its picture (plain white), many for the panorama.
size_t ColoursOnScreen() {
    Display* d = testx::Client();
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 100, 1024, 200, AllPlanes, ZPixmap);
    if (!img) return 0;
    std::set<unsigned long> colours;
    for (int y = 0; y < 200; y += 4)
        for (int x = 0; x < 1024; x += 4) colours.insert(XGetPixel(img, x, y) & 0xFFFFFF);
    XDestroyImage(img);
    return colours.size();
}

// A fresh process: a viewer of an earlier test in this one would make /s end at once.
class KilledSaveTest : public testx::FreshProcessTest {
protected:
    // The program in screen-saver mode on this test's drive, through the
    // shell so that limits can be set first.
    std::unique_ptr<testx::Process> Saver(const std::string& before) {
        return testx::Process::Other("/bin/sh", {"-c", before + " exec env VELUNRA_DRIVE_C=\"$1\" \"$0\" /s",
                                                 testx::ProgramPath(), drive_.string()});
    }

    // A run after the one that was cut short clears what it left.
    void NextRunLeavesTheDriveEmpty() {
        auto next = Saver("");
        ASSERT_TRUE(testx::WaitFor(ViewerShown, 30s)) << next->Stderr();
        EXPECT_TRUE(fs::is_directory(drive_));
        EXPECT_TRUE(fs::is_empty(drive_));
        EXPECT_EQ(next->Stderr(), "");
        next.reset();
        ASSERT_TRUE(testx::WaitFor([] { return !ViewerShown(); }));
    }

    testutil::ScratchFolder scratch_{"velunra-killed"};
    const fs::path base_ = scratch_.path(), drive_ = base_ / "C";
};

// A write past the limit fails like one on a full disk: the save removes what
// it wrote, and the viewer runs on without its panorama.
TEST_F(KilledSaveTest, AFileSizeLimitBelowTheBitmapLeavesTheViewerRunning) {
    // 1 MB of file at most (512-byte blocks): the 12.6 MB bitmap cannot be written whole.
    auto saver = Saver("ulimit -c 0; ulimit -f 2048;");
    ASSERT_TRUE(testx::WaitFor(ViewerShown, 30s)) << saver->Stderr();
    EXPECT_TRUE(fs::is_empty(drive_)) << "a failed save removes what it wrote";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver->Running());
    EXPECT_EQ(EndWithF10(*saver), std::optional<int>(0)) << saver->Stderr();
    EXPECT_TRUE(fs::is_empty(drive_));
    EXPECT_EQ(saver->Stderr(), "");
    NextRunLeavesTheDriveEmpty();
}

// What inotify reports in a folder.
class Watch {
public:
    Watch() : fd_(inotify_init1(IN_CLOEXEC)) {}
    ~Watch() { close(fd_); }
    Watch(const Watch&) = delete;
    bool Add(const fs::path& folder, uint32_t mask) { return inotify_add_watch(fd_, folder.c_str(), mask) >= 0; }
    // Waits for an event whose mask has one of these bits and whose name is
    // name; false when none comes in time.
    bool WaitFor(uint32_t mask, const std::string& name, std::chrono::milliseconds deadline = 30s) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            for (char* at = buffer; n > 0 && at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + e->len;
                if ((e->mask & mask) && e->len && name == e->name) return true;
            }
        }
    }

private:
    int fd_;
};

// A run killed while it writes the bitmap leaves the bitmap in its folder;
// the next run removes both before it writes its own.
TEST_F(KilledSaveTest, ARunKilledWhileItSavesLeavesNothingTheNextRunKeeps) {
    const fs::path folder = drive_ / "velunra.tmp";
    const std::string bitmap = "panorama.bmp";
    fs::create_directory(drive_);
    fs::permissions(drive_, fs::perms::owner_all);
    Watch drive, inFolder;
    ASSERT_TRUE(drive.Add(drive_, IN_CREATE));
    {
        auto first = Saver("");
        // Held still while the folder's own watch starts, then killed at its
        // first write into the bitmap.
        ASSERT_TRUE(drive.WaitFor(IN_CREATE, folder.filename())) << first->Stderr();
        ASSERT_EQ(kill(first->pid(), SIGSTOP), 0);
        ASSERT_TRUE(inFolder.Add(folder, IN_MODIFY));
        ASSERT_EQ(kill(first->pid(), SIGCONT), 0);
        ASSERT_TRUE(inFolder.WaitFor(IN_MODIFY, bitmap)) << first->Stderr();
        ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
        EXPECT_EQ(first->Wait(), std::optional<int>(128 + SIGKILL));
        EXPECT_TRUE(fs::exists(folder / bitmap)) << "the kill came too late";
        EXPECT_FALSE(ViewerShown());
    }
    NextRunLeavesTheDriveEmpty();
}

// $XDG_RUNTIME_DIR unset and a cache folder that the group may write (as
// under umask 002): the program's folder goes into the next place, ~/.cache,
// with drive C:\ and the start-up lock, and the panorama shows.
class ProgramFolderPlaceTest : public testx::FreshProcessTest {
protected:
    testutil::ScratchFolder scratch_{"velunra-places"};
    const fs::path cache_ = scratch_ / "cache", home_ = scratch_ / "home";
};

TEST_F(ProgramFolderPlaceTest, ACacheFolderOpenToTheGroupGivesWayToTheNextPlace) {
    fs::create_directories(cache_);
    fs::create_directories(home_);
    ASSERT_EQ(chmod(cache_.c_str(), 0770), 0);
    // Mesa keeps a shader cache of its own under $XDG_CACHE_HOME: not here.
    testx::Process saver({"/s"}, {"XDG_RUNTIME_DIR", "VELUNRA_DRIVE_C", "XDG_CACHE_HOME=" + cache_.string(),
                                  "HOME=" + home_.string(), "MESA_SHADER_CACHE_DISABLE=true"});
    ASSERT_TRUE(testx::WaitFor(ViewerShown, 30s)) << saver.Stderr();
    EXPECT_TRUE(testx::WaitFor([] { return ColoursOnScreen() > 100; })) << ColoursOnScreen() << " colours";
    EXPECT_TRUE(fs::is_empty(cache_)) << "something was made in the refused folder";
    const fs::path folder = home_ / ".cache" / "velunra";
    EXPECT_TRUE(fs::is_directory(folder / "C"));
    EXPECT_TRUE(fs::exists(folder / win32::StartupLockName(std::getenv("DISPLAY"))));
    EXPECT_EQ(saver.Stderr(), "velunra: the program's folder is not kept in " + cache_.string() + ": " +
                                  cache_.string() + " may be written by other users\n");
}

// The line about the refused place goes to a standard error whose reader has
// gone (a pipe to a logger that ended): it is lost, and the saver runs on.
TEST_F(ProgramFolderPlaceTest, ALineForAStandardErrorNoOneReadsEndsNothing) {
    fs::create_directories(cache_);
    fs::create_directories(home_);
    ASSERT_EQ(chmod(cache_.c_str(), 0770), 0);
    const fs::path status = scratch_ / "status";
    auto saver = testx::Process::Other(
        "/bin/sh", {"-c",
                    "{ env -u XDG_RUNTIME_DIR -u VELUNRA_DRIVE_C XDG_CACHE_HOME=\"$1\" HOME=\"$2\" \"$0\" /s 2>&1;"
                    " echo $? > \"$3\"; } | true",
                    testx::ProgramPath(), cache_.string(), home_.string(), status.string()});
    ASSERT_TRUE(testx::WaitFor(ViewerShown, 30s)) << "no viewer; ended with: " << (fs::exists(status) ? std::ifstream(status).rdbuf() : nullptr);
    ASSERT_TRUE(testx::WaitFor([&] {
        if (!fs::exists(status) || fs::file_size(status) == 0) testx::PressKey(XK_F10);
        return fs::exists(status) && fs::file_size(status) > 0;
    }));
    std::string text;
    std::getline(std::ifstream(status), text);
    EXPECT_EQ(text, "0");
}

}  // namespace

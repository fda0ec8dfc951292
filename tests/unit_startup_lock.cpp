// The start-up lock's file: its name for any display name, and what is done
// with what lies at its place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "win32/startup_lock.h"

namespace fs = std::filesystem;

namespace {

TEST(StartupLockName, OneFileNameOfItsOwnForEachDisplay) {
    const struct { const char* display; const char* name; } cases[] = {
        {":0", "startup-:0.lock"},
        {":0.1", "startup-:0.lock"},  // a screen of display :0
        {"unix:0", "startup-:0.lock"},
        {"localhost:10.0", "startup-localhost:10.lock"},
        {"host.example:3", "startup-host.example:3.lock"},
        {"/tmp/launch-a b/org.x:0", "startup-%2Ftmp%2Flaunch-a%20b%2Forg.x:0.lock"},
        {"a%2Fb:0", "startup-a%252Fb:0.lock"},  // not the name of "a/b:0"
        {"[::1]:0", "startup-%5B::1%5D:0.lock"},
        {"..", "startup-...lock"},
        {"\n\xff:1", "startup-%0A%FF:1.lock"},
    };
    for (const auto& c : cases) EXPECT_EQ(win32::StartupLockName(c.display), c.name) << c.display;

    // Long names stay within a file name's 255 bytes and apart.
    std::set<std::string> names;
    for (const std::string& display :
         {std::string(300, 'h') + ":0", std::string(300, 'h') + ":1", std::string(300, '/') + ":0"}) {
        const std::string name = win32::StartupLockName(display);
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        EXPECT_EQ(name, win32::StartupLockName(display));
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 3u);
}

// A runtime folder of the test's own and a display name of its own.
class StartupLock : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Set("XDG_RUNTIME_DIR", runtime_);
        env_.Set("DISPLAY", ":97.0");
    }
    void TearDown() override { win32::EndStartup(); }

    // Whether another open file can lock the file now.
    bool Free() const {
        const int fd = open(lock_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }

    // BeginStartup with standard error captured.
    static std::string Begin() {
        testing::internal::CaptureStderr();
        win32::BeginStartup();
        return testing::internal::GetCapturedStderr();
    }

    testutil::ScratchFolder scratch_{"velunra-startup"};
    testutil::ScopedEnv env_;
    const fs::path runtime_ = scratch_.path();
    const fs::path lock_ = runtime_ / "velunra" / "startup-:97.lock";
};

TEST_F(StartupLock, HeldFromBeginToEnd) {
    EXPECT_EQ(Begin(), "");
    EXPECT_TRUE(win32::InStartup());
    EXPECT_FALSE(Free());
    struct stat st{};
    ASSERT_EQ(lstat(lock_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(lstat(lock_.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    win32::BeginStartup();  // held already: nothing
    EXPECT_TRUE(win32::InStartup());
    win32::EndStartup();
    EXPECT_FALSE(win32::InStartup());
    EXPECT_TRUE(Free());
    win32::EndStartup();
    EXPECT_TRUE(fs::exists(lock_)) << "the file stays for the next start";
}

TEST_F(StartupLock, AFileLeftByACopyThatDiedHoldingItIsLockedAgain) {
    fs::create_directory(runtime_ / "velunra");
    fs::permissions(runtime_ / "velunra", fs::perms::owner_all);
    std::ofstream(lock_) << "left over";
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(lock_.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        for (;;) pause();
    }
    ASSERT_TRUE([&] {
        for (int i = 0; i < 2000 && Free(); ++i) usleep(5000);
        return !Free();
    }()) << "the holder never took the lock";
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);

    EXPECT_EQ(Begin(), "");
    EXPECT_TRUE(win32::InStartup());
    EXPECT_FALSE(Free());
}

TEST_F(StartupLock, WhatIsNotAFileOfTheUsersIsNotUsedAndTheProgramSaysWhy) {
    const fs::path outside = runtime_ / "outside";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* said;
    };
    std::vector<Case> cases = {
        {"a link to a file", [&] { fs::create_symlink(outside, lock_); }, "Too many levels of symbolic links"},
        {"a link to a folder", [&] { fs::create_directory(outside), fs::create_directory_symlink(outside, lock_); },
         "Too many levels of symbolic links"},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(lock_.c_str(), 0600), 0); }, "is not a regular file"},
        {"a folder", [&] { fs::create_directory(lock_); }, "Is a directory"},
        {"a link at the program's folder", [&] {
             fs::remove_all(runtime_ / "velunra");
             fs::create_directory(outside);
             fs::create_directory_symlink(outside, runtime_ / "velunra");
         }, "is a symbolic link"},
    };
    // Only root can give a file to another user.
    if (geteuid() == 0)
        cases.push_back({"another user's file", [&] {
                             std::ofstream(lock_.string());
                             ASSERT_EQ(chown(lock_.c_str(), 65534, 65534), 0);
                         }, "belongs to another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(runtime_);
        fs::create_directories(runtime_ / "velunra");
        fs::permissions(runtime_ / "velunra", fs::perms::owner_all);
        c.make();
        const std::string said = Begin();
        EXPECT_NE(said.find("starting without the start-up lock"), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_FALSE(win32::InStartup());
        // Nothing was made at the far end of a link.
        EXPECT_FALSE(fs::exists(outside) && !fs::is_empty(outside)) << "something was made in " << outside;
        EXPECT_FALSE(fs::is_regular_file(outside));
    }
}

TEST_F(StartupLock, WithoutADisplayThereIsNothingToLock) {
    unsetenv("DISPLAY");
    EXPECT_EQ(Begin(), "");
    EXPECT_FALSE(win32::InStartup());
    EXPECT_FALSE(fs::exists(runtime_ / "velunra"));
}

}  // namespace

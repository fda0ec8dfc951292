// The start-up lock's file: its name for any display name, and what is done
// with what lies at its place.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// A runtime folder and a home of the test's own, and a display name of its own.
class StartupLock : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(runtime_);
        fs::create_directories(home_);
        env_.Set("XDG_RUNTIME_DIR", runtime_);
        env_.Unset("XDG_CACHE_HOME");
        env_.Set("HOME", home_);
        env_.Set("DISPLAY", ":97.0");
    }
    void TearDown() override { win32::EndStartup(); }

    // Whether another open file can lock the file now.
    static bool Free(const fs::path& lock) {
        const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return free;
    }
    bool Free() const { return Free(lock_); }

    // The start of a start-up up to its first look for a caption, with
    // standard error captured.
    static std::string Begin() {
        testing::internal::CaptureStderr();
        win32::BeginStartup();
        win32::LockStartup();
        return testing::internal::GetCapturedStderr();
    }

    testutil::ScratchFolder scratch_{"velunra-startup"};
    testutil::ScopedEnv env_;
    const fs::path runtime_ = scratch_.path() / "runtime", home_ = scratch_.path() / "home";
    const fs::path lock_ = runtime_ / "velunra" / "startup-:97.lock";
};

// Another process that holds a lock on the file until it goes.
class Holder {
public:
    explicit Holder(const fs::path& lock) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(lock.c_str(), O_RDONLY | O_CREAT, 0600);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c = 0;
        holding_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

TEST_F(StartupLock, HeldFromTheFirstLookToTheEnd) {
    // Opening the start-up takes nothing yet.
    win32::BeginStartup();
    EXPECT_FALSE(win32::InStartup());
    EXPECT_FALSE(fs::exists(lock_));
    win32::EndStartup();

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
    win32::LockStartup();
    EXPECT_TRUE(win32::InStartup());
    win32::EndStartup();
    EXPECT_FALSE(win32::InStartup());
    EXPECT_TRUE(Free());
    win32::EndStartup();
    EXPECT_TRUE(fs::exists(lock_)) << "the file stays for the next start";

    // Once the start-up is over, nothing takes the lock again.
    win32::LockStartup();
    EXPECT_FALSE(win32::InStartup());
}

// A copy stopped or stuck while it holds the lock delays the start by the
// longest wait, and the start goes on without the lock, saying why once.
TEST_F(StartupLock, AHeldLockIsWaitedForAtMostTheLongestWait) {
    fs::create_directory(runtime_ / "velunra");
    fs::permissions(runtime_ / "velunra", fs::perms::owner_all);
    Holder holder(lock_);
    ASSERT_TRUE(holder.holding());
    // Also when whoever started the program left SIGALRM blocked; the mask
    // and the signal's action are as they were afterwards.
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "SIGALRM blocked" : "SIGALRM open");
        win32::EndStartup();
        sigset_t alarm, before, after;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &alarm, nullptr);
        pthread_sigmask(SIG_BLOCK, nullptr, &before);
        const auto start = std::chrono::steady_clock::now();
        const std::string said = Begin();
        const auto waited = std::chrono::steady_clock::now() - start;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(sigismember(&after, SIGALRM), sigismember(&before, SIGALRM));
        struct sigaction action{};
        sigaction(SIGALRM, nullptr, &action);
        EXPECT_EQ(action.sa_handler, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);

        EXPECT_FALSE(win32::InStartup());
        EXPECT_GE(waited, win32::kStartupLockWait);
        EXPECT_LT(waited, win32::kStartupLockWait + std::chrono::seconds(2));
        EXPECT_EQ(said, "velunra: starting without the start-up lock (another process has held " + lock_.string() +
                            " for " + std::to_string(win32::kStartupLockWait.count()) +
                            " s); copies started together may each start\n");
    }
    // Tried once a start-up: a later look does not wait again.
    testing::internal::CaptureStderr();
    const auto again = std::chrono::steady_clock::now();
    win32::LockStartup();
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A file with a second name, which someone may hold through that name, is
// not used, and not waited for.
TEST_F(StartupLock, AFileWithAnotherNameIsNotUsed) {
    fs::create_directory(runtime_ / "velunra");
    fs::permissions(runtime_ / "velunra", fs::perms::owner_all);
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    std::ofstream(elsewhere.string());
    fs::create_hard_link(elsewhere, lock_);
    Holder holder(elsewhere);
    ASSERT_TRUE(holder.holding());
    const auto start = std::chrono::steady_clock::now();
    const std::string said = Begin();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "it waited";
    EXPECT_FALSE(win32::InStartup());
    EXPECT_EQ(said, "velunra: starting without the start-up lock (" + lock_.string() +
                        " has 2 names (hard links)); copies started together may each start\n");
}

TEST_F(StartupLock, AFileLeftByACopyThatDiedHoldingItIsLockedAgain) {
    fs::create_directory(runtime_ / "velunra");
    fs::permissions(runtime_ / "velunra", fs::perms::owner_all);
    std::ofstream(lock_) << "left over";
    {
        Holder holder(lock_);
        ASSERT_TRUE(holder.holding());
    }  // killed while it holds the lock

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
    };
    // Only root can give a file to another user.
    if (geteuid() == 0)
        cases.push_back({"another user's file", [&] {
                             std::ofstream(lock_.string());
                             ASSERT_EQ(chown(lock_.c_str(), 65534, 65534), 0);
                         }, "belongs to another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        win32::EndStartup();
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

// The program's folder that is a link is passed over: the lock is taken in
// the next place.
TEST_F(StartupLock, AProgramFolderThatIsALinkIsPassedOver) {
    const fs::path outside = scratch_.path() / "outside";
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, runtime_ / "velunra");
    const std::string said = Begin();
    EXPECT_TRUE(win32::InStartup());
    EXPECT_FALSE(Free(home_ / ".cache" / "velunra" / "startup-:97.lock"));
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(said, "velunra: the program's folder is not kept in " + runtime_.string() + ": " +
                        (runtime_ / "velunra").string() + " is a symbolic link\n");
}

TEST_F(StartupLock, WithoutADisplayThereIsNothingToLock) {
    unsetenv("DISPLAY");
    EXPECT_EQ(Begin(), "");
    EXPECT_FALSE(win32::InStartup());
    EXPECT_FALSE(fs::exists(runtime_ / "velunra"));
}

}  // namespace

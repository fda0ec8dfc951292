// Private per-user folders: what is made, what is refused, and that a refusal
// leaves the far end of a link untouched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"
#include "win32/private_folder.h"

namespace fs = std::filesystem;

namespace {

// A uid that is not ours, for folders of another user; only root can make them.
constexpr uid_t kOtherUser = 65534;

class PrivateFolderTest : public ::testing::Test {
protected:
    static mode_t ModeOf(const fs::path& p) {
        // lstat looks at the entry itself, so a link is reported as a link and not as the folder
        // it points to. The result is cut to the permission bits, including the sticky bit.
        struct stat st{};
        EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }
    static mode_t ModeOf(int fd) {
        struct stat st{};
        EXPECT_EQ(fstat(fd, &st), 0);
        // Unlike the overload for paths, this one returns the whole mode with the file type, which
        // S_ISDIR needs.
        return st.st_mode;
    }

    testutil::ScratchFolder scratch_{"velunra-private"};
    // Members are initialised in the order of their declaration, so scratch_ has to stay above
    // base_.
    const fs::path base_ = scratch_.path();
};

TEST_F(PrivateFolderTest, MakesMissingFoldersPrivateAndGivesTheLastOneOpen) {
    // Neither "new" nor "base" exists yet, so the call has to make the base as well as the two
    // folders below it.
    const std::string base = (base_ / "new" / "base").string();
    win32::PrivateFolder f = win32::OpenPrivateFolder(base, "velunra/C");
    ASSERT_TRUE(f) << f.why;
    EXPECT_EQ(f.path, base + "/velunra/C");
    EXPECT_TRUE(S_ISDIR(ModeOf(f.fd.Get())));
    // The close-on-exec flag keeps the descriptor from passing into a program that this process
    // starts.
    EXPECT_EQ(fcntl(f.fd.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // Every folder from the base down is checked, not only the last. An open parent would let
    // others rename or replace a private folder inside it.
    for (const fs::path& p : {fs::path(base), base_ / "new/base/velunra", base_ / "new/base/velunra/C"})
        EXPECT_EQ(ModeOf(p), 0700u) << p;

    // The descriptor is the folder: a name made through it lands there.
    ASSERT_EQ(mkdirat(f.fd.Get(), "inside", 0700), 0);
    EXPECT_TRUE(fs::is_directory(base_ / "new/base/velunra/C/inside"));

    // Without make, nothing is made and a missing folder is ENOENT.
    win32::PrivateFolder missing = win32::OpenPrivateFolder(base, "velunra/D", false);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);
    // Asking without make must leave no trace, so the failed look-up is followed by a check that
    // the folder is still missing.
    EXPECT_FALSE(fs::exists(base_ / "new/base/velunra/D"));
}

TEST_F(PrivateFolderTest, AFolderOfTheUsersOpenToOthersIsMadePrivate) {
    fs::create_directories(base_ / "velunra" / "C");
    // The modes are set with chmod because those of newly created folders depend on the umask of
    // whoever runs the test.
    chmod((base_ / "velunra").c_str(), 0755);
    chmod((base_ / "velunra" / "C").c_str(), 0777);
    win32::PrivateFolder f = win32::OpenPrivateFolder(base_.string(), "velunra/C");
    ASSERT_TRUE(f) << f.why;
    // Both levels are tightened, the one on the way as well as the last. That is done only for the
    // user's own folders; one of another user is refused.
    EXPECT_EQ(ModeOf(base_ / "velunra"), 0700u);
    EXPECT_EQ(ModeOf(base_ / "velunra" / "C"), 0700u);
}

TEST_F(PrivateFolderTest, RefusesLinksThingsThatAreNotFoldersAndNamesThatClimb) {
    const fs::path outside = base_ / "outside";
    fs::create_directory(outside);
    // The mode is noted beforehand so that each case can show that no chmod reached the folder
    // through the link.
    const mode_t outsideMode = ModeOf(outside);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* below;
        int error;
        const char* why;
    };
    // Each why text is only the part after the base path, and it names the first folder that was
    // refused. With a link on the way it ends at /velunra, although velunra/C was asked for.
    const Case cases[] = {
        {"a link at the last folder", [&] { fs::create_directory(base_ / "velunra"); fs::create_directory_symlink(outside, base_ / "velunra" / "C"); },
         "velunra/C", ELOOP, "/velunra/C is a symbolic link"},
        {"a link on the way", [&] { fs::create_directory_symlink(outside, base_ / "velunra"); }, "velunra/C", ELOOP,
         "/velunra is a symbolic link"},
        {"a dangling link", [&] { fs::create_directory_symlink(base_ / "nowhere", base_ / "velunra"); }, "velunra",
         ELOOP, "/velunra is a symbolic link"},
        {"a file", [&] { std::ofstream(base_ / "velunra") << "x"; }, "velunra/C", ENOTDIR, "/velunra is not a folder"},
        {"..", [] {}, "velunra/../outside", EINVAL, "/velunra/.. is not a folder name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        // remove_all takes away a link itself and not what it points to, so the outside folder
        // survives the clean-up. The error code keeps a missing entry, as in the first round, from
        // throwing.
        fs::remove_all(base_ / "velunra", ec);
        fs::remove(base_ / "velunra", ec);
        c.arrange();
        win32::PrivateFolder f = win32::OpenPrivateFolder(base_.string(), c.below);
        EXPECT_FALSE(f);
        // A refusal gives no descriptor, so a caller that overlooks the error still holds nothing
        // it could write through.
        EXPECT_EQ(f.fd.Get(), -1);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.why, base_.string() + c.why);
        // Nothing was made or changed at the far end.
        EXPECT_TRUE(fs::is_empty(outside));
        EXPECT_EQ(ModeOf(outside), outsideMode);
    }
}

TEST_F(PrivateFolderTest, RefusesFoldersOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    fs::create_directories(base_ / "velunra" / "C");
    // Only the last folder is given away, so the walk passes velunra and is stopped at C. The
    // message has to name C.
    ASSERT_EQ(chown((base_ / "velunra" / "C").c_str(), kOtherUser, kOtherUser), 0);
    win32::PrivateFolder f = win32::OpenPrivateFolder(base_.string(), "velunra/C");
    EXPECT_FALSE(f);
    EXPECT_EQ(f.error, EPERM);
    EXPECT_EQ(f.why, (base_ / "velunra" / "C").string() + " belongs to another user");

    // A base of another user is refused too; one of root's is not.
    ASSERT_EQ(chown(base_.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(win32::OpenPrivateFolder(base_.string(), "velunra").error, EPERM);
    ASSERT_EQ(chown(base_.c_str(), 0, 0), 0);
    // The base is root's again and velunra was never given away. C below it still belongs to the
    // other user, but this call does not go that far down.
    EXPECT_TRUE(win32::OpenPrivateFolder(base_.string(), "velunra"));
}

TEST_F(PrivateFolderTest, ABaseOthersMayWriteIsRefusedUnlessItIsSticky) {
    // Write permission for the group is enough for a refusal, as 0775 shows. In a sticky folder
    // such as /tmp others may add entries but not rename or remove those of this user, so 01777 is
    // accepted.
    const std::pair<mode_t, bool> cases[] = {{0700, true}, {0755, true}, {0775, false}, {0777, false},
                                             {01777, true}};
    for (const auto& [mode, opens] : cases) {
        // The trace prints the mode in decimal: 0775 appears as 509.
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(base_.c_str(), mode), 0);
        win32::PrivateFolder f = win32::OpenPrivateFolder(base_.string(), "velunra");
        EXPECT_EQ(static_cast<bool>(f), opens) << f.why;
        if (!opens) { EXPECT_EQ(f.why, base_.string() + " may be written by other users"); }
    }
    // The base itself may be reached through a link: it is where the environment points.
    ASSERT_EQ(chmod(base_.c_str(), 0700), 0);
    fs::create_directory(base_ / "real");
    fs::create_directory_symlink(base_ / "real", base_ / "link");
    // A link is followed for the base, while the same kind of link below the base is refused with
    // ELOOP. The new folder must therefore appear in real.
    win32::PrivateFolder f = win32::OpenPrivateFolder((base_ / "link").string(), "velunra");
    ASSERT_TRUE(f) << f.why;
    EXPECT_TRUE(fs::is_directory(base_ / "real" / "velunra"));
}

// A refusal that comes of a failed call carries the system's reason.
TEST_F(PrivateFolderTest, AFailedCallSaysTheSystemsReason) {
    const fs::path file = base_ / "file";
    std::ofstream(file.string()) << "not a folder";
    const win32::PrivateFolder f = win32::OpenPrivateFolder(file.string(), "velunra");
    EXPECT_FALSE(f);
    EXPECT_EQ(f.error, ENOTDIR);
    // Here the open call itself fails and its text is added. A file found below the base is
    // reported just as "is not a folder", without a system reason.
    EXPECT_EQ(f.why, file.string() + " cannot be opened as a folder: Not a directory");
}

TEST(ProgramFolderTest, PlacesFollowTheEnvironmentInOrderAndEndUnderTmp) {
    struct Case {
        const char* runtime;
        const char* cache;
        const char* home;
        std::vector<std::string> bases;
    };
    // The user id is part of the name because /tmp is shared, and each user needs a folder of
    // their own there.
    const std::string tmp = "/tmp/velunra-" + std::to_string(geteuid());
    // A variable that is unset, empty or not an absolute path adds no place. In the third case
    // "relative" and "" both drop out, which leaves the cache below HOME and then /tmp.
    const Case cases[] = {
        {"/run/user/7", "/c", "/h", {"/run/user/7/velunra", "/c/velunra", "/h/.cache/velunra", tmp}},
        {nullptr, "/c", "/h", {"/c/velunra", "/h/.cache/velunra", tmp}},
        {"relative", "", "/h", {"/h/.cache/velunra", tmp}},
        {"/h/.cache", "/h/.cache", "/h", {"/h/.cache/velunra", tmp}},  // each place once
        {nullptr, nullptr, nullptr, {tmp}},
        {"", "cache", "home", {tmp}},
    };
    for (const Case& c : cases) {
        testutil::ScopedEnv env;
        const char* names[] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
        const char* values[] = {c.runtime, c.cache, c.home};
        // Null and "" are different cases: null removes the variable and "" sets it to nothing.
        // All three are dealt with every time, so the environment of the person running the test
        // has no influence.
        for (int i = 0; i < 3; ++i) values[i] ? env.Set(names[i], values[i]) : env.Unset(names[i]);
        std::vector<std::string> bases;
        for (const win32::FolderPlace& p : win32::ProgramFolderPlaces()) bases.push_back(p.base + "/" + p.name);
        EXPECT_EQ(bases, c.bases) << (c.runtime ? c.runtime : "(unset)");
    }
}

// A place that is refused is passed over for the next one, named once, and
// left as it was.
TEST_F(PrivateFolderTest, TheProgramFolderIsTheFirstPlaceThatIsFit) {
    struct Case {
        const char* what;
        mode_t runtimeMode, cacheMode;
        const char* chosen;
        std::vector<const char*> refused;
    };
    // Each place refused moves the choice one further: runtime, then cache, then home/.cache. The
    // refused list is in the order in which the messages must appear.
    const Case cases[] = {
        {"all fit", 0700, 0700, "runtime", {}},
        {"the runtime folder open to the group", 0770, 0700, "cache", {"runtime"}},
        {"both open to the group", 0770, 0775, "home/.cache", {"runtime", "cache"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folders of the case's own: each refusal is said once a process.
        const fs::path root = base_ / c.what;
        for (const char* p : {"runtime", "cache", "home/.cache"}) fs::create_directories(root / p);
        ASSERT_EQ(chmod((root / "runtime").c_str(), c.runtimeMode), 0);
        ASSERT_EQ(chmod((root / "cache").c_str(), c.cacheMode), 0);
        testutil::ScopedEnv env;
        env.Set("XDG_RUNTIME_DIR", (root / "runtime").string());
        env.Set("XDG_CACHE_HOME", (root / "cache").string());
        env.Set("HOME", (root / "home").string());
        // The second round opens the folder made by the first one. It must give the same path, but
        // without repeating the refusals.
        for (int time = 0; time < 2; ++time) {
            testing::internal::CaptureStderr();
            const win32::PrivateFolder f = win32::OpenProgramFolder();
            // The captured text is fetched before any assertion, so that a failed ASSERT cannot
            // leave the function with the capture still running.
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(f) << f.why;
            EXPECT_EQ(f.path, (root / c.chosen / "velunra").string());
            EXPECT_EQ(ModeOf(root / c.chosen / "velunra"), 0700u);
            // The wanted text stays empty in the second round and when nothing is refused, so an
            // unexpected message fails the comparison too.
            std::string want;
            if (time == 0)
                for (const char* r : c.refused) {
                    EXPECT_TRUE(fs::is_empty(root / r)) << "something was made in " << r;
                    const std::string path = (root / r).string();
                    want += "velunra: the program's folder is not kept in " + path + ": " + path +
                            " may be written by other users\n";
                }
            EXPECT_EQ(said, want) << "time " << time;
        }
    }

    const fs::path runtime = base_ / "runtime", cache = base_ / "cache";
    fs::create_directories(runtime), fs::create_directories(cache);
    // A program folder that is a link is refused like a base.
    fs::create_directory_symlink(base_, runtime / "velunra");
    testutil::ScopedEnv env;
    env.Set("XDG_RUNTIME_DIR", runtime.string());
    env.Set("XDG_CACHE_HOME", cache.string());
    testing::internal::CaptureStderr();
    // Here the base is fit and only the velunra entry in it is a link. The search must still go on
    // to the cache instead of giving up.
    const win32::PrivateFolder f = win32::OpenProgramFolder();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.path, (cache / "velunra").string());
    // Only the reason is looked for, not the whole message as in the cases above.
    EXPECT_NE(said.find((runtime / "velunra").string() + " is a symbolic link"), std::string::npos) << said;
}

}  // namespace

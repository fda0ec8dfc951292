// Copying the program into the system directory: the system directory, the
// program's own file and the file copy of the run time.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "forms/program_file.h"
#include "forms/runtime.h"
#include "viewer/form1.h"
#include "win32/kernel32.h"
#include "support/error_of.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;


std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::string& text,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(p, perms);
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(folder_);
        env_.Set("VELUNRA_SYSTEM_DIR", system_);
    }
    void TearDown() override { forms::SetProgramFileForTesting(""); }

    // Names in the folder other than the given one (left-over temporary files).
    static int OtherEntries(const fs::path& dir, const std::string& name) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename() != name) ++n;
        return n;
    }

    testutil::ScratchFolder scratch_{"velunra-install"};
    testutil::ScopedEnv env_;
    const fs::path root_ = scratch_.path(), folder_ = root_ / "F", system_ = root_ / "system";
};

// Larger than one read of the copy, with NUL and high bytes.
const std::string kProgram = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += static_cast<char>(i * 7919 % 256);
    return s;
}();

// The file holds exactly kProgram (said without printing 100 kB on failure).
bool HoldsProgram(const fs::path& p) { return Read(p) == kProgram; }

TEST_F(Install, CopiesTheExeOfTheProgramFolderAsScr) {
    const fs::perms exec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec;
    WriteFile(folder_ / "X.exe", kProgram, exec);
    // Whether the program runs as X.exe or as X.scr, the source is X.exe.
    for (const char* running : {"X.exe", "X.scr"}) {
        fs::remove_all(system_);
        forms::SetProgramFileForTesting((folder_ / running).string());
        Form1().ekran_koruyucu_yap();
        EXPECT_TRUE(HoldsProgram(system_ / "X.scr")) << running;
        EXPECT_EQ(fs::status(system_ / "X.scr").permissions(), exec);
        EXPECT_EQ(OtherEntries(system_, "X.scr"), 0);
        // The system directory was made private.
        EXPECT_EQ(fs::status(system_).permissions(), fs::perms::owner_all);
    }
    // A copy that exists is replaced.
    WriteFile(system_ / "X.scr", "old");
    Form1().ekran_koruyucu_yap();
    EXPECT_TRUE(HoldsProgram(system_ / "X.scr"));
}

TEST_F(Install, FailsToTheCallerWhenTheExeDoesNotExist) {
    WriteFile(folder_ / "X.scr", kProgram);
    forms::SetProgramFileForTesting((folder_ / "X.scr").string());
    EXPECT_EQ(ErrorOf([] { Form1().ekran_koruyucu_yap(); }), forms::errFileNotFound);
    EXPECT_FALSE(fs::exists(system_ / "X.scr"));
}

TEST_F(Install, ASystemDirectoryThatDoesNotFitTheBufferIsAnError) {
    WriteFile(folder_ / "X.exe", kProgram);
    forms::SetProgramFileForTesting((folder_ / "X.exe").string());
    // 144 characters and the NUL fill the 145 of the buffer exactly.
    const std::string base = root_.string() + "/";
    ASSERT_LT(base.size(), 140u);
    for (const size_t length : {size_t(144), size_t(145), size_t(200)}) {
        const fs::path dir = base + std::string(length - base.size(), 'd');
        setenv("VELUNRA_SYSTEM_DIR", dir.c_str(), 1);
        const int error = ErrorOf([] { Form1().ekran_koruyucu_yap(); });
        if (length == 144) {
            EXPECT_EQ(error, 0);
            EXPECT_TRUE(HoldsProgram(dir / "X.scr"));
        } else {
            EXPECT_EQ(error, forms::errPathFileAccess) << length;
            EXPECT_FALSE(fs::exists(dir / "X.scr")) << length;
            // Nor anything below a cut path.
            EXPECT_FALSE(fs::exists(fs::path(base + std::string(144 - base.size(), 'd')) / "X.scr")) << length;
        }
        fs::remove_all(dir);
    }
    // No system directory at all is not the root of the file system.
    setenv("VELUNRA_SYSTEM_DIR", "relative/system", 1);
    EXPECT_EQ(ErrorOf([] { Form1().ekran_koruyucu_yap(); }), forms::errPathNotFound);
}

TEST_F(Install, GetSystemDirectoryFollowsItsPublishedContract) {
    const std::string expected = system_.string();
    const UINT length = static_cast<UINT>(expected.size());
    char buffer[300];
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), length);
    EXPECT_EQ(std::string(buffer), expected);
    EXPECT_TRUE(fs::is_directory(system_));
    // Too small (the NUL needs its place too): the size needed, NUL included.
    EXPECT_EQ(GetSystemDirectoryA(buffer, length), length + 1);
    EXPECT_EQ(GetSystemDirectoryA(nullptr, 0), length + 1);
    EXPECT_EQ(GetSystemDirectoryA(buffer, length + 1), length);

    unsetenv("VELUNRA_SYSTEM_DIR");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), (root_ / "data/velunra/system").string().size());
    EXPECT_EQ(std::string(buffer), (root_ / "data/velunra/system").string());
    unsetenv("XDG_DATA_HOME");
    // A file where the folder should be: no system directory.
    WriteFile(root_ / "plain", "");
    setenv("VELUNRA_SYSTEM_DIR", (root_ / "plain").c_str(), 1);
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 0u);
}

TEST(ProgramFile, FolderAndNameOfTheProgramsFile) {
    const struct { const char* file; const char* path; const char* name; } cases[] = {
        {"/a/F/X.exe", "/a/F", "X"},
        {"/a/F/X.scr", "/a/F", "X"},
        {"/opt/my.tools/velunra", "/opt/my.tools", "velunra"},
        {"/a/my.saver.exe", "/a", "my.saver"},
        {"/X.exe", "/", "X"},
    };
    for (const auto& c : cases) {
        forms::SetProgramFileForTesting(c.file);
        EXPECT_EQ(forms::App::Path(), c.path) << c.file;
        EXPECT_EQ(forms::App::EXEName(), c.name) << c.file;
    }
    // Back to the running executable.
    forms::SetProgramFileForTesting("");
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(forms::App::Path(), self.parent_path().string());
    EXPECT_EQ(forms::App::EXEName(), self.stem().string());
}

TEST_F(Install, FileCopyFailures) {
    WriteFile(folder_ / "X.exe", kProgram);
    const std::string source = (folder_ / "X.exe").string();
    const struct { std::string from, to; int error; } cases[] = {
        {(folder_ / "none.exe").string(), (folder_ / "out").string(), forms::errFileNotFound},
        {source, (root_ / "missing/out").string(), forms::errPathNotFound},
        {(folder_ / "X.exe/inner").string(), (folder_ / "out").string(), forms::errPathNotFound},
        {folder_.string(), (folder_ / "out").string(), forms::errPathFileAccess},
        // The target is a folder: it stays one, and nothing is left behind.
        {source, root_.string(), forms::errPathFileAccess},
        {source, "D:\\out", forms::errPathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorOf([&] { forms::FileCopy(c.from, c.to); }), c.error) << c.from << " -> " << c.to;
        EXPECT_EQ(OtherEntries(folder_, "X.exe"), 0) << c.to;
        EXPECT_EQ(OtherEntries(root_, "F"), 0) << c.to;
    }
    // Program paths: backslashes separate folders.
    forms::FileCopy(source, folder_.string() + "\\copy.bin");
    EXPECT_TRUE(HoldsProgram(folder_ / "copy.bin"));
}

TEST_F(Install, FileCopyIntoAFolderThatRefusesWriting) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    WriteFile(folder_ / "X.exe", kProgram);
    fs::create_directory(root_ / "locked");
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(ErrorOf([&] { forms::FileCopy((folder_ / "X.exe").string(), (root_ / "locked/out").string()); }),
              forms::errPermissionDenied);
    fs::permissions(root_ / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(root_ / "locked"));
}

}  // namespace

// The run time's file access: file numbers, reading at the current position,
// and the file-system statements with their error numbers.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "forms/files.h"
#include "forms/runtime.h"
#include "unit_temp_drive.h"
#include "support/error_of.h"

namespace {


class FilesTest : public TempDriveTest {};

TEST_F(FilesTest, FreeFileGivesTheLowestNumberNotOpenUntilNoneIsLeft) {
    WriteFile(Root() / "f.bin", {1, 2, 3});
    EXPECT_EQ(forms::FreeFile(), 1);
    forms::OpenBinaryRead(1, "C:\\f.bin");
    // One file may be open under two numbers at once.
    forms::OpenBinaryRead(2, "C:\\f.bin");
    EXPECT_EQ(forms::FreeFile(), 3);
    forms::Close(1);
    EXPECT_EQ(forms::FreeFile(), 1);

    // Number 2 is still open from above, and opening it again would raise an error. After the loop
    // all of 1 to 255 are taken.
    for (int16_t n = 1; n <= 255; ++n)
        if (n != 2) forms::OpenBinaryRead(n, "C:\\f.bin");
    EXPECT_EQ(ErrorOf([] { forms::FreeFile(); }), forms::errTooManyFiles);
    forms::Close(200);
    EXPECT_EQ(forms::FreeFile(), 200);
}

TEST_F(FilesTest, GetReadsAtTheCurrentPositionAndZeroFillsPastTheEnd) {
    WriteFile(Root() / "ten.bin", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    forms::OpenBinaryRead(7, "c:\\ten.bin");
    EXPECT_EQ(forms::LOF(7), 10);
    // Positions count from 1, so the position is one more than the bytes passed so far.
    EXPECT_EQ(forms::Seek(7), 1);

    // Both members are made of single bytes, so the record has no alignment gaps and takes exactly
    // 4 bytes of the file.
    struct Record {
        uint8_t a;
        std::array<uint8_t, 3> b;
    } record{};
    EXPECT_EQ(forms::Get(7, record), 4u);
    EXPECT_EQ(record.a, 0);
    EXPECT_EQ(record.b, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(forms::Seek(7), 5);

    std::array<uint8_t, 8> bytes;
    // A filler that is not 0 proves that Get itself writes the zeros past the end.
    bytes.fill(0xAA);
    EXPECT_EQ(forms::Get(7, std::span<uint8_t>(bytes)), 6u);  // only 6 are there
    EXPECT_EQ(bytes, (std::array<uint8_t, 8>{4, 5, 6, 7, 8, 9, 0, 0}));
    // The position moves by the 8 bytes asked for, not the 6 delivered: 5 + 8 = 13, beyond the
    // length of 10.
    EXPECT_EQ(forms::Seek(7), 13);
    // A read that starts past the end is no error; it delivers 0 bytes and still clears the
    // buffer.
    EXPECT_EQ(forms::Get(7, std::span<uint8_t>(bytes)), 0u);
    EXPECT_EQ(bytes, (std::array<uint8_t, 8>{}));

    forms::Close(7);
    EXPECT_EQ(ErrorOf([] { forms::LOF(7); }), forms::errBadFileName);
    forms::Close(7);  // closing what is not open is no error
}

TEST_F(FilesTest, StatementsFailWithTheRunTimesErrorNumbers) {
    const auto root = Root();
    WriteFile(root / "file.bin", {1});
    std::filesystem::create_directory(root / "dir");
    std::filesystem::create_directory(root / "full");
    WriteFile(root / "full" / "inside", {1});
    // Stays open through the whole table: one case tries to open number 3 again, and LOF at the
    // end checks that the first open survived it.
    forms::OpenBinaryRead(3, "C:\\file.bin");
    std::array<uint8_t, 1> one{};

    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // A missing folder on the way gives errPathNotFound, while a missing file in an existing
    // folder gives errFileNotFound. RmDir differs, since its missing target is itself a path.
    // Numbers 0 and 256 lie just outside the valid 1 to 255.
    const Case cases[] = {
        {"Kill of a missing file", [] { forms::Kill("C:\\missing.bin"); }, forms::errFileNotFound},
        {"Kill of a directory", [] { forms::Kill("C:\\dir"); }, forms::errFileNotFound},
        {"Kill in a missing folder", [] { forms::Kill("C:\\nowhere\\f.bin"); }, forms::errPathNotFound},
        {"MkDir of an existing directory", [] { forms::MkDir("C:\\dir"); }, forms::errPathFileAccess},
        {"MkDir over a file", [] { forms::MkDir("C:\\file.bin"); }, forms::errPathFileAccess},
        {"MkDir in a missing folder", [] { forms::MkDir("C:\\nowhere\\sub"); }, forms::errPathNotFound},
        {"RmDir of a directory that is not empty", [] { forms::RmDir("C:\\full"); }, forms::errPathFileAccess},
        {"RmDir of a missing directory", [] { forms::RmDir("C:\\missing"); }, forms::errPathNotFound},
        {"Open of a missing file", [] { forms::OpenBinaryRead(4, "C:\\missing.bin"); }, forms::errFileNotFound},
        {"Open in a missing folder", [] { forms::OpenBinaryRead(4, "C:\\nowhere\\f"); }, forms::errPathNotFound},
        {"Open under a number in use", [] { forms::OpenBinaryRead(3, "C:\\file.bin"); }, forms::errFileAlreadyOpen},
        {"Open of a directory", [] { forms::OpenBinaryRead(4, "C:\\dir"); }, forms::errPathFileAccess},
        {"Open under number 0", [] { forms::OpenBinaryRead(0, "C:\\file.bin"); }, forms::errBadFileName},
        {"Open under number 256", [] { forms::OpenBinaryRead(256, "C:\\file.bin"); }, forms::errBadFileName},
        {"Get of a number not open", [&] { forms::Get(9, std::span<uint8_t>(one)); }, forms::errBadFileName},
        {"another drive", [] { forms::MkDir("D:\\dir"); }, forms::errPathNotFound},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;

    // What failed changed nothing.
    EXPECT_TRUE(std::filesystem::is_directory(root / "dir"));
    EXPECT_TRUE(std::filesystem::exists(root / "full" / "inside"));
    EXPECT_EQ(forms::LOF(3), 1);
}

TEST_F(FilesTest, MakesAndRemovesDirectoriesAndDeletesFiles) {
    forms::MkDir("C:\\made");
    EXPECT_TRUE(std::filesystem::is_directory(Root() / "made"));
    WriteFile(Root() / "made" / "x.bmp", {1, 2});
    // The file has to go first, because RmDir refuses a directory that still has something in it.
    forms::Kill("C:\\made\\x.bmp");
    EXPECT_FALSE(std::filesystem::exists(Root() / "made" / "x.bmp"));
    forms::RmDir("C:\\made");
    EXPECT_FALSE(std::filesystem::exists(Root() / "made"));
}

TEST_F(FilesTest, EveryStatementFailsOnADriveThatCannotBeMade) {
    UseUnwritableDrive();
    // Without a drive each of these statements reports the path as missing, even Kill and Open,
    // which would otherwise complain about the file.
    for (const auto& call : std::vector<std::function<void()>>{
             [] { forms::MkDir("C:\\velunra.tmp"); },
             [] { forms::RmDir("C:\\velunra.tmp"); },
             [] { forms::Kill("C:\\velunra.tmp\\panorama.bmp"); },
             [] { forms::OpenBinaryRead(1, "C:\\velunra.tmp\\panorama.bmp"); },
         })
        EXPECT_EQ(ErrorOf(call), forms::errPathNotFound);
}

TEST_F(FilesTest, OnTheDriveNoStatementGoesThroughALink) {
    // Lies beside the drive's folder, so C:\..\outside would reach it if the statements followed
    // the dots.
    const auto outside = base_ / "outside";
    std::filesystem::create_directory(outside);
    WriteFile(outside / "f.bin", {7});
    std::filesystem::create_directory_symlink(outside, Root() / "linked");
    std::filesystem::create_symlink(outside / "f.bin", Root() / "f.lnk");

    struct Case {
        const char* what;
        std::function<void()> call;
        int error;
    };
    // A link opened as the file itself gives errPathFileAccess. A link that stands as a folder in
    // the path, or as the target of RmDir, is treated as a path that does not exist, and so is a
    // path containing two dots.
    const Case cases[] = {
        {"Open of a link", [] { forms::OpenBinaryRead(1, "C:\\f.lnk"); }, forms::errPathFileAccess},
        {"Open through a linked folder", [] { forms::OpenBinaryRead(1, "C:\\linked\\f.bin"); }, forms::errPathNotFound},
        {"Kill through a linked folder", [] { forms::Kill("C:\\linked\\f.bin"); }, forms::errPathNotFound},
        {"MkDir in a linked folder", [] { forms::MkDir("C:\\linked\\sub"); }, forms::errPathNotFound},
        {"RmDir of a linked folder", [] { forms::RmDir("C:\\linked"); }, forms::errPathNotFound},
        {"Kill above the drive", [] { forms::Kill("C:\\..\\outside\\f.bin"); }, forms::errPathNotFound},
        {"RmDir of the folder above", [] { forms::RmDir("C:\\linked\\.."); }, forms::errPathNotFound},
    };
    // The capture has to surround the calls, since the message about the link goes to the error
    // stream and not into the raised error.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find((Root() / "linked").string() + " is a symbolic link"), std::string::npos) << said;
    EXPECT_EQ(std::filesystem::directory_iterator(outside)->path().filename(), "f.bin");
    EXPECT_TRUE(std::filesystem::is_symlink(Root() / "linked"));

    // Kill of a link takes the link and leaves what it points at.
    forms::Kill("C:\\f.lnk");
    // is_symlink looks at the link itself, whereas exists would follow it to the target.
    EXPECT_FALSE(std::filesystem::is_symlink(Root() / "f.lnk"));
    EXPECT_EQ(ReadFile(outside / "f.bin"), std::vector<uint8_t>{7});
}

TEST_F(FilesTest, WithoutHomeOrXdgFoldersTheDriveIsAFolderOfTheUserUnderTmp) {
    // With all four unset, DriveRoot has only the folder under /tmp left to choose.
    const char* names[] = {"VELUNRA_DRIVE_C", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    std::vector<std::optional<std::string>> saved;
    for (const char* n : names) {
        // The value is copied, because the pointer from getenv need not stay valid after the
        // variable is removed. nullopt keeps an unset variable apart from an empty one.
        saved.push_back(getenv(n) ? std::optional<std::string>(getenv(n)) : std::nullopt);
        unsetenv(n);
    }
    const std::string expected = "/tmp/velunra-" + std::to_string(geteuid()) + "/C";
    std::string root;
    // ErrorOf catches a run-time failure here, so the loop that restores the variables still runs.
    EXPECT_EQ(ErrorOf([&] { root = forms::DriveRoot(); }), 0);
    for (size_t i = 0; i < saved.size(); ++i)
        if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    EXPECT_EQ(root, expected);
    // Cutting the last 2 characters drops /C, so /tmp/velunra-1000/C also gives /tmp/velunra-1000.
    // Both levels must be private to the user.
    for (const std::string& p : {expected, expected.substr(0, expected.size() - 2)}) {
        struct stat st{};
        // lstat does not follow links, so a symbolic link to a directory fails the S_ISDIR check.
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
        // The mask 07777 includes the set-id and sticky bits, so the mode has to be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
        EXPECT_EQ(st.st_uid, geteuid()) << p;
    }
}

}  // namespace

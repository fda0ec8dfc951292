// The registry stand-in over its REGEDIT4 file, and the password setting read
// through it.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "saver/password_state.h"
#include "support/scratch.h"
#include "win32/advapi32.h"

namespace {

namespace fs = std::filesystem;

// The root handle is 80000001 hex, which is a negative number as an int32_t.
// OnlyPredefinedRootKeysAreRead relies on ordinary key handles being positive.
const int32_t kCurrentUser = static_cast<int32_t>(HKEY_CURRENT_USER);

// Each test gets a folder and a registry file path of its own, and the file does not exist until
// Write makes it. Some checks go through ReadRegistryValue and IsPasswordInUse, others straight to
// the Reg calls, so both layers are tested over the same file.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { env_.Set("VELUNRA_REGISTRY_FILE", file_); }

    void Write(const std::string& text) {
        // Binary mode keeps CRLF and NUL bytes as given. The stream closes when the function
        // returns, so the text is in the file before the next read. Tests rewrite the file several
        // times and expect each read to see the latest text.
        std::ofstream out(file_, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // A file with one key holding the given value lines.
    void WriteDesktop(const std::string& values) {
        Write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n" + values + "\n");
    }

    static std::string Password() {
        return EkranKoruYordam::ReadRegistryValue(kCurrentUser, "Control Panel\\Desktop", "ScreenSaveUsePassword");
    }
    static LONG OpenDesktop(HKEY* key) {
        return RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, key);
    }

    testutil::ScratchFolder scratch_{"velunra-reg"};
    testutil::ScopedEnv env_;
    const fs::path dir_ = scratch_.path();
    // file_ is built from dir_, and dir_ from scratch_, so these members have to keep their order.
    const fs::path file_ = dir_ / "registry.reg";
};

TEST_F(Registry, ThePasswordSettingAsTextAndAsNumber) {
    // inUse is -1 when the text has a numeric value other than 0, and 0 otherwise. A dword comes
    // back as at most three digits: 1 gives "001" and 1000 gives "100", both of which count as
    // set.
    const struct { const char* line; const char* text; int16_t inUse; } cases[] = {
        {R"("ScreenSaveUsePassword"="1")", "1", -1},
        {R"("ScreenSaveUsePassword"=dword:00000001)", "001", -1},
        {R"("ScreenSaveUsePassword"=dword:00000000)", "000", 0},
        {R"("ScreenSaveUsePassword"="0")", "0", 0},
        {R"("ScreenSaveUsePassword"="yes")", "yes", 0},
        // The text's numeric value is decimal only.
        {R"("ScreenSaveUsePassword"="&H1")", "&H1", 0},
        {R"("ScreenSaveUsePassword"="0x1")", "0x1", 0},
        {R"("ScreenSaveUsePassword"=" 1")", " 1", -1},
        {R"("ScreenSaveUsePassword"=dword:3E7)", "999", -1},
        // Four bytes less the NUL: only the first three digits come back.
        {R"("ScreenSaveUsePassword"=dword:000003e8)", "100", -1},
        // 16777217 does not fit a single and becomes 16777216.
        {R"("ScreenSaveUsePassword"=dword:01000001)", "167", -1},
        {R"("ScreenSaveUsePassword"=dword:ffffffff)", "429", -1},
        // Names compare without regard to letter case.
        {R"("screensaveusepassword"="1")", "1", -1},
        {R"("ScreenSaveUsePassword"="a\\b\"c")", "a\\b\"c", 0},
        // No bytes at all reads as nothing.
        {R"("ScreenSaveUsePassword"=hex:)", "", 0},
        {R"("ScreenSaveUsePassword"=hex:31,32,00)", "12", -1},
        {R"("ScreenSaveTimeOut"="600")", "", 0},
    };
    for (const auto& c : cases) {
        WriteDesktop(c.line);
        EXPECT_EQ(Password(), c.text) << c.line;
        EXPECT_EQ(EkranKoruYordam::IsPasswordInUse(), c.inUse) << c.line;
    }
}

TEST_F(Registry, AMissingKeyOrFileReadsAsNothing) {
    // No file has been written at this point, so this is the case of a missing registry file.
    EXPECT_EQ(Password(), "");
    EXPECT_EQ(EkranKoruYordam::IsPasswordInUse(), 0);
    // The value sits in the parent key. It must not be found from Desktop, since keys inherit
    // nothing from the ones above them.
    Write("REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel]\n\"ScreenSaveUsePassword\"=\"1\"\n");
    EXPECT_EQ(Password(), "");
    // The same key below another root has no content.
    WriteDesktop(R"("ScreenSaveUsePassword"="1")");
    EXPECT_EQ(EkranKoruYordam::ReadRegistryValue(static_cast<int32_t>(HKEY_LOCAL_MACHINE), "Control Panel\\Desktop",
                                                 "ScreenSaveUsePassword"),
              "");
}

TEST_F(Registry, TextUpTo255BytesWithItsNulFits) {
    // 254 characters and the NUL make 255 bytes and just fit. One character more needs 256, and
    // the result is then empty, not a shortened text.
    WriteDesktop("\"ScreenSaveUsePassword\"=\"" + std::string(254, 'x') + "\"");
    EXPECT_EQ(Password(), std::string(254, 'x'));
    WriteDesktop("\"ScreenSaveUsePassword\"=\"" + std::string(255, 'x') + "\"");
    EXPECT_EQ(Password(), "");
}

TEST_F(Registry, TheKeyIsClosedAfterEveryQueryAndNothingAfterAFailedOpen) {
    // 300 digits are too long for the reader, so the query fails after the open has succeeded. The
    // key has to be closed on that path too.
    WriteDesktop(R"("ScreenSaveUsePassword"=")" + std::string(300, '1') + "\"");
    const struct { const char* subKey; unsigned long calls; } cases[] = {
        {"Control Panel\\Desktop", 3},  // open, query (too long), close
        {"Control Panel\\Nothing", 1},  // open only
    };
    for (const auto& c : cases) {
        // The counter runs for the whole process and includes calls of earlier tests, so only the
        // difference is compared.
        const unsigned long before = win32::RegistryCallCount();
        EXPECT_EQ(EkranKoruYordam::ReadRegistryValue(kCurrentUser, c.subKey, "ScreenSaveUsePassword"), "");
        EXPECT_EQ(win32::RegistryCallCount() - before, c.calls) << c.subKey;
    }
}

TEST_F(Registry, OnlyPredefinedRootKeysAreRead) {
    WriteDesktop(R"("ScreenSaveUsePassword"="1")");
    HKEY open = 0;
    ASSERT_EQ(OpenDesktop(&open), ERROR_SUCCESS);
    // The handle lies between 1 and 7fffffff hex and so stays positive as an int32_t. That sets it
    // apart from the predefined roots, which have the top bit set.
    ASSERT_GT(open, 0u);
    ASSERT_LT(open, 0x80000000u);

    // An ordinary open key handle, positive, is refused before any call,
    // though that key holds the value.
    for (int32_t root : {static_cast<int32_t>(open), 1, 0, 0x7fffffff, static_cast<int32_t>(0x80000007u)}) {
        const unsigned long before = win32::RegistryCallCount();
        EXPECT_EQ(EkranKoruYordam::ReadRegistryValue(root, "", "ScreenSaveUsePassword"), "") << root;
        EXPECT_EQ(win32::RegistryCallCount(), before) << root;
    }
    char data[8] = {};
    DWORD size = sizeof data;
    // The direct call finds the value through the same handle. The empty results above therefore
    // come from the check of the root and not from a dead handle or a missing value.
    EXPECT_EQ(RegQueryValueExA(open, "ScreenSaveUsePassword", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(data, "1");
    EXPECT_EQ(RegCloseKey(open), ERROR_SUCCESS);
}

TEST_F(Registry, AMalformedFileReadsAsNoKeys) {
    const std::string desktop = "[HKEY_CURRENT_USER\\Control Panel\\Desktop]\n";
    const std::string good = "\"ScreenSaveUsePassword\"=\"1\"\n";
    // One fault anywhere discards the whole file. Two of the cases have the correct value line
    // first and the bad line after it, and still nothing may be read.
    const std::string cases[] = {
        "",
        desktop + good,  // no REGEDIT4 line
        "Windows Registry Editor Version 5.00\n" + desktop + good,
        "REGEDIT4\n" + good,  // a value outside any key
        "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\Desktop\n" + good,
        "REGEDIT4\n[HKEY_NOWHERE\\Control Panel\\Desktop]\n" + good,
        "REGEDIT4\n[HKEY_CURRENT_USER\\Control Panel\\\\Desktop]\n" + good,
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=\"1\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=\"a\\nb\"\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=\"1\" trailing\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=dword:\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=dword:100000000\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=dword:1g\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=hex:1,2\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=hex:01,\\\n",
        "REGEDIT4\n" + desktop + "\"ScreenSaveUsePassword\"=1\n",
        "REGEDIT4\n" + desktop + good + "ScreenSaveUsePassword=1\n",
        "REGEDIT4\n" + desktop + good + std::string("\0\xff\xfe", 3) + "\n",
    };
    for (const std::string& text : cases) {
        Write(text);
        EXPECT_EQ(Password(), "") << text;
        // The handle starts with a value that is not 0, to show that a failed open sets it to 0
        // and does not leave it alone.
        HKEY key = 123;
        EXPECT_EQ(OpenDesktop(&key), ERROR_FILE_NOT_FOUND) << text;
        EXPECT_EQ(key, 0u);
    }
    // Something other than a file at that place.
    fs::remove(file_);
    fs::create_directory(file_);
    EXPECT_EQ(Password(), "");
    fs::remove(file_);
    // Opening a pipe for reading normally waits until someone writes to it. No writer ever comes
    // here, so a reader that opens it like a plain file would hang the test.
    ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
    EXPECT_EQ(Password(), "");
}

TEST_F(Registry, TheFileFormat) {
    // One file brings the less common forms together: a byte order mark, CRLF ends, a comment, the
    // default value @ and a hex list continued on a second line. "Gone"=- deletes a value and
    // [-...] deletes a key. The Settings key comes twice in different letter case, and both parts
    // must end up in one key.
    Write("\xEF\xBB\xBFREGEDIT4\r\n"
          "; settings\r\n"
          "[hkey_current_user\\Software\\Velunra\\Settings]\r\n"
          "@=\"default\"\r\n"
          "\"Bytes\"=hex:01,02,\\\r\n"
          "  03,04\r\n"
          "\"Expand\"=hex(2):25,00\r\n"
          "\"Gone\"=\"x\"\r\n"
          "\"Gone\"=-\r\n"
          "[HKEY_LOCAL_MACHINE\\Software]\r\n"
          "\"Ignored\"=\"x\"\r\n"
          "[HKEY_CURRENT_USER\\Software\\Old]\r\n"
          "\"A\"=\"1\"\r\n"
          "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
          "[HKEY_CURRENT_USER\\Software\\Velunra\\SETTINGS]\r\n"
          "\"Later\"=dword:0000001F\r\n");
    HKEY software = 0, settings = 0, old = 0;
    // A key that only its sub keys name exists too.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_READ, &software), ERROR_SUCCESS);
    // The sub key is opened relative to a handle, in other letter case and with a backslash at the
    // end. All three have to lead to the Settings key.
    ASSERT_EQ(RegOpenKeyExA(software, "velunra\\settings\\", 0, KEY_READ, &settings), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExA(software, "Old", 0, KEY_READ, &old), ERROR_FILE_NOT_FOUND);

    // Data that holds NUL bytes is built with an explicit length, since a plain literal would stop
    // at the first one. A dword is stored low byte first: 1F becomes 1f 00 00 00. The binary value
    // has just its four bytes and no NUL added.
    const struct { const char* name; DWORD type; std::string data; } values[] = {
        {"", REG_SZ, std::string("default\0", 8)},
        {"bytes", REG_BINARY, "\x01\x02\x03\x04"},
        {"Expand", REG_EXPAND_SZ, std::string("%\0", 2)},
        {"Later", REG_DWORD, std::string("\x1f\0\0\0", 4)},
    };
    for (const auto& v : values) {
        char data[16] = {};
        // size goes in as the room in the buffer and comes back as the length of the data, so it
        // has to be set again for each value.
        DWORD type = 0, size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(settings, v.name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
                  ERROR_SUCCESS)
            << v.name;
        EXPECT_EQ(type, v.type) << v.name;
        EXPECT_EQ(std::string(data, size), v.data) << v.name;
    }
    // Without any output pointers the call only tells whether the value exists. "Gone" had a value
    // until its delete line; the other two were given under other keys and must not turn up here.
    for (const char* name : {"Gone", "Ignored", "A"})
        EXPECT_EQ(RegQueryValueExA(settings, name, nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND) << name;
    EXPECT_EQ(RegCloseKey(settings), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
}

TEST_F(Registry, PublishedResultsOfTheCalls) {
    WriteDesktop(R"("ScreenSaveUsePassword"="1")");
    HKEY key = 0;
    ASSERT_EQ(OpenDesktop(&key), ERROR_SUCCESS);

    // Too small a buffer: ERROR_MORE_DATA and the size needed, NUL counted.
    BYTE data[4] = {'?', '?', '?', '?'};
    // Room for one byte is not enough for "1" and its NUL. The call must still report the type and
    // the 2 bytes needed.
    DWORD type = 0, size = 1;
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, &type, data, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(type, REG_SZ);
    // No buffer: the size only.
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 2u);
    DWORD reserved = 0;
    // size is 2 from the call before and would be large enough, so only the reserved pointer can
    // be the reason for this error.
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", &reserved, nullptr, data, &size), ERROR_INVALID_PARAMETER);
    // A buffer without a size is refused, because the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, data, nullptr), ERROR_INVALID_PARAMETER);

    // The registry is read-only.
    HKEY other = 0;
    // Asking for full access fails at the open, although the key exists and opens with KEY_READ.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, 0xF003F /* KEY_ALL_ACCESS */, &other),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Control Panel", 0, KEY_READ, &other), ERROR_BAD_PATHNAME);

    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Once closed, the handle is dead for every call: a second close, a query and an open below it
    // all give the same error.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "ScreenSaveUsePassword", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(key, "", 0, KEY_READ, &other), ERROR_INVALID_HANDLE);
    // A predefined root needs no open, and closing it counts as a success.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
}

TEST_F(Registry, RemovingAKeyRemovesEverythingBelowIt) {
    // "a\b c" and "a\b!" sort between "a\b" and "a\b\d": the removal must not
    // stop at them.
    Write("REGEDIT4\n"
          "[HKEY_CURRENT_USER\\a\\b]\n[HKEY_CURRENT_USER\\a\\b c]\n[HKEY_CURRENT_USER\\a\\b!]\n"
          "[HKEY_CURRENT_USER\\a\\b\\d]\n\"V\"=\"1\"\n[HKEY_CURRENT_USER\\a\\b\\d\\e]\n"
          "[-HKEY_CURRENT_USER\\a\\b]\n");
    // Only names that continue with a backslash lie below "a\b". "a\b c" and "a\b!" merely begin
    // with the same letters and must stay, and because they stay, "a" goes on existing as their
    // parent.
    const struct { const char* path; LONG result; } cases[] = {
        {"a\\b", ERROR_FILE_NOT_FOUND}, {"a\\b\\d", ERROR_FILE_NOT_FOUND}, {"a\\b\\d\\e", ERROR_FILE_NOT_FOUND},
        {"a\\b c", ERROR_SUCCESS},      {"a\\b!", ERROR_SUCCESS},          {"a", ERROR_SUCCESS},
    };
    for (const auto& c : cases) {
        HKEY key = 0;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key), c.result) << c.path;
        // A failed open leaves the handle 0, so only keys that were really opened are closed.
        if (key) RegCloseKey(key);
    }
    EXPECT_EQ(EkranKoruYordam::ReadRegistryValue(kCurrentUser, "a\\b\\d", "V"), "");
}

// Address space the process has mapped now, in bytes.
rlim_t MappedBytes() {
    // The first number in statm is the total mapped size in pages, so it has to be multiplied by
    // the page size: 2500 pages of 4096 bytes are 10240000 bytes.
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(Registry, AKeyFiftyThousandLevelsDeepReadsInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps its own memory, so an address-space limit says nothing here";
#endif
    constexpr int kDepth = 50000;
    std::string path = "k";
    // The finished path has 50000 letters and 49999 backslashes, 99999 characters in all. The
    // parent paths have 1, 3, 5 and so on characters, and such a series over 50000 levels adds up
    // to 50000 squared, the 2.5 GB mentioned below.
    for (int i = 1; i < kDepth; ++i) path += "\\k";
    Write("REGEDIT4\n[HKEY_CURRENT_USER\\" + path + "]\n\"Deep\"=\"yes\"\n");
    // Half of 99999 is 49999 characters, which is exactly 25000 levels. The assertion below makes
    // sure that the cut falls after a letter and not after a backslash.
    const std::string half = path.substr(0, path.size() / 2);  // a parent that only the deep key implies
    ASSERT_EQ(half.back(), 'k');

    // A child with 100 MB of address space beyond what it has mapped already
    // reads the file through the registry calls; a reader that keeps every
    // parent path needs about 2.5 GB for this file and fails there.
    const pid_t child = fork();
    // The limit is set in a child because it counts for the whole process, and a lowered hard
    // limit cannot be raised again without privilege. The other tests must not run under it.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Never back into the test framework from here.
        try {
            // The shift gives 104857600 bytes. The mapped size is measured in the child, so what
            // it inherited from the test program is not taken out of the allowance.
            const rlim_t limit = MappedBytes() + (100u << 20);
            const rlimit rl{limit, limit};
            if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(10);
            // Each step leaves with its own exit code, since the child cannot report through the
            // test framework. The parent's last message explains the numbers.
            if (EkranKoruYordam::ReadRegistryValue(kCurrentUser, path, "Deep") != "yes") _exit(11);
            HKEY key = 0;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, half.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) _exit(12);
            RegCloseKey(key);
            // One level more than the file has must not be found, so a very deep path is compared
            // to its end.
            if (RegOpenKeyExA(HKEY_CURRENT_USER, (path + "\\k").c_str(), 0, KEY_READ, &key) != ERROR_FILE_NOT_FOUND)
                _exit(13);
            // _exit skips the exit handlers and does not flush the output buffers copied from the
            // parent, which might otherwise be printed twice.
            _exit(0);
        } catch (const std::bad_alloc&) {
            // Running out of memory has a code of its own, because it is the failure this test is
            // looking for.
            _exit(14);
        } catch (...) {
            _exit(15);
        }
    }
    int status = 0;
    // Waiting also clears the ended child away, so no zombie process is left for the rest of the
    // run.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so this is checked before
    // WEXITSTATUS is read. The signal number is used only when the assertion fails.
    ASSERT_TRUE(WIFEXITED(status)) << "the reader was ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: value, 12: implied parent, 13: a key too deep, 14: out of memory, 15: another failure";
}

}  // namespace

// A private drive C:\ for one test: VELUNRA_DRIVE_C points at a fresh folder
// that goes away (with every file the run time left open) after the test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "forms/files.h"
#include "forms/paths.h"
#include "support/scratch.h"

class TempDriveTest : public ::testing::Test {
protected:
    void SetUp() override { UseDrive(base_ / "C"); }
    // The run time lets go of what it holds on the drive before the folder goes.
    void TearDown() override { forms::Reset(); }

    void UseDrive(const std::filesystem::path& root) { env_.Set("VELUNRA_DRIVE_C", root); }

    // A drive that can never be made, even by root: its folder would lie
    // below a regular file.
    void UseUnwritableDrive() {
        std::ofstream(base_ / "file") << "x";
        UseDrive(base_ / "file" / "C");
    }

    // The host folder of C:\ (made on first use).
    std::filesystem::path Root() const { return forms::DriveRoot(); }

    static void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    testutil::ScratchFolder scratch_{"velunra-test"};
    testutil::ScopedEnv env_;

protected:
    const std::filesystem::path base_ = scratch_.path();
};

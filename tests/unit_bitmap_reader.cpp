// The reader of the temporary bitmap file: what it gives the texture upload,
// and that nothing in a damaged file makes it read or allocate past the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "forms/files.h"
#include "forms/picture.h"
#include "forms/runtime.h"
#include "unit_temp_drive.h"
#include "viewer/texture_bitmap.h"

namespace {

// Feeds bitmap files to ReadTextureBitmap and checks the pixels, header fields and upload size
// that come back. The files are either built byte by byte from a Header and a tail, or written by
// forms::SavePicture, and they sit at kTextureTempFile on the temporary drive. The directory
// kTextureTempDirectory has to be made before the file can be written. A file that the reader
// refuses shows as empty pixels, not as an error that reaches the caller.
struct Header {
    int32_t width = 2, height = 2;
    int16_t bitCount = 24;
    int32_t clrUsed = 0;
};

// A bitmap file: the two headers as the picture save writes them, then tail.
std::vector<uint8_t> Bitmap(const Header& h, std::vector<uint8_t> tail) {
    // 14 bytes of file header and 40 of information header. Fields that are not put below, such as
    // the compression, stay 0.
    std::vector<uint8_t> f(54, 0);
    // Stores the low bytes of v with the lowest first, so put(10, 54, 4) gives 54, 0, 0, 0.
    const auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, static_cast<uint32_t>(54 + tail.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    // The cast keeps the bit pattern of a negative size: -2 is stored as FE FF FF FF and reads
    // back as -2.
    put(18, static_cast<uint32_t>(h.width), 4);
    put(22, static_cast<uint32_t>(h.height), 4);
    put(26, 1, 2);
    put(28, static_cast<uint16_t>(h.bitCount), 2);
    put(46, static_cast<uint32_t>(h.clrUsed), 4);
    // The copy below needs the room to exist already, because std::copy does not grow the vector.
    f.resize(54 + tail.size());
    std::copy(tail.begin(), tail.end(), f.begin() + 54);
    return f;
}

class BitmapReaderTest : public TempDriveTest {
protected:
    // Writes the bytes as the temporary bitmap file and reads them back.
    TextureBitmap Read(const std::vector<uint8_t>& bytes) {
        // A test that calls Read in a loop meets the directory again from the second round on,
        // where MkDir fails. Skip swallows that failure so the write still happens.
        forms::Skip([] { forms::MkDir(kTextureTempDirectory); });  // there after the first case
        WriteFile(forms::HostPath(kTextureTempFile), bytes);
        // FreeFile gives the lowest number not open, so the second call returns n again only if
        // the reader has closed it.
        const int16_t n = forms::FreeFile();
        TextureBitmap b = ReadTextureBitmap(n, kTextureTempFile);
        EXPECT_EQ(forms::FreeFile(), n) << "the file is closed again";
        return b;
    }
};

TEST_F(BitmapReaderTest, TheSmallPanoramaGivesItsRowsFromOffset54BottomRowFirst) {
    const forms::Picture picture = forms::LoadEmbeddedPicture("panorama_1024");
    ASSERT_EQ(picture.Width(), 1024);
    forms::MkDir(kTextureTempDirectory);
    forms::SavePicture(picture, kTextureTempFile);

    const TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
    EXPECT_EQ(b.fileHeader.bfType, 0x4D42);
    EXPECT_EQ(b.infoHeader.biBitCount, 24);
    EXPECT_EQ(b.colourTableBytes, 0);
    EXPECT_EQ(b.bytesPerPixel, 3);
    // 1024 * 1024 * 3 bytes. A row of 3072 bytes is a multiple of 4 and has no padding. This is an
    // ASSERT because the loops below index the whole buffer.
    ASSERT_EQ(b.pixels.size(), 3145728u);
    EXPECT_EQ(b.UploadWidth(), 1024);
    EXPECT_EQ(b.UploadHeight(), 1024);

    const std::vector<uint8_t> file = ReadFile(forms::HostPath(kTextureTempFile));
    ASSERT_EQ(file.size(), 54u + 3145728u);
    EXPECT_TRUE(std::equal(b.pixels.begin(), b.pixels.end(), file.begin() + 54));

    // Buffer row r is picture row 1023 - r, in B, G, R order.
    const std::vector<uint8_t> rgb = picture.DecodeRgb();
    // Counting first gives one failure at the end instead of up to a million messages.
    size_t mismatches = 0;
    for (size_t r = 0; r < 1024; ++r)
        for (size_t x = 0; x < 1024; ++x) {
            // Plain (r * 1024 + x) * 3 works only because these rows have no padding; the odd
            // width in the next test needs a stride.
            const uint8_t* bgr = &b.pixels[(r * 1024 + x) * 3];
            const uint8_t* src = &rgb[((1023 - r) * 1024 + x) * 3];
            mismatches += bgr[0] != src[2] || bgr[1] != src[1] || bgr[2] != src[0];
        }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(BitmapReaderTest, AnOddWidthKeepsTheRowPaddingTheUploadSkips) {
    std::vector<uint8_t> rgb(5 * 3 * 3);
    // The values 1 to 45 are distinct and not 0, so a wrong offset shows up and padding cannot
    // pass for a colour.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i + 1);
    forms::MkDir(kTextureTempDirectory);
    forms::SavePicture(forms::Picture::FromRgb(5, 3, rgb), kTextureTempFile);
    const TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
    ASSERT_EQ(b.pixels.size(), 48u);  // 3 rows of 15 bytes and one of padding
    EXPECT_EQ(b.UploadWidth(), 5);
    EXPECT_EQ(b.UploadHeight(), 3);
    // File row 0 is the picture's bottom row (bytes 31..45 of rgb, as BGR).
    EXPECT_EQ(b.pixels[0], rgb[30 + 2]);
    // The bottom row starts at rgb[30], whose pixel is 31, 32, 33. In the file it becomes 33, 32,
    // 31, so the red 31 comes third.
    EXPECT_EQ(b.pixels[2], rgb[30 + 0]);
    EXPECT_EQ(b.pixels[15], 0);
    EXPECT_EQ(b.pixels[16], rgb[15 + 2]);  // row 1 starts on the 4-byte boundary
}

TEST_F(BitmapReaderTest, BelowTwentyFourBitsTheColourTableIsReadAndThePixelsAreRefused) {
    struct Case {
        int16_t bitCount;
        int32_t clrUsed;
        int64_t tableBytes;
        int16_t bytesPerPixel;
    };
    // A table entry takes 4 bytes. With clrUsed 0 the count follows from the depth, so 1 bit gives
    // 2 entries and 8 bytes; otherwise clrUsed counts, so 3 entries at 16 bits give 12 bytes.
    const Case cases[] = {
        {8, 0, 256 * 4, 1},  // 0 entries used means 2^8
        {8, 16, 16 * 4, 1},
        {4, 0, 16 * 4, 0},  // 0.5 bytes a pixel rounds to the even 0
        {1, 0, 2 * 4, 0},
        {16, 3, 3 * 4, 2},
    };
    for (const Case& c : cases) {
        // Enough bytes after the table for 3-byte rows, so only the depth refuses them.
        std::vector<uint8_t> tail(static_cast<size_t>(c.tableBytes) + 64, 0x77);
        // 4 by 2 pixels at 3 bytes would need 24 bytes, and 64 follow the table.
        const TextureBitmap b = Read(Bitmap({4, 2, c.bitCount, c.clrUsed}, tail));
        SCOPED_TRACE(c.bitCount);
        EXPECT_EQ(b.infoHeader.biBitCount, c.bitCount);
        EXPECT_EQ(b.colourTableBytes, c.tableBytes);
        EXPECT_EQ(b.bytesPerPixel, c.bytesPerPixel);
        EXPECT_TRUE(b.pixels.empty());
        EXPECT_EQ(b.UploadWidth(), 0);
        EXPECT_EQ(b.UploadHeight(), 0);
    }
}

TEST_F(BitmapReaderTest, DamagedFilesGiveNoPixelsAndNeverMore) {
    const std::vector<uint8_t> rows2x2(16, 0x11);  // 2 rows of 6 bytes + 2 padding
    // 54 + 16 = 70 bytes. The cuts below end inside the file header, inside the information
    // header, right after it, and at byte 69.
    const std::vector<uint8_t> good = Bitmap({}, rows2x2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool headersRead;
    };
    // The large sizes are chosen for what 32-bit arithmetic would make of them. 65536 * 65536 * 3
    // wraps to 0, which would seem to fit any file, and 30000 * 30000 * 3 is 2700000000, above the
    // signed limit of 2147483647. 0x40000000 table entries of 4 bytes also wrap to 0.
    const Case cases[] = {
        {"an empty file", {}, false},
        {"a cut file header", {good.begin(), good.begin() + 10}, false},
        {"a cut information header", {good.begin(), good.begin() + 40}, false},
        {"headers without rows", {good.begin(), good.begin() + 54}, true},
        {"one byte short of the rows", {good.begin(), good.end() - 1}, true},
        {"a negative width", Bitmap({-2, 2}, rows2x2), true},
        {"a negative height (rows top first)", Bitmap({2, -2}, rows2x2), true},
        {"a zero width", Bitmap({0, 2}, rows2x2), true},
        {"a size that overflows 32 bits", Bitmap({65536, 65536}, rows2x2), true},
        {"a row that overflows 32 bits", Bitmap({0x7FFFFFFF, 1}, rows2x2), true},
        {"a size just past 32 bits", Bitmap({30000, 30000}, rows2x2), true},
        {"a size far beyond the file", Bitmap({1024, 1024}, rows2x2), true},
        {"32 bits a pixel", Bitmap({2, 2, 32}, std::vector<uint8_t>(64, 1)), true},
        {"a colour table beyond the file", Bitmap({2, 2, 8, 0x40000000}, rows2x2), true},
        {"a negative colour count", Bitmap({2, 2, 8, -1}, rows2x2), true},
        {"a negative bit count", Bitmap({2, 2, -8}, rows2x2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextureBitmap b = Read(c.bytes);
        EXPECT_TRUE(b.pixels.empty());
        EXPECT_EQ(b.UploadWidth(), 0);
        EXPECT_EQ(b.UploadHeight(), 0);
        // The width lies at bytes 18 to 21, so the file cut at 40 still contains it. A 0 here
        // shows that a partly read header is not kept.
        if (!c.headersRead) {
            EXPECT_EQ(b.infoHeader.biWidth, 0) << "a cut header leaves the fields 0";
        }
    }
    // The same bytes whole are fine: the cases above fail for what they change.
    EXPECT_TRUE(std::ranges::equal(Read(good).pixels, rows2x2));
}

TEST_F(BitmapReaderTest, AMissingFileGivesZeroHeadersAndAZeroUpload) {
    // This test makes neither the directory nor the file, so the open inside the reader has
    // nothing to find.
    const TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
    EXPECT_EQ(b.infoHeader.biWidth, 0);
    EXPECT_EQ(b.bytesPerPixel, 0);
    EXPECT_TRUE(b.pixels.empty());
    EXPECT_EQ(b.UploadWidth(), 0);
}

TEST_F(BitmapReaderTest, AFileNumberInUseIsLeftToItsOwner) {
    WriteFile(Root() / "other.bin", {1, 2, 3});
    forms::OpenBinaryRead(1, "C:\\other.bin");
    forms::MkDir(kTextureTempDirectory);
    // The bitmap itself is good, which leaves the occupied number as the only reason for empty
    // pixels.
    WriteFile(forms::HostPath(kTextureTempFile), Bitmap({}, std::vector<uint8_t>(16, 0x11)));
    const TextureBitmap b = ReadTextureBitmap(1, kTextureTempFile);
    EXPECT_TRUE(b.pixels.empty());
    // 3 is the length of other.bin. Had the reader closed number 1, LOF would raise an error, and
    // had it reopened the number on the bitmap, LOF would give 70.
    EXPECT_EQ(forms::LOF(1), 3) << "the other file is still open under its number";
}

TEST_F(BitmapReaderTest, AnUnwritableDriveGivesAZeroUpload) {
    UseUnwritableDrive();
    const forms::Picture one = forms::Picture::FromRgb(1, 1, {1, 2, 3});
    // Skip returns false when the statement failed, so these two lines confirm that no file was
    // written before the reader is tried.
    EXPECT_FALSE(forms::Skip([] { forms::MkDir(kTextureTempDirectory); }));
    EXPECT_FALSE(forms::Skip([&] { forms::SavePicture(one, kTextureTempFile); }));
    const TextureBitmap b = ReadTextureBitmap(forms::FreeFile(), kTextureTempFile);
    EXPECT_TRUE(b.pixels.empty());
    EXPECT_EQ(b.UploadWidth(), 0);
    EXPECT_EQ(b.UploadHeight(), 0);
}

}  // namespace

// Picture objects: JPEG decoding, the embedded pictures, and the save as a
// 24-bit bitmap file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <jpeglib.h>

#include "assets/assets.h"
#include "forms/picture.h"
#include "forms/runtime.h"
#include "unit_temp_drive.h"
#include "support/error_of.h"

namespace {

// A JPEG of the given pixels (components 3 for RGB, 1 for grey), at quality 100.
std::vector<uint8_t> EncodeJpeg(int width, int height, int components, const std::vector<uint8_t>& pixels,
                                bool progressive = false) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which reports its own
    // failures through it. The standard one ends the process on a fatal error, so a wrong argument
    // here stops the whole test program instead of failing one test.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // With a null buffer jpeg_mem_dest lets the library allocate and grow its own, and it keeps
    // the addresses of these two variables. They hold the final place and length only once
    // jpeg_finish_compress has run.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults are worked out from in_color_space, so that field comes first. The call also
    // resets the quality and the scan layout, so jpeg_set_quality and jpeg_simple_progression have
    // to follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library counts next_scanline up as it takes rows, so the loop needs no counter of
        // its own. Rows lie without padding: row 2 of a 32-wide RGB picture starts at byte 2 * 32
        // * 3 = 192. The cast is there because JSAMPROW is not const, though the compressor only
        // reads the row.
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + cinfo.next_scanline * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> bytes(out, out + size);
    // The output buffer comes from malloc and belongs to the caller. jpeg_destroy_compress does
    // not release it, so it is copied first and freed here.
    std::free(out);
    return bytes;
}


// 32 x 16: the top half red, the bottom half blue (flat blocks survive JPEG well).
std::vector<uint8_t> TwoBands() {
    // The vector starts as zeros and the loops write only red and blue, so green stays 0
    // everywhere.
    std::vector<uint8_t> rgb(32 * 16 * 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &rgb[(y * 32 + x) * 3];
            p[0] = y < 8 ? 255 : 0;
            p[2] = y < 8 ? 0 : 255;
        }
    return rgb;
}

TEST(PictureTest, DecodesBaselineAndProgressiveJpegTopRowFirstInRgb) {
    // Both kinds of file carry the same pixels and must pass the same checks. The trace text tells
    // which of them failed.
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const forms::Picture p = forms::Picture::FromJpeg(EncodeJpeg(32, 16, 3, TwoBands(), progressive));
        ASSERT_EQ(p.Width(), 32);
        ASSERT_EQ(p.Height(), 16);
        const std::vector<uint8_t> rgb = p.DecodeRgb();
        ASSERT_EQ(rgb.size(), 32u * 16 * 3);
        // Byte offsets assume packed rows with the top one first: px(30, 13) is at (13 * 32 + 30)
        // * 3 = 1338. A bottom-up buffer alone, or BGR order alone, would show blue at px(3, 2).
        const auto px = [&](int x, int y) { return &rgb[(y * 32 + x) * 3]; };
        // JPEG is lossy, so the channels are compared within 8. The probes at rows 2 and 13 keep
        // away from the colour edge between rows 7 and 8.
        EXPECT_NEAR(px(3, 2)[0], 255, 8);  // red at the top
        EXPECT_NEAR(px(3, 2)[2], 0, 8);
        EXPECT_NEAR(px(30, 13)[0], 0, 8);  // blue at the bottom
        EXPECT_NEAR(px(30, 13)[2], 255, 8);
    }
}

TEST(PictureTest, DecodesAGreyJpegToEqualChannels) {
    std::vector<uint8_t> grey(16 * 16, 0x60);
    const forms::Picture p = forms::Picture::FromJpeg(EncodeJpeg(16, 16, 1, grey));
    const std::vector<uint8_t> rgb = p.DecodeRgb();
    // One stored component is widened to three bytes a pixel: 256 pixels give 768 bytes. The level
    // may be off by 2 from rounding, but the three channels must agree exactly.
    ASSERT_EQ(rgb.size(), 16u * 16 * 3);
    EXPECT_NEAR(rgb[0], 0x60, 2);
    EXPECT_EQ(rgb[0], rgb[1]);
    EXPECT_EQ(rgb[1], rgb[2]);
}

TEST(PictureTest, DataThatDoesNotDecodeIsAnInvalidPicture) {
    const std::vector<uint8_t> good = EncodeJpeg(32, 16, 3, TwoBands());
    std::vector<uint8_t> badMarker = good;
    const std::span<const uint8_t> panorama = assets::Get("panorama_1024");
    // Bytes 0 and 1 are the start marker FF D8, and byte 3 is the code of the marker after it.
    // Flipping its bits turns the usual E0 into 1F and leaves the rest of the file as it was.
    badMarker[3] ^= 0xFF;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"not a JPEG", {'B', 'M', 0, 0, 0, 0}},
        {"only the start marker", {0xFF, 0xD8}},
        {"cut in the middle of the data", {good.begin(), good.begin() + good.size() / 2}},
        {"a broken marker", badMarker},
        {"cut inside the scan of a large picture", {panorama.begin(), panorama.begin() + panorama.size() * 3 / 4}},
    };
    // The cut panorama has a readable header, as the next test shows with the same cut, so
    // FromJpeg has to look at the scan as well. libjpeg by itself only warns about data that ends
    // early and fills in the rest.
    for (const auto& [what, bytes] : cases)
        EXPECT_EQ(ErrorOf([&] { forms::Picture::FromJpeg(bytes); }), forms::errInvalidPicture) << what;
}

TEST(PictureTest, AProgramPictureIsReadToItsHeaderAtLoadAndABrokenScanShowsWhereItIsDecoded) {
    static const std::vector<uint8_t> good = EncodeJpeg(32, 16, 3, TwoBands());
    std::vector<uint8_t> badMarker = good;
    badMarker[3] ^= 0xFF;
    // Only failures that show in the header are listed, because FromProgramJpeg looks no further
    // than that at load. A cut scan gets past it and is tested separately below.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> headers = {
        {"empty", {}},
        {"not a JPEG", {'B', 'M', 0, 0, 0, 0}},
        {"only the start marker", {0xFF, 0xD8}},
        {"a broken marker", badMarker},
    };
    for (const auto& [what, bytes] : headers)
        EXPECT_EQ(ErrorOf([&] { forms::Picture::FromProgramJpeg(bytes); }), forms::errInvalidPicture) << what;

    EXPECT_EQ(forms::Picture::FromProgramJpeg(good).DecodeRgb().size(), 32u * 16 * 3);
    const std::span<const uint8_t> panorama = assets::Get("panorama_1024");
    // Three quarters of the file include the whole header, so loading succeeds and the size is
    // known. The missing quarter comes to light only when the pixels are asked for.
    const forms::Picture cut = forms::Picture::FromProgramJpeg(panorama.first(panorama.size() * 3 / 4));
    EXPECT_EQ(cut.Width(), 1024);
    EXPECT_EQ(cut.Height(), 1024);
    EXPECT_EQ(ErrorOf([&] { cut.DecodeRgb(); }), forms::errInvalidPicture);
    int rows = 0;
    // The first callback gives the memory for a row, here the same buffer each time. The second
    // counts the rows and answers with ++rows > 0, which is true on every call, so it is the
    // broken scan and not the callback that ends the decoding.
    EXPECT_EQ(ErrorOf([&] {
                  cut.DecodeRows(
                      forms::Picture::Channels::Bgr, [](int) {
                          static std::vector<uint8_t> row(1024 * 3);
                          return row.data();
                      },
                      [&](int) { return ++rows > 0; });
              }),
              forms::errInvalidPicture);
    EXPECT_GT(rows, 0) << "the rows before the cut come";
    // The error comes before the last row, and the rows handed out earlier are not taken back. A
    // caller of DecodeRows therefore has to be ready to throw away a half-finished result.
    EXPECT_LT(rows, 1024);
}

TEST(PictureTest, FromRgbWantsThreeBytesForEveryPixel) {
    EXPECT_EQ(forms::Picture::FromRgb(2, 1, {1, 2, 3, 4, 5, 6}).Width(), 2);
    EXPECT_EQ(ErrorOf([] { forms::Picture::FromRgb(2, 1, {1, 2, 3}); }), forms::errInvalidPicture);
    // No pixels need no bytes, so the length 0 * 1 * 3 = 0 does match here. The picture is refused
    // for its width.
    EXPECT_EQ(ErrorOf([] { forms::Picture::FromRgb(0, 1, {}); }), forms::errInvalidPicture);
    // Two negative sides multiply to a fitting length, -1 * -3 * 3 = 9, and nine bytes are given.
    // Comparing lengths is not enough; the sides have to be checked themselves.
    EXPECT_EQ(ErrorOf([] { forms::Picture::FromRgb(-1, -3, {1, 2, 3, 4, 5, 6, 7, 8, 9}); }),
              forms::errInvalidPicture);
    // A default-made picture is a valid empty object that can be asked for its width. It becomes
    // an error only where pixels are needed, as when SavePicture gets one.
    EXPECT_TRUE(forms::Picture().Empty());
    EXPECT_EQ(forms::Picture().Width(), 0);
}

TEST(PictureTest, EmbeddedPicturesDecodeAndUnknownNamesAreInvalid) {
    const std::pair<const char*, int> panoramas[] = {{"panorama_1024", 1024}, {"panorama_2048", 2048}};
    for (const auto& [name, size] : panoramas) {
        const forms::Picture p = forms::LoadEmbeddedPicture(name);
        EXPECT_EQ(p.Width(), size) << name;
        EXPECT_EQ(p.Height(), size) << name;
    }
    EXPECT_EQ(ErrorOf([] { forms::LoadEmbeddedPicture("no_such_picture"); }), forms::errInvalidPicture);
}

// The fixture adds nothing to TempDriveTest. Through it a path such as C:\odd.bmp given to
// SavePicture is found again as Root() / "odd.bmp".
class SavePictureTest : public TempDriveTest {};

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian: the bytes 36 00 00 00 give 54. The top byte is made unsigned before its
    // shift, since a byte of 80 hex or more would otherwise be shifted into the sign bit of an
    // int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

TEST_F(SavePictureTest, WritesA24BitBitmapBottomRowFirstInBgrWithPaddedRows) {
    // 5 x 3: a row is 15 bytes and takes one byte of padding.
    std::vector<uint8_t> rgb;
    // The channels keep to separate ranges, red 0 to 24, green 100 to 104 and blue 200 to 202. Red
    // alone tells every pixel apart, so a swapped channel, row or column shows in the comparison
    // below.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) rgb.insert(rgb.end(), {uint8_t(10 * y + x), uint8_t(100 + x), uint8_t(200 + y)});
    forms::SavePicture(forms::Picture::FromRgb(5, 3, rgb), "C:\\odd.bmp");

    const std::vector<uint8_t> f = ReadFile(Root() / "odd.bmp");
    // 54 bytes are the 14-byte file header and the 40-byte info header. Three rows of 15 bytes,
    // each padded to 16, add 48 and make 102.
    ASSERT_EQ(f.size(), 54u + 3 * 16);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(U32(f, 2), f.size());  // bfSize
    EXPECT_EQ(U16(f, 6), 0);
    EXPECT_EQ(U16(f, 8), 0);
    EXPECT_EQ(U32(f, 10), 54u);  // bfOffBits
    EXPECT_EQ(U32(f, 14), 40u);  // biSize
    EXPECT_EQ(U32(f, 18), 5u);
    EXPECT_EQ(U32(f, 22), 3u);   // positive height: bottom row first
    EXPECT_EQ(U16(f, 26), 1);    // planes
    EXPECT_EQ(U16(f, 28), 24);   // bits a pixel
    EXPECT_EQ(U32(f, 30), 0u);   // uncompressed
    EXPECT_EQ(U32(f, 34), 48u);  // biSizeImage
    EXPECT_EQ(U32(f, 46), 0u);   // no colour table
    for (int fileRow = 0; fileRow < 3; ++fileRow) {
        // File row 0 holds picture row 2 and starts at byte 54, the next ones at 70 and 86. The
        // first pixel in the file is therefore blue 202, green 100, red 20.
        const int y = 2 - fileRow;
        const size_t row = 54 + fileRow * 16;
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(f[row + 3 * x + 0], 200 + y) << "blue " << x << "," << y;
            EXPECT_EQ(f[row + 3 * x + 1], 100 + x) << "green " << x << "," << y;
            EXPECT_EQ(f[row + 3 * x + 2], 10 * y + x) << "red " << x << "," << y;
        }
        EXPECT_EQ(f[row + 15], 0) << "padding of file row " << fileRow;
    }
}

TEST_F(SavePictureTest, ReplacesAnExistingFileWhole) {
    // The old file is far longer than the new one. Writing over it without cutting it off would
    // leave 5000 bytes with 0x55 at the end.
    WriteFile(Root() / "p.bmp", std::vector<uint8_t>(5000, 0x55));
    forms::SavePicture(forms::Picture::FromRgb(1, 1, {1, 2, 3}), "C:\\p.bmp");
    const std::vector<uint8_t> f = ReadFile(Root() / "p.bmp");
    // A single pixel takes 3 bytes and one of padding, so the file is 54 + 4 = 58 bytes long.
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ((std::vector<uint8_t>(f.begin() + 54, f.end())), (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST_F(SavePictureTest, ALinkOrSecondNameAtThePathIsReplacedNeverWrittenThrough) {
    const std::filesystem::path outside = base_ / "outside.bmp";
    const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> cases = {
        {"a symbolic link", [&](const auto& at) { std::filesystem::create_symlink(outside, at); }},
        {"a second name", [&](const auto& at) { std::filesystem::create_hard_link(outside, at); }},
    };
    for (const auto& [what, link] : cases) {
        SCOPED_TRACE(what);
        // The target is written afresh for each case, so a change made in one round cannot pass
        // unseen into the next.
        WriteFile(outside, {'m', 'i', 'n', 'e'});
        link(Root() / "p.bmp");
        forms::SavePicture(forms::Picture::FromRgb(1, 1, {1, 2, 3}), "C:\\p.bmp");
        EXPECT_EQ(ReadFile(outside), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
        EXPECT_FALSE(std::filesystem::is_symlink(Root() / "p.bmp"));
        // A count of 1 shows that p.bmp is a new file of its own. Writing into the old one would
        // have left it sharing its content with outside.bmp, with a count of 2.
        EXPECT_EQ(std::filesystem::hard_link_count(Root() / "p.bmp"), 1u);
        EXPECT_EQ(ReadFile(Root() / "p.bmp").size(), 58u);
        // The name has to be free again, because neither kind of link can be made over an existing
        // entry.
        std::filesystem::remove(Root() / "p.bmp");
    }
}

TEST_F(SavePictureTest, FailuresAreErrorsAndLeaveNoFileBehind) {
    const forms::Picture one = forms::Picture::FromRgb(1, 1, {1, 2, 3});
    std::filesystem::create_directory(Root() / "taken.bmp");
    EXPECT_EQ(ErrorOf([&] { forms::SavePicture(one, "C:\\taken.bmp"); }), forms::errPathFileAccess);
    EXPECT_EQ(ErrorOf([&] { forms::SavePicture(one, "C:\\nowhere\\p.bmp"); }), forms::errPathNotFound);
    EXPECT_EQ(ErrorOf([&] { forms::SavePicture(forms::Picture(), "C:\\empty.bmp"); }), forms::errInvalidPicture);
    std::vector<std::string> left;
    // Listing the whole drive folder also catches a temporary file under another name. Only the
    // folder made by the test itself may remain.
    for (const auto& e : std::filesystem::directory_iterator(Root())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"taken.bmp"});
    EXPECT_TRUE(std::filesystem::is_empty(Root() / "taken.bmp"));

    // This comes last because it changes the drive that the checks above depend on. The same
    // picture and an ordinary path now give errPathNotFound, not errPathFileAccess.
    UseUnwritableDrive();
    EXPECT_EQ(ErrorOf([&] { forms::SavePicture(one, "C:\\p.bmp"); }), forms::errPathNotFound);
}

TEST_F(SavePictureTest, AScanThatDoesNotDecodeIsAnInvalidPictureAndLeavesNoFile) {
    const std::span<const uint8_t> panorama = assets::Get("panorama_1024");
    // Half of the file still has its header, so the picture loads and the fault appears only while
    // SavePicture decodes. By then output may have been started, and none of it may stay behind.
    const forms::Picture cut = forms::Picture::FromProgramJpeg(panorama.first(panorama.size() / 2));
    EXPECT_EQ(ErrorOf([&] { forms::SavePicture(cut, "C:\\cut.bmp"); }), forms::errInvalidPicture);
    EXPECT_TRUE(std::filesystem::is_empty(Root()));
}

}  // namespace

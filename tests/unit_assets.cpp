// The embedded pictures: their JPEG formats, and the panorama properties the
// sphere relies on (the seam at the left and right edges, the poles).
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.h"

namespace {

struct JpegInfo {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, components = 0;
    bool progressive = false;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    std::vector<uint8_t> rgb;  // filled when asked for: rows top to bottom, 3 bytes a pixel
    long warnings = 0;         // of the decode: a cut or damaged scan warns and decodes to grey
};

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

JpegInfo ReadJpeg(std::span<const uint8_t> bytes, bool decodePixels) {
    JpegInfo info;
    if (bytes.empty()) {
        info.error = "no data";
        return info;
    }
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnJpegError;
    if (setjmp(err.jump)) {
        char text[JMSG_LENGTH_MAX];
        err.base.format_message(reinterpret_cast<j_common_ptr>(&cinfo), text);
        info.error = text;
        jpeg_destroy_decompress(&cinfo);
        info.ok = false;
        return info;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    info.width = static_cast<int>(cinfo.image_width);
    info.height = static_cast<int>(cinfo.image_height);
    info.components = cinfo.num_components;
    info.colorSpace = cinfo.jpeg_color_space;
    info.progressive = cinfo.progressive_mode != 0;
    if (decodePixels) {
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
        info.rgb.resize(stride * cinfo.output_height);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = info.rgb.data() + stride * cinfo.output_scanline;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        info.warnings = err.base.num_warnings;
    }
    jpeg_destroy_decompress(&cinfo);
    info.ok = true;
    return info;
}

JpegInfo DecodeAsset(const char* name) {
    JpegInfo info = ReadJpeg(assets::Get(name), true);
    EXPECT_TRUE(info.ok) << name << ": " << info.error;
    return info;
}

// Mean absolute difference, over all rows and channels, of columns a and b.
double ColumnDifference(const JpegInfo& img, int a, int b) {
    double sum = 0;
    for (int y = 0; y < img.height; ++y)
        for (int c = 0; c < 3; ++c) {
            const uint8_t* row = &img.rgb[static_cast<size_t>(y) * img.width * 3];
            sum += std::abs(row[a * 3 + c] - row[b * 3 + c]);
        }
    return sum / (img.height * 3.0);
}

TEST(Assets, EveryPictureHasItsSizeAndFormat) {
    struct Case {
        const char* name;
        int width, height;
        bool progressive;
    };
    const Case cases[] = {
        {"panorama_2048", 2048, 2048, false}, {"panorama_1024", 1024, 1024, false},
        {"notice_medium", 610, 80, false},    {"notice_low", 610, 80, false},
        {"key_chart", 650, 286, true},        {"icon", 48, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegInfo info = ReadJpeg(assets::Get(c.name), false);
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.progressive, c.progressive);
        EXPECT_EQ(info.components, 3);
        EXPECT_EQ(info.colorSpace, JCS_YCbCr);
    }
}

// The program reads only the headers of its own pictures when it loads them:
// here every one of them is decoded through to its end, without a warning.
TEST(Assets, EveryPictureDecodesWholeWithoutAWarning) {
    for (const char* name : {"panorama_2048", "panorama_1024", "notice_medium", "notice_low", "key_chart", "icon"}) {
        SCOPED_TRACE(name);
        const JpegInfo info = ReadJpeg(assets::Get(name), true);
        ASSERT_TRUE(info.ok) << info.error;
        EXPECT_EQ(info.rgb.size(), static_cast<size_t>(info.width) * info.height * 3);
        EXPECT_EQ(info.warnings, 0);
    }
}

TEST(Assets, PanoramaJoinsAtItsEdgesAndIsCalmAtThePoles) {
    JpegInfo pano = DecodeAsset("panorama_1024");
    ASSERT_EQ(pano.rgb.size(), size_t{1024} * 1024 * 3);

    // Longitude 360 meets longitude 0: the last column must continue into the
    // first as smoothly as any column continues into its neighbour.
    const double seam = ColumnDifference(pano, 0, pano.width - 1);
    const double neighbours = ColumnDifference(pano, pano.width / 2, pano.width / 2 + 1);
    EXPECT_LT(seam, 3.0);
    EXPECT_LT(seam, 2 * neighbours + 1.0);

    // The top row is one point, the zenith, and the bottom row the nadir: each
    // must be one colour, or the pole of the sphere shows a pinched star.
    for (int y : {0, pano.height - 1}) {
        SCOPED_TRACE(y == 0 ? "zenith" : "nadir");
        const uint8_t* row = &pano.rgb[static_cast<size_t>(y) * pano.width * 3];
        for (int c = 0; c < 3; ++c) {
            int lo = 255, hi = 0;
            for (int x = 0; x < pano.width; ++x) {
                lo = std::min<int>(lo, row[x * 3 + c]);
                hi = std::max<int>(hi, row[x * 3 + c]);
            }
            EXPECT_LE(hi - lo, 6) << "channel " << c;
        }
    }
}

TEST(Assets, BothPanoramasShowTheSameScene) {
    JpegInfo big = DecodeAsset("panorama_2048");
    JpegInfo small = DecodeAsset("panorama_1024");
    ASSERT_EQ(big.width, 2 * small.width);
    ASSERT_EQ(big.height, 2 * small.height);

    double sum = 0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int yy, int xx) { return big.rgb[(static_cast<size_t>(yy) * big.width + xx) * 3 + c]; };
                double mean = (at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4.0;
                sum += std::fabs(mean - small.rgb[(static_cast<size_t>(y) * small.width + x) * 3 + c]);
            }
    EXPECT_LT(sum / (small.width * small.height * 3.0), 3.0);
}

}  // namespace

// The temporary bitmap file of the panorama texture and its reader.
//
// The chosen picture is saved as a 24-bit bitmap file and read back here into
// the rows the upload takes: bottom row first, B, G, R, each row filled out
// to a multiple of 4 bytes (the unpack alignment of the upload). Nothing the
// file says is trusted: a step whose sizes are negative, zero, overflow 32
// bits or ask for more than the file holds fails and leaves the pixels empty.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// Fixed names directly under C:\ (a private per-user folder on this system).
inline constexpr std::string_view kTextureTempDirectory = "C:\\velunra.tmp";
inline constexpr std::string_view kTextureTempFile = "C:\\velunra.tmp\\panorama.bmp";

// BITMAPFILEHEADER, 14 bytes in the file.
struct BitmapFileHeader {
    uint16_t bfType = 0;
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 0;
};

// BITMAPINFOHEADER, 40 bytes in the file.
struct BitmapInfoHeader {
    int32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    int16_t biPlanes = 0;
    int16_t biBitCount = 0;
    int32_t biCompression = 0;
    int32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    int32_t biClrUsed = 0;
    int32_t biClrImportant = 0;
};

// Bytes that a vector leaves as they come from the heap, for a buffer that is
// read over whole at once: 12 MB of zeros would be written for nothing.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelRows = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct TextureBitmap {
    BitmapFileHeader fileHeader;
    BitmapInfoHeader infoHeader;
    int16_t bytesPerPixel = 0;
    // Bytes of the colour table that were read and dropped (files below 24 bits).
    int64_t colourTableBytes = 0;
    // The rows as they lie in the file; empty when they could not be read.
    PixelRows pixels;

    // The size to upload: the header's when the pixels hold the whole image
    // at 3 bytes a pixel with rows aligned to 4 bytes, else 0 x 0.
    int32_t UploadWidth() const;
    int32_t UploadHeight() const;
    // Gives the pixel memory back.
    void FreePixels();
};

// Bytes in a row of a 24-bit bitmap file: 3 a pixel, filled out to 4.
int64_t BitmapRowBytes(int64_t width);

// Reads the bitmap file at path (a program path) under fileNumber, in steps:
// open, the file header, the information header, the colour table when the
// file has fewer than 24 bits a pixel, the bytes per pixel, the pixel rows
// from the current position, close. A failing step is skipped and the next
// one runs; never throws for anything in or about the file.
//
// Only 3 bytes a pixel can be uploaded as BGR rows: for any other depth the
// headers (and a colour table) are read, but the pixel step fails.
TextureBitmap ReadTextureBitmap(int16_t fileNumber, std::string_view path);

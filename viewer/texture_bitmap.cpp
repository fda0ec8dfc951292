#include "viewer/texture_bitmap.h"

#include <array>
#include <limits>

#include "forms/files.h"
#include "forms/runtime.h"

namespace {

// "Input past end of file": the file holds less than a step needs.
constexpr int errPastEnd = 62;

[[noreturn]] void PastEnd() { throw forms::RuntimeError(errPastEnd, "Input past end of file"); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
int16_t S16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Reads exactly n bytes; a short read fails the step.
template <size_t N>
std::array<uint8_t, N> ReadExactly(int16_t fileNumber) {
    std::array<uint8_t, N> bytes{};
    if (forms::Get(fileNumber, std::span<uint8_t>(bytes)) != N) PastEnd();
    return bytes;
}

// What the file holds from the current position on.
int64_t Remaining(int16_t fileNumber) {
    const int64_t left = forms::LOF(fileNumber) - (forms::Seek(fileNumber) - 1);
    return left > 0 ? left : 0;
}

void ReadFileHeader(int16_t fileNumber, BitmapFileHeader& h) {
    const auto b = ReadExactly<14>(fileNumber);
    h.bfType = U16(&b[0]);
    h.bfSize = U32(&b[2]);
    h.bfReserved1 = U16(&b[6]);
    h.bfReserved2 = U16(&b[8]);
    h.bfOffBits = U32(&b[10]);
}

void ReadInfoHeader(int16_t fileNumber, BitmapInfoHeader& h) {
    const auto b = ReadExactly<40>(fileNumber);
    h.biSize = S32(&b[0]);
    h.biWidth = S32(&b[4]);
    h.biHeight = S32(&b[8]);
    h.biPlanes = S16(&b[12]);
    h.biBitCount = S16(&b[14]);
    h.biCompression = S32(&b[16]);
    h.biSizeImage = S32(&b[20]);
    h.biXPelsPerMeter = S32(&b[24]);
    h.biYPelsPerMeter = S32(&b[28]);
    h.biClrUsed = S32(&b[32]);
    h.biClrImportant = S32(&b[36]);
}

// The colour table between the headers and the rows: biClrUsed entries of 4
// bytes, or 2^biBitCount when biClrUsed is 0. Read and dropped.
void ReadColourTable(int16_t fileNumber, const BitmapInfoHeader& h, int64_t& tableBytes) {
    if (h.biBitCount <= 0 || h.biClrUsed < 0) throw forms::RuntimeError(forms::errInvalidPicture);
    const int64_t entries = h.biClrUsed != 0 ? h.biClrUsed : int64_t{1} << h.biBitCount;  // biBitCount < 24
    const int64_t bytes = entries * 4;
    if (bytes > Remaining(fileNumber)) PastEnd();
    std::vector<uint8_t> table(static_cast<size_t>(bytes));
    if (forms::Get(fileNumber, std::span<uint8_t>(table)) != table.size()) PastEnd();
    tableBytes = bytes;
}

void ReadPixels(int16_t fileNumber, const BitmapInfoHeader& h, int16_t bytesPerPixel, PixelRows& pixels) {
    // The rows go to the upload as 3-byte BGR pixels: nothing else fits it.
    if (bytesPerPixel != 3) throw forms::RuntimeError(forms::errInvalidPicture);
    if (h.biWidth <= 0 || h.biHeight <= 0) throw forms::RuntimeError(forms::errInvalidPicture);
    // The size of the buffer is a 32-bit signed number.
    const int64_t size = BitmapRowBytes(h.biWidth) * h.biHeight;
    if (size > std::numeric_limits<int32_t>::max()) throw forms::RuntimeError(forms::errOverflow);
    if (size > Remaining(fileNumber)) PastEnd();
    PixelRows rows(static_cast<size_t>(size));  // read over whole below
    if (forms::Get(fileNumber, std::span<uint8_t>(rows)) != rows.size()) PastEnd();
    pixels = std::move(rows);
}

}  // namespace

int64_t BitmapRowBytes(int64_t width) { return (width * 3 + 3) / 4 * 4; }

int32_t TextureBitmap::UploadWidth() const { return UploadHeight() > 0 ? infoHeader.biWidth : 0; }

int32_t TextureBitmap::UploadHeight() const {
    const int64_t w = infoHeader.biWidth, h = infoHeader.biHeight;
    if (pixels.empty() || bytesPerPixel != 3 || w <= 0 || h <= 0) return 0;
    // What the upload reads at an unpack alignment of 4.
    const int64_t needed = BitmapRowBytes(w) * (h - 1) + w * 3;
    return needed <= static_cast<int64_t>(pixels.size()) ? infoHeader.biHeight : 0;
}

void TextureBitmap::FreePixels() { PixelRows().swap(pixels); }

TextureBitmap ReadTextureBitmap(int16_t fileNumber, std::string_view path) {
    using forms::Skip;
    TextureBitmap b;
    bool opened = false;
    Skip([&] {
        forms::OpenBinaryRead(fileNumber, path);
        opened = true;
    });
    Skip([&] { ReadFileHeader(fileNumber, b.fileHeader); });
    Skip([&] { ReadInfoHeader(fileNumber, b.infoHeader); });
    if (b.infoHeader.biBitCount < 24) Skip([&] { ReadColourTable(fileNumber, b.infoHeader, b.colourTableBytes); });
    Skip([&] { b.bytesPerPixel = forms::CInt(b.infoHeader.biBitCount / 8.0); });
    Skip([&] { ReadPixels(fileNumber, b.infoHeader, b.bytesPerPixel, b.pixels); });
    // Only our own file: the number may belong to another file when ours did not open.
    if (opened) Skip([&] { forms::Close(fileNumber); });
    return b;
}

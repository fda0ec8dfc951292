#include "forms/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "assets/assets.h"
#include "forms/paths.h"
#include "forms/runtime.h"

namespace forms {

// ---------------------------------------------------------------- decoding

namespace {

// libjpeg reports errors through error_exit, which must not return: jump back
// to the decoder instead of letting the library end the process.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int msgLevel) {
    // A file that ends early decodes to grey: count that as a broken picture.
    // Other warnings (stray bytes between markers and the like) are harmless.
    if (msgLevel < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(cinfo);
}

void JpegSilent(j_common_ptr) {}

// Decodes into out (sized here). Nothing with a destructor lives in this
// frame, so the long jump out of the library skips no clean-up; out belongs to
// the caller. Returns false for data that does not decode.
bool DecodeJpeg(std::span<const uint8_t> data, std::vector<uint8_t>& out, int& width, int& height) {
    jpeg_decompress_struct cinfo{};  // zeroed: destroying it before it was made does nothing
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.emit_message = JpegMessage;
    err.mgr.output_message = JpegSilent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    try {
        out.resize(stride * cinfo.output_height);
    } catch (const std::bad_alloc&) {
        jpeg_destroy_decompress(&cinfo);
        throw RuntimeError(errOutOfMemory);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

Picture Picture::FromJpeg(std::span<const uint8_t> data) {
    if (data.empty()) throw RuntimeError(errInvalidPicture);
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    if (!DecodeJpeg(data, rgb, width, height) || width <= 0 || height <= 0) throw RuntimeError(errInvalidPicture);
    return FromRgb(width, height, std::move(rgb));
}

Picture Picture::FromRgb(int width, int height, std::vector<uint8_t> rgb) {
    if (width <= 0 || height <= 0 ||
        rgb.size() != static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3)
        throw RuntimeError(errInvalidPicture);
    Picture p;
    auto d = std::make_shared<Data>();
    d->width = width;
    d->height = height;
    d->rgb = std::move(rgb);
    p.data_ = std::move(d);
    return p;
}

int Picture::Width() const { return data_ ? data_->width : 0; }
int Picture::Height() const { return data_ ? data_->height : 0; }
std::span<const uint8_t> Picture::Rgb() const {
    return data_ ? std::span<const uint8_t>(data_->rgb) : std::span<const uint8_t>();
}

Picture LoadEmbeddedPicture(std::string_view name) {
    std::span<const uint8_t> bytes = assets::Get(name);
    if (bytes.empty()) throw RuntimeError(errInvalidPicture, "Invalid picture: no embedded picture " + std::string(name));
    return Picture::FromJpeg(bytes);
}

// ---------------------------------------------------------------- saving

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The error number for a failed create/write/rename of the file.
int SaveError(int e) { return e == ENOENT || e == ENOTDIR ? errPathNotFound : errPathFileAccess; }

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// A new file next to the target, under a name no one else uses; the finished
// file is renamed over the target, so a failure never leaves a half-written
// bitmap under the target's name.
int CreateSibling(const std::string& target, std::string& name) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = dir + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".part";
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void SavePicture(const Picture& picture, std::string_view path) {
    if (picture.Empty()) throw RuntimeError(errInvalidPicture);
    const uint64_t width = static_cast<uint64_t>(picture.Width());
    const uint64_t height = static_cast<uint64_t>(picture.Height());
    const uint64_t stride = (width * 3 + 3) / 4 * 4;
    const uint64_t imageBytes = stride * height;
    if (54 + imageBytes > 0xFFFFFFFFull || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        throw RuntimeError(errInvalidPicture, "Invalid picture: too large for a bitmap file");

    const std::string target = HostPath(path);
    std::string partName;
    int fd = CreateSibling(target, partName);
    if (fd < 0) throw RuntimeError(SaveError(errno));

    int failure = 0;
    {
        uint8_t h[54] = {};
        h[0] = 'B';
        h[1] = 'M';
        Put32(h + 2, static_cast<uint32_t>(54 + imageBytes));  // bfSize
        Put32(h + 10, 54);                                       // bfOffBits
        Put32(h + 14, 40);                                       // biSize
        Put32(h + 18, static_cast<uint32_t>(width));
        Put32(h + 22, static_cast<uint32_t>(height));           // positive: bottom row first
        Put16(h + 26, 1);                                        // biPlanes
        Put16(h + 28, 24);                                       // biBitCount
        Put32(h + 34, static_cast<uint32_t>(imageBytes));       // biSizeImage
        // Compression, resolution and colour counts stay 0.
        if (!WriteAll(fd, h, sizeof h)) failure = errno ? errno : EIO;
    }

    // Rows go out in chunks of about a megabyte.
    const std::span<const uint8_t> rgb = picture.Rgb();
    const size_t rowsPerChunk = std::max<size_t>(1, (1u << 20) / stride);
    std::vector<uint8_t> chunk;
    for (uint64_t done = 0; !failure && done < height;) {
        const size_t rows = std::min<uint64_t>(rowsPerChunk, height - done);
        chunk.assign(rows * stride, 0);  // zeros are the row padding
        for (size_t r = 0; r < rows; ++r) {
            const uint64_t pictureRow = height - 1 - (done + r);  // bottom row first
            const uint8_t* src = rgb.data() + pictureRow * width * 3;
            uint8_t* dst = chunk.data() + r * stride;
            for (uint64_t x = 0; x < width; ++x) {
                dst[3 * x + 0] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x + 0];
            }
        }
        if (!WriteAll(fd, chunk.data(), chunk.size())) failure = errno ? errno : EIO;
        done += rows;
    }

    if (close(fd) != 0 && !failure) failure = errno ? errno : EIO;
    if (!failure && rename(partName.c_str(), target.c_str()) != 0) failure = errno ? errno : EIO;
    if (failure) {
        unlink(partName.c_str());
        throw RuntimeError(SaveError(failure));
    }
}

}  // namespace forms

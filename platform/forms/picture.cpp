#include "forms/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
// to the call into the library instead of letting it end the process.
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

// One decode, a row at a time. Every call into the library sits in a member
// whose frame holds nothing with a destructor, so the long jump out of the
// library skips no clean-up; the caller may use anything it likes between
// the calls.
class JpegDecoder {
public:
    JpegDecoder() {
        cinfo_.err = jpeg_std_error(&err_.mgr);
        err_.mgr.error_exit = JpegErrorExit;
        err_.mgr.emit_message = JpegMessage;
        err_.mgr.output_message = JpegSilent;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&cinfo_); }  // safe also before creation (zeroed)
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the header only: the size, and colours that decode to three channels.
    bool ReadHeader(std::span<const uint8_t> data) {
        if (setjmp(err_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        jpeg_mem_src(&cinfo_, data.data(), static_cast<unsigned long>(data.size()));
        jpeg_read_header(&cinfo_, TRUE);
        const J_COLOR_SPACE c = cinfo_.jpeg_color_space;
        return (c == JCS_GRAYSCALE || c == JCS_YCbCr || c == JCS_RGB) && cinfo_.image_width > 0 &&
               cinfo_.image_height > 0;
    }
    // Reads the header and starts the decode into channels at 1/scale of the size.
    bool Start(std::span<const uint8_t> data, unsigned scale, J_COLOR_SPACE channels) {
        if (!ReadHeader(data)) return false;
        if (setjmp(err_.jump)) return false;
        cinfo_.out_color_space = channels;
        cinfo_.scale_num = 1;
        cinfo_.scale_denom = scale;
        jpeg_start_decompress(&cinfo_);
        return cinfo_.output_components == 3 && cinfo_.output_width > 0 && cinfo_.output_height > 0;
    }
    bool ReadRow(uint8_t* row) {
        if (setjmp(err_.jump)) return false;
        JSAMPROW rows[1] = {row};
        return jpeg_read_scanlines(&cinfo_, rows, 1) == 1;
    }
    bool Finish() {
        if (setjmp(err_.jump)) return false;
        jpeg_finish_decompress(&cinfo_);
        return true;
    }
    int Width() const { return static_cast<int>(cinfo_.output_width); }
    int Height() const { return static_cast<int>(cinfo_.output_height); }
    // The size at scale 1.
    int FullWidth() const { return static_cast<int>(cinfo_.image_width); }
    int FullHeight() const { return static_cast<int>(cinfo_.image_height); }

private:
    jpeg_decompress_struct cinfo_{};
    JpegError err_{};
};

}  // namespace

Picture Picture::FromJpeg(std::span<const uint8_t> data) {
    std::vector<uint8_t> owned(data.begin(), data.end());
    const std::span<const uint8_t> bytes(owned);
    return FromJpegBytes(bytes, std::move(owned), true);
}

Picture Picture::FromProgramJpeg(std::span<const uint8_t> data) { return FromJpegBytes(data, {}, false); }

Picture Picture::FromJpegBytes(std::span<const uint8_t> data, std::vector<uint8_t> owned, bool wholeStream) {
    if (data.empty()) throw RuntimeError(errInvalidPicture);
    JpegDecoder d;
    if (wholeStream) {
        // The whole stream is read, so a broken or cut file shows now; at 1/8
        // of the size that costs a third of a full decode and no memory to
        // speak of.
        if (!d.Start(data, 8, JCS_RGB)) throw RuntimeError(errInvalidPicture);
        std::vector<uint8_t> row(static_cast<size_t>(d.Width()) * 3);
        for (int y = 0; y < d.Height(); ++y)
            if (!d.ReadRow(row.data())) throw RuntimeError(errInvalidPicture);
        if (!d.Finish()) throw RuntimeError(errInvalidPicture);
    } else if (!d.ReadHeader(data)) {
        throw RuntimeError(errInvalidPicture);
    }
    Picture p;
    auto pictureData = std::make_shared<Data>();
    pictureData->width = d.FullWidth();
    pictureData->height = d.FullHeight();
    pictureData->ownedJpeg = std::move(owned);  // a vector's bytes stay where they are when it moves
    pictureData->jpeg = data;
    p.data_ = std::move(pictureData);
    return p;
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

void Picture::DecodeRows(Channels order, const std::function<uint8_t*(int y)>& rowAt,
                         const std::function<bool(int y)>& rowDone) const {
    if (!data_) return;
    const int width = data_->width;
    if (data_->jpeg.empty()) {
        const uint8_t* src = data_->rgb.data();
        for (int y = 0; y < data_->height; ++y, src += 3 * static_cast<size_t>(width)) {
            uint8_t* dst = rowAt(y);
            if (order == Channels::Rgb) {
                std::memcpy(dst, src, 3 * static_cast<size_t>(width));
            } else {
                for (int x = 0; x < width; ++x) {
                    dst[3 * x + 0] = src[3 * x + 2];
                    dst[3 * x + 1] = src[3 * x + 1];
                    dst[3 * x + 2] = src[3 * x + 0];
                }
            }
            if (!rowDone(y)) return;
        }
        return;
    }
    // libjpeg-turbo writes either order itself, the same pixels.
    JpegDecoder d;
    if (!d.Start(data_->jpeg, 1, order == Channels::Rgb ? JCS_RGB : JCS_EXT_BGR)) throw RuntimeError(errInvalidPicture);
    for (int y = 0; y < d.Height(); ++y) {
        if (!d.ReadRow(rowAt(y))) throw RuntimeError(errInvalidPicture);
        if (!rowDone(y)) return;
    }
    if (!d.Finish()) throw RuntimeError(errInvalidPicture);
}

std::vector<uint8_t> Picture::DecodeRgb() const {
    const size_t stride = static_cast<size_t>(Width()) * 3;
    std::vector<uint8_t> rgb(stride * static_cast<size_t>(Height()));
    DecodeRows(
        Channels::Rgb, [&](int y) { return rgb.data() + static_cast<size_t>(y) * stride; }, [](int) { return true; });
    return rgb;
}

Picture LoadEmbeddedPicture(std::string_view name) {
    std::span<const uint8_t> bytes = assets::Get(name);
    if (bytes.empty()) throw RuntimeError(errInvalidPicture, "Invalid picture: no embedded picture " + std::string(name));
    return Picture::FromProgramJpeg(bytes);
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

// The error number for a failed create/write of the file.
int SaveError(int e) { return e == ENOENT || e == ENOTDIR ? errPathNotFound : errPathFileAccess; }

bool WriteAllAt(int fd, const uint8_t* p, size_t n, uint64_t offset) {
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        offset += static_cast<uint64_t>(w);
        n -= static_cast<size_t>(w);
    }
    return true;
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

    // The file is made anew under its own name, so a run that dies during the
    // save leaves nothing but that name, which the next save or Kill removes;
    // and what was there (a link, another name of someone's file) is never
    // written through.
    const OpenedPath target = OpenPath(path);
    const int folder = target.folder.Get();
    const char* name = target.name.c_str();
    if (unlinkat(folder, name, 0) != 0 && errno != ENOENT) throw RuntimeError(SaveError(errno));
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          target.onDrive ? 0600 : 0666);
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
        if (!WriteAllAt(fd, h, sizeof h, 0)) failure = errno ? errno : EIO;
    }

    // The rows come top row first and go into the file from its end, a band
    // of about 256 KB at a time. In the band's buffer a row lies where it
    // will lie in the file: picture row bandTop + r at row N - 1 - r, so the
    // n rows of a band are the buffer's last n rows and one run of the file.
    const uint64_t bandRows = std::clamp<uint64_t>((256u << 10) / stride, 1, height);
    std::vector<uint8_t> band;
    uint64_t bandTop = 0, inBand = 0;
    auto flush = [&] {
        const uint64_t fileRow = height - bandTop - inBand;
        const uint64_t skip = (bandRows - inBand) * stride;
        if (!WriteAllAt(fd, band.data() + skip, band.size() - skip, 54 + fileRow * stride))
            failure = errno ? errno : EIO;
        bandTop += inBand;
        inBand = 0;
    };
    int decodeError = 0;
    if (!failure) {
        band.assign(bandRows * stride, 0);  // zeros are the row padding, never written over
        try {
            picture.DecodeRows(
                Picture::Channels::Bgr, [&](int) { return band.data() + (bandRows - 1 - inBand) * stride; },
                [&](int) {
                    if (++inBand == bandRows) flush();
                    return failure == 0;
                });
            if (!failure && inBand > 0) flush();
        } catch (const RuntimeError& e) {
            decodeError = e.number();
        }
    }

    if (close(fd) != 0 && !failure) failure = errno ? errno : EIO;
    if (failure || decodeError) {
        unlinkat(folder, name, 0);
        throw RuntimeError(decodeError ? decodeError : SaveError(failure));
    }
}

}  // namespace forms

// Picture objects of the forms run time: pictures held by picture boxes,
// loaded from the embedded JPEG files, drawn and saved as bitmap files.
//
// A picture from a JPEG stays compressed: it is decoded when it is drawn or
// saved, a row at a time, and the decoded pixels go again after that use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace forms {

class Picture {
public:
    Picture() = default;

    // A JPEG (baseline or progressive; colour or grey), decoded with
    // libjpeg-turbo. The data is copied and checked through to its end
    // (cheaply, at a reduced scale): RuntimeError 481 "Invalid picture" for
    // data that does not decode.
    static Picture FromJpeg(std::span<const uint8_t> data);
    // A JPEG whose bytes live as long as the program and were checked through
    // when it was built (the embedded pictures): not copied, and read only as
    // far as its header now (481 when that does not read). A scan that does
    // not decode shows where the picture is decoded: ForEachRow, DecodeRows
    // and SavePicture raise 481 there.
    static Picture FromProgramJpeg(std::span<const uint8_t> data);
    // A picture from pixel rows, top row first, 3 bytes a pixel (R, G, B).
    static Picture FromRgb(int width, int height, std::vector<uint8_t> rgb);

    bool Empty() const { return !data_; }
    int Width() const;   // pixels; 0 when empty
    int Height() const;  // pixels; 0 when empty

    // Decodes the rows one after another, top row first, R, G, B or B, G, R,
    // straight into the memory that rowAt(y) gives for row y (Width() * 3
    // bytes): the whole picture need never be held at once. rowDone(y)
    // follows once the row is there and returns false to stop. Nothing
    // happens for an empty picture; 481 when the data does not decode after all.
    enum class Channels { Rgb, Bgr };
    void DecodeRows(Channels order, const std::function<uint8_t*(int y)>& rowAt,
                    const std::function<bool(int y)>& rowDone) const;
    // The whole picture, decoded for the caller: top row first, left to
    // right, R, G, B; Width() * Height() * 3 bytes (none when empty).
    std::vector<uint8_t> DecodeRgb() const;

private:
    struct Data {
        int width = 0, height = 0;
        std::vector<uint8_t> ownedJpeg;  // the JPEG's bytes unless they live as long as the program
        std::span<const uint8_t> jpeg;   // the JPEG, or empty for a picture of pixels
        std::vector<uint8_t> rgb;        // the pixels of a picture made from them
    };
    static Picture FromJpegBytes(std::span<const uint8_t> data, std::vector<uint8_t> owned, bool wholeStream);

    std::shared_ptr<const Data> data_;
};

// LoadPicture of an embedded picture (assets/<name>.jpg), a program JPEG
// (FromProgramJpeg). Throws 481 when there is no such picture or its header
// does not read.
Picture LoadEmbeddedPicture(std::string_view name);

// SavePicture: writes the picture as a 24-bit Windows bitmap file (14-byte
// file header, 40-byte information header, bottom row first, B, G, R, rows
// padded with zeros to 4 bytes). The path is a program path (forms::HostPath).
// The file is made anew under its own name (a file or link there is removed
// first, never written through); rows go to it as they are decoded, so the
// bottom row, decoded last, lands at the file's end. A save that fails
// removes what it wrote.
// Throws RuntimeError (75 path/file access, 76 path not found, 481 for an
// empty picture or one that does not decode) when it cannot.
void SavePicture(const Picture& picture, std::string_view path);

}  // namespace forms

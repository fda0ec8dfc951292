// Picture objects of the forms run time: decoded pictures held by picture
// boxes, loaded from the embedded JPEG files, saved as bitmap files.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace forms {

class Picture {
public:
    Picture() = default;

    // Decodes a JPEG (baseline or progressive) with libjpeg-turbo.
    // Throws RuntimeError 481 "Invalid picture" for data it cannot decode.
    static Picture FromJpeg(std::span<const uint8_t> data);
    // A picture from pixel rows, top row first, 3 bytes a pixel (R, G, B).
    static Picture FromRgb(int width, int height, std::vector<uint8_t> rgb);

    bool Empty() const { return !data_; }
    int Width() const;   // pixels; 0 when empty
    int Height() const;  // pixels; 0 when empty
    // Top row first, left to right, R, G, B; Width() * Height() * 3 bytes.
    std::span<const uint8_t> Rgb() const;

private:
    struct Data {
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
    };
    std::shared_ptr<const Data> data_;
};

// LoadPicture of an embedded picture (assets/<name>.jpg). Throws 481 when
// there is no such picture or it does not decode.
Picture LoadEmbeddedPicture(std::string_view name);

// SavePicture: writes the picture as a 24-bit Windows bitmap file (14-byte
// file header, 40-byte information header, bottom row first, B, G, R, rows
// padded with zeros to 4 bytes). The path is a program path (forms::HostPath).
// Throws RuntimeError (75 path/file access, 76 path not found, 481 for an
// empty picture) when it cannot.
void SavePicture(const Picture& picture, std::string_view path);

}  // namespace forms

#pragma once
// The picture the band is drawn on, and the error of the band's steps.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kadrello {

// Raised by the band's steps (drawInfoBand and its parts) when the sheet cannot be decoded as a
// JPEG, when no face with Korean glyphs is installed, or when the new sheet cannot be encoded or
// written. The sheet on disk is then exactly as it was before.
class InfoHeaderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A 24-bit picture, rows top to bottom, 3 bytes (R, G, B) per pixel, no padding.
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t *at(int x, int y) {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
    const std::uint8_t *at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

}  // namespace kadrello

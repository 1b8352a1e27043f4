#pragma once
// Sheets as the tests look at them: a JPEG decoded by libgd into an image
// that frees itself. Free of the engine's headers, so that both the tests of
// the export and those of the engine's insides can include it.

#include <gd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace engine_test {

struct ImageDestroyer {
    void operator()(gdImage *image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageDestroyer>;

// The JPEG at `path` decoded by libgd, or null.
inline Image loadJpeg(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    Image image(gdImageCreateFromJpeg(file));
    std::fclose(file);
    return image;
}

}  // namespace engine_test

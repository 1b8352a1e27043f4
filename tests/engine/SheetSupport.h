#pragma once
// Helpers of the engine's end-to-end tests: one call of the export with
// readable defaults, fixture paths, scratch folders and decoded sheets.
// Sources including this see the export and so not the namespace `tavolix`.

#include "engine/tavolix.h"
#include "tests/engine/DecodedJpeg.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace sheet_test {

inline std::string fixture(const std::string &name) {
    return std::string(KADRELLO_FIXTURES_DIR) + "/" + name;
}

// A scratch folder removed with everything in it when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tavolix-") + (info ? info->name() : "test") + "-" +
                           std::to_string(::getpid());
        for (char &c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        m_path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(m_path);
        std::filesystem::create_directories(m_path);
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

// One call of the export. Texts are pointers so that a test can pass null.
struct SheetCall {
    int32_t sheetWidth = 0;
    int32_t spacing = 5;
    int32_t blankThreshold = 100;
    int32_t skipBegin = 0;
    int32_t skipEnd = 0;
    int32_t columns = 3;
    int32_t rows = 2;
    int32_t minCellHeight = 0;
    int32_t jpegQuality = 90;
    int32_t stampPosition = 0;
    int32_t shotInterval = 0;
    const char *stampColor = "FFFFFF";
    const char *shadowColor = "000000";
    const char *fontPath = "gulim.ttc";
    int32_t fontSize = 0;
    int32_t stampShadow = 0;
    const char *backgroundColor = "3C1E50";
    const char *outputPath = nullptr;
    const char *videoPath = nullptr;

    int32_t run() const {
        return tavolix(sheetWidth, spacing, blankThreshold, skipBegin, skipEnd, columns, rows,
                       minCellHeight, jpegQuality, stampPosition, shotInterval, stampColor,
                       shadowColor, fontPath, fontSize, stampShadow, backgroundColor, outputPath,
                       videoPath);
    }
};

using engine_test::Image;
using engine_test::loadJpeg;

inline std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string &path) { return std::filesystem::exists(path); }

// Largest channel difference between a pixel and an RGB colour.
inline int channelDistance(int pixel, int red, int green, int blue) {
    const int dr = std::abs(gdTrueColorGetRed(pixel) - red);
    const int dg = std::abs(gdTrueColorGetGreen(pixel) - green);
    const int db = std::abs(gdTrueColorGetBlue(pixel) - blue);
    return std::max(dr, std::max(dg, db));
}

// Share of the pixels in the rectangle that differ clearly from the colour.
inline double shareUnlike(gdImage *image, int x0, int y0, int width, int height, int red, int green,
                          int blue) {
    long unlike = 0;
    long all = 0;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            ++all;
            if (channelDistance(gdImageGetTrueColorPixel(image, x, y), red, green, blue) > 40) {
                ++unlike;
            }
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(unlike) / static_cast<double>(all);
}

}  // namespace sheet_test

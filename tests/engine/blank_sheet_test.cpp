// A whole sheet of a video that starts black: the blank check keeps the black
// pictures off the sheet and the cells stay in time order.

#include "engine/tavolix.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

struct GdImageDeleter {
    void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using GdImage = std::unique_ptr<gdImage, GdImageDeleter>;

GdImage loadJpeg(const std::filesystem::path &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    GdImage image(gdImageCreateFromJpeg(file));
    std::fclose(file);
    return image;
}

struct Mean {
    double red = 0, green = 0, blue = 0;
    double luminance() const { return 0.299 * red + 0.587 * green + 0.114 * blue; }
};

Mean meanColour(gdImagePtr image, int left, int top, int right, int bottom) {
    Mean mean;
    long count = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const int pixel = gdImageTrueColorPixel(image, x, y);
            mean.red += gdTrueColorGetRed(pixel);
            mean.green += gdTrueColorGetGreen(pixel);
            mean.blue += gdTrueColorGetBlue(pixel);
            ++count;
        }
    }
    mean.red /= double(count);
    mean.green /= double(count);
    mean.blue /= double(count);
    return mean;
}

TEST(BlankSheet, BlackStartLeavesNoBlackCellAndKeepsTimeOrder) {
    // black_ramp.mp4: 160x120, 120 s, black until 40 s; after that a noisy
    // picture under a flat strip (rows 0..19) whose level rises with time.
    const std::filesystem::path video =
        std::filesystem::path(KADRELLO_FIXTURES_DIR) / "black_ramp.mp4";
    ASSERT_TRUE(std::filesystem::exists(video)) << "fixture missing: " << video;
    const std::filesystem::path output =
        std::filesystem::path(testing::TempDir()) / "blank_sheet_test.jpg";
    std::filesystem::remove(output);

    // 2 columns x 3 rows over 120 s: step 17 s, nudge 1 s; blankThreshold 80.
    const int spacing = 4;
    const int32_t result = tavolix(0, spacing, 80, 0, 0, 2, 3, 0, 0, 0, 0, "FFFFFF", "000000",
                                   nullptr, 0, 0, "0000FF", output.c_str(), video.c_str());
    ASSERT_EQ(result, TAVOLIX_OK);

    const GdImage sheet = loadJpeg(output);
    ASSERT_NE(sheet, nullptr);
    // Cells keep the display size: 160x120, two to a row.
    const int cellWidth = 160, cellHeight = 120;
    ASSERT_EQ(gdImageSX(sheet.get()), 3 * spacing + 2 * cellWidth);
    const int rows = (gdImageSY(sheet.get()) - spacing) / (cellHeight + spacing);
    ASSERT_GE(rows, 1);
    ASSERT_LE(rows, 3);

    std::vector<double> stripLevels;
    bool emptySeen = false;
    for (int i = 0; i < rows * 2; ++i) {
        const int x = spacing + (i % 2) * (cellWidth + spacing);
        const int y = spacing + (i / 2) * (cellHeight + spacing);
        // Insets keep JPEG ringing at the cell borders out of the means.
        const Mean cell =
            meanColour(sheet.get(), x + 4, y + 4, x + cellWidth - 5, y + cellHeight - 5);
        const bool empty = cell.blue > 200 && cell.red < 40 && cell.green < 40;
        if (empty) {
            emptySeen = true;
            continue;
        }
        EXPECT_FALSE(emptySeen) << "cell " << i << " follows an empty cell";
        EXPECT_GT(cell.luminance(), 50.0) << "cell " << i << " is black";
        stripLevels.push_back(
            meanColour(sheet.get(), x + 4, y + 3, x + cellWidth - 5, y + 15).luminance());
    }

    // Samples after 40 s: the strip is at least 16 + 1.8 * 40 in luma.
    ASSERT_GE(stripLevels.size(), 4u) << "too few cells placed";
    EXPECT_GT(stripLevels.front(), 70.0) << "first cell shows a picture from before 40 s";
    for (std::size_t i = 1; i < stripLevels.size(); ++i) {
        EXPECT_GT(stripLevels[i], stripLevels[i - 1] + 10.0)
            << "cell " << i << " is out of time order";
    }
    std::filesystem::remove(output);
}

}  // namespace

// Blank-frame measurements on synthetic pictures.

#include "engine/blank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{128, 128, 128};

struct Rect {
    int left, top, right, bottom;  // inclusive
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    int area() const { return (right - left + 1) * (bottom - top + 1); }
};

// A packed RGB picture, rows of exactly 3 * width bytes.
class Picture {
public:
    Picture(int width, int height, Rgb fill)
        : m_width(width),
          m_height(height),
          m_bytes(std::size_t(std::max(width, 0)) * std::max(height, 0) * 3) {
        fillRect(0, 0, width - 1, height - 1, fill);
    }
    void set(int x, int y, Rgb c) {
        std::uint8_t *p = &m_bytes[(std::size_t(y) * m_width + x) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
    }
    // Inclusive rectangle, clipped to the picture.
    void fillRect(int left, int top, int right, int bottom, Rgb c) {
        for (int y = std::max(top, 0); y <= std::min(bottom, m_height - 1); ++y) {
            for (int x = std::max(left, 0); x <= std::min(right, m_width - 1); ++x) {
                set(x, y, c);
            }
        }
    }
    const std::uint8_t *data() const { return m_bytes.data(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

    double score() const { return tavolix::samenessScore(data(), m_width, m_height); }
    std::vector<float> detail(int strength = 12, float limit = 0.001f) const {
        std::vector<float> values(6, -7.0f);
        tavolix::detailCheck(data(), m_width, m_height, values.data(), limit, strength);
        return values;
    }
    bool blank(double threshold, int strength = 12) const {
        return tavolix::isBlankPicture(data(), m_width, m_height, threshold, strength);
    }

private:
    int m_width;
    int m_height;
    std::vector<std::uint8_t> m_bytes;
};

// ---------------------------------------------------------------------------
// Sameness score

TEST(SamenessScore, FlatColourScoresExactlyOne) {
    for (Rgb colour : {kBlack, kWhite, kGrey, Rgb{100, 110, 91}}) {
        for (auto [w, h] : {std::pair{334, 188}, {11, 11}, {1, 11}, {640, 360}}) {
            Picture picture(w, h, colour);
            EXPECT_EQ(picture.score(), 1.0) << w << "x" << h;
        }
    }
}

TEST(SamenessScore, WithinSharesCompareBytesWhateverChannelTheyHold) {
    // A band's thirds start n bytes apart. With n not a multiple of 3 they put
    // different channels side by side, so a saturated flat colour has no
    // within-band sameness and scores only the across part.
    struct Case {
        int width, height;
        double score;
    };
    const Case cases[] = {
        {334, 188, 0.4},  // n = 5678, n % 3 == 2
        {335, 188, 0.4},  // n = 5695, n % 3 == 1
        {333, 188, 1.0},  // n = 5661, channels line up
    };
    for (const Case &c : cases) {
        Picture picture(c.width, c.height, {255, 0, 0});
        EXPECT_EQ(picture.score(), c.score) << c.width << "x" << c.height;
        // Still blank: nothing in it survives the edge filter.
        EXPECT_TRUE(picture.blank(0.99)) << c.width << "x" << c.height;
        EXPECT_TRUE(picture.blank(1.00)) << c.width << "x" << c.height;
    }
}

TEST(SamenessScore, WithinWeightIsOneStepBelowTwoTenths) {
    // 3x11: one-row bands of three pixels; the three bands are equal (across = 1)
    // and within each band only the first byte of the three pixels agrees
    // (W = 1/3 each, W2 + W5 + W8 = 1.0 exactly). The score is then
    // 0.4 + weight, which is 0.6 with the weight one step below 0.2 and
    // 0.6000000000000001 with the double nearest to 0.2.
    Picture picture(3, 11, kBlack);
    for (int y = 0; y < 11; ++y) {
        picture.set(1, y, {0, 100, 100});
        picture.set(2, y, {0, 200, 200});
    }
    const double weight = std::nextafter(0.2, 0.0);
    ASSERT_EQ(weight, 0.19999999999999998);
    EXPECT_EQ(picture.score(), 0.4 * 1.0 + weight * 1.0);
    EXPECT_EQ(picture.score(), 0.6);
    EXPECT_NE(picture.score(), 0.4 * 1.0 + 0.2 * 1.0);
    // The last bit decides at a threshold of exactly 0.6 (60 percent).
    EXPECT_FALSE(picture.blank(60 / 100.0, 0));
    EXPECT_TRUE(picture.blank(std::nextafter(0.6, 0.0), 0));
}

TEST(SamenessScore, UnderElevenRowsOrNoColumnsIsNotANumber) {
    for (auto [w, h] : {std::pair{334, 10}, {334, 1}, {5, 0}, {0, 188}, {0, 0}}) {
        Picture picture(w, h, kBlack);
        EXPECT_TRUE(std::isnan(picture.score())) << w << "x" << h;
    }
}

// ---------------------------------------------------------------------------
// Decision

struct FlatCase {
    double threshold;
    int strength;
    bool blank;
};

TEST(IsBlankPicture, FlatColourIsBlankByScoreOrByDetail) {
    const FlatCase cases[] = {
        {0.99, 12, true},  // score 1.0 > 0.99
        {1.00, 12, true},  // score not above 1.00, but no region has an edge
        {0.99, 0, true},   // the score alone suffices
        {1.00, 0, false},  // no detail check without strength
    };
    for (Rgb colour : {kBlack, kWhite, kGrey}) {
        Picture picture(334, 188, colour);
        for (const FlatCase &c : cases) {
            EXPECT_EQ(picture.blank(c.threshold, c.strength), c.blank)
                << "threshold " << c.threshold << " strength " << c.strength;
        }
    }
}

TEST(IsBlankPicture, FlatPictureFiltersToMidGreyWithNoHits) {
    Picture picture(334, 188, kWhite);
    const std::vector<float> values = picture.detail();
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(values[k], 0.0f) << "region " << k;
    }
}

// ---------------------------------------------------------------------------
// Pictures people see: flat colour areas beside the detail check

Picture colourBars(int w, int h) {
    // Six bars side by side as a test-pattern source draws them, a thin
    // rainbow line across them and a small checker patch in one bar.
    const Rgb bars[] = {{255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                        {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};
    Picture p(w, h, kBlack);
    for (int k = 0; k < 6; ++k) {
        p.fillRect(k * w / 6, 0, (k + 1) * w / 6 - 1, h - 1, bars[k]);
    }
    for (int x = 0; x < w; ++x) {
        const int y = h / 2 - x * h / (3 * w);
        p.set(x, y, {std::uint8_t(x * 255 / w), std::uint8_t(255 - x * 255 / w), 128});
    }
    for (int y = 3 * h / 5; y < 4 * h / 5; ++y) {
        for (int x = 3 * w / 5; x < 4 * w / 5; ++x) {
            if ((x / 4 + y / 4) % 2 == 0) p.set(x, y, {96, 96, 224});
        }
    }
    return p;
}

Picture whitePageWithText(int w, int h) {
    // Lines of outlined letters, 5x7 with strokes one pixel wide, on white.
    Picture p(w, h, kWhite);
    for (int line = 6; line + 7 < h - 6; line += 11) {
        for (int x = 10; x + 5 < w - 10; x += 7) {
            if ((x / 7 + line) % 9 == 4) continue;  // a space between words
            p.fillRect(x, line, x + 4, line, kBlack);
            p.fillRect(x, line + 6, x + 4, line + 6, kBlack);
            p.fillRect(x, line, x, line + 6, kBlack);
            p.fillRect(x + 4, line + 3, x + 4, line + 6, kBlack);
        }
    }
    return p;
}

// A night street: a dark blue sky, a lit window, a figure and the street, in
// colours none of which is brighter than its surroundings on all three
// channels; `dim` divides every level (a fade towards black).
Picture darkScene(int w, int h, int dim = 1) {
    auto c = [dim](int r, int g, int b) {
        return Rgb{std::uint8_t(r / dim), std::uint8_t(g / dim), std::uint8_t(b / dim)};
    };
    Picture p(w, h, c(8, 10, 24));
    p.fillRect(0, 2 * h / 3, w - 1, h - 1, c(36, 36, 40));
    p.fillRect(w / 8, h / 5, w / 8 + w / 5, h / 5 + h / 4, c(120, 96, 40));
    p.fillRect(w / 2, h / 3, w / 2 + w / 10, h - h / 8, c(50, 40, 36));
    return p;
}

Picture blackWithCornerLogo(int w, int h) {
    // A broadcaster's mark in the top-right corner: white letters on red.
    Picture p(w, h, kBlack);
    const int left = w - w / 6, top = h / 20;
    p.fillRect(left, top, left + w / 8, top + h / 10, {200, 0, 0});
    for (int x = left + 3; x < left + w / 8 - 3; x += 5) {
        p.fillRect(x, top + 3, x + 2, top + h / 10 - 3, kWhite);
    }
    return p;
}

Picture verticalGradient(int w, int h) {
    Picture p(w, h, kBlack);
    for (int y = 0; y < h; ++y) {
        p.fillRect(0, y, w - 1, y,
                   {std::uint8_t(20 + y * 60 / h), std::uint8_t(40 + y * 90 / h),
                    std::uint8_t(90 + y * 160 / h)});
    }
    return p;
}

Picture letterboxedGrey(int w, int h) {
    Picture p(w, h, kBlack);
    p.fillRect(0, h / 8, w - 1, h - h / 8 - 1, kGrey);
    return p;
}

Picture drawnLandscape(int w, int h) {
    // Flat fills as drawn pictures have them: sky, ground, a house and its roof.
    Picture p(w, h, {110, 170, 230});
    p.fillRect(0, 2 * h / 3, w - 1, h - 1, {60, 150, 60});
    p.fillRect(w / 3, h / 3, w / 2, 2 * h / 3, {200, 160, 110});
    p.fillRect(w / 3, h / 4, w / 2, h / 3, {170, 40, 40});
    return p;
}

// Flat grey whose levels straddle a bin border (127 and 128) with noise: one area.
Picture noisyGrey(int w, int h) {
    Picture p(w, h, kBlack);
    std::mt19937 random(5u);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const auto v = std::uint8_t(124 + random() % 8);
            p.set(x, y, {v, v, v});
        }
    }
    return p;
}

struct ScenePicture {
    const char *name;
    Picture (*make)(int, int);
    int areas;        // flatColourAreas
    bool blankAt80;   // the default threshold
    bool blankAt100;  // the highest: only the detail check and the areas judge
};

TEST(IsBlankPicture, PicturesPeopleSee) {
    const ScenePicture cases[] = {
        {"colour bars", colourBars, 6, false, false},
        {"white page with text", whitePageWithText, 1, false, false},
        {"dark scene", [](int w, int h) { return darkScene(w, h); }, 3, false, false},
        {"drawn landscape", drawnLandscape, 3, false, false},  // the roof is too small
        {"faded dark scene", [](int w, int h) { return darkScene(w, h, 6); }, 0, true, true},
        {"black frame with a corner logo", blackWithCornerLogo, 1, true, true},
        {"smooth gradient", verticalGradient, 0, true, true},
        {"letterboxed flat grey", letterboxedGrey, 2, true, true},
        {"plain black", [](int w, int h) { return Picture(w, h, kBlack); }, 0, true, true},
        {"plain grey", [](int w, int h) { return Picture(w, h, kGrey); }, 0, true, true},
        {"noisy grey", noisyGrey, 0, true, true},
    };
    // Sizes whose score bands do not line up channel for channel (see below).
    for (auto [w, h] : {std::pair{334, 188}, {500, 282}, {197, 350}}) {
        for (const ScenePicture &c : cases) {
            const Picture picture = c.make(w, h);
            const std::string label =
                std::string(c.name) + " " + std::to_string(w) + "x" + std::to_string(h);
            EXPECT_EQ(tavolix::flatColourAreas(picture.data(), w, h), c.areas) << label;
            EXPECT_EQ(picture.blank(0.8), c.blankAt80) << label;
            EXPECT_EQ(picture.blank(1.0), c.blankAt100) << label;
        }
    }
}

TEST(IsBlankPicture, BarsThatScoreHighAreTakenAtOneHundredPercent) {
    // Where a band's thirds line up channel for channel (480x270: n = 11520,
    // a multiple of 3), upright bars are nearly the same in every band and
    // within each (only the line and the patch differ): the score is above
    // 0.9, so at 80 % they are blank by the score, as the threshold asks. At 100 % the score cannot
    // judge; the detail check finds no edge brighter on all channels, and the colour areas keep
    // them.
    const Picture bars = colourBars(480, 270);
    EXPECT_GT(bars.score(), 0.9);
    EXPECT_TRUE(bars.blank(0.8));
    EXPECT_FALSE(bars.blank(1.0));
}

TEST(FlatColourAreas, CountsDistinctFlatColoursBoundedBySharpEdges) {
    struct Box {
        Rect rect;
        Rgb colour;
    };
    struct Case {
        const char *name;
        Rgb background;
        std::vector<Box> boxes;
        int areas;
    };
    // 300x100 pictures: 3 % is 900 pixels, 0.2 % is 60 pixels.
    const Case cases[] = {
        {"two colours", kBlack, {{{150, 0, 299, 99}, kWhite}}, 2},
        {"three colours", kBlack, {{{100, 0, 199, 99}, kGrey}, {{200, 0, 299, 99}, kWhite}}, 3},
        // 39 apart on one channel: one colour; 40 apart: two.
        {"near colours",
         {100, 100, 100},
         {{{100, 0, 199, 99}, {139, 100, 100}}, {{200, 0, 299, 99}, {100, 139, 100}}},
         1},
        {"just distinct", {100, 100, 100}, {{{150, 0, 299, 99}, {140, 100, 100}}}, 2},
        // A box's right column and bottom row lie on its edge: a 31x31 box has
        // 900 flat pixels, 3 % of the picture, and is an area; 31x30 is not.
        {"area of exactly 3 %",
         kBlack,
         {{{10, 10, 40, 40}, kWhite}, {{60, 10, 90, 40}, {200, 0, 0}}},
         3},
        {"smaller colours",
         kBlack,
         {{{10, 10, 40, 39}, kWhite}, {{60, 10, 90, 39}, {200, 0, 0}}},
         1},
    };
    for (const Case &c : cases) {
        Picture picture(300, 100, c.background);
        for (const Box &box : c.boxes) {
            picture.fillRect(box.rect.left, box.rect.top, box.rect.right, box.rect.bottom,
                             box.colour);
        }
        EXPECT_EQ(tavolix::flatColourAreas(picture.data(), 300, 100), c.areas) << c.name;
    }
    // Three distinct flat colours that blend into each other through ramps of
    // steps under the sharp step: no sharp edges, so no areas.
    {
        Picture blended(300, 100, kBlack);
        blended.fillRect(0, 0, 49, 99, kWhite);
        for (int k = 0; k < 10; ++k) {
            const auto down = std::uint8_t(255 - 25 * (k + 1));
            blended.fillRect(50 + k, 0, 50 + k, 99, {down, down, down});
            const auto up = std::uint8_t(std::min(128, 13 * (k + 1)));
            blended.fillRect(190 + k, 0, 190 + k, 99, {up, up, up});
        }
        blended.fillRect(200, 0, 299, 99, kGrey);
        EXPECT_EQ(tavolix::flatColourAreas(blended.data(), 300, 100), 0);
        blended.fillRect(190, 0, 199, 99, kBlack);  // a sharp edge, 100 pixels
        EXPECT_EQ(tavolix::flatColourAreas(blended.data(), 300, 100), 3);
    }
    // No picture, or too small for neighbours.
    EXPECT_EQ(tavolix::flatColourAreas(nullptr, 300, 100), 0);
    Picture row(300, 1, kWhite);
    EXPECT_EQ(tavolix::flatColourAreas(row.data(), 300, 1), 0);
}

// ---------------------------------------------------------------------------
// Geometry of the 334x188 picture

// band 17, n 5678; c 18, e 41, half 167.
constexpr Rect k334Regions[6] = {
    {41, 36, 167, 54},   {168, 54, 293, 72},  {41, 72, 167, 90},
    {168, 90, 293, 108}, {41, 108, 167, 126}, {168, 126, 293, 144},
};

TEST(SamenessScore, BandsOf334x188StartAtRows34And85And136) {
    // One white row on black changes the score only inside a band: the row's
    // 1002 bytes stop agreeing across the bands and within their own band.
    const double n = 5678;
    const double across = (3 * n - 1002) / (3 * n);
    const double within = (n - 1002) / n;
    const double weight = std::nextafter(0.2, 0.0);
    struct Case {
        int row;
        int band;  // 2, 5, 8, or 0 for none
    };
    const Case cases[] = {{0, 0},   {33, 0},  {34, 2},  {50, 2},  {51, 0},  {84, 0},  {85, 5},
                          {101, 5}, {102, 0}, {135, 0}, {136, 8}, {152, 8}, {153, 0}, {187, 0}};
    for (const Case &c : cases) {
        Picture picture(334, 188, kBlack);
        picture.fillRect(0, c.row, 333, c.row, kWhite);
        const double expected = c.band == 0
                                    ? 1.0
                                    : 0.4 * across + weight * ((c.band == 2 ? within : 1.0) +
                                                               (c.band == 5 ? within : 1.0) +
                                                               (c.band == 8 ? within : 1.0));
        EXPECT_EQ(picture.score(), expected) << "white row " << c.row;
    }
}

TEST(DetailCheck, RegionsOf334x188) {
    // A lone white pixel on black is the only bright pixel after filtering (its
    // neighbours go below 0), so it shows which regions contain it. Corners of
    // each region and the pixels just outside them are probed; no probe makes a
    // hit, so all six regions are examined every time.
    ASSERT_EQ(k334Regions[0].area(), 127 * 19);
    for (int k = 0; k < 6; ++k) {
        const Rect &r = k334Regions[k];
        const std::pair<int, int> probes[] = {
            {r.left, r.top},     {r.right, r.top},        {r.left, r.bottom},
            {r.right, r.bottom}, {r.left - 1, r.top},     {r.right + 1, r.bottom},
            {r.left, r.top - 1}, {r.right, r.bottom + 1},
        };
        for (auto [x, y] : probes) {
            Picture picture(334, 188, kBlack);
            picture.set(x, y, kWhite);
            const std::vector<float> values = picture.detail();
            for (int j = 0; j < 6; ++j) {
                const float expected =
                    k334Regions[j].contains(x, y) ? float(1.0 / k334Regions[j].area()) : 0.0f;
                EXPECT_EQ(values[j], expected) << "pixel (" << x << ", " << y << ") region " << j;
            }
            EXPECT_TRUE(picture.blank(1.0)) << "a single pixel is one hit at most";
        }
    }
}

TEST(DetailCheck, RegionReachingPastTheRightEdgeCountsTheMissingColumn) {
    // 7x10: c 1, e 0, half 3; region 1 is x 4..7, y 3..4, and column 7 lies
    // outside the picture: its pixels count in the area but are never bright.
    Picture picture(7, 10, kBlack);
    picture.set(6, 3, kWhite);
    const std::vector<float> values = picture.detail();
    EXPECT_EQ(values[1], 1.0f / 8.0f);
    EXPECT_EQ(values[0], 0.0f);
}

// ---------------------------------------------------------------------------
// Short pictures, stopping, the 0.001 limit

void checkerboard(Picture &picture, const Rect &r) {
    for (int y = r.top; y <= r.bottom; ++y) {
        for (int x = r.left; x <= r.right; ++x) {
            picture.set(x, y, (x + y) % 2 == 0 ? kWhite : kBlack);
        }
    }
}

TEST(DetailCheck, TenRowPictureHasNoScoreAndRegionsOnRowsTwoToEight) {
    // 80x10: c 1, e 10, half 40. Regions 0..5 span rows 2-3, 3-4, ..., 7-8.
    struct Case {
        int x, y;
        int region;  // -1: in no region
    };
    const Case cases[] = {{20, 1, -1}, {20, 2, 0}, {60, 3, 1},  {20, 4, 2}, {60, 5, 3},
                          {20, 6, 4},  {60, 8, 5}, {60, 9, -1}, {9, 2, -1}, {71, 8, -1}};
    for (const Case &c : cases) {
        Picture picture(80, 10, kBlack);
        picture.set(c.x, c.y, kWhite);
        EXPECT_TRUE(std::isnan(picture.score()));
        const std::vector<float> values = picture.detail();
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(values[k] > 0.0f, k == c.region)
                << "pixel (" << c.x << ", " << c.y << ") region " << k;
        }
    }
    // Never blank by score, not even at a threshold of 0; blank only by detail.
    Picture flat(80, 10, kGrey);
    EXPECT_FALSE(flat.blank(0.0, 0));
    EXPECT_TRUE(flat.blank(0.0, 12));
    Picture busy(80, 10, kBlack);
    checkerboard(busy, {0, 0, 79, 9});
    EXPECT_FALSE(busy.blank(0.0));
}

TEST(DetailCheck, StopsAfterTheSecondHit) {
    struct Case {
        std::vector<int> edgeRegions;
        std::vector<float> expectedIsOne;  // 1: value stays the preset 1.0
        bool blank;
    };
    const Case cases[] = {
        {{0, 1}, {0, 0, 1, 1, 1, 1}, false},  // regions 2..5 never examined
        {{0, 1, 2, 3, 4, 5}, {0, 0, 1, 1, 1, 1}, false},
        {{1, 4}, {0, 0, 0, 0, 0, 1}, false},
        {{0, 5}, {0, 0, 0, 0, 0, 0}, false},
        {{3}, {0, 0, 0, 0, 0, 0}, true},  // one hit is not enough
        {{}, {0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case &c : cases) {
        Picture picture(334, 188, kBlack);
        for (int k : c.edgeRegions) {
            checkerboard(picture, k334Regions[k]);
        }
        const std::vector<float> values = picture.detail();
        std::string label = "edges in";
        for (int k : c.edgeRegions) {
            label += " " + std::to_string(k);
        }
        for (int k = 0; k < 6; ++k) {
            const bool edged =
                std::find(c.edgeRegions.begin(), c.edgeRegions.end(), k) != c.edgeRegions.end();
            if (c.expectedIsOne[k] != 0) {
                EXPECT_EQ(values[k], 1.0f) << label << ", region " << k;
            } else if (edged) {
                EXPECT_GE(values[k], 0.4f) << label << ", region " << k;
                EXPECT_LT(values[k], 1.0f) << label << ", region " << k;
            } else {
                EXPECT_EQ(values[k], 0.0f) << label << ", region " << k;
            }
        }
        EXPECT_EQ(picture.blank(1.0), c.blank) << label;
    }
}

TEST(DetailCheck, AShareOfExactlyOnePerThousandIsAHit) {
    // 1331x10: c 1, e 166, half 665, so regions 0, 2 and 4 are 500 x 2 = 1000
    // pixels. One bright pixel gives the single-precision share 0.001f, which
    // reaches the limit; compared in double precision (0.001 < 0.001f) it would not.
    ASSERT_LT(1.0 / 1000.0, double(0.001f));
    struct Case {
        std::vector<std::pair<int, int>> pixels;
        std::vector<float> values;
        bool blank;
    };
    const Case cases[] = {
        // One hit only: every region is examined.
        {{{166, 2}}, {0.001f, 0, 0, 0, 0, 0}, true},
        // Regions 0 and 2 both exactly at the limit: two hits, the check stops.
        {{{166, 2}, {665, 5}}, {0.001f, 0, 0.001f, 1, 1, 1}, false},
        // (165, 2) lies just outside region 0.
        {{{165, 2}, {665, 5}}, {0, 0, 0.001f, 0, 0, 0}, true},
    };
    for (const Case &c : cases) {
        Picture picture(1331, 10, kBlack);
        for (auto [x, y] : c.pixels) {
            picture.set(x, y, kWhite);
        }
        EXPECT_EQ(picture.detail(), c.values) << "first pixel x " << c.pixels.front().first;
        EXPECT_EQ(picture.blank(1.0), c.blank) << "first pixel x " << c.pixels.front().first;
    }
}

TEST(DetailCheck, NoPictureLeavesThePresetValues) {
    for (auto [w, h] : {std::pair{0, 188}, {334, 0}, {0, 0}}) {
        Picture picture(w, h, kBlack);
        for (float v : picture.detail()) {
            EXPECT_EQ(v, 1.0f) << w << "x" << h;
        }
        EXPECT_FALSE(picture.blank(0.0)) << w << "x" << h;
    }
}

// ---------------------------------------------------------------------------
// Against a plain per-pixel reference

// Filters the regions into a picture like the graphics library's image (black
// at first; writes and reads outside the picture do nothing and give black),
// with the kernel in floating point and clamped neighbours.
std::vector<float> referenceDetail(const Picture &p, float limit, int strength) {
    std::vector<float> values(6, 1.0f);
    const int w = p.width(), h = p.height();
    if (w <= 0 || h <= 0) {
        return values;
    }
    std::vector<int> out(std::size_t(w) * h * 3, 0);
    auto source = [&](int x, int y, int ch) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return int(p.data()[(std::size_t(y) * w + x) * 3 + ch]);
    };
    const double side = -strength / 4.0;
    const double kernel[3][3] = {{0, side, 0}, {side, double(strength), side}, {0, side, 0}};
    const int c = h / 10, e = w / 8, half = w / 2;
    const Rect regions[6] = {{e, 2 * c, half, 3 * c}, {half + 1, 3 * c, w - e, 4 * c},
                             {e, 4 * c, half, 5 * c}, {half + 1, 5 * c, w - e, 6 * c},
                             {e, 6 * c, half, 7 * c}, {half + 1, 7 * c, w - e, 8 * c}};
    int hits = 0;
    for (int k = 0; k < 6; ++k) {
        const Rect &r = regions[k];
        for (int y = r.top; y <= r.bottom; ++y) {
            for (int x = r.left; x <= r.right; ++x) {
                int rgb[3];
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            sum += kernel[dy + 1][dx + 1] * source(x + dx, y + dy, ch);
                        }
                    }
                    sum += 128;
                    rgb[ch] = sum > 255 ? 255 : sum < 0 ? 0 : int(sum);
                }
                if (x < w && y < h) {
                    std::copy(rgb, rgb + 3, &out[(std::size_t(y) * w + x) * 3]);
                }
            }
        }
        int bright = 0;
        for (int y = r.top; y <= r.bottom; ++y) {
            for (int x = r.left; x <= r.right; ++x) {
                if (x < w && y < h) {
                    const int *px = &out[(std::size_t(y) * w + x) * 3];
                    bright += (px[0] > 207 && px[1] > 207 && px[2] > 207) ? 1 : 0;
                }
            }
        }
        values[k] = float(bright) / float(r.area());
        if (values[k] >= limit && ++hits == 2) {
            break;
        }
    }
    return values;
}

double referenceScore(const Picture &p) {
    if (p.width() <= 0 || p.height() <= 0) {
        return std::nan("");
    }
    const long band = p.height() / 11;
    const long n = band * p.width();
    auto B = [&](int k, long i) { return int(p.data()[3 * p.width() * k * band + i]); };
    auto near = [](int a, int b) { return std::abs(a - b) <= 19; };
    long across = 0;
    for (long i = 0; i < 3 * n; ++i) {
        across += near(B(2, i), B(5, i)) && near(B(2, i), B(8, i));
    }
    double within[3];
    for (int j = 0; j < 3; ++j) {
        const int k = 2 + 3 * j;
        long same = 0;
        for (long i = 0; i < n; ++i) {
            same += near(B(k, i), B(k, i + n)) && near(B(k, i), B(k, i + 2 * n));
        }
        within[j] = double(same) / double(n);
    }
    return 0.4 * (double(across) / double(3 * n)) +
           0.19999999999999998 * (within[0] + within[1] + within[2]);
}

enum class Kind { Noise, Blocks, Dots, SoftNoise, Gradient };

Picture randomPicture(std::mt19937 &random, int w, int h, Kind kind) {
    auto byte = [&] { return std::uint8_t(random() & 0xff); };
    auto colour = [&] { return Rgb{byte(), byte(), byte()}; };
    Picture p(w, h, colour());
    switch (kind) {
    case Kind::Noise:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p.set(x, y, colour());
        break;
    case Kind::Blocks:
        for (int i = 0; i < 12; ++i) {
            const int x = w ? int(random() % w) : 0, y = h ? int(random() % h) : 0;
            p.fillRect(x, y, x + int(random() % 40), y + int(random() % 30), colour());
        }
        break;
    case Kind::Dots:
        for (int i = 0; i < 1 + w * h / 500; ++i) {
            if (w && h) p.set(int(random() % w), int(random() % h), colour());
        }
        break;
    case Kind::SoftNoise: {
        // Mid levels with small noise: filtered values fall on both sides of 207.
        const int base = 100 + int(random() % 60);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto v = [&] { return std::uint8_t(base + int(random() % 21) - 10); };
                p.set(x, y, {v(), v(), v()});
            }
        break;
    }
    case Kind::Gradient:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                p.set(x, y,
                      {std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t((x * y) & 0xff)});
        break;
    }
    return p;
}

TEST(BlankCheck, MatchesPerPixelReferenceOnRandomPictures) {
    std::mt19937 random(20240611u);
    const std::pair<int, int> sizes[] = {{334, 188}, {320, 240}, {13, 37}, {100, 11}, {9, 12},
                                         {8, 9},     {7, 10},    {3, 11},  {2, 2},    {1, 1},
                                         {1, 11},    {2, 23},    {0, 5},   {5, 0},    {641, 361}};
    const Kind kinds[] = {Kind::Noise, Kind::Blocks, Kind::Dots, Kind::SoftNoise, Kind::Gradient};
    const int strengths[] = {12, 1, 5, 100, 0, -4};
    const float limits[] = {0.001f, 0.0f, 0.05f, 2.0f};
    int compared = 0;
    for (auto [w, h] : sizes) {
        for (Kind kind : kinds) {
            const Picture p = randomPicture(random, w, h, kind);
            const std::string label =
                std::to_string(w) + "x" + std::to_string(h) + " kind " + std::to_string(int(kind));
            const double score = p.score();
            const double expectedScore = referenceScore(p);
            if (std::isnan(expectedScore)) {
                EXPECT_TRUE(std::isnan(score)) << label;
            } else {
                EXPECT_EQ(score, expectedScore) << label;
            }
            for (int strength : strengths) {
                for (float limit : limits) {
                    const std::vector<float> expected = referenceDetail(p, limit, strength);
                    EXPECT_EQ(p.detail(strength, limit), expected)
                        << label << " strength " << strength << " limit " << limit;
                    ++compared;
                }
                const std::vector<float> atLimit = referenceDetail(p, 0.001f, strength);
                const auto reached = std::count_if(atLimit.begin(), atLimit.end(),
                                                   [](float v) { return v >= 0.001f; });
                // The colour areas are checked by the cases above; here they
                // only take part in the decision.
                const bool severalColours =
                    tavolix::flatColourAreas(p.data(), p.width(), p.height()) >= 3;
                for (double threshold : {0.0, 0.3, 0.8, 1.0}) {
                    const bool expectedBlank = expectedScore > threshold ||
                                               (strength > 0 && reached < 2 && !severalColours);
                    EXPECT_EQ(p.blank(threshold, strength), expectedBlank)
                        << label << " strength " << strength << " threshold " << threshold;
                }
            }
        }
    }
    EXPECT_EQ(compared, 15 * 5 * 6 * 4);
}

TEST(BlankCheck, MatchesPerPixelReferenceOnEveryTinySize) {
    // Widths under 8 put region edges outside the picture, heights under 10 put
    // every region on row 0; each pixel's neighbours are clamped.
    std::mt19937 random(7u);
    for (int w = 0; w <= 17; ++w) {
        for (int h = 0; h <= 23; ++h) {
            for (Kind kind : {Kind::Noise, Kind::SoftNoise}) {
                const Picture p = randomPicture(random, w, h, kind);
                for (float limit : {0.001f, 2.0f}) {
                    EXPECT_EQ(p.detail(12, limit), referenceDetail(p, limit, 12)) << w << "x" << h;
                }
                const double expectedScore = referenceScore(p);
                if (std::isnan(expectedScore)) {
                    EXPECT_TRUE(std::isnan(p.score())) << w << "x" << h;
                } else {
                    EXPECT_EQ(p.score(), expectedScore) << w << "x" << h;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Nudge arithmetic of the sampling loop

TEST(Nudge, SecondsFromStep) {
    const std::pair<int, int> cases[] = {{0, 0},    {13, 0},   {14, 1},   {27, 1},   {28, 2},
                                         {153, 10}, {154, 10}, {200, 10}, {5000, 10}};
    for (auto [step, nudge] : cases) {
        EXPECT_EQ(tavolix::nudgeSeconds(step), nudge) << "step " << step;
    }
}

TEST(Nudge, StepTwoHundredRetriesUpToOneEightyAndDropsAtTheNineteenthBlank) {
    const int step = 200;
    const int nudge = tavolix::nudgeSeconds(step);
    std::vector<int> offsets;
    int retries = 0;
    for (;;) {
        ++retries;
        if (tavolix::blankRetryExhausted(step, nudge, retries)) {
            break;
        }
        offsets.push_back(nudge * retries);
    }
    EXPECT_EQ(retries, 19);
    ASSERT_EQ(offsets.size(), 18u);
    EXPECT_EQ(offsets.front(), 10);
    EXPECT_EQ(offsets.back(), 180);
}

TEST(Nudge, BlankThatDropsTheCell) {
    // The offset is truncated to whole ticks, the remaining step is not; when a
    // tick does not divide the remaining seconds, one more try happens.
    struct Case {
        int step, num, den;
        int droppingBlank;
    };
    const Case cases[] = {
        {200, 1, 1, 19},        {200, 1, 90000, 19}, {200, 1, 12800, 19}, {200, 1, 25, 19},
        {200, 1001, 30000, 20}, {200, 7, 1, 20},     {154, 1, 1, 15},  // nudge 10, 144 s left:
                                                                       // tries up to +140 s
        {14, 1, 1, 13},      // nudge 1, 13 s left: tries up to +12 s
        {27, 1, 90000, 26},  // nudge 1, 26 s left
    };
    for (const Case &c : cases) {
        const int nudge = tavolix::nudgeSeconds(c.step);
        int retries = 1;
        while (!tavolix::blankRetryExhausted(c.step, nudge, retries, c.num, c.den) &&
               retries < 1000) {
            ++retries;
        }
        EXPECT_EQ(retries, c.droppingBlank)
            << "step " << c.step << " time base " << c.num << "/" << c.den;
    }
}

}  // namespace

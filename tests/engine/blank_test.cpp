// Blank-frame measurements on synthetic pictures.

#include "engine/blank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{128, 128, 128};

// A packed RGB picture, rows of exactly 3 * width bytes.
class Picture {
public:
    Picture(int width, int height, Rgb fill)
        : m_width(width), m_height(height), m_bytes(std::size_t(std::max(width, 0)) * std::max(height, 0) * 3) {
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
        {0.99, 12, true},   // score 1.0 > 0.99
        {1.00, 12, true},   // score not above 1.00, but no region has an edge
        {0.99, 0, true},    // the score alone suffices
        {1.00, 0, false},   // no detail check without strength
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

}  // namespace

#include "engine/blank.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tavolix {

namespace {

// Two bytes count as the same when they differ by at most this much.
constexpr int kSameDistance = 19;

constexpr double kAcrossWeight = 0.4;
// The within-band weight is the double one step below the double nearest to
// 0.2 (0.19999999999999998), not 0.2 itself: scores near a threshold differ in
// the last bit between the two (0.4 + w * 1.0 is 0.6 with this weight and
// 0.6000000000000001 with 0.2), and the threshold comparison sees that bit.
constexpr double kWithinWeight = 0x1.9999999999999p-3;

// Region share that counts as a hit, in single precision like the values.
constexpr float kDetailLimit = 0.001f;

// A filtered channel counts as bright above this level.
constexpr int kBrightLevel = 207;
constexpr int kFilterOffset = 128;

// Regions with a hit needed for a picture to pass the detail check.
constexpr int kHitsToPass = 2;

// Flat colour areas. Two colours are told apart when some channel differs by
// at least kDistinctColour; compression noise and the soft edges of a scaled
// picture stay well below that. A pixel lies in a flat area when its right
// and lower neighbours differ from it by at most kFlatStep on every channel,
// and on a sharp edge when one of them differs by at least kSharpStep on some
// channel (a scaled edge between two distinct colours spreads over a pixel or
// two, so kSharpStep lies below kDistinctColour).
constexpr int kDistinctColour = 40;
constexpr int kFlatStep = 12;
constexpr int kSharpStep = 32;
// A colour counts as an area from 3 % of the picture on; sharp edges must
// make up at least 0.2 % of it, or the colours blend into each other (a
// smooth gradient) and form no areas. Bins under 0.25 % are left out of the
// areas, as stray pixels.
constexpr std::int64_t kAreaPerMille = 30;
constexpr std::int64_t kEdgesPerMille = 2;
constexpr std::int64_t kBinPerTenThousand = 25;
// Distinct flat colour areas that make a picture without detail a picture.
constexpr int kSeveralColours = 3;

inline bool same(std::uint8_t a, std::uint8_t b) {
    return std::abs(int(a) - int(b)) <= kSameDistance;
}

#if defined(__GNUC__)
// Sixteen bytes at once through the compiler's generic vectors (SSE2 on x86-64,
// NEON on ARM); the plain loop below finishes the rest.
using Lanes = std::uint8_t __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Lanes);

inline Lanes loadLanes(const std::uint8_t *p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Lanes distance(Lanes x, Lanes y) { return (x > y ? x : y) - (x < y ? x : y); }
#endif

// Positions i < count at which a[i] agrees with both b[i] and c[i].
std::size_t countSame(const std::uint8_t *a, const std::uint8_t *b, const std::uint8_t *c,
                      std::size_t count) {
    std::size_t agree = 0;
    std::size_t i = 0;
#if defined(__GNUC__)
    const Lanes limit = Lanes{} + std::uint8_t(kSameDistance);
    while (count - i >= kLanes) {
        // Each lane counts to at most 255 before the tally is emptied.
        const std::size_t blocks = std::min<std::size_t>((count - i) / kLanes, 255);
        Lanes tally = {};
        for (std::size_t k = 0; k < blocks; ++k, i += kLanes) {
            const Lanes x = loadLanes(a + i);
            const Lanes agreeing = Lanes((distance(x, loadLanes(b + i)) <= limit) &
                                         (distance(x, loadLanes(c + i)) <= limit));
            tally -= agreeing;  // a true comparison is all ones, that is -1
        }
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
            agree += tally[lane];
        }
    }
#endif
    for (; i < count; ++i) {
        agree += (same(a[i], b[i]) && same(a[i], c[i])) ? 1 : 0;
    }
    return agree;
}

// Brightness test of one filtered channel without building the filtered value.
//
// With strength s the filter gives v = s*P - (s/4)*(N+S+W+E) + 128 for a centre
// P and its clamped direct neighbours (the corner weights are 0). Every term is
// a multiple of 1/4 well inside a double's exact range, so v is exact, and the
// stored channel (v clamped to 0..255, then truncated) exceeds 207 exactly when
// v >= 208, that is when s * d >= 320 with the integer d = 4P - (N+S+W+E).
// For s > 0 that is d >= ceil(320 / s); for s < 0, -d >= ceil(320 / -s); for
// s = 0 never. d lies within -1020..1020.
class BrightTest {
public:
    explicit BrightTest(int strength) {
        constexpr std::int64_t need = 4 * (kBrightLevel + 1 - kFilterOffset);
        const std::int64_t magnitude =
            strength < 0 ? -std::int64_t(strength) : std::int64_t(strength);
        m_sign = strength < 0 ? -1 : 1;
        m_bound = magnitude == 0
                      ? kNever
                      : int(std::min<std::int64_t>((need + magnitude - 1) / magnitude, kNever));
    }
    bool operator()(int centre, int neighbourSum) const {
        return m_sign * (4 * centre - neighbourSum) >= m_bound;
    }

private:
    static constexpr int kNever = 4 * 255 + 1;  // beyond any d
    int m_sign = 1;
    int m_bound = kNever;
};

struct Region {
    int left, top, right, bottom;  // inclusive
};

// Filtered pixels of the region whose red, green and blue all exceed the bright
// level. Columns at or beyond `width` (a region reaches x = width when width < 8)
// lie outside the filtered picture and are never bright.
std::int64_t countBright(const std::uint8_t *pixels, int width, int height, const Region &region,
                         const BrightTest &bright) {
    const std::size_t stride = std::size_t(width) * 3;
    const int lastX = std::min(region.right, width - 1);
    if (lastX < region.left) {
        return 0;
    }
    // Columns whose left and right neighbours both lie inside the picture.
    const int innerFirst = std::max(region.left, 1);
    const int innerLast = std::min(lastX, width - 2);
    std::int64_t count = 0;
    for (int y = region.top; y <= region.bottom; ++y) {
        const std::uint8_t *row = pixels + std::size_t(y) * stride;
        const std::uint8_t *above = pixels + std::size_t(std::max(y - 1, 0)) * stride;
        const std::uint8_t *below = pixels + std::size_t(std::min(y + 1, height - 1)) * stride;
        auto brightAt = [&](std::size_t at, std::size_t leftAt, std::size_t rightAt) {
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const int neighbours = above[at + channel] + below[at + channel] +
                                       row[leftAt + channel] + row[rightAt + channel];
                if (!bright(row[at + channel], neighbours)) {
                    return false;
                }
            }
            return true;
        };
        auto clampedAt = [&](int x) {
            return brightAt(std::size_t(x) * 3, std::size_t(std::max(x - 1, 0)) * 3,
                            std::size_t(std::min(x + 1, width - 1)) * 3);
        };
        if (innerFirst > innerLast) {
            for (int x = region.left; x <= lastX; ++x) {
                count += clampedAt(x) ? 1 : 0;
            }
            continue;
        }
        for (int x = region.left; x < innerFirst; ++x) {
            count += clampedAt(x) ? 1 : 0;
        }
        for (std::size_t at = std::size_t(innerFirst) * 3, end = std::size_t(innerLast) * 3;
             at <= end; at += 3) {
            count += brightAt(at, at - 3, at + 3) ? 1 : 0;
        }
        for (int x = innerLast + 1; x <= lastX; ++x) {
            count += clampedAt(x) ? 1 : 0;
        }
    }
    return count;
}

// The largest difference between two pixels over their three channels.
inline int colourDistance(const std::uint8_t *a, const std::uint8_t *b) {
    return std::max({std::abs(int(a[0]) - int(b[0])), std::abs(int(a[1]) - int(b[1])),
                     std::abs(int(a[2]) - int(b[2]))});
}

// Pixels of flat areas gathered by colour, 16 levels a channel.
struct ColourBin {
    std::int64_t count = 0;
    std::int64_t sum[3] = {0, 0, 0};
};

}  // namespace

double samenessScore(const std::uint8_t *pixels, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const std::size_t band = std::size_t(height / 11);
    const std::size_t n = band * std::size_t(width);
    if (n == 0) {
        // 0 / 0: no comparison with the score ever holds.
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A band of `n` pixels is 3n bytes; bands start at rows 2, 5 and 8 times `band`.
    const std::uint8_t *b2 = pixels + 6 * n;
    const std::uint8_t *b5 = pixels + 15 * n;
    const std::uint8_t *b8 = pixels + 24 * n;

    const double across = double(countSame(b2, b5, b8, 3 * n)) / double(3 * n);
    const double within2 = double(countSame(b2, b2 + n, b2 + 2 * n, n)) / double(n);
    const double within5 = double(countSame(b5, b5 + n, b5 + 2 * n, n)) / double(n);
    const double within8 = double(countSame(b8, b8 + n, b8 + 2 * n, n)) / double(n);
    return kAcrossWeight * across + kWithinWeight * (within2 + within5 + within8);
}

void detailCheck(const std::uint8_t *pixels, int width, int height, float values[6], float limit,
                 int detailStrength) {
    std::fill(values, values + 6, 1.0f);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        // No filtered picture can be made; the picture passes.
        return;
    }
    const int c = height / 10;
    const int e = width / 8;
    const int half = width / 2;
    const Region regions[6] = {
        {e, 2 * c, half, 3 * c}, {half + 1, 3 * c, width - e, 4 * c},
        {e, 4 * c, half, 5 * c}, {half + 1, 5 * c, width - e, 6 * c},
        {e, 6 * c, half, 7 * c}, {half + 1, 7 * c, width - e, 8 * c},
    };
    const BrightTest bright(detailStrength);
    int hits = 0;
    for (int k = 0; k < 6; ++k) {
        const Region &region = regions[k];
        const std::int64_t area = std::int64_t(region.right - region.left + 1) *
                                  std::int64_t(region.bottom - region.top + 1);
        const std::int64_t lit = countBright(pixels, width, height, region, bright);
        // The exact share rounded once to single precision.
        values[k] =
            area > 0 ? float(double(lit) / double(area)) : std::numeric_limits<float>::quiet_NaN();
        if (values[k] >= limit && ++hits == kHitsToPass) {
            return;
        }
    }
}

bool isBlankPicture(const std::uint8_t *pixels, int width, int height, double blankThreshold,
                    int detailStrength) {
    if (samenessScore(pixels, width, height) > blankThreshold) {
        return true;
    }
    if (detailStrength <= 0) {
        return false;
    }
    float values[6];
    detailCheck(pixels, width, height, values, kDetailLimit, detailStrength);
    const auto reached =
        std::count_if(values, values + 6, [](float v) { return v >= kDetailLimit; });
    if (reached >= kHitsToPass) {
        return false;
    }
    // The edge filter sees only edges that are brighter on all three channels
    // at once; the edges between flat areas of several colours (colour bars,
    // drawn pictures, a dim scene) are not, and such a picture is no blank.
    return flatColourAreas(pixels, width, height) < kSeveralColours;
}

int flatColourAreas(const std::uint8_t *pixels, int width, int height) {
    if (pixels == nullptr || width < 2 || height < 2) {
        return 0;
    }
    const std::size_t stride = std::size_t(width) * 3;
    const std::int64_t total = std::int64_t(width) * std::int64_t(height);
    std::vector<ColourBin> bins(16 * 16 * 16);
    std::int64_t edges = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = pixels + std::size_t(y) * stride;
        const std::size_t down = y + 1 < height ? stride : 0;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t *p = row + std::size_t(x) * 3;
            const std::uint8_t *right = x + 1 < width ? p + 3 : p;
            const int step = std::max(colourDistance(p, right), colourDistance(p, p + down));
            if (step >= kSharpStep) {
                ++edges;
            } else if (step <= kFlatStep) {
                ColourBin &bin = bins[std::size_t(p[0] >> 4) << 8 | std::size_t(p[1] >> 4) << 4 |
                                      std::size_t(p[2] >> 4)];
                ++bin.count;
                for (int channel = 0; channel < 3; ++channel) {
                    bin.sum[channel] += p[channel];
                }
            }
        }
    }
    if (edges * 1000 < total * kEdgesPerMille) {
        return 0;
    }

    // Bins from the fullest down join the first area whose colour (that of the
    // bin that opened it) is not distinct from theirs, so a flat colour split
    // over neighbouring bins by noise stays one area, and every two areas'
    // colours are distinct.
    std::vector<const ColourBin *> filled;
    for (const ColourBin &bin : bins) {
        if (bin.count * 10000 >= total * kBinPerTenThousand) {
            filled.push_back(&bin);
        }
    }
    std::sort(filled.begin(), filled.end(),
              [](const ColourBin *a, const ColourBin *b) { return a->count > b->count; });
    struct Area {
        std::uint8_t colour[3];
        std::int64_t count;
    };
    std::vector<Area> areas;
    for (const ColourBin *bin : filled) {
        std::uint8_t mean[3];
        for (int channel = 0; channel < 3; ++channel) {
            mean[channel] = std::uint8_t(bin->sum[channel] / bin->count);
        }
        auto same = std::find_if(areas.begin(), areas.end(), [&](const Area &area) {
            return colourDistance(area.colour, mean) < kDistinctColour;
        });
        if (same == areas.end()) {
            areas.push_back({{mean[0], mean[1], mean[2]}, bin->count});
        } else {
            same->count += bin->count;
        }
    }
    return int(std::count_if(areas.begin(), areas.end(), [&](const Area &area) {
        return area.count * 1000 >= total * kAreaPerMille;
    }));
}

int nudgeSeconds(int step) { return step >= 154 ? 10 : step / 14; }

bool blankRetryExhausted(int step, int nudge, int retries, int timeBaseNum, int timeBaseDen) {
    const double secondsPerTick = double(timeBaseNum) / double(timeBaseDen);
    const double offsetSeconds = double(nudge) * double(retries);
    const double offsetReal = offsetSeconds / secondsPerTick;
    if (!(std::fabs(offsetReal) < 0x1p62)) {
        // An offset beyond any stream time: nothing is left to try.
        return true;
    }
    const auto offsetTicks = static_cast<std::int64_t>(offsetReal);
    const double remainingTicks = (double(step) - double(nudge)) / secondsPerTick;
    return !(remainingTicks > double(offsetTicks));
}

}  // namespace tavolix

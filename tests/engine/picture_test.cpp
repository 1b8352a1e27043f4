// What the cells show of pictures that need more than scaling: stored
// turned, tagged with their colour matrix and range, HDR, interlaced. Each
// table checks a fixture of tests/fixtures/make_fixtures.sh against what a
// right decode shows.

#include "engine/picture.h"
#include "engine/core.h"

#include "tests/engine/DecodedJpeg.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY
#include "engine/tavolix.h"

namespace {

using tavolix::EngineOptions;
using tavolix::ReadingChoices;
using tavolix::RunReport;
using tavolix::SheetArguments;
using tavolix::SheetLayout;

constexpr int kSpacing = 4;

std::string fixture(const std::string &name) {
    return std::string(KADRELLO_FIXTURES_DIR) + "/" + name;
}

std::string scratchFile(const std::string &name) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "-" + info->name();
    std::replace(test.begin(), test.end(), '/', '_');
    return (std::filesystem::temp_directory_path() /
            ("tavolix-picture-" + test + "-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

using engine_test::Image;
using engine_test::loadJpeg;

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

Rgb8 pixelAt(gdImage *image, int x, int y) {
    const int p = gdImageGetTrueColorPixel(image, x, y);
    return {gdTrueColorGetRed(p), gdTrueColorGetGreen(p), gdTrueColorGetBlue(p)};
}

// One sheet, made through the engine with a report, without stamps.
struct Request {
    const char *video;
    std::int32_t columns, rows, sheetWidth;
    std::int32_t displayWidth, displayHeight;  // as the cells show the fixture
    double duration;                           // of the fixture, seconds
};

struct Made {
    std::int32_t result = 0;
    RunReport report;
    SheetLayout layout;
    Image sheet;
};

Made makeSheet(const Request &r, const ReadingChoices &choices = {}) {
    const std::string output = scratchFile("sheet.jpg");
    SheetArguments a;
    a.sheetWidth = r.sheetWidth;
    a.spacing = kSpacing;
    a.blankThreshold = 100;
    a.columns = r.columns;
    a.rows = r.rows;
    a.jpegQuality = 100;
    a.stampColor = "FFFFFF";
    a.shadowColor = "000000";
    a.backgroundColor = "3C1E50";
    a.outputPath = output.c_str();
    EngineOptions options;
    EXPECT_EQ(tavolix::checkRequest(a, options), TAVOLIX_OK);
    Made m;
    m.layout = tavolix::planLayout(options, r.duration, r.displayWidth, r.displayHeight);
    m.result = tavolix::runSheet(options, fixture(r.video).c_str(), choices, &m.report);
    m.sheet = loadJpeg(output);
    std::filesystem::remove(output);
    return m;
}

// Top-left corner of cell i on the sheet.
int cellX(const SheetLayout &g, int i) {
    return kSpacing + g.offsetX + i % g.columns * (g.cellWidth + kSpacing);
}
int cellY(const SheetLayout &g, int i) {
    return kSpacing + i / g.columns * (g.cellHeight + kSpacing);
}

// ---------------------------------------------------------------------------
// Turned pictures: the fixture's corners are red, blue, lime and white (top
// left, top right, bottom left, bottom right) as stored; its display matrix
// says how they are shown. ffmpeg's own turning of the quarter turns shows
// the same corners.

struct TurnCase {
    const char *name;
    const char *video;
    bool upright;         // shown 180 wide and 320 high
    const char *corners;  // colours shown top left, top right, bottom left, bottom right
};

class TurnedPictures : public ::testing::TestWithParam<TurnCase> {};

char colourName(const Rgb8 &c) {
    struct Named {
        char name;
        Rgb8 colour;
    };
    const Named named[] = {
        {'R', {255, 0, 0}}, {'B', {0, 0, 255}}, {'G', {0, 255, 0}}, {'W', {255, 255, 255}}};
    for (const Named &n : named) {
        if (std::abs(c.r - n.colour.r) + std::abs(c.g - n.colour.g) + std::abs(c.b - n.colour.b) <
            120) {
            return n.name;
        }
    }
    return '?';
}

TEST_P(TurnedPictures, ShowTheCornersWhereTheDisplayMatrixPutsThem) {
    const TurnCase &c = GetParam();
    const int width = c.upright ? 180 : 320;
    const int height = c.upright ? 320 : 180;
    const Made m = makeSheet({c.video, 3, 2, 0, width, height, 8.0});
    ASSERT_EQ(m.result, TAVOLIX_OK);
    ASSERT_TRUE(m.sheet);
    // The plan was made for the picture as shown: cells of its size.
    EXPECT_EQ(m.layout.cellWidth, width);
    EXPECT_EQ(m.layout.cellHeight, height);
    EXPECT_EQ(gdImageSX(m.sheet.get()), m.layout.sheetWidth);
    EXPECT_EQ(gdImageSY(m.sheet.get()), m.layout.sheetHeight);
    ASSERT_EQ(m.report.cellTicks.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const int x = cellX(m.layout, i);
        const int y = cellY(m.layout, i);
        const int w = m.layout.cellWidth;
        const int h = m.layout.cellHeight;
        std::string seen;
        for (const auto &[fx, fy] :
             {std::pair{0.05, 0.05}, {0.95, 0.05}, {0.05, 0.95}, {0.95, 0.95}}) {
            seen += colourName(
                pixelAt(m.sheet.get(), x + static_cast<int>(fx * w), y + static_cast<int>(fy * h)));
        }
        EXPECT_EQ(seen, c.corners) << "cell " << i;
    }
}

const TurnCase kTurns[] = {
    {"NoMatrix", "turn_none.mp4", false, "RBGW"},
    {"QuarterClockwise", "turn_90.mp4", true, "GRWB"},
    {"HalfTurn", "turn_180.mp4", false, "WGBR"},
    {"QuarterAnticlockwise", "turn_270.mp4", true, "BWRG"},
    {"Mirrored", "turn_mirror.mp4", false, "BRWG"},
    {"QuarterClockwiseMirrored", "turn_90_mirror.mp4", true, "RGBW"},
};

INSTANTIATE_TEST_SUITE_P(DisplayMatrices, TurnedPictures, ::testing::ValuesIn(kTurns),
                         [](const ::testing::TestParamInfo<TurnCase> &p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// Colour bars: each bar's colour within 3 levels of its right decode (the
// stream's matrix and range, or BT.709 from 720 lines up and BT.601 below
// when untagged). With the BT.601 matrix the HD green comes out
// (13, 223, 4) instead of (0, 189, 0). An untagged interlaced picture is
// judged by its own height, not by that of the field the cell is made from.

struct BarsCase {
    const char *name;
    const char *video;
    bool hd;  // SMPTE HD bars (BT.709 values), else SD bars (BT.601 values)
    std::int32_t displayWidth, displayHeight;
};

class ColourBars : public ::testing::TestWithParam<BarsCase> {};

TEST_P(ColourBars, ComeOutInTheirRightColours) {
    const BarsCase &c = GetParam();
    // One cell, scaled to 640 wide.
    const Made m =
        makeSheet({c.video, 1, 1, 640 + 2 * kSpacing, c.displayWidth, c.displayHeight, 3.0});
    ASSERT_EQ(m.result, TAVOLIX_OK);
    ASSERT_TRUE(m.sheet);
    const int w = m.layout.cellWidth;
    const int h = m.layout.cellHeight;
    // The right decode of the 75 % bars, white to blue (ffmpeg's, with the
    // matrix and range given explicitly).
    const Rgb8 bars[7] = {{190, 190, 190}, {190, 189, 0}, {0, 189, 190}, {0, 189, 0},
                          {190, 0, 191},   {190, 0, 0},   {0, 0, 191}};
    for (int k = 0; k < 7; ++k) {
        // HD bars: 40 % grey in the first eighth, then seven bars 3/28 wide;
        // SD bars: seven bars a seventh wide.
        const double centre = c.hd ? 0.125 + (k + 0.5) * 3.0 / 28.0 : (k + 0.5) / 7.0;
        const Rgb8 seen = pixelAt(m.sheet.get(), cellX(m.layout, 0) + static_cast<int>(centre * w),
                                  cellY(m.layout, 0) + h / 4);
        EXPECT_NEAR(seen.r, bars[k].r, 3) << "bar " << k;
        EXPECT_NEAR(seen.g, bars[k].g, 3) << "bar " << k;
        EXPECT_NEAR(seen.b, bars[k].b, 3) << "bar " << k;
    }
}

const BarsCase kBars[] = {
    {"TaggedBt709", "bars_bt709.mp4", true, 1280, 720},
    {"Untagged720Lines", "bars_untagged_720.mp4", true, 1280, 720},
    {"FullRangeTag", "bars_full_range.webm", true, 1280, 720},
    {"Untagged576Lines", "bars_untagged_576.mp4", false, 720, 576},
    {"Untagged1080LinesInterlaced", "bars_untagged_1080i.mp4", true, 1920, 1080},
};

INSTANTIATE_TEST_SUITE_P(Tags, ColourBars, ::testing::ValuesIn(kBars),
                         [](const ::testing::TestParamInfo<BarsCase> &p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// HDR pictures: the cell's colours close to ffmpeg's tone mapping of the same
// picture (zscale to light, BT.709 primaries, tonemap=hable without
// desaturation, zscale to BT.709), and clearly not when tone mapping is off.

struct Tone {
    double saturation = 0;  // mean of (max - min) / max, 0..255
    double value = 0;       // mean of max, 0..255
};

Tone toneOf(const std::vector<Rgb8> &pixels) {
    Tone t;
    for (const Rgb8 &p : pixels) {
        const int high = std::max({p.r, p.g, p.b});
        const int low = std::min({p.r, p.g, p.b});
        t.saturation += high == 0 ? 0.0 : 255.0 * (high - low) / high;
        t.value += high;
    }
    if (!pixels.empty()) {
        t.saturation /= static_cast<double>(pixels.size());
        t.value /= static_cast<double>(pixels.size());
    }
    return t;
}

std::vector<Rgb8> cellPixels(const Made &m, int i) {
    std::vector<Rgb8> pixels;
    for (int y = 0; y < m.layout.cellHeight; ++y) {
        for (int x = 0; x < m.layout.cellWidth; ++x) {
            pixels.push_back(
                pixelAt(m.sheet.get(), cellX(m.layout, i) + x, cellY(m.layout, i) + y));
        }
    }
    return pixels;
}

// The picture at `seconds` of `video` through ffmpeg's filter `chain`, scaled
// to width x height; empty when ffmpeg cannot make it.
std::vector<Rgb8> ffmpegPicture(const std::string &video, double seconds, const std::string &chain,
                                int width, int height) {
    const std::string raw = scratchFile("reference.rgb");
    char at[32];
    std::snprintf(at, sizeof at, "%.6f", seconds);
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + video +
                                "' -ss " + at + " -frames:v 1 -vf '" + chain +
                                ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                ",format=rgb24' -f rawvideo '" + raw + "'";
    std::vector<Rgb8> pixels;
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
            pixels.push_back({static_cast<unsigned char>(bytes[i]),
                              static_cast<unsigned char>(bytes[i + 1]),
                              static_cast<unsigned char>(bytes[i + 2])});
        }
    }
    std::filesystem::remove(raw);
    return pixels;
}

bool ffmpegHasToneMapping() {
    return std::system(
               "ffmpeg -hide_banner -filters 2>/dev/null | grep -q ' zscale ' && "
               "ffmpeg -hide_banner -filters 2>/dev/null | grep -q ' tonemap '") == 0;
}

// Mean of the absolute differences of every channel of two pictures of one size.
double meanDifference(const std::vector<Rgb8> &a, const std::vector<Rgb8> &b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        sum += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
    }
    return a.empty() ? 0.0 : sum / (3.0 * static_cast<double>(a.size()));
}

double cellSeconds(const Made &m, int i) {
    return static_cast<double>(m.report.cellTicks[static_cast<std::size_t>(i)]) *
               m.report.timeBaseNum / m.report.timeBaseDen -
           m.report.startOffset;
}

struct HdrCase {
    const char *name;
    const char *video;
    const char *transferIn;  // zscale's name of the fixture's transfer
};

class HdrPictures : public ::testing::TestWithParam<HdrCase> {};

TEST_P(HdrPictures, AreToneMappedLikeFfmpegs) {
    const HdrCase &c = GetParam();
    // Debian's ffmpeg has both filters (libzimg); without them there is
    // neither a fixture nor a reference, and that is a broken set-up.
    ASSERT_TRUE(ffmpegHasToneMapping()) << "ffmpeg without zscale and tonemap: no HDR fixture";
    const Made mapped = makeSheet({c.video, 1, 1, 0, 480, 270, 3.0});
    ASSERT_EQ(mapped.result, TAVOLIX_OK);
    ASSERT_TRUE(mapped.sheet);
    ASSERT_EQ(mapped.report.cellTicks.size(), 1u);
    const double seconds = cellSeconds(mapped, 0);
    const std::string chain = std::string("zscale=tin=") + c.transferIn +
                              ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                              "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv";
    const std::vector<Rgb8> reference = ffmpegPicture(
        fixture(c.video), seconds, chain, mapped.layout.cellWidth, mapped.layout.cellHeight);
    ASSERT_EQ(reference.size(),
              static_cast<std::size_t>(mapped.layout.cellWidth) * mapped.layout.cellHeight)
        << "ffmpeg made no reference picture";
    const Tone want = toneOf(reference);
    const Tone got = toneOf(cellPixels(mapped, 0));
    EXPECT_NEAR(got.saturation, want.saturation, 0.08 * want.saturation);
    EXPECT_NEAR(got.value, want.value, 0.08 * want.value);

    // The fixture tells tone mapping from none.
    ReadingChoices unmapped;
    unmapped.toneMap = false;
    const Made plain = makeSheet({c.video, 1, 1, 0, 480, 270, 3.0}, unmapped);
    ASSERT_EQ(plain.result, TAVOLIX_OK);
    ASSERT_TRUE(plain.sheet);
    const Tone flat = toneOf(cellPixels(plain, 0));
    EXPECT_GT(std::abs(flat.saturation - want.saturation), 0.25 * want.saturation);
}

const HdrCase kHdr[] = {
    {"Pq", "hdr_pq.mp4", "smpte2084"},
    {"Hlg", "hdr_hlg.mp4", "arib-std-b67"},
};

INSTANTIATE_TEST_SUITE_P(Transfers, HdrPictures, ::testing::ValuesIn(kHdr),
                         [](const ::testing::TestParamInfo<HdrCase> &p) {
                             return std::string(p.param.name);
                         });

// HDR pictures whose tags leave something unsaid come out as the same
// pictures with every tag do.
struct UntaggedHdrCase {
    const char *name;
    const char *video;
    const char *tagged;  // the same pictures with every tag
};

class UntaggedHdrPictures : public ::testing::TestWithParam<UntaggedHdrCase> {};

TEST_P(UntaggedHdrPictures, MatchTheSamePicturesWithEveryTag) {
    const UntaggedHdrCase &c = GetParam();
    ASSERT_TRUE(ffmpegHasToneMapping()) << "ffmpeg without zscale and tonemap: no HDR fixture";
    const Made bare = makeSheet({c.video, 1, 1, 0, 480, 270, 3.0});
    const Made tagged = makeSheet({c.tagged, 1, 1, 0, 480, 270, 3.0});
    ASSERT_EQ(bare.result, TAVOLIX_OK);
    ASSERT_EQ(tagged.result, TAVOLIX_OK);
    ASSERT_TRUE(bare.sheet && tagged.sheet);
    ASSERT_EQ(bare.report.cellTicks.size(), 1u);
    ASSERT_EQ(tagged.report.cellTicks.size(), 1u);
    ASSERT_NEAR(cellSeconds(bare, 0), cellSeconds(tagged, 0), 0.001) << "not the same picture";
    EXPECT_LT(meanDifference(cellPixels(bare, 0), cellPixels(tagged, 0)), 1.0);
}

const UntaggedHdrCase kUntaggedHdr[] = {
    // No primaries: BT.2020 ones, brought into BT.709.
    {"PqWithoutPrimaries", "hdr_pq_no_primaries.mp4", "hdr_pq.mp4"},
};

INSTANTIATE_TEST_SUITE_P(Tags, UntaggedHdrPictures, ::testing::ValuesIn(kUntaggedHdr),
                         [](const ::testing::TestParamInfo<UntaggedHdrCase> &p) {
                             return std::string(p.param.name);
                         });

// One tone mapper meets pictures of several transfers in turn (a stream
// may change its tags): each mapping is the one a fresh mapper makes.
struct TransferTurnCase {
    const char *name;
    std::vector<tavolix::Transfer> before;  // mapped first, by the same mapper
    tavolix::Transfer last;
};

class ToneMapperTurns : public ::testing::TestWithParam<TransferTurnCase> {};

// Every 16-bit code value 0..65535 in steps of 257 in one channel at a time
// and in grey: 1,024 pixels, from black to the brightest light.
std::vector<std::uint16_t> codeRamp() {
    std::vector<std::uint16_t> ramp;
    for (int channel = 0; channel < 4; ++channel) {
        for (int v = 0; v < 256; ++v) {
            const auto code = static_cast<std::uint16_t>(v * 257);
            for (int k = 0; k < 3; ++k) {
                ramp.push_back(channel == 3 || channel == k ? code : static_cast<std::uint16_t>(0));
            }
        }
    }
    return ramp;
}

// The 8-bit values `mapper` makes of `ramp`, as numbers that print as such.
std::vector<int> mapped(tavolix::ToneMapper &mapper, const std::vector<std::uint16_t> &ramp,
                        tavolix::Transfer transfer) {
    std::vector<std::uint8_t> out(ramp.size(), 0);
    mapper.map(ramp.data(), ramp.size() / 3, out.data(), transfer, true, 10.0);
    return {out.begin(), out.end()};
}

TEST_P(ToneMapperTurns, MapAsAFreshMapperDoes) {
    const TransferTurnCase &c = GetParam();
    const std::vector<std::uint16_t> ramp = codeRamp();
    tavolix::ToneMapper used;
    for (const tavolix::Transfer transfer : c.before) {
        (void)mapped(used, ramp, transfer);
    }
    tavolix::ToneMapper fresh;
    EXPECT_EQ(mapped(used, ramp, c.last), mapped(fresh, ramp, c.last));
}

TEST(ToneMapperTurns, TransfersMapTheRampDifferently) {
    // Otherwise the table above could not tell one transfer's table from another's.
    const std::vector<std::uint16_t> ramp = codeRamp();
    tavolix::ToneMapper pq;
    tavolix::ToneMapper hlg;
    EXPECT_NE(mapped(pq, ramp, tavolix::Transfer::Pq), mapped(hlg, ramp, tavolix::Transfer::Hlg));
}

using tavolix::Transfer;
const TransferTurnCase kTransferTurns[] = {
    {"PqThenHlg", {Transfer::Pq}, Transfer::Hlg},
    {"HlgThenPq", {Transfer::Hlg}, Transfer::Pq},
    {"PqHlgPq", {Transfer::Pq, Transfer::Hlg}, Transfer::Pq},
    {"PqTwice", {Transfer::Pq}, Transfer::Pq},
};

INSTANTIATE_TEST_SUITE_P(Sequences, ToneMapperTurns, ::testing::ValuesIn(kTransferTurns),
                         [](const ::testing::TestParamInfo<TransferTurnCase> &p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// Interlaced pictures: combing is the share of pixels that differ by more
// than 32 levels from both the row above and the row below, the same way,
// as the two fields of a moving edge do. The fixtures' bar moves 8 pixels a
// field, so both of its edges comb over 8 pixels of every row. Taken from
// one field, the bar stands where the first field in time has it: at
// x = 16 k mod 304 in picture k, where the second field has it 8 pixels
// further right.

double combing(const Made &m, int i) {
    const int w = m.layout.cellWidth;
    const int h = m.layout.cellHeight;
    std::vector<int> luma(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb8 p = pixelAt(m.sheet.get(), cellX(m.layout, i) + x, cellY(m.layout, i) + y);
            luma[static_cast<std::size_t>(y) * w + x] = (p.r + p.g + p.b) / 3;
        }
    }
    long combed = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int at = luma[static_cast<std::size_t>(y) * w + x];
            const int up = at - luma[static_cast<std::size_t>(y - 1) * w + x];
            const int down = at - luma[static_cast<std::size_t>(y + 1) * w + x];
            if ((up > 32 && down > 32) || (up < -32 && down < -32)) {
                ++combed;
            }
        }
    }
    return static_cast<double>(combed) / (static_cast<double>(w) * (h - 2));
}

// The left edge of the white bar in the middle row of cell i: the first
// column brighter than half way between the grey and the white; -1 if none.
int barLeftEdge(const Made &m, int i) {
    const int y = cellY(m.layout, i) + m.layout.cellHeight / 2;
    for (int x = 0; x < m.layout.cellWidth; ++x) {
        const Rgb8 p = pixelAt(m.sheet.get(), cellX(m.layout, i) + x, y);
        if ((p.r + p.g + p.b) / 3 > 128) {
            return x;
        }
    }
    return -1;
}

struct CombCase {
    const char *name;
    const char *video;
    bool oneField;
    double least, most;  // combing of every cell
};

class InterlacedPictures : public ::testing::TestWithParam<CombCase> {};

TEST_P(InterlacedPictures, CombAsFarAsTheirFieldsAreMixed) {
    const CombCase &c = GetParam();
    ReadingChoices choices;
    choices.oneField = c.oneField;
    // Cells of the picture's own size: no scaling hides combing.
    const Made m = makeSheet({c.video, 3, 2, 0, 352, 288, 8.0}, choices);
    ASSERT_EQ(m.result, TAVOLIX_OK);
    ASSERT_TRUE(m.sheet);
    ASSERT_EQ(m.report.cellTicks.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const double share = combing(m, i);
        EXPECT_GE(share, c.least) << "cell " << i;
        EXPECT_LE(share, c.most) << "cell " << i;
    }
}

const CombCase kCombs[] = {
    // The first field alone: no edge combs.
    {"OneField", "bar_25i.ts", true, 0.0, 0.001},
    {"OneFieldBottomFirst", "bar_25i_bff.ts", true, 0.0, 0.001},
    // Both fields woven: 16 of 352 columns comb, less the bar's own rows.
    {"BothFields", "bar_25i.ts", false, 0.03, 1.0},
    {"BothFieldsBottomFirst", "bar_25i_bff.ts", false, 0.03, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Fields, InterlacedPictures, ::testing::ValuesIn(kCombs),
                         [](const ::testing::TestParamInfo<CombCase> &p) {
                             return std::string(p.param.name);
                         });

struct FieldOrderCase {
    const char *name;
    const char *video;
};

class FirstFields : public ::testing::TestWithParam<FieldOrderCase> {};

TEST_P(FirstFields, ShowTheBarWhereTheFirstFieldHasIt) {
    const Made m = makeSheet({GetParam().video, 3, 2, 0, 352, 288, 8.0});
    ASSERT_EQ(m.result, TAVOLIX_OK);
    ASSERT_TRUE(m.sheet);
    ASSERT_EQ(m.report.cellTicks.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        const double seconds = static_cast<double>(m.report.cellTicks[i]) * m.report.timeBaseNum /
                                   m.report.timeBaseDen -
                               m.report.startOffset;
        const long picture = std::lround(seconds * 25.0);
        // Where the fields have the bar, in the cell's columns (the cell may
        // be a little narrower than the picture).
        const auto inCell = [&](long x) {
            return static_cast<double>(x) * m.layout.cellWidth / 352.0;
        };
        const double first = inCell(16 * picture % 304);
        EXPECT_NEAR(barLeftEdge(m, i), first, 2)
            << "cell " << i << ", picture " << picture
            << " (its second field: " << inCell((16 * picture + 8) % 304) << ")";
    }
}

const FieldOrderCase kFieldOrders[] = {
    {"TopFieldFirst", "bar_25i.ts"},
    {"BottomFieldFirst", "bar_25i_bff.ts"},
};

INSTANTIATE_TEST_SUITE_P(FieldOrders, FirstFields, ::testing::ValuesIn(kFieldOrders),
                         [](const ::testing::TestParamInfo<FieldOrderCase> &p) {
                             return std::string(p.param.name);
                         });

// ---------------------------------------------------------------------------
// The pure pieces: display matrices as FFmpeg writes them, turns of a small
// picture, and the matrix of untagged pictures.

struct MatrixCase {
    const char *name;
    std::int32_t a, b, c, d;  // 16.16
    tavolix::Orientation expected;
};

class DisplayMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(DisplayMatrix, GivesTheTurn) {
    const MatrixCase &c = GetParam();
    const std::int32_t matrix[9] = {c.a, c.b, 0, c.c, c.d, 0, 0, 0, 1 << 30};
    EXPECT_EQ(tavolix::orientationFor(matrix), c.expected);
}

constexpr std::int32_t kOne = 1 << 16;

// The matrices of av_display_rotation_set (clockwise) and av_display_matrix_flip.
const MatrixCase kMatrices[] = {
    {"Identity", kOne, 0, 0, kOne, {false, false, false}},
    {"Clockwise90", 0, kOne, -kOne, 0, {true, true, false}},
    {"Clockwise180", -kOne, 0, 0, -kOne, {false, true, true}},
    {"Clockwise270", 0, -kOne, kOne, 0, {true, false, true}},
    {"MirroredLeftRight", -kOne, 0, 0, kOne, {false, true, false}},
    {"MirroredTopBottom", kOne, 0, 0, -kOne, {false, false, true}},
    {"Clockwise90Mirrored", 0, kOne, kOne, 0, {true, false, false}},
    // 80 degrees clockwise snaps to a quarter turn; 10 degrees to none.
    {"Clockwise80", 11380, 64540, -64540, 11380, {true, true, false}},
    {"Clockwise10", 64540, 11380, -11380, 64540, {false, false, false}},
};

INSTANTIATE_TEST_SUITE_P(Matrices, DisplayMatrix, ::testing::ValuesIn(kMatrices),
                         [](const ::testing::TestParamInfo<MatrixCase> &p) {
                             return std::string(p.param.name);
                         });

TEST(DisplayMatrix, NoneWithoutAMatrix) {
    EXPECT_EQ(tavolix::orientationFor(nullptr), tavolix::Orientation{});
}

// A 3 x 2 picture whose pixel k is (k, 10 k, 100 + k), turned.
struct TurnPictureCase {
    const char *name;
    tavolix::Orientation orientation;
    std::vector<int> order;  // the source pixel shown at each place, row by row
};

class TurnPicture : public ::testing::TestWithParam<TurnPictureCase> {};

TEST_P(TurnPicture, MovesEveryPixel) {
    const TurnPictureCase &c = GetParam();
    std::vector<std::uint8_t> src;
    for (int k = 0; k < 6; ++k) {
        src.insert(src.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(10 * k),
                               static_cast<std::uint8_t>(100 + k)});
    }
    std::vector<std::uint8_t> dst(18, 255);
    tavolix::turnPicture(src.data(), 3, 2, c.orientation, dst.data());
    std::vector<std::uint8_t> want;
    for (const int k : c.order) {
        want.insert(want.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(10 * k),
                                 static_cast<std::uint8_t>(100 + k)});
    }
    EXPECT_EQ(dst, want);
}

// Source:  0 1 2
//          3 4 5
const TurnPictureCase kTurnPictures[] = {
    {"None", {false, false, false}, {0, 1, 2, 3, 4, 5}},
    {"Clockwise90", {true, true, false}, {3, 0, 4, 1, 5, 2}},
    {"Clockwise180", {false, true, true}, {5, 4, 3, 2, 1, 0}},
    {"Clockwise270", {true, false, true}, {2, 5, 1, 4, 0, 3}},
    {"MirroredLeftRight", {false, true, false}, {2, 1, 0, 5, 4, 3}},
    {"Transposed", {true, false, false}, {0, 3, 1, 4, 2, 5}},
};

INSTANTIATE_TEST_SUITE_P(Turns, TurnPicture, ::testing::ValuesIn(kTurnPictures),
                         [](const ::testing::TestParamInfo<TurnPictureCase> &p) {
                             return std::string(p.param.name);
                         });

struct YuvMatrixCase {
    int space;
    int height;
    int expected;
};

class YuvMatrix : public ::testing::TestWithParam<YuvMatrixCase> {};

TEST_P(YuvMatrix, FollowsTheTagElseThePictureHeight) {
    EXPECT_EQ(tavolix::yuvMatrixFor(GetParam().space, GetParam().height), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Tags, YuvMatrix,
                         ::testing::Values(YuvMatrixCase{AVCOL_SPC_BT709, 480, SWS_CS_ITU709},
                                           YuvMatrixCase{AVCOL_SPC_BT470BG, 1080, SWS_CS_ITU601},
                                           YuvMatrixCase{AVCOL_SPC_SMPTE170M, 1080, SWS_CS_ITU601},
                                           YuvMatrixCase{AVCOL_SPC_BT2020_NCL, 2160, SWS_CS_BT2020},
                                           YuvMatrixCase{AVCOL_SPC_UNSPECIFIED, 720, SWS_CS_ITU709},
                                           YuvMatrixCase{AVCOL_SPC_UNSPECIFIED, 719, SWS_CS_ITU601},
                                           YuvMatrixCase{AVCOL_SPC_RESERVED, 1080, SWS_CS_ITU709},
                                           YuvMatrixCase{AVCOL_SPC_UNSPECIFIED, 576,
                                                         SWS_CS_ITU601}));

}  // namespace

// Which pictures the sampling loop puts on the sheet, run through the engine
// with a report of what it did. The fixtures carry their frame number as a
// bar code in the top sixth of every picture (tests/fixtures/make_fixtures.sh),
// so each cell's picture can be checked against the time stamped on it.

#include "engine/core.h"

#include "tests/engine/DecodedJpeg.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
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

std::string fixture(const std::string &name) {
    return std::string(KADRELLO_FIXTURES_DIR) + "/" + name;
}

std::string scratchFile(const std::string &name) {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "-" + info->name();
    for (char &c : test) {
        if (c == '/') {
            c = '_';
        }
    }
    return (std::filesystem::temp_directory_path() /
            ("tavolix-sampling-" + test + "-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using engine_test::Image;
using engine_test::loadJpeg;

// The frame number in the bar code of the cell at (x, y), cellWidth wide and
// cellHeight high: twelve blocks across the top sixth, bit k white in block k.
int barcodeFrame(gdImage *sheet, int x, int y, int cellWidth, int cellHeight) {
    const int row = y + cellHeight / 12;
    int frame = 0;
    for (int k = 0; k < 12; ++k) {
        const int column = x + static_cast<int>((k + 0.5) * cellWidth / 12.0);
        const int pixel = gdImageGetTrueColorPixel(sheet, column, row);
        const int level =
            (gdTrueColorGetRed(pixel) + gdTrueColorGetGreen(pixel) + gdTrueColorGetBlue(pixel)) / 3;
        if (level > 128) {
            frame |= 1 << k;
        }
    }
    return frame;
}

// A sheet made through the engine with a report, and what it shows.
struct Sampled {
    std::int32_t result = 0;
    RunReport report;
    SheetLayout layout;
    std::string output;
};

struct Request {
    const char *video;
    std::int32_t columns, rows, sheetWidth;
    std::int32_t displayWidth, displayHeight;  // of the fixture
    double duration;                           // of the fixture, seconds
};

EngineOptions optionsFor(const Request &r, const std::string &output) {
    SheetArguments a;
    a.sheetWidth = r.sheetWidth;
    a.spacing = 4;
    a.blankThreshold = 100;  // only flat pictures are blank
    a.columns = r.columns;
    a.rows = r.rows;
    a.stampPosition = 1;  // bottom-left, clear of the bar code
    a.fontSize = 9;
    a.stampColor = "FFFFFF";
    a.shadowColor = "000000";
    a.backgroundColor = "3C1E50";
    a.fontPath = "gulim.ttc";
    a.outputPath = output.c_str();
    EngineOptions options;
    EXPECT_EQ(tavolix::checkRequest(a, options), TAVOLIX_OK);
    return options;
}

Sampled makeSheet(const Request &r, const ReadingChoices &choices, const std::string &tag) {
    Sampled s;
    s.output = scratchFile(tag + ".jpg");
    const EngineOptions options = optionsFor(r, s.output);
    s.layout = tavolix::planLayout(options, r.duration, r.displayWidth, r.displayHeight);
    const std::string video = fixture(r.video);
    s.result = tavolix::runSheet(options, video.c_str(), choices, &s.report);
    return s;
}

double seconds(const RunReport &report, std::int64_t ticks) {
    return static_cast<double>(ticks) * report.timeBaseNum / report.timeBaseDen -
           report.startOffset;
}

// Every cell shows the frame its stamp names, later than the cell before,
// and from its own stretch of the running time: at or after its sample time
// and, but for the last cell, before the next one.
void expectCellsMatchTheirStamps(const Sampled &s, double framesPerSecond) {
    auto sheet = loadJpeg(s.output);
    ASSERT_TRUE(sheet) << "no sheet at " << s.output;
    const SheetLayout &g = s.layout;
    const std::vector<std::int64_t> &ticks = s.report.cellTicks;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double at = seconds(s.report, ticks[i]);
        const int column = static_cast<int>(i) % g.columns;
        const int row = static_cast<int>(i) / g.columns;
        const int x = 4 + g.offsetX + column * (g.cellWidth + 4);
        const int y = 4 + row * (g.cellHeight + 4);
        EXPECT_EQ(barcodeFrame(sheet.get(), x, y, g.cellWidth, g.cellHeight),
                  static_cast<int>(std::lround(at * framesPerSecond)))
            << "cell " << i << " stamped " << at << " s";
        const double sampleTime = s.report.step * static_cast<double>(i + 1);
        const double tick = static_cast<double>(s.report.timeBaseNum) / s.report.timeBaseDen;
        EXPECT_GE(at, sampleTime - tick) << "cell " << i;
        if (i + 1 < ticks.size()) {
            EXPECT_LT(at, sampleTime + s.report.step) << "cell " << i;
            EXPECT_LT(ticks[i], ticks[i + 1]) << "cells " << i << " and " << i + 1;
        }
    }
}

struct KeptCase {
    const char *name;
    Request request;
    double framesPerSecond;
    bool readFromStart;  // the accuracy check gives up seeking
    int exactCells;      // cells decoded forward to their sample time while seeking
};

class EveryCellKept : public ::testing::TestWithParam<KeptCase> {};

TEST_P(EveryCellKept, AndEachShowsTheFrameOfItsStamp) {
    const KeptCase &c = GetParam();
    const Sampled s = makeSheet(c.request, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_EQ(s.report.cellTicks.size(),
              static_cast<std::size_t>(c.request.columns) * c.request.rows);
    EXPECT_EQ(s.report.readFromStart, c.readFromStart);
    EXPECT_EQ(s.report.exactCells, c.exactCells);
    expectCellsMatchTheirStamps(s, c.framesPerSecond);
    std::filesystem::remove(s.output);
}

const KeptCase kKept[] = {
    // A single key frame: 10 s at 25 a second, samples a second apart, are
    // read from the start; 120 s of 848x480 keeps seeking and decodes every
    // cell forward from the one key frame.
    {"OneKeyFrameTenSeconds", {"one_key_10s.mp4", 3, 2, 0, 320, 240, 10.0}, 25, true, 0},
    {"OneKeyFrameTwoMinutes", {"one_key_120s.mp4", 3, 2, 0, 848, 480, 120.0}, 2, false, 6},
    // Key frames 25 s apart, samples 11 s apart: a key frame at or past the
    // next sample time leaves its cell to the exact picture at the target.
    {"KeyFrames25sApartThreeByTwo", {"long_gop.mp4", 3, 2, 0, 480, 272, 80.0}, 5, false, 3},
    {"KeyFrames25sApartTwoByThree", {"long_gop.mp4", 2, 3, 700, 480, 272, 80.0}, 5, false, 3},
    // Samples 4 s apart, key frames every second but from 17 s to 26 s: the
    // fifth sample (cell 4) lands 6 s late, which gives up seeking; from
    // 21 s to 29 s the sixth does, which is no longer judged.
    {"SeekingJudgedAtCellFour", {"gop_gap_cell4.mp4", 3, 2, 0, 320, 240, 28.0}, 10, true, 0},
    {"SeekingNotJudgedAtCellFive", {"gop_gap_cell5.mp4", 3, 2, 0, 320, 240, 32.0}, 10, false, 0},
    // A sample a second: 18 s and 19 s fall in the gap and are decoded
    // forward from the key frame at 17 s.
    {"GapInAManyCellSheet", {"gop_gap_cell4.mp4", 4, 5, 1305, 320, 240, 28.0}, 10, false, 2},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryCellKept, ::testing::ValuesIn(kKept),
                         [](const ::testing::TestParamInfo<KeptCase> &p) {
                             return std::string(p.param.name);
                         });

// Beyond the budget of exact pictures a cell keeps its key frame, or is
// left out when that was shown already or lies past the next sample: as
// without exact pictures, still in time order and never twice the same.
struct BudgetCase {
    const char *name;
    double budget;  // pictures to decode times their pixels
    std::size_t cells;
    int exactCells;
};

class ExactPictureBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(ExactPictureBudget, LimitsTheCellsDecodedForward) {
    const BudgetCase &c = GetParam();
    ReadingChoices choices;
    choices.exactPixelBudget = c.budget;
    // Key frames at 0, 25, 50 and 75 s, samples at 11, 22, 33, 44, 55, 66 s.
    const Sampled s = makeSheet({"long_gop.mp4", 3, 2, 0, 480, 272, 80.0}, choices, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_EQ(s.report.cellTicks.size(), c.cells);
    EXPECT_EQ(s.report.exactCells, c.exactCells);
    for (std::size_t i = 1; i < s.report.cellTicks.size(); ++i) {
        EXPECT_LT(s.report.cellTicks[i - 1], s.report.cellTicks[i])
            << "cells " << i - 1 << ", " << i;
    }
    std::filesystem::remove(s.output);
}

// A picture of 480 x 272 is 130560 pixels; 5 pictures a second.
const BudgetCase kBudgets[] = {
    // Every sample decoded forward from the key frame before it (up to 11 s).
    {"EnoughForEveryCell", 60 * 130560.0, 6, 3},
    // Up to 8 s: 11 s gets its key frame at 25 s and so loses the sample at
    // 22 s; 33 s (8 s after 25 s) and 55 s (5 s after 50 s) are decoded.
    {"EnoughForEightSeconds", 40 * 130560.0, 5, 2},
    // None: the key frames alone, every other sample lost.
    {"NoExactPictures", 0.0, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(LongKeyFrameIntervals, ExactPictureBudget, ::testing::ValuesIn(kBudgets),
                         [](const ::testing::TestParamInfo<BudgetCase> &p) {
                             return std::string(p.param.name);
                         });

// Reading from the start: seeking ahead to key frames and decoding with frame
// threads give the pictures of decoding every picture on one thread.
struct PassCase {
    const char *name;
    Request request;
    double framesPerSecond;
};

class ReadingFromTheStart : public ::testing::TestWithParam<PassCase> {};

TEST_P(ReadingFromTheStart, GivesTheSamePicturesEveryWay) {
    const PassCase &c = GetParam();
    ReadingChoices plain;
    plain.seekAhead = false;
    plain.frameThreads = false;
    const Sampled reference = makeSheet(c.request, plain, "plain");
    ASSERT_EQ(reference.result, TAVOLIX_OK);
    ASSERT_TRUE(reference.report.readFromStart) << "the fixture no longer gives up seeking";
    EXPECT_EQ(reference.report.seeksAhead, 0);
    EXPECT_EQ(reference.report.cellTicks.size(),
              static_cast<std::size_t>(c.request.columns) * c.request.rows);
    expectCellsMatchTheirStamps(reference, c.framesPerSecond);
    const std::string referenceBytes = readBytes(reference.output);

    for (const bool seekAhead : {false, true}) {
        for (const bool frameThreads : {false, true}) {
            if (!seekAhead && !frameThreads) {
                continue;
            }
            SCOPED_TRACE(std::string(seekAhead ? "seeking ahead" : "decoding on") + ", " +
                         (frameThreads ? "frame threads" : "slice threads"));
            const Sampled other = makeSheet(c.request, {seekAhead, frameThreads}, "other");
            ASSERT_EQ(other.result, TAVOLIX_OK);
            EXPECT_TRUE(other.report.readFromStart);
            if (seekAhead) {
                EXPECT_GT(other.report.seeksAhead, 0) << "no sample was reached by seeking";
            } else {
                EXPECT_EQ(other.report.seeksAhead, 0);
            }
            EXPECT_EQ(other.report.cellTicks, reference.report.cellTicks);
            EXPECT_TRUE(readBytes(other.output) == referenceBytes) << "the sheets differ";
            std::filesystem::remove(other.output);
        }
    }
    std::filesystem::remove(reference.output);
}

// 28 s at 10 a second, key frames at 0 s and every second from 9 s: the
// first sample (4 s) lands 5 s late, and later samples lie four key frames
// apart.
const PassCase kPasses[] = {
    {"H264WithBFrames", {"seq_h264.mp4", 3, 2, 0, 320, 240, 28.0}, 10},
    {"Mpeg2OpenGops", {"seq_mpeg2.mpg", 3, 2, 0, 320, 240, 28.0}, 10},
    {"Hevc", {"seq_hevc.mkv", 3, 2, 0, 320, 240, 28.0}, 10},
    {"Vp9", {"seq_vp9.webm", 3, 2, 0, 320, 240, 28.0}, 10},
    {"MpegTsStartingAt100s", {"seq_start100.ts", 3, 2, 0, 320, 240, 28.0}, 10},
};

INSTANTIATE_TEST_SUITE_P(Codecs, ReadingFromTheStart, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<PassCase> &p) {
                             return std::string(p.param.name);
                         });

// A stamp shows the picture's time since the start of the stream, rounded
// to the nearest second, whatever the stream's own clock says: checked
// against the frame number of each cell's bar code.
struct StampCase {
    const char *name;
    Request request;
    double framesPerSecond;
    double startOffset;  // of the fixture, seconds
};

class Stamps : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamps, ShowTheTimeSinceTheStartRoundedToTheNearestSecond) {
    const StampCase &c = GetParam();
    const Sampled s = makeSheet(c.request, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_NEAR(s.report.startOffset, c.startOffset, 1e-6);
    auto sheet = loadJpeg(s.output);
    ASSERT_TRUE(sheet);
    const SheetLayout &g = s.layout;
    ASSERT_EQ(s.report.cellClocks.size(), s.report.cellTicks.size());
    ASSERT_EQ(s.report.cellClocks.size(),
              static_cast<std::size_t>(c.request.columns) * c.request.rows);
    int roundedUp = 0;
    for (std::size_t i = 0; i < s.report.cellClocks.size(); ++i) {
        const int x = 4 + g.offsetX + static_cast<int>(i) % g.columns * (g.cellWidth + 4);
        const int y = 4 + static_cast<int>(i) / g.columns * (g.cellHeight + 4);
        const double since =
            barcodeFrame(sheet.get(), x, y, g.cellWidth, g.cellHeight) / c.framesPerSecond;
        roundedUp += since - std::floor(since) >= 0.5 ? 1 : 0;
        EXPECT_EQ(s.report.cellClocks[i], tavolix::formatClock(std::floor(since + 0.5)))
            << "cell " << i << " shows the picture at " << since << " s after the start";
    }
    if (c.startOffset != std::floor(c.startOffset)) {
        EXPECT_GT(roundedUp, 0) << "no cell tests rounding up: the fixture has changed";
    }
    std::filesystem::remove(s.output);
}

const StampCase kStamps[] = {
    // Samples a second apart land on key frames 0.64 s apart, at 1.28, 2.56,
    // 3.2, 4.48, 5.12 and 6.4 s after the start.
    {"MpegTsStartingAt3601s379", {"frac_start.ts", 3, 2, 0, 320, 240, 12.0}, 25, 3601.379},
    {"MpegTsStartingAt100s", {"seq_start100.ts", 3, 2, 0, 320, 240, 28.0}, 10, 100.0},
    {"Mp4StartingAt0", {"one_key_10s.mp4", 3, 2, 0, 320, 240, 10.0}, 25, 0.0},
};

INSTANTIATE_TEST_SUITE_P(Starts, Stamps, ::testing::ValuesIn(kStamps),
                         [](const ::testing::TestParamInfo<StampCase> &p) {
                             return std::string(p.param.name);
                         });

}  // namespace

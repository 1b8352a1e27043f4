// Which pictures the sampling loop puts on the sheet, run through the engine
// with a report of what it did. The fixtures carry their frame number as a
// bar code in the top sixth of every picture (tests/fixtures/make_fixtures.sh),
// so each cell's picture can be checked against the time stamped on it.

#include "engine/core.h"
#include "engine/handles.h"
#include "engine/prefetch.h"

#include "tests/engine/DecodedJpeg.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The times of the key pictures of a fixture's video stream, in seconds
// from its first picture, in order.
std::vector<double> keyFrameSeconds(const std::string &name) {
    std::vector<double> keys;
    const std::string path = fixture(name);
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return keys;
    }
    tavolix::InputPtr input(raw);
    raw->flags |= AVFMT_FLAG_GENPTS;  // as the engine reads it
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        ADD_FAILURE() << "no stream information in " << path;
        return keys;
    }
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        ADD_FAILURE() << "no video in " << path;
        return keys;
    }
    const AVStream *stream = raw->streams[index];
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    tavolix::PacketPtr packet(av_packet_alloc());
    while (av_read_frame(raw, packet.get()) == 0) {
        if (packet->stream_index == index && (packet->flags & AV_PKT_FLAG_KEY) != 0 &&
            packet->pts != AV_NOPTS_VALUE) {
            keys.push_back(static_cast<double>(packet->pts - start) * av_q2d(stream->time_base));
        }
        av_packet_unref(packet.get());
    }
    std::sort(keys.begin(), keys.end());
    return keys;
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
    double skipEnd = 0.0;                      // seconds left out at the end
};

EngineOptions optionsFor(const Request &r, const std::string &output) {
    SheetArguments a;
    a.sheetWidth = r.sheetWidth;
    a.spacing = 4;
    a.blankThreshold = 100;  // only flat pictures are blank
    a.columns = r.columns;
    a.rows = r.rows;
    a.skipEnd = r.skipEnd;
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

Sampled makeSheet(const Request &r, const ReadingChoices &choices, const std::string &tag,
                  void (*change)(EngineOptions &) = nullptr) {
    Sampled s;
    s.output = scratchFile(tag + ".jpg");
    EngineOptions options = optionsFor(r, s.output);
    if (change != nullptr) {
        change(options);
    }
    s.layout = tavolix::planLayout(options, r.duration - r.skipEnd, r.displayWidth,
                                   r.displayHeight);
    const std::string video = fixture(r.video);
    s.result = tavolix::runSheet(options, video.c_str(), choices, &s.report);
    return s;
}

double seconds(const RunReport &report, std::int64_t ticks) {
    return static_cast<double>(ticks) * report.timeBaseNum / report.timeBaseDen -
           report.startOffset;
}

// Every cell shows the frame its stamp names, later than the cell before,
// and from its own stretch of the running time: no more than half a step
// before its sample time (a key frame nearer than the one after it) and,
// but for the last cell, before the next one. `firstFrame` is the bar code
// of the picture shown first (an edit list may hide earlier ones).
void expectCellsMatchTheirStamps(const Sampled &s, double framesPerSecond, int firstFrame = 0) {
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
                  firstFrame + static_cast<int>(std::lround(at * framesPerSecond)))
            << "cell " << i << " stamped " << at << " s";
        const double sampleTime = s.report.stepSeconds * static_cast<double>(i + 1);
        const double tick = static_cast<double>(s.report.timeBaseNum) / s.report.timeBaseDen;
        EXPECT_GE(at, sampleTime - s.report.stepSeconds / 2 - tick) << "cell " << i;
        if (i + 1 < ticks.size()) {
            EXPECT_LT(at, sampleTime + s.report.stepSeconds) << "cell " << i;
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
    // Every cell shows the key frame nearest its sample time (keyFrameFor).
    bool nearestKeyFrame = false;
};

// The key frame (seconds from the start, among `keys`) a sample at `sample`
// takes while seeking with samples `step` apart: the first one at or after
// it where that lies within a quarter of a step, else the nearer of it and
// the last one before, as long as that lies within half a step; -1 when
// neither does (the cell is decoded forward to the sample).
double keyFrameFor(const std::vector<double> &keys, double sample, double step) {
    const auto after = std::lower_bound(keys.begin(), keys.end(), sample - 1e-4);
    const double later = after != keys.end() ? *after - sample : 1e9;
    const double earlier = after != keys.begin() ? sample - *(after - 1) : 1e9;
    if (later <= step / 4) {
        return *after;
    }
    if (earlier < later && earlier <= step / 2) {
        return *(after - 1);
    }
    return later <= step / 2 ? *after : -1.0;
}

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
    const std::vector<double> keys =
        c.nearestKeyFrame ? keyFrameSeconds(c.request.video) : std::vector<double>{};
    for (std::size_t i = 0; c.nearestKeyFrame && i < s.report.cellTicks.size(); ++i) {
        const double sample = s.report.stepSeconds * static_cast<double>(i + 1);
        const double key = keyFrameFor(keys, sample, s.report.stepSeconds);
        ASSERT_GE(key, 0.0) << "cell " << i;
        EXPECT_NEAR(seconds(s.report, s.report.cellTicks[i]), key, 1e-4)
            << "cell " << i << " sampled at " << sample << " s";
    }
    std::filesystem::remove(s.output);
}

const KeptCase kKept[] = {
    // A single key frame: 10 s at 25 a second, samples a second apart, are
    // read from the start; 120 s of 848x480 keeps seeking and decodes every
    // cell forward from the one key frame.
    {"OneKeyFrameTenSeconds", {"one_key_10s.mp4", 3, 2, 0, 320, 240, 10.0}, 25, true, 0},
    {"OneKeyFrameTwoMinutes", {"one_key_120s.mp4", 3, 2, 0, 848, 480, 120.0}, 2, false, 6},
    // Key frames 25 s apart, samples 11.4 s apart: a key frame past the
    // middle to the next sample time leaves its cell to the exact picture at
    // the target (11.4, 34.3, 57.1 and 68.6 s; 22.9 and 45.7 s keep the key
    // frames at 25 and 50 s).
    {"KeyFrames25sApartThreeByTwo", {"long_gop.mp4", 3, 2, 0, 480, 272, 80.0}, 5, false, 4},
    {"KeyFrames25sApartTwoByThree", {"long_gop.mp4", 2, 3, 700, 480, 272, 80.0}, 5, false, 4},
    // Samples 4 s apart, key frames every second but from 17 s to 26 s: the
    // fifth sample (cell 4) lands 6 s late, which gives up seeking; from
    // 21 s to 29 s the sixth does, which is no longer judged (the last 4 s
    // left out keep the samples 4 s apart): it is decoded forward to 24 s.
    {"SeekingJudgedAtCellFour", {"gop_gap_cell4.mp4", 3, 2, 0, 320, 240, 28.0}, 10, true, 0},
    {"SeekingNotJudgedAtCellFive", {"gop_gap_cell5.mp4", 3, 2, 0, 320, 240, 32.0, 4.0}, 10, false, 1},
    // Samples 1.33 s apart over key frames a second apart: where the key
    // frame after a sample lies past the middle to the next (1.33 s gives
    // 2 s), the key frame before it is nearer (1 s); for the samples in the
    // gap from 17 s to 26 s, but for the first (17 s lies 0.33 s before it),
    // the cell is decoded forward to its sample time.
    {"GapInAManyCellSheet", {"gop_gap_cell4.mp4", 4, 5, 1305, 320, 240, 28.0}, 10, false, 6},
    // Demuxers that search by time stamps, with B-frames and audio: every
    // sample of the TS falls on a key frame whose packet is decoded 0.08 s
    // before it is shown; in the program stream key frames lie 0.96 s apart,
    // and the one before a sample is taken where it is nearer. Each cell
    // gets its key frame by seeking, not the one a group of pictures later,
    // nor by reading from the start.
    {"MpegTsWithBFramesAndAudio", {"bframes_aac_42s.ts", 4, 5, 1305, 160, 120, 41.94}, 25, false, 0,
     true},
    {"MpegPsWithBFramesAndAudio", {"mpeg2_bframes.mpg", 3, 2, 0, 160, 128, 30.0}, 25, false, 0,
     true},
    // A single key frame in a TS: each cell is decoded forward from it, as
    // in the MP4 of the same pictures, not left empty for want of a key frame
    // after its sample.
    {"MpegTsOneKeyFrameTwoMinutes", {"one_key_120s.ts", 3, 2, 0, 848, 480, 120.0}, 2, false, 6},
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
    // Key frames at 0, 25, 50 and 75 s, samples at 11.4, 22.9, 34.3, 45.7,
    // 57.1 and 68.6 s.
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
    // Every sample whose key frame lies past the middle to the next decoded
    // forward, from the key frame before it or the cell before (up to 11.4 s).
    {"EnoughForEveryCell", 60 * 130560.0, 6, 4},
    // Up to 8 s: 11.4 s gets its key frame at 25 s and so loses the sample
    // at 22.9 s, 34.3 s (9.3 s after 25 s) its key frame at 50 s, losing
    // 45.7 s; 57.1 s (7.1 s after 50 s) is decoded, 68.6 s (11.4 s on from
    // there) keeps the key frame at 75 s.
    {"EnoughForEightSeconds", 40 * 130560.0, 4, 1},
    // None: the key frames alone, every other sample lost.
    {"NoExactPictures", 0.0, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(LongKeyFrameIntervals, ExactPictureBudget, ::testing::ValuesIn(kBudgets),
                         [](const ::testing::TestParamInfo<BudgetCase> &p) {
                             return std::string(p.param.name);
                         });

// The running time the samples spread over is the video's own, measured from
// its pictures where the container gives none or one that does not match
// them: every cell is placed, the last one step before the end, and each
// shows the frame its stamp names. Header durations are rewritten in copies
// of small fixtures: too long, too short and absurd (the last two ran for
// ever before).
enum class Patch { None, MatroskaDuration, AviFrames };

struct MeasuredCase {
    const char *name;
    Request request;
    double framesPerSecond;
    int firstFrame;           // bar code of the first picture shown
    double measured;          // the video's running time, seconds
    Patch patch = Patch::None;
    double patchedTo = 0.0;   // seconds the header is made to claim
};

// A copy of `video` whose header claims `seconds`: Matroska's Duration (a
// big-endian double in milliseconds of the default time code scale), or the
// frame counts of an AVI's main and stream headers (10 pictures a second).
std::string patchedCopy(const std::string &video, Patch patch, double seconds,
                        const std::string &copy) {
    std::string bytes = readBytes(video);
    const auto put = [&](std::size_t at, const unsigned char *data, std::size_t size) {
        EXPECT_LE(at + size, bytes.size());
        for (std::size_t k = 0; k < size && at + k < bytes.size(); ++k) {
            bytes[at + k] = static_cast<char>(data[k]);
        }
    };
    if (patch == Patch::MatroskaDuration) {
        const std::size_t at = bytes.find("\x44\x89\x88");
        EXPECT_NE(at, std::string::npos) << "no 8-byte Duration in " << video;
        const double milliseconds = seconds * 1000.0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &milliseconds, sizeof bits);
        unsigned char big[8];
        for (int k = 0; k < 8; ++k) {
            big[k] = static_cast<unsigned char>(bits >> (56 - 8 * k));
        }
        put(at + 3, big, 8);
    } else if (patch == Patch::AviFrames) {
        const auto frames = static_cast<std::uint32_t>(seconds * 10.0);
        const unsigned char little[4] = {
            static_cast<unsigned char>(frames), static_cast<unsigned char>(frames >> 8),
            static_cast<unsigned char>(frames >> 16), static_cast<unsigned char>(frames >> 24)};
        const std::size_t main = bytes.find("avih");
        const std::size_t stream = bytes.find("strh");
        EXPECT_NE(main, std::string::npos);
        EXPECT_NE(stream, std::string::npos);
        put(main + 8 + 16, little, 4);   // dwTotalFrames
        put(stream + 8 + 32, little, 4); // dwLength
    }
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

class MeasuredRunningTime : public ::testing::TestWithParam<MeasuredCase> {};

TEST_P(MeasuredRunningTime, SpreadsTheCellsOverThePictures) {
    const MeasuredCase &c = GetParam();
    Request request = c.request;
    std::string copy;
    if (c.patch != Patch::None) {
        copy = patchedCopy(fixture(request.video), c.patch, c.patchedTo,
                           scratchFile(std::string("patched-") + request.video));
        request.video = copy.c_str();
    }
    Sampled s;
    s.output = scratchFile("sheet.jpg");
    const EngineOptions options = optionsFor(request, s.output);
    s.layout = tavolix::planLayout(options, c.measured, request.displayWidth,
                                   request.displayHeight);
    const std::string video = copy.empty() ? fixture(request.video) : copy;
    s.result = tavolix::runSheet(options, video.c_str(), {}, &s.report);
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_NEAR(s.report.duration, c.measured, 0.2);
    const std::size_t cells = static_cast<std::size_t>(request.columns) * request.rows;
    ASSERT_EQ(s.report.cellTicks.size(), cells);
    const double last = seconds(s.report, s.report.cellTicks.back());
    // The last sample lies a step before the end; its key frame may lie
    // half a step before that.
    EXPECT_LE(c.measured - last, 1.5 * s.report.stepSeconds + 0.05)
        << "the last cell, at " << last << " s, is more than a step and a half before the end";
    expectCellsMatchTheirStamps(s, c.framesPerSecond, c.firstFrame);
    std::filesystem::remove(s.output);
    if (!copy.empty()) {
        std::filesystem::remove(copy);
    }
}

const MeasuredCase kMeasured[] = {
    // Phone-like clips: the samples reach the end.
    {"Clip40sFourByFive", {"clip_40s.mp4", 4, 5, 0, 160, 120, 40.0}, 10, 0, 40.0},
    {"Clip90sSixByEight", {"clip_90s.mp4", 6, 8, 0, 160, 120, 90.0}, 10, 0, 90.0},
    // No running time in the container.
    {"LiveWrittenMatroska", {"live_30s.mkv", 3, 2, 0, 160, 120, 30.0}, 10, 0, 30.0},
    {"BrowserWebm", {"browser_30s.webm", 3, 2, 0, 160, 120, 30.0}, 10, 0, 30.0},
    // A clock that wraps 20 s in: stamps count on across the wrap.
    {"WrappingMpegTs", {"wrap_60s.ts", 4, 5, 0, 160, 120, 60.0}, 10, 0, 60.0},
    // A one-picture MJPEG track first: the video is the second track.
    {"CoverTrackFirst", {"cover_first.mkv", 3, 2, 0, 160, 120, 20.0}, 10, 0, 20.0},
    // An edit list hides the first 5 s (50 pictures).
    {"EditListCutsFiveSeconds", {"edit_cut5.mp4", 3, 2, 0, 160, 120, 15.0}, 10, 50, 15.0},
    // Header durations that do not match the pictures.
    {"MatroskaClaimingTenTimesItsLength", {"patch_30s.mkv", 3, 2, 0, 160, 120, 30.0}, 10, 0, 30.0,
     Patch::MatroskaDuration, 300.0},
    {"MatroskaClaimingAQuarter", {"patch_30s.mkv", 3, 2, 0, 160, 120, 30.0}, 10, 0, 30.0,
     Patch::MatroskaDuration, 7.5},
    {"MatroskaClaiming1e12Seconds", {"patch_30s.mkv", 3, 2, 0, 160, 120, 30.0}, 10, 0, 30.0,
     Patch::MatroskaDuration, 1e12},
    {"AviClaiming87MillionSeconds", {"patch_6s.avi", 2, 2, 0, 160, 120, 6.0}, 10, 0, 6.0,
     Patch::AviFrames, 87e6},
    // Two 10-s TV recordings joined end to end: the running time is the
    // sum, the cells cover both, and each stamp is the time since the start
    // as a player shows it, whichever way the second clock jumps.
    {"JoinedClockJumpsForward", {"joined_forward.ts", 4, 3, 0, 160, 120, 20.0}, 10, 0, 20.0},
    {"JoinedClockJumpsBack", {"joined_back.ts", 4, 3, 0, 160, 120, 20.0}, 10, 0, 20.0},
    {"JoinedClockStartsAgain", {"joined_restart.ts", 4, 3, 0, 160, 120, 20.0}, 10, 0, 20.0},
    {"JoinedProgramStreams", {"joined_restart.mpg", 4, 3, 0, 160, 128, 20.0}, 25, 0, 20.0},
    // MXF from editing suites: DNxHD, whose demuxer numbers the pictures from
    // 0 again after a jump by bytes, in OP1a and OP-Atom; MPEG-2 beside them.
    {"DnxhdMxf", {"dnxhr_12s.mxf", 4, 1, 0, 320, 240, 12.0}, 25, 0, 12.0},
    {"DnxhdMxfOpAtom", {"dnxhr_12s_opatom.mxf", 4, 1, 0, 320, 240, 12.0}, 25, 0, 12.0},
    {"Mpeg2Mxf", {"mpeg2_12s.mxf", 4, 1, 0, 320, 240, 12.0}, 25, 0, 12.0},
};

INSTANTIATE_TEST_SUITE_P(Files, MeasuredRunningTime, ::testing::ValuesIn(kMeasured),
                         [](const ::testing::TestParamInfo<MeasuredCase> &p) {
                             return std::string(p.param.name);
                         });

// With key frames 25 s apart (at 0, 25, 50 and 75 s) and samples 16 s apart
// (16, 32, 48 and 64 s), a key frame past the middle to the next sample is
// not taken: the cell gets the key frame before it where that lies within
// half a step (25 s for 32 s), else its exact picture (16 and 64 s), so no
// cell sits beside the next one (75 s at the end).
TEST(EvenCells, KeyFramesPastTheMiddleGiveWayToTheExactPicture) {
    // The detail check would take the soft pictures of this fixture for blank.
    const Sampled s = makeSheet({"long_gop.mp4", 4, 1, 2000, 480, 272, 80.0}, {}, "sheet",
                                [](EngineOptions &o) { o.detailStrength = 0; });
    ASSERT_EQ(s.result, TAVOLIX_OK);
    ASSERT_EQ(s.report.cellTicks.size(), 4u);
    const double cells[] = {16.0, 25.0, 50.0, 64.0};
    for (std::size_t i = 0; i < 4; ++i) {
        const double target = s.report.stepSeconds * static_cast<double>(i + 1);
        const double at = seconds(s.report, s.report.cellTicks[i]);
        EXPECT_NEAR(at, cells[i], 0.01) << "cell " << i;
        EXPECT_LE(std::fabs(at - target), s.report.stepSeconds / 2)
            << "cell " << i << " at " << at << " s";
    }
    expectCellsMatchTheirStamps(s, 5);
    std::filesystem::remove(s.output);
}

// A cell decoded forward to its sample time shows the first picture at or
// after it, also where that picture is one no other refers to (a B-frame),
// which the decoder may pass over only before the sample time. long_gop.mp4
// holds B-frames at 5 pictures a second, key frames every 125 pictures.
struct ExactGrid {
    const char *name;
    std::int32_t columns, rows;
    int forwardCells;  // cells that are not key frames: decoded forward to their sample time
};

class ExactCells : public ::testing::TestWithParam<ExactGrid> {};

TEST_P(ExactCells, ShowTheFirstPictureAtOrAfterTheirSampleTime) {
    const ExactGrid &c = GetParam();
    const Sampled s = makeSheet({"long_gop.mp4", c.columns, c.rows, 2000, 480, 272, 80.0}, {},
                                "sheet", [](EngineOptions &o) { o.detailStrength = 0; });
    ASSERT_EQ(s.result, TAVOLIX_OK);
    ASSERT_EQ(s.report.cellTicks.size(), static_cast<std::size_t>(c.columns * c.rows));
    int exact = 0;
    for (std::size_t i = 0; i < s.report.cellTicks.size(); ++i) {
        const long frame = std::lround(seconds(s.report, s.report.cellTicks[i]) * 5);
        if (frame % 125 == 0) {
            continue;  // a key frame taken as it is
        }
        ++exact;
        const double sampleFrame = s.report.stepSeconds * static_cast<double>(i + 1) * 5;
        EXPECT_EQ(frame, static_cast<long>(std::ceil(sampleFrame - 1e-6)))
            << "cell " << i << " sampled at frame " << sampleFrame;
    }
    EXPECT_EQ(exact, c.forwardCells);
    expectCellsMatchTheirStamps(s, 5);
    std::filesystem::remove(s.output);
}

// Seeking with exact cells (3 x 2, 4 x 1: its sample at 32 s takes the key
// frame at 25 s), and reading from the start (5 x 3).
const ExactGrid kExactGrids[] = {
    {"ThreeByTwo", 3, 2, 4},
    {"FourByOne", 4, 1, 2},
    {"FiveByThree", 5, 3, 12},
};

INSTANTIATE_TEST_SUITE_P(LongGop, ExactCells, ::testing::ValuesIn(kExactGrids),
                         [](const ::testing::TestParamInfo<ExactGrid> &p) {
                             return std::string(p.param.name);
                         });

// A slideshow of four pictures shown 90 s each: every slide appears once,
// each stamp the time its picture is first shown.
TEST(StillPictures, EachSlideAppearsStampedWithItsOwnTime) {
    const Sampled s = makeSheet({"slides_4x90s.mp4", 3, 2, 0, 160, 120, 360.0}, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    auto sheet = loadJpeg(s.output);
    ASSERT_TRUE(sheet);
    const std::vector<std::string> clocks = {"00:00:00", "00:01:30", "00:03:00", "00:04:30"};
    ASSERT_EQ(s.report.cellClocks, clocks);
    const SheetLayout &g = s.layout;
    for (int i = 0; i < 4; ++i) {
        const int x = 4 + g.offsetX + i % g.columns * (g.cellWidth + 4);
        const int y = 4 + i / g.columns * (g.cellHeight + 4);
        EXPECT_EQ(barcodeFrame(sheet.get(), x, y, g.cellWidth, g.cellHeight), i) << "cell " << i;
    }
    std::filesystem::remove(s.output);
}

// A blank stretch far longer than the bound: 3000 s of black, one sample
// 1500 s in, which the blank rule alone would try again 149 times (every
// 10 s); the call gives up after 20 tries.
TEST(BoundedWork, BlankRetriesStopAtTheBoundOfTheCall) {
    const Sampled s = makeSheet({"black_3000s.mp4", 1, 1, 0, 160, 120, 3000.0}, {}, "sheet");
    EXPECT_EQ(s.result, TAVOLIX_E_NOTHING_PLACED);
    EXPECT_EQ(s.report.step, 1500);
    EXPECT_EQ(s.report.blankTries, 21);
    EXPECT_FALSE(std::filesystem::exists(s.output));
}

// Exact pictures decoded ahead by key-frame group on worker threads give the
// sheet of decoding them one after the other, byte for byte: cells decoded
// forward while seeking (key frames 25 s apart, in MP4 and in Matroska; a
// single key frame) and sheets read from the start.
struct ParallelCase {
    const char *name;
    Request request;
};

class ParallelGroups : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelGroups, GiveTheSheetOfDecodingOneAfterTheOther) {
    const ParallelCase &c = GetParam();
    ReadingChoices sequential;
    sequential.parallelGroups = false;
    const Sampled one = makeSheet(c.request, sequential, "sequential");
    ASSERT_EQ(one.result, TAVOLIX_OK);
    EXPECT_EQ(one.report.prefetchedCells, 0);
    const Sampled many = makeSheet(c.request, {}, "parallel");
    ASSERT_EQ(many.result, TAVOLIX_OK);
    if (tavolix::usableProcessors() < 2) {
        GTEST_SKIP() << "one processor: no worker threads";
    }
    EXPECT_GT(many.report.prefetchedCells, 0) << "no picture came from the workers";
    EXPECT_EQ(many.report.cellTicks, one.report.cellTicks);
    EXPECT_EQ(many.report.readFromStart, one.report.readFromStart);
    EXPECT_TRUE(readBytes(many.output) == readBytes(one.output)) << "the sheets differ";
    std::filesystem::remove(one.output);
    std::filesystem::remove(many.output);
}

const ParallelCase kParallel[] = {
    {"KeyFrames25sApartMp4", {"long_gop.mp4", 5, 2, 0, 480, 272, 80.0}},
    {"KeyFrames25sApartMatroska", {"long_gop.mkv", 5, 2, 0, 480, 272, 80.0}},
    {"OneKeyFrameTwoMinutes", {"one_key_120s.mp4", 3, 2, 0, 848, 480, 120.0}},
    {"ReadFromTheStartHevcMatroska", {"seq_hevc.mkv", 3, 2, 0, 320, 240, 28.0}},
    {"ReadFromTheStartH264Mp4", {"seq_h264.mp4", 3, 2, 0, 320, 240, 28.0}},
};

INSTANTIATE_TEST_SUITE_P(LongGops, ParallelGroups, ::testing::ValuesIn(kParallel),
                         [](const ::testing::TestParamInfo<ParallelCase> &p) {
                             return std::string(p.param.name);
                         });

// A fast sheet: each cell shows the key frame nearest its sample time, up to
// a step before or after it, or, where none lies that near, the picture at
// its sample time; never a picture twice, each stamped with its own time
// (the bar code of the frame shown). Seeking is never given up.
struct FastCase {
    const char *name;
    Request request;
    double framesPerSecond;
    std::size_t cells;  // cells placed
    int keyCells;       // of them, key frames
};

class FastSheet : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastSheet, ShowsNearKeyFramesOnceEachStampedWithTheirTimes) {
    const FastCase &c = GetParam();
    const Sampled normal = makeSheet(c.request, {}, "normal");
    ASSERT_EQ(normal.result, TAVOLIX_OK);
    const Sampled s =
        makeSheet(c.request, {}, "fast", [](EngineOptions &o) { o.fastKeyFrames = true; });
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_FALSE(s.report.readFromStart);
    ASSERT_EQ(s.report.cellTicks.size(), c.cells);
    EXPECT_LE(s.report.exactCells, normal.report.exactCells);
    auto sheet = loadJpeg(s.output);
    ASSERT_TRUE(sheet);
    const SheetLayout &g = s.layout;
    const std::vector<double> keys = keyFrameSeconds(c.request.video);
    int keyCells = 0;
    for (std::size_t i = 0; i < s.report.cellTicks.size(); ++i) {
        const double at = seconds(s.report, s.report.cellTicks[i]);
        const double sample = s.report.stepSeconds * static_cast<double>(i + 1);
        EXPECT_LE(std::fabs(at - sample), s.report.stepSeconds + 1e-3)
            << "cell " << i << " at " << at << " s, sampled at " << sample << " s";
        const int x = 4 + g.offsetX + static_cast<int>(i) % g.columns * (g.cellWidth + 4);
        const int y = 4 + static_cast<int>(i) / g.columns * (g.cellHeight + 4);
        EXPECT_EQ(barcodeFrame(sheet.get(), x, y, g.cellWidth, g.cellHeight),
                  std::lround(at * c.framesPerSecond))
            << "cell " << i << " stamped " << at << " s";
        EXPECT_EQ(s.report.cellClocks[i], tavolix::formatClock(std::floor(at + 0.5)));
        if (i > 0) {
            EXPECT_LT(s.report.cellTicks[i - 1], s.report.cellTicks[i]) << "cell " << i;
        }
        keyCells += std::any_of(keys.begin(), keys.end(),
                                [&](double k) { return std::fabs(k - at) < 1e-4; })
                        ? 1
                        : 0;
    }
    EXPECT_EQ(keyCells, c.keyCells);
    std::filesystem::remove(normal.output);
    std::filesystem::remove(s.output);
}

const FastCase kFast[] = {
    // Key frames 25 s apart, samples 11.4 s apart: four cells are key
    // frames, where a normal sheet takes two and decodes four.
    {"KeyFrames25sApart", {"long_gop.mp4", 3, 2, 0, 480, 272, 80.0}, 5, 6, 4},
    // Key frames 12 s apart in MPEG-TS with B-frames and audio.
    {"MpegTsTwelveSecondGroups", {"gop12.ts", 3, 2, 0, 160, 120, 171.5}, 5, 6, 6},
    // Key frames far apart where a normal sheet reads from the start: each
    // cell a key frame.
    {"HevcReadFromTheStartNormally", {"seq_hevc.mkv", 3, 2, 0, 320, 240, 28.0}, 10, 6, 6},
    // A single key frame, at the start, a whole step before the first
    // sample: the first cell takes it (its picture of colour bars is not
    // blank), every later cell its exact picture.
    {"OneKeyFrame", {"one_key_120s.mp4", 3, 2, 0, 848, 480, 120.0}, 2, 6, 1},
};

INSTANTIATE_TEST_SUITE_P(Files, FastSheet, ::testing::ValuesIn(kFast),
                         [](const ::testing::TestParamInfo<FastCase> &p) {
                             return std::string(p.param.name);
                         });

// The fast sheet travels through the export beside the stamp's corner.
TEST(FastSheet, IsAskedForBesideTheStampPosition) {
    SheetArguments a;
    a.columns = 3;
    a.stampColor = a.shadowColor = a.backgroundColor = "FFFFFF";
    a.outputPath = "sheet.jpg";
    EngineOptions o;
    a.stampPosition = 2 | TAVOLIX_FAST_KEY_FRAMES;
    ASSERT_EQ(tavolix::checkRequest(a, o), TAVOLIX_OK);
    EXPECT_TRUE(o.fastKeyFrames);
    EXPECT_EQ(o.stampPosition, 2);
    a.stampPosition = 2;
    ASSERT_EQ(tavolix::checkRequest(a, o), TAVOLIX_OK);
    EXPECT_FALSE(o.fastKeyFrames);
    a.stampPosition = 5 | TAVOLIX_FAST_KEY_FRAMES;
    EXPECT_EQ(tavolix::checkRequest(a, o), TAVOLIX_E_STAMP_POSITION);
    a.stampPosition = -1;
    EXPECT_EQ(tavolix::checkRequest(a, o), TAVOLIX_E_STAMP_POSITION);
}

// Sample times grouped by the key frame they are decoded from.
TEST(ParallelGroups, TimesAreGroupedByTheKeyFrameBeforeThem) {
    using Groups = std::vector<std::vector<std::int64_t>>;
    EXPECT_EQ(tavolix::groupByKeyFrame({5, 10, 24, 25, 26, 80}, {0, 25, 50}),
              (Groups{{5, 10, 24}, {25, 26}, {80}}));
    EXPECT_EQ(tavolix::groupByKeyFrame({3, 4}, {5, 9}), Groups{});
    EXPECT_EQ(tavolix::groupByKeyFrame({}, {0}), Groups{});
}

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
    // One decoder, so that the samples are reached by seeking ahead.
    ReadingChoices plain;
    plain.seekAhead = false;
    plain.frameThreads = false;
    plain.parallelGroups = false;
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
            ReadingChoices choices = plain;
            choices.seekAhead = seekAhead;
            choices.frameThreads = frameThreads;
            const Sampled other = makeSheet(c.request, choices, "other");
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

// A clock that jumps at every picture of a file's last 96 s, 2399 times:
// the survey of the clock stays within its bounds (looks, bytes read packet
// by packet, joints followed), and the sheet is made.
TEST(ClockJumps, ThousandsOfJumpsEndWithinTheSurveysBounds) {
    const Sampled s = makeSheet({"jumps_2400.ts", 4, 3, 0, 64, 48, 288.0}, {}, "sheet",
                                [](EngineOptions &o) { o.detailStrength = 0; });
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_GT(s.report.cellTicks.size(), 0u);
    // 1024 joints followed, the first 1024 jumps: the rest of the file goes
    // on from the last of them.
    EXPECT_EQ(s.report.clockPieces, 1025);
    EXPECT_LE(s.report.clockLooks, 32 + 96);
    EXPECT_LE(s.report.clockScannedBytes, std::int64_t{64} << 20);
    for (std::size_t i = 1; i < s.report.cellTicks.size(); ++i) {
        EXPECT_LT(s.report.cellTicks[i - 1], s.report.cellTicks[i]) << "cell " << i;
    }
    std::filesystem::remove(s.output);
}

// Where a Matroska file's video ends is read from its last stretch, found by
// its cues, whatever its length: a 28-MB file of four minutes is not read
// whole (a jump by bytes leaves the demuxer reading on from the start). The
// cells reach the end.
TEST(BoundedWork, MatroskaEndIsFoundFromAFewMegabytes) {
    const std::string video = fixture("noisy_240s.mkv");
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(video));
    ASSERT_GT(size, std::int64_t{20} << 20) << "the fixture has shrunk";
    const Sampled s = makeSheet({"noisy_240s.mkv", 2, 1, 0, 160, 120, 240.0}, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    EXPECT_NEAR(s.report.duration, 240.0, 0.2);
    ASSERT_EQ(s.report.cellTicks.size(), 2u);
    EXPECT_GT(s.report.lookAheadBytes, 0) << "the end was not looked for";
    EXPECT_LE(s.report.lookAheadBytes, std::int64_t{6} << 20);
    EXPECT_LE(s.report.bytesRead, std::int64_t{8} << 20);
    std::filesystem::remove(s.output);
}

// A film whose first 50 s are black (of 120 s, 23.976 pictures a second):
// the first sample's pictures are blank up to the next sample, so the cells
// are spread over the part that has pictures, from the first of them. No
// cell is left out, none shows a black picture or the picture of another.
TEST(BlankIntro, CellsShareOutThePartThatHasPictures) {
    const double rate = 24000.0 / 1001.0;
    const double duration = 120.0;
    const Sampled s = makeSheet({"black_intro.mp4", 3, 2, 0, 160, 120, duration}, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    ASSERT_EQ(s.report.cellTicks.size(), 6u);
    EXPECT_NEAR(s.report.introSeconds, 50.0, 0.5);
    auto sheet = loadJpeg(s.output);
    ASSERT_TRUE(sheet);
    const SheetLayout &g = s.layout;
    const double step = (duration - s.report.introSeconds) / 6;
    std::vector<int> frames;
    for (std::size_t i = 0; i < 6; ++i) {
        const double at = seconds(s.report, s.report.cellTicks[i]);
        const double even = s.report.introSeconds + step * static_cast<double>(i);
        EXPECT_NEAR(at, even, step / 2) << "cell " << i;
        const int x = 4 + g.offsetX + static_cast<int>(i) % g.columns * (g.cellWidth + 4);
        const int y = 4 + static_cast<int>(i) / g.columns * (g.cellHeight + 4);
        const int frame = barcodeFrame(sheet.get(), x, y, g.cellWidth, g.cellHeight);
        EXPECT_EQ(frame, std::lround(at * rate)) << "cell " << i;
        EXPECT_GE(frame, std::lround(50.0 * rate)) << "cell " << i << " is from the intro";
        EXPECT_EQ(std::count(frames.begin(), frames.end(), frame), 0)
            << "cell " << i << " shows frame " << frame << " again";
        frames.push_back(frame);
    }
    std::filesystem::remove(s.output);
}

// Key frames 12 s apart and samples 24.5 s apart (171.5 s, 3 x 2): each
// sample lies just after a key frame, the next one 9 to 11.5 s on, within
// half a step. The nearer one is taken, before the sample, and its own time
// is stamped: the cells lie as evenly as the key frames allow, and none is
// decoded forward. In MPEG-TS (B-frames, AAC, no index) and MP4 alike.
class NearerKeyFrame : public ::testing::TestWithParam<const char *> {};

TEST_P(NearerKeyFrame, IsTakenOnEitherSideOfTheSample) {
    const Sampled s = makeSheet({GetParam(), 3, 2, 0, 160, 120, 171.5}, {}, "sheet");
    ASSERT_EQ(s.result, TAVOLIX_OK);
    const std::vector<double> cells = {24.0, 48.0, 72.0, 96.0, 120.0, 144.0};
    ASSERT_EQ(s.report.cellTicks.size(), cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_NEAR(seconds(s.report, s.report.cellTicks[i]), cells[i], 0.01) << "cell " << i;
    }
    EXPECT_EQ(s.report.exactCells, 0);
    EXPECT_FALSE(s.report.readFromStart);
    expectCellsMatchTheirStamps(s, 5);
    std::filesystem::remove(s.output);
}

INSTANTIATE_TEST_SUITE_P(TwelveSecondGroups, NearerKeyFrame,
                         ::testing::Values("gop12.ts", "gop12.mp4"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             return std::string(p.param).substr(std::string(p.param).find('.') + 1);
                         });

}  // namespace

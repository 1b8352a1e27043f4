// End to end through the export: sheets of the fixture videos, their size
// and cells, time stamps, and the output file after failures.

#include "SheetSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using sheet_test::fixture;
using sheet_test::loadJpeg;
using sheet_test::ScratchDir;
using sheet_test::SheetCall;

constexpr int kBgRed = 0x3C, kBgGreen = 0x1E, kBgBlue = 0x50;  // SheetCall's background

struct Grid {
    int columns, rows, cellWidth, cellHeight, spacing, offsetX;
};

// Cells holding a picture, counted row by row until the first empty one;
// every cell after that one must be empty too.
int countFilledCells(gdImage *sheet, const Grid &g) {
    int filled = 0;
    bool gap = false;
    for (int i = 0; i < g.columns * g.rows; ++i) {
        const int x = g.spacing + g.offsetX + (i % g.columns) * (g.cellWidth + g.spacing);
        const int y = g.spacing + (i / g.columns) * (g.cellHeight + g.spacing);
        if (y + g.cellHeight > gdImageSY(sheet)) {
            break;
        }
        // The inner part of the cell, away from JPEG fringes.
        const double share = sheet_test::shareUnlike(sheet, x + 4, y + 4, g.cellWidth - 8,
                                                     g.cellHeight - 8, kBgRed, kBgGreen, kBgBlue);
        if (share > 0.5) {
            EXPECT_FALSE(gap) << "cell " << i << " holds a picture after an empty cell";
            ++filled;
        } else {
            EXPECT_LT(share, 0.02) << "cell " << i << " is neither empty nor filled";
            gap = true;
        }
    }
    return filled;
}

struct SheetCase {
    const char *name;
    const char *video;
    int32_t columns, rows, sheetWidth, spacing;
    int width, height;  // of the JPEG
    Grid grid;
    int cells;
};

class FixtureSheets : public ::testing::TestWithParam<SheetCase> {};

TEST_P(FixtureSheets, HaveThePlannedSizeAndCells) {
    const SheetCase &c = GetParam();
    ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    const std::string video = fixture(c.video);
    SheetCall call;
    call.columns = c.columns;
    call.rows = c.rows;
    call.sheetWidth = c.sheetWidth;
    call.spacing = c.spacing;
    call.outputPath = output.c_str();
    call.videoPath = video.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    auto sheet = loadJpeg(output);
    ASSERT_TRUE(sheet) << "the output is no JPEG";
    EXPECT_EQ(gdImageSX(sheet.get()), c.width);
    EXPECT_EQ(gdImageSY(sheet.get()), c.height);
    EXPECT_EQ(countFilledCells(sheet.get(), c.grid), c.cells);
}

const SheetCase kSheets[] = {
    // 320 x 240, 12 s: cells at display size, samples at 1..6 s.
    {"H264WithAudio", "h264_audio.mp4", 3, 2, 0, 5, 980, 495, {3, 2, 320, 240, 5, 0}, 6},
    // 720 x 576 with 16:15 samples is shown 768 wide: one cell at display size.
    {"AnamorphicMpeg2", "mpeg2_sar.mpg", 1, 1, 2000, 0, 768, 576, {1, 1, 768, 576, 0, 0}, 1},
    {"AnamorphicMpeg2TwoColumns",
     "mpeg2_sar.mpg",
     2,
     1,
     1024,
     0,
     1024,
     384,
     {2, 1, 512, 384, 0, 0},
     2},
    // The stream starts at 100 s: the samples lie at 101..106 s of stream time.
    {"StartAt100Seconds", "start100.ts", 3, 2, 0, 5, 980, 495, {3, 2, 320, 240, 5, 0}, 6},
    // 640 x 360 in 1024: 504 x 284 cells.
    {"Matroska", "tagged.mkv", 2, 2, 1024, 5, 1024, 583, {2, 2, 504, 284, 5, 0}, 4},
};

INSTANTIATE_TEST_SUITE_P(Videos, FixtureSheets, ::testing::ValuesIn(kSheets),
                         [](const ::testing::TestParamInfo<SheetCase> &p) {
                             return std::string(p.param.name);
                         });

// short_video.ts and .mp4 last 20 s but hold pictures for 5 s only: the
// samples spread over the pictures' 5 s, not the container's 20 s, and so
// fill every cell (at 1, 2, 3 and 4 s) where they used to find the end of
// the input after the first row.
class PicturesEndEarly : public ::testing::TestWithParam<const char *> {};

TEST_P(PicturesEndEarly, SamplesSpreadOverThePictures) {
    ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    const std::string video = fixture(GetParam());
    SheetCall call;
    call.columns = 2;
    call.rows = 2;
    call.spacing = 5;
    call.outputPath = output.c_str();
    call.videoPath = video.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    auto sheet = loadJpeg(output);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(countFilledCells(sheet.get(), Grid{2, 2, 320, 240, 5, 0}), 4);
    EXPECT_EQ(gdImageSX(sheet.get()), 655);
    EXPECT_EQ(gdImageSY(sheet.get()), 3 * 5 + 2 * 240);
}

INSTANTIATE_TEST_SUITE_P(Containers, PicturesEndEarly,
                         ::testing::Values("short_video.ts", "short_video.mp4"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             return std::string(p.param).substr(std::string(p.param).find('.') + 1);
                         });

// black_end.mp4 shows pictures for 60 of its 200 s: of samples 15.4 s apart
// the first three fall on pictures and the nine in the black are left out;
// the rows they would have filled are cut off, leaving twice the spacing
// under the last row.
TEST(SheetTrimming, RowsLeftEmptyAreTrimmed) {
    ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    const std::string video = fixture("black_end.mp4");
    SheetCall call;
    call.columns = 3;
    call.rows = 4;
    call.spacing = 5;
    call.outputPath = output.c_str();
    call.videoPath = video.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    auto sheet = loadJpeg(output);
    ASSERT_TRUE(sheet);
    const Grid grid{3, 4, 320, 240, 5, 0};
    const int untrimmedHeight = 5 * 5 + 4 * 240;
    const int cells = countFilledCells(sheet.get(), grid);
    const int usedRows = (cells + 2) / 3;
    EXPECT_EQ(gdImageSX(sheet.get()), 980);
    EXPECT_EQ(gdImageSY(sheet.get()), untrimmedHeight - (4 - usedRows) * 240);
    EXPECT_EQ(cells, 3);
    EXPECT_EQ(gdImageSY(sheet.get()), 265);
    const int lastRowBottom = 5 + usedRows * (240 + 5) - 5;
    EXPECT_LT(sheet_test::shareUnlike(sheet.get(), 2, lastRowBottom + 2, 976,
                                      gdImageSY(sheet.get()) - lastRowBottom - 4, kBgRed, kBgGreen,
                                      kBgBlue),
              0.01)
        << "the margin under the last row is not background";
}

TEST(FixtureSheets, ZeroMinCellHeightOfALaterCallMeans150) {
    ScratchDir dir;
    const std::string first = dir.file("first.jpg");
    const std::string second = dir.file("second.jpg");
    const std::string video = fixture("h264_audio.mp4");
    SheetCall call;
    call.spacing = 0;
    call.sheetWidth = 600;
    call.videoPath = video.c_str();
    // 300: neither three (150 high) nor two columns (225) are tall enough.
    call.minCellHeight = 300;
    call.outputPath = first.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    // 0: the default 150 lets three columns of 200 x 150 stand.
    call.minCellHeight = 0;
    call.outputPath = second.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    auto a = loadJpeg(first);
    auto b = loadJpeg(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gdImageSX(a.get()), 320);
    EXPECT_EQ(gdImageSX(b.get()), 600);
    EXPECT_EQ(gdImageSY(b.get()), 2 * 150);
}

TEST(FixtureSheets, ZeroColumnsAreRefusedAndLeaveNoFile) {
    ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    const std::string video = fixture("h264_audio.mp4");
    SheetCall call;
    call.columns = 0;
    call.outputPath = output.c_str();
    call.videoPath = video.c_str();
    EXPECT_EQ(call.run(), TAVOLIX_E_BUFFER_ALLOC);
    EXPECT_FALSE(sheet_test::exists(output));
}

TEST(FixtureSheets, VeryLongOutputPathIsUsedWhole) {
    ScratchDir dir;
    // Well over 1040 bytes, in folders of legal name length.
    std::string path = dir.file("");
    const std::string folder(200, 'd');
    while (path.size() < 1300) {
        path += folder + "/";
    }
    std::filesystem::create_directories(path);
    path += "sheet.jpg";
    ASSERT_GT(path.size(), 1040u);
    const std::string video = fixture("h264_audio.mp4");
    SheetCall call;
    call.outputPath = path.c_str();
    call.videoPath = video.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    EXPECT_TRUE(loadJpeg(path));
}

// Pixels of a stamped sheet that differ from the unstamped one lie in the
// chosen corner of each cell.
struct StampCase {
    int32_t position;
    bool right, bottom;
};

class StampCorner : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampCorner, TextLandsInTheChosenCorner) {
    ScratchDir dir;
    const std::string plain = dir.file("plain.jpg");
    const std::string stamped = dir.file("stamped.jpg");
    const std::string video = fixture("h264_audio.mp4");
    SheetCall call;
    call.spacing = 5;
    call.jpegQuality = 100;
    call.videoPath = video.c_str();
    call.outputPath = plain.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    call.stampPosition = GetParam().position;
    call.stampShadow = 1;
    call.fontSize = 16;
    call.stampColor = "FFFFFF";
    call.shadowColor = "000000";
    call.fontPath = "gulim.ttc";  // not on this system: an installed face stands in
    call.outputPath = stamped.c_str();
    ASSERT_EQ(call.run(), TAVOLIX_OK);
    auto a = loadJpeg(plain);
    auto b = loadJpeg(stamped);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(gdImageSX(a.get()), gdImageSX(b.get()));

    // First cell: 320 x 240 at (5, 5). Count clear differences per quadrant.
    long inCorner = 0;
    long elsewhere = 0;
    for (int y = 5; y < 245; ++y) {
        for (int x = 5; x < 325; ++x) {
            const int pa = gdImageGetTrueColorPixel(a.get(), x, y);
            const int pb = gdImageGetTrueColorPixel(b.get(), x, y);
            if (sheet_test::channelDistance(pb, gdTrueColorGetRed(pa), gdTrueColorGetGreen(pa),
                                            gdTrueColorGetBlue(pa)) <= 60) {
                continue;
            }
            const bool right = x >= 165;
            const bool bottom = y >= 125;
            if (right == GetParam().right && bottom == GetParam().bottom) {
                ++inCorner;
            } else {
                ++elsewhere;
            }
        }
    }
    EXPECT_GT(inCorner, 100) << "no stamp drawn";
    EXPECT_EQ(elsewhere, 0);
}

INSTANTIATE_TEST_SUITE_P(Positions, StampCorner,
                         ::testing::Values(StampCase{1, false, true}, StampCase{2, true, true},
                                           StampCase{3, true, false}, StampCase{4, false, false}));

// Failures after the output file was created: the code, and no file left,
// not even one that was there before the call.
struct FailureCase {
    const char *name;
    const char *video;
    void (*change)(SheetCall &);
    int32_t expected;
};

class FailedRuns : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedRuns, GiveTheirCodeAndLeaveNoFile) {
    const FailureCase &c = GetParam();
    ScratchDir dir;
    const std::string video = fixture(c.video);
    for (const bool existedBefore : {false, true}) {
        const std::string output = dir.file(existedBefore ? "old.jpg" : "new.jpg");
        if (existedBefore) {
            std::FILE *old = std::fopen(output.c_str(), "wb");
            ASSERT_NE(old, nullptr);
            std::fputs("an older sheet", old);
            std::fclose(old);
        }
        SheetCall call;
        call.outputPath = output.c_str();
        call.videoPath = video.c_str();
        c.change(call);
        EXPECT_EQ(call.run(), c.expected) << (existedBefore ? "over an existing file" : "");
        EXPECT_FALSE(sheet_test::exists(output))
            << (existedBefore ? "the older file survived" : "");
    }
}

const FailureCase kFailures[] = {
    {"NotAVideo", "not_a_video.mp4", [](SheetCall &) {}, TAVOLIX_E_OPEN_INPUT},
    {"Truncated", "truncated.mp4", [](SheetCall &) {}, TAVOLIX_E_OPEN_INPUT},
    {"Missing", "no_such_file.mp4", [](SheetCall &) {}, TAVOLIX_E_OPEN_INPUT},
    {"AudioOnly", "audio_only.m4a", [](SheetCall &) {}, TAVOLIX_E_NO_VIDEO},
    // Its only picture is the attached cover: no video to sample.
    {"Mp3WithOnlyACover", "cover.mp3", [](SheetCall &) {}, TAVOLIX_E_NO_VIDEO},
    {"NoDuration", "no_duration.h264", [](SheetCall &) {}, TAVOLIX_E_NO_DURATION},
    {"SkipsEqualTheRunningTime", "h264_audio.mp4",
     [](SheetCall &c) {
         c.skipBegin = 6;
         c.skipEnd = 6;
     },
     TAVOLIX_E_SKIPS_TOO_LONG},
    {"SkipsBeyondTheRunningTime", "h264_audio.mp4", [](SheetCall &c) { c.skipEnd = 40; },
     TAVOLIX_E_SKIPS_TOO_LONG},
    {"UnderOneSecondBetweenShots", "h264_audio.mp4",
     [](SheetCall &c) {
         c.columns = 3;
         c.rows = 4;
     },
     TAVOLIX_E_INTERVAL_TOO_SHORT},
    {"SheetTooTall", "h264_audio.mp4",
     [](SheetCall &c) {
         c.columns = 1;
         c.rows = 7;
         c.spacing = 10000;
         c.sheetWidth = 40000;
     },
     TAVOLIX_E_SHEET_TOO_LARGE},
    {"ZeroColumns", "h264_audio.mp4", [](SheetCall &c) { c.columns = 0; }, TAVOLIX_E_BUFFER_ALLOC},
    // Every picture is black: every cell is dropped after its blank retries.
    {"EveryPictureBlank", "all_black.mp4", [](SheetCall &) {}, TAVOLIX_E_NOTHING_PLACED},
    {"FontInAMissingFolder", "h264_audio.mp4",
     [](SheetCall &c) {
         c.stampPosition = 2;
         c.fontPath = "/no/such/folder/gulim.ttc";
     },
     TAVOLIX_E_STAMP_MEASURE},
};

INSTANTIATE_TEST_SUITE_P(Runs, FailedRuns, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &p) {
                             return std::string(p.param.name);
                         });

TEST(FailedRuns, UncreatableOutputGivesMinus1001) {
    const std::string video = fixture("h264_audio.mp4");
    SheetCall call;
    call.outputPath = "/no/such/folder/sheet.jpg";
    call.videoPath = video.c_str();
    EXPECT_EQ(call.run(), TAVOLIX_E_OUTPUT);
}

}  // namespace

namespace {

std::string readAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The output is truncated when it is created; a sheet path that names the
// video itself (directly or through a link) must leave the video alone.
TEST(FailedRuns, OutputThatIsTheVideoItselfIsRefusedAndTheVideoKept) {
    ScratchDir dir;
    const std::string video = dir.file("clip.mp4");
    std::filesystem::copy_file(fixture("h264_audio.mp4"), video);
    const std::string before = readAll(video);
    const std::string link = dir.file("clip.jpg");
    std::filesystem::create_symlink(video, link);

    for (const std::string &output : {video, link}) {
        SCOPED_TRACE(output);
        SheetCall call;
        call.outputPath = output.c_str();
        call.videoPath = video.c_str();
        EXPECT_EQ(call.run(), TAVOLIX_E_OUTPUT);
        EXPECT_EQ(readAll(video), before);
    }
}

// Probing passes over sound streams beyond the first few; a file of many
// gives the sheet of the same pictures with one (same cells, same running
// time, byte for byte).
TEST(ManySoundStreams, GiveTheSheetOfTheSamePicturesWithOne) {
    ScratchDir dir;
    for (const char *container : {"mp4", "ts"}) {
        SCOPED_TRACE(container);
        const std::string one = fixture(std::string("sounds_1.") + container);
        const std::string twelve = fixture(std::string("sounds_12.") + container);
        const std::string oneSheet = dir.file(std::string("one-") + container + ".jpg");
        const std::string twelveSheet = dir.file(std::string("twelve-") + container + ".jpg");
        SheetCall call;
        call.columns = 3;
        call.rows = 2;
        call.outputPath = oneSheet.c_str();
        call.videoPath = one.c_str();
        ASSERT_EQ(call.run(), TAVOLIX_OK);
        call.outputPath = twelveSheet.c_str();
        call.videoPath = twelve.c_str();
        ASSERT_EQ(call.run(), TAVOLIX_OK);
        const std::string sheet = readAll(oneSheet);
        EXPECT_GT(sheet.size(), 1000u);
        EXPECT_TRUE(sheet == readAll(twelveSheet));
    }
}

}  // namespace

namespace {

// Sets `count` bits of `bytes` from bit `offset` on (most significant first).
void setBits(std::string &bytes, std::size_t offset, int count, std::uint32_t value) {
    for (int i = 0; i < count; ++i) {
        const std::size_t bit = offset + static_cast<std::size_t>(i);
        const auto mask = static_cast<unsigned char>(0x80u >> (bit % 8));
        auto &byte = reinterpret_cast<unsigned char &>(bytes[bit / 8]);
        if ((value >> (count - 1 - i)) & 1u) {
            byte |= mask;
        } else {
            byte &= static_cast<unsigned char>(~mask);
        }
    }
}

// The FLV with the picture size of its key frame number `keyFrame` (from 0)
// rewritten. Sorenson H.263 pictures of sizes other than the standard ones
// carry 16-bit width and height after the picture start code (17 bits), the
// version (5), the time reference (8) and the size format 1 (3).
std::string withPictureSize(std::string flv, int keyFrame, std::uint32_t width,
                            std::uint32_t height) {
    std::size_t tag = 13;  // after the file header and the first tag size
    int keyFrames = 0;
    while (tag + 12 < flv.size()) {
        const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(flv[i]); };
        const std::size_t size = (byteAt(tag + 1) << 16) | (byteAt(tag + 2) << 8) | byteAt(tag + 3);
        const std::size_t body = tag + 11;
        // A video tag whose frame is a key frame (1) of Sorenson H.263 (2).
        if (byteAt(tag) == 9 && byteAt(body) == 0x12 && keyFrames++ == keyFrame) {
            const std::size_t picture = (body + 1) * 8;
            // Bits 30 to 32 of the picture: the size format.
            if (((byteAt(body + 1 + 3) & 0x03) << 1 | byteAt(body + 1 + 4) >> 7) != 1) {
                return {};  // not the size format with 16-bit width and height
            }
            setBits(flv, picture + 33, 16, width);
            setBits(flv, picture + 49, 16, height);
            return flv;
        }
        tag = body + size + 4;
    }
    return {};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitizerFactor = 2;  // shadow memory and the quarantine of freed blocks
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kSanitizerFactor = 2;
#else
constexpr long kSanitizerFactor = 1;
#endif
#else
constexpr long kSanitizerFactor = 1;
#endif

// A size field of /proc/self/status ("VmRSS:", "VmHWM:"), in kilobytes, or
// -1 when it cannot be read.
long residentKilobytes(const char *field) {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kilobytes = -1;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            kilobytes = std::strtol(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

struct HugeCase {
    const char *name;
    int keyFrame;
    long boundMegabytes;
};

class HugePicture : public ::testing::TestWithParam<HugeCase> {};

// One 57654x4096 picture among 336x240 ones: the decoder refuses it before
// allocating it, the sheet is made from the others, and the run stays within
// a memory bound, measured in a child process.
TEST_P(HugePicture, IsPassedOverWithinAMemoryBound) {
    const HugeCase &c = GetParam();
    ScratchDir dir;
    const std::string video = dir.file("huge.flv");
    const std::string output = dir.file("sheet.jpg");
    {
        const std::string flv = withPictureSize(sheet_test::readBytes(fixture("flv1_336x240.flv")),
                                                c.keyFrame, 57654, 4096);
        ASSERT_FALSE(flv.empty()) << "the fixture's picture headers are not as expected";
        std::ofstream out(video, std::ios::binary);
        out << flv;
    }
    SheetCall call;
    call.columns = 2;
    call.rows = 2;
    call.videoPath = video.c_str();
    call.outputPath = output.c_str();

    // The child's resident size grows from what it shares with this process
    // at the fork to its peak; the growth is the run's.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const long before = residentKilobytes("VmRSS:");
        const bool made = call.run() == TAVOLIX_OK;
        const long growth = residentKilobytes("VmHWM:") - before;
        const bool sent = ::write(pipeEnds[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(made && sent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long growthKilobytes = -1;
    const bool received =
        ::read(pipeEnds[0], &growthKilobytes, sizeof growthKilobytes) == sizeof growthKilobytes;
    ::close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no sheet was made";
    ASSERT_TRUE(received && growthKilobytes >= 0) << "the child's memory was not measured";
    EXPECT_LT(growthKilobytes / 1024, c.boundMegabytes * kSanitizerFactor);
    auto sheet = loadJpeg(output);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(countFilledCells(sheet.get(), Grid{2, 2, 336, 240, 5, 0}), 4);
}

const HugeCase kHuge[] = {
    {"AmongSmallOnes", 2, 100},
    // As the first picture it is seen while the stream is opened, where the
    // H.263 decoder sizes its block tables from the picture header (200 MB
    // here) before the size check refuses the picture.
    {"First", 0, 300},
};

INSTANTIATE_TEST_SUITE_P(Flv, HugePicture, ::testing::ValuesIn(kHuge),
                         [](const ::testing::TestParamInfo<HugeCase> &p) {
                             return std::string(p.param.name);
                         });

}  // namespace

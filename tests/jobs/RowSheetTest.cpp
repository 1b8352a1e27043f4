#include "jobs/RowSheet.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "jobs/ResultText.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace kadrello;

namespace {

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// ------------------------------------------------------------ stand-in engine

// Writes `g_content` to its output path unless told not to, and returns
// `g_code`; records what it was given.
int32_t g_code = 0;
bool g_write = true;
std::string g_content = "sheet";
std::string g_output, g_video, g_stamp, g_shadow, g_background;
int32_t g_stampShadow = -1;

int32_t fakeEngine(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, const char *stampColor, const char *shadowColor, const char *,
                   int32_t, int32_t stampShadow, const char *backgroundColor,
                   const char *outputPath, const char *videoPath) {
    g_output = outputPath;
    g_video = videoPath;
    g_stamp = stampColor;
    g_shadow = shadowColor;
    g_background = backgroundColor;
    g_stampShadow = stampShadow;
    if (g_write) {
        std::ofstream(outputPath, std::ios::binary) << g_content;
    } else {
        std::remove(outputPath);  // the engine removes its output when it fails
    }
    return g_code;
}

// A job object whose calls throw.
class ThrowingRunner : public JobRunner {
public:
    std::int32_t MakeSheet(const SheetCall &) override { throw std::runtime_error("boom"); }
    void AddInfo(const InfoCall &) override {}
};

class RowSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_code = 0;
        g_write = true;
        g_content = "sheet";
        settings.AIShow = false;
        video = dir.touch("in/clip.mp4", "not really a video");
        out = dir.mkdir("out");
    }
    test::TempDir dir;
    JobSettings settings;
    std::string video, out;
    TKadrelloRunner job{&fakeEngine};
};

}  // namespace

TEST_F(RowSheetTest, SheetIsMadeUnderAHiddenNameAndPutInPlaceWhenComplete) {
    settings.TSColor = 0x0000FF;
    settings.TSShadowColor = 0x102030;
    settings.bgcolor = 0xABCDEF;
    settings.TSshadow = false;
    const RowOutcome r = makeRowSheet(job, video, out + "/clip.jpg", settings);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.message, resultText(0));
    EXPECT_TRUE(r.sheetWritten);
    EXPECT_EQ(readFile(out + "/clip.jpg"), "sheet");
    EXPECT_EQ(fs::path(g_output).parent_path(), fs::path(out));
    EXPECT_EQ(fs::path(g_output).filename().string().rfind(".clip.jpg.part-", 0), 0u) << g_output;
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
    EXPECT_EQ(g_video, video);
    EXPECT_EQ(g_stamp, "FF0000");
    EXPECT_EQ(g_shadow, "302010");
    EXPECT_EQ(g_background, "EFCDAB");
    EXPECT_EQ(g_stampShadow, 0);
}

TEST_F(RowSheetTest, FailureKeepsTheOlderSheetAndLeavesNothingBehind) {
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    struct Case {
        int32_t engineCode;
        bool writes;
        int32_t expected;
    };
    for (const Case &c : {Case{-2001, false, -2001}, Case{-3016, false, -3016},
                          Case{0, false, kSheetMissing}, Case{-3017, true, -3017}}) {
        g_code = c.engineCode;
        g_write = c.writes;
        const RowOutcome r = makeRowSheet(job, video, sheet, settings);
        EXPECT_EQ(r.code, c.expected);
        EXPECT_EQ(r.message.rfind(resultText(c.expected), 0), 0u) << r.message;
        EXPECT_FALSE(r.sheetWritten);
        EXPECT_EQ(readFile(sheet), "older sheet") << c.engineCode;
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"}) << c.engineCode;
    }
}

TEST_F(RowSheetTest, AnOutputThatCannotBeMadeIsExplained) {
    const std::string file = dir.touch("plain.txt");
    struct Case {
        std::string output;
        std::string words;
    };
    for (const Case &c : {Case{dir.path() + "/nowhere/clip.jpg", "출력 폴더가 없습니다"},
                          Case{file + "/clip.jpg", "폴더가 아닙니다"},
                          Case{video, "동영상 파일 자체를 덮어쓰게"}}) {
        g_output.clear();
        const RowOutcome r = makeRowSheet(job, video, c.output, settings);
        EXPECT_EQ(r.code, TAVOLIX_E_OUTPUT);
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
        EXPECT_TRUE(g_output.empty()) << "the engine was called for " << c.output;
    }
    EXPECT_EQ(readFile(video), "not really a video");
}

TEST_F(RowSheetTest, AnExceptionOfTheJobObjectIsTheRowsFailure) {
    ThrowingRunner throwing;
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    const RowOutcome r = makeRowSheet(throwing, video, sheet, settings);
    EXPECT_EQ(r.code, kUnexpected);
    EXPECT_NE(r.message.find("boom"), std::string::npos) << r.message;
    EXPECT_EQ(readFile(sheet), "older sheet");
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
}

TEST_F(RowSheetTest, ABandThatCannotBeAddedLeavesTheSheetWithoutIt) {
    settings.AIShow = true;
    g_content = "this is no JPEG";
    const RowOutcome r = makeRowSheet(job, video, out + "/clip.jpg", settings);
    EXPECT_EQ(r.code, kInfoBandFailed) << r.message;
    EXPECT_TRUE(r.sheetWritten);
    EXPECT_NE(r.message.find("정보 띠 없는 스크린샷은 저장함"), std::string::npos) << r.message;
    EXPECT_EQ(readFile(out + "/clip.jpg"), "this is no JPEG");
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
}

TEST_F(RowSheetTest, StepsLeftUnfinishedLeaveTheOlderSheetAndNoFile) {
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    {
        RowSheet row(job, video, sheet);
        ASSERT_TRUE(row.makeSheet(settings, 1));
        EXPECT_EQ(entries(out).size(), 2u) << "the new sheet waits under its hidden name";
    }
    EXPECT_EQ(readFile(sheet), "older sheet");
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});

    // A sheet finished without its band (a stop after the sheet) is put in place.
    RowSheet row(job, video, sheet);
    ASSERT_TRUE(row.makeSheet(settings, 1));
    const RowOutcome r = row.finish();
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.sheetWritten);
    EXPECT_EQ(readFile(sheet), "sheet");
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
}

// ------------------------------------------------------------ the real engine

namespace {

const std::string kFixtures = KADRELLO_FIXTURES_DIR;

using kadrello::test::FileSizeLimit;

bool isJpeg(const std::string &bytes) {
    return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

class RowSheetOnFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kFixtures + "/h264_audio.mp4")) << "fixtures missing";
        out = dir.mkdir("out");
    }
    test::TempDir dir;
    std::string out;
    JobSettings settings;  // the defaults: 2 x 3, band on
    TKadrelloRunner job;
};

}  // namespace

TEST_F(RowSheetOnFixtures, AVideoGetsItsSheetWithTheBand) {
    const RowOutcome plain = [&] {
        JobSettings noBand = settings;
        noBand.AIShow = false;
        return makeRowSheet(job, kFixtures + "/h264_audio.mp4", out + "/plain.jpg", noBand);
    }();
    ASSERT_EQ(plain.code, 0) << plain.message;
    const RowOutcome banded =
        makeRowSheet(job, kFixtures + "/h264_audio.mp4", out + "/banded.jpg", settings);
    ASSERT_EQ(banded.code, 0) << banded.message;
    EXPECT_TRUE(banded.sheetWritten);
    const std::string withBand = readFile(out + "/banded.jpg");
    EXPECT_TRUE(isJpeg(withBand));
    EXPECT_NE(withBand, readFile(out + "/plain.jpg")) << "the band was not added";
    EXPECT_EQ(entries(out), (std::vector<std::string>{"banded.jpg", "plain.jpg"}));
}

TEST_F(RowSheetOnFixtures, ABrokenVideoKeepsTheOlderSheetByteForByte) {
    const std::string sheet = out + "/clip.jpg";
    ASSERT_EQ(makeRowSheet(job, kFixtures + "/h264_audio.mp4", sheet, settings).code, 0);
    const std::string older = readFile(sheet);
    for (const char *broken : {"not_a_video.mp4", "truncated.mp4", "audio_only.m4a"}) {
        const RowOutcome r = makeRowSheet(job, kFixtures + "/" + broken, sheet, settings);
        EXPECT_LT(r.code, 0) << broken;
        EXPECT_FALSE(r.sheetWritten) << broken;
        EXPECT_FALSE(r.message.empty()) << broken;
        EXPECT_EQ(readFile(sheet), older) << broken;
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"}) << broken;
    }
}

TEST_F(RowSheetOnFixtures, ABandThatCannotBeWrittenKeepsTheEnginesSheet) {
    JobSettings noBand = settings;
    noBand.AIShow = false;
    ASSERT_EQ(makeRowSheet(job, kFixtures + "/h264_audio.mp4", out + "/plain.jpg", noBand).code, 0);
    const std::string plain = readFile(out + "/plain.jpg");

    RowOutcome r;
    {
        // Room for the engine's sheet, not for the sheet with its band.
        FileSizeLimit limit(plain.size() + 64);
        ASSERT_TRUE(limit.ok());
        r = makeRowSheet(job, kFixtures + "/h264_audio.mp4", out + "/clip.jpg", settings);
    }
    EXPECT_EQ(r.code, kInfoBandFailed) << r.message;
    EXPECT_TRUE(r.sheetWritten);
    EXPECT_EQ(readFile(out + "/clip.jpg"), plain);
    EXPECT_EQ(entries(out), (std::vector<std::string>{"clip.jpg", "plain.jpg"}));
}

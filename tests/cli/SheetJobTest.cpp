/*
 * Tests `makeOneSheet`, which runs the engine held by a `TKadrello` for one video and places the
 * sheet at the output path. The engine is `fakeEngine`, which records its arguments in globals,
 * writes `g_content` unless `g_write` is false, and returns `g_code`. The globals outlive each
 * test, so `SetUp` resets them first. The tests check how the sheet is made under a scratch name
 * and moved into place, how colours reach the engine, and which code each failure gives.
 */
#include "cli/SheetJob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "jobs/ResultText.h"

namespace fs = std::filesystem;
using namespace kadrello;
using namespace kadrello::cli;

namespace {

// A stand-in engine: writes `g_content` to its output path unless told not
// to, and returns `g_code`. It records the arguments it was given.
int32_t g_code = 0;
bool g_write = true;
std::string g_content = "sheet";
std::string g_output, g_video, g_stamp, g_shadow, g_background;
int32_t g_stampShadow = -1;

// The unnamed parameters are ignored; only the colours, `stampShadow` and the two paths are
// captured.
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
    // Writing is optional so that a test can have the engine return 0 while leaving no file.
    if (g_write) std::ofstream(outputPath, std::ios::binary) << g_content;
    return g_code;
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts entries in a folder, so a test can see that no scratch file was left behind.
std::size_t entries(const std::string &folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(folder)) ++n;
    return n;
}

class SheetJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_code = 0;
        g_write = true;
        g_content = "sheet";
        // Only the band test turns `AIShow` on, so the others never reach that step.
        settings.AIShow = false;
        video = dir.touch("in/clip.mp4", "not really a video");
        out = dir.mkdir("out");
    }
    test::TempDir dir;
    JobSettings settings;
    std::string video, out;
    TKadrello kadrello{&fakeEngine};
};

}  // namespace

TEST_F(SheetJobTest, SheetIsMadeUnderAnotherNameAndPutInPlaceWhenComplete) {
    // Each colour arrives low byte first: 0x0000FF becomes "FF0000", 0x102030 becomes "302010" and
    // 0xABCDEF becomes "EFCDAB". `TSshadow` false arrives as `stampShadow` 0.
    settings.TSColor = 0x0000FF;
    settings.TSShadowColor = 0x102030;
    settings.bgcolor = 0xABCDEF;
    settings.TSshadow = false;
    const JobResult r = makeOneSheet(kadrello, video, out + "/clip.jpg", settings);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(readFile(out + "/clip.jpg"), "sheet");
    // The engine wrote to a different name in the same folder, and that file was then moved onto
    // clip.jpg.
    EXPECT_NE(g_output, out + "/clip.jpg");
    EXPECT_EQ(fs::path(g_output).parent_path(), fs::path(out));
    EXPECT_EQ(entries(out), 1u);  // nothing else left behind
    EXPECT_EQ(g_video, video);
    EXPECT_EQ(g_stamp, "FF0000");
    EXPECT_EQ(g_shadow, "302010");
    EXPECT_EQ(g_background, "EFCDAB");
    EXPECT_EQ(g_stampShadow, 0);
}

TEST_F(SheetJobTest, FailureKeepsTheOlderSheet) {
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    // Two failures: -2001 with no file, and 0 with no file, which `makeOneSheet` turns into
    // `kSheetMissing`. Either way the older sheet stays untouched and no scratch file remains.
    for (auto [code, write] : {std::pair{-2001, false}, std::pair{0, false}}) {
        g_code = code;
        g_write = write;
        const JobResult r = makeOneSheet(kadrello, video, sheet, settings);
        EXPECT_EQ(r.code, code == 0 ? kSheetMissing : code);
        EXPECT_EQ(r.message, resultText(r.code));
        EXPECT_EQ(readFile(sheet), "older sheet");
        EXPECT_EQ(entries(out), 1u);
    }
}

// A missing folder and a plain file used as a folder both give `TAVOLIX_E_OUTPUT`, each with its
// own wording.
TEST_F(SheetJobTest, MissingOrBlockedOutputFolderIsNamed) {
    const std::string file = dir.touch("plain.txt");
    struct Case {
        std::string output;
        std::string words;
    };
    for (const Case &c : {Case{dir.path() + "/nowhere/clip.jpg", "출력 폴더가 없습니다"},
                          Case{file + "/clip.jpg", "폴더가 아닙니다"}}) {
        const JobResult r = makeOneSheet(kadrello, video, c.output, settings);
        EXPECT_EQ(r.code, TAVOLIX_E_OUTPUT);
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
    }
}

// The written content is not a JPEG, so adding the band fails. The code is `kInfoBandFailed`, yet
// the sheet is still put in place unchanged.
TEST_F(SheetJobTest, BandThatCannotBeAddedIsAFailureButTheSheetIsKept) {
    settings.AIShow = true;
    g_content = "this is no JPEG";
    const JobResult r = makeOneSheet(kadrello, video, out + "/clip.jpg", settings);
    EXPECT_EQ(r.code, kInfoBandFailed) << r.message;
    EXPECT_EQ(readFile(out + "/clip.jpg"), "this is no JPEG");
    EXPECT_EQ(entries(out), 1u);
}

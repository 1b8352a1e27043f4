#include "jobs/RowSheet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "base/Paths.h"
#include "jobs/ResultText.h"
#include "jobs/SheetRecord.h"
#include "media/JpegPicture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Pipes.h"
#include "tests/support/SheetBytes.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace kadrello;
using test::kTinyJpeg;
using test::withoutRecord;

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
// What happens elsewhere while the engine works (a video deleted, a folder removed).
std::function<void()> g_meanwhile;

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
    if (g_meanwhile) g_meanwhile();
    return g_code;
}

// A job object whose calls throw.
class ThrowingRunner : public JobRunner {
public:
    std::int32_t MakeSheet(const SheetCall &) override { throw std::runtime_error("boom"); }
    MediaOutcome AddInfo(const InfoCall &) override { return {}; }
};

class RowSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_code = 0;
        g_write = true;
        g_content = "sheet";
        g_meanwhile = nullptr;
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

// No frame placed: the text names pictures over the engine's size bound, as
// the video's headers give them, and says nothing of size otherwise.
TEST_F(RowSheetTest, NoFramePlacedNamesPicturesThatAreTooLarge) {
    struct Case {
        const char *video;
        const char *says;  // nullptr: the text says nothing of the size
    };
    g_code = TAVOLIX_E_NOTHING_PLACED;
    g_write = false;
    for (const Case &c : {Case{"huge_9000x4800.mkv", "(9000x4800, 4320만 화소; 3774만 화소까지"},
                          Case{"all_black.mp4", nullptr}}) {
        SCOPED_TRACE(c.video);
        const std::string fixture = std::string(KADRELLO_FIXTURES_DIR) + "/" + c.video;
        ASSERT_TRUE(fs::exists(fixture));
        const RowOutcome r = makeRowSheet(job, fixture, out + "/clip.jpg", settings);
        EXPECT_EQ(r.code, TAVOLIX_E_NOTHING_PLACED);
        EXPECT_EQ(r.message.rfind(resultText(TAVOLIX_E_NOTHING_PLACED), 0), 0u) << r.message;
        if (c.says) {
            EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        } else {
            EXPECT_EQ(r.message, resultText(TAVOLIX_E_NOTHING_PLACED));
        }
    }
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

namespace {

// A job object whose band step does something to the files while it works.
class BandRunner : public JobRunner {
public:
    explicit BandRunner(std::function<void(const InfoCall &)> band, MediaOutcome outcome = {})
        : m_band(std::move(band)), m_outcome(std::move(outcome)) {}
    std::int32_t MakeSheet(const SheetCall &call) override { return m_sheet.MakeSheet(call); }
    MediaOutcome AddInfo(const InfoCall &call) override {
        m_band(call);
        // A band that went well wrote the sheet with it where it was told.
        if (m_outcome.ok() && fs::exists(call.resultPath))
            std::ofstream(call.resultPath, std::ios::binary) << readFile(call.sheetPath) << " band";
        return m_outcome;
    }

private:
    TKadrelloRunner m_sheet{&fakeEngine};
    std::function<void(const InfoCall &)> m_band;
    MediaOutcome m_outcome;
};

}  // namespace

// A row that lost something on its way never reports plain success: the
// band of a video deleted before or during it, a folder removed under the
// engine, a write that ran into the file size limit.
TEST_F(RowSheetTest, ALossOnTheWayIsReportedWithItsCause) {
    const std::string sheet = out + "/clip.jpg";
    struct Case {
        const char *what;
        bool band;
        std::function<void()> meanwhile;               // while the engine writes
        std::function<void(const InfoCall &)> inBand;  // while the band is drawn
        int32_t engineCode;
        rlim_t sizeLimit;  // 0: none
        int32_t code;
        bool written;
        std::string words;
    };
    const auto deleteVideo = [&] { fs::remove(video); };
    const auto noBand = [](const InfoCall &) {};
    const std::vector<Case> cases = {
        {"video deleted while the engine reads it", true, deleteVideo, noBand, 0, 0,
         kInfoBandFailed, true, "동영상 파일을 읽을 수 없습니다: 없는 경로입니다"},
        {"video deleted while the band reads it", true, nullptr,
         [&](const InfoCall &) { fs::remove(video); }, 0, 0, kInfoBandFailed, true,
         "정보를 읽는 동안 동영상 파일이 없어졌습니다"},
        {"video deleted, no band asked for", false, deleteVideo, noBand, 0, 0, 0, true, ""},
        {"output folder removed under the engine", false, [&] { fs::remove_all(out); }, noBand, 0,
         0, TAVOLIX_E_OUTPUT, false, "출력 폴더가 없습니다: " + out},
        {"output folder removed under the band", true, nullptr,
         [&](const InfoCall &) { fs::remove_all(out); }, 0, 0, TAVOLIX_E_OUTPUT, false,
         "출력 폴더가 없습니다: " + out},
        {"sheet past the file size limit", false, nullptr, noBand, TAVOLIX_E_JPEG_WRITE, 5,
         TAVOLIX_E_JPEG_WRITE, false, "파일 크기 제한을 넘었습니다"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        video = dir.touch("in/clip.mp4", "not really a video");
        dir.mkdir("out");
        g_meanwhile = c.meanwhile;
        g_code = c.engineCode;
        settings.AIShow = c.band;
        BandRunner runner(c.inBand);
        RowOutcome r;
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
            r = makeRowSheet(runner, video, sheet, settings);
        }
        EXPECT_EQ(r.code, c.engineCode == 0 ? c.code : c.engineCode) << r.message;
        EXPECT_EQ(r.message.rfind(resultText(r.code), 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
        EXPECT_EQ(r.sheetWritten, c.written);
        EXPECT_EQ(fs::exists(sheet), c.written);
        if (fs::exists(out)) {
            EXPECT_EQ(entries(out), c.written ? std::vector<std::string>{"clip.jpg"}
                                              : std::vector<std::string>{});
        }
    }
}

// A write the folder refuses (here the file size limit, as a full disk does)
// is the folder's: the outcome says so for the caller to stop at, in Korean,
// without the library's English words about the hidden working file.
TEST_F(RowSheetTest, AWriteTheFolderRefusesIsSaidAsTheFolders) {
    const std::string sheet = out + "/clip.jpg";
    const std::string english = "cannot encode the sheet " + out +
                                "/.clip.jpg.part-000000: Output file write error --- out of "
                                "disk space?";
    struct Case {
        const char *what;
        std::int32_t engineCode;
        MediaOutcome band;
        rlim_t sizeLimit;  // 0: none
        bool blocked;
    };
    const std::vector<Case> cases = {
        {"the engine's write", TAVOLIX_E_JPEG_WRITE, {}, 100000, true},
        {"the band's write", 0, {MediaResult::BandFailed, english}, 100000, true},
        {"a band that failed otherwise", 0, {MediaResult::BandFailed, "bad sheet"}, 0, false},
    };
    settings.AIShow = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path());
        video = dir.touch("in/clip.mp4", "not really a video");
        dir.mkdir("out");
        g_meanwhile = nullptr;
        g_code = c.engineCode;
        BandRunner runner([](const InfoCall &) {}, c.band);
        RowOutcome r;
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
            r = makeRowSheet(runner, video, sheet, settings);
        }
        EXPECT_EQ(!r.outputBlocked.empty(), c.blocked) << r.outputBlocked;
        if (!c.blocked) continue;
        EXPECT_NE(r.outputBlocked.find("파일 크기 제한을 넘었습니다"), std::string::npos)
            << r.outputBlocked;
        EXPECT_EQ(r.message.find("cannot encode"), std::string::npos) << r.message;
        EXPECT_EQ(r.message.find(".part-"), std::string::npos) << r.message;
    }
}

// Each reason the job object gives for a band it could not add reaches the
// row's message in words, after the band's result text, and the sheet the
// engine made is put in place without a band.
TEST_F(RowSheetTest, ABandTheJobObjectCouldNotAddIsReportedWithItsReason) {
    const std::string sheet = out + "/clip.jpg";
    struct Case {
        MediaOutcome outcome;
        std::string words;
    };
    const std::vector<Case> cases = {
        {{MediaResult::VideoMissing, "/v/clip.mp4"}, "동영상 파일이 없습니다: /v/clip.mp4"},
        {{MediaResult::SheetMissing, "/s/.clip.jpg"}, "스크린샷 파일이 없습니다: /s/.clip.jpg"},
        {{MediaResult::VideoUnreadable, ""},
         "미디어 정보 라이브러리가 동영상 파일을 열지 못했습니다"},
        {{MediaResult::ReadTooSlow, ""},
         "미디어 정보를 읽는 데 처리 시간 4초 또는 경과 시간 30초를 넘겨 중단했습니다"},
        {{MediaResult::ReadTooLarge, ""},
         "미디어 정보를 읽는 데 메모리 한도 384MB를 넘겨 중단했습니다"},
        {{MediaResult::ReadFailed, "fork: Resource temporarily unavailable"},
         "미디어 정보를 읽지 못했습니다: fork: Resource temporarily unavailable"},
        {{MediaResult::BandFailed, "sheet x is not a readable JPEG"},
         "sheet x is not a readable JPEG"},
    };
    settings.AIShow = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words);
        fs::remove(sheet);
        BandRunner runner([](const InfoCall &) {}, c.outcome);
        const RowOutcome r = makeRowSheet(runner, video, sheet, settings);
        EXPECT_EQ(r.code, kInfoBandFailed);
        EXPECT_EQ(r.message, resultText(kInfoBandFailed) + ": " + c.words +
                                 " (정보 띠 없는 스크린샷은 저장함)");
        EXPECT_TRUE(r.sheetWritten);
        EXPECT_EQ(readFile(sheet), "sheet");
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
    }
}

TEST(RowSheetWriteFailure, TheCauseIsFoundByWriting) {
    test::TempDir dir;
    const std::string file = dir.touch("sheet.jpg", "0123456789");
    struct Case {
        const char *what;
        std::string path;
        rlim_t sizeLimit;
        std::string words;
    };
    for (const Case &c : {Case{"a full disk", "/dev/full", 0, "디스크가 가득 찼습니다"},
                          Case{"the file size limit", file, 10, "파일 크기 제한을 넘었습니다"},
                          Case{"room to write", file, 0, ""}}) {
        SCOPED_TRACE(c.what);
        const int fd = ::open(c.path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        std::string why;
        {
            std::optional<test::FileSizeLimit> limit;
            if (c.sizeLimit > 0) limit.emplace(c.sizeLimit);
            why = describeWriteFailure(fd);
        }
        ::close(fd);
        EXPECT_EQ(why, c.words);
    }
}

// A killed run leaves its hidden files with nobody's lock on them; the next
// row for the same sheet removes them and says so. Another sheet's file and
// the user's own stay. A file another run is writing (locked) is no
// leftover: the row waits until that run has put its sheet in place.
TEST_F(RowSheetTest, LeftoversOfAKilledRunAreRemovedAndNamed) {
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    struct Case {
        std::vector<std::string> leftovers;
        std::vector<std::string> others;  // files that stay
        bool anotherRunMakesIt;
    };
    const std::vector<Case> cases = {
        {{}, {}, false},
        {{".clip.jpg.part-000000"}, {}, false},
        {{".clip.jpg.part-000000", "..clip.jpg.part-000000.band-000000", ".clip.jpg.part-000003"},
         {".other.jpg.part-000000", "clip.jpg.part"},
         false},
        {{}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.leftovers.size());
        for (const std::string &name : c.leftovers) dir.touch("out/" + name, "half");
        for (const std::string &name : c.others) dir.touch("out/" + name, "keep");
        std::thread otherRun;
        bool otherRunDone = true;  // when the engine ran
        if (c.anotherRunMakesIt) {
            // The other run holds its file, then puts its sheet in place.
            const std::string held = dir.touch("out/.clip.jpg.part-000000", "other run's sheet");
            const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(fd, LOCK_EX), 0);
            otherRun = std::thread([fd, held, sheet] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                fs::rename(held, sheet);
                ::close(fd);
            });
            g_meanwhile = [&otherRunDone, sheet] {
                otherRunDone = readFile(sheet) == "other run's sheet";
            };
        }
        const RowOutcome r = makeRowSheet(job, video, sheet, settings);
        if (otherRun.joinable()) otherRun.join();
        g_meanwhile = nullptr;
        EXPECT_EQ(r.code, 0) << r.message;
        EXPECT_TRUE(otherRunDone) << "the row did not wait for the other run";
        EXPECT_EQ(readFile(sheet), "sheet");
        std::vector<std::string> remaining = c.others;
        remaining.push_back("clip.jpg");
        std::sort(remaining.begin(), remaining.end());
        EXPECT_EQ(entries(out), remaining);
        if (c.leftovers.empty()) {
            EXPECT_EQ(r.note, "");
            EXPECT_EQ(r.message, resultText(0));
        } else {
            EXPECT_NE(r.note.find(std::to_string(c.leftovers.size()) + "개를 지웠습니다"),
                      std::string::npos)
                << r.note;
            for (const std::string &name : c.leftovers)
                EXPECT_NE(r.note.find(name), std::string::npos) << r.note;
            EXPECT_NE(r.message.find(r.note), std::string::npos) << r.message;
        }
        for (const std::string &name : c.others) fs::remove(out + "/" + name);
    }
}

// ------------------------------------------------------------ the sheet's record

// A sheet tells in its record which video made it, with which settings and
// whether the band is in it.
TEST_F(RowSheetTest, TheRecordSaysWhereTheSheetCameFrom) {
    g_content = kTinyJpeg;
    const std::string sheet = out + "/clip.jpg";
    struct Case {
        const char *what;
        bool aiShow;
        MediaOutcome band;
        SheetRecord::Band recorded;
    };
    for (const Case &c :
         {Case{"no band asked for", false, {}, SheetRecord::Band::Off},
          Case{"band drawn", true, {}, SheetRecord::Band::Drawn},
          Case{"band failed", true, {MediaResult::ReadFailed, ""}, SheetRecord::Band::Failed}}) {
        SCOPED_TRACE(c.what);
        fs::remove(sheet);
        settings.AIShow = c.aiShow;
        settings.col = 4;
        BandRunner runner([](const InfoCall &) {}, c.band);
        const RowOutcome r = makeRowSheet(runner, dir.path() + "/in/./clip.mp4", sheet, settings);
        EXPECT_TRUE(r.sheetWritten) << r.message;
        const RecordRead read = readSheetRecord(sheet);
        ASSERT_EQ(read.status, RecordStatus::Found);
        EXPECT_EQ(read.record.video, pathKey(video));
        EXPECT_EQ(read.record.size, fs::file_size(video));
        EXPECT_EQ(read.record.band, c.recorded);
        EXPECT_EQ(read.record.shape, shapeText(settings)) << "as the whole sheet would be";
        // The stand-in band marks the sheet it drew.
        const std::string drawn =
            std::string(kTinyJpeg) + (c.recorded == SheetRecord::Band::Drawn ? " band" : "");
        EXPECT_EQ(withoutRecord(readFile(sheet)), drawn);
    }
}

// Another video's sheet is never replaced: nothing is made for the row, which
// fails with its own code and names the video whose sheet it is. The same
// video made again, with other settings too, replaces its own sheet; a sheet
// without a record is replaced as before; one whose record cannot be read is
// not.
TEST_F(RowSheetTest, AnotherVideosSheetIsNeverReplaced) {
    g_content = kTinyJpeg;
    const std::string first = dir.touch("in/first.mp4", "the first video");
    const std::string sheet = out + "/snapshot.jpg";
    struct Case {
        const char *what;
        std::function<void()> before;  // what is at the sheet path
        std::string video;
        int32_t code;
        std::string words;
    };
    const auto madeByFirst = [&] {
        fs::remove(sheet);
        ASSERT_EQ(makeRowSheet(job, first, sheet, settings).code, 0);
    };
    const std::vector<Case> cases = {
        {"another video's sheet", madeByFirst, video, kSheetOfAnotherVideo,
         sheet + " 은(는) " + pathKey(first) + " 의 스크린샷입니다"},
        {"the same video, other settings", madeByFirst, first, 0, ""},
        {"a sheet without a record", [&] { dir.touch("out/snapshot.jpg", "by hand"); }, video, 0,
         ""},
        {"a record that cannot be read",
         [&] {
             std::string broken = readFile(sheet);
             broken.replace(broken.find("video=/"), 7, "video=?");
             dir.touch("out/snapshot.jpg", broken);
         },
         video, kSheetOfAnotherVideo, "출처 기록을 읽을 수 없어"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        madeByFirst();
        c.before();
        const std::string before = readFile(sheet);
        g_output.clear();
        JobSettings other = settings;
        other.col = 5;
        const RowOutcome r = makeRowSheet(job, c.video, sheet, other);
        EXPECT_EQ(r.code, c.code) << r.message;
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
        EXPECT_EQ(r.sheetWritten, c.code == 0);
        EXPECT_EQ(entries(out), std::vector<std::string>{"snapshot.jpg"});
        if (c.code == 0) {
            EXPECT_EQ(readSheetRecord(sheet).record.video, pathKey(c.video));
            EXPECT_NE(readSheetRecord(sheet).record.shape.find("col=5"), std::string::npos);
        } else {
            EXPECT_EQ(r.message.rfind(resultText(kSheetOfAnotherVideo), 0), 0u) << r.message;
            EXPECT_TRUE(g_output.empty()) << "the engine was called";
            EXPECT_EQ(readFile(sheet), before);
        }
    }

    // Another video's sheet put there while this one was made stays too.
    fs::remove(sheet);
    bool placed = false;
    g_meanwhile = [&] {
        if (std::exchange(placed, true)) return;  // the other video's own engine call
        TKadrelloRunner another{&fakeEngine};
        ASSERT_EQ(makeRowSheet(another, first, sheet, settings).code, 0);
    };
    const RowOutcome r = makeRowSheet(job, video, sheet, settings);
    EXPECT_EQ(r.code, kSheetOfAnotherVideo) << r.message;
    EXPECT_FALSE(r.sheetWritten);
    EXPECT_EQ(readSheetRecord(sheet).record.video, pathKey(first));
    EXPECT_EQ(entries(out), std::vector<std::string>{"snapshot.jpg"});
}

// A sheet whose band failed never takes the place of a complete sheet of the
// same video: that one stays and the row says so. Where the sheet there is
// incomplete too, has no record, or is not there, the sheet without its band
// is put in place as before.
TEST_F(RowSheetTest, ASheetWithoutItsBandNeverReplacesACompleteOne) {
    g_content = kTinyJpeg;
    const std::string sheet = out + "/clip.jpg";
    struct Case {
        const char *what;
        std::function<void()> before;
        bool kept;
    };
    const auto made = [&](bool aiShow, MediaOutcome band) {
        return [&, aiShow, band] {
            fs::remove(sheet);
            JobSettings s = settings;
            s.AIShow = aiShow;
            BandRunner runner([](const InfoCall &) {}, band);
            makeRowSheet(runner, video, sheet, s);
            ASSERT_EQ(readSheetRecord(sheet).status, RecordStatus::Found);
        };
    };
    const MediaOutcome failed{MediaResult::ReadTooSlow, ""};
    const std::vector<Case> cases = {
        {"a complete sheet with its band", made(true, {}), true},
        {"a complete sheet made without a band", made(false, {}), true},
        {"a sheet whose band failed too", made(true, failed), false},
        {"a sheet without a record", [&] { dir.touch("out/clip.jpg", "by hand"); }, false},
        {"no sheet", [&] { fs::remove(sheet); }, false},
    };
    settings.AIShow = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const std::string before = fs::exists(sheet) ? readFile(sheet) : "";
        BandRunner runner([](const InfoCall &) {}, failed);
        const RowOutcome r = makeRowSheet(runner, video, sheet, settings);
        EXPECT_EQ(r.code, kInfoBandFailed) << r.message;
        EXPECT_TRUE(r.sheetWritten);
        EXPECT_NE(r.message.find("30초를 넘겨 중단했습니다"), std::string::npos) << r.message;
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
        if (c.kept) {
            EXPECT_NE(r.message.find("(이전에 만든 완전한 스크린샷을 그대로 둠)"),
                      std::string::npos)
                << r.message;
            EXPECT_EQ(readFile(sheet), before);
        } else {
            EXPECT_NE(r.message.find("(정보 띠 없는 스크린샷은 저장함)"), std::string::npos)
                << r.message;
            EXPECT_EQ(readSheetRecord(sheet).record.band, SheetRecord::Band::Failed);
        }
    }
}

// A video that changes under the row (replaced by a rename, cut short,
// written to) gets no sheet: frames of one file under the band of another,
// or a sheet of a file cut short, never replace the older sheet.
TEST_F(RowSheetTest, AVideoThatChangesUnderTheRowGetsNoSheet) {
    const std::string sheet = dir.touch("out/clip.jpg", "older sheet");
    const auto replace = [&] { fs::rename(dir.touch("in/other.mp4", "another video"), video); };
    const auto cutShort = [&] { fs::resize_file(video, 0); };
    const auto writeTo = [&] { std::ofstream(video, std::ios::app) << " and more"; };
    const auto retime = [&] {
        fs::last_write_time(video, fs::last_write_time(video) + std::chrono::seconds(5));
    };
    struct Case {
        const char *what;
        bool band;
        std::function<void()> inEngine;
        std::function<void()> inBand;
        int32_t engineCode;
        std::string words;
    };
    const std::vector<Case> cases = {
        {"replaced while the engine reads it", false, replace, nullptr, 0,
         "다른 파일로 바뀌었습니다"},
        {"replaced between the sheet and the band", true, nullptr, replace, 0,
         "다른 파일로 바뀌었습니다"},
        {"cut to nothing while the band reads it", true, nullptr, cutShort, 0,
         "크기가 18에서 0 바이트로 바뀌었습니다"},
        {"cut to nothing, the engine failing on it", false, cutShort, nullptr, TAVOLIX_E_OPEN_INPUT,
         "크기가 18에서 0 바이트로 바뀌었습니다"},
        {"written to while the engine reads it", false, writeTo, nullptr, 0,
         "크기가 18에서 27 바이트로 바뀌었습니다"},
        {"its content time changed", true, nullptr, retime, 0, "수정 시각이 바뀌었습니다"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        video = dir.touch("in/clip.mp4", "not really a video");
        settings.AIShow = c.band;
        g_meanwhile = c.inEngine;
        g_code = c.engineCode;
        g_write = c.engineCode == 0;
        BandRunner runner([&](const InfoCall &) {
            if (c.inBand) c.inBand();
        });
        const RowOutcome r = makeRowSheet(runner, video, sheet, settings);
        EXPECT_EQ(r.code, kInputChanged) << r.message;
        EXPECT_EQ(r.message, resultText(kInputChanged) + ": " + c.words + ": " + video);
        EXPECT_FALSE(r.sheetWritten);
        EXPECT_EQ(readFile(sheet), "older sheet");
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
    }
}

// A recording stopped before it was finished has its media data but not its
// index (moov), which the recorder writes last: told apart by its top boxes
// from files that are no MP4 at all, or whose index is there.
TEST(UnfinishedRecording, IsToldByAMissingIndex) {
    test::TempDir dir;
    // box(TYPE, SIZE, BODY): a top box as written, SIZE as stored (0: to the
    // end of the file, 1: a 64-bit size follows in BODY).
    const auto box = [](const std::string &type, std::uint32_t size, const std::string &body) {
        std::string bytes;
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(size >> shift);
        return bytes + type + body;
    };
    const std::string ftyp = box("ftyp", 20, std::string("isom\0\0\2\0isom", 12));
    const std::string data(1000, '\x55');
    const std::string index = box("moov", 16, "mvhd" + std::string(4, '\0'));
    const std::string wide64 = std::string("\0\0\0\0\0\0\x10\0", 8);  // 4096 in 64 bits
    struct Case {
        const char *name;
        std::string bytes;
        bool unfinished;
    };
    const Case cases[] = {
        {"media data to the end", ftyp + box("mdat", 0, data), true},
        {"media data cut off", ftyp + box("free", 8, "") + box("mdat", 5000, data), true},
        {"64-bit media data cut off", ftyp + box("mdat", 1, wide64 + data), true},
        {"QuickTime, wide first", box("wide", 8, "") + box("mdat", 3000, data), true},
        {"index first", ftyp + index + box("mdat", 1008, data), false},
        {"index last", ftyp + box("mdat", 1008, data) + index, false},
        {"fragments", ftyp + box("moof", 8, "") + box("mdat", 1008, data), false},
        {"no media data", ftyp + box("free", 8, ""), false},
        {"a text", "this is not a video at all", false},
        {"empty", "", false},
        {"a broken size", ftyp + box("mdat", 4, data), false},
    };
    for (const Case &c : cases) {
        const std::string path = dir.path() + "/clip.mp4";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_EQ(isUnfinishedRecording(path), c.unfinished) << c.name;
    }
    EXPECT_FALSE(isUnfinishedRecording(dir.path() + "/missing.mp4"));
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
    // The record is in it, and the sheet is still a JPEG every reader decodes.
    const RecordRead read = readSheetRecord(out + "/banded.jpg");
    ASSERT_EQ(read.status, RecordStatus::Found);
    EXPECT_EQ(read.record.video, pathKey(kFixtures + "/h264_audio.mp4"));
    EXPECT_EQ(read.record.band, SheetRecord::Band::Drawn);
    const RgbPicture decoded = readJpegPicture(out + "/banded.jpg");
    EXPECT_GT(decoded.width, 0);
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

// The engine cannot open either file (-2001); the words say why. The
// truncated MP4 is cut where a recorder killed while writing would have
// left it: its media data without the index written at the end.
TEST_F(RowSheetOnFixtures, AFileThatCannotBeOpenedSaysWhy) {
    struct Case {
        const char *video;
        const char *words;
    };
    for (const Case &c :
         {Case{"truncated.mp4", "녹화가 끝나지 않은 MP4 파일이라 색인(moov)이 없어"},
          Case{"not_a_video.mp4", "파일 형식을 알아볼 수 없습니다"}}) {
        const RowOutcome r =
            makeRowSheet(job, kFixtures + "/" + c.video, out + "/clip.jpg", settings);
        EXPECT_EQ(r.code, TAVOLIX_E_OPEN_INPUT) << c.video;
        EXPECT_EQ(r.message.rfind(resultText(TAVOLIX_E_OPEN_INPUT), 0), 0u) << r.message;
        EXPECT_NE(r.message.find(c.words), std::string::npos) << r.message;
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
    // The engine's picture. Its record (longer than the other's: it names
    // the band's settings) does not fit under the limit either: the sheet is
    // put in place without it, as sheets were before records, and the row
    // says so.
    EXPECT_EQ(withoutRecord(readFile(out + "/clip.jpg")), withoutRecord(plain));
    EXPECT_EQ(readSheetRecord(out + "/clip.jpg").status, RecordStatus::None);
    EXPECT_NE(r.message.find("출처 기록 없이 저장함: 파일 크기 제한을 넘었습니다"),
              std::string::npos)
        << r.message;
    EXPECT_EQ(entries(out), (std::vector<std::string>{"clip.jpg", "plain.jpg"}));
}

// Over a complete sheet of the same video, a band that cannot be written
// (here the file size limit) leaves that sheet as it was, and the row says so.
TEST_F(RowSheetOnFixtures, ABandThatCannotBeWrittenKeepsTheCompleteSheetThere) {
    const std::string video = kFixtures + "/h264_audio.mp4";
    const std::string sheet = out + "/clip.jpg";
    JobSettings noBand = settings;
    noBand.AIShow = false;
    ASSERT_EQ(makeRowSheet(job, video, out + "/plain.jpg", noBand).code, 0);
    const RowOutcome complete = makeRowSheet(job, video, sheet, settings);
    ASSERT_EQ(complete.code, 0) << complete.message;
    const std::string older = readFile(sheet);
    ASSERT_EQ(readSheetRecord(sheet).record.band, SheetRecord::Band::Drawn);

    RowOutcome r;
    {
        FileSizeLimit limit(fs::file_size(out + "/plain.jpg") + 64);
        ASSERT_TRUE(limit.ok());
        r = makeRowSheet(job, video, sheet, settings);
    }
    EXPECT_EQ(r.code, kInfoBandFailed) << r.message;
    EXPECT_NE(r.message.find("파일 크기 제한을 넘었습니다"), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("이전에 만든 완전한 스크린샷을 그대로 둠"), std::string::npos)
        << r.message;
    EXPECT_TRUE(readFile(sheet) == older) << "the complete sheet was replaced";
    EXPECT_EQ(entries(out), (std::vector<std::string>{"clip.jpg", "plain.jpg"}));
}

namespace {

// The real job object, with something done to the files after the sheet and
// after the band: another video renamed over this one, a second run started.
class RealRunner : public JobRunner {
public:
    std::function<void()> afterSheet;
    std::function<void()> afterBand;

    std::int32_t MakeSheet(const SheetCall &call) override {
        const std::int32_t code = m_job.MakeSheet(call);
        if (afterSheet) afterSheet();
        return code;
    }
    MediaOutcome AddInfo(const InfoCall &call) override {
        MediaOutcome band = m_job.AddInfo(call);
        if (afterBand) afterBand();
        return band;
    }

private:
    TKadrelloRunner m_job;
};

}  // namespace

// A video replaced by a rename or cut short between its sheet and its band
// leaves the older sheet as it was, byte for byte.
TEST_F(RowSheetOnFixtures, AVideoChangedUnderTheRunKeepsTheOlderSheet) {
    const std::string video = dir.path() + "/clip.mp4";
    const std::string sheet = out + "/clip.jpg";
    fs::copy_file(kFixtures + "/h264_audio.mp4", video);
    ASSERT_EQ(makeRowSheet(job, video, sheet, settings).code, 0);
    const std::string older = readFile(sheet);
    const std::vector<std::pair<const char *, std::function<void()>>> changes = {
        {"another video renamed over it",
         [&] {
             fs::copy_file(kFixtures + "/clip_40s.mp4", video + ".new");
             fs::rename(video + ".new", video);
         }},
        {"cut to nothing", [&] { fs::resize_file(video, 0); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        fs::copy_file(kFixtures + "/h264_audio.mp4", video, fs::copy_options::overwrite_existing);
        RealRunner runner;
        runner.afterSheet = change;
        const RowOutcome r = makeRowSheet(runner, video, sheet, settings);
        EXPECT_EQ(r.code, kInputChanged) << r.message;
        EXPECT_FALSE(r.sheetWritten);
        EXPECT_EQ(readFile(sheet), older);
        EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
    }
}

// Two runs make one sheet at once, the second starting while the first has
// drawn its band and not yet put its sheet in place. Neither takes the
// other's files for a killed run's leftovers: both succeed, and the sheet is
// whole, band included.
TEST_F(RowSheetOnFixtures, TwoRunsOnOneSheetDoNotUndoEachOther) {
    const std::string video = kFixtures + "/h264_audio.mp4";
    const std::string sheet = out + "/clip.jpg";
    ASSERT_EQ(makeRowSheet(job, video, out + "/alone.jpg", settings).code, 0);
    const std::string alone = readFile(out + "/alone.jpg");
    fs::remove(out + "/alone.jpg");

    int banded[2];
    int told[2];
    ASSERT_EQ(::pipe(banded), 0);
    ASSERT_EQ(::pipe(told), 0);
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::close(banded[1]);
        ::close(told[0]);
        char go = 0;
        if (::read(banded[0], &go, 1) != 1) ::_exit(1);
        TKadrelloRunner own;
        const RowOutcome r = makeRowSheet(own, video, sheet, JobSettings{});
        const std::string said = std::to_string(r.code) + " " + r.message;
        if (::write(told[1], said.data(), said.size()) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(banded[0]);
    ::close(told[1]);
    RealRunner first;
    first.afterBand = [&] {
        // The second run starts now, and this one takes its time.
        if (::write(banded[1], "b", 1) != 1) ADD_FAILURE() << "the second run was not started";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    };
    const RowOutcome r = makeRowSheet(first, video, sheet, settings);
    ::close(banded[1]);
    const std::string secondSaid = test::readToEnd(told[0]);
    ASSERT_EQ(::waitpid(second, nullptr, 0), second);

    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(secondSaid, "0 " + resultText(0)) << "no leftover of a killed run was there";
    EXPECT_EQ(readFile(sheet), alone);
    EXPECT_EQ(entries(out), std::vector<std::string>{"clip.jpg"});
}

/*
 * Checks TKadrello, the job object that writes contact sheets through an engine function and also
 * reads media reports. The MakeSheet tests hand fakeEngine to the constructor. It records every
 * argument in the global g_call, can leave a file at the output path, and returns g_engineCode, so
 * a test sees how settings map onto engine arguments and how the engine code and the output file
 * combine into the result. The BuildReport tests read fixture videos and check the Korean-labelled
 * report, the read bound, the locale, repeated and concurrent use, and file names that are not
 * UTF-8. The last test goes through the real engine.
 */
#include "media/TKadrello.h"

#include <gtest/gtest.h>

#include <langinfo.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kadrello {
namespace {

namespace fs = std::filesystem;

// Fixture folder given by the build as a macro; each fixture test asserts its file exists first,
// so a missing fixture fails with a plain message.
const std::string kFixtures = KADRELLO_FIXTURES_DIR;

// A scratch folder of its own per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The name joins suite, test and process id, so different tests and concurrent runs of the
        // binary get different folders.
        std::string name = std::string("kadrello_media_") + info->test_suite_name() + "_" +
                           info->name() + "_" + std::to_string(::getpid());
        // Parameterised names hold '/' (for example "Cases/MakeSheetResultTest" and a trailing
        // "/0"), which would otherwise make nested folders.
        for (char &c : name)
            if (c == '/' || c == ' ' || c == ',') c = '_';
        m_path = fs::temp_directory_path() / name;
        // Clears anything an earlier crashed run with the same name and pid left behind before the
        // folder is made fresh.
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~ScratchDir() { fs::remove_all(m_path); }
    std::string file(const std::string &name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Writes a small non-empty regular file, so existence checks after a MakeSheet call find a sheet
// at that path.
void touch(const std::string &path) { std::ofstream(path) << "old sheet"; }

// ---------------------------------------------------------------- fake engine

struct EngineCall {
    // Carried over from the previous record by fakeEngine, so it counts calls within one test;
    // SetUp resets it.
    int calls = 0;
    std::int32_t sheetWidth, spacing, blankThreshold, skipBegin, skipEnd, columns, rows,
        minCellHeight, jpegQuality, stampPosition, shotInterval, fontSize, stampShadow;
    std::string stampColor, shadowColor, fontPath, backgroundColor, outputPath, videoPath;
};

EngineCall g_call;
std::int32_t g_engineCode = 0;
bool g_engineWritesFile = false;

std::int32_t fakeEngine(std::int32_t sheetWidth, std::int32_t spacing, std::int32_t blankThreshold,
                        std::int32_t skipBegin, std::int32_t skipEnd, std::int32_t columns,
                        std::int32_t rows, std::int32_t minCellHeight, std::int32_t jpegQuality,
                        std::int32_t stampPosition, std::int32_t shotInterval,
                        const char *stampColor, const char *shadowColor, const char *fontPath,
                        std::int32_t fontSize, std::int32_t stampShadow,
                        const char *backgroundColor, const char *outputPath,
                        const char *videoPath) {
    // Aggregate order follows the struct, where all integers come before all strings, not the
    // engine's parameter order; that is why fontSize and stampShadow precede the colour strings
    // here. The char pointers become std::string, so the record outlives the call.
    g_call = EngineCall{g_call.calls + 1, sheetWidth,      spacing,       blankThreshold,
                        skipBegin,        skipEnd,         columns,       rows,
                        minCellHeight,    jpegQuality,     stampPosition, shotInterval,
                        fontSize,         stampShadow,     stampColor,    shadowColor,
                        fontPath,         backgroundColor, outputPath,    videoPath};
    // Lets a test decide whether a sheet exists after the call independently of the code returned.
    if (g_engineWritesFile) touch(outputPath);
    return g_engineCode;
}

class MakeSheetTest : public ::testing::Test {
protected:
    // The fake's globals outlive each test, so every MakeSheetTest starts with no calls, code 0
    // and no file written.
    void SetUp() override {
        g_call = EngineCall{};
        g_engineCode = 0;
        g_engineWritesFile = false;
    }
    // Distinct values for every argument, so that any swap shows.
    std::int32_t makeSheet(TKadrello &k, const std::string &sheet, std::int32_t TSshadow = 1,
                           std::int32_t TSPosition = 3) {
        // The three colour arguments are background, stamp colour and shadow colour in that order,
        // as the engine record in the next test shows; TSshadow and TSPosition are parameters so
        // tests can vary them.
        return k.MakeSheet("/videos/a b.mkv", sheet, /*col*/ 3, /*row*/ 4, /*space*/ 5,
                           /*width*/ 1000, "A1B2C3", "D4E5F6", "0A0B0C", /*TSfontsize*/ 11,
                           /*SkipBlank*/ 70, /*SkipBegin*/ 12, /*SkipEnd*/ 13, /*MinHeight*/ 140,
                           /*JpegQuality*/ 85, TSshadow, TSPosition, /*SSBetween*/ 60);
    }
    ScratchDir dir;
};

TEST(StampPosition, MapsCornersOntoTheEngineNumbering) {
    // Settings 1 to 4 become engine positions 4, 1, 3 and 2; every other value, including 0,
    // negatives and 100, becomes 0.
    const std::vector<std::pair<std::int32_t, std::int32_t>> cases{
        {1, 4}, {2, 1}, {3, 3}, {4, 2}, {0, 0}, {5, 0}, {-1, 0}, {100, 0}};
    for (const auto &[setting, engine] : cases)
        EXPECT_EQ(stampPositionFor(setting), engine) << setting;
}

TEST_F(MakeSheetTest, HandsEverySettingToItsEngineArgument) {
    TKadrello k(&fakeEngine);
    // Without a file at the output path a success code would come back as -1, so the fake writes
    // one.
    g_engineWritesFile = true;
    // A non-ASCII output name checks that the path reaches the engine byte for byte.
    const std::string sheet = dir.file("시트.jpg");
    EXPECT_EQ(makeSheet(k, sheet), 0);
    ASSERT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.sheetWidth, 1000);
    EXPECT_EQ(g_call.spacing, 5);
    EXPECT_EQ(g_call.blankThreshold, 70);
    EXPECT_EQ(g_call.skipBegin, 12);
    EXPECT_EQ(g_call.skipEnd, 13);
    EXPECT_EQ(g_call.columns, 3);
    EXPECT_EQ(g_call.rows, 4);
    EXPECT_EQ(g_call.minCellHeight, 140);
    EXPECT_EQ(g_call.jpegQuality, 85);
    // The default TSPosition 3 maps onto engine position 3.
    EXPECT_EQ(g_call.stampPosition, 3);
    EXPECT_EQ(g_call.shotInterval, 60);
    EXPECT_EQ(g_call.stampColor, "D4E5F6");
    EXPECT_EQ(g_call.shadowColor, "0A0B0C");
    // The font path is not a MakeSheet argument; MakeSheet passes a fixed one.
    EXPECT_EQ(g_call.fontPath, "gulim.ttc");
    EXPECT_EQ(g_call.fontSize, 11);
    EXPECT_EQ(g_call.stampShadow, 1);
    EXPECT_EQ(g_call.backgroundColor, "A1B2C3");
    EXPECT_EQ(g_call.outputPath, sheet);
    EXPECT_EQ(g_call.videoPath, "/videos/a b.mkv");
}

TEST_F(MakeSheetTest, CornerAndShadowReachTheEngine) {
    TKadrello k(&fakeEngine);
    // The same mapping as stampPositionFor, checked here after it has passed through MakeSheet.
    const std::vector<std::pair<std::int32_t, std::int32_t>> corners{{1, 4}, {2, 1}, {3, 3}, {4, 2},
                                                                     {0, 0}, {5, 0}, {-1, 0}};
    for (const auto &[setting, engine] : corners) {
        // No file is written, so MakeSheet returns -1 here; only the recorded arguments matter.
        makeSheet(k, dir.file("s.jpg"), 1, setting);
        EXPECT_EQ(g_call.stampPosition, engine) << "TSPosition " << setting;
    }
    // TSshadow reaches the engine as given, 0 or 1.
    makeSheet(k, dir.file("s.jpg"), 0);
    EXPECT_EQ(g_call.stampShadow, 0);
    makeSheet(k, dir.file("s.jpg"), 1);
    EXPECT_EQ(g_call.stampShadow, 1);
}

// One row of the result rules: the engine code, whether a file exists before and after the call,
// and the value MakeSheet must return.
struct ResultCase {
    std::int32_t engineCode;
    bool fileBefore;        // a file lies at the output path before the call
    bool engineWritesFile;  // the engine leaves a file there
    std::int32_t expected;
    // Gives gtest a readable description of a failing parameter instead of a raw byte dump.
    friend void PrintTo(const ResultCase &c, std::ostream *os) {
        *os << "code " << c.engineCode << (c.fileBefore ? ", old file" : "")
            << (c.engineWritesFile ? ", written" : ", not written");
    }
};

// Takes the scratch folder and the global reset from MakeSheetTest and adds a ResultCase
// parameter.
class MakeSheetResultTest : public MakeSheetTest,
                            public ::testing::WithParamInterface<ResultCase> {};

TEST_P(MakeSheetResultTest, FollowsTheEngineCodeAndTheOutputFile) {
    const ResultCase &c = GetParam();
    const std::string sheet = dir.file("out.jpg");
    if (c.fileBefore) touch(sheet);
    g_engineCode = c.engineCode;
    g_engineWritesFile = c.engineWritesFile;
    TKadrello k(&fakeEngine);
    EXPECT_EQ(makeSheet(k, sheet), c.expected);
}

// Rules traced by the rows: a negative code comes back unchanged, file or not (-1045, -2001). A
// code of 0 or above comes back only if a file lies at the output path afterwards, otherwise -1 (0
// with nothing written gives -1, 7 with a file gives 7). The check cannot tell an old file from a
// new one, so {0, true, false} gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeSheetResultTest,
    ::testing::Values(ResultCase{0, false, true, 0},    // sheet written
                      ResultCase{0, false, false, -1},  // success claimed, nothing written
                      ResultCase{0, true, false, 0},    // a file is there afterwards
                      ResultCase{7, false, false, -1},  // positive code, no file
                      ResultCase{7, false, true, 7},    // positive code passes with a file
                      ResultCase{-1045, false, false, -1045},
                      ResultCase{-1045, true, false, -1045},  // an old file does not matter
                      ResultCase{-2001, false, true, -2001}));

TEST_F(MakeSheetTest, AFolderAtTheOutputPathIsNoSheet) {
    const std::string sheet = dir.file("folder.jpg");
    // A directory at the output path exists but is no regular file, so a success code still gives
    // -1.
    fs::create_directory(sheet);
    TKadrello k(&fakeEngine);
    EXPECT_EQ(makeSheet(k, sheet), -1);
}

// ---------------------------------------------------------------- simple lists

TEST(TKadrello, SimpleListsHoldTheFieldNamesInOrder) {
    TKadrello k(&fakeEngine);
    EXPECT_EQ(k.SimpleGeneral(), ContentLabels()) << "the general list is the content labels";
    EXPECT_EQ(k.SimpleGeneral().size(), 15u);
    // Exact names and order of the short video and audio field lists.
    EXPECT_EQ(k.SimpleVideo(),
              (std::vector<std::string>{"형식/정보", "포맷 프로파일", "포맷 설정, RefFrames",
                                        "코덱 ID", "비트레이트", "폭", "높이", "화면 종횡비",
                                        "프레임레이트", "스캔 방식"}));
    EXPECT_EQ(k.SimpleAudio(),
              (std::vector<std::string>{"형식/정보", "비트레이트", "채널", "채널 위치", "언어"}));
}

// ---------------------------------------------------------------- BuildReport

TEST(BuildReport, MissingPathOrFolderIsSaidAndLeavesTheListAlone) {
    ScratchDir dir;
    TKadrello k(&fakeEngine);
    // Three kinds of missing video: a path that does not exist, the scratch folder itself (an
    // empty file name yields the folder path), and an empty string.
    for (const std::string &path : {dir.file("none.mkv"), dir.file(""), std::string()}) {
        MediaReport report;
        // A pre-filled entry shows that a failed read leaves the list untouched rather than
        // clearing it.
        report.append("x-y=1");
        EXPECT_EQ(k.BuildReport(path, report).result, MediaResult::VideoMissing) << path;
        EXPECT_EQ(report.entries(), std::vector<std::string>{"x-y=1"}) << path;
    }
}

// A read stopped at its bound gives no half report: the list stays as it was
// and the job object reads the next video whole.
TEST(BuildReport, AReadOverItsBoundLeavesTheListAlone) {
    const std::string video = kFixtures + "/tagged.mkv";
    ASSERT_TRUE(fs::exists(video));
    TKadrello k(&fakeEngine);
    CallBounds instant;
    // A wall-clock bound of zero milliseconds stops any read at once.
    instant.wallMilliseconds = 0;
    k.setReadBounds(instant);
    MediaReport report;
    report.append("x-y=1");
    EXPECT_EQ(k.BuildReport(video, report).result, MediaResult::ReadTooSlow);
    EXPECT_EQ(report.entries(), std::vector<std::string>{"x-y=1"});
    // Sentinel values show that PictureSize writes nothing when its read is stopped.
    std::int64_t width = 7, height = 8;
    EXPECT_EQ(k.PictureSize(video, width, height), -1);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 8);

    // Restoring the standard bounds on the same object gives the full read, so the stopped read
    // left no state behind.
    k.setReadBounds(kMediaReadBounds);
    MediaReport whole;
    ASSERT_TRUE(k.BuildReport(video, whole).ok());
    EXPECT_EQ(whole.value("비디오-폭"), "640 픽셀");
    ASSERT_EQ(k.PictureSize(video, width, height), 0);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
}

// A '?' anywhere in an entry, name or value, fails the test.
void expectNoQuestionMarks(const MediaReport &report) {
    for (const std::string &entry : report.entries())
        EXPECT_EQ(entry.find('?'), std::string::npos) << entry;
}

// Index of the label of entry `i` among the content labels, or -1.
int labelIndex(const MediaReport &report, std::size_t i) {
    const std::vector<std::string> labels = ContentLabels();
    // nameOf yields the entry's name without its value; a content entry's name is the content
    // section prefix joined to a label.
    const std::string name = MediaReport::nameOf(report.entries()[i]);
    for (std::size_t l = 0; l < labels.size(); ++l)
        if (name == "콘텐츠 정보-" + labels[l]) return static_cast<int>(l);
    return -1;
}

// The content labels open the report in table order and appear nowhere else.
void expectContentLabelsInFront(const MediaReport &report) {
    std::size_t front = 0;
    int last = -1;
    // Walks the leading run of content-label entries; each index must exceed the last, so labels
    // appear in table order and none appears twice.
    while (front < report.size() && labelIndex(report, front) >= 0) {
        EXPECT_GT(labelIndex(report, front), last) << report.entries()[front];
        last = labelIndex(report, front);
        ++front;
    }
    // After that run, no entry may carry a content label.
    for (std::size_t i = front; i < report.size(); ++i)
        EXPECT_LT(labelIndex(report, i), 0)
            << "content label after the front: " << report.entries()[i];
}

TEST(BuildReport, TaggedMkvOpensWithTheContentLabelsInKorean) {
    const std::string video = kFixtures + "/tagged.mkv";
    ASSERT_TRUE(fs::exists(video)) << "fixture missing: " << video;
    // The library's 8-bit interface follows LC_CTYPE, which the first job
    // object of the process makes UTF-8 (a program starts in the C locale).
    TKadrello k(&fakeEngine);
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");

    MediaReport report;
    ASSERT_TRUE(k.BuildReport(video, report).ok());
    // More than ten entries, so e[0] below exists and the report is more than a stub.
    ASSERT_GT(report.size(), 10u);

    expectContentLabelsInFront(report);
    const std::vector<std::string> &e = report.entries();
    EXPECT_EQ(e[0], "콘텐츠 정보-콘텐츠 이름=시험 영상");
    EXPECT_EQ(report.value("콘텐츠 정보-저작권 보유업체"), "Kadrello Test");
    EXPECT_EQ(report.value("콘텐츠 정보-인코딩업체 이름"), "Kadrello Encoder");
    EXPECT_EQ(report.value("콘텐츠 정보-콘텐츠 형식"), "Matroska");
    EXPECT_FALSE(report.value("콘텐츠 정보-콘텐츠 재생시간").empty());
    EXPECT_FALSE(report.value("콘텐츠 정보-콘텐츠 크기").empty());
    EXPECT_FALSE(report.value("콘텐츠 정보-인코딩 프로그램 이름").empty());

    EXPECT_EQ(report.value("비디오-폭"), "640 픽셀");
    EXPECT_EQ(report.value("비디오-높이"), "360 픽셀");
    EXPECT_EQ(report.value("비디오-형식/정보"), "Advanced Video Codec");
    EXPECT_FALSE(report.value("오디오-채널").empty());

    expectNoQuestionMarks(report);
    for (const std::string &entry : e) {
        // An internal marker string must not reach the report.
        EXPECT_EQ(entry.find("__SKIP_TITLEX__"), std::string::npos) << entry;
        // No entry may contain the full fixture path.
        EXPECT_EQ(entry.find(video), std::string::npos) << "the full name is hidden: " << entry;
        EXPECT_EQ(entry.find('\r'), std::string::npos) << entry;
        const std::string name = MediaReport::nameOf(entry);
        // These two section names must not appear among the report's names.
        EXPECT_NE(name, "콘텐츠 정보-제목");
        EXPECT_NE(name, "콘텐츠 정보-형식/정보");
        // A name starting with '-' would mean a field written with an empty section prefix.
        EXPECT_FALSE(name.starts_with("-")) << "field outside any section: " << entry;
    }
}

TEST(BuildReport, TaggedMp4ReportsItsGenreAsContentGenre) {
    const std::string video = kFixtures + "/tagged.mp4";
    ASSERT_TRUE(fs::exists(video)) << "fixture missing: " << video;
    TKadrello k(&fakeEngine);
    MediaReport report;
    ASSERT_TRUE(k.BuildReport(video, report).ok());
    expectContentLabelsInFront(report);
    EXPECT_EQ(report.entries().at(0), "콘텐츠 정보-콘텐츠 이름=시험 영상");
    // The genre tag lands right after the title, as the second content label in table order.
    EXPECT_EQ(report.entries().at(1), "콘텐츠 정보-콘텐츠 장르=Drama");
    EXPECT_EQ(report.value("비디오-폭"), "320 픽셀");
    EXPECT_EQ(report.value("비디오-높이"), "240 픽셀");
    // The video bit rate keeps its unit, as the audio's does.
    EXPECT_TRUE(report.value("비디오-비트레이트").ends_with(" kb/s"))
        << report.value("비디오-비트레이트");
    EXPECT_TRUE(report.value("오디오-비트레이트").ends_with(" kb/s"))
        << report.value("오디오-비트레이트");
    expectNoQuestionMarks(report);
}

TEST(BuildReport, SeveralObjectsOneAfterAnotherGiveTheSameReport) {
    const std::string video = kFixtures + "/tagged.mkv";
    ASSERT_TRUE(fs::exists(video));
    std::vector<std::string> first;
    // Three fresh objects each read twice, and every report must match the first, so neither
    // building new objects nor reusing one changes the output.
    for (int i = 0; i < 3; ++i) {
        TKadrello k(&fakeEngine);
        for (int j = 0; j < 2; ++j) {
            MediaReport report;
            ASSERT_TRUE(k.BuildReport(video, report).ok());
            if (first.empty()) first = report.entries();
            EXPECT_EQ(report.entries(), first) << "object " << i << ", call " << j;
        }
    }
    EXPECT_FALSE(first.empty());
}

TEST(BuildReport, ObjectsBuiltOnSeveralThreadsAtOnceGiveTheSameKoreanReport) {
    const std::string video = kFixtures + "/tagged.mkv";
    ASSERT_TRUE(fs::exists(video));
    // Run first in a process of its own, the threads race to set up the
    // media library; each must find it ready, Korean table included.
    constexpr int kThreads = 4;
    std::vector<std::vector<std::string>> reports(kThreads);
    // The latch releases all four threads together, so their constructors and first reads overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            TKadrello k(&fakeEngine);
            MediaReport report;
            // A failed read leaves its slot empty, which then trips the checks below. Each thread
            // writes only its own slot, so no lock is needed.
            if (k.BuildReport(video, report).ok()) reports[i] = report.entries();
        });
    // Joining before reading the slots orders every thread's write before the checks.
    for (std::thread &t : threads) t.join();

    ASSERT_FALSE(reports[0].empty());
    EXPECT_EQ(reports[0][0], "콘텐츠 정보-콘텐츠 이름=시험 영상");
    for (int i = 1; i < kThreads; ++i) EXPECT_EQ(reports[i], reports[0]) << "thread " << i;
}

TEST(BuildReport, AFileTheLibraryCannotReadStillGivesZero) {
    TKadrello k(&fakeEngine);
    // A file that is no video and a cut-off MP4 both still give a successful result.
    for (const char *name : {"not_a_video.mp4", "truncated.mp4"}) {
        const std::string path = kFixtures + "/" + name;
        ASSERT_TRUE(fs::exists(path)) << path;
        MediaReport report;
        EXPECT_TRUE(k.BuildReport(path, report).ok()) << name;
        expectNoQuestionMarks(report);
        // The next video is read cleanly: the failed one was closed.
        MediaReport next;
        ASSERT_TRUE(k.BuildReport(kFixtures + "/tagged.mkv", next).ok());
        EXPECT_EQ(next.value("비디오-폭"), "640 픽셀") << "after " << name;
    }
}

// A Korean name in CP949 bytes (as archives made on Windows give it) is no
// UTF-8, which is all the library takes: the video gets the report of the
// same file under its UTF-8 name, and the library is told the name as the
// window shows it, never the descriptor it reads the file by.
TEST(BuildReport, ANameInCp949GetsTheReportOfItsUtf8Name) {
    ScratchDir dir;
    const std::string utf8 = dir.file("영화 예고편.mp4");
    const std::string cp949 = dir.file("\xbf\xb5\xc8\xad \xbf\xb9\xb0\xed\xc6\xed.mp4");
    for (const std::string &name : {utf8, cp949}) fs::copy_file(kFixtures + "/tagged.mp4", name);

    // The links the library reads the videos by go into a folder of the job
    // object's own under TMPDIR: each link is removed after its read, the
    // folder with the object.
    const std::string links = dir.file("tmp");
    fs::create_directories(links);
    const char *oldTmp = std::getenv("TMPDIR");
    const std::string previousTmp = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", links.c_str(), 1);

    // Held in a unique_ptr so it can be destroyed mid-test and its folder's removal checked.
    auto job = std::make_unique<TKadrello>(&fakeEngine);
    TKadrello &k = *job;
    MediaReport fromUtf8;
    ASSERT_TRUE(k.BuildReport(utf8, fromUtf8).ok());
    MediaReport fromCp949;
    const MediaOutcome read = k.BuildReport(cp949, fromCp949);
    ASSERT_TRUE(read.ok()) << "result " << static_cast<int>(read.result);
    EXPECT_EQ(fromCp949.entries(), fromUtf8.entries());
    for (const std::string &entry : fromCp949.entries()) {
        // Neither a /proc descriptor path nor a FileExtension field may show up in the report.
        EXPECT_EQ(entry.find("/proc/"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("FileExtension"), std::string::npos) << entry;
    }
    std::int64_t width = 0, height = 0;
    EXPECT_EQ(k.PictureSize(cp949, width, height), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    // Each folder under the links area must be empty after the reads: each link was removed right
    // after its read.
    for (const auto &folder : fs::directory_iterator(links))
        EXPECT_TRUE(fs::is_empty(folder.path())) << folder.path();
    job.reset();
    // Destroying the object removes its own folder as well.
    EXPECT_TRUE(fs::is_empty(links));
    if (oldTmp)
        ::setenv("TMPDIR", previousTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// ---------------------------------------------------------------- real engine

TEST(MakeSheetEndToEnd, WritesAJpegThroughTheRealEngine) {
    const std::string video = kFixtures + "/h264_audio.mp4";
    ASSERT_TRUE(fs::exists(video));
    ScratchDir dir;
    const std::string sheet = dir.file("sheet.jpg");
    // Default construction uses the real engine export.
    TKadrello k;  // the engine export itself
    // Default JobSettings supply every numeric argument.
    const JobSettings s;
    const std::int32_t result =
        k.MakeSheet(video, sheet, s.col, s.row, s.space, s.width, "FFFFFF", "FFFFFF", "808080",
                    s.TSfontsize, s.SkipBlank, s.SkipBegin, s.SkipEnd, s.MinHeight, s.JpegQuality,
                    s.TSshadow ? 1 : 0, s.TSPosition, s.SSBetween);
    ASSERT_EQ(result, 0);
    std::ifstream in(sheet, std::ios::binary);
    unsigned char soi[2] = {};
    in.read(reinterpret_cast<char *>(soi), 2);
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    EXPECT_EQ(soi[0], 0xFF);
    EXPECT_EQ(soi[1], 0xD8);
    EXPECT_GT(fs::file_size(sheet), 1000u);

    // A video that cannot be opened: the engine's negative code comes back unchanged.
    EXPECT_EQ(
        k.MakeSheet(kFixtures + "/not_a_video.mp4", dir.file("bad.jpg"), s.col, s.row, s.space,
                    s.width, "FFFFFF", "FFFFFF", "808080", s.TSfontsize, s.SkipBlank, s.SkipBegin,
                    s.SkipEnd, s.MinHeight, s.JpegQuality, 1, s.TSPosition, s.SSBetween),
        -2001);
    // The failed engine call leaves no output file behind.
    EXPECT_FALSE(fs::exists(dir.file("bad.jpg")));
}

}  // namespace
}  // namespace kadrello

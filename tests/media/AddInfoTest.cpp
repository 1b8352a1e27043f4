#include "media/InfoHeader.h"
#include "media/TKadrello.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "SheetFiles.h"

namespace kadrello {
namespace {

using namespace kadrello::testing;
namespace fs = std::filesystem;

const fs::path kTagged = fs::path(KADRELLO_FIXTURES_DIR) / "tagged.mkv";

// The engine is not called by AddInfo; a fake keeps the test apart from it.
std::int32_t noEngine(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t, const char *, const char *, const char *, std::int32_t,
                      std::int32_t, const char *, const char *, const char *) {
    return -1;
}

class AddInfoTest : public ::testing::Test {
protected:
    AddInfoTest() : m_folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kTagged)) << "fixture " << kTagged << " missing";
    }
    fs::path sheet() const { return m_folder.path() / "sheet.jpg"; }
    const fs::path &folder() const { return m_folder.path(); }

    // What the band of a sheet `width` wide should hold for the fixture under
    // the given forms.
    InfoBandLayout expectedLayout(int general, int video, int audio, int width,
                                  const InfoBandFont &font = {}) {
        MediaReport report;
        EXPECT_TRUE(job.BuildReport(kTagged.string(), report).ok());
        InfoFonts fonts(font.family);
        return layoutInfoBand(
            report, job.SimpleGeneral(), job.SimpleVideo(), job.SimpleAudio(), general, video,
            audio, width,
            [&fonts](std::string_view text, int points, bool bold) {
                return fonts.textWidth(text, points, bold);
            },
            font);
    }

    TKadrello job{&noEngine};

private:
    TempFolder m_folder;
};

constexpr int kSheetGd = 0x3366AA;

bool hasLine(const InfoBandLayout &layout, const std::string &field, const std::string &value) {
    const auto &c = layout.commands;
    for (std::size_t i = 0; i + 1 < c.size(); ++i)
        if (c[i].text == field && c[i].x == kInfoTextX && c[i + 1].text == ": " + value &&
            c[i + 1].x == kInfoValueX && c[i + 1].y == c[i].y)
            return true;
    return false;
}

TEST_F(AddInfoTest, DetailedBandOfARealVideo) {
    writeSheet(sheet(), 320, 180, kSheetGd, 50);
    ASSERT_TRUE(job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, 2, 2, 2).ok());

    const InfoBandLayout layout = expectedLayout(2, 2, 2, 320);
    ASSERT_FALSE(layout.commands.empty());
    // The content tags open the general section under their labels; the width
    // and height keep their unit.
    EXPECT_EQ(layout.commands[0], (InfoTextCommand{"콘텐츠 정보", 20, 15, 12, true}));
    EXPECT_TRUE(hasLine(layout, "콘텐츠 이름", "시험 영상"));
    EXPECT_TRUE(hasLine(layout, "폭", "640 픽셀"));
    EXPECT_TRUE(hasLine(layout, "높이", "360 픽셀"));

    GdImage result = readSheet(sheet());
    ASSERT_TRUE(result);
    EXPECT_EQ(gdImageSX(result.get()), 320);
    EXPECT_EQ(gdImageSY(result.get()), 180 + layout.bandHeight);

    // Black ink where the first title stands, white band below the last line.
    int ink = 0;
    for (int y = 180 + 15; y < 180 + 15 + 18; ++y)
        for (int x = 20; x < 120; ++x)
            ink += near(gdImageTrueColorPixel(result.get(), x, y), 0x000000, 60);
    EXPECT_GT(ink, 30);
    for (int x = 0; x < 320; ++x)
        ASSERT_TRUE(near(gdImageTrueColorPixel(result.get(), x, gdImageSY(result.get()) - 3),
                         0xFFFFFF, 10));

    const JpegFacts facts = jpegFacts(readBytes(sheet()));
    EXPECT_EQ(facts.luminance, referenceFacts(90).luminance);
    EXPECT_FALSE(facts.progressive);
}

TEST_F(AddInfoTest, SectionFormsChangeTheBandHeight) {
    struct Forms {
        int general, video, audio;
    };
    std::vector<std::int64_t> heights;
    for (Forms f : {Forms{0, 0, 0}, Forms{1, 1, 1}, Forms{2, 2, 2}}) {
        writeSheet(sheet(), 200, 100, kSheetGd, 90);
        ASSERT_TRUE(job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, f.general,
                                f.video, f.audio)
                        .ok());
        GdImage result = readSheet(sheet());
        ASSERT_TRUE(result);
        EXPECT_EQ(gdImageSY(result.get()),
                  100 + expectedLayout(f.general, f.video, f.audio, 200).bandHeight);
        heights.push_back(gdImageSY(result.get()));
    }
    EXPECT_EQ(heights[0], 100 + 15);
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], heights[2]);
}

// With a result file, the sheet with its band goes into that file, which
// stays the very file it was (a lock held on it holds on), and the sheet is
// left as it was; a result file that is not there is said.
// The band's face and size are those asked for: another face draws other
// pixels in a band of the same height, a larger size a taller band with
// every line of its layout drawn.
TEST_F(AddInfoTest, TheBandIsDrawnInTheFontAndSizeAskedFor) {
    struct Sheet {
        const char *name;
        InfoBandFont font;
        GdImage picture;
    };
    Sheet sheets[] = {
        {"own", {}, {}}, {"myeongjo", {"NanumMyeongjo", 9}, {}}, {"sixteen", {"", 16}, {}}};
    for (Sheet &s : sheets) {
        const fs::path path = folder() / (std::string(s.name) + ".jpg");
        writeSheet(path, 400, 180, kSheetGd, 50);
        ASSERT_TRUE(
            job.AddInfo(kTagged.string(), path.string(), clBlack, clWhite, 2, 2, 2, {}, s.font)
                .ok())
            << s.name;
        s.picture = readSheet(path);
        ASSERT_TRUE(s.picture) << s.name;
    }
    const gdImagePtr own = sheets[0].picture.get();
    const gdImagePtr myeongjo = sheets[1].picture.get();
    const gdImagePtr sixteen = sheets[2].picture.get();

    ASSERT_EQ(gdImageSY(own), 180 + expectedLayout(2, 2, 2, 400).bandHeight);
    ASSERT_EQ(gdImageSY(myeongjo), gdImageSY(own));
    int differing = 0;
    for (int y = 180; y < gdImageSY(own); ++y)
        for (int x = 0; x < 400; ++x)
            differing +=
                gdImageGetTrueColorPixel(own, x, y) != gdImageGetTrueColorPixel(myeongjo, x, y);
    EXPECT_GT(differing, 1000) << "the band looks the same in another face";

    const InfoBandLayout large = expectedLayout(2, 2, 2, 400, {"", 16});
    ASSERT_EQ(gdImageSY(sixteen), 180 + large.bandHeight);
    EXPECT_GT(large.bandHeight, gdImageSY(own) - 180 + (gdImageSY(own) - 180) / 2);
    // The last line is drawn, not clipped: ink in its place above the
    // bottom margin.
    const InfoGeometry geometry = infoGeometryFor(16);
    const int lastTop =
        180 + static_cast<int>(large.bandHeight) - geometry.bottomMargin - geometry.linePitch;
    int ink = 0;
    for (int y = lastTop; y < lastTop + geometry.linePitch; ++y)
        for (int x = 0; x < 400; ++x) ink += (gdImageGetTrueColorPixel(sixteen, x, y) & 0xFF) < 128;
    EXPECT_GT(ink, 20);
}

TEST_F(AddInfoTest, TheBandGoesIntoTheResultFileItself) {
    writeSheet(sheet(), 200, 100, kSheetGd, 90);
    const std::vector<unsigned char> plain = readBytes(sheet());
    const fs::path result = folder() / "result.jpg";
    writeBytes(result, "", 0);
    const int held = ::open(result.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    ASSERT_TRUE(
        job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, 2, 2, 2, result.string())
            .ok());
    struct stat heldStat {};
    struct stat namedStat {};
    ASSERT_EQ(::fstat(held, &heldStat), 0);
    ASSERT_EQ(::stat(result.c_str(), &namedStat), 0);
    EXPECT_EQ(heldStat.st_ino, namedStat.st_ino) << "the result file was replaced";
    const int other = ::open(result.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock did not hold";
    ::close(other);
    ::close(held);

    EXPECT_EQ(readBytes(sheet()), plain);
    GdImage banded = readSheet(result);
    ASSERT_TRUE(banded);
    EXPECT_EQ(gdImageSY(banded.get()), 100 + expectedLayout(2, 2, 2, 200).bandHeight);
    EXPECT_EQ(listFolder(folder()), (std::vector<std::string>{"result.jpg", "sheet.jpg"}));

    const MediaOutcome missing = job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite,
                                             2, 2, 2, (folder() / "gone.jpg").string());
    EXPECT_EQ(missing.result, MediaResult::SheetMissing);
    EXPECT_EQ(readBytes(sheet()), plain);
}

// Each way the band cannot be added is said, and the sheet stays as the
// engine made it (or absent), with no file left beside it.
TEST_F(AddInfoTest, ABandThatCannotBeAddedIsSaidAndTheSheetStays) {
    const std::string notAJpeg = "not a picture";
    struct Case {
        const char *what;
        fs::path video;
        std::string sheetName;  // made in the folder unless empty
        bool jpeg;              // a real sheet, else the text above
        CallBounds bounds;
        MediaResult result;
    };
    CallBounds instant;
    instant.wallMilliseconds = 0;
    const std::vector<Case> cases = {
        {"missing video", folder() / "no-such-video.mkv", "sheet.jpg", true, kMediaReadBounds,
         MediaResult::VideoMissing},
        {"a folder is not a video", folder(), "sheet.jpg", true, kMediaReadBounds,
         MediaResult::VideoMissing},
        {"missing sheet", kTagged, "", true, kMediaReadBounds, MediaResult::SheetMissing},
        {"a read over its time bound", kTagged, "sheet.jpg", true, instant,
         MediaResult::ReadTooSlow},
        {"a sheet that is not a JPEG", kTagged, "sheet.jpg", false, kMediaReadBounds,
         MediaResult::BandFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder());
        fs::create_directories(folder());
        const fs::path sheetPath =
            folder() / (c.sheetName.empty() ? "no-such-sheet.jpg" : c.sheetName);
        if (!c.sheetName.empty()) {
            if (c.jpeg)
                writeSheet(sheetPath, 64, 48, kSheetGd, 90);
            else
                writeBytes(sheetPath, notAJpeg.data(), notAJpeg.size());
        }
        const std::vector<unsigned char> before =
            c.sheetName.empty() ? std::vector<unsigned char>{} : readBytes(sheetPath);

        job.setReadBounds(c.bounds);
        const MediaOutcome outcome =
            job.AddInfo(c.video.string(), sheetPath.string(), clBlack, clWhite, 2, 2, 2);
        job.setReadBounds(kMediaReadBounds);
        EXPECT_EQ(outcome.result, c.result);
        if (c.result != MediaResult::ReadTooSlow) {
            EXPECT_FALSE(outcome.detail.empty());
        }
        if (c.sheetName.empty()) {
            EXPECT_TRUE(listFolder(folder()).empty());
        } else {
            EXPECT_EQ(readBytes(sheetPath), before);
            EXPECT_EQ(listFolder(folder()), std::vector<std::string>{c.sheetName});
        }
    }
    // The job object is still usable: every video was closed again.
    MediaReport report;
    EXPECT_TRUE(job.BuildReport(kTagged.string(), report).ok());
    EXPECT_EQ(report.value("비디오-폭"), "640 픽셀");
}

// The whole road on the smallest common picture: the engine makes the sheet
// of a 64x48 video with the default settings (134 pixels wide), the band goes
// under it in the narrow form, and each value leaves ink on its own lines
// under its field name.
TEST(AddInfoNarrow, ASheetOfA64x48VideoShowsItsValues) {
    const fs::path video = fs::path(KADRELLO_FIXTURES_DIR) / "band_64x48.mp4";
    ASSERT_TRUE(fs::exists(video)) << "fixture " << video << " missing";
    TempFolder folder("ASheetOfA64x48VideoShowsItsValues");
    const fs::path sheet = folder.path() / "sheet.jpg";

    TKadrello job;
    ASSERT_EQ(job.MakeSheet(video.string(), sheet.string(), 2, 3, 2, 700, "000000", "FFFFFF",
                            "000000", 8, 10, 0, 0, 30, 90, 1, 2, 120),
              0);
    GdImage plain = readSheet(sheet);
    ASSERT_TRUE(plain);
    const int width = gdImageSX(plain.get());
    const int height = gdImageSY(plain.get());
    ASSERT_EQ(width, 134);
    ASSERT_LT(width - kInfoRightMargin - kInfoValueX, kInfoNarrowBelow);

    ASSERT_TRUE(job.AddInfo(video.string(), sheet.string(), clBlack, clWhite, 2, 2, 2).ok());

    MediaReport report;
    ASSERT_TRUE(job.BuildReport(video.string(), report).ok());
    InfoFonts fonts;
    const InfoBandLayout layout =
        layoutInfoBand(report, job.SimpleGeneral(), job.SimpleVideo(), job.SimpleAudio(), 2, 2, 2,
                       width, [&fonts](std::string_view text, int points, bool bold) {
                           return fonts.textWidth(text, points, bold);
                       });
    GdImage result = readSheet(sheet);
    ASSERT_TRUE(result);
    ASSERT_EQ(gdImageSY(result.get()), height + layout.bandHeight);

    // Every value line of the layout is inside the band and carries ink:
    // nothing is clipped away. The picture's width is the wide form's x 220
    // less 86, so a value there would leave none.
    int values = 0;
    for (const InfoTextCommand &command : layout.commands) {
        if (command.x != kInfoNarrowMargin + kInfoNarrowIndent || command.text.empty()) continue;
        ++values;
        int ink = 0;
        for (int y = height + command.y; y < height + command.y + 12; ++y)
            for (int x = command.x; x < width; ++x)
                ink += near(gdImageTrueColorPixel(result.get(), x, y), 0x000000, 100);
        EXPECT_GT(ink, 0) << command.text << " at " << command.y;
    }
    EXPECT_GT(values, 20) << "the detailed band of a video with sound";
    const auto widthLine = std::find_if(
        layout.commands.begin(), layout.commands.end(),
        [](const InfoTextCommand &c) { return c.text == "폭" && c.x == kInfoNarrowMargin; });
    ASSERT_NE(widthLine, layout.commands.end());
    EXPECT_EQ(std::next(widthLine)->text, "64 픽셀");
}

}  // namespace
}  // namespace kadrello

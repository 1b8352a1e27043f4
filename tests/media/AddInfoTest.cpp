#include "media/InfoHeader.h"
#include "media/TKadrello.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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
    InfoBandLayout expectedLayout(int general, int video, int audio, int width) {
        MediaReport report;
        EXPECT_EQ(job.BuildReport(kTagged.string(), report), 0);
        InfoFonts fonts;
        return layoutInfoBand(report, job.SimpleGeneral(), job.SimpleVideo(), job.SimpleAudio(),
                              general, video, audio, width,
                              [&fonts](std::string_view text, int points, bool bold) {
                                  return fonts.textWidth(text, points, bold);
                              });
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
    job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, 2, 2, 2);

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
        job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, f.general, f.video,
                    f.audio);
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

TEST_F(AddInfoTest, MissingVideoOrSheetChangesNothing) {
    writeSheet(sheet(), 64, 48, kSheetGd, 90);
    const std::vector<unsigned char> before = readBytes(sheet());

    job.AddInfo((folder() / "no-such-video.mkv").string(), sheet().string(), clBlack, clWhite, 2, 2,
                2);
    EXPECT_EQ(readBytes(sheet()), before) << "missing video";
    job.AddInfo(folder().string(), sheet().string(), clBlack, clWhite, 2, 2, 2);
    EXPECT_EQ(readBytes(sheet()), before) << "a folder is not a video";

    job.AddInfo(kTagged.string(), (folder() / "no-such-sheet.jpg").string(), clBlack, clWhite, 2, 2,
                2);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"}) << "missing sheet";
}

TEST_F(AddInfoTest, ASheetThatIsNotAJpegReachesTheCallerAndStays) {
    const std::string text = "not a picture";
    writeBytes(sheet(), text.data(), text.size());
    EXPECT_THROW(job.AddInfo(kTagged.string(), sheet().string(), clBlack, clWhite, 2, 2, 2),
                 InfoHeaderError);
    const std::vector<unsigned char> after = readBytes(sheet());
    EXPECT_EQ(std::string(after.begin(), after.end()), text);
    EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"sheet.jpg"});
    // The job object is still usable: the video was closed again.
    MediaReport report;
    EXPECT_EQ(job.BuildReport(kTagged.string(), report), 0);
    EXPECT_FALSE(report.empty());
}

}  // namespace
}  // namespace kadrello

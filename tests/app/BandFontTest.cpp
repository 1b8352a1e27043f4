// The band's font and size as the settings dialog sets them reach the band of
// the sheets the job object makes: the font boxes change the sheet, not only
// their sample.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "jobs/JobRunner.h"
#include "media/JpegPicture.h"
#include "settings/ui/ConfigWidgets.h"
#include "settings/ui/TfrmConfig.h"

namespace kadrello {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The settings the dialog gives back after `choose` ran on its controls.
JobSettings chosenInDialog(const std::function<void(TfrmConfig &)> &choose) {
    TfrmConfig dialog;
    dialog.copyIn(JobSettings{});
    choose(dialog);
    JobSettings settings;
    dialog.copyBack(settings);
    return settings;
}

class BandFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::app();
        ASSERT_TRUE(fs::exists(m_video)) << "fixture " << m_video << " missing";
        ASSERT_TRUE(m_dir.isValid());
        m_plain = m_dir.filePath(QStringLiteral("plain.jpg")).toStdString();
        ASSERT_EQ(m_runner.MakeSheet(makeSheetCall(m_video, m_plain, 1, JobSettings{})), 0);
    }

    // A copy of the engine's sheet with the band of `settings` added.
    std::string withBand(const std::string &name, const JobSettings &settings) {
        const std::string sheet = m_dir.filePath(QString::fromStdString(name)).toStdString();
        fs::copy_file(m_plain, sheet, fs::copy_options::overwrite_existing);
        const MediaOutcome band = m_runner.AddInfo(makeInfoCall(m_video, sheet, settings));
        EXPECT_TRUE(band.ok()) << name << ": " << band.detail;
        return sheet;
    }

    const std::string m_video = std::string(KADRELLO_FIXTURES_DIR) + "/h264_audio.mp4";
    QTemporaryDir m_dir;
    std::string m_plain;
    TKadrelloRunner m_runner;
};

TEST_F(BandFontTest, TheDialogsFontAndSizeReachTheBand) {
    const JobSettings own = chosenInDialog([](TfrmConfig &) {});
    const JobSettings face = chosenInDialog([](TfrmConfig &d) {
        d.findChild<FontPicker *>(QStringLiteral("sfcbAddInfo"))
            ->setFontName(QStringLiteral("NanumMyeongjo"));
    });
    const JobSettings larger = chosenInDialog([](TfrmConfig &d) {
        d.findChild<SizePicker *>(QStringLiteral("sfscbAddInfoSize"))
            ->selectText(QStringLiteral("14"));
    });
    ASSERT_EQ(face.AIfontname, "NanumMyeongjo");
    ASSERT_EQ(larger.AIfontsize, 14);

    const RgbPicture ownSheet = readJpegPicture(withBand("own.jpg", own));
    const RgbPicture faceSheet = readJpegPicture(withBand("face.jpg", face));
    const RgbPicture largerSheet = readJpegPicture(withBand("larger.jpg", larger));
    const int sheetHeight = readJpegPicture(m_plain).height;
    ASSERT_GT(ownSheet.height, sheetHeight);

    // Another face: a band of the same height with other pixels.
    EXPECT_EQ(faceSheet.height, ownSheet.height);
    EXPECT_NE(faceSheet.pixels, ownSheet.pixels);
    // A larger size: a band taller by about the ratio of the sizes.
    const double ratio =
        static_cast<double>(largerSheet.height - sheetHeight) / (ownSheet.height - sheetHeight);
    EXPECT_NEAR(ratio, 14.0 / 9.0, 0.2);
}

// A face that is not installed is drawn as the font box shows it: in the
// face the box names in its place.
TEST_F(BandFontTest, AMissingFaceIsDrawnInTheFaceTheFontBoxShows) {
    const QString missing = QStringLiteral("No Such Font 12345");
    const JobSettings stored = [&] {
        JobSettings s;
        s.AIfontname = missing.toStdString();
        return s;
    }();
    TfrmConfig dialog;
    dialog.copyIn(stored);
    const QString shown =
        dialog.findChild<FontPicker *>(QStringLiteral("sfcbAddInfo"))->usedFamily();
    ASSERT_NE(shown, missing);

    JobSettings asShown = stored;
    asShown.AIfontname = shown.toStdString();
    EXPECT_EQ(bytesOf(withBand("missing.jpg", stored)), bytesOf(withBand("shown.jpg", asShown)));
}

}  // namespace
}  // namespace kadrello

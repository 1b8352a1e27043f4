// Two calls at once on two threads make the same sheets, byte for byte, as
// the same calls one after the other.

#include "SheetSupport.h"

#include <thread>

namespace {

using sheet_test::fixture;
using sheet_test::ScratchDir;
using sheet_test::SheetCall;

// The first sheet's settings: a 3 x 2 grid with a shadowed stamp. Fields not set here keep
// SheetCall's defaults.
SheetCall firstSheet(const std::string &video, const std::string &output) {
    SheetCall call;
    call.columns = 3;
    call.rows = 2;
    call.stampPosition = 2;
    call.stampShadow = 1;
    call.fontSize = 12;
    call.fontPath = "gulim.ttc";
    // The call keeps pointers into the caller's strings, so `video` and `output` must outlive
    // every run of it; the test's strings live to its end.
    call.videoPath = video.c_str();
    call.outputPath = output.c_str();
    return call;
}

SheetCall secondSheet(const std::string &video, const std::string &output) {
    SheetCall call;
    call.columns = 2;
    call.rows = 2;
    call.sheetWidth = 700;
    call.minCellHeight = 100;
    call.jpegQuality = 75;
    call.stampPosition = 4;
    call.fontSize = 9;
    call.fontPath = "tahomabd.ttf";
    call.backgroundColor = "FFFFFF";
    call.videoPath = video.c_str();
    call.outputPath = output.c_str();
    return call;
}

TEST(Threads, TwoSheetsAtOnceEqualTheSameSheetsOneAfterTheOther) {
    ScratchDir dir;
    const std::string videoA = fixture("h264_audio.mp4");
    const std::string videoB = fixture("tagged.mkv");
    const std::string aAlone = dir.file("a-alone.jpg");
    const std::string bAlone = dir.file("b-alone.jpg");
    const std::string aTogether = dir.file("a-together.jpg");
    const std::string bTogether = dir.file("b-together.jpg");

    // Each sheet is run alone first, to give the reference bytes that every concurrent pair must
    // match.
    ASSERT_EQ(firstSheet(videoA, aAlone).run(), TAVOLIX_OK);
    ASSERT_EQ(secondSheet(videoB, bAlone).run(), TAVOLIX_OK);

    // Three rounds, each writing over the same two output files, give the threads several chances
    // to interfere.
    for (int round = 0; round < 3; ++round) {
        // A thread that never stored its result leaves -1, which the assertions below reject.
        int32_t resultA = -1;
        int32_t resultB = -1;
        std::thread a([&] { resultA = firstSheet(videoA, aTogether).run(); });
        std::thread b([&] { resultB = secondSheet(videoB, bTogether).run(); });
        // Both joins come before any result or file is read, so no read overlaps a run that is
        // still writing.
        a.join();
        b.join();
        ASSERT_EQ(resultA, TAVOLIX_OK);
        ASSERT_EQ(resultB, TAVOLIX_OK);
        EXPECT_EQ(sheet_test::readBytes(aTogether), sheet_test::readBytes(aAlone))
            << "round " << round;
        EXPECT_EQ(sheet_test::readBytes(bTogether), sheet_test::readBytes(bAlone))
            << "round " << round;
    }
    // Sheets of different settings differ: the comparison above can fail.
    EXPECT_NE(sheet_test::readBytes(aAlone), sheet_test::readBytes(bAlone));
}

}  // namespace

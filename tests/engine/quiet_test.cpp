// The libraries under the engine print nothing of their own: a failure comes
// back as a result code, never as a line on the host's standard error.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "SheetSupport.h"

namespace {

// Standard error of this process, caught in a file while `action` runs.
template <typename Action>
std::string standardErrorOf(const sheet_test::ScratchDir &dir, Action action) {
    const std::string path = dir.file("stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE *caught = std::fopen(path.c_str(), "w");
    ::dup2(::fileno(caught), 2);
    action();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::fclose(caught);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(QuietLibraries, FailuresReachTheCallerAsCodesAndNothingReachesStandardError) {
    sheet_test::ScratchDir dir;
    const std::string output = dir.file("sheet.jpg");
    struct Case {
        const char *what;
        sheet_test::SheetCall call;
        int32_t expected;
    };
    sheet_test::SheetCall negativeSpacing;  // libgd refuses the picture size
    negativeSpacing.spacing = -400;
    negativeSpacing.columns = 2;
    negativeSpacing.rows = 2;
    negativeSpacing.videoPath = nullptr;
    const std::string good = sheet_test::fixture("h264_audio.mp4");
    const std::string broken = sheet_test::fixture("truncated.mp4");
    const std::string text = sheet_test::fixture("not_a_video.mp4");
    Case cases[] = {
        {"negative spacing", negativeSpacing, TAVOLIX_E_IMAGE_ALLOC},
        {"truncated MP4", {}, TAVOLIX_E_OPEN_INPUT},
        {"text file", {}, TAVOLIX_E_OPEN_INPUT},
    };
    cases[0].call.videoPath = good.c_str();
    cases[1].call.videoPath = broken.c_str();
    cases[2].call.videoPath = text.c_str();
    for (Case &c : cases) {
        c.call.outputPath = output.c_str();
        int32_t result = 0;
        const std::string said = standardErrorOf(dir, [&] { result = c.call.run(); });
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_EQ(said, "") << c.what;
    }
}

}  // namespace

// Inputs are files: a video path is the name of a local file whatever it
// looks like, and what is not a regular file (a FIFO as the video or as the
// font) ends the call at once with its code instead of waiting on it.
#include "tests/engine/SheetSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace {

using sheet_test::fixture;
using sheet_test::ScratchDir;
using sheet_test::SheetCall;

// Runs `call` in a child process and gives its result, or nothing when the
// call had not returned after `seconds` (the child is killed): a call that
// waits on a FIFO fails the test instead of hanging it. The child's standard
// input is a pipe that stays open and empty, as a terminal nobody types in.
std::optional<int32_t> resultWithin(const std::function<int32_t()> &call, int seconds) {
    int result[2], input[2];
    if (::pipe(result) != 0 || ::pipe(input) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        const int32_t code = call();
        (void)!::write(result[1], &code, sizeof code);
        ::_exit(0);
    }
    ::close(result[1]);
    ::close(input[0]);
    pollfd ready{result[0], POLLIN, 0};
    std::optional<int32_t> code;
    int32_t value = 0;
    if (::poll(&ready, 1, seconds * 1000) == 1 &&
        ::read(result[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value))
        code = value;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(result[0]);
    ::close(input[1]);
    return code;
}

// Runs the rest of the scope in `folder`, for relative names.
class InFolder {
public:
    explicit InFolder(const std::filesystem::path &folder)
        : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(m_previous); }
    InFolder(const InFolder &) = delete;
    InFolder &operator=(const InFolder &) = delete;

private:
    std::filesystem::path m_previous;
};

// `kadrello-cli *.mp4` in a folder that holds "pipe:0.mp4" hands the engine
// that relative name; the names of FFmpeg's protocols are file names too.
TEST(Inputs, NamesThatLookLikeProtocolsAreFiles) {
    ScratchDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.file("x")).parent_path();
    for (const char *name : {"pipe:0.mp4", "file:clip.mp4", "http:clip.mp4", "data:clip.mp4"}) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(fixture("h264_audio.mp4"), folder / name);
        const std::string output = dir.file("sheet.jpg");
        const InFolder inside(folder);
        SheetCall call;
        call.outputPath = output.c_str();
        call.videoPath = name;
        EXPECT_EQ(resultWithin([&] { return call.run(); }, 60), TAVOLIX_OK);
        EXPECT_TRUE(sheet_test::exists(output));
        std::filesystem::remove(output);
    }
}

// What is not a regular file is refused at the open itself: a FIFO (nobody
// writes into it), a device, a folder, and a protocol's name that names no
// file, each at once with its code and without leaving a sheet.
TEST(Inputs, WhatIsNotARegularFileEndsTheCallAtOnce) {
    ScratchDir dir;
    const std::string fifo = dir.file("clip.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string output = dir.file("sheet.jpg");
    const std::string video = fixture("h264_audio.mp4");
    struct Case {
        const char *what;
        std::function<void(SheetCall &)> change;
        int32_t expected;
    };
    const std::string folder = std::filesystem::path(fifo).parent_path().string();
    const std::vector<Case> cases = {
        {"a FIFO as the video", [&](SheetCall &c) { c.videoPath = fifo.c_str(); },
         TAVOLIX_E_OPEN_INPUT},
        {"standard input's protocol name", [&](SheetCall &c) { c.videoPath = "pipe:0"; },
         TAVOLIX_E_OPEN_INPUT},
        {"a device as the video", [&](SheetCall &c) { c.videoPath = "/dev/zero"; },
         TAVOLIX_E_OPEN_INPUT},
        {"a folder as the video", [&](SheetCall &c) { c.videoPath = folder.c_str(); },
         TAVOLIX_E_OPEN_INPUT},
        {"a FIFO as the font",
         [&](SheetCall &c) {
             c.stampPosition = 2;
             c.fontPath = fifo.c_str();
         },
         TAVOLIX_E_STAMP_MEASURE},
        {"a device as the font",
         [&](SheetCall &c) {
             c.stampPosition = 2;
             c.fontPath = "/dev/zero";
         },
         TAVOLIX_E_STAMP_MEASURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SheetCall call;
        call.outputPath = output.c_str();
        call.videoPath = video.c_str();
        c.change(call);
        EXPECT_EQ(resultWithin([&] { return call.run(); }, 20), c.expected)
            << "no result: the call waited";
        EXPECT_FALSE(sheet_test::exists(output));
    }
}

// Each font file is read as itself, also where the font renderer keeps
// the faces it loaded for later calls: a second font in the same process
// draws its own stamps, and the first one drawn again draws the same.
TEST(Inputs, EachFontFileDrawsItsOwnStamps) {
    const std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    for (const std::string &font : {regular, bold})
        ASSERT_TRUE(std::filesystem::exists(font))
            << font << " is missing (fonts-dejavu-core, make deps installs it)";
    ScratchDir dir;
    const std::string video = fixture("h264_audio.mp4");
    const auto sheetWith = [&](const std::string &font, const std::string &name) {
        const std::string output = dir.file(name);
        SheetCall call;
        call.outputPath = output.c_str();
        call.videoPath = video.c_str();
        call.stampPosition = 2;
        call.fontSize = 20;
        call.fontPath = font.c_str();
        EXPECT_EQ(call.run(), TAVOLIX_OK) << font;
        return sheet_test::readBytes(output);
    };
    const std::string first = sheetWith(regular, "regular.jpg");
    const std::string second = sheetWith(bold, "bold.jpg");
    const std::string again = sheetWith(regular, "again.jpg");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(second, first) << "the bold font drew the regular font's stamps";
    EXPECT_EQ(again, first);
}

}  // namespace

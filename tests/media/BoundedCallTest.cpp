#include "media/BoundedCall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace kadrello {
namespace {

// Small bounds, so that the cases that reach them end at once.
CallBounds smallBounds() {
    CallBounds bounds;
    bounds.cpuSeconds = 1;
    bounds.wallMilliseconds = 1500;
    bounds.memoryBytes = std::size_t{64} << 20;
    bounds.textBytes = 1 << 20;
    return bounds;
}

TEST(BoundedCall, EachWayAChildEndsIsToldApart) {
    struct Case {
        const char *what;
        std::function<std::string()> work;
        CallEnd end;
        std::string text;
    };
    const std::string big(3 << 20, 'x');
    const std::vector<Case> cases = {
        {"a text", [] { return std::string("640\n360\n"); }, CallEnd::Done, "640\n360\n"},
        {"an empty text", [] { return std::string(); }, CallEnd::Done, ""},
        {"a text of many pipe buffers", [] { return std::string(900000, 'y'); }, CallEnd::Done,
         std::string(900000, 'y')},
        {"processor time",
         [] {
             volatile unsigned long spin = 0;
             for (;;) spin = spin + 1;
             return std::string();
         },
         CallEnd::TooSlow, ""},
        {"wall time",
         [] {
             for (;;) ::pause();
             return std::string();
         },
         CallEnd::TooSlow, ""},
        {"a text over its bound", [&big] { return big; }, CallEnd::TooLarge, ""},
        {"a failure", []() -> std::string { throw std::runtime_error("no"); }, CallEnd::Failed, ""},
        {"an abort, as of a failed assertion in the library",
         []() -> std::string {
             std::abort();
             return "after";
         },
         CallEnd::Failed, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        const CallResult result = runBounded(c.work, smallBounds());
        EXPECT_EQ(result.end, c.end) << result.detail;
        EXPECT_EQ(result.text, c.text);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(BoundedCall, MemoryOverItsBoundEndsTheChild) {
    if (!memoryBoundApplies()) GTEST_SKIP() << "no memory bound under a sanitizer";
    const CallResult result = runBounded(
        [] {
            std::vector<std::vector<char>> held;
            for (int i = 0; i < 64; ++i) held.emplace_back(std::size_t{16} << 20, 'z');
            return std::string("held ") + std::to_string(held.size());
        },
        smallBounds());
    EXPECT_EQ(result.end, CallEnd::TooLarge) << result.text << result.detail;
}

// The child neither sees the caller's files (a sheet's locked temporary
// stays the caller's alone) nor dies of the terminal's Ctrl-C, which the
// caller handles for the whole run.
TEST(BoundedCall, TheChildKeepsNoFileOfTheCallerAndIgnoresTheTerminal) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CallResult result = runBounded(
        [fd] {
            ::raise(SIGINT);
            ::raise(SIGHUP);
            return std::string(::fcntl(fd, F_GETFD) < 0 ? "closed" : "open");
        },
        smallBounds());
    ::close(fd);
    EXPECT_EQ(result.end, CallEnd::Done) << result.detail;
    EXPECT_EQ(result.text, "closed");
}

}  // namespace
}  // namespace kadrello

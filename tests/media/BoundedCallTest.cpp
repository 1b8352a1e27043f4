/*
 * Checks that runBounded and BoundedServer run work in a separate child process and report how
 * each call ended (done, too slow, too large or failed), with the child's text only when it
 * finished. The single-call tests vary the work under small bounds. The BoundedServer tests send
 * requests to one long-lived child. They rely on the child's own state, a request counter, to tell
 * when a child was reused and when it was replaced. They cover replacement after a bounded
 * failure, after an outside kill and after the child keeps too much memory.
 */
#include "media/BoundedCall.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kadrello {
namespace {

// Small bounds, so that the cases that reach them end at once.
CallBounds smallBounds() {
    // One second of processor time ends before the 1.5 s wall bound, so a busy loop is reported by
    // the processor bound and an idle one by the wall bound; text is capped at 1 MiB (1 << 20
    // bytes).
    CallBounds bounds;
    bounds.cpuSeconds = 1;
    bounds.wallMilliseconds = 1500;
    bounds.memoryBytes = std::size_t{64} << 20;
    bounds.textBytes = 1 << 20;
    return bounds;
}

// Each case pairs a piece of work with the end and text runBounded must report; every case that
// does not end Done must come back with an empty text.
TEST(BoundedCall, EachWayAChildEndsIsToldApart) {
    struct Case {
        const char *what;
        std::function<std::string()> work;
        CallEnd end;
        std::string text;
    };
    // 3 << 20 is 3 MiB, three times the 1 MiB text bound of smallBounds, so returning it must give
    // TooLarge rather than a truncated text.
    const std::string big(3 << 20, 'x');
    const std::vector<Case> cases = {
        {"a text", [] { return std::string("640\n360\n"); }, CallEnd::Done, "640\n360\n"},
        {"an empty text", [] { return std::string(); }, CallEnd::Done, ""},
        {"a text of many pipe buffers", [] { return std::string(900000, 'y'); }, CallEnd::Done,
         std::string(900000, 'y')},
        {"processor time",
         [] {
             // volatile makes every increment a real memory access, so the loop keeps burning
             // processor time until the 1 s processor bound stops the child.
             volatile unsigned long spin = 0;
             for (;;) spin = spin + 1;
             return std::string();
         },
         CallEnd::TooSlow, ""},
        {"wall time",
         [] {
             // pause() sleeps without using processor time, so only the 1.5 s wall bound can end
             // this child.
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
    // Every case must finish in under 10 s; a child that outlived its bounds would fail this check
    // instead of hanging the suite.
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
    // The work tries to hold 64 blocks of 16 MiB (1 GiB) against a 64 MiB bound; a reply of "held
    // 64" would show the bound never applied, which is why the text is printed on failure.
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
    // O_CLOEXEC is set so the descriptor would not survive an exec; the child's check below does
    // not depend on it.
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const CallResult result = runBounded(
        [fd] {
            ::raise(SIGINT);
            ::raise(SIGHUP);
            // F_GETFD fails on a descriptor number that is not open in the calling process, so
            // "closed" means the child cannot use the caller's file.
            return std::string(::fcntl(fd, F_GETFD) < 0 ? "closed" : "open");
        },
        smallBounds());
    ::close(fd);
    // Done with a text proves that raising SIGINT and SIGHUP in the child ended nothing.
    EXPECT_EQ(result.end, CallEnd::Done) << result.detail;
    EXPECT_EQ(result.text, "closed");
}

// ---------------------------------------------------------------- a child for many calls

// A server whose child counts the requests it served; "cpu N" spends N tenths
// of a second of processor time, "keep N" keeps N MiB, "spin", "sleep",
// "big", "throw" and "abort" as in the cases above.
BoundedServer countingServer() {
    // The counter and the kept blocks are captured by the request function, so they live in
    // whichever child runs it; a new child starts again at zero and with nothing kept.
    auto served = std::make_shared<int>(0);
    auto kept = std::make_shared<std::vector<std::vector<char>>>();
    return BoundedServer([served, kept](const std::string &request) -> std::string {
        ++*served;
        if (request.rfind("cpu ", 0) == 0) {
            // For "cpu 5": 5 × CLOCKS_PER_SEC / 10 clock ticks past now, that is half a second of
            // processor time as std::clock counts it.
            const auto until = std::clock() + std::stol(request.substr(4)) * CLOCKS_PER_SEC / 10;
            volatile unsigned long spin = 0;
            while (std::clock() < until) spin = spin + 1;
        } else if (request.rfind("keep ", 0) == 0) {
            // "keep 100" appends a 100 MiB block that stays held for the rest of this child's
            // life.
            kept->emplace_back(std::size_t(std::stoul(request.substr(5))) << 20, 'k');
        } else if (request == "spin") {
            volatile unsigned long spin = 0;
            for (;;) spin = spin + 1;
        } else if (request == "sleep") {
            for (;;) ::pause();
        } else if (request == "big") {
            return std::string(3 << 20, 'x');
        } else if (request == "throw") {
            throw std::runtime_error("no");
        } else if (request == "abort") {
            std::abort();
        }
        // Every request that returns replies with the count including itself: the first request a
        // child serves answers "1".
        return std::to_string(*served);
    });
}

TEST(BoundedServer, OneChildServesCallAfterCall) {
    BoundedServer server = countingServer();
    // 0 before the first call: the server starts its child only when a call needs one.
    EXPECT_EQ(server.childId(), 0);
    std::vector<std::string> texts;
    int child = 0;
    for (int i = 0; i < 4; ++i) {
        const CallResult result = server.call("count", smallBounds());
        ASSERT_EQ(result.end, CallEnd::Done) << result.detail;
        texts.push_back(result.text);
        // The first call's child id is the one every later call must still report.
        if (i == 0) child = server.childId();
        EXPECT_EQ(server.childId(), child);
    }
    EXPECT_NE(child, 0);
    EXPECT_NE(child, ::getpid());
    EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(BoundedServer, EachCallIsBoundedAndTheNextGetsAFreshChild) {
    struct Case {
        const char *request;
        CallEnd end;
    };
    const Case cases[] = {
        {"spin", CallEnd::TooSlow}, {"sleep", CallEnd::TooSlow}, {"big", CallEnd::TooLarge},
        {"throw", CallEnd::Failed}, {"abort", CallEnd::Failed},
    };
    BoundedServer server = countingServer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.request);
        // A Done call first gives the child a count of at least one, so the "1" after the failing
        // call can only come from a new child.
        ASSERT_EQ(server.call("count", smallBounds()).end, CallEnd::Done);
        const auto start = std::chrono::steady_clock::now();
        const CallResult result = server.call(c.request, smallBounds());
        EXPECT_EQ(result.end, c.end) << result.detail;
        EXPECT_EQ(result.text, "");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // A new child: its count starts again.
        const CallResult next = server.call("count", smallBounds());
        EXPECT_EQ(next.end, CallEnd::Done) << next.detail;
        EXPECT_EQ(next.text, "1");
    }
}

TEST(BoundedServer, ProcessorTimeIsBoundedPerCallNotOverTheChildsLife) {
    // Three calls of 0.5 s each: 1.5 s in one child, each call under its 1 s
    // (and the wall time wide enough for a busy machine).
    CallBounds bounds = smallBounds();
    // A 60 s wall bound keeps a slow machine from ending these calls by wall time, so only the
    // per-call processor bound is tested.
    bounds.wallMilliseconds = 60000;
    BoundedServer server = countingServer();
    for (const char *expected : {"1", "2", "3"}) {
        const CallResult result = server.call("cpu 5", bounds);
        ASSERT_EQ(result.end, CallEnd::Done) << result.detail;
        EXPECT_EQ(result.text, expected);
    }
}

TEST(BoundedServer, AChildEndedFromOutsideIsReplaced) {
    BoundedServer server = countingServer();
    ASSERT_EQ(server.call("count", smallBounds()).end, CallEnd::Done);
    const int child = server.childId();
    ASSERT_GT(child, 0);
    // SIGKILL ends the child without the server taking part; the next call must notice this and
    // start another child.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ::usleep(200000);  // the child's end is closed once it is gone
    const CallResult result = server.call("count", smallBounds());
    EXPECT_EQ(result.end, CallEnd::Done) << result.detail;
    EXPECT_EQ(result.text, "1");
    EXPECT_NE(server.childId(), child);
}

TEST(BoundedServer, AChildThatKeepsMemoryIsReplacedAfterItsReply) {
    // 100 MiB is more than the allocator keeps in reserve, so the child's
    // address space, which the memory bound counts, grows by as much.
    CallBounds bounds = smallBounds();
    bounds.wallMilliseconds = 60000;
    bounds.memoryBytes = std::size_t{256} << 20;
    BoundedServer server = countingServer();
    ASSERT_EQ(server.call("count", bounds).end, CallEnd::Done);
    // Guards the test's premise: if the retire threshold rose above 100 MiB, keeping 100 MiB would
    // no longer retire the child.
    ASSERT_GT(std::size_t{100} << 20, kServerRetireBytes);
    const CallResult kept = server.call("keep 100", bounds);
    ASSERT_EQ(kept.end, CallEnd::Done) << kept.detail;
    EXPECT_EQ(kept.text, "2");
    // The reply was delivered, and only afterwards the child was retired, leaving no child until
    // the next call.
    EXPECT_EQ(server.childId(), 0);
    EXPECT_EQ(server.call("count", bounds).text, "1");
}

}  // namespace
}  // namespace kadrello

// The running clock of a file whose time stamps jump, on plain marks: when
// two looks at the clock jump, where the joints of a row of packets lie, and
// how the pieces are joined into one clock.

#include "engine/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tavolix::ClockJoint;
using tavolix::ClockMark;
using tavolix::JumpRule;
using tavolix::RunningClock;

// Ticks of 1/90000 s, as MPEG-TS counts them.
constexpr std::int64_t kSecond = 90000;

ClockMark mark(std::int64_t position, double seconds) {
    const std::int64_t ticks = std::llround(seconds * kSecond);
    return {position, ticks, ticks, ticks + 3600};
}

// A file of 10 000 bytes a second.
JumpRule rule() {
    JumpRule r;
    r.back = kSecond;
    r.forward = 5 * kSecond;
    r.ticksPerByte = static_cast<double>(kSecond) / 10000.0;
    return r;
}

TEST(JumpRule, TellsAJumpFromTheTimeTheBytesCarry) {
    struct Case {
        const char *name;
        ClockMark from, to;
        bool jumps;
    };
    const Case cases[] = {
        {"pictures in a row", mark(0, 10.0), mark(400, 10.04), false},
        {"a stretch three times as long as its bytes", mark(0, 10.0), mark(100000, 40.0), false},
        {"a stretch four times as long", mark(0, 10.0), mark(100000, 50.0), true},
        {"on by 1800 s between two pictures", mark(0, 10.0), mark(400, 1810.0), true},
        {"on by 4 s between two pictures", mark(0, 10.0), mark(400, 14.0), false},
        {"on by 6 s between two pictures", mark(0, 10.0), mark(400, 16.0), true},
        // A still picture shown for 10 s has the sound of those 10 s after it.
        {"a still picture with its sound", mark(0, 10.0), mark(100000, 20.0), false},
        {"back by half a second (reordering)", mark(0, 10.0), mark(400, 9.5), false},
        {"back by 2 s", mark(0, 10.0), mark(400, 8.0), true},
        {"back to the start", mark(0, 45.0), mark(400, 1.4), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rule().jumps(c.from, c.to), c.jumps) << c.name;
    }
}

// The pieces go on where the ones before end: the first picture shown after
// a joint is shown when the latest picture before it ends.
TEST(RunningClock, JoinsThePiecesEndToEnd) {
    // Piece 1 from 1.4 s, its last picture 46.36 s (ends 46.40 s); piece 2
    // from 1801.4 s; piece 3 restarting at 1.4 s.
    const ClockMark first = mark(0, 1.4);
    const ClockJoint forward{mark(900, 46.36), mark(1000, 1801.4), true, mark(900, 46.36).end,
                             mark(1000, 1801.4).shown};
    const ClockJoint back{mark(1900, 1846.36), mark(2000, 1.4), true, mark(1900, 1846.36).end,
                          mark(2000, 1.4).shown};
    const RunningClock clock(first, {forward, back}, 0.0);
    ASSERT_TRUE(clock.jumps());
    ASSERT_EQ(clock.pieces().size(), 3u);
    EXPECT_EQ(clock.running(500, mark(0, 20.0).ticks), mark(0, 20.0).ticks);
    EXPECT_EQ(clock.running(1000, mark(0, 1801.4).ticks), mark(0, 46.40).ticks);
    EXPECT_EQ(clock.running(1500, mark(0, 1811.4).ticks), mark(0, 56.40).ticks);
    EXPECT_EQ(clock.running(2000, mark(0, 1.4).ticks), mark(0, 91.40).ticks);
    EXPECT_EQ(clock.pieces()[2].start, mark(0, 91.40).ticks);
    // A packet without a place is taken as in the piece of the one before.
    EXPECT_EQ(clock.running(-1, mark(0, 2.4).ticks), mark(0, 92.40).ticks);
    EXPECT_EQ(clock.running(10, AV_NOPTS_VALUE), AV_NOPTS_VALUE);

    AVPacket *packet = av_packet_alloc();
    ASSERT_NE(packet, nullptr);
    packet->pos = 1500;
    packet->dts = mark(0, 1811.4).ticks;
    packet->pts = mark(0, 1811.48).ticks;
    clock.toRunning(packet);
    EXPECT_EQ(packet->dts, mark(0, 56.40).ticks);
    EXPECT_EQ(packet->pts, mark(0, 56.48).ticks);
    av_packet_free(&packet);
}

// A joint known only to lie between two looks goes on by what the bytes
// between them last.
TEST(RunningClock, AJointBetweenLooksGoesOnByItsBytes) {
    const ClockJoint between{mark(0, 10.0), mark(50000, 3000.0), false, 0, 0};
    const RunningClock clock(mark(0, 10.0), {between}, rule().ticksPerByte);
    EXPECT_EQ(clock.running(50000, mark(0, 3000.0).ticks), mark(0, 15.0).ticks);
}

TEST(RunningClock, OfOnePieceIsTheStreamsOwn) {
    const RunningClock clock(mark(0, 100.0), {}, 0.0);
    EXPECT_FALSE(clock.jumps());
    EXPECT_EQ(clock.running(12345, 777), 777);
    EXPECT_FALSE(RunningClock().jumps());
    EXPECT_EQ(RunningClock().running(5, 6), 6);
}

// Packets in a row with B-frames: decoding times go on evenly, showing times
// are reordered; the joint ends with the latest picture before it and goes
// on with the one shown first after it.
TEST(JointsInRow, TakeThePicturesOnEitherSide) {
    const auto packet = [](std::int64_t position, double decoded, double shown) {
        const std::int64_t d = std::llround(decoded * kSecond);
        const std::int64_t p = std::llround(shown * kSecond);
        return ClockMark{position, d, p, p + 3600};
    };
    const std::vector<ClockMark> marks = {
        packet(0, 10.00, 10.08),     packet(100, 10.04, 10.16),   packet(200, 10.08, 10.12),
        packet(300, 10.12, 10.24),   packet(400, 10.16, 10.20),   packet(500, 900.00, 900.08),
        packet(600, 900.04, 900.04), packet(700, 900.08, 900.16), packet(800, 2.00, 2.08),
        packet(900, 2.04, 2.04),
    };
    const std::vector<ClockJoint> joints = tavolix::jointsInRow(marks, rule());
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(joints[0].before.position, 400);
    EXPECT_EQ(joints[0].after.position, 500);
    EXPECT_EQ(joints[0].endBefore, packet(0, 0, 10.24).end);
    EXPECT_EQ(joints[0].shownAfter, packet(0, 0, 900.04).shown);
    EXPECT_EQ(joints[1].after.position, 800);
    EXPECT_EQ(joints[1].endBefore, packet(0, 0, 900.16).end);
    EXPECT_EQ(joints[1].shownAfter, packet(0, 0, 2.04).shown);
    EXPECT_TRUE(joints[0].exact && joints[1].exact);
}

TEST(MedianRate, IsNotMovedByAFewJumps) {
    EXPECT_EQ(tavolix::medianRate({}), 0.0);
    EXPECT_EQ(tavolix::medianRate({9.0, 1.0, 1.1, 0.9, 5000.0}), 1.1);
}

}  // namespace

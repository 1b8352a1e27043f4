#pragma once
// A video clock that jumps. Recordings joined end to end (`cat`, `copy /b`)
// and recordings across a broadcaster's clock reset carry time stamps that
// jump, forward or back, where one piece of the file ends and the next
// begins. The pieces found in a file are joined into one running clock, the
// time a player shows: every piece goes on where the one before it ended.
// The run reads, seeks and stamps on that clock as on any other.

#include "engine/handles.h"

#include <cstdint>
#include <vector>

namespace tavolix {

// One look at the clock: a video packet's byte position, its time (decoding
// time, else showing time), the time its picture is shown and the end of
// that (showing time plus length), in the stream's own ticks.
struct ClockMark {
    std::int64_t position = 0;
    std::int64_t ticks = 0;
    std::int64_t shown = 0;
    std::int64_t end = 0;
};

// How far time stamps may move between two looks before that counts as a
// jump of the clock, all in ticks: back by more than `back`, or on by more
// than `forward` and by more than `stretchFactor` times what the bytes
// between them last at the file's rate (`ticksPerByte`). Bytes carry time:
// a picture shown for seconds (a radio channel's still picture) has the
// sound of those seconds between it and the next, a joint of two
// recordings has next to nothing.
struct JumpRule {
    std::int64_t back = 0;
    std::int64_t forward = 0;
    double ticksPerByte = 0.0;
    double stretchFactor = 3.0;

    bool jumps(const ClockMark &from, const ClockMark &to) const;
};

// Where the clock jumps: the last look before the joint and the first after
// it. An exact joint lies between two packets in a row, and the piece after
// it is shown from where the pictures before it end: from `endBefore` (the
// latest end of a picture of the packets before it), the picture shown
// first after it (`shownAfter`, reordering puts it among the first few
// packets). A joint that was not looked for packet by packet (the bounds of
// the survey ran out) is known to lie somewhere between two looks only.
struct ClockJoint {
    ClockMark before;
    ClockMark after;
    bool exact = true;
    std::int64_t endBefore = 0;
    std::int64_t shownAfter = 0;
};

// The exact joints among packets read in a row: where `rule` finds their
// clock jumping, with the pictures' ends before and first showing after
// from the few packets on either side (up to the next joint).
std::vector<ClockJoint> jointsInRow(const std::vector<ClockMark> &marks, const JumpRule &rule);

// The running clock of a file: the pieces in file order, each with the
// ticks added to its time stamps. One piece (or none) is a clock that does
// not jump, whose ticks are the running ones.
class RunningClock {
public:
    struct Piece {
        std::int64_t position = 0;  // byte position of the piece's first video packet
        std::int64_t shift = 0;     // ticks added to the piece's time stamps
        std::int64_t start = 0;     // its first packet's time on the running clock
    };

    RunningClock() = default;
    // The clock of a file whose first video packet is at `first` and whose
    // time stamps jump at `joints` (in file order). After an exact joint the
    // first picture is shown where the pictures before it end; after a
    // joint between looks, the clock goes on by what the bytes between them
    // last at `ticksPerByte`.
    RunningClock(const ClockMark &first, const std::vector<ClockJoint> &joints,
                 double ticksPerByte);

    bool jumps() const { return m_pieces.size() > 1; }
    const std::vector<Piece> &pieces() const { return m_pieces; }
    // The running time of a time stamp read at byte `position` (negative:
    // not known, taken as in the piece of the packet read before).
    std::int64_t running(std::int64_t position, std::int64_t ticks) const;
    // Moves a packet's time stamps onto the running clock.
    void toRunning(AVPacket *packet) const;

private:
    std::vector<Piece> m_pieces;
    mutable std::size_t m_last = 0;  // the piece of the packet moved last
};

// The median of `rates` (ticks per byte of the stretches between looks that
// went forward), 0 for none. Stretches across a jump are few and lie at
// either end, so they do not move it.
double medianRate(std::vector<double> rates);

// What the survey of a file found: the running clock and the end of the
// video on it (the latest end of a picture of the file's last stretch, the
// last MB; AV_NOPTS_VALUE when that holds none and the clock does not jump).
struct ClockSurvey {
    RunningClock clock;
    std::int64_t end = AV_NOPTS_VALUE;
    int looks = 0;                  // byte positions looked at
    std::int64_t scannedBytes = 0;  // bytes read packet by packet
};

// Surveys the clock of the video stream `index` of `format`, a demuxer of
// its own on the file whose clocks may jump (MPEG-TS, MPEG-PS): looks at
// evenly spaced byte positions and the last stretch of the file, and where
// the time between two looks jumps, closes in on the joint by looking
// between them and reads the last stretch packet by packet. The work is
// bounded (looks and bytes), whatever the file holds; joints beyond the
// bounds are placed between looks. The demuxer is left anywhere.
ClockSurvey surveyClock(AVFormatContext *format, int index, AVPacket *packet);

// The first video packet at or after byte `position` that carries a time,
// read with `format`'s demuxer after a byte seek, its time on `clock`
// (null: the stream's own). False when none is found within a bounded read.
// `openedOnKey`, when given, tells whether the first video packet read was
// a key packet.
bool lookAt(AVFormatContext *format, int index, AVPacket *packet, std::int64_t position,
            const RunningClock *clock, ClockMark &mark, bool *openedOnKey = nullptr);

// Positions `format`'s demuxer at a byte position whose first video packet
// is decoded at or before `target` on `clock`, as near before it as a
// bounded search finds (the start of the file when none is), and not right
// at a key packet: a parser that splits pictures anew after a jump by bytes
// (MPEG-2 in MPEG-PS) gives the first key picture read the time of a later
// one. Non-negative on success.
int seekOnRunningClock(AVFormatContext *format, int index, AVPacket *packet,
                       const RunningClock &clock, std::int64_t target);

}  // namespace tavolix

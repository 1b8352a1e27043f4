// The running clock of a file whose time stamps jump: the survey that finds
// the joints, the clock made of its pieces, and seeking on it.

#include "engine/clock.h"

#include "engine/reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavolix {
namespace {

// Evenly spaced byte positions looked at first, and looks spent at most on
// closing in on joints between them.
constexpr int kEvenLooks = 32;
constexpr int kCloserLooks = 96;
// Two looks this close are read packet by packet instead of looked between;
// no more than this is read packet by packet in all. The file's last
// stretch is read packet by packet too, for where the video ends.
constexpr std::int64_t kScanBytes = 2 << 20;
constexpr std::int64_t kScanBudget = 64 << 20;
constexpr std::int64_t kTailBytes = 1 << 20;
// Joints placed at most; a file of more is no recording.
constexpr std::size_t kMostJoints = 1024;
// One look reads at most this many video packets, or this many bytes, to
// the first packet that carries a time (a look in a long stretch of sound
// without pictures reads no further).
constexpr int kLookPackets = 64;
constexpr std::int64_t kLookBytes = 4 << 20;
// A clock that goes back by more than kBackSeconds jumps (decoding times
// never go back, reordering moves showing times by a few pictures); one that
// goes on by more than kForwardSeconds jumps where the bytes between carry
// far less time (JumpRule).
constexpr double kBackSeconds = 1.0;
constexpr double kForwardSeconds = 5.0;
// Seeking on the running clock: looks at most, and the bytes at which the
// search is close enough (reading on from there to the picture wanted costs
// less than another look).
constexpr int kSearchLooks = 24;
constexpr std::int64_t kSearchBytes = 64 << 10;
// Steps back (kSearchBytes each) at most from a landing on a key packet.
constexpr int kBackSteps = 4;

// Packets on either side of a joint that may hold the last picture shown
// before it and the first after it: more than reordering moves a picture.
constexpr int kJointNeighbours = 16;

bool timeOf(const AVPacket *packet, std::int64_t length, ClockMark &mark) {
    const std::int64_t ticks = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (ticks == AV_NOPTS_VALUE) {
        return false;
    }
    mark.ticks = ticks;
    mark.shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : ticks;
    const std::int64_t end = packetEnd(packet, length);
    mark.end = end != AV_NOPTS_VALUE ? std::max(end, mark.shown) : mark.shown;
    return true;
}

std::int64_t ticksOf(const AVStream *stream, double seconds) {
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(seconds * stream->time_base.den / stream->time_base.num);
}

// One survey of a file: its looks, its reads packet by packet, the joints
// found, and what is left of its bounds.
class Survey {
public:
    Survey(AVFormatContext *format, int index, AVPacket *packet)
        : m_format(format), m_index(index), m_packet(packet) {}

    ClockSurvey run() {
        ClockSurvey result;
        const std::int64_t size = m_format->pb != nullptr ? avio_size(m_format->pb) : -1;
        if (size <= 0) {
            return result;
        }
        const AVStream *stream = m_format->streams[m_index];
        // The first look reads from the start, which sets the demuxer's
        // reference for clocks that wrap as for the run's own.
        std::vector<ClockMark> looks;
        for (int i = 0; i < kEvenLooks; ++i) {
            ClockMark mark;
            ++m_looks;
            if (lookAt(m_format, m_index, m_packet, size / kEvenLooks * i, nullptr, mark) &&
                (looks.empty() || mark.position > looks.back().position)) {
                looks.push_back(mark);
            }
        }
        bool whole = false;
        const std::vector<ClockMark> tail = scan(std::max<std::int64_t>(0, size - kTailBytes),
                                                 std::numeric_limits<std::int64_t>::max(), whole);
        if (!tail.empty()) {
            while (!looks.empty() && looks.back().position >= tail.front().position) {
                looks.pop_back();
            }
            looks.push_back(tail.front());
        }
        if (looks.empty()) {
            return result;
        }
        std::vector<double> rates;
        for (std::size_t i = 1; i < looks.size(); ++i) {
            const std::int64_t bytes = looks[i].position - looks[i - 1].position;
            const std::int64_t ticks = looks[i].ticks - looks[i - 1].ticks;
            if (bytes > 0 && ticks > 0) {
                rates.push_back(static_cast<double>(ticks) / static_cast<double>(bytes));
            }
        }
        m_rule.back = ticksOf(stream, kBackSeconds);
        m_rule.forward = ticksOf(stream, kForwardSeconds);
        m_rule.ticksPerByte = medianRate(rates);
        for (std::size_t i = 1; i < looks.size(); ++i) {
            closeIn(looks[i - 1], looks[i]);
        }
        for (const ClockJoint &joint : jointsInRow(tail, m_rule)) {
            place(joint);
        }
        result.clock = RunningClock(looks.front(), m_joints, m_rule.ticksPerByte);
        // The end of the video: the latest end of a picture of the last
        // stretch; where that holds none (sound alone), of a clock that jumps
        // the last look tells.
        const bool tailOnly = !result.clock.jumps();
        for (const ClockMark &mark : tail.empty() && !tailOnly ? looks : tail) {
            const std::int64_t end = result.clock.running(mark.position, mark.end);
            result.end = result.end == AV_NOPTS_VALUE ? end : std::max(result.end, end);
        }
        result.looks = m_looks;
        result.scannedBytes = kScanBudget - m_scanLeft;
        return result;
    }

private:
    // The joints between two looks whose times jump: looked for between
    // them while they lie far apart, read packet by packet once they lie
    // close, and placed between them when the bounds run out.
    void closeIn(const ClockMark &from, const ClockMark &to) {
        if (!m_rule.jumps(from, to)) {
            return;
        }
        const std::int64_t bytes = to.position - from.position;
        if (bytes > kScanBytes && m_closerLooks > 0 && m_joints.size() < kMostJoints) {
            --m_closerLooks;
            ++m_looks;
            ClockMark middle;
            if (lookAt(m_format, m_index, m_packet, from.position + bytes / 2, nullptr, middle) &&
                middle.position > from.position && middle.position < to.position) {
                closeIn(from, middle);
                closeIn(middle, to);
                return;
            }
        }
        if (bytes <= m_scanLeft && m_joints.size() < kMostJoints) {
            bool whole = false;
            const std::vector<ClockMark> marks = scan(from.position, to.position, whole);
            for (const ClockJoint &joint : jointsInRow(marks, m_rule)) {
                place(joint);
            }
            if (whole) {
                return;  // every joint between them is placed, or none was there
            }
        }
        place({from, to, false});
    }

    // The video packets read one by one from byte `from` up to the one at
    // `to`, within what is left of the bound on such reads; `whole` when the
    // read got there (or to the end of the file).
    std::vector<ClockMark> scan(std::int64_t from, std::int64_t to, bool &whole) {
        std::vector<ClockMark> marks;
        whole = false;
        if (av_seek_frame(m_format, -1, from, AVSEEK_FLAG_BYTE) < 0) {
            return marks;
        }
        const std::int64_t length = pictureLength(m_format->streams[m_index]);
        for (;;) {
            if (av_read_frame(m_format, m_packet) != 0) {
                whole = true;
                break;
            }
            const std::int64_t read = avio_tell(m_format->pb) - from;
            ClockMark mark;
            mark.position = m_packet->pos;
            const bool timed = m_packet->stream_index == m_index && m_packet->pos >= 0 &&
                               timeOf(m_packet, length, mark);
            av_packet_unref(m_packet);
            if (timed && mark.position > to) {
                whole = true;
                break;
            }
            if (timed) {
                marks.push_back(mark);
            }
            if (read > m_scanLeft) {
                break;
            }
        }
        m_scanLeft -=
            std::min(m_scanLeft, std::max<std::int64_t>(0, avio_tell(m_format->pb) - from));
        return marks;
    }

    void place(const ClockJoint &joint) {
        if (m_joints.size() < kMostJoints) {
            m_joints.push_back(joint);
        }
    }

    AVFormatContext *m_format;
    int m_index;
    AVPacket *m_packet;
    JumpRule m_rule;
    std::vector<ClockJoint> m_joints;
    int m_looks = 0;
    int m_closerLooks = kCloserLooks;
    std::int64_t m_scanLeft = kScanBudget;
};

}  // namespace

bool JumpRule::jumps(const ClockMark &from, const ClockMark &to) const {
    const std::int64_t moved = to.ticks - from.ticks;
    if (moved < -back) {
        return true;
    }
    const double carried =
        static_cast<double>(std::max<std::int64_t>(0, to.position - from.position)) * ticksPerByte;
    return moved > forward && static_cast<double>(moved) > stretchFactor * carried;
}

std::vector<ClockJoint> jointsInRow(const std::vector<ClockMark> &marks, const JumpRule &rule) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < marks.size(); ++i) {
        if (rule.jumps(marks[i - 1], marks[i])) {
            at.push_back(i);
        }
    }
    std::vector<ClockJoint> joints;
    for (std::size_t k = 0; k < at.size(); ++k) {
        const std::size_t i = at[k];
        const std::size_t from =
            std::max(k > 0 ? at[k - 1] : 0, i > kJointNeighbours ? i - kJointNeighbours : 0);
        const std::size_t to = std::min(
            {k + 1 < at.size() ? at[k + 1] : marks.size(), i + kJointNeighbours, marks.size()});
        ClockJoint joint{marks[i - 1], marks[i], true, marks[i - 1].end, marks[i].shown};
        for (std::size_t j = from; j < i; ++j) {
            joint.endBefore = std::max(joint.endBefore, marks[j].end);
        }
        for (std::size_t j = i; j < to; ++j) {
            joint.shownAfter = std::min(joint.shownAfter, marks[j].shown);
        }
        joints.push_back(joint);
    }
    return joints;
}

RunningClock::RunningClock(const ClockMark &first, const std::vector<ClockJoint> &joints,
                           double ticksPerByte) {
    // Packets before the first one looked at belong to the first piece.
    m_pieces.push_back({0, 0, first.ticks});
    for (const ClockJoint &joint : joints) {
        const Piece &last = m_pieces.back();
        if (joint.after.position <= last.position) {
            continue;
        }
        std::int64_t shift = 0;
        if (joint.exact) {
            shift = joint.endBefore + last.shift - joint.shownAfter;
        } else {
            const double carried =
                static_cast<double>(joint.after.position - joint.before.position) * ticksPerByte;
            shift = joint.before.ticks + last.shift + std::llround(std::max(0.0, carried)) -
                    joint.after.ticks;
        }
        m_pieces.push_back({joint.after.position, shift, joint.after.ticks + shift});
    }
}

std::int64_t RunningClock::running(std::int64_t position, std::int64_t ticks) const {
    if (ticks == AV_NOPTS_VALUE || m_pieces.empty()) {
        return ticks;
    }
    if (position >= 0) {
        const auto after = std::upper_bound(
            m_pieces.begin(), m_pieces.end(), position,
            [](std::int64_t at, const Piece &piece) { return at < piece.position; });
        m_last =
            after == m_pieces.begin() ? 0 : static_cast<std::size_t>(after - m_pieces.begin()) - 1;
    }
    return ticks + m_pieces[m_last].shift;
}

void RunningClock::toRunning(AVPacket *packet) const {
    const std::int64_t pts = running(packet->pos, packet->pts);
    packet->dts = running(packet->pos, packet->dts);
    packet->pts = pts;
}

double medianRate(std::vector<double> rates) {
    if (rates.empty()) {
        return 0.0;
    }
    const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
    std::nth_element(rates.begin(), middle, rates.end());
    return *middle;
}

ClockSurvey surveyClock(AVFormatContext *format, int index, AVPacket *packet) {
    return Survey(format, index, packet).run();
}

bool lookAt(AVFormatContext *format, int index, AVPacket *packet, std::int64_t position,
            const RunningClock *clock, ClockMark &mark, bool *openedOnKey) {
    if (openedOnKey != nullptr) {
        *openedOnKey = false;
    }
    if (av_seek_frame(format, -1, position, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    const std::int64_t length = pictureLength(format->streams[index]);
    bool found = false;
    // The key flags of the first two packets are looked at, where asked for.
    const int flagged = openedOnKey != nullptr ? 2 : 1;
    for (int read = 0; read < kLookPackets && !(found && read >= flagged);) {
        if (av_read_frame(format, packet) != 0) {
            break;
        }
        if (packet->stream_index == index) {
            // A key picture first; or, where the parser split it after the
            // jump (MPEG-2 in MPEG-PS: its headers in the first packet, the
            // picture in a second one without a place), second.
            if (openedOnKey != nullptr && (read == 0 || (read == 1 && packet->pos < 0))) {
                *openedOnKey = *openedOnKey || (packet->flags & AV_PKT_FLAG_KEY) != 0;
            }
            ++read;
            if (!found) {
                mark.position = packet->pos >= 0 ? packet->pos : position;
                found = timeOf(packet, length, mark);
            }
        }
        av_packet_unref(packet);
        if (!found && avio_tell(format->pb) - position > kLookBytes) {
            break;
        }
    }
    if (found && clock != nullptr) {
        mark.ticks = clock->running(mark.position, mark.ticks);
        mark.end = clock->running(mark.position, mark.end);
    }
    return found;
}

int seekOnRunningClock(AVFormatContext *format, int index, AVPacket *packet,
                       const RunningClock &clock, std::int64_t target) {
    const std::vector<RunningClock::Piece> &pieces = clock.pieces();
    std::size_t k = 0;
    while (k + 1 < pieces.size() && pieces[k + 1].start <= target) {
        ++k;
    }
    if (pieces.empty() || target <= pieces[k].start) {
        return av_seek_frame(format, -1, pieces.empty() ? 0 : pieces[k].position, AVSEEK_FLAG_BYTE);
    }
    // Within the piece the clock runs on with the bytes: each look is
    // placed where the times of the nearest looks on either side put the
    // target, every other one halfway between them, so that a stretch of
    // cheap pictures cannot keep the search from closing in.
    constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();
    std::int64_t loPosition = pieces[k].position;
    std::int64_t loTicks = pieces[k].start;
    bool loOnKey = true;  // a piece begins with a key packet
    std::int64_t hiPosition = k + 1 < pieces.size() ? pieces[k + 1].position : -1;
    std::int64_t hiTicks = k + 1 < pieces.size() ? pieces[k + 1].start : kUnknown;
    if (hiPosition < 0) {
        hiPosition = format->pb != nullptr ? avio_size(format->pb) : -1;
    }
    for (int i = 0; i < kSearchLooks && hiPosition - loPosition > kSearchBytes; ++i) {
        const std::int64_t span = hiPosition - loPosition;
        std::int64_t at = loPosition + span / 2;
        if (i % 2 == 0 && hiTicks != kUnknown && hiTicks > loTicks) {
            const double share =
                static_cast<double>(target - loTicks) / static_cast<double>(hiTicks - loTicks);
            at = loPosition + static_cast<std::int64_t>(share * static_cast<double>(span));
        }
        at = std::clamp(at, loPosition + span / 16, hiPosition - span / 16);
        ClockMark mark;
        bool onKey = false;
        if (lookAt(format, index, packet, at, &clock, mark, &onKey) && mark.ticks <= target) {
            loPosition = at;
            loTicks = mark.ticks;
            loOnKey = onKey;
        } else {
            hiPosition = at;
            hiTicks = mark.ticks > target ? mark.ticks : kUnknown;
        }
    }
    // Back from a landing on a key packet, a few pictures at a time, so
    // that the key picture wanted is read after others. Behind the start of
    // the piece lies the one before it, whose pictures are passed over as
    // any others before the key packet wanted.
    for (int i = 0; i < kBackSteps && loOnKey && loPosition > 0; ++i) {
        loPosition = std::max<std::int64_t>(0, loPosition - kSearchBytes);
        ClockMark mark;
        if (!lookAt(format, index, packet, loPosition, &clock, mark, &loOnKey)) {
            break;
        }
    }
    return av_seek_frame(format, -1, loPosition, AVSEEK_FLAG_BYTE);
}

}  // namespace tavolix

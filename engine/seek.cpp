// Positioning the demuxer for a sample.

#include "engine/seek.h"

#include <algorithm>

namespace tavolix {
namespace {

// Video packets passed over after a seek while looking for a key packet at
// or before a time: as many as a read may go without a picture.
constexpr int kPassedPackets = 1000;
// Video packets read at most from a landing to the key packet at or after a
// target: a group of pictures longer than this is not worth scanning.
constexpr int kScannedPackets = 20000;
// Seeks tried further back, each twice as far as the one before.
constexpr int kSeekAttempts = 4;
// Video packets read again before a key packet gone back to by bytes.
constexpr int kLeadPackets = 2;

// The byte positions of the last few video packets read, for going back to
// a key packet a few packets early: the parser, which splits pictures anew
// after a jump by bytes, then reads the key picture whole.
class RecentPlaces {
public:
    void note(const AVPacket *packet) {
        if (packet->pos >= 0) {
            m_places[m_seen++ % kLeadPackets] = packet->pos;
        }
    }
    // Where to go back to for `packet`, read next (not noted yet).
    std::int64_t before(const AVPacket *packet) const {
        if (m_seen == 0) {
            return packet->pos;
        }
        return m_places[m_seen < kLeadPackets ? 0 : m_seen % kLeadPackets];
    }

private:
    std::int64_t m_places[kLeadPackets] = {};
    int m_seen = 0;
};

void dropHeld(ReadContext &context) {
    if (context.holding) {
        av_packet_unref(context.packet);
        context.holding = false;
    }
}

// Goes back by bytes to `position` and reads on to the key packet shown at
// `key`, which is held for the next read. Its time, or AV_NOPTS_VALUE.
std::int64_t backToKey(ReadContext &context, std::int64_t position, std::int64_t key) {
    AVPacket *packet = context.packet;
    if (av_seek_frame(context.format, -1, position, AVSEEK_FLAG_BYTE) < 0) {
        return AV_NOPTS_VALUE;
    }
    for (int passed = 0; passed < kPassedPackets;) {
        if (readPacket(context, packet) != 0) {
            return AV_NOPTS_VALUE;
        }
        if (packet->stream_index == context.streamIndex) {
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && packetTicks(packet) == key) {
                context.holding = true;
                return key;
            }
            ++passed;
        }
        av_packet_unref(packet);
    }
    return AV_NOPTS_VALUE;
}

// One backward seek to `target` and the read to the first key packet; see
// seekKeyBefore.
std::int64_t keyBeforeOnce(ReadContext &context, std::int64_t target) {
    AVPacket *packet = context.packet;
    dropHeld(context);
    if (seekBackTo(context, target) < 0) {
        return AV_NOPTS_VALUE;
    }
    avcodec_flush_buffers(context.decoder);
    context.lastKeyTicks = AV_NOPTS_VALUE;  // no interval across the jump
    // Demuxers that seek by time stamps alone may land before the key frame.
    for (int passed = 0; passed < kPassedPackets;) {
        if (readPacket(context, packet) != 0) {
            return AV_NOPTS_VALUE;
        }
        if (packet->stream_index == context.streamIndex) {
            const std::int64_t ticks = packetTicks(packet);
            if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && ticks != AV_NOPTS_VALUE) {
                context.holding = true;
                return ticks;
            }
            ++passed;
        }
        av_packet_unref(packet);
    }
    return AV_NOPTS_VALUE;
}

// Sequential reading pays per second of video decoded: rate of decoding in
// seconds of video per 30 seconds of work, by display width.
int decodeRate(std::int32_t displayWidth) {
    if (displayWidth <= 384) {
        return 500;
    }
    if (displayWidth <= 768) {
        return 80;
    }
    return 30;
}

}  // namespace

bool searchesByTimeStamps(const AVFormatContext *format, const AVStream *stream) {
    // Such demuxers also allow their clocks to jump; those that build an
    // index when they open (MP4, AVI, Matroska with cues) have entries by now.
    return (format->iformat->flags & AVFMT_TS_DISCONT) != 0 &&
           avformat_index_get_entries_count(stream) == 0;
}

bool clockMayJump(const AVFormatContext *format) {
    return (format->iformat->flags & (AVFMT_TS_DISCONT | AVFMT_NO_BYTE_SEEK | AVFMT_GENERIC_INDEX |
                                      AVFMT_NOTIMESTAMPS)) == AVFMT_TS_DISCONT;
}

int seekNear(AVFormatContext *format, int streamIndex, std::int64_t target, int flags,
             const Timeline &timeline, int *attempt) {
    int way = 0;
    const auto done = [&](int r) {
        if (attempt != nullptr) {
            *attempt = r >= 0 ? way : 0;
        }
        return r;
    };
    way = 1;
    int r = av_seek_frame(format, streamIndex, target, flags);
    if (r >= 0) {
        return done(r);
    }
    // No key frame at or after the target: the one before it, from which the
    // picture can be decoded (a frame of any kind could not be).
    way = 2;
    r = av_seek_frame(format, streamIndex, target, flags | AVSEEK_FLAG_BACKWARD);
    if (r >= 0) {
        return done(r);
    }
    way = 3;
    const std::int64_t fileSize = format->pb != nullptr ? avio_size(format->pb) : -1;
    const std::int64_t durationTicks = timeline.ticks(timeline.duration);
    if (fileSize > 0 && timeline.duration > 0 && durationTicks > 0) {
        const std::int64_t position =
            av_rescale(target - timeline.ticks(timeline.startOffset), fileSize, durationTicks);
        return done(av_seek_frame(format, streamIndex, position, AVSEEK_FLAG_BYTE));
    }
    return done(-1);
}

std::int64_t seekKeyBefore(ReadContext &context, std::int64_t target, std::int64_t lead,
                           std::int64_t earliest) {
    std::int64_t key = keyBeforeOnce(context, target);
    std::int64_t back = lead;
    for (int i = 0; lead > 0 && i < kSeekAttempts && (key == AV_NOPTS_VALUE || key > target);
         ++i, back *= 2) {
        key = keyBeforeOnce(context, target - back);
    }
    if ((key == AV_NOPTS_VALUE || key > target) && earliest != AV_NOPTS_VALUE &&
        earliest < target - back / 2) {
        // From the longest lead before the start: the first key packet is
        // decoded before it is shown, and the search compares decoding times.
        key = keyBeforeOnce(context, earliest - back);
    }
    return key;
}

std::int64_t seekKeyShownBefore(ReadContext &context, std::int64_t target, std::int64_t from,
                                bool scan, std::int64_t lead) {
    if (!scan) {
        const std::int64_t key = seekKeyBefore(context, target);
        if (key != AV_NOPTS_VALUE && key >= from && key < target) {
            return key;
        }
        dropHeld(context);
        return AV_NOPTS_VALUE;
    }
    AVPacket *packet = context.packet;
    dropHeld(context);
    // The read for the key packet after the target passed over the stretch
    // already, from far enough before it to take in a key packet decoded
    // before the stretch and shown in it: what it saw tells.
    const ReadContext::Passed passed = context.passed;
    if (passed.target == target && passed.from != AV_NOPTS_VALUE &&
        passed.from <= from - lead / 2) {
        avcodec_flush_buffers(context.decoder);
        return passed.key != AV_NOPTS_VALUE && passed.key >= from
                   ? backToKey(context, passed.keyPosition, passed.key)
                   : AV_NOPTS_VALUE;
    }
    // The search compares decoding times: a lead before the stretch takes in
    // a key packet decoded before it and shown in it.
    if (seekBackTo(context, from - lead) < 0) {
        return AV_NOPTS_VALUE;
    }
    avcodec_flush_buffers(context.decoder);
    context.lastKeyTicks = AV_NOPTS_VALUE;
    std::int64_t key = AV_NOPTS_VALUE;
    std::int64_t keyPosition = -1;
    RecentPlaces recent;
    for (int scanned = 0; scanned < kScannedPackets;) {
        if (readPacket(context, packet) != 0) {
            break;
        }
        if (packet->stream_index != context.streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        ++scanned;
        const std::int64_t decoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        const std::int64_t shown = packetTicks(packet);
        if ((packet->flags & AV_PKT_FLAG_KEY) != 0 && shown != AV_NOPTS_VALUE && shown >= from &&
            shown < target && packet->pos >= 0) {
            key = shown;
            keyPosition = recent.before(packet);
        }
        recent.note(packet);
        av_packet_unref(packet);
        // A packet decoded at or after the target is shown after it, and so
        // is every one that follows.
        if (decoded != AV_NOPTS_VALUE && decoded >= target) {
            break;
        }
    }
    return key != AV_NOPTS_VALUE ? backToKey(context, keyPosition, key) : AV_NOPTS_VALUE;
}

int seekKeyAtOrAfter(ReadContext &context, std::int64_t target, std::int64_t lead,
                     std::int64_t earliest) {
    AVPacket *packet = context.packet;
    dropHeld(context);
    std::int64_t back = std::max<std::int64_t>(lead, 1);
    for (int attempt = 1;; ++attempt, back *= 2) {
        const std::int64_t from = target - back;
        if (seekBackTo(context, from) < 0 &&
            av_seek_frame(context.format, context.streamIndex, from, 0) < 0) {
            return -1;
        }
        avcodec_flush_buffers(context.decoder);
        context.lastKeyTicks = AV_NOPTS_VALUE;  // no interval across the jump
        context.passed = {target, AV_NOPTS_VALUE, AV_NOPTS_VALUE, -1};
        RecentPlaces recent;
        // A landing after half the lead may have passed over the key packet
        // wanted (its decoding time lies before its showing time): sought
        // again further back, unless the start lies behind already.
        bool checked = false;
        bool late = false;
        for (int scanned = 0; scanned < kScannedPackets && !late;) {
            if (readPacket(context, packet) != 0) {
                return 0;
            }
            if (packet->stream_index != context.streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            ++scanned;
            const std::int64_t decoded = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (!checked && decoded != AV_NOPTS_VALUE) {
                checked = true;
                late = decoded > target - lead / 2 && from > earliest && attempt < kSeekAttempts;
                if (late) {
                    av_packet_unref(packet);
                    break;
                }
                context.passed.from = decoded;
            }
            // Packets before the first key packet cannot be decoded, and key
            // frames shown before the target are not the one wanted: neither
            // is decoded, but the last of the latter is noted.
            const std::int64_t shown = packetTicks(packet);
            const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0 && shown != AV_NOPTS_VALUE;
            if (key && shown >= target) {
                context.holding = true;
                return 1;
            }
            if (key && packet->pos >= 0) {
                context.passed.key = shown;
                context.passed.keyPosition = recent.before(packet);
            }
            recent.note(packet);
            av_packet_unref(packet);
        }
        if (!late) {
            return 0;
        }
    }
}

Landing Landing::after(std::int64_t target, std::int64_t keyTicks, bool keyBefore) const {
    Landing next{true, target, keyTicks, keyBefore};
    if (valid && !before && !next.before && key == keyTicks && from < target) {
        next.from = from;
    }
    return next;
}

bool Landing::knows(std::int64_t target, Landing &landing) const {
    if (!valid || target <= from) {
        return false;
    }
    if (!before && target > key) {
        return false;
    }
    landing = *this;
    landing.from = target;
    return true;
}

bool Landing::noKeyBetween(std::int64_t after, std::int64_t upTo) const {
    if (!valid) {
        return false;
    }
    if (before) {
        return after >= key;
    }
    return after >= from - 1 && upTo < key;
}

bool landsNear(double overshootSeconds, std::int32_t step) {
    return (step > 14 && overshootSeconds <= 15) ||
           (-step < overshootSeconds && overshootSeconds < step);
}

bool readingThroughIsCheap(std::int32_t step, std::int32_t displayWidth, std::int64_t cells) {
    const std::int64_t cost = static_cast<std::int64_t>(step) * 30 / decodeRate(displayWidth);
    return cost <= 2 && cost * cells <= 120;
}

}  // namespace tavolix

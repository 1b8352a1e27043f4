// Reading pictures of the video stream with the send/receive decoder calls.

#include "engine/reader.h"

#include <cmath>
#include <limits>

namespace tavolix {
namespace {

constexpr int kMissLimit = 1000;     // video packets in a row without a picture
constexpr int kPictureLimit = 400;   // pictures a key-mode read decodes at most
constexpr double kKeyOnlyMean = 30;  // mean pictures per read that switch key-only on

std::int64_t truncatedTicks(double ticks) {
    constexpr double top = 9.2e18;
    if (std::isnan(ticks)) {
        return 0;
    }
    if (ticks >= top) {
        return static_cast<std::int64_t>(top);
    }
    if (ticks <= -top) {
        return static_cast<std::int64_t>(-top);
    }
    return static_cast<std::int64_t>(ticks);
}

bool isKeyPicture(const AVFrame *frame) {
    return frame->key_frame != 0 || frame->pict_type == AV_PICTURE_TYPE_I;
}

// The picture's own presentation time; the decoder's guess first, since with
// decoding delay the packet read last belongs to a later picture.
std::int64_t pictureTicks(const AVFrame *frame, std::int64_t lastPacketTicks) {
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        return frame->best_effort_timestamp;
    }
    if (frame->pts != AV_NOPTS_VALUE) {
        return frame->pts;
    }
    return lastPacketTicks;
}

std::int64_t packetTicks(const AVPacket *packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

void noteKeyPacket(ReadContext &context, std::int64_t ticks) {
    if (ticks == AV_NOPTS_VALUE) {
        return;
    }
    if (context.lastKeyTicks != AV_NOPTS_VALUE && ticks > context.lastKeyTicks) {
        context.keyInterval = ticks - context.lastKeyTicks;
    }
    context.lastKeyTicks = ticks;
}

}  // namespace

double Timeline::realTicks(double seconds) const {
    return seconds / (static_cast<double>(timeBase.num) / static_cast<double>(timeBase.den));
}

std::int64_t Timeline::ticks(double seconds) const { return truncatedTicks(realTicks(seconds)); }

double Timeline::seconds(std::int64_t ticks) const {
    return static_cast<double>(ticks) * timeBase.num / timeBase.den;
}

int readPicture(ReadContext &context, AVFrame *frame, std::int64_t &outTicks, bool keyMode,
                bool reset, bool afterSeek) {
    ReaderStats &stats = context.stats;
    if (reset) {
        stats = ReaderStats{};
    }
    int pictures = 0;
    int misses = 0;
    std::int64_t lastPacketTicks = AV_NOPTS_VALUE;

    const auto accept = [&]() {
        stats.meanPictures = (stats.reads * stats.meanPictures + pictures) / (stats.reads + 1);
        ++stats.reads;
        if (!stats.keyOnly && stats.reads > 2 && stats.meanPictures > kKeyOnlyMean) {
            stats.keyOnly = true;
        }
        outTicks = pictureTicks(frame, lastPacketTicks);
        return 1;
    };
    // Takes the pictures the decoder has ready. 1: one was accepted; 0: the
    // decoder wants input; -1: it is drained or failed.
    const auto takeReady = [&](int &received) {
        for (;;) {
            const int r = avcodec_receive_frame(context.decoder, frame);
            if (r == AVERROR(EAGAIN)) {
                return 0;
            }
            if (r < 0) {
                return -1;
            }
            ++received;
            ++pictures;
            if (keyMode && pictures >= kPictureLimit) {
                return 1;
            }
            misses = 0;
            if (!keyMode || isKeyPicture(frame)) {
                return 1;
            }
        }
    };

    // Pictures left over from the packet sent last come first.
    int received = 0;
    if (takeReady(received) == 1) {
        return accept();
    }

    AVPacket *packet = context.packet;
    int sent = 0;  // packets sent to the decoder in this read
    for (;;) {
        if (context.holding) {
            context.holding = false;  // the packet held back is the next one
        } else if (av_read_frame(context.format, packet) != 0) {
            // End of input: the decoder still holds the pictures of its delay.
            avcodec_send_packet(context.decoder, nullptr);
            received = 0;
            if (takeReady(received) == 1) {
                return accept();
            }
            return 0;
        }
        if (packet->stream_index != context.streamIndex) {
            av_packet_unref(packet);
            continue;
        }
        const bool keyPacket = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        if (keyPacket) {
            noteKeyPacket(context, packetTicks(packet));
        }
        if (keyMode && stats.keyOnly && !keyPacket) {
            av_packet_unref(packet);
            continue;
        }
        const bool drainKey = keyMode && afterSeek && keyPacket;
        received = 0;
        if (drainKey && sent > 0) {
            // Pictures of the packets before the key frame, which a seek
            // that lands between key frames gives, come out first; what is
            // left of them in the decoder would keep the key frame back.
            avcodec_send_packet(context.decoder, nullptr);
            const int ready = takeReady(received);
            avcodec_flush_buffers(context.decoder);
            if (ready == 1) {
                av_packet_unref(packet);
                return accept();
            }
        }
        lastPacketTicks = packetTicks(packet);
        // A packet the decoder rejects is one that gave no picture.
        avcodec_send_packet(context.decoder, packet);
        av_packet_unref(packet);
        ++sent;
        int ready = takeReady(received);
        if (ready != 1 && drainKey) {
            // A decoder with a reordering delay holds the key frame back
            // until later packets arrive; draining gives it at once.
            avcodec_send_packet(context.decoder, nullptr);
            ready = takeReady(received);
            avcodec_flush_buffers(context.decoder);
        }
        if (ready == 1) {
            return accept();
        }
        if (received == 0 && ++misses >= kMissLimit) {
            return -1;
        }
    }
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

std::int64_t seekKeyBefore(ReadContext &context, std::int64_t target) {
    AVPacket *packet = context.packet;
    if (context.holding) {
        av_packet_unref(packet);
        context.holding = false;
    }
    if (av_seek_frame(context.format, context.streamIndex, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return AV_NOPTS_VALUE;
    }
    avcodec_flush_buffers(context.decoder);
    context.lastKeyTicks = AV_NOPTS_VALUE;  // no interval across the jump
    // Demuxers that seek by time stamps alone may land before the key frame.
    for (int passed = 0; passed < kMissLimit;) {
        if (av_read_frame(context.format, packet) != 0) {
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

double estimateDuration(AVFormatContext *format, int streamIndex) {
    const std::int64_t bitRate = format->streams[streamIndex]->codecpar->bit_rate;
    const std::int64_t fileSize = format->pb != nullptr ? avio_size(format->pb) : -1;
    if (bitRate <= 0 || fileSize <= 0) {
        return -1;
    }
    const std::int64_t bytesPerSecond = bitRate >> 3;
    if (bytesPerSecond <= 0) {
        return -1;  // under one byte a second: no estimate rather than a division by zero
    }
    const double estimate =
        static_cast<double>(fileSize) * 0.9 / static_cast<double>(bytesPerSecond);
    return estimate > 0 ? estimate : -1;
}

}  // namespace tavolix

// Reading pictures of the video stream with the send/receive decoder calls.

#include "engine/reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

void noteKeyPacket(ReadContext &context, std::int64_t ticks) {
    if (ticks == AV_NOPTS_VALUE) {
        return;
    }
    if (context.lastKeyTicks != AV_NOPTS_VALUE && ticks > context.lastKeyTicks) {
        context.keyInterval = ticks - context.lastKeyTicks;
    }
    context.lastKeyTicks = ticks;
}

// The index's last entries hold the last picture shown: reordering moves a
// picture a few places at most, and an index of key frames only (Matroska's
// cues) is read from a few key frames before the end.
constexpr int kIndexEntriesLooked = 16;
// The stretches at the end of the file read for its last time stamps, the
// second only when the first holds no picture (a long audio tail, a large
// key frame), and the packets read from each at most.
constexpr std::int64_t kTailWindows[] = {1 << 20, 16 << 20};
constexpr int kTailPacketLimit = 20000;
// An index read from its last entries starts at the earliest of them that
// lies within this many bytes of the end (or at the last one): an index of
// key frames only (Matroska's cues) holds a group of pictures an entry, and
// sixteen of those in a long film at a high rate are many megabytes.
constexpr std::int64_t kIndexTailBytes = 4 << 20;
// Bytes read at most for the last time stamps from one starting place,
// whatever the demuxer makes of a jump: Matroska does not find its place
// again after a jump by bytes and reads on from where it stood.
constexpr std::int64_t kTailReadBytes = 24 << 20;
// Packets read from the start of the second demuxer before it jumps to the
// end: the first time stamp it sees sets its reference for clocks that wrap,
// as it did for the run's own demuxer.
constexpr int kLeadPacketLimit = 1000;

// The latest end of a picture among the packets of stream `index` read from
// where the demuxer stands to the end of the input, or until `pictures` of
// its packets are read; AV_NOPTS_VALUE when there is none, or when the end
// lies more than kTailPacketLimit packets or kTailReadBytes bytes away.
// `first`, when given, receives the time of the first of them that has one.
std::int64_t latestEnd(AVFormatContext *format, int index, AVPacket *packet,
                       int pictures = kTailPacketLimit, std::int64_t *first = nullptr) {
    const std::int64_t length = pictureLength(format->streams[index]);
    const std::int64_t readBefore = format->pb != nullptr ? format->pb->bytes_read : 0;
    std::int64_t end = AV_NOPTS_VALUE;
    for (int n = 0, read = 0;; ++n) {
        if (n == kTailPacketLimit ||
            (format->pb != nullptr && format->pb->bytes_read - readBefore > kTailReadBytes)) {
            return AV_NOPTS_VALUE;
        }
        if (read == pictures || av_read_frame(format, packet) != 0) {
            return end;
        }
        if (packet->stream_index == index) {
            ++read;
            if (first != nullptr && *first == AV_NOPTS_VALUE) {
                *first = packetTicks(packet);
            }
            const std::int64_t e = packetEnd(packet, length);
            if (e != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || e > end)) {
                end = e;
            }
        }
        av_packet_unref(packet);
    }
}

// The entry of the stream's index from which its last pictures are read:
// the earliest of its last kIndexEntriesLooked entries that lies within
// kIndexTailBytes of the end of the file (`fileSize`; where the entries give
// no places, the earliest of them), else the last one.
int indexTailEntry(const AVStream *stream, int count, std::int64_t fileSize) {
    const int earliest = std::max(0, count - kIndexEntriesLooked);
    for (int i = earliest; i < count; ++i) {
        const AVIndexEntry *entry = avformat_index_get_entry(const_cast<AVStream *>(stream), i);
        if (entry != nullptr &&
            (entry->pos < 0 || fileSize <= 0 || fileSize - entry->pos <= kIndexTailBytes)) {
            return i;
        }
    }
    return count - 1;
}

}  // namespace

std::int64_t packetTicks(const AVPacket *packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

std::int64_t pictureLength(const AVStream *stream) {
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0 || stream->time_base.num <= 0) {
        return 0;
    }
    return std::max<std::int64_t>(0, av_rescale_q(1, av_inv_q(rate), stream->time_base));
}

std::int64_t packetEnd(const AVPacket *packet, std::int64_t length) {
    const std::int64_t at = packetTicks(packet);
    if (at == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return at + (packet->duration > 0 ? packet->duration : length);
}

void LookAhead::open(AVFormatContext *format, const char *path) {
    m_format = format;
    m_path = path != nullptr ? path : "";
}

bool LookAhead::ready() {
    if (m_again) {
        return true;
    }
    if (m_tried || m_format == nullptr || m_path.empty()) {
        return false;
    }
    m_tried = true;
    AVFormatContext *opened = nullptr;
    // The files the run's demuxer may open, this one may open too.
    Dictionaries options(1);
    if (m_format->protocol_whitelist != nullptr) {
        av_dict_set(&options.all[0], "protocol_whitelist", m_format->protocol_whitelist, 0);
    }
    if (avformat_open_input(&opened, m_path.c_str(), m_format->iformat, &options.all[0]) < 0) {
        return false;
    }
    m_again.reset(opened);
    m_packet.reset(av_packet_alloc());
    if (!m_packet) {
        m_again.reset();
    }
    return static_cast<bool>(m_again);
}

int LookAhead::placeOf(int streamIndex) const {
    if (!m_again || streamIndex < 0 ||
        static_cast<unsigned>(streamIndex) >= m_format->nb_streams) {
        return -1;
    }
    // The same place, where the stream there is of the same kind and
    // identifier; else the one stream of that identifier (streams found while
    // reading, as in MPEG-TS, may come in another order).
    const AVStream *wanted = m_format->streams[streamIndex];
    const auto same = [&](const AVStream *s) {
        return s->id == wanted->id && s->codecpar->codec_type == wanted->codecpar->codec_type;
    };
    if (static_cast<unsigned>(streamIndex) < m_again->nb_streams &&
        same(m_again->streams[streamIndex])) {
        return streamIndex;
    }
    int found = -1;
    for (unsigned i = 0; i < m_again->nb_streams; ++i) {
        if (same(m_again->streams[i])) {
            if (found >= 0) {
                return -1;
            }
            found = static_cast<int>(i);
        }
    }
    return found;
}

void LookAhead::readOnly(const std::vector<int> &places) {
    for (unsigned i = 0; i < m_again->nb_streams; ++i) {
        const bool wanted = std::find(places.begin(), places.end(), static_cast<int>(i)) !=
                            places.end();
        m_again->streams[i]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

std::vector<int> LookAhead::countPackets(const std::vector<int> &streams, int limit) {
    std::vector<int> counts(streams.size(), 0);
    if (!ready()) {
        return counts;
    }
    std::vector<int> places;
    for (const int s : streams) {
        places.push_back(placeOf(s));
    }
    readOnly(places);
    for (int n = 0; n < limit && av_read_frame(m_again.get(), m_packet.get()) == 0; ++n) {
        for (std::size_t k = 0; k < places.size(); ++k) {
            counts[k] += places[k] == m_packet->stream_index ? 1 : 0;
        }
        av_packet_unref(m_packet.get());
    }
    return counts;
}

std::int64_t LookAhead::streamEnd(int streamIndex, std::int64_t claimedEnd,
                                  std::int64_t tolerance) {
    if (m_format == nullptr || streamIndex < 0 ||
        static_cast<unsigned>(streamIndex) >= m_format->nb_streams ||
        (m_format->iformat->flags & AVFMT_NOTIMESTAMPS) != 0) {
        return AV_NOPTS_VALUE;
    }
    // A demuxer that cannot seek by bytes built its whole index when it
    // opened (MP4): its last decoding times need no reading, and where they
    // agree with the claimed end, the packets need not be read for the times
    // at which their pictures are shown. Reading them may cost much in a
    // file of hundreds of streams.
    AVStream *own = m_format->streams[streamIndex];
    const int entries = avformat_index_get_entries_count(own);
    if (claimedEnd != AV_NOPTS_VALUE && entries > 0 &&
        (m_format->iformat->flags & AVFMT_NO_BYTE_SEEK) != 0) {
        std::int64_t decoded = AV_NOPTS_VALUE;
        for (int i = std::max(0, entries - kIndexEntriesLooked); i < entries; ++i) {
            const AVIndexEntry *entry = avformat_index_get_entry(own, i);
            if (entry != nullptr && entry->timestamp != AV_NOPTS_VALUE &&
                (decoded == AV_NOPTS_VALUE || entry->timestamp > decoded)) {
                decoded = entry->timestamp;
            }
        }
        if (decoded != AV_NOPTS_VALUE) {
            decoded += pictureLength(own);
            if (std::llabs(decoded - claimedEnd) <= tolerance) {
                return decoded;
            }
        }
    }
    if (!ready()) {
        return AV_NOPTS_VALUE;
    }
    const int index = placeOf(streamIndex);
    if (index < 0) {
        return AV_NOPTS_VALUE;
    }
    readOnly({index});
    AVFormatContext *again = m_again.get();
    AVPacket *packet = m_packet.get();
    // The first time stamp read sets the demuxer's reference for clocks that
    // wrap, as it did for the run's own: read from the start first.
    std::int64_t start = AV_NOPTS_VALUE;
    for (int n = 0; n < kLeadPacketLimit && av_read_frame(again, packet) == 0; ++n) {
        if (packet->stream_index == index) {
            start = packetTicks(packet);
        }
        av_packet_unref(packet);
        if (start != AV_NOPTS_VALUE) {
            break;
        }
    }
    // An index that the demuxer read when it opened (MP4, AVI) places the
    // last pictures in decoding order: their packets give the times at which
    // they are shown.
    AVStream *stream = again->streams[index];
    int count = avformat_index_get_entries_count(stream);
    const bool everyPicture = (again->iformat->flags & AVFMT_NO_BYTE_SEEK) != 0;
    if (count > 0 && !everyPicture) {
        // Matroska reads its cues at its first seek, and until then its
        // index holds only the key frames read so far.
        const AVIndexEntry *last = avformat_index_get_entry(stream, count - 1);
        if (last != nullptr &&
            av_seek_frame(again, index, last->timestamp, AVSEEK_FLAG_BACKWARD) >= 0) {
            count = avformat_index_get_entries_count(stream);
        }
    }
    if (count > 0) {
        // Read no further than the last entry: a demuxer of many streams may
        // pay for every packet it passes over, also of discarded streams.
        const int first = indexTailEntry(stream, count, avio_size(again->pb));
        const AVIndexEntry *from = avformat_index_get_entry(stream, first);
        if (from != nullptr && av_seek_frame(again, index, from->timestamp,
                                             AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD) >= 0) {
            const std::int64_t end = latestEnd(again, index, packet,
                                               everyPicture ? count - first : kTailPacketLimit);
            if (end != AV_NOPTS_VALUE) {
                return end;
            }
        }
    }
    // Else the packets of the file's last stretch.
    if ((again->iformat->flags & AVFMT_NO_BYTE_SEEK) != 0 || again->pb == nullptr ||
        (again->pb->seekable & AVIO_SEEKABLE_NORMAL) == 0) {
        return AV_NOPTS_VALUE;
    }
    const std::int64_t fileSize = avio_size(again->pb);
    if (fileSize <= 0) {
        return AV_NOPTS_VALUE;
    }
    for (const std::int64_t window : kTailWindows) {
        const std::int64_t from = std::max<std::int64_t>(0, fileSize - window);
        if (av_seek_frame(again, -1, from, AVSEEK_FLAG_BYTE) < 0) {
            return AV_NOPTS_VALUE;
        }
        std::int64_t first = AV_NOPTS_VALUE;
        const std::int64_t end = latestEnd(again, index, packet, kTailPacketLimit, &first);
        // Some demuxers do not find their place again after a jump by bytes
        // and count the pictures from 0 (MXF of DNxHD, whose index gives the
        // size of a picture but no places): pictures far into the file that
        // are not later than the first one are not where the file ends.
        if (from > 0 && first != AV_NOPTS_VALUE && start != AV_NOPTS_VALUE && first <= start) {
            return AV_NOPTS_VALUE;
        }
        if (end != AV_NOPTS_VALUE || from == 0) {
            return end;
        }
    }
    return AV_NOPTS_VALUE;
}

std::int64_t LookAhead::bytesRead() const {
    return m_again && m_again->pb != nullptr ? m_again->pb->bytes_read : 0;
}

ClockSurvey LookAhead::surveyClock(int streamIndex) {
    if (!ready()) {
        return {};
    }
    // Demuxers that learn their streams from the packets (MPEG-PS) know the
    // stream once its first packets are read.
    int index = placeOf(streamIndex);
    for (int n = 0;
         index < 0 && n < kLeadPacketLimit && av_read_frame(m_again.get(), m_packet.get()) == 0;
         ++n) {
        av_packet_unref(m_packet.get());
        index = placeOf(streamIndex);
    }
    if (index < 0) {
        return {};
    }
    readOnly({index});
    return tavolix::surveyClock(m_again.get(), index, m_packet.get());
}

int readPacket(ReadContext &context, AVPacket *packet) {
    const int r = av_read_frame(context.format, packet);
    if (r == 0 && context.clock != nullptr && context.clock->jumps()) {
        context.clock->toRunning(packet);
    }
    return r;
}

int seekBackTo(ReadContext &context, std::int64_t target) {
    if (context.holding) {
        av_packet_unref(context.packet);  // a packet held from before the seek
        context.holding = false;
    }
    if (context.clock != nullptr && context.clock->jumps()) {
        return seekOnRunningClock(context.format, context.streamIndex, context.packet,
                                  *context.clock, target);
    }
    return av_seek_frame(context.format, context.streamIndex, target, AVSEEK_FLAG_BACKWARD);
}

double Timeline::realTicks(double seconds) const {
    return seconds / (static_cast<double>(timeBase.num) / static_cast<double>(timeBase.den));
}

std::int64_t Timeline::ticks(double seconds) const { return truncatedTicks(realTicks(seconds)); }

double Timeline::seconds(std::int64_t ticks) const {
    return static_cast<double>(ticks) * timeBase.num / timeBase.den;
}

namespace {

// One read of readPicture: the packets it passes to the decoder, the
// pictures it takes from it, and what it counts on the way.
class PictureRead {
public:
    PictureRead(ReadContext &context, AVFrame *frame, bool keyMode, bool afterSeek)
        : m_context(context), m_frame(frame), m_keyMode(keyMode), m_afterSeek(afterSeek) {}

    int run(std::int64_t &outTicks) {
        // Pictures left over from the packet sent last come first.
        int received = 0;
        if (takeReady(received) == 1) {
            return accept(outTicks);
        }
        AVPacket *packet = m_context.packet;
        for (;;) {
            received = 0;
            if (!nextPacket()) {
                // End of input: the decoder still holds the pictures of its delay.
                avcodec_send_packet(m_context.decoder, nullptr);
                return takeReady(received) == 1 ? accept(outTicks) : 0;
            }
            const bool drainKey = m_keyMode && m_afterSeek && (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (drainKey && m_sent > 0 && drain(received) == 1) {
                // Pictures of the packets before the key frame, which a seek
                // that lands between key frames gives, come out first; what
                // is left of them in the decoder would keep the key frame back.
                av_packet_unref(packet);
                return accept(outTicks);
            }
            int ready = send(received);
            if (ready != 1 && drainKey) {
                // A decoder with a reordering delay holds the key frame back
                // until later packets arrive; draining gives it at once.
                ready = drain(received);
            }
            if (ready == 1) {
                return accept(outTicks);
            }
            if (received == 0 && ++m_misses >= kMissLimit) {
                return -1;
            }
        }
    }

private:
    int accept(std::int64_t &outTicks) {
        ReaderStats &stats = m_context.stats;
        stats.meanPictures = (stats.reads * stats.meanPictures + m_pictures) / (stats.reads + 1);
        ++stats.reads;
        if (!stats.keyOnly && stats.reads > 2 && stats.meanPictures > kKeyOnlyMean) {
            stats.keyOnly = true;
        }
        outTicks = pictureTicks(m_frame, m_lastPacketTicks);
        return 1;
    }

    // Takes the pictures the decoder has ready. 1: one was accepted; 0: the
    // decoder wants input; -1: it is drained or failed.
    int takeReady(int &received) {
        for (;;) {
            const int r = avcodec_receive_frame(m_context.decoder, m_frame);
            if (r == AVERROR(EAGAIN)) {
                return 0;
            }
            if (r < 0) {
                return -1;
            }
            ++received;
            ++m_pictures;
            if (m_keyMode && m_pictures >= kPictureLimit) {
                return 1;
            }
            m_misses = 0;
            if (!m_keyMode || isKeyPicture(m_frame)) {
                return 1;
            }
        }
    }

    // The next video packet to decode, in the context's packet: the one held
    // back, else the next one read that is not passed over. False at the end
    // of the input.
    bool nextPacket() {
        AVPacket *packet = m_context.packet;
        for (;;) {
            if (m_context.holding) {
                m_context.holding = false;  // the packet held back is the next one
            } else if (readPacket(m_context, packet) != 0) {
                return false;
            }
            if (packet->stream_index != m_context.streamIndex) {
                av_packet_unref(packet);
                continue;
            }
            const bool keyPacket = (packet->flags & AV_PKT_FLAG_KEY) != 0;
            if (keyPacket) {
                noteKeyPacket(m_context, packetTicks(packet));
                m_context.keyHidden = (packet->flags & AV_PKT_FLAG_DISCARD) != 0;
            }
            if (m_keyMode && m_context.stats.keyOnly && !keyPacket) {
                av_packet_unref(packet);
                continue;
            }
            // A seek that lands between key frames (MPEG-TS seeks by time
            // stamps of any packet) leaves packets that cannot be decoded
            // without the pictures before them: passed over up to the first
            // key packet, for at most as many packets as a read may miss.
            if (m_keyMode && m_afterSeek && !m_keySeen && !keyPacket &&
                m_passedBeforeKey < kMissLimit) {
                ++m_passedBeforeKey;
                av_packet_unref(packet);
                continue;
            }
            m_keySeen = m_keySeen || keyPacket;
            return true;
        }
    }

    // Sends the context's packet and takes a picture if one is ready.
    int send(int &received) {
        AVPacket *packet = m_context.packet;
        m_lastPacketTicks = packetTicks(packet);
        if (m_context.decodeAllFrom != AV_NOPTS_VALUE) {
            // A packet without a showing time may be the picture wanted.
            const bool before =
                packet->pts != AV_NOPTS_VALUE && packet->pts < m_context.decodeAllFrom;
            m_context.decoder->skip_frame = before ? m_context.skipBefore : AVDISCARD_DEFAULT;
        }
        // A packet the decoder rejects is one that gave no picture.
        avcodec_send_packet(m_context.decoder, packet);
        av_packet_unref(packet);
        ++m_sent;
        return takeReady(received);
    }

    // Drains the decoder for the pictures it holds and flushes it.
    int drain(int &received) {
        avcodec_send_packet(m_context.decoder, nullptr);
        const int ready = takeReady(received);
        avcodec_flush_buffers(m_context.decoder);
        return ready;
    }

    ReadContext &m_context;
    AVFrame *m_frame;
    const bool m_keyMode;
    const bool m_afterSeek;
    int m_pictures = 0;  // pictures received in this read
    int m_misses = 0;    // video packets in a row without a picture
    int m_sent = 0;      // packets sent to the decoder in this read
    bool m_keySeen = false;
    int m_passedBeforeKey = 0;
    std::int64_t m_lastPacketTicks = AV_NOPTS_VALUE;
};

}  // namespace

int readPicture(ReadContext &context, AVFrame *frame, std::int64_t &outTicks, bool keyMode,
                bool reset, bool afterSeek) {
    if (reset) {
        context.stats = ReaderStats{};
    }
    return PictureRead(context, frame, keyMode, afterSeek).run(outTicks);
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

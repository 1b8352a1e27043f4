#pragma once
// Reading pictures of one video stream: decoding until a picture comes,
// positioning near a time, and the fallback running time.

#include "engine/clock.h"
#include "engine/handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix {

// Seconds and stream ticks of the video stream; one tick lasts num/den seconds.
struct Timeline {
    AVRational timeBase{1, 1};
    double duration = 0.0;     // running time, seconds
    // The video stream's start, seconds: its first picture's time (negative
    // where a clock that wraps was set back to count on across its wrap).
    double startOffset = 0.0;

    // Seconds to ticks as a real number, and truncated toward zero.
    double realTicks(double seconds) const;
    std::int64_t ticks(double seconds) const;
    // Ticks to seconds.
    double seconds(std::int64_t ticks) const;
};

// Statistics of the reads of one run, reset at its first read.
struct ReaderStats {
    int reads = 0;              // completed reads
    double meanPictures = 0.0;  // pictures decoded per read, on average
    bool keyOnly = false;       // key-mode reads skip packets that are not key frames
};

// What readPicture works on: one demuxer, and one decoder per context.
struct ReadContext {
    AVFormatContext *format = nullptr;
    int streamIndex = -1;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = nullptr;  // scratch packet, unreferenced between uses
    bool holding = false;        // `packet` holds a video packet read but not yet decoded
    // The last key packet decoded is one the container hides (before the
    // start of an edit list): it is decoded for the pictures after it but
    // gives no picture of its own.
    bool keyHidden = false;
    ReaderStats stats;
    // Key packets of the video stream as they are read: the time of the
    // last one, and its distance to the one before (0 while unknown).
    std::int64_t lastKeyTicks = AV_NOPTS_VALUE;
    std::int64_t keyInterval = 0;
    // Decoding forward to a picture at `decodeAllFrom` ticks: packets shown
    // before it are decoded at the level `skipBefore` (which may pass over
    // pictures no other refers to), those from it on in full, so that the
    // picture taken is the first one at or after that time. AV_NOPTS_VALUE:
    // the decoder's own level for every packet.
    std::int64_t decodeAllFrom = AV_NOPTS_VALUE;
    AVDiscard skipBefore = AVDISCARD_DEFAULT;
    // The file's running clock where its time stamps jump (null or one
    // piece: they do not): packets are read with their times on it, and
    // seeks go by bytes to its times.
    const RunningClock *clock = nullptr;
    // What the last read for the key packet at or after `target` passed
    // over: the packets decoded from `from` on, and among them the last key
    // packet shown before the target (`key`, AV_NOPTS_VALUE for none) with
    // the byte position to go back to for it (`keyPosition`, a few packets
    // before it).
    struct Passed {
        std::int64_t target = AV_NOPTS_VALUE;
        std::int64_t from = AV_NOPTS_VALUE;
        std::int64_t key = AV_NOPTS_VALUE;
        std::int64_t keyPosition = -1;
    } passed;
};

// The next packet of the context's demuxer (av_read_frame), its time stamps
// on the running clock.
int readPacket(ReadContext &context, AVPacket *packet);

// Positions the context's demuxer at or before `target` ticks: a backward
// seek (av_seek_frame), or on a running clock, a byte position whose first
// video packet is decoded at or before it. Non-negative on success.
int seekBackTo(ReadContext &context, std::int64_t target);

// A packet's time: when it is shown, else when it is decoded.
std::int64_t packetTicks(const AVPacket *packet);

// One picture's length in ticks, from the stream's frame rate; 0 when there
// is none.
std::int64_t pictureLength(const AVStream *stream);

// The end of a packet's picture: its time plus its length, else `length`;
// AV_NOPTS_VALUE without a time stamp.
std::int64_t packetEnd(const AVPacket *packet, std::int64_t length);

// Reads and decodes until a picture is accepted. In key mode only key frames
// and intra-coded pictures are accepted (or the 400th picture of the read).
// A key-mode read `afterSeek` passes over the packets before the first key
// packet (up to 1000), and takes the picture of the first key packet by
// draining the decoder once that packet is sent, and flushes the decoder
// after it: the pictures that follow a key frame in decoding order are not
// needed to output it. Returns 1 with the picture in `frame` and its
// presentation time in `outTicks`; 0 at the end of the input (after draining
// the decoder) or on a read error; -1 after 1000 video packets in a row
// without a picture.
int readPicture(ReadContext &context, AVFrame *frame, std::int64_t &outTicks, bool keyMode,
                bool reset, bool afterSeek = false);

// A second demuxer on the run's file, opened like the run's own, for looking
// at parts of the file without moving the run's demuxer. Streams are named
// by their places in the run's demuxer.
class LookAhead {
public:
    // The file and the run's demuxer; the second demuxer is opened on
    // `path` when it is first needed.
    void open(AVFormatContext *format, const char *path);
    // Packets of each of `streams` among the first `limit` packets of the
    // file (counted from the start; zeros when not open).
    std::vector<int> countPackets(const std::vector<int> &streams, int limit);
    // The end of the stream's last picture in its ticks, read from the file
    // rather than taken from the container's header: from the packets of the
    // last pictures of an index that the demuxer read when it opened, else
    // of the file's last stretch. The read is bounded (a few megabytes and
    // packets). Where the index's last decoding times lie within
    // `tolerance` ticks of `claimedEnd` (the container's word; AV_NOPTS_VALUE
    // for none), those are taken without reading. AV_NOPTS_VALUE when it
    // cannot be found.
    std::int64_t streamEnd(int streamIndex, std::int64_t claimedEnd, std::int64_t tolerance);
    // The running clock of the stream, for a file whose clock may jump
    // (surveyClock); nothing when the second demuxer cannot be opened.
    ClockSurvey surveyClock(int streamIndex);
    // Bytes the second demuxer has read from the file so far.
    std::int64_t bytesRead() const;

private:
    bool ready();
    int placeOf(int streamIndex) const;
    void readOnly(const std::vector<int> &places);

    AVFormatContext *m_format = nullptr;
    std::string m_path;
    bool m_tried = false;
    InputPtr m_again;
    PacketPtr m_packet;
};

// Running time estimated from the file size and the stream's bit rate, in
// seconds, or -1 when there is none.
double estimateDuration(AVFormatContext *format, int streamIndex);

}  // namespace tavolix

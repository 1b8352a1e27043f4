#pragma once
// Reading pictures of one video stream: decoding until a picture comes,
// positioning near a time, and the fallback running time.

#include "engine/handles.h"

#include <cstdint>

namespace tavolix {

// Seconds and stream ticks of the video stream; one tick lasts num/den seconds.
struct Timeline {
    AVRational timeBase{1, 1};
    double duration = 0.0;     // running time, seconds
    double startOffset = 0.0;  // the container's start time, seconds, never negative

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

// What readPicture works on; one per run.
struct ReadContext {
    AVFormatContext *format = nullptr;
    int streamIndex = -1;
    AVCodecContext *decoder = nullptr;
    AVPacket *packet = nullptr;  // scratch packet, unreferenced between uses
    ReaderStats stats;
};

// Reads and decodes until a picture is accepted. In key mode only key frames
// and intra-coded pictures are accepted (or the 400th picture of the read).
// Returns 1 with the picture in `frame` and its presentation time in
// `outTicks`; 0 at the end of the input (after draining the decoder) or on a
// read error; -1 after 1000 video packets in a row without a picture.
int readPicture(ReadContext &context, AVFrame *frame, std::int64_t &outTicks, bool keyMode,
                bool reset);

// Positions the demuxer at or near `target` ticks: a seek by time, then one
// to any frame, then one by byte position estimated from the file size.
// `flags` is 0 or AVSEEK_FLAG_BACKWARD. Non-negative on success.
int seekNear(AVFormatContext *format, int streamIndex, std::int64_t target, int flags,
             const Timeline &timeline);

// Running time estimated from the file size and the stream's bit rate, in
// seconds, or -1 when there is none.
double estimateDuration(AVFormatContext *format, int streamIndex);

}  // namespace tavolix

#pragma once
// Owning handles for the FFmpeg and libgd objects of one run: each alias
// frees its object with the library's own function.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}
#include <gd.h>

#include <memory>
#include <vector>

namespace tavolix {

struct InputCloser {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
};
// A reading context made with avio_alloc_context, with its buffer (which
// FFmpeg may have replaced by one of its own).
struct ReadContextFreer {
    void operator()(AVIOContext *p) const {
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};
struct DecoderFreer {
    void operator()(AVCodecContext *p) const { avcodec_free_context(&p); }
};
struct FrameFreer {
    void operator()(AVFrame *p) const { av_frame_free(&p); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext *p) const { sws_freeContext(p); }
};
struct BufferFreer {
    void operator()(std::uint8_t *p) const { av_free(p); }
};
struct ImageDestroyer {
    void operator()(gdImage *p) const { gdImageDestroy(p); }
};

// Option dictionaries handed to FFmpeg, which may replace each with one of
// the options it did not use: all are freed with the owner, whatever the
// call left in them.
struct Dictionaries {
    explicit Dictionaries(std::size_t count) : all(count, nullptr) {}
    ~Dictionaries() {
        for (AVDictionary *&d : all) av_dict_free(&d);
    }
    Dictionaries(const Dictionaries &) = delete;
    Dictionaries &operator=(const Dictionaries &) = delete;
    // The array for calls that take one dictionary a stream; null for none.
    AVDictionary **data() { return all.empty() ? nullptr : all.data(); }

    std::vector<AVDictionary *> all;
};

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using ReadContextPtr = std::unique_ptr<AVIOContext, ReadContextFreer>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using BufferPtr = std::unique_ptr<std::uint8_t, BufferFreer>;
using ImagePtr = std::unique_ptr<gdImage, ImageDestroyer>;

}  // namespace tavolix

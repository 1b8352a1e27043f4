#pragma once
// Owning handles for the FFmpeg and libgd objects of one run: each alias
// frees its object with the library's own function.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}
#include <gd.h>

#include <memory>

namespace tavolix {

struct InputCloser {
    void operator()(AVFormatContext *p) const { avformat_close_input(&p); }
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

using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using DecoderPtr = std::unique_ptr<AVCodecContext, DecoderFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;
using BufferPtr = std::unique_ptr<std::uint8_t, BufferFreer>;
using ImagePtr = std::unique_ptr<gdImage, ImageDestroyer>;

}  // namespace tavolix

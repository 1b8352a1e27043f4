#pragma once
// What the two reference programs of the engine benchmark share: the video
// stream opened for decoding, the sample times of a sheet of COLUMNS x ROWS
// cells (one every running time / (cells + 1) whole seconds from the start,
// as the engine plans them), and the scaling of a picture to the cell width.

#include "engine/handles.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench_ref {

struct Video {
    tavolix::InputPtr input;
    tavolix::DecoderPtr decoder;
    int stream = -1;
    AVRational timeBase{1, 1};
    std::vector<std::int64_t> targets;  // sample times, stream ticks
    double step = 0.0;                  // seconds between them, with their fraction
};

// Opens VIDEO with a decoder of the given thread type that skips pictures no
// other refers to, and plans the sample times. False when it cannot.
inline bool openVideo(const char *path, int threadType, int cells, Video &video) {
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0) {
        return false;
    }
    video.input.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        return false;
    }
    video.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video.stream < 0) {
        return false;
    }
    const AVStream *stream = raw->streams[video.stream];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    video.decoder.reset(avcodec_alloc_context3(codec));
    if (!video.decoder ||
        avcodec_parameters_to_context(video.decoder.get(), stream->codecpar) < 0) {
        return false;
    }
    video.decoder->pkt_timebase = stream->time_base;
    video.decoder->skip_frame = AVDISCARD_NONREF;
    video.decoder->thread_type = threadType;
    video.decoder->thread_count = 0;
    if (avcodec_open2(video.decoder.get(), codec, nullptr) < 0) {
        return false;
    }
    video.timeBase = stream->time_base;
    const double duration = raw->duration / 1e6;
    const double start =
        raw->start_time == AV_NOPTS_VALUE ? 0.0 : std::fmax(0.0, raw->start_time / 1e6);
    // The engine's sample times: the step keeps its fraction, so that the
    // last sample lies one step before the end; under a second is refused.
    video.step = duration / (cells + 1);
    for (int i = 1; i <= cells; ++i) {
        const double seconds = start + video.step * i;
        video.targets.push_back(
            static_cast<std::int64_t>(seconds * video.timeBase.den / video.timeBase.num));
    }
    return video.step >= 1.0;
}

// Converts pictures to packed RGB `width` pixels wide, keeping their shape.
class Scaler {
public:
    explicit Scaler(int width) : m_width(width) {}
    bool scale(const AVFrame *picture) {
        if (!m_scaler) {
            m_height = std::max(2, static_cast<int>(std::lround(static_cast<double>(m_width) *
                                                                picture->height / picture->width)));
            m_buffer.resize(static_cast<std::size_t>(m_width) * m_height * 3);
            m_scaler.reset(sws_getContext(
                picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                m_width, m_height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!m_scaler) {
                return false;
            }
        }
        std::uint8_t *planes[4] = {m_buffer.data(), nullptr, nullptr, nullptr};
        int strides[4] = {m_width * 3, 0, 0, 0};
        sws_scale(m_scaler.get(), picture->data, picture->linesize, 0, picture->height, planes,
                  strides);
        return true;
    }

private:
    int m_width;
    int m_height = 0;
    std::vector<std::uint8_t> m_buffer;
    tavolix::ScalerPtr m_scaler;
};

inline std::int64_t packetTicks(const AVPacket *packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

// Seeks to the key frame at or before `target` and reads on to its packet,
// which is left in `packet`. False when there is none.
inline bool seekToKeyBefore(Video &video, std::int64_t target, AVPacket *packet) {
    if (av_seek_frame(video.input.get(), video.stream, target, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(video.decoder.get());
    while (av_read_frame(video.input.get(), packet) == 0) {
        if (packet->stream_index == video.stream && (packet->flags & AV_PKT_FLAG_KEY) != 0) {
            return true;
        }
        av_packet_unref(packet);
    }
    return false;
}

}  // namespace bench_ref

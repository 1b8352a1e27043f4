// ref_seek_decode VIDEO [RUNS]: the plain reference for the engine's speed.
// Opens the video, seeks to the 20 sample times of the benchmark sheet,
// decodes one key frame at each and scales it to cell size; nothing else.
// Prints "seconds=<best of RUNS> step=<s> cell=<w>x<h>".

#include "bench_params.h"

#include "engine/core.h"
#include "engine/handles.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Plan {
    int step = 0;
    int cellWidth = 0;
    int cellHeight = 0;
};

// One timed pass. Returns false when the video cannot be read.
bool seekAndDecode(const char *path, Plan &plan) {
    using namespace tavolix;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path, nullptr, nullptr) < 0) {
        return false;
    }
    InputPtr input(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) {
        return false;
    }
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return false;
    }
    const AVStream *stream = raw->streams[index];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    DecoderPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return false;
    }

    // The same grid and sample times as the engine's sheet.
    EngineOptions options;
    options.sheetWidth = bench_params::kSheetWidth;
    options.spacing = bench_params::kSpacing;
    options.columns = bench_params::kColumns;
    options.rows = bench_params::kRows;
    options.minCellHeight = bench_params::kMinCellHeight;
    const double duration = raw->duration / 1e6;
    const double start =
        raw->start_time == AV_NOPTS_VALUE ? 0.0 : std::max(0.0, raw->start_time / 1e6);
    const SheetLayout layout = planLayout(options, duration, decoder->width, decoder->height);
    plan = {layout.step, layout.cellWidth, layout.cellHeight};

    FramePtr frame(av_frame_alloc());
    FramePtr rgb(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    const int size =
        av_image_get_buffer_size(AV_PIX_FMT_RGB24, layout.cellWidth, layout.cellHeight, 1);
    BufferPtr buffer(static_cast<std::uint8_t *>(av_malloc(static_cast<std::size_t>(size))));
    av_image_fill_arrays(rgb->data, rgb->linesize, buffer.get(), AV_PIX_FMT_RGB24, layout.cellWidth,
                         layout.cellHeight, 1);
    ScalerPtr scaler(sws_getContext(decoder->width, decoder->height, decoder->pix_fmt,
                                    layout.cellWidth, layout.cellHeight, AV_PIX_FMT_RGB24,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!frame || !rgb || !packet || !buffer || !scaler) {
        return false;
    }

    const AVRational tb = stream->time_base;
    for (int cell = 0; cell < layout.columns * layout.rows; ++cell) {
        const double seconds = start + static_cast<double>(layout.step) * (cell + 1);
        const auto target = static_cast<std::int64_t>(seconds * tb.den / tb.num);
        if (av_seek_frame(raw, index, target, 0) < 0) {
            return false;
        }
        avcodec_flush_buffers(decoder.get());
        bool got = false;
        while (!got && av_read_frame(raw, packet.get()) == 0) {
            if (packet->stream_index == index) {
                avcodec_send_packet(decoder.get(), packet.get());
                got = avcodec_receive_frame(decoder.get(), frame.get()) == 0;
            }
            av_packet_unref(packet.get());
        }
        if (!got) {
            return false;
        }
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, rgb->data,
                  rgb->linesize);
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s VIDEO [RUNS]\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> seconds;
    Plan plan;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!seekAndDecode(argv[1], plan)) {
            std::fprintf(stderr, "ref_seek_decode: cannot read %s\n", argv[1]);
            return 1;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("seconds=%.4f step=%d cell=%dx%d\n", seconds.front(), plan.step, plan.cellWidth,
                plan.cellHeight);
    return 0;
}

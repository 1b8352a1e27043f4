// ref_seek_decode VIDEO [COLUMNS ROWS WIDTH]: the key-frame limit of a sheet,
// as a process of its own. Seeks to the key frame before each of the
// COLUMNS x ROWS sample times (default 4 x 5), decodes that one picture and
// scales it to WIDTH pixels (default 320); nothing else. Prints
// "cells=<pictures> step=<seconds between samples>".

#include "ref_common.h"

int main(int argc, char **argv) {
    if (argc != 2 && argc != 5) {
        std::fprintf(stderr, "usage: %s VIDEO [COLUMNS ROWS WIDTH]\n", argv[0]);
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    const int cells = argc == 5 ? std::atoi(argv[2]) * std::atoi(argv[3]) : 20;
    const int width = argc == 5 ? std::atoi(argv[4]) : 320;
    bench_ref::Video video;
    if (cells <= 0 || width <= 0 || !bench_ref::openVideo(argv[1], FF_THREAD_SLICE, cells, video)) {
        std::fprintf(stderr, "ref_seek_decode: cannot read %s\n", argv[1]);
        return 1;
    }
    tavolix::PacketPtr packet(av_packet_alloc());
    tavolix::FramePtr frame(av_frame_alloc());
    bench_ref::Scaler scaler(width);
    int pictures = 0;
    for (const std::int64_t target : video.targets) {
        if (!bench_ref::seekToKeyBefore(video, target, packet.get())) {
            continue;
        }
        // The key frame alone: sent, then drained out of the decoder.
        avcodec_send_packet(video.decoder.get(), packet.get());
        av_packet_unref(packet.get());
        avcodec_send_packet(video.decoder.get(), nullptr);
        if (avcodec_receive_frame(video.decoder.get(), frame.get()) == 0 &&
            scaler.scale(frame.get())) {
            ++pictures;
        }
    }
    std::printf("cells=%d step=%.3f\n", pictures, video.step);
    return pictures > 0 ? 0 : 1;
}

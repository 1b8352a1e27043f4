// ref_exact_frames VIDEO [COLUMNS ROWS WIDTH]: the exact-frame limit of a
// sheet, as a process of its own. Reaches the first picture at or after each
// of the COLUMNS x ROWS sample times (default 4 x 5) and scales it to WIDTH
// pixels (default 320); nothing else. It decodes on from the last picture
// unless the sample lies more than a key-frame interval ahead (or behind),
// and then seeks to the key frame before it; it decodes with frame threads
// and skips pictures no other refers to. Prints "cells=<pictures>
// step=<seconds between samples>".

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
    if (cells <= 0 || width <= 0 ||
        !bench_ref::openVideo(argv[1], FF_THREAD_FRAME | FF_THREAD_SLICE, cells, video)) {
        std::fprintf(stderr, "ref_exact_frames: cannot read %s\n", argv[1]);
        return 1;
    }
    AVCodecContext *decoder = video.decoder.get();
    tavolix::PacketPtr packet(av_packet_alloc());
    tavolix::FramePtr frame(av_frame_alloc());
    bench_ref::Scaler scaler(width);
    std::int64_t last = AV_NOPTS_VALUE;     // the last picture decoded
    std::int64_t lastKey = AV_NOPTS_VALUE;  // the last key packet read
    std::int64_t keyInterval = 0;           // between the last two, 0 while unknown
    bool held = false;                      // `packet` is still to be sent
    bool ended = false;
    int pictures = 0;
    for (const std::int64_t target : video.targets) {
        if (ended) {
            break;
        }
        const bool decodeOn = last != AV_NOPTS_VALUE && last < target &&
                              (keyInterval == 0 || target - last <= keyInterval);
        if (!decodeOn) {
            if (!bench_ref::seekToKeyBefore(video, target, packet.get())) {
                continue;
            }
            held = true;
            lastKey = AV_NOPTS_VALUE;
        }
        bool reached = false;
        while (!reached) {
            const int r = avcodec_receive_frame(decoder, frame.get());
            if (r == 0) {
                last = frame->best_effort_timestamp;
                reached = last >= target;
                continue;
            }
            if (r == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (!held && av_read_frame(video.input.get(), packet.get()) != 0) {
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            held = false;
            if (packet->stream_index == video.stream) {
                if ((packet->flags & AV_PKT_FLAG_KEY) != 0) {
                    const std::int64_t ticks = bench_ref::packetTicks(packet.get());
                    if (lastKey != AV_NOPTS_VALUE && ticks > lastKey) {
                        keyInterval = ticks - lastKey;
                    }
                    lastKey = ticks;
                }
                avcodec_send_packet(decoder, packet.get());
            }
            av_packet_unref(packet.get());
        }
        if (reached && scaler.scale(frame.get())) {
            ++pictures;
        }
    }
    std::printf("cells=%d step=%.3f\n", pictures, video.step);
    return pictures > 0 ? 0 : 1;
}

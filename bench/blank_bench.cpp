// blank_bench VIDEO [CELL_WIDTH CELL_HEIGHT]: what the blank-frame check costs
// next to the work it sits in.
//
// 1. Decodes one picture at each of 12 times spread over VIDEO the way the
//    sampling loop does (seek, flush, decode to the next picture) and scales it
//    to the cell size in RGB; the mean time per cell is the reference.
// 2. Times isBlankPicture (threshold 100 %, detail strength 12) on those
//    pictures, and on a worst-case picture whose only edges lie in the last two
//    regions, so that the score and all six regions are computed.
// 3. Times whole sheets of VIDEO through libtavolix.so (3 x 4 cells, 1024 wide,
//    blankThreshold 100: every picture is checked when the step is 14 s or
//    more) and compares the spread between runs with the check's share.
// Prints the figures and ratios; everything is measured in the same run.

#include "engine/blank.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

// The engine's export. Its header cannot share a file with namespace tavolix
// (one name, two kinds of entity), so the C function is declared here under a
// namespace of its own; the linkage name stays `tavolix`.
namespace sheet {
extern "C" std::int32_t tavolix(std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                std::int32_t, std::int32_t, std::int32_t, const char *,
                                const char *, const char *, std::int32_t, std::int32_t,
                                const char *, const char *, const char *);
}  // namespace sheet

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct ScalerFreer {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

using Picture = std::vector<std::uint8_t>;

// Decodes and scales one picture at each of `count` evenly spread times.
// Returns false when the video cannot be read.
bool decodeCells(const char *path, int cellWidth, int cellHeight, int count,
                 std::vector<Picture> &pictures, double &secondsPerCell) {
    AVFormatContext *rawFormat = nullptr;
    if (avformat_open_input(&rawFormat, path, nullptr, nullptr) < 0) {
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        return false;
    }
    const int streamIndex =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) {
        return false;
    }
    AVStream *stream = format->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return false;
    }
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return false;
    }
    decoder->skip_frame = AVDISCARD_NONREF;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return false;
    }
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const double duration = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    if (!frame || !packet || duration <= 0) {
        return false;
    }
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    const double secondsPerTick = av_q2d(stream->time_base);
    const double start = format->start_time > 0 ? double(format->start_time) / AV_TIME_BASE : 0.0;

    double total = 0;
    for (int i = 0; i < count; ++i) {
        const Clock::time_point begin = Clock::now();
        const double at = start + duration * (i + 1) / (count + 1);
        if (av_seek_frame(format.get(), streamIndex, std::int64_t(at / secondsPerTick), 0) < 0) {
            return false;
        }
        avcodec_flush_buffers(decoder.get());
        bool got = false;
        while (!got) {
            const int received = avcodec_receive_frame(decoder.get(), frame.get());
            if (received == 0) {
                got = true;
                break;
            }
            if (received != AVERROR(EAGAIN)) {
                return false;
            }
            if (av_read_frame(format.get(), packet.get()) < 0) {
                avcodec_send_packet(decoder.get(), nullptr);
                continue;
            }
            if (packet->stream_index == streamIndex) {
                avcodec_send_packet(decoder.get(), packet.get());
            }
            av_packet_unref(packet.get());
        }
        if (!scaler) {
            scaler.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                                        cellWidth, cellHeight, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr));
            if (!scaler) {
                return false;
            }
        }
        Picture picture(std::size_t(cellWidth) * cellHeight * 3);
        std::uint8_t *planes[4] = {picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {cellWidth * 3, 0, 0, 0};
        sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
        av_frame_unref(frame.get());
        total += secondsSince(begin);
        pictures.push_back(std::move(picture));
    }
    secondsPerCell = total / count;
    return true;
}

// Mean seconds of one isBlankPicture call over the pictures.
double timeChecks(const std::vector<Picture> &pictures, int cellWidth, int cellHeight, int rounds,
                  int &blanks) {
    blanks = 0;
    const Clock::time_point begin = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const Picture &p : pictures) {
            blanks += tavolix::isBlankPicture(p.data(), cellWidth, cellHeight, 1.0, 12) ? 1 : 0;
        }
    }
    return secondsSince(begin) / (double(rounds) * double(pictures.size()));
}

// Grey, with a checkerboard in the last two detail regions only: the score is
// computed, and all six regions are filtered before the second hit.
Picture worstCase(int w, int h) {
    Picture p(std::size_t(w) * h * 3, 128);
    const int c = h / 10, e = w / 8, half = w / 2;
    auto board = [&](int left, int top, int right, int bottom) {
        for (int y = top; y <= bottom && y < h; ++y) {
            for (int x = left; x <= right && x < w; ++x) {
                const std::uint8_t v = (x + y) % 2 ? 255 : 0;
                std::fill_n(&p[(std::size_t(y) * w + x) * 3], 3, v);
            }
        }
    };
    board(e, 6 * c, half, 7 * c);
    board(half + 1, 7 * c, w - e, 8 * c);
    return p;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s VIDEO [CELL_WIDTH CELL_HEIGHT]\n", argv[0]);
        return 2;
    }
    const char *video = argv[1];
    const int cellWidth = argc == 4 ? std::atoi(argv[2]) : 334;
    const int cellHeight = argc == 4 ? std::atoi(argv[3]) : 188;
    if (cellWidth <= 0 || cellHeight <= 0) {
        std::fprintf(stderr, "cell size must be positive\n");
        return 2;
    }

    // 1. Decoding and scaling one cell.
    std::vector<Picture> pictures;
    double decodeSeconds = 0;
    if (!decodeCells(video, cellWidth, cellHeight, 12, pictures, decodeSeconds)) {
        std::fprintf(stderr, "cannot decode %s\n", video);
        return 1;
    }

    // 2. The check on the same pictures, and on the worst case.
    int blanks = 0;
    const double checkSeconds = timeChecks(pictures, cellWidth, cellHeight, 400, blanks);
    int worstBlanks = 0;
    const double worstSeconds =
        timeChecks(std::vector<Picture>(12, worstCase(cellWidth, cellHeight)), cellWidth,
                   cellHeight, 400, worstBlanks);

    std::printf("blank check, cell %dx%d, video %s\n", cellWidth, cellHeight, video);
    std::printf("  decode + scale one cell:        %10.1f us\n", decodeSeconds * 1e6);
    std::printf("  check, the video's pictures:    %10.1f us  (%d of %zu judged blank)\n",
                checkSeconds * 1e6, blanks / 400, pictures.size());
    std::printf("  check, worst case (6 regions):  %10.1f us\n", worstSeconds * 1e6);
    std::printf("  check / decode+scale:           %10.2f %%  (worst case %.2f %%)\n",
                100.0 * checkSeconds / decodeSeconds, 100.0 * worstSeconds / decodeSeconds);

    // 3. Whole sheets; 3 x 4 cells, 1024 wide, 5 apart (cells 334x188 for 16:9).
    const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                      ("blank_bench_" + std::to_string(::getpid()) + ".jpg");
    std::vector<double> sheets;
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point begin = Clock::now();
        const std::int32_t result =
            sheet::tavolix(1024, 5, 100, 0, 0, 3, 4, 0, 90, 0, 0, "FFFFFF", "000000", nullptr, 0, 0,
                           "202020", out.c_str(), video);
        const double seconds = secondsSince(begin);
        if (result != 0) {
            std::printf("  sheet: tavolix returned %d; no sheet figures\n", result);
            std::filesystem::remove(out);
            return 0;
        }
        sheets.push_back(seconds);
    }
    std::filesystem::remove(out);
    const double sheetMedian = median(sheets);
    const double spread = *std::max_element(sheets.begin(), sheets.end()) -
                          *std::min_element(sheets.begin(), sheets.end());
    const double checksPerSheet = 12 * worstSeconds;
    std::printf("  sheet (12 cells), median of 5:  %10.1f ms  (spread between runs %.1f ms)\n",
                sheetMedian * 1e3, spread * 1e3);
    std::printf(
        "  12 worst-case checks:           %10.3f ms = %.2f %% of a sheet, %.2f x the run-to-run spread\n",
        checksPerSheet * 1e3, 100.0 * checksPerSheet / sheetMedian,
        spread > 0 ? checksPerSheet / spread : 0.0);
    return 0;
}

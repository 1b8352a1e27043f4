// convert_cost VIDEO WIDTH HEIGHT PICTURES: what the engine's conversion of
// one decoded picture to a WIDTH x HEIGHT cell costs, over the first PICTURES
// pictures of VIDEO, with HDR tone mapping and without it. Prints
// "tonemap_ms=<ms a picture> plain_ms=<ms a picture> pictures=<n>".

#include "engine/handles.h"
#include "engine/picture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds a picture of converting every picture with `choices`.
double convertAll(const std::vector<tavolix::FramePtr> &pictures, int width, int height,
                  const tavolix::StreamColour &colour, const tavolix::ConversionChoices &choices) {
    tavolix::CellConverter converter;
    // The converter is set up once from the first picture's size and pixel format; every picture
    // then goes through that one set-up.
    const AVFrame *first = pictures.front().get();
    if (converter.setUp(width, height, {}, colour, choices, first->width, first->height,
                        first->format) != 0) {
        // -1 marks a failed set-up; main turns it into exit status 1.
        return -1;
    }
    std::vector<std::uint8_t> cell(static_cast<std::size_t>(width) * height * 3);
    converter.convert(first, cell.data());  // tables and scaler made before the clock runs
    const auto start = Clock::now();
    // The first picture is converted again here, so the mean covers every picture.
    for (const tavolix::FramePtr &picture : pictures) {
        converter.convert(picture.get(), cell.data());
    }
    const std::chrono::duration<double, std::milli> spent = Clock::now() - start;
    // main returns before this when no picture was decoded, so the division is never by zero.
    return spent.count() / static_cast<double>(pictures.size());
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s VIDEO WIDTH HEIGHT PICTURES\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    // A non-number or 0 for PICTURES stops the loop below at once, leaving no picture and exit
    // status 1.
    const int wanted = std::atoi(argv[4]);
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, argv[1], nullptr, nullptr) < 0) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    tavolix::InputPtr input(format);
    if (avformat_find_stream_info(format, nullptr) < 0) {
        return 1;
    }
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return 1;
    }
    const AVCodecParameters *parameters = format->streams[index]->codecpar;
    const AVCodec *codec = avcodec_find_decoder(parameters->codec_id);
    tavolix::DecoderPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return 1;
    }
    std::vector<tavolix::FramePtr> pictures;
    tavolix::PacketPtr packet(av_packet_alloc());
    // Set once the end of the file has sent the decoder its null packet.
    bool draining = false;
    while (static_cast<int>(pictures.size()) < wanted) {
        // A fresh frame each pass, since received ones are moved into pictures: all PICTURES
        // decoded pictures stay in memory together.
        tavolix::FramePtr frame(av_frame_alloc());
        const int r = avcodec_receive_frame(decoder.get(), frame.get());
        if (r == 0) {
            pictures.push_back(std::move(frame));
            continue;
        }
        // Any error but EAGAIN ends the loop, and so does EAGAIN once draining, as no packet is
        // left to send.
        if (r != AVERROR(EAGAIN) || draining) {
            break;
        }
        if (av_read_frame(format, packet.get()) < 0) {
            avcodec_send_packet(decoder.get(), nullptr);
            draining = true;
            continue;
        }
        // Packets of other streams are only released.
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    if (pictures.empty()) {
        std::fprintf(stderr, "no picture in %s\n", argv[1]);
        return 1;
    }
    // The colour description comes from the stream's parameters, not from each picture.
    tavolix::StreamColour colour;
    colour.space = parameters->color_space;
    colour.range = parameters->color_range;
    colour.transfer = parameters->color_trc;
    colour.primaries = parameters->color_primaries;
    tavolix::ConversionChoices mapped;
    tavolix::ConversionChoices plain;
    // plain differs from the default choices only in toneMap switched off.
    plain.toneMap = false;
    // Each call builds its own converter, so both figures leave set-up out of the timing.
    const double mappedMs = convertAll(pictures, width, height, colour, mapped);
    const double plainMs = convertAll(pictures, width, height, colour, plain);
    std::printf("tonemap_ms=%.3f plain_ms=%.3f pictures=%zu\n", mappedMs, plainMs, pictures.size());
    // A failed set-up in either run gives exit status 1 after the figures are printed.
    return mappedMs < 0 || plainMs < 0 ? 1 : 0;
}

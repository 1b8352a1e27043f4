// One run of the engine: output file, video set-up, first picture, layout,
// the sampling loop and the finished sheet.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/blank.h"
#include "engine/core.h"
#include "engine/handles.h"
#include "engine/reader.h"
#include "engine/sheet.h"
#include "engine/tavolix.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace tavolix {
namespace {

// Level 8 of the discard settings: the decoder skips non-reference frames,
// which no sampled picture needs.
constexpr AVDiscard kDiscardLevel = AVDISCARD_NONREF;
static_assert(kDiscardLevel == 8);

// Sequential reading pays per second of video decoded: rate of decoding in
// seconds of video per 30 seconds of work, by display width.
// True when both paths name one existing file (also through links).
bool sameFile(const char *a, const char *b) {
    struct stat sa {};
    struct stat sb {};
    return a != nullptr && b != nullptr && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int decodeRate(std::int32_t displayWidth) {
    if (displayWidth <= 384) {
        return 500;
    }
    if (displayWidth <= 768) {
        return 80;
    }
    return 30;
}

// Everything one run creates. Members are destroyed in reverse order of
// declaration, which is the clean-up order: the sheet image, the output file
// (closed, and deleted unless written), the scaler, the converted-picture
// buffer and frame, the decoded-picture frame, the decoder, the input, the
// cell table.
class SheetRun {
public:
    explicit SheetRun(const EngineOptions &options) : m_options(options) {}
    std::int32_t run(const char *videoPath);

private:
    std::int32_t openVideo(const char *videoPath);
    std::int32_t setUpConversion();
    std::int32_t convert(const AVFrame *picture);
    std::int32_t sample();

    const EngineOptions &m_options;
    std::vector<std::int64_t> m_cellTable;
    InputPtr m_input;
    DecoderPtr m_decoder;
    PacketPtr m_packet;
    FramePtr m_picture;
    FramePtr m_rgbFrame;
    BufferPtr m_rgbBuffer;
    ScalerPtr m_scaler;
    OutputFile m_output;
    ImagePtr m_sheet;

    ReadContext m_read;
    Timeline m_timeline;
    SheetLayout m_layout;
    std::int32_t m_displayWidth = 0;
    std::int32_t m_displayHeight = 0;
    // Source geometry the scaler was made for.
    int m_scalerWidth = 0;
    int m_scalerHeight = 0;
    int m_scalerFormat = AV_PIX_FMT_NONE;
};

std::int32_t SheetRun::run(const char *videoPath) {
    // 1. The output file, before the video is touched.
    if (m_options.outputPath == nullptr || m_options.outputPath[0] == '\0') {
        return TAVOLIX_E_OUTPUT;
    }
    // Creating the output truncates it: never when it is the video itself.
    if (sameFile(m_options.outputPath, videoPath)) {
        return TAVOLIX_E_OUTPUT;
    }
    if (!m_output.create(m_options.outputPath)) {
        return TAVOLIX_E_OUTPUT;
    }

    // 2. Input, stream, decoder and running time.
    if (const std::int32_t rc = openVideo(videoPath); rc != TAVOLIX_OK) {
        return rc;
    }

    // 3. First picture, display size and layout.
    std::int64_t ticks = 0;
    const AVRational notedRatio = m_decoder->sample_aspect_ratio;
    const int first = readPicture(m_read, m_picture.get(), ticks, false, true);
    if (first == 0) {
        return TAVOLIX_E_NOTHING_PLACED;
    }
    if (first < 0) {
        return TAVOLIX_E_NO_PICTURE;
    }
    const AVRational ratio = notedRatio.num != 0 ? notedRatio : m_decoder->sample_aspect_ratio;
    m_displayWidth = displayWidthFor(m_decoder->width, ratio.num, ratio.den);
    m_displayHeight = m_decoder->height;

    const double span = m_timeline.duration - m_options.skipBegin - m_options.skipEnd;
    if (span <= 0) {
        return TAVOLIX_E_SKIPS_TOO_LONG;
    }
    // No columns, no cells: refused as a cell buffer that cannot exist.
    if (m_options.columns <= 0 || m_displayWidth <= 0 || m_displayHeight <= 0) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    m_layout = planLayout(m_options, span, m_displayWidth, m_displayHeight);
    if (const std::int32_t rc = checkLayout(m_layout); rc != TAVOLIX_OK) {
        return rc;
    }

    // 4. Conversion, sheet and cell table.
    if (const std::int32_t rc = setUpConversion(); rc != TAVOLIX_OK) {
        return rc;
    }
    SheetComposer composer(m_options, m_layout, m_timeline, m_sheet, m_cellTable);
    if (const std::int32_t rc = composer.createSheet(); rc != TAVOLIX_OK) {
        return rc;
    }

    // 5. Sampling loop, 6. trimming and JPEG.
    return sample();
}

std::int32_t SheetRun::openVideo(const char *videoPath) {
    AVFormatContext *format = nullptr;
    if (videoPath == nullptr || avformat_open_input(&format, videoPath, nullptr, nullptr) < 0) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    m_input.reset(format);
    m_input->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(m_input.get(), nullptr) < 0) {
        return TAVOLIX_E_STREAM_INFO;
    }

    int streamIndex = -1;
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            streamIndex = static_cast<int>(i);
            break;
        }
    }
    if (streamIndex < 0) {
        return TAVOLIX_E_NO_VIDEO;
    }
    const AVStream *stream = m_input->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        return TAVOLIX_E_NO_DECODER;
    }
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0) {
        return TAVOLIX_E_OPEN_DECODER;
    }
    m_decoder->pkt_timebase = stream->time_base;
    m_decoder->skip_frame = kDiscardLevel;
    // Slice threads only: frame threads hold back the first picture after
    // every seek until several more packets are decoded, and a sample needs
    // exactly that first picture. Slice threading gives the same pictures.
    m_decoder->thread_type = FF_THREAD_SLICE;
    m_decoder->thread_count = 0;
    if (avcodec_open2(m_decoder.get(), codec, nullptr) < 0) {
        return TAVOLIX_E_OPEN_DECODER;
    }
    m_picture.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_picture || !m_packet) {
        return TAVOLIX_E_FRAME_ALLOC;
    }
    m_read.format = m_input.get();
    m_read.streamIndex = streamIndex;
    m_read.decoder = m_decoder.get();
    m_read.packet = m_packet.get();

    // Running time: the container's, else estimated from size and bit rate.
    m_timeline.timeBase = stream->time_base;
    if (m_timeline.timeBase.num <= 0 || m_timeline.timeBase.den <= 0) {
        return TAVOLIX_E_STREAM_INFO;
    }
    double duration = m_input->duration == AV_NOPTS_VALUE ? -1.0 : m_input->duration / 1000000.0;
    if (duration <= 0) {
        duration = estimateDuration(m_input.get(), streamIndex);
    }
    if (duration <= 0) {
        return TAVOLIX_E_NO_DURATION;
    }
    m_timeline.duration = duration;
    const double start =
        m_input->start_time == AV_NOPTS_VALUE ? -1.0 : m_input->start_time / 1000000.0;
    m_timeline.startOffset = start < 0 ? 0.0 : start;
    return TAVOLIX_OK;
}

std::int32_t SheetRun::setUpConversion() {
    m_rgbFrame.reset(av_frame_alloc());
    if (!m_rgbFrame) {
        return TAVOLIX_E_FRAME_ALLOC;
    }
    const int width = m_layout.cellWidth;
    const int height = m_layout.cellHeight;
    // Packed rows (alignment 1): every row exactly 3 * width bytes.
    const int size =
        width > 0 && height > 0 ? av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1) : -1;
    if (size <= 0) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    m_rgbBuffer.reset(static_cast<std::uint8_t *>(av_malloc(static_cast<std::size_t>(size))));
    if (!m_rgbBuffer) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    if (av_image_fill_arrays(m_rgbFrame->data, m_rgbFrame->linesize, m_rgbBuffer.get(),
                             AV_PIX_FMT_RGB24, width, height, 1) < 0) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    m_scalerWidth = m_decoder->width;
    m_scalerHeight = m_decoder->height;
    m_scalerFormat = m_decoder->pix_fmt;
    m_scaler.reset(sws_getContext(m_scalerWidth, m_scalerHeight, m_decoder->pix_fmt, width, height,
                                  AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    return m_scaler ? TAVOLIX_OK : TAVOLIX_E_SCALER;
}

std::int32_t SheetRun::convert(const AVFrame *picture) {
    // A stream may change its picture size on the way; the scaler must
    // never read a picture of another geometry than it was made for.
    if (picture->width != m_scalerWidth || picture->height != m_scalerHeight ||
        picture->format != m_scalerFormat) {
        m_scaler.reset(sws_getContext(picture->width, picture->height,
                                      static_cast<AVPixelFormat>(picture->format),
                                      m_layout.cellWidth, m_layout.cellHeight, AV_PIX_FMT_RGB24,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!m_scaler) {
            return TAVOLIX_E_SCALER;
        }
        m_scalerWidth = picture->width;
        m_scalerHeight = picture->height;
        m_scalerFormat = picture->format;
    }
    sws_scale(m_scaler.get(), picture->data, picture->linesize, 0, picture->height,
              m_rgbFrame->data, m_rgbFrame->linesize);
    return TAVOLIX_OK;
}

std::int32_t SheetRun::sample() {
    SheetComposer composer(m_options, m_layout, m_timeline, m_sheet, m_cellTable);
    AVFormatContext *format = m_read.format;
    AVFrame *picture = m_picture.get();
    const int num = m_timeline.timeBase.num;
    const int den = m_timeline.timeBase.den;
    const std::int32_t step = m_layout.step;
    const std::int32_t nudge = nudgeSeconds(step);
    const std::int64_t startTicks = m_timeline.ticks(m_timeline.startOffset);
    const std::int64_t endTicks = m_timeline.ticks(m_timeline.startOffset + m_timeline.duration);
    const double stepTicks = m_timeline.realTicks(step);
    const std::int64_t plannedCells = static_cast<std::int64_t>(m_layout.columns) * m_layout.rows;
    bool seekMode = true;

    std::int64_t cellIndex = 0;
    for (;;) {  // once more from the set-up when seeking is given up
        std::int64_t baseTicks =
            m_timeline.ticks(step + m_timeline.startOffset + m_options.skipBegin);
        std::int64_t offsetTicks = 0;
        std::int64_t retries = 0;
        std::int64_t lastTicks = -1;
        std::int64_t prevTicks = -1;
        std::int64_t current = -1;
        std::int64_t cellCount = plannedCells;
        cellIndex = 0;
        bool restart = false;
        bool endOfInput = false;  // the end of the input ends the loop, not the run

        while (cellIndex < cellCount) {
            std::int64_t target = std::max(baseTicks + offsetTicks, startTicks);
            bool drop = lastTicks > target && retries == 0;
            if (!drop) {
                if (target <= prevTicks) {
                    target = prevTicks + 1;
                }
                if (target > endTicks) {
                    break;
                }
                // One picture into `current`; false at the end of the input.
                const auto read = [&](bool keyMode) {
                    std::int64_t ticks = 0;
                    const int r = readPicture(m_read, picture, ticks, keyMode, false);
                    if (r > 0) {
                        current = ticks;
                    }
                    endOfInput = r == 0;
                    return r;
                };
                if (seekMode) {
                    if (seekNear(format, m_read.streamIndex, target, 0, m_timeline) < 0) {
                        return TAVOLIX_E_SEEK;
                    }
                    avcodec_flush_buffers(m_decoder.get());
                    if (read(true) < 0) {
                        return TAVOLIX_E_NO_PICTURE;
                    }
                } else {
                    current = 0;
                    while (target > current) {
                        if (read(false) <= 0) {
                            break;
                        }
                    }
                    if (!endOfInput && target > current) {
                        return TAVOLIX_E_NO_PICTURE;
                    }
                }
                if (endOfInput) {
                    break;
                }

                // The first cells show whether seeking lands near its targets.
                if (seekMode && cellIndex <= 4) {
                    const double overshoot = static_cast<double>(current - target) * num / den;
                    const bool good =
                        (step > 14 && overshoot <= 15) || (-step < overshoot && overshoot < step);
                    if (!good) {
                        const std::int64_t cost =
                            static_cast<std::int64_t>(step) * 30 / decodeRate(m_displayWidth);
                        if (cost <= 2 && cost * plannedCells <= 120) {
                            av_seek_frame(format, m_read.streamIndex, 0, 0);
                            avcodec_flush_buffers(m_decoder.get());
                            seekMode = false;
                            restart = true;
                            break;
                        }
                    }
                }

                drop = current == lastTicks && retries == 0;
                if (!drop) {
                    if (const std::int32_t rc = convert(picture); rc != TAVOLIX_OK) {
                        return rc;
                    }
                    const bool blank =
                        nudge > 0 &&
                        isBlankPicture(m_rgbBuffer.get(), m_layout.cellWidth, m_layout.cellHeight,
                                       m_options.blankThreshold, m_options.detailStrength);
                    if (blank) {
                        ++retries;
                        offsetTicks = m_timeline.ticks(static_cast<double>(nudge) *
                                                       static_cast<double>(retries));
                        if (blankRetryExhausted(step, nudge, static_cast<int>(retries), num, den)) {
                            drop = true;
                        } else {
                            prevTicks = current;
                            continue;  // the same cell, a little later
                        }
                    } else {
                        if (const std::int32_t rc =
                                composer.placeCell(m_rgbBuffer.get(), current, cellIndex);
                            rc != TAVOLIX_OK) {
                            return rc;
                        }
                        ++cellIndex;
                    }
                }
            }
            if (drop) {
                --cellCount;  // the next sample goes into the same cell
            }
            baseTicks = static_cast<std::int64_t>(static_cast<double>(baseTicks) + stepTicks);
            lastTicks = prevTicks = current;
            retries = 0;
            offsetTicks = 0;
        }
        if (!restart) {
            break;
        }
        // Reading from the start again: cells of the seeking pass must not
        // outlive it where the new pass places fewer.
        composer.clearSheet();
        std::fill(m_cellTable.begin(), m_cellTable.end(), 0);
    }
    return composer.finishSheet(cellIndex, m_output);
}

}  // namespace

std::int32_t runSheet(const EngineOptions &options, const char *videoPath) {
    // The libraries print nothing.
    av_log_set_level(AV_LOG_QUIET);
    SheetRun run(options);
    return run.run(videoPath);
}

}  // namespace tavolix

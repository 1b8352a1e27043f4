// One run of the engine: output file, video set-up, first picture, layout,
// the sampling loop and the finished sheet.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/blank.h"
#include "engine/core.h"
#include "engine/handles.h"
#include "engine/picture.h"
#include "engine/process.h"
#include "engine/reader.h"
#include "engine/seek.h"
#include "engine/sheet.h"
#include "engine/tavolix.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tavolix {
namespace {

// The decoder skips non-reference frames (most B-frames), which spares their
// decoding; a cell takes the first picture decoded at or after its time.
constexpr AVDiscard kDiscardLevel = AVDISCARD_NONREF;
// Below this many pictures a second every picture is decoded: a still
// picture or a slide that is shown for minutes may well be one that no other
// picture refers to, and so few pictures cost nothing to decode.
constexpr double kSkipNonReferenceRate = 2.0;

// Demuxers that search by time stamps are sought this many seconds before a
// target and read on to the key frame wanted: more than the decoding delay
// that B-frames give a key picture, less than most groups of pictures.
constexpr double kSearchLeadSeconds = 1.0;

// The largest picture decoded, in pixels: DCI 8K (8192 x 4320) with room for
// coded sizes rounded up to whole blocks. A larger picture is refused by the
// decoder before anything is allocated for it and gives no picture, so it is
// passed over like a blank one; a crafted file cannot make a picture cost
// gigabytes.
constexpr std::int64_t kMaxPicturePixels = TAVOLIX_MAX_PICTURE_PIXELS;

// What an exact picture may cost: the pictures to decode from where decoding
// can start times their size in pixels. Measured where this was set: 1080p
// H.264 decodes at about 2.2 ms a picture on one core (1.1 ns a pixel), and
// a key-frame cell (seek, one picture, scaling) costs about 15 ms. 2500
// pictures at 1080p, 100 s of 25 fps video or about 5.5 s of one core (some
// 3 s with frame threads on two), cover a group of pictures of any common
// encoder setting many times over, and each cell of the default 2 x 3 sheet
// of a ten-minute 1080p video with a single key frame (85 s apart, 44 s for
// the sheet on a busy two-core machine); beyond it a cell is left out rather
// than make one sheet take minutes.
constexpr double kExactPixelBudget = 2500.0 * 1920.0 * 1080.0;
// An exact picture decoded with frame threads where it costs more than this
// (pictures times pixels): about what opening a frame-threaded decoder costs
// (150 ms where 1080p pictures take 2.2 ms, half of that with two threads).
constexpr double kFrameThreadPixels = 150.0 * 1920.0 * 1080.0;

// The work of one call is bounded whatever the file says of itself. Exact
// pictures: this many cells' budgets for the whole sheet, which covers the
// longest sheet the budget was set for (each cell of a ten-minute 1080p
// video with a single key frame, decoded on from cell to cell: 15000
// pictures) and bounds the rest to some 45 s of one core. Blank pictures
// tried again: this many a cell on average, what the blank rule allows at a
// step of 200 s (19), so that sheets of long stretches of black give up
// after some 20 seeks a cell instead of one every 10 s of the step.
constexpr double kExactCallBudgets = 8.0;
constexpr std::int64_t kBlankTriesPerCell = 20;

// True when both paths name one existing file (also through links).
bool sameFile(const char *a, const char *b) {
    struct stat sa {};
    struct stat sb {};
    return a != nullptr && b != nullptr && ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Probing the streams before the first picture reads at most this much of
// the file and of its running time (FFmpeg's own defaults, set here so that
// they hold whatever the library's build says).
constexpr std::int64_t kProbeBytes = 5000000;
constexpr std::int64_t kProbeMicroseconds = 5000000;
// Video streams probed when choosing the sheet's video: files with more are
// made for tests of players, and their first ones are the ones to show.
constexpr unsigned kProbedVideoStreams = 8;
// The container's running time is kept while it differs from the video
// stream's by at most this many seconds or this share of it (audio that
// outlasts the pictures a little, a last picture's length).
constexpr double kDurationSlack = 2.0;
constexpr double kDurationShare = 0.02;

// A picture attached to the file (cover art, a thumbnail) rather than video.
bool isAttachedPicture(const AVStream *stream) {
    return (stream->disposition & (AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS)) !=
           0;
}

bool isVideoCandidate(const AVStream *stream) {
    return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isAttachedPicture(stream);
}

// Marks video streams beyond the first few as discarded, so that probing
// does not open a decoder for each of hundreds. Streams of other kinds are
// probed as usual: a stream that probing cannot learn about makes it read on
// to its byte limit, which demuxers of many streams pay for per packet.
void keepOnlyVideoCandidates(AVFormatContext *format) {
    unsigned videos = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream *stream = format->streams[i];
        if (isVideoCandidate(stream) && ++videos > kProbedVideoStreams) {
            stream->discard = AVDISCARD_ALL;
        }
    }
}

// Packets read from the start of the file to tell video from a single
// picture carried as a track (cover art that is not marked as attached).
constexpr int kCountedPackets = 200;

// The stream a player would play: FFmpeg's choice of the best video stream
// among the probed ones that are not attached pictures, and of those, when
// one holds more than a single picture in the first packets of the file,
// among those that do; -1 when there is none.
int mainVideoStream(AVFormatContext *format, LookAhead &look) {
    std::vector<int> candidates;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->discard != AVDISCARD_ALL &&
            isVideoCandidate(format->streams[i])) {
            candidates.push_back(static_cast<int>(i));
        }
    }
    if (candidates.size() > 1) {
        const std::vector<int> counts = look.countPackets(candidates, kCountedPackets);
        std::vector<int> moving;
        for (std::size_t k = 0; k < candidates.size(); ++k) {
            if (counts[k] > 1) {
                moving.push_back(candidates[k]);
            }
        }
        if (!moving.empty()) {
            candidates = moving;
        }
    }
    if (candidates.empty()) {
        return -1;
    }
    const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return std::find(candidates.begin(), candidates.end(), best) != candidates.end()
               ? best
               : candidates.front();
}

// "No picture yet" for the time stamps of the sampling loop.
constexpr std::int64_t kNoTicks = std::numeric_limits<std::int64_t>::min();

// Sequential reading pays per second of video decoded: rate of decoding in
// seconds of video per 30 seconds of work, by display width.
int decodeRate(std::int32_t displayWidth) {
    if (displayWidth <= 384) {
        return 500;
    }
    if (displayWidth <= 768) {
        return 80;
    }
    return 30;
}

// Where the last seek of a sample put the demuxer: the key frame found from
// `from`, at or after it, or before it when there is none after it.
struct Landing {
    bool valid = false;
    std::int64_t from = 0;
    std::int64_t key = 0;
    bool before = false;
};

// Everything one run creates. Members are destroyed in reverse order of
// declaration, which is the clean-up order: the sheet image, the output file
// (closed, and deleted unless written), the converter with its scaler, the
// cell picture's buffer, the decoded-picture frames, the decoders, the
// input, the cell table.
class SheetRun {
public:
    SheetRun(const EngineOptions &options, const ReadingChoices &choices, RunReport *report)
        : m_options(options), m_choices(choices), m_report(report) {}
    std::int32_t run(const char *videoPath);

private:
    std::int32_t openVideo(const char *videoPath);
    std::int32_t openDecoder(DecoderPtr &decoder, bool frameThreads) const;
    std::int32_t openForward(bool frameThreads);
    AVDiscard skipLevel() const;
    std::int32_t setUpConversion();
    std::int32_t convert(const AVFrame *picture);
    std::int32_t sample();
    int keyRead(std::int64_t target, std::int64_t &ticks);
    bool knownLanding(std::int64_t target, Landing &landing) const;
    bool noKeyBetween(std::int64_t after, std::int64_t upTo) const;
    int exactPicture(std::int64_t target, std::int64_t nextTarget, std::int64_t shownLast,
                     std::int64_t &ticks, const AVFrame *&shown, bool &ended);
    std::int32_t seekAhead(std::int64_t target);
    std::int32_t restartFromTheStart();

    const EngineOptions &m_options;
    ReadingChoices m_choices;  // seeking ahead is given up when it fails
    RunReport *m_report;
    std::vector<std::int64_t> m_cellTable;
    std::vector<std::string> m_cellClocks;  // for the report only
    InputPtr m_input;
    const AVCodec *m_codec = nullptr;
    DecoderPtr m_decoder;
    DecoderPtr m_forwardDecoder;  // decoding forward: exact pictures, reading from the start
    PacketPtr m_packet;
    PacketPtr m_forwardPacket;
    FramePtr m_picture;
    FramePtr m_forwardPicture;
    FramePtr m_priorPicture;  // the forward decoder's picture before m_forwardPicture
    BufferPtr m_rgbBuffer;
    CellConverter m_converter;
    OutputFile m_output;
    ImagePtr m_sheet;

    ReadContext m_read;
    ReadContext m_forward;
    Timeline m_timeline;
    SheetLayout m_layout;
    // The stored picture's display size, by which decoding costs; the cells
    // show it turned.
    std::int32_t m_displayWidth = 0;
    std::int32_t m_displayHeight = 0;
    Orientation m_orientation;
    double m_frameRate = 25.0;  // pictures a second, for the cost of decoding forward
    bool m_searchesByTime = false;  // the demuxer finds times by searching, not in an index

    // The forward decoder is live while the demuxer stands right after the
    // last packet it decoded; its last picture's time.
    bool m_forwardLive = false;
    bool m_forwardFrameThreads = false;  // the forward decoder decodes with frame threads
    double m_forwardSpent = 0.0;    // exact pictures: pictures decoded times pixels, this call
    std::int64_t m_blankTries = 0;  // blank pictures tried again, this call
    std::int64_t m_forwardTicks = AV_NOPTS_VALUE;
    std::int64_t m_priorTicks = kNoTicks;  // time of m_priorPicture
    Landing m_landing;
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
    // Probing decoded the first pictures and left their size, shape and
    // format in the stream's parameters; only where it could not (a size
    // over the bound) is the first picture decoded for them.
    const AVRational notedRatio = m_decoder->sample_aspect_ratio;
    if (m_decoder->width <= 0 || m_decoder->height <= 0 || m_decoder->pix_fmt == AV_PIX_FMT_NONE) {
        std::int64_t ticks = 0;
        const int first = readPicture(m_read, m_picture.get(), ticks, false, true);
        if (first == 0) {
            return TAVOLIX_E_NOTHING_PLACED;
        }
        if (first < 0) {
            return TAVOLIX_E_NO_PICTURE;
        }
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
    // A picture shown turned a quarter is planned in its turned size.
    m_layout = m_orientation.transpose
                   ? planLayout(m_options, span, m_displayHeight, m_displayWidth)
                   : planLayout(m_options, span, m_displayWidth, m_displayHeight);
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
    if (videoPath == nullptr) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    AVDictionary *openOptions = nullptr;
    av_dict_set_int(&openOptions, "probesize", kProbeBytes, 0);
    av_dict_set_int(&openOptions, "analyzeduration", kProbeMicroseconds, 0);
    const int opened = avformat_open_input(&format, videoPath, nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (opened < 0) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    m_input.reset(format);
    m_input->flags |= AVFMT_FLAG_GENPTS;
    // Video streams beyond the first few are not probed.
    keepOnlyVideoCandidates(m_input.get());
    // Reading the stream information decodes pictures too: the same bound
    // on their size holds there.
    std::vector<AVDictionary *> streamOptions(m_input->nb_streams, nullptr);
    for (AVDictionary *&options : streamOptions) {
        av_dict_set_int(&options, "max_pixels", kMaxPicturePixels, 0);
    }
    const int info = avformat_find_stream_info(
        m_input.get(), streamOptions.empty() ? nullptr : streamOptions.data());
    for (AVDictionary *&options : streamOptions) {
        av_dict_free(&options);
    }
    if (info < 0) {
        return TAVOLIX_E_STREAM_INFO;
    }

    // A second demuxer on the file tells which stream is video and where it
    // ends; without one (a file that cannot be opened twice) the container's
    // word is taken.
    LookAhead look;
    look.open(m_input.get(), videoPath);
    const int streamIndex = mainVideoStream(m_input.get(), look);
    if (streamIndex < 0) {
        return TAVOLIX_E_NO_VIDEO;
    }
    // From here on the demuxer hands out the chosen stream's packets only.
    for (unsigned i = 0; i < m_input->nb_streams; ++i) {
        if (static_cast<int>(i) != streamIndex) {
            m_input->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    AVStream *stream = m_input->streams[streamIndex];
    m_codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (m_codec == nullptr) {
        return TAVOLIX_E_NO_DECODER;
    }
    m_read.format = m_input.get();
    m_read.streamIndex = streamIndex;
    m_searchesByTime = searchesByTimeStamps(m_input.get(), stream);
    // The mean rate counts the pictures of a variable-rate stream best.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = av_guess_frame_rate(m_input.get(), stream, nullptr);
    }
    if (rate.num > 0 && rate.den > 0) {
        m_frameRate = av_q2d(rate);
    }
    // Slice threads only: sampling by seeking decodes single pictures.
    if (const std::int32_t rc = openDecoder(m_decoder, false); rc != TAVOLIX_OK) {
        return rc;
    }
    m_picture.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_picture || !m_packet) {
        return TAVOLIX_E_FRAME_ALLOC;
    }
    m_read.decoder = m_decoder.get();
    m_read.packet = m_packet.get();

    m_timeline.timeBase = stream->time_base;
    if (m_timeline.timeBase.num <= 0 || m_timeline.timeBase.den <= 0) {
        return TAVOLIX_E_STREAM_INFO;
    }
    // The start: the video stream's first picture, else the container's.
    if (stream->start_time != AV_NOPTS_VALUE) {
        m_timeline.startOffset = m_timeline.seconds(stream->start_time);
    } else if (m_input->start_time != AV_NOPTS_VALUE) {
        m_timeline.startOffset = m_input->start_time / 1000000.0;
    }
    // Running time: the video stream's own, measured from its last picture,
    // where the container gives none or one that does not match it; else the
    // container's, else an estimate from size and bit rate.
    const double stated =
        m_input->duration == AV_NOPTS_VALUE ? -1.0 : m_input->duration / 1000000.0;
    double measured = -1.0;
    const double slack = std::max(kDurationSlack, kDurationShare * stated);
    const std::int64_t end =
        look.streamEnd(streamIndex,
                       stated > 0 ? m_timeline.ticks(m_timeline.startOffset + stated)
                                  : AV_NOPTS_VALUE,
                       m_timeline.ticks(slack) / 2);
    if (end != AV_NOPTS_VALUE) {
        measured = m_timeline.seconds(end) - m_timeline.startOffset;
    }
    double duration = stated;
    if (measured > 0 && (stated <= 0 || std::fabs(stated - measured) >
                                            std::max(kDurationSlack, kDurationShare * measured))) {
        duration = measured;
    }
    if (duration <= 0) {
        duration = estimateDuration(m_input.get(), streamIndex);
    }
    if (duration <= 0) {
        return TAVOLIX_E_NO_DURATION;
    }
    m_timeline.duration = duration;
    std::size_t matrixSize = 0;
    const std::uint8_t *matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix != nullptr && matrixSize >= 9 * sizeof(std::int32_t)) {
        m_orientation = orientationFor(reinterpret_cast<const std::int32_t *>(matrix));
    }
    return TAVOLIX_OK;
}

std::int32_t SheetRun::openDecoder(DecoderPtr &decoder, bool frameThreads) const {
    const AVStream *stream = m_input->streams[m_read.streamIndex];
    decoder.reset(avcodec_alloc_context3(m_codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return TAVOLIX_E_OPEN_DECODER;
    }
    // A size read from an enormous first picture would keep the decoder from
    // opening: the pictures give their own sizes, and it refuses such ones.
    if (static_cast<std::int64_t>(decoder->width) * decoder->height > kMaxPicturePixels) {
        decoder->width = decoder->height = 0;
        decoder->coded_width = decoder->coded_height = 0;
    }
    decoder->pkt_timebase = stream->time_base;
    decoder->skip_frame = skipLevel();
    decoder->max_pixels = kMaxPicturePixels;
    // Frame threads hold a picture back until several more packets are
    // decoded, which pays only when decoding forward; slice threading gives
    // the same pictures.
    decoder->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    decoder->thread_count = 0;
    if (avcodec_open2(decoder.get(), m_codec, nullptr) < 0) {
        return TAVOLIX_E_OPEN_DECODER;
    }
    return TAVOLIX_OK;
}

AVDiscard SheetRun::skipLevel() const {
    return m_frameRate >= kSkipNonReferenceRate ? kDiscardLevel : AVDISCARD_DEFAULT;
}

// The forward decoder is opened when it is first needed, on the demuxer of
// the seeking reads: with slice threads only for the short decodes of exact
// cells, since opening frame threads costs as much as decoding some hundred
// pictures; again with frame threads (where the run's choices allow them)
// once a long decode is due. It is reopened only between decodes (after a
// seek), where a new decoder gives the same pictures.
std::int32_t SheetRun::openForward(bool frameThreads) {
    frameThreads = frameThreads && m_choices.frameThreads;
    if (m_forwardDecoder && (m_forwardFrameThreads || !frameThreads)) {
        return TAVOLIX_OK;
    }
    if (const std::int32_t rc = openDecoder(m_forwardDecoder, frameThreads); rc != TAVOLIX_OK) {
        return rc;
    }
    m_forwardFrameThreads = frameThreads;
    m_forward.decoder = m_forwardDecoder.get();
    if (m_forwardPicture) {
        return TAVOLIX_OK;
    }
    m_forwardPicture.reset(av_frame_alloc());
    m_priorPicture.reset(av_frame_alloc());
    m_forwardPacket.reset(av_packet_alloc());
    if (!m_forwardPicture || !m_priorPicture || !m_forwardPacket) {
        return TAVOLIX_E_FRAME_ALLOC;
    }
    m_forward.format = m_input.get();
    m_forward.streamIndex = m_read.streamIndex;
    m_forward.decoder = m_forwardDecoder.get();
    m_forward.packet = m_forwardPacket.get();
    m_forward.skipBefore = skipLevel();
    return TAVOLIX_OK;
}

std::int32_t SheetRun::setUpConversion() {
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
    const AVCodecParameters *parameters = m_input->streams[m_read.streamIndex]->codecpar;
    StreamColour colour;
    colour.space = colourTag(parameters->color_space);
    colour.range = colourTag(parameters->color_range);
    colour.transfer = colourTag(parameters->color_trc);
    colour.primaries = colourTag(parameters->color_primaries);
    ConversionChoices choices;
    choices.oneField = m_choices.oneField;
    choices.toneMap = m_choices.toneMap;
    return m_converter.setUp(width, height, m_orientation, colour, choices, m_decoder->width,
                             m_decoder->height, m_decoder->pix_fmt);
}

std::int32_t SheetRun::convert(const AVFrame *picture) {
    return m_converter.convert(picture, m_rgbBuffer.get());
}

// A seeking read: the key frame the demuxer lands on for `target`, in
// m_picture. 1: a picture; 0: the end of the input; -1: no picture for 1000
// packets; kSeekFailed: every way of seeking failed.
constexpr int kSeekFailed = -2;

int SheetRun::keyRead(std::int64_t target, std::int64_t &ticks) {
    m_forwardLive = false;
    if (m_forward.holding) {
        av_packet_unref(m_forward.packet);
        m_forward.holding = false;
    }
    int attempt = 0;
    int found = 0;
    if (m_searchesByTime) {
        found = seekKeyAtOrAfter(m_read, target, m_timeline.ticks(kSearchLeadSeconds),
                                 m_timeline.ticks(m_timeline.startOffset));
        attempt = found > 0 ? 1 : 0;
    }
    if (found <= 0) {
        if (seekNear(m_read.format, m_read.streamIndex, target, 0, m_timeline, &attempt) < 0) {
            return kSeekFailed;
        }
        avcodec_flush_buffers(m_decoder.get());
    }
    const Landing previous = m_landing;
    m_landing.valid = false;
    const int r = readPicture(m_read, m_picture.get(), ticks, true, false, true);
    if (r > 0) {
        m_landing = Landing{true, target, ticks, attempt == 2};
        // The same key frame found from an earlier target: no key frame lies
        // between that target and it either.
        if (previous.valid && !previous.before && !m_landing.before && previous.key == ticks &&
            previous.from < target) {
            m_landing.from = previous.from;
        }
    }
    return r;
}

// Where a seek to `target` would land, known without seeking from the last
// seek: within the stretch before the key frame it found, or past the last
// key frame. Only worth knowing while the forward decoder could decode on.
bool SheetRun::knownLanding(std::int64_t target, Landing &landing) const {
    if (!m_forwardLive || !m_landing.valid || target <= m_landing.from) {
        return false;
    }
    if (!m_landing.before && target > m_landing.key) {
        return false;
    }
    landing = m_landing;
    landing.from = target;
    return true;
}

// True when the last seek showed that no key frame lies in (after, upTo].
bool SheetRun::noKeyBetween(std::int64_t after, std::int64_t upTo) const {
    if (!m_landing.valid) {
        return false;
    }
    if (m_landing.before) {
        return after >= m_landing.key;
    }
    return after >= m_landing.from - 1 && upTo < m_landing.key;
}

// The picture shown at `target`, decoded forward with the forward decoder: on
// from its last picture when no key frame lies between, else from the key
// frame before the target. That is the first picture at or after the target,
// but where that one lies past the middle between the target and the next
// sample time `nextTarget` (a still picture, a slide shown for minutes), the
// picture before it, which is still on screen at the target, as long as it
// is later than the last cell's picture `shownLast`; at the end of the input
// the last picture likewise. 1: the picture is in `shown`, its time in
// `ticks`; 0: it would cost more than the budget, or the input ends before
// it (`ended`); a negative engine code on failure.
int SheetRun::exactPicture(std::int64_t target, std::int64_t nextTarget, std::int64_t shownLast,
                           std::int64_t &ticks, const AVFrame *&shown, bool &ended) {
    ended = false;
    if (const std::int32_t rc = openForward(false); rc != TAVOLIX_OK) {
        return rc;
    }
    const bool decodeOn = m_forwardLive && m_forwardTicks != AV_NOPTS_VALUE &&
                          m_forwardTicks < target && noKeyBetween(m_forwardTicks, target);
    std::int64_t from = m_forwardTicks;
    if (!decodeOn) {
        m_forwardLive = false;
        m_forwardTicks = AV_NOPTS_VALUE;
        m_priorTicks = kNoTicks;
        from = seekKeyBefore(m_forward, target,
                             m_searchesByTime ? m_timeline.ticks(kSearchLeadSeconds) : 0);
        if (from == AV_NOPTS_VALUE || from > target) {
            return 0;
        }
    }
    // The picture before the one decoded last, while it is newer than the
    // last cell's.
    const auto takePrior = [&]() {
        if (m_priorTicks == kNoTicks || m_priorTicks <= shownLast) {
            return false;
        }
        ticks = m_priorTicks;
        shown = m_priorPicture.get();
        return true;
    };
    const double pictures = m_timeline.seconds(target - from) * m_frameRate;
    const double pixels = static_cast<double>(m_decoder->width) * m_decoder->height;
    const double budget =
        m_choices.exactPixelBudget >= 0 ? m_choices.exactPixelBudget : kExactPixelBudget;
    const double cost = pictures * pixels;
    if (cost > budget || m_forwardSpent + cost > budget * kExactCallBudgets) {
        return 0;  // a held key packet is dropped by the next seek
    }
    m_forwardSpent += cost;
    if (!decodeOn && cost > kFrameThreadPixels) {
        if (const std::int32_t rc = openForward(true); rc != TAVOLIX_OK) {
            return rc;
        }
    }
    m_forwardLive = true;
    m_forward.decodeAllFrom = target;
    for (bool first = !decodeOn;; first = false) {
        std::int64_t t = 0;
        if (m_forwardTicks != AV_NOPTS_VALUE) {
            av_frame_unref(m_priorPicture.get());
            av_frame_move_ref(m_priorPicture.get(), m_forwardPicture.get());
            m_priorTicks = m_forwardTicks;
        }
        const int r = readPicture(m_forward, m_forwardPicture.get(), t, false, false);
        if (r == 0) {
            m_forwardLive = false;
            ended = true;
            return takePrior() ? 1 : 0;
        }
        if (r < 0) {
            return TAVOLIX_E_NO_PICTURE;
        }
        // Pictures after a key frame that gave no picture of its own (one
        // refused for its size) would be decoded from what it left behind.
        if (first && !m_forward.keyHidden && m_forwardPicture->key_frame == 0 &&
            m_forwardPicture->pict_type != AV_PICTURE_TYPE_I) {
            m_forwardLive = false;
            return 0;
        }
        m_forwardTicks = t;
        if (t >= target) {
            if (t - target > (nextTarget - target) / 2 && takePrior()) {
                return 1;
            }
            ticks = t;
            shown = m_forwardPicture.get();
            return 1;
        }
    }
}

// Reading from the start: the key frame before a target more than a
// key-frame interval past the last picture, instead of every picture up to
// it. Decoding from a key frame gives the pictures after it exactly as
// decoding from the start does.
std::int32_t SheetRun::seekAhead(std::int64_t target) {
    const std::int64_t last = m_forwardTicks;
    const std::int64_t interval = m_forward.keyInterval;
    if (!m_choices.seekAhead || last == AV_NOPTS_VALUE || interval <= 0 ||
        target - last <= interval) {
        return TAVOLIX_OK;
    }
    // Demuxers that seek by time stamps alone may land past the key frame
    // wanted: then further back, and from the start as the last resort.
    const std::int64_t key = seekKeyBefore(m_forward, target, interval);
    if (key == AV_NOPTS_VALUE || key > target) {
        m_choices.seekAhead = false;
        return restartFromTheStart();
    }
    m_forwardTicks = AV_NOPTS_VALUE;
    if (m_report != nullptr) {
        ++m_report->seeksAhead;
    }
    return TAVOLIX_OK;
}

std::int32_t SheetRun::restartFromTheStart() {
    if (const std::int32_t rc = openForward(true); rc != TAVOLIX_OK) {
        return rc;
    }
    if (m_forward.holding) {
        av_packet_unref(m_forward.packet);
        m_forward.holding = false;
    }
    // The key frame before the first picture: where an edit list hides the
    // start of the stream, that key frame lies before time 0. A second
    // earlier, since demuxers that seek by decoding times (MPEG-TS) would
    // otherwise take the first picture's time for a later one's.
    const std::int64_t before = m_timeline.ticks(m_timeline.startOffset - 1.0);
    if (av_seek_frame(m_forward.format, m_forward.streamIndex, before, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(m_forward.format, m_forward.streamIndex, 0, 0);
    }
    avcodec_flush_buffers(m_forwardDecoder.get());
    m_forward.lastKeyTicks = AV_NOPTS_VALUE;
    m_forwardTicks = AV_NOPTS_VALUE;
    m_forwardLive = false;
    m_landing.valid = false;
    return TAVOLIX_OK;
}

std::int32_t SheetRun::sample() {
    SheetComposer composer(m_options, m_layout, m_timeline, m_sheet, m_cellTable);
    composer.recordClocks(m_report != nullptr ? &m_cellClocks : nullptr);
    const int num = m_timeline.timeBase.num;
    const int den = m_timeline.timeBase.den;
    const std::int32_t step = m_layout.step;  // whole seconds: the blank rule, the accuracy check
    const std::int32_t nudge = nudgeSeconds(step);
    const std::int64_t startTicks = m_timeline.ticks(m_timeline.startOffset);
    const std::int64_t endTicks = m_timeline.ticks(m_timeline.startOffset + m_timeline.duration);
    // Sample times lie the exact step apart, so that the last reaches the end.
    const double stepTicks = m_timeline.realTicks(m_layout.stepSeconds);
    const std::int64_t plannedCells = static_cast<std::int64_t>(m_layout.columns) * m_layout.rows;
    bool seekMode = true;
    int exactCells = 0;

    std::int64_t cellIndex = 0;
    for (;;) {  // once more from the set-up when seeking is given up
        std::int64_t baseTicks =
            m_timeline.ticks(m_layout.stepSeconds + m_timeline.startOffset + m_options.skipBegin);
        std::int64_t offsetTicks = 0;
        std::int64_t retries = 0;
        // No picture yet: before every time, also the negative ones of a
        // clock counted on across its wrap.
        std::int64_t lastTicks = kNoTicks;
        std::int64_t prevTicks = kNoTicks;
        std::int64_t current = -1;
        std::int64_t cellCount = plannedCells;
        cellIndex = 0;
        bool restart = false;
        bool endOfInput = false;  // the end of the input ends the loop, not the run
        bool noLaterPicture = false;

        while (cellIndex < cellCount && !noLaterPicture) {
            std::int64_t target = std::max(baseTicks + offsetTicks, startTicks);
            bool drop = lastTicks > target && retries == 0;
            const AVFrame *picture = m_picture.get();
            bool placedExact = false;  // the picture was decoded forward to the target
            if (!drop) {
                if (target <= prevTicks) {
                    target = prevTicks + 1;
                }
                if (target > endTicks) {
                    break;
                }
                if (seekMode) {
                    // The key frame a seek lands on, read, or known from the
                    // last seek while the cell may be decoded on to instead.
                    Landing landing;
                    bool keyInPicture = false;
                    if (!knownLanding(target, landing)) {
                        const int r = keyRead(target, current);
                        if (r == kSeekFailed) {
                            return TAVOLIX_E_SEEK;
                        }
                        if (r < 0) {
                            return TAVOLIX_E_NO_PICTURE;
                        }
                        if (r == 0) {
                            endOfInput = true;
                            break;
                        }
                        landing = m_landing;
                        keyInPicture = true;
                    }
                    const std::int64_t key = landing.key;
                    current = key;

                    // The first cells show whether seeking lands near its targets.
                    if (cellIndex <= 4) {
                        const double overshoot = static_cast<double>(key - target) * num / den;
                        const bool good = (step > 14 && overshoot <= 15) ||
                                          (-step < overshoot && overshoot < step);
                        if (!good) {
                            const std::int64_t cost =
                                static_cast<std::int64_t>(step) * 30 / decodeRate(m_displayWidth);
                            if (cost <= 2 && cost * plannedCells <= 120) {
                                seekMode = false;
                                restart = true;
                                break;
                            }
                        }
                    }

                    // A key frame that is the previous cell's picture, or that
                    // lies past the middle between the target and the next
                    // sample time (where it would sit beside the next cell,
                    // or take its place), gives way to the exact picture at
                    // the target; so does one before the target, past the
                    // last key frame. The last cell's next sample time is one
                    // step on, as for any other.
                    const std::int64_t nextTarget = std::max(
                        static_cast<std::int64_t>(static_cast<double>(baseTicks) + stepTicks),
                        startTicks);
                    const bool usedKey = key == lastTicks && retries == 0;
                    const bool farKey = key - target > (nextTarget - target) / 2;
                    const bool keyFits = !landing.before && !usedKey && !farKey;
                    bool exact = false;
                    if (!keyFits) {
                        bool ended = false;
                        const int r = exactPicture(target, nextTarget, lastTicks, current,
                                                   picture, ended);
                        if (r < 0) {
                            return r;
                        }
                        exact = r > 0;
                        noLaterPicture = ended;
                    }
                    if (exact) {
                        placedExact = true;
                    } else if (landing.before ? key > lastTicks : !usedKey) {
                        // The key frame itself, where it is a new picture.
                        if (!keyInPicture) {
                            const int r = keyRead(target, current);
                            if (r == kSeekFailed) {
                                return TAVOLIX_E_SEEK;
                            }
                            if (r < 0) {
                                return TAVOLIX_E_NO_PICTURE;
                            }
                            if (r == 0) {
                                endOfInput = true;
                                break;
                            }
                        }
                        current = m_landing.key;
                        picture = m_picture.get();
                    } else {
                        drop = true;
                        // A key frame behind the pictures shown so far must not
                        // pull the next sample times back.
                        current = std::max(current, prevTicks);
                    }
                } else {
                    if (const std::int32_t rc = seekAhead(target); rc != TAVOLIX_OK) {
                        return rc;
                    }
                    current = kNoTicks;
                    m_forward.decodeAllFrom = target;
                    while (target > current) {
                        std::int64_t ticks = 0;
                        const int r =
                            readPicture(m_forward, m_forwardPicture.get(), ticks, false, false);
                        if (r < 0) {
                            return TAVOLIX_E_NO_PICTURE;
                        }
                        if (r == 0) {
                            endOfInput = true;
                            break;
                        }
                        current = ticks;
                        m_forwardTicks = ticks;
                    }
                    if (endOfInput) {
                        break;
                    }
                    picture = m_forwardPicture.get();
                }
            }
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
                    offsetTicks =
                        m_timeline.ticks(static_cast<double>(nudge) * static_cast<double>(retries));
                    ++m_blankTries;
                    if (blankRetryExhausted(step, nudge, static_cast<int>(retries), num, den) ||
                        m_blankTries > kBlankTriesPerCell * plannedCells) {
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
                    exactCells += placedExact ? 1 : 0;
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
        // Reading from the start again, with the forward decoder opened for
        // it: cells of the seeking pass must not outlive it where the new
        // pass places fewer.
        if (const std::int32_t rc = restartFromTheStart(); rc != TAVOLIX_OK) {
            return rc;
        }
        m_forward.keyInterval = 0;
        exactCells = 0;
        composer.clearSheet();
        std::fill(m_cellTable.begin(), m_cellTable.end(), 0);
    }
    if (m_report != nullptr) {
        m_report->cellTicks.assign(
            m_cellTable.begin(),
            m_cellTable.begin() +
                std::min<std::int64_t>(cellIndex, static_cast<std::int64_t>(m_cellTable.size())));
        m_report->cellClocks.assign(
            m_cellClocks.begin(),
            m_cellClocks.begin() +
                std::min<std::int64_t>(cellIndex, static_cast<std::int64_t>(m_cellClocks.size())));
        m_report->timeBaseNum = num;
        m_report->timeBaseDen = den;
        m_report->startOffset = m_timeline.startOffset;
        m_report->step = step;
        m_report->stepSeconds = m_layout.stepSeconds;
        m_report->duration = m_timeline.duration;
        m_report->blankTries = m_blankTries;
        m_report->readFromStart = !seekMode;
        m_report->exactCells = exactCells;
    }
    return composer.finishSheet(cellIndex, m_output);
}

}  // namespace

std::int32_t runSheet(const EngineOptions &options, const char *videoPath,
                      const ReadingChoices &choices, RunReport *report) {
    prepareProcess();
    SheetRun run(options, choices, report);
    return run.run(videoPath);
}

}  // namespace tavolix

// Opening a video for a run: the input probed, the main video stream and
// its decoder, its clock and running time, and the picture's size.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/run.h"
#include "engine/tavolix.h"

#include "base/Cpus.h"

#include <algorithm>
#include <cmath>
#include <string_view>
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

// The largest picture decoded, in pixels: DCI 8K (8192 x 4320) with room for
// coded sizes rounded up to whole blocks. A larger picture is refused by the
// decoder before anything is allocated for it and gives no picture, so it is
// passed over like a blank one; a crafted file cannot make a picture cost
// gigabytes.
constexpr std::int64_t kMaxPicturePixels = TAVOLIX_MAX_PICTURE_PIXELS;

// Probing the streams before the first picture reads at most this much of
// the file and of its running time (FFmpeg's own defaults, set here so that
// they hold whatever the library's build says).
constexpr std::int64_t kProbeBytes = 5000000;
constexpr std::int64_t kProbeMicroseconds = 5000000;
// Video streams probed when choosing the sheet's video: files with more are
// made for tests of players, and their first ones are the ones to show.
constexpr unsigned kProbedVideoStreams = 8;
// Sound streams probed: as many as a film with its dubbed languages holds.
// Probing opens a decoder for each sound stream it learns about (some 600 KB
// for AAC), all at once, so a file of hundreds of them would cost hundreds
// of megabytes before its first picture, for streams the sheet never reads.
constexpr unsigned kProbedSoundStreams = 8;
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

// Keeps probing to the streams a sheet may need, for files of very many
// streams; files with no more than the first few of each kind are probed
// whole, as FFmpeg would.
// - Video streams beyond the first few are discarded: probing opens no
//   decoder for each of hundreds, and they are never chosen.
// - Sound streams beyond the first few are discarded and shown to probing as
//   data streams for its length (restoreHiddenStreams gives them back their
//   kind). Discarding alone is not enough: probing still opens a decoder for
//   every sound stream it knows nothing about, and, waiting for a packet of
//   each, it reads on to its byte limit in a pass over all streams per
//   packet. A data stream needs neither.
class ProbedStreams {
public:
    explicit ProbedStreams(AVFormatContext *format) : m_format(format) {
        unsigned videos = 0;
        unsigned sounds = 0;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            AVStream *stream = format->streams[i];
            if (isVideoCandidate(stream) && ++videos > kProbedVideoStreams) {
                stream->discard = AVDISCARD_ALL;
            } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
                       ++sounds > kProbedSoundStreams) {
                stream->discard = AVDISCARD_ALL;
                stream->codecpar->codec_type = AVMEDIA_TYPE_DATA;
                m_hidden.push_back(i);
            }
        }
    }
    ~ProbedStreams() { restoreHiddenStreams(); }
    ProbedStreams(const ProbedStreams &) = delete;
    ProbedStreams &operator=(const ProbedStreams &) = delete;

    // The hidden sound streams are sound again (and stay discarded).
    void restoreHiddenStreams() {
        for (const unsigned i : m_hidden) {
            m_format->streams[i]->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        }
        m_hidden.clear();
    }

private:
    AVFormatContext *m_format;
    std::vector<unsigned> m_hidden;
};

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

}  // namespace

std::int32_t SheetRun::openVideo(const char *videoPath) {
    if (const std::int32_t rc = probeInput(videoPath); rc != TAVOLIX_OK) {
        return rc;
    }
    // A second demuxer on the file tells which stream is video and where it
    // ends; without one (a file that cannot be opened twice) the container's
    // word is taken.
    LookAhead look;
    const std::string again = m_video.reopenName();
    look.open(m_input.get(), again.c_str());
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
    if (const std::int32_t rc = openStream(streamIndex); rc != TAVOLIX_OK) {
        return rc;
    }
    // Matroska reads its cues at its first seek: read now, they place the
    // key frames from the first sample on.
    if (std::string_view(m_input->iformat->name).find("matroska") != std::string_view::npos) {
        const AVStream *video = m_input->streams[streamIndex];
        av_seek_frame(m_input.get(), streamIndex,
                      video->start_time != AV_NOPTS_VALUE ? video->start_time : 0,
                      AVSEEK_FLAG_BACKWARD);
    }
    const std::int32_t measured = measureRunningTime(look);
    m_lookAheadBytes = look.bytesRead();
    if (measured != TAVOLIX_OK) {
        return measured;
    }
    const AVStream *stream = m_input->streams[streamIndex];
    std::size_t matrixSize = 0;
    const std::uint8_t *matrix =
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix != nullptr && matrixSize >= 9 * sizeof(std::int32_t)) {
        m_orientation = orientationFor(reinterpret_cast<const std::int32_t *>(matrix));
    }
    return TAVOLIX_OK;
}

std::int32_t SheetRun::probeInput(const char *videoPath) {
    // The path names a local file (engine/input.h); it reaches the demuxer
    // only as the hint of the container's kind that its ending gives. Every
    // other file a demuxer opens (a playlist's parts) is a local file too.
    if (!m_video.open(videoPath)) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    AVFormatContext *format = avformat_alloc_context();
    if (format == nullptr) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    format->pb = m_video.io();
    Dictionaries openOptions(1);
    av_dict_set_int(&openOptions.all[0], "probesize", kProbeBytes, 0);
    av_dict_set_int(&openOptions.all[0], "analyzeduration", kProbeMicroseconds, 0);
    av_dict_set(&openOptions.all[0], "protocol_whitelist", "file", 0);
    // On failure the context is freed by the call.
    const int opened = avformat_open_input(&format, videoPath, nullptr, &openOptions.all[0]);
    if (opened < 0) {
        return TAVOLIX_E_OPEN_INPUT;
    }
    m_input.reset(format);
    m_input->flags |= AVFMT_FLAG_GENPTS;
    // Streams beyond the first few of each kind are not probed.
    ProbedStreams probed(m_input.get());
    // Reading the stream information decodes pictures too: the same bound
    // on their size holds there.
    Dictionaries streamOptions(m_input->nb_streams);
    for (AVDictionary *&options : streamOptions.all) {
        av_dict_set_int(&options, "max_pixels", kMaxPicturePixels, 0);
    }
    const int info = avformat_find_stream_info(m_input.get(), streamOptions.data());
    probed.restoreHiddenStreams();
    if (info < 0) {
        return TAVOLIX_E_STREAM_INFO;
    }

    return TAVOLIX_OK;
}

// The chosen stream's decoder for seeking reads, its clock and its rate.
std::int32_t SheetRun::openStream(int streamIndex) {
    AVStream *stream = m_input->streams[streamIndex];
    m_codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (m_codec == nullptr) {
        return TAVOLIX_E_NO_DECODER;
    }
    m_read.format = m_input.get();
    m_read.streamIndex = streamIndex;
    m_searchesByTime = searchesByTimeStamps(m_input.get(), stream);
    m_clockMayJump = clockMayJump(m_input.get());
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
    return TAVOLIX_OK;
}

std::int32_t SheetRun::measureRunningTime(LookAhead &look) {
    const int streamIndex = m_read.streamIndex;
    // A clock that may jump (MPEG-TS, MPEG-PS) is surveyed: where it does,
    // the run reads on the running clock, whose end is the running time; the
    // container's counts the jumps. The survey reads the file's last
    // stretch, which tells where the video ends in any case.
    std::int64_t end = AV_NOPTS_VALUE;
    if (m_clockMayJump) {
        m_survey = look.surveyClock(streamIndex);
        end = m_survey.end;
        if (m_survey.clock.jumps() && end != AV_NOPTS_VALUE) {
            const double running = m_timeline.seconds(end) - m_timeline.startOffset;
            if (running > 0) {
                m_clock = std::move(m_survey.clock);
                m_read.clock = &m_clock;
                m_timeline.duration = running;
                return TAVOLIX_OK;
            }
            // A clock that does not run on to its end (a crafted file of
            // more joints than are followed) is not read on: the file's own
            // clock and end are taken, as for any file.
            end = AV_NOPTS_VALUE;
        }
    }
    // Running time: the video stream's own, measured from its last picture,
    // where the container gives none or one that does not match it; else the
    // container's, else an estimate from size and bit rate.
    const double stated =
        m_input->duration == AV_NOPTS_VALUE ? -1.0 : m_input->duration / 1000000.0;
    double measured = -1.0;
    const double slack = std::max(kDurationSlack, kDurationShare * stated);
    if (end == AV_NOPTS_VALUE) {
        end = look.streamEnd(
            streamIndex,
            stated > 0 ? m_timeline.ticks(m_timeline.startOffset + stated) : AV_NOPTS_VALUE,
            m_timeline.ticks(slack) / 2);
    }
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
    // One thread per processor the process may use, up to 16 as FFmpeg's
    // own count goes: that count follows the affinity mask but not a control
    // group's quota, and would start a thread per core of the machine in a
    // job given one of them.
    decoder->thread_count =
        static_cast<int>(std::min<std::size_t>(kadrello::availableCpuCount(), 16));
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
    m_forward.clock = &m_clock;
    m_forward.skipBefore = skipLevel();
    return TAVOLIX_OK;
}

// Probing decoded the first pictures and left their size, shape and format
// in the stream's parameters; only where it could not (a size over the
// bound) is the first picture decoded for them. The display size follows.
std::int32_t SheetRun::learnPictureSize() {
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
    return TAVOLIX_OK;
}

}  // namespace tavolix

// readPicture on a real stream: picture times, key mode after a seek, and the
// pictures the decoder holds back until the end of the input.

#include "engine/reader.h"
#include "engine/seek.h"
#include "engine/handles.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tavolix;

// The video stream of a fixture with an open decoder that keeps every frame.
class OpenVideo : public ::testing::Test {
protected:
    void open(const std::string &name) {
        const std::string path = std::string(KADRELLO_FIXTURES_DIR) + "/" + name;
        AVFormatContext *format = nullptr;
        ASSERT_GE(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
        m_input.reset(format);
        ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        ASSERT_GE(index, 0);
        const AVStream *stream = format->streams[index];
        const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
        ASSERT_NE(codec, nullptr);
        m_decoder.reset(avcodec_alloc_context3(codec));
        ASSERT_GE(avcodec_parameters_to_context(m_decoder.get(), stream->codecpar), 0);
        m_decoder->pkt_timebase = stream->time_base;
        ASSERT_GE(avcodec_open2(m_decoder.get(), codec, nullptr), 0);
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        m_context.format = format;
        m_context.streamIndex = index;
        m_context.decoder = m_decoder.get();
        m_context.packet = m_packet.get();
        m_timeBase = stream->time_base;
    }

    InputPtr m_input;
    DecoderPtr m_decoder;
    FramePtr m_frame;
    PacketPtr m_packet;
    ReadContext m_context;
    AVRational m_timeBase{1, 1};
};

// h264_audio.mp4 holds 12 s at 25 pictures a second with B-frames: in
// decoding order the packets' times jump back and forth.
TEST_F(OpenVideo, SequentialReadsGiveEveryPictureInPresentationOrder) {
    open("h264_audio.mp4");
    const std::int64_t frameTicks =
        av_rescale(1, m_timeBase.den, 25 * static_cast<std::int64_t>(m_timeBase.num));
    std::vector<std::int64_t> times;
    std::int64_t ticks = -1;
    int r = readPicture(m_context, m_frame.get(), ticks, false, true);
    while (r == 1) {
        times.push_back(ticks);
        EXPECT_EQ(ticks, m_frame->best_effort_timestamp);
        r = readPicture(m_context, m_frame.get(), ticks, false, false);
    }
    EXPECT_EQ(r, 0);
    // The pictures held back by the decoder come out at the end too.
    ASSERT_EQ(times.size(), 300u);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(times[i], static_cast<std::int64_t>(i) * frameTicks) << "picture " << i;
    }
    EXPECT_EQ(m_context.stats.reads, 300);
    EXPECT_DOUBLE_EQ(m_context.stats.meanPictures, 1.0);
    EXPECT_FALSE(m_context.stats.keyOnly);
}

std::int64_t ticksOf(double seconds, AVRational timeBase) {
    return static_cast<std::int64_t>(std::llround(seconds * timeBase.den / timeBase.num));
}

// Where a seek to a sample time lands and which picture the key-mode read
// after it gives. Past the last key frame the seek takes the key frame before
// the target: a frame of any other kind could not be decoded there.
struct SeekCase {
    const char *name;
    const char *video;
    double target;      // seconds after the start
    int attempt;        // the way of seeking that succeeds
    double keySeconds;  // the key frame read after it
};

class SeekNear : public OpenVideo, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(SeekNear, LandsOnAKeyFrameThatCanBeDecoded) {
    const SeekCase &c = GetParam();
    open(c.video);
    Timeline timeline;
    timeline.timeBase = m_timeBase;
    timeline.duration = m_input->duration / 1e6;
    timeline.startOffset = std::max<double>(0.0, m_input->start_time / 1e6);
    std::int64_t ticks = -1;
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, true), 1);
    int attempt = -1;
    ASSERT_GE(seekNear(m_input.get(), m_context.streamIndex,
                       ticksOf(c.target + timeline.startOffset, m_timeBase), 0, timeline, &attempt),
              0);
    EXPECT_EQ(attempt, c.attempt);
    avcodec_flush_buffers(m_decoder.get());
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, true, false, true), 1);
    EXPECT_TRUE(m_frame->key_frame != 0 || m_frame->pict_type == AV_PICTURE_TYPE_I);
    EXPECT_EQ(ticks, ticksOf(c.keySeconds + timeline.startOffset, m_timeBase));
}

const SeekCase kSeeks[] = {
    // Key frames every second: a seek to 3.5 s lands on the one at 4 s.
    {"KeyFrameAfterTheTarget", "h264_audio.mp4", 3.5, 1, 4.0},
    {"OnlyKeyFrameBeforeTheTarget", "one_key_10s.mp4", 5.0, 2, 0.0},
    // Pictures for 5 s with a key frame every second, sound for 20 s.
    {"PastTheLastKeyFrame", "short_video.mp4", 7.0, 2, 4.0},
    {"KeyFramesFarApart", "long_gop.mp4", 60.0, 1, 75.0},
    {"KeyFramesFarApartPastTheLast", "long_gop.mp4", 77.0, 2, 75.0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, SeekNear, ::testing::ValuesIn(kSeeks),
                         [](const ::testing::TestParamInfo<SeekCase> &p) {
                             return std::string(p.param.name);
                         });

// The picture of a decoded frame, packed.
std::vector<std::uint8_t> pictureBytes(const AVFrame *frame) {
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const int size = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    std::vector<std::uint8_t> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size > 0) {
        av_image_copy_to_buffer(bytes.data(), size, frame->data, frame->linesize, format,
                                frame->width, frame->height, 1);
    }
    return bytes;
}

// A key-mode read after a seek drains the decoder once the key packet is
// sent: the same picture as feeding packets until the decoder gives it up,
// without decoding the pictures after it.
class DrainedKeyRead : public OpenVideo, public ::testing::WithParamInterface<const char *> {};

TEST_P(DrainedKeyRead, GivesThePictureOfFeedingOn) {
    open(GetParam());
    const double start = std::max<double>(0.0, m_input->start_time / 1e6);
    const double duration = m_input->duration / 1e6;
    Timeline timeline;
    timeline.timeBase = m_timeBase;
    timeline.duration = duration;
    timeline.startOffset = start;
    std::int64_t ticks = -1;
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, true), 1);
    int compared = 0;
    for (double at = 1.0; at < duration - 1.0; at += duration / 7) {
        SCOPED_TRACE(at);
        const std::int64_t target = ticksOf(start + at, m_timeBase);
        std::int64_t fedTicks = -1;
        std::int64_t drainedTicks = -1;
        ASSERT_GE(seekNear(m_input.get(), m_context.streamIndex, target, 0, timeline), 0);
        avcodec_flush_buffers(m_decoder.get());
        ASSERT_EQ(readPicture(m_context, m_frame.get(), fedTicks, true, false, false), 1);
        const std::vector<std::uint8_t> fed = pictureBytes(m_frame.get());
        const double picturesBefore = m_context.stats.meanPictures * m_context.stats.reads;

        ASSERT_GE(seekNear(m_input.get(), m_context.streamIndex, target, 0, timeline), 0);
        avcodec_flush_buffers(m_decoder.get());
        ASSERT_EQ(readPicture(m_context, m_frame.get(), drainedTicks, true, false, true), 1);
        const double drainedPictures =
            m_context.stats.meanPictures * m_context.stats.reads - picturesBefore;
        EXPECT_EQ(drainedTicks, fedTicks);
        EXPECT_TRUE(pictureBytes(m_frame.get()) == fed) << "the pictures differ";
        EXPECT_NEAR(drainedPictures, 1.0, 1e-6) << "the drained read decoded other pictures";
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DrainedKeyRead,
                         ::testing::Values("h264_audio.mp4", "tagged.mkv", "long_gop.mp4",
                                           "seq_hevc.mkv", "seq_vp9.webm"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                             const std::string name = p.param;
                             return name.substr(0, name.find('.'));
                         });

// The key frame before a time, with its packet held for the next read.
struct KeyBeforeCase {
    const char *name;
    const char *video;
    double target;
    double keySeconds;
    double leadSeconds = 0.0;  // how far back to seek again after landing past the target
};

class SeekKeyBefore : public OpenVideo, public ::testing::WithParamInterface<KeyBeforeCase> {};

TEST_P(SeekKeyBefore, HoldsTheKeyPacketBeforeTheTarget) {
    const KeyBeforeCase &c = GetParam();
    open(c.video);
    // Times from the video stream's first picture.
    const std::int64_t start = std::max<std::int64_t>(
        0, m_input->streams[m_context.streamIndex]->start_time);
    std::int64_t ticks = -1;
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, true), 1);
    const std::int64_t target = start + ticksOf(c.target, m_timeBase);
    const std::int64_t key = seekKeyBefore(m_context, target, ticksOf(c.leadSeconds, m_timeBase));
    if (c.leadSeconds == 0.0) {
        EXPECT_EQ(key, start + ticksOf(c.keySeconds, m_timeBase));
    } else {
        // Searching by time stamps lands near, not on: a key frame at or
        // before the target, from one of the seeks tried.
        EXPECT_LE(key, target);
        EXPECT_GE(key, start + ticksOf(c.keySeconds - 8 * c.leadSeconds, m_timeBase));
    }
    ASSERT_TRUE(m_context.holding);
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, false), 1);
    EXPECT_EQ(ticks, key);
    EXPECT_NE(m_frame->key_frame, 0);
}

const KeyBeforeCase kKeysBefore[] = {
    {"Mp4", "seq_h264.mp4", 12.5, 12.0},
    {"Mp4BeforeTheShortGroups", "seq_h264.mp4", 8.5, 0.0},
    {"Matroska", "seq_hevc.mkv", 15.3, 15.0},
    {"WebMOnAKeyFrame", "seq_vp9.webm", 20.0, 20.0},
    {"OneKeyFrame", "one_key_10s.mp4", 9.0, 0.0},
    // A program stream seeks by time stamps and lands between key frames,
    // among packets that are not key frames (B-frames of an open group of
    // pictures): the first key packet after the landing is taken, and where
    // that lies past the target, sought again up to 8 s earlier. Key frames
    // every 0.96 s (11.64, 12.6 s, 20.28, 21.24 s).
    {"ProgramStreamBetweenKeyFrames", "mpeg2_bframes.mpg", 12.5, 11.64, 1.0},
    {"ProgramStreamJustBeforeAKeyFrame", "mpeg2_bframes.mpg", 21.2, 20.28, 1.0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, SeekKeyBefore, ::testing::ValuesIn(kKeysBefore),
                         [](const ::testing::TestParamInfo<KeyBeforeCase> &p) {
                             return std::string(p.param.name);
                         });

// Key-mode reads switch to key frames only once three reads or more decoded
// over 30 pictures each on average.
struct KeyOnlyCase {
    const char *name;
    const char *video;
    std::vector<bool> keyOnlyAfter;  // after each key-mode read
    double meanAfterAll;
};

class KeyOnlySwitch : public OpenVideo, public ::testing::WithParamInterface<KeyOnlyCase> {};

TEST_P(KeyOnlySwitch, ComesAfterTheThirdReadAboveThirtyPictures) {
    const KeyOnlyCase &c = GetParam();
    open(c.video);
    std::int64_t ticks = -1;
    // The first read gives the first picture, a key frame: one picture.
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, true), 1);
    for (std::size_t i = 0; i < c.keyOnlyAfter.size(); ++i) {
        ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, true, false), 1);
        EXPECT_TRUE(m_frame->key_frame != 0 || m_frame->pict_type == AV_PICTURE_TYPE_I);
        EXPECT_EQ(m_context.stats.keyOnly, c.keyOnlyAfter[i]) << "after read " << i + 2;
    }
    EXPECT_EQ(m_context.stats.reads, static_cast<int>(c.keyOnlyAfter.size()) + 1);
    EXPECT_NEAR(m_context.stats.meanPictures, c.meanAfterAll, 1e-9);
}

const KeyOnlyCase kKeyOnly[] = {
    // A key frame every 25 pictures: each key-mode read from just after one
    // decodes the 24 pictures up to the next and the key frame itself, 25
    // pictures, under 30: key-only stays off.
    {"Under30", "h264_audio.mp4", {false, false, false, false}, (1 + 4 * 25) / 5.0},
    // Every 50: (1 + 50) / 2 after the second read, (1 + 2 * 50) / 3 after
    // the third, which switches; the fourth decodes its key frame alone.
    {"Over30", "key50.mp4", {false, true, true}, (1 + 2 * 50 + 1) / 4.0},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, KeyOnlySwitch, ::testing::ValuesIn(kKeyOnly),
                         [](const ::testing::TestParamInfo<KeyOnlyCase> &p) {
                             return std::string(p.param.name);
                         });

TEST(Timeline, SecondsToTicksTruncateTowardZero) {
    Timeline t;
    t.timeBase = AVRational{1, 90000};
    EXPECT_EQ(t.ticks(1.5), 135000);
    EXPECT_EQ(t.ticks(100.0), 9000000);
    t.timeBase = AVRational{1001, 30000};
    EXPECT_EQ(t.ticks(1.0), 29);  // 29.97 ticks
    EXPECT_DOUBLE_EQ(t.realTicks(1.0), 30000.0 / 1001.0);
    EXPECT_EQ(t.ticks(-1.0), -29);
}

TEST(EstimateDuration, NoBitRateGivesNone) {
    const std::string path = std::string(KADRELLO_FIXTURES_DIR) + "/no_duration.h264";
    AVFormatContext *raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    InputPtr input(raw);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    EXPECT_EQ(estimateDuration(raw, 0), -1);
}

// The estimate is the file size x 0.9 over the bit rate in whole bytes a
// second (the bit rate shifted right by 3), here with bit rates chosen from
// the file's size.
struct EstimateCase {
    const char *name;
    std::int64_t (*bitRate)(std::int64_t fileSize);
    double expected;
};

class EstimateDurationFromBitRate : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(EstimateDurationFromBitRate, IsNineTenthsOfSizeOverBytesPerSecond) {
    const std::string path = std::string(KADRELLO_FIXTURES_DIR) + "/h264_audio.mp4";
    AVFormatContext *raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
    InputPtr input(raw);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    raw->streams[0]->codecpar->bit_rate = GetParam().bitRate(size);
    EXPECT_DOUBLE_EQ(estimateDuration(raw, 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EstimateDurationFromBitRate,
    ::testing::Values(
        EstimateCase{"SizeBytesASecond", [](std::int64_t s) { return 8 * s; }, 0.9},
        EstimateCase{"BitsBelowAByteAreDropped", [](std::int64_t s) { return 8 * s + 7; }, 0.9},
        EstimateCase{"HalfTheSizeASecond", [](std::int64_t s) { return 4 * s; }, 1.8},
        EstimateCase{"UnderAByteASecond", [](std::int64_t) { return std::int64_t{7}; }, -1},
        EstimateCase{"NoBitRate", [](std::int64_t) { return std::int64_t{0}; }, -1},
        EstimateCase{"NegativeBitRate", [](std::int64_t) { return std::int64_t{-8}; }, -1}),
    [](const ::testing::TestParamInfo<EstimateCase> &p) { return std::string(p.param.name); });

}  // namespace

namespace {

// Where the second demuxer finds the end of the video stream: from the
// packets of the index's last entries (MP4, whose index holds decoding
// times only: a slideshow's last slide is shown 90 s after it is decoded),
// from the last stretch of a file without an index (a live-written MKV, a
// TS whose clock wraps), and without reading where the index agrees with
// the claimed end.
struct EndCase {
    const char *name;
    const char *video;
    double claimed;  // seconds from the start, 0 for none
    double end;      // seconds from the start
};

class StreamEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(StreamEnd, IsWhereTheLastPictureEnds) {
    const EndCase &c = GetParam();
    const std::string path = std::string(KADRELLO_FIXTURES_DIR) + "/" + c.video;
    AVFormatContext *format = nullptr;
    ASSERT_GE(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0) << path;
    InputPtr input(format);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(index, 0);
    const AVStream *stream = format->streams[index];
    ASSERT_NE(stream->start_time, AV_NOPTS_VALUE);
    const double tick = av_q2d(stream->time_base);
    const auto ticks = [&](double seconds) {
        return stream->start_time + static_cast<std::int64_t>(seconds / tick);
    };
    LookAhead look;
    look.open(format, path.c_str());
    const std::int64_t end = look.streamEnd(
        index, c.claimed > 0 ? ticks(c.claimed) : AV_NOPTS_VALUE, ticks(1.0) - stream->start_time);
    ASSERT_NE(end, AV_NOPTS_VALUE);
    // Decoding times trail the times shown by the reordering delay of
    // B-frames: two pictures of these 10-a-second fixtures.
    EXPECT_NEAR((end - stream->start_time) * tick, c.end, 0.25);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StreamEnd,
    ::testing::Values(EndCase{"Mp4AgreeingWithItsHeader", "clip_40s.mp4", 40.0, 40.0},
                      EndCase{"Mp4ClaimingTooMuch", "clip_40s.mp4", 400.0, 40.0},
                      EndCase{"SlideshowShownAfterItIsDecoded", "slides_4x90s.mp4", 0, 360.0},
                      EndCase{"LiveWrittenMatroska", "live_30s.mkv", 0, 30.0},
                      EndCase{"BrowserWebm", "browser_30s.webm", 0, 30.0},
                      EndCase{"WrappingMpegTs", "wrap_60s.ts", 0, 60.0},
                      EndCase{"AviWithItsIndex", "patch_6s.avi", 0, 6.0}),
    [](const ::testing::TestParamInfo<EndCase> &p) { return std::string(p.param.name); });

}  // namespace

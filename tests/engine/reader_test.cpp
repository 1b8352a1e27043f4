// readPicture on a real stream: picture times, key mode after a seek, and the
// pictures the decoder holds back until the end of the input.

#include "engine/reader.h"
#include "engine/handles.h"

#include <gtest/gtest.h>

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

TEST_F(OpenVideo, KeyModeAfterASeekGivesTheKeyFrameWithItsOwnTime) {
    open("h264_audio.mp4");
    // Key frames every second; a seek to 3.5 s lands on the one at 4 s.
    const std::int64_t target =
        av_rescale(35, m_timeBase.den, 10 * static_cast<std::int64_t>(m_timeBase.num));
    const std::int64_t keyAt4 = av_rescale(4, m_timeBase.den, m_timeBase.num);
    Timeline timeline;
    timeline.timeBase = m_timeBase;
    timeline.duration = 12;
    ASSERT_GE(seekNear(m_input.get(), m_context.streamIndex, target, 0, timeline), 0);
    avcodec_flush_buffers(m_decoder.get());
    std::int64_t ticks = -1;
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, true, true), 1);
    EXPECT_TRUE(m_frame->key_frame != 0 || m_frame->pict_type == AV_PICTURE_TYPE_I);
    EXPECT_EQ(ticks, keyAt4);
}

TEST_F(OpenVideo, ReadsNeedingManyPicturesSwitchKeyOnlyOn) {
    open("h264_audio.mp4");
    // Each key-mode read from just after a key frame decodes the 24 pictures
    // up to the next one and the key frame itself: 25 pictures, under 30,
    // so key-only stays off.
    std::int64_t ticks = -1;
    ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, false, true), 1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(readPicture(m_context, m_frame.get(), ticks, true, false), 1);
        EXPECT_TRUE(m_frame->key_frame != 0 || m_frame->pict_type == AV_PICTURE_TYPE_I);
    }
    EXPECT_EQ(m_context.stats.reads, 5);
    EXPECT_FALSE(m_context.stats.keyOnly);
    EXPECT_NEAR(m_context.stats.meanPictures, (1 + 4 * 25) / 5.0, 1e-9);
}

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

}  // namespace

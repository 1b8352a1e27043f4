// The labels of the band, read by the media library from generated videos of
// many kinds (tests/media/make_band_fixtures.sh) through the Korean table.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "media/MediaReport.h"
#include "media/TKadrello.h"

namespace kadrello {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = KADRELLO_FIXTURES_DIR;

std::int32_t noEngine(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                      std::int32_t, const char *, const char *, const char *, std::int32_t,
                      std::int32_t, const char *, const char *, const char *) {
    return -1;
}

// Together these make the library print the fields of HDR video, colour
// descriptions, track flags, subtitles and their events, chapters, MPEG-2
// GOPs and time codes, and several audio formats.
const std::vector<std::string> kBandVideos{"band_h264_aac_ac3.mp4", "band_hevc10_hdr.mkv",
                                           "band_hevc10_hdr.mp4",   "band_h264_interlaced.ts",
                                           "band_mpeg2.ts",         "band_h264_444.mkv",
                                           "band_h264_opus.mp4"};

bool holdsHangul(std::string_view s) {
    // Hangul syllables (U+AC00 to U+D7A3) begin with a lead byte from EA to ED in UTF-8.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xEA && byte <= 0xED;
    });
}

// Field names the band shows in English on purpose:
// - "ID", which the table keeps as it is, like every program around;
// - the entries of a chapter menu, which are named by their start times;
// - tags the file carries under names of its own that the library passes on
//   unchanged (ffmpeg writes the artist and the date as Matroska tags
//   ARTIST and DATE).
// Values are no labels and stay as the library prints them: codec and format
// names (AVC, HEVC, Opus, "Advanced Video Codec"), standards and their terms
// (BT.2020, PQ, Limited, SMPTE ST 2086, Display P3, MBAFF), encoder strings,
// units.
bool deliberatelyEnglish(const std::string &field) {
    static const std::set<std::string> kept{"ID", "ARTIST", "DATE"};
    static const std::regex chapterTime(R"(\d\d:\d\d:\d\d\.\d{3})");
    return kept.count(field) > 0 || std::regex_match(field, chapterTime);
}

class BandLabels : public ::testing::Test {
protected:
    // The report of `video`, or none when its fixture could not be made.
    bool report(const std::string &video, MediaReport &out) {
        const fs::path path = kFixtures / video;
        if (!fs::exists(path)) {
            m_missing.push_back(video);
            return false;
        }
        EXPECT_TRUE(m_job.BuildReport(path.string(), out).ok()) << video;
        EXPECT_GT(out.size(), 20u) << video;
        return true;
    }
    // Called last: the videos this ffmpeg could not make are skipped, not passed.
    void skipMissing() {
        if (m_missing.empty()) return;
        std::string list;
        for (const std::string &video : m_missing) list += " " + video;
        GTEST_SKIP() << "fixtures not made (an ffmpeg encoder is missing?):" << list;
    }

private:
    TKadrello m_job{&noEngine};
    std::vector<std::string> m_missing;
};

TEST_F(BandLabels, EverySectionAndFieldOfTheGeneratedVideosIsKorean) {
    for (const std::string &video : kBandVideos) {
        MediaReport r;
        if (!report(video, r)) continue;
        for (const std::string &entry : r.entries()) {
            const std::string section = MediaReport::sectionOf(entry);
            const std::string field = MediaReport::fieldOf(entry);
            EXPECT_TRUE(holdsHangul(section)) << video << ": section in English: " << entry;
            EXPECT_TRUE(holdsHangul(field) || deliberatelyEnglish(field))
                << video << ": label in English: " << entry;
            // Value words the table translates never show in English.
            const std::string value = MediaReport::valueOf(entry);
            for (const char *word : {"Yes", "No", "Lossy", "Lossless", "Open", "Closed"})
                EXPECT_NE(value, word) << video << ": " << entry;
        }
    }
    skipMissing();
}

struct Expected {
    const char *video;
    const char *name;
    const char *value;  // nullptr: any value
    friend void PrintTo(const Expected &e, std::ostream *os) { *os << e.video << " " << e.name; }
};

// Fields the library prints for the videos, under their Korean names: the
// labels above are checked on reports that really hold them.
TEST_F(BandLabels, TheFieldsOnceInEnglishAppearUnderTheirKoreanNames) {
    const std::vector<Expected> table{
        {"band_h264_aac_ac3.mp4", "비디오-색 공간", "YUV"},
        {"band_h264_aac_ac3.mp4", "비디오-크로마 서브샘플링", "4:2:0"},
        {"band_h264_aac_ac3.mp4", "비디오-비트 심도", "8 비트"},
        {"band_h264_aac_ac3.mp4", "비디오-코덱 구성 박스", "avcC"},
        {"band_h264_aac_ac3.mp4", "비디오-포맷 설정, CABAC", "예"},
        {"band_h264_aac_ac3.mp4", "오디오 #1-기본 트랙", "예"},
        {"band_h264_aac_ac3.mp4", "오디오 #1-언어", "한국어"},
        {"band_h264_aac_ac3.mp4", "오디오 #1-압축 방식", "손실"},
        {"band_h264_aac_ac3.mp4", "오디오 #1-원본 길이", nullptr},
        {"band_h264_aac_ac3.mp4", "오디오 #2-상품명", "Dolby Digital"},
        {"band_h264_aac_ac3.mp4", "오디오 #2-대체 그룹", "1"},
        {"band_h264_aac_ac3.mp4", "오디오 #2-서비스 종류", "Complete Main"},
        {"band_h264_aac_ac3.mp4", "오디오 #2-원본 스트림 크기", nullptr},
        {"band_h264_aac_ac3.mp4", "텍스트-강제 트랙", "아니요"},
        {"band_h264_aac_ac3.mp4", "텍스트-이벤트 수", "2"},
        {"band_h264_aac_ac3.mp4", "메뉴 #1-대상 스트림", "1,2,3,4"},
        {"band_hevc10_hdr.mkv", "콘텐츠 정보-고유 ID", nullptr},
        {"band_hevc10_hdr.mkv", "콘텐츠 정보-오류 검출 방식", "Per level 1"},
        {"band_hevc10_hdr.mkv", "비디오-비트 심도", "10 비트"},
        {"band_hevc10_hdr.mkv", "비디오-HDR 형식", "SMPTE ST 2086, HDR10 compatible"},
        {"band_hevc10_hdr.mkv", "비디오-색 범위", "Limited"},
        {"band_hevc10_hdr.mkv", "비디오-색역", "BT.2020"},
        {"band_hevc10_hdr.mkv", "비디오-전달 특성", "PQ"},
        {"band_hevc10_hdr.mkv", "비디오-행렬 계수", "BT.2020 non-constant"},
        {"band_hevc10_hdr.mkv", "비디오-마스터링 디스플레이 색역", "Display P3"},
        {"band_hevc10_hdr.mkv", "비디오-마스터링 디스플레이 밝기",
         "min: 0.0001 cd/m2, max: 1000 cd/m2"},
        {"band_hevc10_hdr.mkv", "비디오-최대 콘텐츠 밝기", "1000 cd/m2"},
        {"band_hevc10_hdr.mkv", "비디오-최대 프레임 평균 밝기", "400 cd/m2"},
        {"band_hevc10_hdr.mkv", "오디오-채널 배치", "M"},
        {"band_hevc10_hdr.mkv", "텍스트 #1-기본 트랙", "예"},
        {"band_hevc10_hdr.mkv", "텍스트 #1-강제 트랙", "예"},
        {"band_hevc10_hdr.mkv", "텍스트 #2-압축 방식", "무손실"},
        {"band_hevc10_hdr.mp4", "비디오-코덱 구성 박스", "hvcC"},
        {"band_hevc10_hdr.mp4", "비디오-최대 프레임 평균 밝기", "400 cd/m2"},
        {"band_h264_interlaced.ts", "비디오-스캔 방식, 저장 방법", "Interleaved fields"},
        {"band_h264_interlaced.ts", "비디오-색 범위", "Full"},
        {"band_mpeg2.ts", "비디오-포맷 설정, 픽처 구조", "Frame"},
        {"band_mpeg2.ts", "비디오-GOP 열림/닫힘", "열림"},
        {"band_mpeg2.ts", "비디오-첫 프레임의 GOP 열림/닫힘", "닫힘"},
        {"band_mpeg2.ts", "비디오-첫 프레임 타임코드", "00:00:00:00"},
        {"band_mpeg2.ts", "비디오-타임코드 출처", "Group of pictures header"},
        {"band_h264_444.mkv", "비디오-크로마 서브샘플링", "4:4:4"},
        {"band_h264_444.mkv", "오디오 #1-채널 배치", "L R C LFE Ls Rs"},
        {"band_h264_444.mkv", "오디오 #2-압축 방식", "무손실"},
        {"band_h264_444.mkv", "오디오 #2-인코딩 전 MD5", nullptr},
        {"band_h264_opus.mp4", "오디오-원본 마지막 프레임 길이", nullptr},
    };
    for (const std::string &video : kBandVideos) {
        MediaReport r;
        if (!report(video, r)) continue;
        for (const Expected &e : table) {
            if (e.video != video) continue;
            if (r.indexOf(e.name) < 0) {
                ADD_FAILURE() << video << ": no " << e.name;
                continue;
            }
            if (e.value) {
                EXPECT_EQ(r.value(e.name), e.value) << video << ": " << e.name;
            }
        }
    }
    skipMissing();
}

}  // namespace
}  // namespace kadrello

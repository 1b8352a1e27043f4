#include "media/TKadrello.h"

#include <cstdlib>
#include <string>

#include "base/Paths.h"
#include "media/MediaInfoC.h"
#include "media/ProcessWide.h"

namespace kadrello {

namespace {

// Closes the video a MediaInfo handle has open, whatever happens while it is
// read.
struct ClosedOnExit {
    void *handle;
    ~ClosedOnExit() { MediaInfoA_Close(handle); }
};

}  // namespace

std::int32_t stampPositionFor(std::int32_t TSPosition) {
    switch (TSPosition) {
    case 1: return 4;   // top left
    case 2: return 1;   // bottom left
    case 3: return 3;   // top right
    case 4: return 2;   // bottom right
    default: return 0;  // no time stamp
    }
}

TKadrello::TKadrello(TavolixFn engine) : m_engine(engine) {
    prepareMediaLibrary();
    MediaHandle = MediaInfoA_New();

    m_simpleGeneral = {"콘텐츠 이름",          "콘텐츠 제작날짜", "콘텐츠 장르",
                       "콘텐츠 제작업체",      "콘텐츠 제작국가", "콘텐츠 등급",
                       "콘텐츠 재생시간",      "콘텐츠 크기",     "콘텐츠 비트레이트",
                       "저작권 보유업체",      "인코딩업체 이름", "인코딩업체 URL",
                       "인코딩 프로그램 이름", "콘텐츠 형식",     "DB정보 URL"};
    m_simpleVideo = {
        "형식/정보", "포맷 프로파일", "포맷 설정, RefFrames", "코덱 ID",      "비트레이트",
        "폭",        "높이",          "화면 종횡비",          "프레임레이트", "스캔 방식"};
    m_simpleAudio = {"형식/정보", "비트레이트", "채널", "채널 위치", "언어"};
}

TKadrello::~TKadrello() {
    if (MediaHandle) MediaInfoA_Delete(MediaHandle);
}

std::int32_t TKadrello::MakeSheet(
    const std::string &videoPath, const std::string &sheetPath, std::int32_t col, std::int32_t row,
    std::int32_t space, std::int32_t width, const std::string &bgcolor, const std::string &TSColor,
    const std::string &TSShadowColor, std::int32_t TSfontsize, std::int32_t SkipBlank,
    std::int32_t SkipBegin, std::int32_t SkipEnd, std::int32_t MinHeight, std::int32_t JpegQuality,
    std::int32_t TSshadow, std::int32_t TSPosition, std::int32_t SSBetween) {
    const std::int32_t stampPosition = stampPositionFor(TSPosition);
    // The time-stamp face setting is not handed on: the engine always gets "gulim.ttc".
    const std::int32_t code =
        m_engine(width, space, SkipBlank, SkipBegin, SkipEnd, col, row, MinHeight, JpegQuality,
                 stampPosition, SSBetween, TSColor.c_str(), TSShadowColor.c_str(), "gulim.ttc",
                 TSfontsize, TSshadow, bgcolor.c_str(), sheetPath.c_str(), videoPath.c_str());
    if (code < 0) return code;
    // A run that claims success without leaving a sheet behind is a failure.
    return isRegularFile(sheetPath) ? code : -1;
}

std::int32_t TKadrello::BuildReport(const std::string &videoPath, MediaReport &report) {
    if (!isRegularFile(videoPath)) return -1;

    std::string text;
    {
        const ClosedOnExit opened{MediaHandle};
        MediaInfoA_Open(MediaHandle, videoPath.c_str());
        if (const char *inform = MediaInfoA_Inform(MediaHandle, 0)) text = inform;
    }

    ParseReportText(text, report);
    return 0;
}

std::int32_t TKadrello::PictureSize(const std::string &videoPath, std::int64_t &width,
                                    std::int64_t &height) {
    if (!isRegularFile(videoPath)) return -1;
    const ClosedOnExit opened{MediaHandle};
    if (MediaInfoA_Open(MediaHandle, videoPath.c_str()) == 0) return -1;
    constexpr int kVideoStream = 1, kValue = 1, kByName = 0;
    const auto field = [this](const char *name) -> std::int64_t {
        const char *text = MediaInfoA_Get(MediaHandle, kVideoStream, 0, name, kValue, kByName);
        if (!text || !*text) return 0;
        char *end = nullptr;
        const long long value = std::strtoll(text, &end, 10);
        return end && *end == '\0' && value > 0 ? value : 0;
    };
    const std::int64_t w = field("Width"), h = field("Height");
    if (w <= 0 || h <= 0) return -1;
    width = w;
    height = h;
    return 0;
}

}  // namespace kadrello

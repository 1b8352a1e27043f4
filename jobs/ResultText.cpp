#include "jobs/ResultText.h"

#include <array>
#include <utility>

#include "engine/tavolix.h"
#include "media/TKadrello.h"

namespace kadrello {

namespace {

struct Entry {
    std::int32_t code;
    const char *text;
};

constexpr std::array kTexts{
    Entry{TAVOLIX_OK, "스크린샷을 만들었습니다"},
    Entry{kSheetMissing, "엔진은 성공을 알렸지만 스크린샷 파일이 없습니다"},
    Entry{kInfoBandFailed, "상세정보를 추가하지 못했습니다"},
    Entry{kInputMissing, "입력이 동영상 파일도 폴더도 아닙니다"},
    Entry{kFolderWithoutVideo, "폴더에 동영상 파일이 없습니다"},
    Entry{kStopped, "중지되어 만들지 않았습니다"},
    Entry{kUnexpected, "예상하지 못한 오류가 났습니다"},
    Entry{TAVOLIX_E_OUTPUT, "출력 파일을 만들 수 없습니다"},
    Entry{TAVOLIX_E_STAMP_COLOR_HEX, "타임스탬프 색상에 16진수가 아닌 문자가 있습니다"},
    Entry{TAVOLIX_E_SHADOW_COLOR_HEX, "타임스탬프 그림자 색상에 16진수가 아닌 문자가 있습니다"},
    Entry{TAVOLIX_E_BG_COLOR_HEX, "배경 색상에 16진수가 아닌 문자가 있습니다"},
    Entry{TAVOLIX_E_STAMP_COLOR_LEN, "타임스탬프 색상이 여섯 자리가 아닙니다"},
    Entry{TAVOLIX_E_SHADOW_COLOR_LEN, "타임스탬프 그림자 색상이 여섯 자리가 아닙니다"},
    Entry{TAVOLIX_E_BG_COLOR_LEN, "배경 색상이 여섯 자리가 아닙니다"},
    Entry{TAVOLIX_E_STAMP_POSITION, "타임스탬프 위치는 0에서 4 사이여야 합니다"},
    Entry{TAVOLIX_E_SKIP_BEGIN, "앞부분 건너뛰기 시간이 음수입니다"},
    Entry{TAVOLIX_E_SKIP_END, "뒷부분 건너뛰기 시간이 음수입니다"},
    Entry{TAVOLIX_E_COLUMNS, "가로 스냅샷 수가 음수입니다"},
    Entry{TAVOLIX_E_ROWS, "세로 스냅샷 수가 음수입니다"},
    Entry{TAVOLIX_E_WIDTH,
          "스냅샷 가로 크기가 음수이거나 (여백 + 가로 크기) × 가로 수가 65000을 넘습니다"},
    Entry{TAVOLIX_E_QUALITY, "JPEG 품질은 0에서 100 사이여야 합니다"},
    Entry{TAVOLIX_E_INTERVAL, "스냅샷 간격이 음수입니다"},
    Entry{TAVOLIX_E_FONT_SIZE, "타임스탬프 글자 크기는 0에서 127 사이여야 합니다"},
    Entry{TAVOLIX_E_BLANK_THRESHOLD, "빈 화면 기준값은 0에서 100 사이여야 합니다"},
    Entry{TAVOLIX_E_NO_OUTPUT_PATH, "출력 경로가 없습니다"},
    Entry{TAVOLIX_E_OPEN_INPUT, "동영상 파일을 열 수 없습니다"},
    Entry{TAVOLIX_E_STREAM_INFO, "스트림 정보를 읽을 수 없습니다"},
    Entry{TAVOLIX_E_NO_VIDEO, "비디오 스트림이 없습니다"},
    Entry{TAVOLIX_E_NO_DECODER, "비디오 코덱을 풀 디코더가 없습니다"},
    Entry{TAVOLIX_E_OPEN_DECODER, "디코더를 열 수 없습니다"},
    Entry{TAVOLIX_E_FRAME_ALLOC, "프레임 메모리를 할당할 수 없습니다"},
    Entry{TAVOLIX_E_NO_DURATION, "재생 시간을 알 수 없습니다"},
    Entry{TAVOLIX_E_NO_PICTURE, "비디오 패킷 1000개를 읽는 동안 화면이 하나도 나오지 않았습니다"},
    Entry{TAVOLIX_E_SKIPS_TOO_LONG, "앞뒤 건너뛰기 시간이 재생 시간을 모두 덮습니다"},
    Entry{TAVOLIX_E_INTERVAL_TOO_SHORT, "스냅샷 사이 간격이 1초보다 짧아집니다"},
    Entry{TAVOLIX_E_SHEET_TOO_LARGE, "스크린샷이 65500 픽셀보다 커집니다"},
    Entry{TAVOLIX_E_BUFFER_ALLOC, "변환 버퍼를 할당할 수 없습니다 (가로 스냅샷 수 0 포함)"},
    Entry{TAVOLIX_E_SCALER, "크기 변환기를 만들 수 없습니다"},
    Entry{TAVOLIX_E_IMAGE_ALLOC, "스크린샷 이미지를 만들 수 없습니다"},
    Entry{TAVOLIX_E_CELL_TABLE, "칸 목록을 할당할 수 없습니다"},
    Entry{TAVOLIX_E_NOTHING_PLACED, "스크린샷에 넣을 수 있는 프레임이 하나도 없습니다"},
    Entry{TAVOLIX_E_JPEG_WRITE, "JPEG 파일을 쓰지 못했습니다"},
    Entry{TAVOLIX_E_SEEK, "스냅샷 시간으로 이동하지 못했습니다"},
    Entry{TAVOLIX_E_STAMP_MEASURE,
          "타임스탬프 글자를 잴 수 없습니다 (글꼴, 크기 또는 글자를 거부함)"},
    Entry{TAVOLIX_E_STAMP_SHADOW, "타임스탬프 그림자를 그릴 수 없습니다"},
    Entry{TAVOLIX_E_STAMP_TEXT, "타임스탬프 글자를 그릴 수 없습니다"},
};

const Entry *find(std::int32_t code) {
    for (const Entry &e : kTexts)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

std::string resultText(std::int32_t code) {
    if (const Entry *e = find(code)) return e->text;
    return "알 수 없는 오류 코드 " + std::to_string(code) + "입니다";
}

std::string pictureTooLargeText(std::int64_t width, std::int64_t height) {
    // Counted in units of 10,000 pixels (만), as Korean counts large numbers.
    const auto tenThousands = [](std::int64_t pixels) { return std::to_string(pixels / 10000); };
    return "동영상의 그림이 너무 큽니다 (" + std::to_string(width) + "x" + std::to_string(height) +
           ", " + tenThousands(width * height) + "만 화소; " +
           tenThousands(TAVOLIX_MAX_PICTURE_PIXELS) + "만 화소까지 읽습니다)";
}

std::string bandFailureText(const MediaOutcome &outcome) {
    const auto with = [&outcome](std::string text) {
        return outcome.detail.empty() ? text : text + ": " + outcome.detail;
    };
    switch (outcome.result) {
    case MediaResult::Ok: break;
    case MediaResult::VideoMissing: return with("동영상 파일이 없습니다");
    case MediaResult::SheetMissing: return with("스크린샷 파일이 없습니다");
    case MediaResult::VideoUnreadable:
        return with("미디어 정보 라이브러리가 동영상 파일을 열지 못했습니다");
    case MediaResult::ReadTooSlow:
        return with("미디어 정보를 읽는 데 처리 시간 " +
                    std::to_string(kMediaReadBounds.cpuSeconds) + "초 또는 경과 시간 " +
                    std::to_string(kMediaReadBounds.wallMilliseconds / 1000) +
                    "초를 넘겨 중단했습니다");
    case MediaResult::ReadTooLarge:
        return with("미디어 정보를 읽는 데 메모리 한도 " +
                    std::to_string(kMediaReadBounds.memoryBytes >> 20) + "MB를 넘겨 중단했습니다");
    case MediaResult::ReadFailed: return with("미디어 정보를 읽지 못했습니다");
    case MediaResult::BandFailed: return outcome.detail;
    }
    return with("알 수 없는 이유입니다");
}

bool isKnownResult(std::int32_t code) { return find(code) != nullptr; }

}  // namespace kadrello

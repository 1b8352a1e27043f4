/*
 * Turns result codes and reports into user-facing text, mostly in Korean. resultText and
 * isKnownResult both look codes up in one constant table of engine and tool codes. systemErrorText
 * maps common errno values to Korean and falls back to the system's own wording. The store and
 * settings functions build their sentences from StoreResult, StoreFault and SettingsReadReport
 * through the shared helper faultDetail, which in turn uses fileTypeText and syntaxText. The only
 * state is the constant table.
 */
#include "jobs/ResultText.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "engine/tavolix.h"
#include "media/TKadrello.h"

namespace kadrello {

namespace {

// The text is a string literal, so the pointer stays valid for the whole program.
struct Entry {
    std::int32_t code;
    const char *text;
};

// std::array deduces its element type and size from these initializers. A code missing from this
// table makes resultText call it unknown and makes isKnownResult return false.
constexpr std::array kTexts{
    Entry{TAVOLIX_OK, "스크린샷을 만들었습니다"},
    Entry{kSheetMissing, "엔진은 성공을 알렸지만 스크린샷 파일이 없습니다"},
    Entry{kInfoBandFailed, "상세정보를 추가하지 못했습니다"},
    Entry{kInputMissing, "입력이 동영상 파일도 폴더도 아닙니다"},
    Entry{kFolderWithoutVideo, "폴더에 동영상 파일이 없습니다"},
    Entry{kStopped, "중지되어 만들지 않았습니다"},
    Entry{kUnexpected, "예상하지 못한 오류가 났습니다"},
    Entry{kSheetOfAnotherVideo, "그 자리에 다른 동영상의 스크린샷이 있어 덮어쓰지 않았습니다"},
    Entry{kInputChanged, "만드는 동안 동영상 파일이 바뀌어 스크린샷을 저장하지 않았습니다"},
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

// A linear scan that returns the first matching row, or null when none matches.
const Entry *find(std::int32_t code) {
    for (const Entry &e : kTexts)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace

// Pairs of causes that a user would act on alike share one text (EACCES and EPERM, EMFILE and
// ENFILE). Any other value gets strerror's wording, copied into the returned std::string.
std::string systemErrorText(int error) {
    switch (error) {
    case ENAMETOOLONG: return "파일 이름이 너무 깁니다 (이름 하나는 255바이트까지)";
    case ENOSPC: return "디스크가 가득 찼습니다";
    case EDQUOT: return "디스크 사용 한도를 넘었습니다";
    case EFBIG: return "파일 크기 제한을 넘었습니다";
    case EIO: return "디스크 입출력 오류가 났습니다";
    case EACCES:
    case EPERM: return "권한이 없습니다";
    case EROFS: return "읽기 전용 파일 시스템입니다";
    case ENOENT: return "없는 경로입니다";
    case ENOTDIR: return "경로의 폴더 부분이 폴더가 아닙니다";
    case EISDIR: return "폴더입니다";
    case ELOOP: return "링크가 너무 많이 이어집니다";
    case EEXIST: return "이미 있습니다";
    case EMFILE:
    case ENFILE: return "열린 파일이 너무 많습니다";
    case ENOMEM: return "메모리가 모자랍니다";
    default: return std::strerror(error);
    }
}

// An unknown code is named in the text, so 12345 gives "알 수 없는 오류 코드 12345입니다".
std::string resultText(std::int32_t code) {
    if (const Entry *e = find(code)) return e->text;
    return "알 수 없는 오류 코드 " + std::to_string(code) + "입니다";
}

// Integer division truncates: a 7680x4320 picture is 33,177,600 pixels, shown as "3317만". The
// bound is shown in the same unit.
std::string pictureTooLargeText(std::int64_t width, std::int64_t height) {
    // Counted in units of 10,000 pixels (만), as Korean counts large numbers.
    const auto tenThousands = [](std::int64_t pixels) { return std::to_string(pixels / 10000); };
    return "동영상의 그림이 너무 큽니다 (" + std::to_string(width) + "x" + std::to_string(height) +
           ", " + tenThousands(width * height) + "만 화소; " +
           tenThousands(TAVOLIX_MAX_PICTURE_PIXELS) + "만 화소까지 읽습니다)";
}

// `with` appends ": detail" only when the detail is non-empty. Ok, and any value not listed, fall
// through to the generic reason at the end.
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
    // Both bounds are shown in whole seconds: a wall limit of 30500 ms prints as 30.
    case MediaResult::ReadTooSlow:
        return with("미디어 정보를 읽는 데 처리 시간 " +
                    std::to_string(kMediaReadBounds.cpuSeconds) + "초 또는 경과 시간 " +
                    std::to_string(kMediaReadBounds.wallMilliseconds / 1000) +
                    "초를 넘겨 중단했습니다");
    // Shifting right by 20 turns bytes into truncated MiB, so 268435456 prints as 256.
    case MediaResult::ReadTooLarge:
        return with("미디어 정보를 읽는 데 메모리 한도 " +
                    std::to_string(kMediaReadBounds.memoryBytes >> 20) + "MB를 넘겨 중단했습니다");
    case MediaResult::ReadFailed: return with("미디어 정보를 읽지 못했습니다");
    // For BandFailed the detail is the whole message, and it may be empty.
    case MediaResult::BandFailed: return outcome.detail;
    }
    return with("알 수 없는 이유입니다");
}

// Every kind other than OtherVideo gets the unreadable-record text.
std::string sheetOwnerText(const std::string &sheetPath, const SheetOwner &owner) {
    if (owner.kind == SheetOwner::Kind::OtherVideo)
        return sheetPath + " 은(는) " + owner.record.video + " 의 스크린샷입니다";
    return sheetPath + " 에 든 출처 기록을 읽을 수 없어 어느 동영상의 스크린샷인지 알 수 없습니다";
}

// True exactly when resultText would return a named text rather than the unknown-code one.
bool isKnownResult(std::int32_t code) { return find(code) != nullptr; }

namespace {

// Other, and any unlisted value, get the generic "special file".
std::string fileTypeText(StoreFault::FileType type) {
    switch (type) {
    case StoreFault::FileType::Fifo: return "FIFO";
    case StoreFault::FileType::Device: return "장치 파일";
    case StoreFault::FileType::Socket: return "소켓";
    case StoreFault::FileType::Folder: return "폴더";
    case StoreFault::FileType::Other: break;
    }
    return "특수 파일";
}

std::string syntaxText(const StoreFault &fault) {
    switch (fault.syntax) {
    case StoreFault::Syntax::UnknownEscape:
        // The escaped character follows a single backslash, so an escape of 'q' shows as '\q'.
        return std::string("알 수 없는 이스케이프 '\\") + fault.escape + "'가 있습니다";
    case StoreFault::Syntax::NoClosingQuote: return "닫는 따옴표가 없습니다";
    case StoreFault::Syntax::KeyNotClosed: return "키 줄이 ']'로 끝나지 않습니다";
    case StoreFault::Syntax::EmptyKeyName: return "키 이름이 비어 있습니다";
    case StoreFault::Syntax::UnknownLine: return "알아볼 수 없는 줄입니다";
    case StoreFault::Syntax::ValueBeforeKey: return "[키] 줄보다 값이 먼저 나옵니다";
    case StoreFault::Syntax::NoEqualsSign: return "값 이름 뒤에 '='가 없습니다";
    case StoreFault::Syntax::TextAfterQuote: return "닫는 따옴표 뒤에 다른 글자가 있습니다";
    case StoreFault::Syntax::BadNumber: return "dword 값은 16진수 1~8자리여야 합니다";
    case StoreFault::Syntax::UnknownValueType: break;
    }
    return "지원하지 않는 값 형식입니다 (dword:XXXXXXXX 또는 \"글\")";
}

// What was wrong with the store file, without what becomes of it.
std::string faultDetail(const StoreFault &fault) {
    // System faults use strerror directly, in the system's own words. settingsUnsavedText
    // translates them through systemErrorText instead.
    switch (fault.kind) {
    case StoreFault::Kind::System: return std::strerror(fault.error);
    case StoreFault::Kind::NotRegular:
        return "일반 파일이 아닙니다 (" + fileTypeText(fault.fileType) + ")";
    case StoreFault::Kind::TooLarge:
        return "파일이 너무 큽니다: " + std::to_string(fault.size) + "바이트, 최대 " +
               std::to_string(kMaxStoreBytes) + "바이트";
    case StoreFault::Kind::Syntax: break;
    }
    // Syntax faults are prefixed with their line number, as in "3번째 줄: 닫는 따옴표가 없습니다".
    return std::to_string(fault.line) + "번째 줄: " + syntaxText(fault);
}

}  // namespace

// Ok gives "". The key and value statuses keep English registry-style messages naming
// result.subject, while the file statuses are Korean and name the file path. SaveFailed, and any
// unlisted status, reach the last return.
std::string storeResultText(const StoreResult &result) {
    const std::string &path = result.fault.path;
    switch (result.status) {
    case StoreStatus::Ok: return {};
    case StoreStatus::Absent: return "Key " + result.subject + " does not exist";
    case StoreStatus::Unreadable:
        return "설정 파일 '" + path + "'을(를) 읽을 수 없습니다 (" + faultDetail(result.fault) +
               "). 모든 설정에 기본값을 씁니다. 이 파일은 지우지 않으며, 다음 저장 때 '" + path +
               ".bad-<날짜>-<시각>'(으)로 이름을 바꾸어 보관합니다.";
    case StoreStatus::Refused:
        return "설정 파일 '" + path + "'을(를) 읽지 않았습니다 (" + faultDetail(result.fault) +
               "). 모든 설정에 기본값을 씁니다. 이 파일은 그대로 두며, 그것이 그 자리에 있는 "
               "동안에는 설정을 저장하지 않습니다.";
    case StoreStatus::NotReplaced:
        return "설정을 저장하지 않았습니다: '" + path + "'은(는) " + faultDetail(result.fault) +
               ". 이 파일은 그대로 둡니다; 옮기거나 지우면 다음 변경 때 저장합니다.";
    case StoreStatus::CannotCreateKey: return "Failed to create key " + result.subject;
    case StoreStatus::WrongType: return "Invalid data type for '" + result.subject + "'";
    case StoreStatus::CannotGet: return "Failed to get data for '" + result.subject + "'";
    case StoreStatus::CannotSet: return "Failed to set data for '" + result.subject + "'";
    case StoreStatus::SaveFailed: break;
    }
    return "설정을 '" + path + "'에 저장하지 못했습니다 (" + faultDetail(result.fault) +
           "). 이전 설정 파일은 바뀌지 않았습니다.";
}

// Only the four file statuses carry a meaningful fault. Any other status gets the generic folder
// reason. The path shown is the caller's storePath, not fault.path.
std::string settingsUnsavedText(const StoreResult &result, const std::string &storePath) {
    std::string why;
    switch (result.status) {
    case StoreStatus::Unreadable:
    case StoreStatus::Refused:
    case StoreStatus::NotReplaced:
    case StoreStatus::SaveFailed:
        // A System fault goes through systemErrorText, so common causes read in Korean.
        why = result.fault.kind == StoreFault::Kind::System ? systemErrorText(result.fault.error)
                                                            : faultDetail(result.fault);
        break;
    default: why = "설정 폴더에 쓸 수 없습니다"; break;
    }
    return "설정을 저장하지 못했습니다 (" + storePath + ": " + why +
           "). 바꾼 설정은 프로그램을 닫을 때까지만 쓰입니다";
}

std::string settingsReadWarning(const SettingsReadReport &report, const std::string &storePath,
                                bool saves) {
    // A store problem takes precedence, and its text is returned alone without listing any
    // repairs.
    if (!report.store.ok()) return storeResultText(report.store);
    // No repairs and an ok store means a clean read, which gives "".
    if (report.repairs.empty()) return {};
    std::string text = "설정 파일 '" + storePath + "'의 값 " +
                       std::to_string(report.repairs.size()) +
                       "개를 저장된 대로 쓸 수 없어 그 값만 바꾸었습니다:";
    for (const ValueRepair &r : report.repairs) {
        text += "\n- '" + r.name + "' 값 " + r.stored + ": ";
        switch (r.problem) {
        case ValueRepair::Problem::WrongType:
            // A stored value that starts with a quote was text where a number belonged.
            text += r.stored.front() == '"' ? "숫자가 아니어서" : "글이 아니어서";
            break;
        case ValueRepair::Problem::NotAColour: text += "색상(RRGGBB)이 아니어서"; break;
        case ValueRepair::Problem::OutOfRange:
            text += "범위(" + std::to_string(r.minimum) + "~" + std::to_string(r.maximum) +
                    ") 밖이어서";
            break;
        }
        // An empty `used` means the value is dropped. An out-of-range value names what replaced
        // it: JpegQuality stored as 150 with range 0~100 and used 100 reads "범위(0~100) 밖이어서
        // 100을(를) 씁니다". Other problems say the default was used.
        if (r.used.empty())
            text += " 쓰지 않습니다";
        else if (r.problem == ValueRepair::Problem::OutOfRange)
            text += " " + r.used + "을(를) 씁니다";
        else
            text += " 기본값 " + r.used + "을(를) 씁니다";
    }
    text += "\n다른 값은 모두 저장된 대로 씁니다.";
    // Only a caller that saves says the file will be set aside and rewritten. A read-only caller
    // says the file is left as it is.
    if (saves)
        text += " 다음 저장 때 이 파일을 '" + storePath +
                ".bad-<날짜>-<시각>'(으)로 보관한 뒤 고친 값으로 저장합니다.";
    else
        text += " 설정 파일은 고치지 않습니다.";
    return text;
}

// LeadingDot, and any unlisted value, reach the final return.
std::string fileNameProblemText(FileNameProblem problem) {
    switch (problem) {
    case FileNameProblem::None: return {};
    case FileNameProblem::Empty: return "파일명이 비어 있습니다";
    case FileNameProblem::Separator: return "파일명에 / \\ 는 쓸 수 없습니다";
    case FileNameProblem::LeadingDot: break;
    }
    return "파일명은 . 으로 시작할 수 없습니다 (숨김 파일이 됩니다)";
}

}  // namespace kadrello

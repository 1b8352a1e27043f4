#pragma once
// The settings of a sheet job, named after their stored value names.
//
// KADRELLO_SETTINGS below is the one table of them. The record JobSettings,
// the descriptors kSettingFields, the store's reading and writing
// (settings/StoredSettings.h), the options of kadrello-cli (cli/Options.cpp)
// and the copy into the engine calls (jobs/JobRunner.cpp) are all made from
// it. A new setting is one row here, plus its control where the window or
// the settings dialog shows it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kadrello {

// A colour as a 32-bit value: red in bits 0-7, green 8-15, blue 16-23.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clGray = 0x808080;

// The value types of the table; the order is that of SettingField::member.
enum class SettingType { Integer, Boolean, Colour, Text };

// Which call of the job object a setting reaches. Sheet: the engine's sheet
// (TKadrello::MakeSheet, as jobs/JobRunner.h's SheetCall); Info: the
// information band (TKadrello::AddInfo, as InfoCall); None: neither.
enum class EngineCall { None, Sheet, Info };

// One row per field, in the record's order:
//   name      the field and its stored value name; the command-line option
//             of kadrello-cli is its lower-case form (--skipblank)
//   type      Integer (32-bit signed), Boolean, Colour or Text (UTF-8)
//   default   the value where nothing is stored
//   min, max  range of the control that edits it (the panel's or the dialog's
//             spin edit or size list); 0, 0 where the control has none. Values
//             read from the store are clamped to it; those of the command line
//             are not checked against it. `col` starts at 1: a sheet of no
//             columns has no layout, so 0 would fail every video.
//   load      place in the order in which the store is read
//   save      place in the order in which the store is written
//             (AutoApply, stored with the settings, takes place 21 in both)
//   call      the job object's call that it reaches
//   option    help text of its command-line option; nullptr for the settings
//             the tool does not read (the time stamps' font name, which the
//             engine's export cannot take: kTimeStampFontFile is drawn) or
//             sets by -o and --name (the naming)
// clang-format off
#define KADRELLO_SETTINGS(X) \
    X(col,           Integer, 2,          1,   10,   1,  1,  Sheet, "가로 스냅샷 수") \
    X(row,           Integer, 3,          0,   100,  2,  2,  Sheet, "세로 스냅샷 수 (0: --ssbetween 간격으로 정함)") \
    X(space,         Integer, 2,          0,   10,   3,  3,  Sheet, "여백 (픽셀)") \
    X(width,         Integer, 700,        400, 1920, 4,  4,  Sheet, "스크린샷 가로 크기 (픽셀)") \
    X(bgcolor,       Colour,  clWhite,    0,   0,    22, 22, Sheet, "스크린샷 배경 색상 (RRGGBB)") \
    X(SkipBlank,     Integer, 80,         0,   100,  5,  5,  Sheet, "빈 화면 기준값 (퍼센트)") \
    X(SkipBegin,     Integer, 0,          0,   6000, 6,  6,  Sheet, "앞부분 건너뛰기 (초)") \
    X(SkipEnd,       Integer, 0,          0,   6000, 7,  7,  Sheet, "뒷부분 건너뛰기 (초)") \
    X(MinHeight,     Integer, 30,         0,   6000, 8,  8,  Sheet, "스냅샷 최소 높이 (픽셀)") \
    X(JpegQuality,   Integer, 90,         0,   100,  9,  9,  Sheet, "JPEG 품질 (1-100)") \
    X(AIShow,        Boolean, true,       0,   0,    17, 17, None,  "상세정보 띠 추가 (1/0)") \
    X(AIColor,       Colour,  clBlack,    0,   0,    23, 23, Info,  "상세정보 글자 색상 (RRGGBB)") \
    X(AIbgcolor,     Colour,  clWhite,    0,   0,    24, 24, Info,  "상세정보 배경 색상 (RRGGBB)") \
    X(AIfontname,    Text,    "굴림체",   0,   0,    27, 28, Info,  "상세정보 글꼴 (설치되지 않은 글꼴은 한글 글꼴로 대신함)") \
    X(AIfontsize,    Integer, 9,          7,   16,   10, 10, Info,  "상세정보 글자 크기 (포인트)") \
    X(AIGeneralInfo, Integer, 2,          0,   2,    11, 11, Info,  "콘텐츠 정보 (0 없음, 1 간단하게, 2 상세하게)") \
    X(AIvideoInfo,   Integer, 2,          0,   2,    12, 12, Info,  "비디오 정보 (0 없음, 1 간단하게, 2 상세하게)") \
    X(AIAudioInfo,   Integer, 2,          0,   2,    13, 13, Info,  "오디오 정보 (0 없음, 1 간단하게, 2 상세하게)") \
    X(TSColor,       Colour,  clWhite,    0,   0,    25, 25, Sheet, "타임스탬프 색상 (RRGGBB)") \
    X(TSShadowColor, Colour,  clGray,     0,   0,    26, 26, Sheet, "타임스탬프 그림자 색상 (RRGGBB)") \
    X(TSfontname,    Text,    "굴림체",   0,   0,    28, 29, None,  nullptr) \
    X(TSfontsize,    Integer, 9,          7,   16,   14, 14, Sheet, "타임스탬프 글자 크기 (포인트)") \
    X(TSshadow,      Boolean, true,       0,   0,    18, 18, Sheet, "타임스탬프 그림자 (1/0)") \
    X(TSPosition,    Integer, 4,          0,   4,    15, 15, Sheet, "타임스탬프 위치 (0 없음, 1 좌측 상단, 2 좌측 하단, 3 우측 상단, 4 우측 하단)") \
    X(SSBetween,     Integer, 0,          0,   6000, 16, 16, Sheet, "스냅샷 간격 (초, --row 0일 때)") \
    X(SavePath,      Text,    "",         0,   0,    29, 30, None,  nullptr) \
    X(SaveSamePath,  Boolean, false,      0,   0,    19, 19, None,  nullptr) \
    X(FileName,      Text,    "snapshot", 0,   0,    30, 27, None,  nullptr) \
    X(SaveSameFile,  Boolean, false,      0,   0,    20, 20, None,  nullptr) \
    X(FastMode,      Boolean, false,      0,   0,    31, 31, Sheet, "빠른 모드: 칸마다 가장 가까운 키 프레임 (1/0; --fast와 같음)")
// clang-format on

// The font the job object hands the engine for the time stamps, whatever
// TSfontname holds: the engine's export takes a font file, and the stored
// name is that of a face of another system. The settings dialog shows the
// face this name stands for (the engine picks the installed face closest to
// it, base/FontFiles.h).
inline constexpr const char *kTimeStampFontFile = "gulim.ttc";

// The C++ type of each SettingType.
template <SettingType>
struct SettingValue;
template <>
struct SettingValue<SettingType::Integer> {
    using type = std::int32_t;
};
template <>
struct SettingValue<SettingType::Boolean> {
    using type = bool;
};
template <>
struct SettingValue<SettingType::Colour> {
    using type = TColor;
};
template <>
struct SettingValue<SettingType::Text> {
    using type = std::string;
};
template <SettingType T>
using SettingValueT = typename SettingValue<T>::type;

struct JobSettings {
#define KADRELLO_SETTING_MEMBER(name, type, init, ...) SettingValueT<SettingType::type> name = init;
    KADRELLO_SETTINGS(KADRELLO_SETTING_MEMBER)
#undef KADRELLO_SETTING_MEMBER

    bool operator==(const JobSettings &) const = default;
};

// One row of the table, for code that walks all fields.
struct SettingField {
    std::string_view name;
    SettingType type;
    std::int32_t minimum;
    std::int32_t maximum;
    int loadPosition;
    int savePosition;
    EngineCall call;
    // nullptr when kadrello-cli has no option for it.
    const char *optionHelp;
    // The field in the record; the alternative's index is `type`.
    std::variant<std::int32_t JobSettings::*, bool JobSettings::*, TColor JobSettings::*,
                 std::string JobSettings::*>
        member;
};

// clang-format off
inline constexpr std::array kSettingFields = {
#define KADRELLO_SETTING_FIELD(name, type, init, minimum, maximum, load, save, call, help) \
    SettingField{#name, SettingType::type, minimum, maximum, load, save, EngineCall::call, help, \
                 &JobSettings::name},
    KADRELLO_SETTINGS(KADRELLO_SETTING_FIELD)
#undef KADRELLO_SETTING_FIELD
};
// clang-format on

// The row of the field called `name`, at compile time; a name that is not in
// the table does not compile.
consteval const SettingField &settingField(std::string_view name) {
    for (const SettingField &field : kSettingFields)
        if (field.name == name) return field;
    throw "no such setting";
}

namespace detail {

constexpr bool typesMatchMembers() {
    for (const SettingField &field : kSettingFields)
        if (field.member.index() != static_cast<std::size_t>(field.type)) return false;
    return true;
}

}  // namespace detail

static_assert(detail::typesMatchMembers());

}  // namespace kadrello

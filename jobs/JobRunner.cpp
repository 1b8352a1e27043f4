/*
 * Turns JobSettings into the engine's argument structs, builds a sheet's shape text from those
 * structs, and forwards each struct to the TKadrello job object. makeSheetCall and makeInfoCall
 * expand the KADRELLO_SETTINGS table once each and keep only the rows whose target matches.
 * shapeText reads the same rows back out of the structs, so a setting appears in the shape only if
 * it is also sent to the engine. TKadrelloRunner owns its TKadrello through m_job and unpacks each
 * struct into the positional arguments of the matching TKadrello method.
 */
#include "jobs/JobRunner.h"

#include <string_view>
#include <type_traits>

#include "media/TKadrello.h"
#include "settings/Convert.h"

namespace kadrello {

namespace {

// A setting in the form the sheet engine takes it: colours as "RRGGBB",
// switches as 1 or 0, numbers as they are.
template <SettingType type, typename Value>
auto sheetArgument(const Value &value) {
    // The branch is chosen at compile time from the row's type, so each instantiation returns a
    // different type: a Boolean true becomes std::int32_t 1, a Colour becomes hex text, and
    // anything else passes through unchanged.
    if constexpr (type == SettingType::Colour)
        return ColorToHex(value);
    else if constexpr (type == SettingType::Boolean)
        return std::int32_t{value ? 1 : 0};
    else
        return value;
}

}  // namespace

// The table's Sheet and Info rows name the members of SheetCall and InfoCall;
// a row of another call compiles to nothing here.
SheetCall makeSheetCall(const std::string &videoPath, const std::string &sheetPath,
                        std::int32_t TSshadow, const JobSettings &s) {
    // Any field that no Sheet row names keeps SheetCall's default of 0 or empty.
    SheetCall call;
    call.videoPath = videoPath;
    call.sheetPath = sheetPath;
// Each row becomes a generic lambda that is called at once. Because the lambda is a template, a
// row that does not target Sheet is a discarded if-constexpr branch, so its c.name never has to
// exist in SheetCall.
#define KADRELLO_TO_SHEET(name, type, init, minimum, maximum, load, save, target, help) \
    [&](auto &c) {                                                                      \
        if constexpr (EngineCall::target == EngineCall::Sheet)                          \
            c.name = sheetArgument<SettingType::type>(s.name);                          \
    }(call);
    KADRELLO_SETTINGS(KADRELLO_TO_SHEET)
#undef KADRELLO_TO_SHEET
    // The window notes the shadow before the sheet's other values.
    call.TSshadow = TSshadow;
    return call;
}

// Uses the same row filter as makeSheetCall, but copies Info values as they are, without
// sheetArgument, so colours stay TColor. resultPath is left empty unless the caller sets it.
InfoCall makeInfoCall(const std::string &videoPath, const std::string &sheetPath,
                      const JobSettings &s) {
    InfoCall call;
    call.videoPath = videoPath;
    call.sheetPath = sheetPath;
#define KADRELLO_TO_INFO(name, type, init, minimum, maximum, load, save, target, help) \
    [&](auto &c) {                                                                     \
        if constexpr (EngineCall::target == EngineCall::Info) c.name = s.name;         \
    }(call);
    KADRELLO_SETTINGS(KADRELLO_TO_INFO)
#undef KADRELLO_TO_INFO
    return call;
}

namespace {

// Entries are joined by a single space with none before the first: "col=2", then "col=2 row=3".
void addShape(std::string &text, std::string_view name, const std::string &value) {
    if (!text.empty()) text += ' ';
    text.append(name).append("=").append(value);
}

// Numbers are written in decimal, so a font size of 9 gives "AIfontsize=9".
void addShape(std::string &text, std::string_view name, std::int32_t value) {
    addShape(text, name, std::to_string(value));
}

}  // namespace

// Whether `value` of setting `name` is the band font's default, which the
// shape leaves out.
template <typename Value>
bool isDefaultBandFont(std::string_view name, const Value &value) {
    // The defaults come from a default-constructed JobSettings on every call. A string counts as
    // default only for AIfontname, an int32 only for AIfontsize, and any other type never does.
    const JobSettings defaults;
    if constexpr (std::is_same_v<Value, std::string>)
        return name == "AIfontname" && value == defaults.AIfontname;
    else if constexpr (std::is_same_v<Value, std::int32_t>)
        return name == "AIfontsize" && value == defaults.AIfontsize;
    else
        return false;
}

// The order is fixed: Sheet rows in table order, then AIShow, then Info rows in table order.
// videoPath and sheetPath are not table rows, so they never enter the text.
std::string shapeText(const SheetCall &sheet, const InfoCall *band) {
    std::string text;
    // FastMode is named only when on, so that sheets made before it existed
    // keep the shape of a sheet made with it off.
#define KADRELLO_SHAPE_OF_SHEET(name, type, init, minimum, maximum, load, save, target, help) \
    [&](const auto &c) {                                                                      \
        if constexpr (EngineCall::target == EngineCall::Sheet)                                \
            if (std::string_view(#name) != "FastMode" || c.name != decltype(c.name){})        \
                addShape(text, #name, c.name);                                                \
    }(sheet);
    KADRELLO_SETTINGS(KADRELLO_SHAPE_OF_SHEET)
#undef KADRELLO_SHAPE_OF_SHEET
    addShape(text, "AIShow", band ? 1 : 0);
    // Without a band the text ends at "AIShow=0".
    if (!band) return text;
#define KADRELLO_SHAPE_OF_BAND(name, type, init, minimum, maximum, load, save, target, help) \
    [&](const auto &c) {                                                                     \
        if constexpr (EngineCall::target == EngineCall::Info)                                \
            if (!isDefaultBandFont(#name, c.name))                                           \
                addShape(text, #name, sheetArgument<SettingType::type>(c.name));             \
    }(*band);
    // Info values go through sheetArgument, so band colours appear as hex text, the same way as
    // the sheet's colours.
    KADRELLO_SETTINGS(KADRELLO_SHAPE_OF_BAND)
#undef KADRELLO_SHAPE_OF_BAND
    return text;
}

// Paths are left empty because the shape ignores them. TSshadow is mapped to 1 or 0 the same way a
// row's sheet call maps it, so a record and a fresh settings shape can match.
std::string shapeText(const JobSettings &settings) {
    const InfoCall band = makeInfoCall({}, {}, settings);
    return shapeText(makeSheetCall({}, {}, settings.TSshadow ? 1 : 0, settings),
                     settings.AIShow ? &band : nullptr);
}

// The default engine argument is declared in the header.
TKadrelloRunner::TKadrelloRunner(TavolixFn engine) : m_job(std::make_unique<TKadrello>(engine)) {}

// The destructor is defined here, where TKadrello is complete, because destroying a unique_ptr
// needs the full type and the header only forward-declares TKadrello.
TKadrelloRunner::~TKadrelloRunner() = default;

// Fields are passed by position in TKadrello::MakeSheet's order, so a field added to SheetCall
// must also be added here.
std::int32_t TKadrelloRunner::MakeSheet(const SheetCall &c) {
    return m_job->MakeSheet(c.videoPath, c.sheetPath, c.col, c.row, c.space, c.width, c.bgcolor,
                            c.TSColor, c.TSShadowColor, c.TSfontsize, c.SkipBlank, c.SkipBegin,
                            c.SkipEnd, c.MinHeight, c.JpegQuality, c.TSshadow, c.TSPosition,
                            c.SSBetween, c.FastMode);
}

std::int32_t TKadrelloRunner::PictureSize(const std::string &videoPath, std::int64_t &width,
                                          std::int64_t &height) {
    return m_job->PictureSize(videoPath, width, height);
}

// The last argument braces the band's font name and size together, passed on exactly as InfoCall
// holds them.
MediaOutcome TKadrelloRunner::AddInfo(const InfoCall &c) {
    return m_job->AddInfo(c.videoPath, c.sheetPath, c.AIColor, c.AIbgcolor, c.AIGeneralInfo,
                          c.AIvideoInfo, c.AIAudioInfo, c.resultPath, {c.AIfontname, c.AIfontsize});
}

}  // namespace kadrello

// The argument check of one call and the option record it fills.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/core.h"
#include "engine/tavolix.h"

#include <cstring>

#include "base/Text.h"

namespace tavolix {
namespace {

// Six characters exactly; a missing text counts as one of the wrong length.
bool hasSixCharacters(const char *text) { return text != nullptr && ::strnlen(text, 7) == 6; }

// (spacing + sheetWidth) * columns, exactly: 64 bits hold every product of
// 32-bit arguments with columns >= 0, so no large column count can wrap
// around below the limit.
std::int64_t gridWidth(std::int32_t spacing, std::int32_t sheetWidth, std::int32_t columns) {
    // For example spacing 10, sheetWidth 1000 and 64 columns give 1010 * 64 = 64640, which passes
    // the 65000 limit, while 65 columns give 65650 and are refused.
    return (static_cast<std::int64_t>(spacing) + sheetWidth) * columns;
}

}  // namespace

// Each pair of characters is one channel, high digit first: "FF8000" gives red 255, green 128,
// blue 0. The text must have at least six characters. `out` is written only after all six are
// valid hex digits, so a rejected text leaves it unchanged.
bool parseColor(const char *text, Rgb &out) {
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = kadrello::hexDigitValue(text[i]);
        if (digits[i] < 0) {
            return false;
        }
    }
    out.red = digits[0] * 16 + digits[1];
    out.green = digits[2] * 16 + digits[3];
    out.blue = digits[4] * 16 + digits[5];
    return true;
}

std::int32_t checkRequest(const SheetArguments &a, EngineOptions &o) {
    // Cast to unsigned, a negative value becomes huge, so this one comparison refuses anything
    // below 0 or above 100.
    if (static_cast<std::uint32_t>(a.blankThreshold) > 100) {
        return TAVOLIX_E_BLANK_THRESHOLD;
    }
    const auto position =
        static_cast<std::uint32_t>(a.stampPosition) & ~std::uint32_t{TAVOLIX_FAST_KEY_FRAMES};
    if (position > 4) {
        return TAVOLIX_E_STAMP_POSITION;
    }
    if (a.skipBegin < 0) {
        return TAVOLIX_E_SKIP_BEGIN;
    }
    if (a.skipEnd < 0) {
        return TAVOLIX_E_SKIP_END;
    }
    if (a.columns < 0) {
        return TAVOLIX_E_COLUMNS;
    }
    if (a.rows < 0) {
        return TAVOLIX_E_ROWS;
    }
    if (a.sheetWidth < 0) {
        return TAVOLIX_E_WIDTH;
    }
    // Taken from the arguments as passed: a width of 0 counts as 0 here.
    if (gridWidth(a.spacing, a.sheetWidth, a.columns) > 65000) {
        return TAVOLIX_E_WIDTH;
    }
    if (static_cast<std::uint32_t>(a.jpegQuality) > 100) {
        return TAVOLIX_E_QUALITY;
    }
    if (a.shotInterval < 0) {
        return TAVOLIX_E_INTERVAL;
    }
    if (static_cast<std::uint32_t>(a.fontSize) > 127) {
        return TAVOLIX_E_FONT_SIZE;
    }
    if (!hasSixCharacters(a.stampColor)) {
        return TAVOLIX_E_STAMP_COLOR_LEN;
    }
    if (!hasSixCharacters(a.shadowColor)) {
        return TAVOLIX_E_SHADOW_COLOR_LEN;
    }
    if (!hasSixCharacters(a.backgroundColor)) {
        return TAVOLIX_E_BG_COLOR_LEN;
    }

    // From here on `o` is filled field by field. An argument of 0 keeps the EngineOptions default.
    // If a colour or the output path fails below, `o` is left partly filled, so it means something
    // only when TAVOLIX_OK is returned.
    o = EngineOptions{};
    if (a.sheetWidth != 0) {
        o.sheetWidth = a.sheetWidth;
    }
    o.spacing = a.spacing;
    // A percentage becomes a fraction: 25 gives 0.25.
    o.blankThreshold = a.blankThreshold / 100.0;
    if (a.skipBegin != 0) {
        o.skipBegin = a.skipBegin;
    }
    if (a.skipEnd != 0) {
        o.skipEnd = a.skipEnd;
    }
    o.columns = a.columns;
    o.rows = a.rows;
    if (a.minCellHeight != 0) {
        o.minCellHeight = a.minCellHeight;
    }
    if (a.jpegQuality != 0) {
        o.jpegQuality = a.jpegQuality;
    }
    o.stampPosition = static_cast<std::int32_t>(position);
    o.fastKeyFrames = (a.stampPosition & TAVOLIX_FAST_KEY_FRAMES) != 0;
    if (a.shotInterval != 0) {
        o.shotInterval = a.shotInterval;
    }
    if (a.fontSize != 0) {
        o.fontSize = a.fontSize;
    }
    o.stampShadow = a.stampShadow;

    // The lengths were checked above, so parseColor never reads past the end of these texts.
    if (!parseColor(a.stampColor, o.stampColor)) {
        return TAVOLIX_E_STAMP_COLOR_HEX;
    }
    if (!parseColor(a.shadowColor, o.shadowColor)) {
        return TAVOLIX_E_SHADOW_COLOR_HEX;
    }
    if (!parseColor(a.backgroundColor, o.backgroundColor)) {
        return TAVOLIX_E_BG_COLOR_HEX;
    }
    if (a.fontPath != nullptr) {
        o.fontPath = a.fontPath;
    }
    if (a.outputPath == nullptr) {
        return TAVOLIX_E_NO_OUTPUT_PATH;
    }
    o.outputPath = a.outputPath;
    return TAVOLIX_OK;
}

}  // namespace tavolix

// `options` is used only when every check passes; otherwise the first failing check's code is
// returned and the video is never opened.
std::int32_t tavolixMakeSheet(const TavolixArguments &args) {
    tavolix::EngineOptions options;
    if (const std::int32_t rc = tavolix::checkRequest(args, options); rc != TAVOLIX_OK) {
        return rc;
    }
    return tavolix::runSheet(options, args.videoPath);
}

// The layout plan and the other pure pieces of the sheet: display size and
// clock text.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/core.h"
#include "engine/tavolix.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

namespace tavolix {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// A floating-point size as a whole number that fits 32 bits (NaN gives 0).
std::int64_t wholeClamped(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    value = std::clamp(value, static_cast<double>(kInt32Min), static_cast<double>(kInt32Max));
    return static_cast<std::int64_t>(value);
}

std::int32_t fit32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, kInt32Min, kInt32Max));
}

}  // namespace

SheetLayout planLayout(const EngineOptions &options, double span, std::int32_t displayWidth,
                       std::int32_t displayHeight) {
    // Sizes are worked out in 64 bits: spacing and columns are not bounded
    // by the argument checks, and nothing here may overflow.
    const std::int64_t spacing = options.spacing;
    const std::int64_t wantedColumns = options.columns;
    const double aspect = static_cast<double>(displayHeight) / static_cast<double>(displayWidth);
    std::int64_t natural = (spacing + displayWidth) * wantedColumns + spacing;

    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t step = 0;
    std::int64_t sheetWidth = 0;
    std::int64_t cellWidth = 0;
    std::int64_t cellHeight = 0;
    std::int64_t offsetX = 0;

    for (std::int64_t pass = wantedColumns; pass >= 1; --pass) {
        if (pass != wantedColumns &&
            (cellHeight >= options.minCellHeight || columns == 1 || cellWidth == displayWidth)) {
            break;
        }
        columns = pass;
        const double cols = static_cast<double>(columns);
        if (options.rows > 0) {
            rows = options.rows;
        } else {
            rows = std::max<std::int64_t>(
                1, wholeClamped(std::floor(span / cols / options.shotInterval + 0.5)));
        }
        step = wholeClamped(std::trunc(span / (cols * static_cast<double>(rows) + 1.0)));
        sheetWidth =
            (options.sheetWidth > 0 && options.sheetWidth < natural) ? options.sheetWidth : natural;
        const double available = static_cast<double>(sheetWidth - (columns + 1) * spacing);
        cellWidth = wholeClamped(std::floor(available / cols + 0.5));
        cellWidth -= cellWidth % 2;
        cellHeight = wholeClamped(std::floor(static_cast<double>(cellWidth) * aspect + 0.5));
        cellHeight -= cellHeight % 2;
        offsetX =
            wholeClamped(std::trunc((available - cols * static_cast<double>(cellWidth)) * 0.5));
        natural -= spacing + displayWidth;
    }

    SheetLayout plan;
    plan.columns = fit32(columns);
    plan.rows = fit32(rows);
    plan.step = fit32(step);
    plan.sheetWidth = fit32(sheetWidth);
    plan.sheetHeight = fit32((rows + 1) * spacing + rows * cellHeight);
    plan.cellWidth = fit32(cellWidth);
    plan.cellHeight = fit32(cellHeight);
    plan.offsetX = fit32(offsetX);
    return plan;
}

std::int32_t checkLayout(const SheetLayout &layout) {
    if (layout.step == 0) {
        return TAVOLIX_E_INTERVAL_TOO_SHORT;
    }
    if (layout.sheetWidth > 65500 || layout.sheetHeight > 65500) {
        return TAVOLIX_E_SHEET_TOO_LARGE;
    }
    return TAVOLIX_OK;
}

std::int32_t displayWidthFor(std::int32_t width, int sarNum, int sarDen) {
    if (sarNum == 0 || sarDen == 0) {
        return width;
    }
    const auto shown = wholeClamped(width * (static_cast<double>(sarNum) / sarDen) + 0.5);
    // A ratio that would leave no width at all is no ratio.
    return shown > 0 ? static_cast<std::int32_t>(shown) : width;
}

std::string formatClock(double seconds) {
    // Not-a-number and times beyond any stream's reach read as unknown too.
    if (!(seconds >= 0.0) || seconds >= 9.0e18) {
        return "N/A";
    }
    const auto s = static_cast<std::int64_t>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 "%c%02d%c%02d", s / 3600, ':',
                  static_cast<int>(s / 60 % 60), ':', static_cast<int>(s % 60));
    return text;
}

}  // namespace tavolix

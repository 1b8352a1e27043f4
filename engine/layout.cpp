// The layout plan and the other pure pieces of the sheet: display size and
// clock text.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/core.h"
#include "engine/tavolix.h"

extern "C" {
#include <libavutil/mathematics.h>
}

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

namespace {

// One pass of the plan with `columns` columns. A pass depends on nothing but
// its column count: the natural width of a pass is the first pass's less one
// (spacing + display width) for every column dropped.
struct Pass {
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t step = 0;
    double stepSeconds = 0.0;
    std::int64_t sheetWidth = 0;
    std::int64_t cellWidth = 0;
    std::int64_t cellHeight = 0;
    std::int64_t offsetX = 0;
};

class Passes {
public:
    Passes(const EngineOptions &options, double span, std::int32_t displayWidth,
           std::int32_t displayHeight)
        : m_options(options),
          m_span(span),
          m_displayWidth(displayWidth),
          m_aspect(static_cast<double>(displayHeight) / static_cast<double>(displayWidth)),
          m_spacing(options.spacing) {}

    // Sizes are worked out in 64 bits: spacing and columns are not bounded
    // by the argument checks, and nothing here may overflow.
    std::int64_t natural(std::int64_t columns) const {
        return (m_spacing + m_displayWidth) * columns + m_spacing;
    }
    bool widthLimited(std::int64_t columns) const {
        return m_options.sheetWidth > 0 && m_options.sheetWidth < natural(columns);
    }
    std::int64_t cellWidth(std::int64_t columns) const {
        const std::int64_t n = natural(columns);
        const std::int64_t sheetWidth = widthLimited(columns) ? m_options.sheetWidth : n;
        const double available = static_cast<double>(sheetWidth - (columns + 1) * m_spacing);
        std::int64_t width =
            wholeClamped(std::floor(available / static_cast<double>(columns) + 0.5));
        return width - width % 2;
    }
    std::int64_t cellHeight(std::int64_t cellWidth) const {
        std::int64_t height =
            wholeClamped(std::floor(static_cast<double>(cellWidth) * m_aspect + 0.5));
        return height - height % 2;
    }
    // True when the plan stops after the pass with `columns` columns.
    bool stopsAt(std::int64_t columns) const {
        const std::int64_t width = cellWidth(columns);
        return columns == 1 || cellHeight(width) >= m_options.minCellHeight ||
               width == m_displayWidth;
    }

    Pass at(std::int64_t columns) const {
        Pass p;
        p.columns = columns;
        const double cols = static_cast<double>(columns);
        if (m_options.rows > 0) {
            p.rows = m_options.rows;
        } else {
            p.rows = std::max<std::int64_t>(
                1, wholeClamped(std::floor(m_span / cols / m_options.shotInterval + 0.5)));
        }
        p.stepSeconds = m_span / (cols * static_cast<double>(p.rows) + 1.0);
        p.step = wholeClamped(std::trunc(p.stepSeconds));
        p.sheetWidth = widthLimited(columns) ? m_options.sheetWidth : natural(columns);
        const double available = static_cast<double>(p.sheetWidth - (columns + 1) * m_spacing);
        p.cellWidth = cellWidth(columns);
        p.cellHeight = cellHeight(p.cellWidth);
        p.offsetX =
            wholeClamped(std::trunc((available - cols * static_cast<double>(p.cellWidth)) * 0.5));
        return p;
    }

private:
    const EngineOptions &m_options;
    double m_span;
    std::int64_t m_displayWidth;
    double m_aspect;
    std::int64_t m_spacing;
};

// The last value in [lo, hi] for which `holds` is true, for a predicate that
// is true up to some point and false after it; lo - 1 when it holds nowhere.
template <typename Predicate>
std::int64_t lastHolding(std::int64_t lo, std::int64_t hi, Predicate holds) {
    std::int64_t found = lo - 1;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid)) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

// The largest column count in [lo, hi] at which the plan stops, or lo - 1,
// for a range over which the cell width moves one way only: the cell height
// grows with the cell width, so "tall enough" holds at one end of the range
// and "display width" on one stretch of it.
std::int64_t lastStopIn(const Passes &passes, std::int64_t lo, std::int64_t hi,
                        std::int32_t displayWidth, std::int32_t minCellHeight) {
    if (lo > hi) {
        return lo - 1;
    }
    const bool narrowing = passes.cellWidth(lo) >= passes.cellWidth(hi);
    const auto tallEnough = [&](std::int64_t c) {
        return passes.cellHeight(passes.cellWidth(c)) >= minCellHeight;
    };
    std::int64_t best = lo - 1;
    if (narrowing) {
        best = lastHolding(lo, hi, tallEnough);
        const std::int64_t wide = lastHolding(
            lo, hi, [&](std::int64_t c) { return passes.cellWidth(c) >= displayWidth; });
        if (wide >= lo && passes.cellWidth(wide) == displayWidth) {
            best = std::max(best, wide);
        }
    } else {
        if (tallEnough(hi)) {
            return hi;
        }
        const std::int64_t narrow = lastHolding(
            lo, hi, [&](std::int64_t c) { return passes.cellWidth(c) <= displayWidth; });
        if (narrow >= lo && passes.cellWidth(narrow) == displayWidth) {
            best = narrow;
        }
    }
    return best;
}

// Up to this many wanted columns the passes are run one by one; beyond it
// (only reachable when spacing + width is 0 or less) the last pass is found
// by search, so that the plan costs the same for any column count.
constexpr std::int64_t kPassesOneByOne = 4096;

}  // namespace

SheetLayout planLayout(const EngineOptions &options, double span, std::int32_t displayWidth,
                       std::int32_t displayHeight) {
    const Passes passes(options, span, displayWidth, displayHeight);
    const std::int64_t wantedColumns = options.columns;

    // The columns are lowered one by one from the wanted count; the pass
    // after which the plan stops gives the layout.
    std::int64_t last = 0;  // no pass at all without columns
    if (wantedColumns >= 1 && wantedColumns <= kPassesOneByOne) {
        last = 1;
        for (std::int64_t c = wantedColumns; c >= 1; --c) {
            if (passes.stopsAt(c)) {
                last = c;
                break;
            }
        }
    } else if (wantedColumns > kPassesOneByOne) {
        // Whether the sheet width limits a pass changes once at most over
        // the column counts, and within each stretch the cell width moves one
        // way only.
        const bool limitedAtTop = passes.widthLimited(wantedColumns);
        const std::int64_t edge = limitedAtTop == passes.widthLimited(1)
                                      ? 0
                                      : lastHolding(1, wantedColumns, [&](std::int64_t c) {
                                            return passes.widthLimited(c) != limitedAtTop;
                                        });
        last = lastStopIn(passes, edge + 1, wantedColumns, displayWidth, options.minCellHeight);
        if (last < edge + 1) {
            last = lastStopIn(passes, 1, edge, displayWidth, options.minCellHeight);
        }
        last = std::max<std::int64_t>(last, 1);
    }
    const Pass p = last >= 1 ? passes.at(last) : Pass{};

    SheetLayout plan;
    plan.columns = fit32(p.columns);
    plan.rows = fit32(p.rows);
    plan.step = fit32(p.step);
    plan.stepSeconds = p.stepSeconds;
    plan.sheetWidth = fit32(p.sheetWidth);
    plan.sheetHeight = fit32((p.rows + 1) * options.spacing + p.rows * p.cellHeight);
    plan.cellWidth = fit32(p.cellWidth);
    plan.cellHeight = fit32(p.cellHeight);
    plan.offsetX = fit32(p.offsetX);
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

double stampSeconds(std::int64_t ticks, int num, int den, double startOffset) {
    // In microseconds, the unit of the container's start time, so that the
    // difference is exact and only the final rounding rounds.
    constexpr std::int64_t kMicro = 1000000;
    const std::int64_t at =
        av_rescale_rnd(ticks, static_cast<std::int64_t>(num) * kMicro, den, AV_ROUND_NEAR_INF);
    const std::int64_t start = std::llround(startOffset * kMicro);
    if (at == std::numeric_limits<std::int64_t>::min() ||
        at == std::numeric_limits<std::int64_t>::max()) {
        return -1.0;  // no time: "N/A"
    }
    const std::int64_t since = at - start;
    // Floor division of since + half a second: halves go up, also below 0.
    const std::int64_t shifted = since + kMicro / 2;
    std::int64_t whole = shifted / kMicro;
    if (shifted % kMicro != 0 && shifted < 0) {
        --whole;
    }
    return static_cast<double>(whole);
}

}  // namespace tavolix

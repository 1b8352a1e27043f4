#pragma once
// The benchmark sheet: 4 columns by 5 rows, cells about 400 pixels wide.

#include <cstdint>

namespace bench_params {
constexpr std::int32_t kSheetWidth = 1600;
constexpr std::int32_t kSpacing = 4;
constexpr std::int32_t kBlankThreshold = 85;
constexpr std::int32_t kColumns = 4;
constexpr std::int32_t kRows = 5;
constexpr std::int32_t kMinCellHeight = 100;
}  // namespace bench_params

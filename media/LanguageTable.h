#pragma once
// The Korean translation table handed to the media-information library: rows
// "key;text" joined by CR LF, none after the last. Embedded at build time from
// media/LanguageTable.txt (UTF-8).

#include <string_view>

namespace kadrello {

extern const char kLanguageTableData[];
extern const unsigned long kLanguageTableDataSize;

inline std::string_view LanguageTable() { return {kLanguageTableData, kLanguageTableDataSize}; }

}  // namespace kadrello

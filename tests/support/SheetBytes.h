#pragma once
// Sheets as bytes, for tests that look at a sheet's record: the smallest
// JPEG beginning a record can go into, and a sheet's bytes without its
// record (to compare pictures whose records differ).

#include <string>

#include "jobs/SheetRecord.h"

namespace kadrello::test {

// A start marker, a JFIF header and a scan: what the record's reader and
// writer walk. The picture data is not looked at.
inline const std::string kTinyJpeg(
    "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    "\xFF\xDA\x00\x04\x01\x02picture\xFF\xD9",
    35);

inline std::string withoutRecord(const std::string &bytes) {
    const RecordRead read = parseSheetRecord(bytes);
    if (read.status == RecordStatus::None) return bytes;
    return bytes.substr(0, read.offset) + bytes.substr(read.offset + read.length);
}

}  // namespace kadrello::test

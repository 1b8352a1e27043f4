#pragma once
// Composing the sheet: the output file, the sheet image with its cells and
// time stamps, trimming and the JPEG.

#include "engine/core.h"
#include "engine/font.h"
#include "engine/handles.h"
#include "engine/reader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tavolix {

// The output file of one run. Created (truncated) before the video is read;
// closed and deleted again on destruction unless the JPEG was written whole
// (a regular file only: a device or a pipe is never deleted).
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    ~OutputFile();

    // Creates the file with mode "wb"; false when it cannot be created.
    bool create(const char *path);
    // Writes `size` bytes, flushes and closes the file; true marks the output
    // as written.
    bool commit(const void *data, std::size_t size);

private:
    std::FILE *m_file = nullptr;
    std::string m_path;
    bool m_created = false;  // a regular file was opened, which a failed run removes
    bool m_written = false;
};

// Draws on the sheet that the run owns.
class SheetComposer {
public:
    SheetComposer(const EngineOptions &options, const SheetLayout &layout, const Timeline &timeline,
                  ImagePtr &sheet, std::vector<std::int64_t> &cellTable);

    // The sheet image filled with the background colour (-3013), then the
    // cell table (-3014).
    std::int32_t createSheet();
    // Paints the whole sheet with the background colour again.
    void clearSheet();
    // Makes the cell image of a packed RGB picture of cell size, stamps it,
    // copies it to cell `cellIndex` and records its time stamp.
    std::int32_t placeCell(const std::uint8_t *rgb, std::int64_t ticks, std::int64_t cellIndex);
    // Writes `clock` into the chosen corner of `cell`: 0, -5001, -5004 or -5005.
    std::int32_t drawStamp(gdImage *cell, const std::string &clock);
    // Keeps the clock text of each cell placed from now on in `clocks`, at
    // the cell's index (for the run report); null keeps none.
    void recordClocks(std::vector<std::string> *clocks) { m_clocks = clocks; }
    // Trims rows left empty and writes the JPEG: 0, -3016 or -3017.
    std::int32_t finishSheet(std::int64_t placedCells, OutputFile &output);

private:
    const EngineOptions &m_options;
    const SheetLayout &m_layout;
    const Timeline &m_timeline;
    ImagePtr &m_sheet;
    std::vector<std::int64_t> &m_cellTable;
    std::vector<std::string> *m_clocks = nullptr;
    FontFile m_font;  // opened on the first stamp: no stamp, no font
    bool m_fontFound = false;
    bool m_fontOpened = false;
};

}  // namespace tavolix

// The sheet: cells, time stamps, trimming and the JPEG file.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/sheet.h"

#include "engine/font.h"
#include "engine/jpeg.h"
#include "engine/process.h"
#include "engine/tavolix.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace tavolix {
namespace {

// gdImageCopy of `width` x `height` pixels from the top-left of `src` to
// (x, y) on `dst`, for true-colour images whose pixels are all opaque: such
// a pixel replaces the one under it, so whole rows are copied at once, and
// what falls outside `dst` is left out as gdImageCopy leaves it out.
void copyOpaque(gdImage *dst, const gdImage *src, std::int64_t x, std::int64_t y, int width,
                int height) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t right = std::min<std::int64_t>(x + width, gdImageSX(dst));
    if (left >= right) {
        return;
    }
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t bottom = std::min<std::int64_t>(y + height, gdImageSY(dst));
    for (std::int64_t row = top; row < bottom; ++row) {
        std::memcpy(dst->tpixels[row] + left, src->tpixels[row - y] + (left - x),
                    static_cast<std::size_t>(right - left) * sizeof(int));
    }
}

}  // namespace

OutputFile::~OutputFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
    if (m_created && !m_written) {
        std::remove(m_path.c_str());
    }
}

bool OutputFile::create(const char *path) {
    m_path = path;  // whole, however long
    m_file = std::fopen(m_path.c_str(), "wb");
    // Only a regular file is removed again: a device or a pipe named as the
    // output (/dev/null) is written to, never deleted.
    struct stat st {};
    m_created = m_file != nullptr && ::fstat(::fileno(m_file), &st) == 0 && S_ISREG(st.st_mode);
    return m_file != nullptr;
}

bool OutputFile::commit(const void *data, std::size_t size) {
    if (m_file == nullptr) {
        return false;
    }
    bool ok = std::fwrite(data, 1, size, m_file) == size;
    ok = std::fflush(m_file) == 0 && ok;
    ok = std::ferror(m_file) == 0 && ok;
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    m_written = ok;
    return ok;
}

SheetComposer::SheetComposer(const EngineOptions &options, const SheetLayout &layout,
                             const Timeline &timeline, ImagePtr &sheet,
                             std::vector<std::int64_t> &cellTable)
    : m_options(options),
      m_layout(layout),
      m_timeline(timeline),
      m_sheet(sheet),
      m_cellTable(cellTable) {}

std::int32_t SheetComposer::createSheet() {
    m_sheet.reset(gdImageCreateTrueColor(m_layout.sheetWidth, m_layout.sheetHeight));
    if (!m_sheet) {
        return TAVOLIX_E_IMAGE_ALLOC;
    }
    clearSheet();
    try {
        m_cellTable.assign(
            static_cast<std::size_t>(m_layout.columns) * static_cast<std::size_t>(m_layout.rows),
            0);
    } catch (const std::exception &) {
        return TAVOLIX_E_CELL_TABLE;
    }
    return TAVOLIX_OK;
}

void SheetComposer::clearSheet() {
    // Opaque pixels of a true-colour image are the packed colour itself:
    // whole rows are filled at once rather than pixel by pixel.
    const Rgb &bg = m_options.backgroundColor;
    const int colour = gdTrueColor(bg.red, bg.green, bg.blue);
    const int width = gdImageSX(m_sheet.get());
    for (int y = 0; y < gdImageSY(m_sheet.get()); ++y) {
        std::fill_n(m_sheet->tpixels[y], width, colour);
    }
}

std::int32_t SheetComposer::placeCell(const std::uint8_t *rgb, std::int64_t ticks,
                                      std::int64_t cellIndex) {
    const int width = m_layout.cellWidth;
    const int height = m_layout.cellHeight;
    ImagePtr cell(gdImageCreateTrueColor(width, height));
    if (!cell) {
        return TAVOLIX_E_IMAGE_ALLOC;
    }
    // On a true-colour image resolving a colour yields the packed colour
    // itself, so the pixels are stored directly.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t *row = rgb + static_cast<std::size_t>(y) * width * 3;
        int *out = cell->tpixels[y];
        for (int x = 0; x < width; ++x) {
            out[x] = gdTrueColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
    std::string clock;
    if (m_options.stampPosition > 0) {
        clock = formatClock(stampSeconds(ticks, m_timeline.timeBase.num, m_timeline.timeBase.den,
                                         m_timeline.startOffset));
        const std::int32_t rc = drawStamp(cell.get(), clock);
        if (rc != TAVOLIX_OK) {
            return rc;
        }
    }
    const std::int64_t columns = m_layout.columns;
    const std::int64_t x =
        m_options.spacing + m_layout.offsetX + (cellIndex % columns) * (width + m_options.spacing);
    const std::int64_t y = m_options.spacing + (cellIndex / columns) * (height + m_options.spacing);
    copyOpaque(m_sheet.get(), cell.get(), x, y, width, height);
    m_cellTable.at(static_cast<std::size_t>(cellIndex)) = ticks;
    if (m_clocks != nullptr) {
        const auto at = static_cast<std::size_t>(cellIndex);
        if (m_clocks->size() <= at) {
            m_clocks->resize(at + 1);
        }
        (*m_clocks)[at] = std::move(clock);
    }
    return TAVOLIX_OK;
}

std::int32_t SheetComposer::drawStamp(gdImage *cell, const std::string &clock) {
    if (!m_fontFound) {
        prepareProcess();
        m_fontOpened = m_font.open(resolveFontPath(m_options.fontPath));
        m_fontFound = true;
    }
    // No font file to measure with: a name found nowhere, or not a file.
    if (!m_fontOpened) {
        return TAVOLIX_E_STAMP_MEASURE;
    }
    const int sx = gdImageSX(cell);
    const int sy = gdImageSY(cell);
    const Rgb &ink = m_options.stampColor;
    const int textColour = gdImageColorResolve(cell, ink.red, ink.green, ink.blue);
    const double size = m_options.fontSize;

    // Lower-left, lower-right, upper-right, upper-left corners, x then y.
    int box[8] = {};
    if (gdImageStringFT(nullptr, box, textColour, m_font.fontList().c_str(), size, 0.0, 0, 0,
                        clock.c_str()) != nullptr) {
        return TAVOLIX_E_STAMP_MEASURE;
    }
    int x = 0;
    int y = 0;
    switch (m_options.stampPosition) {
    case 1:
        x = -box[0];
        y = sy - box[1];
        break;
    case 2:
        x = sx - box[2];
        y = sy - box[3];
        break;
    case 3:
        x = sx - box[4];
        y = -box[5];
        break;
    default:
        x = -box[6];
        y = -box[7];
        break;
    }
    if (m_options.stampShadow != 0) {
        int textX = x;
        int textY = y;
        int shadowX = x;
        int shadowY = y;
        switch (m_options.stampPosition) {
        case 1:
            textY = y - 1;
            shadowX = x + 1;
            break;
        case 2:
            textX = x - 1;
            textY = y - 1;
            break;
        case 3:
            textX = x - 1;
            shadowY = y + 1;
            break;
        default:
            shadowX = x + 1;
            shadowY = y + 1;
            break;
        }
        const Rgb &shade = m_options.shadowColor;
        const int shadowColour = gdImageColorResolve(cell, shade.red, shade.green, shade.blue);
        if (gdImageStringFT(cell, box, shadowColour, m_font.fontList().c_str(), size, 0.0, shadowX,
                            shadowY, clock.c_str()) != nullptr) {
            return TAVOLIX_E_STAMP_SHADOW;
        }
        x = textX;
        y = textY;
    }
    if (gdImageStringFT(cell, box, textColour, m_font.fontList().c_str(), size, 0.0, x, y,
                        clock.c_str()) != nullptr) {
        return TAVOLIX_E_STAMP_TEXT;
    }
    return TAVOLIX_OK;
}

std::int32_t SheetComposer::finishSheet(std::int64_t placedCells, OutputFile &output) {
    const std::int64_t columns = m_layout.columns;
    const std::int64_t usedRows = (placedCells + columns - 1) / columns;
    const std::int64_t emptyRows = m_layout.rows - usedRows;
    if (usedRows <= 0) {
        return TAVOLIX_E_NOTHING_PLACED;
    }
    if (emptyRows > 0) {
        const auto height =
            static_cast<int>(m_layout.sheetHeight - emptyRows * m_layout.cellHeight);
        ImagePtr trimmed(gdImageCreateTrueColor(m_layout.sheetWidth, height));
        // Without the smaller image the untrimmed sheet is written.
        if (trimmed) {
            copyOpaque(trimmed.get(), m_sheet.get(), 0, 0, m_layout.sheetWidth, height);
            m_sheet = std::move(trimmed);
        }
    }
    // Encoded in memory first, so that the file's own write, flush and
    // close are checked one by one.
    std::size_t size = 0;
    const EncodedPtr jpeg = encodeJpeg(m_sheet.get(), m_options.jpegQuality, size);
    if (!jpeg) {
        return TAVOLIX_E_JPEG_WRITE;
    }
    const bool written = output.commit(jpeg.get(), size);
    return written ? TAVOLIX_OK : TAVOLIX_E_JPEG_WRITE;
}

}  // namespace tavolix

// One run of the engine: the output file, the video opened, the layout
// planned, the cells sampled, the sheet finished.

// The result codes only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY

#include "engine/run.h"

#include "engine/process.h"
#include "engine/tavolix.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>

#include "base/Paths.h"

namespace tavolix {

using kadrello::sameFile;

std::int32_t SheetRun::run(const char *videoPath) {
    const RunInProgress counted;
    // The output file, before the video is touched.
    if (m_options.outputPath == nullptr || m_options.outputPath[0] == '\0') {
        return TAVOLIX_E_OUTPUT;
    }
    // Creating the output truncates it: never when it is the video itself.
    if (sameFile(m_options.outputPath, videoPath)) {
        return TAVOLIX_E_OUTPUT;
    }
    if (!m_output.create(m_options.outputPath)) {
        return TAVOLIX_E_OUTPUT;
    }
    if (const std::int32_t rc = openVideo(videoPath); rc != TAVOLIX_OK) {
        return rc;
    }
    if (const std::int32_t rc = plan(); rc != TAVOLIX_OK) {
        return rc;
    }
    // Sampling ends by trimming the sheet and writing the JPEG.
    return sample();
}

// The display size, the layout, the cell conversion and the empty sheet.
std::int32_t SheetRun::plan() {
    if (const std::int32_t rc = learnPictureSize(); rc != TAVOLIX_OK) {
        return rc;
    }
    const double span = m_timeline.duration - m_options.skipBegin - m_options.skipEnd;
    if (span <= 0) {
        return TAVOLIX_E_SKIPS_TOO_LONG;
    }
    // No columns, no cells: refused as a cell buffer that cannot exist.
    if (m_options.columns <= 0 || m_displayWidth <= 0 || m_displayHeight <= 0) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    // A picture shown turned a quarter is planned in its turned size.
    m_layout = m_orientation.transpose
                   ? planLayout(m_options, span, m_displayHeight, m_displayWidth)
                   : planLayout(m_options, span, m_displayWidth, m_displayHeight);
    if (const std::int32_t rc = checkLayout(m_layout); rc != TAVOLIX_OK) {
        return rc;
    }
    if (const std::int32_t rc = setUpConversion(); rc != TAVOLIX_OK) {
        return rc;
    }
    SheetComposer composer(m_options, m_layout, m_timeline, m_sheet, m_cellTable);
    return composer.createSheet();
}

std::int32_t SheetRun::setUpConversion() {
    const int width = m_layout.cellWidth;
    const int height = m_layout.cellHeight;
    // Packed rows (alignment 1): every row exactly 3 * width bytes.
    const int size =
        width > 0 && height > 0 ? av_image_get_buffer_size(AV_PIX_FMT_RGB24, width, height, 1) : -1;
    if (size <= 0) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    m_rgbBuffer.reset(static_cast<std::uint8_t *>(av_malloc(static_cast<std::size_t>(size))));
    if (!m_rgbBuffer) {
        return TAVOLIX_E_BUFFER_ALLOC;
    }
    return converterSetUp().apply(m_converter);
}

// A converter of the run's pictures to its cells.
ConverterSetUp SheetRun::converterSetUp() const {
    const AVCodecParameters *parameters = m_input->streams[m_read.streamIndex]->codecpar;
    StreamColour colour;
    colour.space = colourTag(parameters->color_space);
    colour.range = colourTag(parameters->color_range);
    colour.transfer = colourTag(parameters->color_trc);
    colour.primaries = colourTag(parameters->color_primaries);
    ConverterSetUp setUp;
    setUp.cellWidth = m_layout.cellWidth;
    setUp.cellHeight = m_layout.cellHeight;
    setUp.orientation = m_orientation;
    setUp.colour = colour;
    setUp.choices.oneField = m_choices.oneField;
    setUp.choices.toneMap = m_choices.toneMap;
    setUp.sourceWidth = m_decoder->width;
    setUp.sourceHeight = m_decoder->height;
    setUp.sourceFormat = m_decoder->pix_fmt;
    return setUp;
}

std::int32_t SheetRun::convert(const AVFrame *picture) {
    return m_converter.convert(picture, m_rgbBuffer.get());
}

// The picture a step took: converted already where the workers decoded it.
std::int32_t SheetRun::convertTaken(const AVFrame *picture) {
    if (m_rgbReady) {
        m_rgbReady = false;
        return TAVOLIX_OK;
    }
    return convert(picture);
}

// The report of what the run did, and the sheet trimmed and written.
std::int32_t SheetRun::finish(SheetComposer &composer, const SampleCursor &cursor,
                              bool readFromStart, int exactCells) {
    const std::int64_t placed = cursor.cellIndex;
    if (m_report != nullptr) {
        m_report->cellTicks.assign(
            m_cellTable.begin(),
            m_cellTable.begin() +
                std::min<std::int64_t>(placed, static_cast<std::int64_t>(m_cellTable.size())));
        m_report->cellClocks.assign(
            m_cellClocks.begin(),
            m_cellClocks.begin() +
                std::min<std::int64_t>(placed, static_cast<std::int64_t>(m_cellClocks.size())));
        m_report->timeBaseNum = m_timeline.timeBase.num;
        m_report->timeBaseDen = m_timeline.timeBase.den;
        m_report->startOffset = m_timeline.startOffset;
        m_report->step = m_layout.step;
        m_report->stepSeconds = m_layout.stepSeconds;
        m_report->duration = m_timeline.duration;
        m_report->blankTries = m_blankTries;
        m_report->introSeconds = m_timeline.seconds(m_introTicks);
        m_report->clockPieces =
            static_cast<int>(std::max(m_clock.pieces().size(), m_survey.clock.pieces().size()));
        m_report->clockLooks = m_survey.looks;
        m_report->clockScannedBytes = m_survey.scannedBytes;
        m_report->lookAheadBytes = m_lookAheadBytes;
        m_report->bytesRead =
            m_lookAheadBytes + (m_input && m_input->pb != nullptr ? m_input->pb->bytes_read : 0);
        m_report->readFromStart = readFromStart;
        m_report->exactCells = exactCells;
        m_report->prefetchedCells = m_prefetched;
    }
    return composer.finishSheet(placed, m_output);
}

std::int32_t runSheet(const EngineOptions &options, const char *videoPath,
                      const ReadingChoices &choices, RunReport *report) {
    prepareProcess();
    SheetRun run(options, choices, report);
    return run.run(videoPath);
}

}  // namespace tavolix

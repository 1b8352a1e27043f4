// The one export of libtavolix.so.

#include "engine/tavolix.h"

#include "engine/entry.h"

#include <new>

// Copies its nineteen arguments into one TavolixArguments and returns whatever result code
// tavolixMakeSheet gives back.
extern "C" TAVOLIX_API int32_t tavolix(int32_t sheetWidth, int32_t spacing, int32_t blankThreshold,
                                       int32_t skipBegin, int32_t skipEnd, int32_t columns,
                                       int32_t rows, int32_t minCellHeight, int32_t jpegQuality,
                                       int32_t stampPosition, int32_t shotInterval,
                                       const char *stampColor, const char *shadowColor,
                                       const char *fontPath, int32_t fontSize, int32_t stampShadow,
                                       const char *backgroundColor, const char *outputPath,
                                       const char *videoPath) {
    // Nothing may cross the C boundary: every failure becomes a result code.
    // The run's own objects clean up (and delete the output) on the way out.
    try {
        // Each field takes the argument of the same name; no value is checked or defaulted here.
        TavolixArguments args;
        args.sheetWidth = sheetWidth;
        args.spacing = spacing;
        args.blankThreshold = blankThreshold;
        args.skipBegin = skipBegin;
        args.skipEnd = skipEnd;
        args.columns = columns;
        args.rows = rows;
        args.minCellHeight = minCellHeight;
        args.jpegQuality = jpegQuality;
        args.stampPosition = stampPosition;
        args.shotInterval = shotInterval;
        args.stampColor = stampColor;
        args.shadowColor = shadowColor;
        args.fontPath = fontPath;
        args.fontSize = fontSize;
        args.stampShadow = stampShadow;
        args.backgroundColor = backgroundColor;
        args.outputPath = outputPath;
        args.videoPath = videoPath;

        return tavolixMakeSheet(args);
    } catch (const std::bad_alloc &) {
        // Any allocation failure that escapes the run is reported as -3005
        // (TAVOLIX_E_FRAME_ALLOC), whatever was being allocated.
        return TAVOLIX_E_FRAME_ALLOC;
    } catch (...) {
        // Every other exception, of any type, is reported as -3013 (TAVOLIX_E_IMAGE_ALLOC), so a
        // caller cannot tell it apart from a sheet or cell image that could not be created.
        return TAVOLIX_E_IMAGE_ALLOC;
    }
}

#pragma once
// The engine behind the export. The engine's internals live in the C++
// namespace `tavolix`, which cannot be seen beside the export of the same
// name; the source that defines the export reaches the engine through this.

#include <cstdint>

// The 19 arguments of the export, by name, as the caller passed them.
struct TavolixArguments {
    std::int32_t sheetWidth = 0;
    std::int32_t spacing = 0;
    std::int32_t blankThreshold = 0;
    std::int32_t skipBegin = 0;
    std::int32_t skipEnd = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t minCellHeight = 0;
    std::int32_t jpegQuality = 0;
    std::int32_t stampPosition = 0;
    std::int32_t shotInterval = 0;
    const char *stampColor = nullptr;
    const char *shadowColor = nullptr;
    const char *fontPath = nullptr;
    std::int32_t fontSize = 0;
    std::int32_t stampShadow = 0;
    const char *backgroundColor = nullptr;
    const char *outputPath = nullptr;
    const char *videoPath = nullptr;
};

// Checks the arguments in their order, fills a fresh option record from them
// and makes the sheet. Returns the export's result. May throw (allocation);
// the export turns that into a result code.
std::int32_t tavolixMakeSheet(const TavolixArguments &args);

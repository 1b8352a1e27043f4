// The engine export fed arbitrary bytes as a video file: every input makes (or
// fails to make) one small sheet. The engine must answer with a result code,
// leave a JPEG behind exactly when it answers 0, and stay within the fuzzer's
// memory and time bounds.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "engine/tavolix.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct SheetShape {
    std::int32_t sheetWidth;
    std::int32_t spacing;
    std::int32_t blankThreshold;
    std::int32_t columns;
    std::int32_t rows;
    std::int32_t minCellHeight;
    std::int32_t jpegQuality;
    std::int32_t stampPosition;
    std::int32_t shotInterval;
    std::int32_t fontSize;
    std::int32_t stampShadow;
    const char *stampColor;
    const char *shadowColor;
    const char *backgroundColor;
};

// Small sheets, so that an input's cost is the reading of it. The last byte of
// the input picks one: the file stays whole, and a saved input replays the
// same call.
constexpr SheetShape kShapes[] = {
    // 2x2 without a stamp.
    {200, 2, 0, 2, 2, 0, 0, 0, 0, 0, 0, "FFFFFF", "000000", "000000"},
    // 2x2 with a shadowed stamp at the bottom right and blank-frame retries.
    {200, 4, 10, 2, 2, 0, 75, 2, 0, 8, 1, "FFFF00", "000000", "202020"},
    // One column of three, stamp at the top left, a high blank threshold.
    {120, 0, 50, 1, 3, 10, 30, 4, 0, 12, 0, "ff8800", "112233", "ffffff"},
    // Rows derived from a one-second shot interval, stamp at the bottom left.
    {200, 1, 0, 3, 0, 0, 90, 1, 1, 8, 1, "00FF00", "400040", "808080"},
};

bool isFile(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace kadrello::fuzz;
    const SheetShape &shape = kShapes[size == 0 ? 0 : data[size - 1] % std::size(kShapes)];
    const ScratchFolder scratch;
    const std::string videoPath = (scratch.path() / "input").string();
    const std::string sheetPath = (scratch.path() / "sheet.jpg").string();
    writeFile(videoPath, data, size);

    const std::int32_t code =
        tavolix(shape.sheetWidth, shape.spacing, shape.blankThreshold, 0, 0, shape.columns,
                shape.rows, shape.minCellHeight, shape.jpegQuality, shape.stampPosition,
                shape.shotInterval, shape.stampColor, shape.shadowColor, nullptr, shape.fontSize,
                shape.stampShadow, shape.backgroundColor, sheetPath.c_str(), videoPath.c_str());

    // For looking at what a corpus reaches: KADRELLO_FUZZ_VERBOSE=1 prints each call's result.
    static const bool verbose = std::getenv("KADRELLO_FUZZ_VERBOSE") != nullptr;
    if (verbose)
        std::fprintf(stderr, "tavolix: shape %zu, %zu bytes: %d\n",
                     static_cast<std::size_t>(&shape - kShapes), size, code);

    check(code <= 0, "tavolix returned the positive code " + std::to_string(code));
    if (code == TAVOLIX_OK) {
        const std::string sheet = readFile(sheetPath);
        check(sheet.size() > 2 && sheet[0] == '\xFF' && sheet[1] == '\xD8',
              "tavolix returned 0 without writing a JPEG");
    } else {
        check(!isFile(sheetPath),
              "tavolix returned " + std::to_string(code) + " and left a file at the output path");
    }
    return 0;
}

// The engine fed arbitrary bytes as a video file: every input makes (or fails
// to make) one small sheet. The engine must answer with a result code, leave
// a JPEG behind exactly when it answers 0, and stay within the fuzzer's
// memory and time bounds.
//
// The target goes through the export's own two steps, the argument check and
// the run, so that it can hand the run the reading choices that tests use: no
// frame threads (a thread pool per decoder costs more than a tiny picture)
// and a small bound on decoding forward to an exact picture; HDR pictures are
// tone-mapped in one shape of four. What an input costs is then the reading
// of it, not the size of the sheet.

#define TAVOLIX_CODES_ONLY

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "engine/core.h"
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
    bool toneMap;  // HDR pictures tone-mapped (a table of powers made per run) or taken as they are
};

// Tiny sheets of two or three cells, so that an input's cost is the reading
// of it. The last byte of the input picks one: the file stays whole, and a
// saved input replays the same call.
constexpr SheetShape kShapes[] = {
    // Two cells side by side without a stamp.
    {64, 2, 0, 2, 1, 16, 0, 0, 0, 0, 0, "FFFFFF", "000000", "000000", false},
    // Two cells with a shadowed stamp at the bottom right and blank-frame retries.
    {96, 2, 10, 2, 1, 16, 75, 2, 0, 8, 1, "FFFF00", "000000", "202020", false},
    // One column of three, stamp at the top left, a high blank threshold, HDR
    // pictures tone-mapped.
    {48, 0, 50, 1, 3, 10, 30, 4, 0, 6, 0, "ff8800", "112233", "ffffff", true},
    // Rows derived from a shot interval of three seconds, stamp at the bottom left.
    {64, 1, 0, 2, 0, 16, 90, 1, 3, 6, 1, "00FF00", "400040", "808080", false},
};

// Decoding forward to an exact picture may cost this many pixels: 64
// pictures of 320 x 240. Pictures of the seeds' size still reach the exact
// cells; a crafted picture of many megapixels is taken at its key frame.
constexpr double kExactPixelBudget = 64.0 * 320 * 240;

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

    TavolixArguments args;
    args.sheetWidth = shape.sheetWidth;
    args.spacing = shape.spacing;
    args.blankThreshold = shape.blankThreshold;
    args.columns = shape.columns;
    args.rows = shape.rows;
    args.minCellHeight = shape.minCellHeight;
    args.jpegQuality = shape.jpegQuality;
    args.stampPosition = shape.stampPosition;
    args.shotInterval = shape.shotInterval;
    args.stampColor = shape.stampColor;
    args.shadowColor = shape.shadowColor;
    args.fontSize = shape.fontSize;
    args.stampShadow = shape.stampShadow;
    args.backgroundColor = shape.backgroundColor;
    args.outputPath = sheetPath.c_str();
    args.videoPath = videoPath.c_str();

    tavolix::ReadingChoices choices;
    choices.frameThreads = false;
    choices.exactPixelBudget = kExactPixelBudget;
    choices.toneMap = shape.toneMap;
    tavolix::EngineOptions options;
    std::int32_t code = tavolix::checkRequest(args, options);
    check(code == TAVOLIX_OK,
          "the target's own arguments were refused with " + std::to_string(code));
    // As the export does: an allocation that throws becomes a result code.
    try {
        code = tavolix::runSheet(options, videoPath.c_str(), choices);
    } catch (const std::bad_alloc &) {
        code = TAVOLIX_E_FRAME_ALLOC;
    }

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

// sheet_mode VIDEO OUT.jpg [fast]: how the engine samples VIDEO for the sheet
// that `kadrello-cli --defaults --aishow 0 --col 4 --row 5 --width 1305
// --space 5` (with `fast`: and --fast) asks of it. Prints
// "mode=seeking|from-start exact=<cells decoded forward to their sample time>
// cells=<cells placed> result=<code> read=<bytes read from the file>
// measure=<of them, bytes read to find where the video ends>
// workers=<pictures decoded by the worker threads>".

#include "engine/core.h"

// The result codes and flags only: this source sees the namespace `tavolix`.
#define TAVOLIX_CODES_ONLY
#include "engine/tavolix.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s VIDEO OUT.jpg [fast]\n", argv[0]);
        return 2;
    }
    // The default settings with the benchmark's grid: blank threshold 80,
    // smallest cell height 30, quality 90, stamps top-left in 9 points with
    // a shadow.
    tavolix::SheetArguments a;
    a.sheetWidth = 1305;
    a.spacing = 5;
    a.blankThreshold = 80;
    a.columns = 4;
    a.rows = 5;
    a.minCellHeight = 30;
    a.jpegQuality = 90;
    a.stampPosition = 4 | (argc == 4 ? TAVOLIX_FAST_KEY_FRAMES : 0);
    a.fontSize = 9;
    a.stampShadow = 1;
    a.stampColor = "FFFFFF";
    a.shadowColor = "808080";
    a.backgroundColor = "FFFFFF";
    a.fontPath = "굴림체";
    a.outputPath = argv[2];
    tavolix::EngineOptions options;
    std::int32_t result = tavolix::checkRequest(a, options);
    tavolix::RunReport report;
    if (result == 0) {
        result = tavolix::runSheet(options, argv[1], {}, &report);
    }
    std::printf("mode=%s exact=%d cells=%zu result=%d read=%lld measure=%lld workers=%d\n",
                report.readFromStart ? "from-start" : "seeking", report.exactCells,
                report.cellTicks.size(), result, static_cast<long long>(report.bytesRead),
                static_cast<long long>(report.lookAheadBytes), report.prefetchedCells);
    return result == 0 ? 0 : 1;
}

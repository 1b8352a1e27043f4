// bench_sheet VIDEO OUT.jpg [RUNS]: times the 4 x 5 benchmark sheet made
// through libtavolix.so. Prints "seconds=<best of RUNS calls> result=<code>".

#include "bench_params.h"

#include "engine/tavolix.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s VIDEO OUT.jpg [RUNS]\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for a non-number, so max keeps at least one run and seconds is never empty when
    // front() is read.
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    namespace p = bench_params;
    std::vector<double> seconds;
    int32_t result = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // The output path argv[2] comes before the video argv[1] in this call, the reverse of the
        // command line.
        result = tavolix(p::kSheetWidth, p::kSpacing, p::kBlankThreshold, 0, 0, p::kColumns,
                         p::kRows, p::kMinCellHeight, 90, /*stampPosition*/ 2, 0, "FFFFFF",
                         "000000", "gulim.ttc", 10, 1, "202020", argv[2], argv[1]);
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (result != TAVOLIX_OK) {
            break;
        }
    }
    // Sorted ascending, so front() is the fastest run, the best-of figure the output reports.
    std::sort(seconds.begin(), seconds.end());
    std::printf("seconds=%.4f result=%d\n", seconds.front(), result);
    return result == TAVOLIX_OK ? 0 : 1;
}

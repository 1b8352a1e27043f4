// sheet_once VIDEO OUT.jpg: makes one contact sheet with everyday settings
// through libtavolix.so and prints the result code (0: written).

#include "engine/tavolix.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VIDEO OUT.jpg\n", argv[0]);
        return 2;
    }
    // 3 columns by 4 rows on a sheet up to 1024 pixels wide, 5 pixels apart,
    // white time stamps bottom-right with a grey shadow, on a dark background.
    const int32_t result = tavolix(/*sheetWidth*/ 1024, /*spacing*/ 5, /*blankThreshold*/ 85,
                                   /*skipBegin*/ 0, /*skipEnd*/ 0, /*columns*/ 3, /*rows*/ 4,
                                   /*minCellHeight*/ 0, /*jpegQuality*/ 90, /*stampPosition*/ 2,
                                   /*shotInterval*/ 0, "FFFFFF", "808080", "gulim.ttc",
                                   /*fontSize*/ 10, /*stampShadow*/ 1, "202020", argv[2], argv[1]);
    std::printf("%d\n", result);
    return result == TAVOLIX_OK ? 0 : 1;
}

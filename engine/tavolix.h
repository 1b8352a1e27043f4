/*
 * tavolix: the contact-sheet engine.
 *
 * One call makes one sheet: it opens `videoPath`, samples frames spread over
 * the running time, lays them out as a grid, optionally stamps each cell with
 * the frame's time, and writes the sheet as a JPEG file at `outputPath`.
 *
 * The call is synchronous; every call builds its options from the defaults
 * and its arguments and keeps them, with everything else it opens, in a
 * context of its own, so calls on different threads may run at the same time.
 * A call decodes pictures on worker threads of its own (as many as the
 * processors the process may use), which end before it returns.
 * Texts are borrowed for the duration of the call.
 *
 * Process-wide: the first call sets FFmpeg's log level to quiet and drops
 * libgd's error messages for the whole process, so that the libraries print
 * nothing to standard error (failures come back as result codes), and sets up
 * libgd's font cache. The font file chosen for a bare font name is kept for
 * the process. Nothing else outlives a call.
 *
 * Result: TAVOLIX_OK (0) when the sheet was written, otherwise one of the
 * negative codes below. The arguments are checked before anything is opened:
 * a call they refuse (-1011 to -1051, -1099) leaves whatever is at
 * `outputPath` as it was, and so does -1001 when `outputPath` is empty, names
 * the video itself or cannot be opened for writing. Once the output file is
 * created (truncating a file that was there), a failed call removes it: no
 * file remains at `outputPath`, not even one that existed before the call.
 * A device or a pipe named as the output is written to but never removed.
 */
#ifndef TAVOLIX_H
#define TAVOLIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TAVOLIX_BUILDING)
#define TAVOLIX_API __attribute__((visibility("default")))
#else
#define TAVOLIX_API
#endif

/* Result codes. */
enum TavolixResult {
    TAVOLIX_OK = 0,
    TAVOLIX_E_OUTPUT = -1001,           /* output path empty, or file cannot be created */
    TAVOLIX_E_STAMP_COLOR_HEX = -1011,  /* stampColor holds a non-hex character */
    TAVOLIX_E_SHADOW_COLOR_HEX = -1012, /* shadowColor holds a non-hex character */
    TAVOLIX_E_BG_COLOR_HEX = -1013,     /* backgroundColor holds a non-hex character */
    TAVOLIX_E_STAMP_COLOR_LEN = -1021,  /* stampColor not exactly 6 characters */
    TAVOLIX_E_SHADOW_COLOR_LEN = -1022, /* shadowColor not exactly 6 characters */
    TAVOLIX_E_BG_COLOR_LEN = -1023,     /* backgroundColor not exactly 6 characters */
    TAVOLIX_E_STAMP_POSITION = -1040,   /* stampPosition above 4 (TAVOLIX_FAST_KEY_FRAMES aside) */
    TAVOLIX_E_SKIP_BEGIN = -1041,       /* skipBegin negative */
    TAVOLIX_E_SKIP_END = -1042,         /* skipEnd negative */
    TAVOLIX_E_COLUMNS = -1043,          /* columns negative */
    TAVOLIX_E_ROWS = -1044,             /* rows negative */
    TAVOLIX_E_WIDTH = -1045,     /* sheetWidth negative or (spacing+sheetWidth)*columns > 65000 */
    TAVOLIX_E_QUALITY = -1046,   /* jpegQuality above 100 */
    TAVOLIX_E_INTERVAL = -1047,  /* shotInterval negative */
    TAVOLIX_E_FONT_SIZE = -1048, /* fontSize above 127 */
    TAVOLIX_E_BLANK_THRESHOLD = -1051,    /* blankThreshold above 100 */
    TAVOLIX_E_NO_OUTPUT_PATH = -1099,     /* outputPath missing (null) */
    TAVOLIX_E_OPEN_INPUT = -2001,         /* the video is not a regular file, or the demuxer
                                             cannot open it */
    TAVOLIX_E_STREAM_INFO = -3001,        /* stream information cannot be read */
    TAVOLIX_E_NO_VIDEO = -3002,           /* no video stream */
    TAVOLIX_E_NO_DECODER = -3003,         /* no decoder for the video codec */
    TAVOLIX_E_OPEN_DECODER = -3004,       /* the decoder cannot be opened */
    TAVOLIX_E_FRAME_ALLOC = -3005,        /* a picture frame cannot be allocated */
    TAVOLIX_E_NO_DURATION = -3006,        /* no running time can be found */
    TAVOLIX_E_NO_PICTURE = -3007,         /* 1000 video packets in a row gave no picture */
    TAVOLIX_E_SKIPS_TOO_LONG = -3008,     /* skipBegin + skipEnd leave no running time */
    TAVOLIX_E_INTERVAL_TOO_SHORT = -3009, /* the time between shots would be under one second */
    TAVOLIX_E_SHEET_TOO_LARGE = -3010,    /* the sheet would exceed 65500 pixels */
    TAVOLIX_E_BUFFER_ALLOC = -3011,       /* converted-picture buffer refused (also: 0 columns) */
    TAVOLIX_E_SCALER = -3012,             /* the scaler context cannot be created */
    TAVOLIX_E_IMAGE_ALLOC = -3013,        /* the sheet image or a cell image cannot be created */
    TAVOLIX_E_CELL_TABLE = -3014,         /* the cell table cannot be allocated */
    TAVOLIX_E_NOTHING_PLACED = -3016,     /* not one frame could be placed */
    TAVOLIX_E_JPEG_WRITE = -3017,         /* writing the JPEG failed */
    TAVOLIX_E_SEEK = -3018,               /* every way of seeking to a sample time failed */
    TAVOLIX_E_STAMP_MEASURE = -5001,      /* the time-stamp text cannot be measured */
    TAVOLIX_E_STAMP_SHADOW = -5004,       /* the time-stamp shadow cannot be drawn */
    TAVOLIX_E_STAMP_TEXT = -5005          /* the time-stamp text cannot be drawn */
};

/* Added to stampPosition: a fast sheet. Each cell shows the key frame
 * nearest its sample time, before or after it by up to the time between two
 * samples, stamped with that frame's own time, and no picture twice; a cell
 * with no key frame of its own that near shows the picture at its sample
 * time. Without it the key frame is taken within half that time, and the
 * picture at the sample time otherwise (slower where key frames lie far
 * apart). Engines that do not know it refuse it with -1040. */
#define TAVOLIX_FAST_KEY_FRAMES 0x100

/* The largest picture the engine decodes, in pixels (width times height):
 * DCI 8K with room for coded sizes rounded up to whole blocks. A larger
 * picture is passed over like a blank one, so a video made only of such
 * pictures gives TAVOLIX_E_NOTHING_PLACED. */
#define TAVOLIX_MAX_PICTURE_PIXELS (8192L * 4608L)

/*
 * The engine's own C++ sources live in the namespace `tavolix`, which shares
 * the export's name and so cannot be seen beside its declaration. They define
 * TAVOLIX_CODES_ONLY before including this header to get the result codes
 * alone.
 */
#ifndef TAVOLIX_CODES_ONLY

/*
 * Makes one contact sheet. Arguments, in order (0 selects the default where
 * one is named):
 *   sheetWidth      upper bound of the sheet width in pixels (0: 1024)
 *   spacing         gap between cells and at the borders, pixels
 *   blankThreshold  blank-frame threshold, percent 0..100 (tested unsigned)
 *   skipBegin       seconds left out at the start
 *   skipEnd         seconds left out at the end
 *   columns         wanted cells per row (0 is refused with -3011)
 *   rows            rows of cells (0: derived from shotInterval)
 *   minCellHeight   smallest wanted cell height (0: 150)
 *   jpegQuality     1..100 (0: 90; tested unsigned)
 *   stampPosition   1 bottom-left, 2 bottom-right, 3 top-right, 4 top-left,
 *                   0 no stamp (tested unsigned), plus
 *                   TAVOLIX_FAST_KEY_FRAMES for a fast sheet
 *   shotInterval    wanted seconds between shots when rows is 0 (0: 120)
 *   stampColor      "RRGGBB" hexadecimal, either case
 *   shadowColor     "RRGGBB"
 *   fontPath        TrueType font file or bare name (NULL: "tahomabd.ttf");
 *                   a bare name not found on the system falls back to an
 *                   installed face chosen through fontconfig; a font that
 *                   is not a regular file (a FIFO, a device, a folder) gives
 *                   -5001 at the first stamp, without waiting on it
 *   fontSize        points (0: 8; tested unsigned, at most 127)
 *   stampShadow     non-zero: one-pixel shadow under the stamp
 *   backgroundColor "RRGGBB"
 *   outputPath      JPEG file to write (NULL: -1099; empty: -1001)
 *   videoPath       video file to read: the name of a local file, taken as
 *                   it is. URLs and FFmpeg's protocols are not taken:
 *                   "pipe:0.mp4", "http://host/a.mp4" or "file:a.mp4" name
 *                   files of those names (relative to the working folder).
 *                   Only a regular file (also through links) is read; a
 *                   FIFO, a device or a folder gives -2001 at once, checked
 *                   on the file opened, so that nothing can take its place
 *                   in between. Files that the container itself names (a
 *                   playlist's parts) are read only as local files.
 */
TAVOLIX_API int32_t tavolix(int32_t sheetWidth, int32_t spacing, int32_t blankThreshold,
                            int32_t skipBegin, int32_t skipEnd, int32_t columns, int32_t rows,
                            int32_t minCellHeight, int32_t jpegQuality, int32_t stampPosition,
                            int32_t shotInterval, const char *stampColor, const char *shadowColor,
                            const char *fontPath, int32_t fontSize, int32_t stampShadow,
                            const char *backgroundColor, const char *outputPath,
                            const char *videoPath);

#endif /* TAVOLIX_CODES_ONLY */

/* Pointer type of the export, for callers that bind it at run time or fake it in tests. */
typedef int32_t (*TavolixFn)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t, int32_t, const char *, const char *, const char *,
                             int32_t, int32_t, const char *, const char *, const char *);

#ifdef __cplusplus
}
#endif

#endif /* TAVOLIX_H */

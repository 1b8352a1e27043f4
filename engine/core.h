#pragma once
// Internals of the sheet engine shared by its sources and its tests: the option
// record of one call, the argument check that fills it, and the pure pieces of
// the run (colour parsing, layout plan, clock text).

#include "engine/entry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavolix {

// One colour, each channel 0..255.
struct Rgb {
    std::int32_t red = 0;
    std::int32_t green = 0;
    std::int32_t blue = 0;
    friend bool operator==(const Rgb &, const Rgb &) = default;
};

// The option record of one call. Every call starts from these defaults; the
// texts are borrowed from the caller for the duration of the call.
struct EngineOptions {
    std::int32_t sheetWidth = 1024;
    std::int32_t spacing = 0;
    double blankThreshold = 0.0;  // a fraction: the argument / 100
    double skipBegin = 0.0;       // seconds
    double skipEnd = 0.0;         // seconds
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t minCellHeight = 150;
    std::int32_t jpegQuality = 90;
    std::int32_t stampPosition =
        0;  // 0 none, 1 bottom-left, 2 bottom-right, 3 top-right, 4 top-left
    std::int32_t shotInterval = 120;  // seconds
    Rgb stampColor;
    Rgb shadowColor;
    Rgb backgroundColor;
    const char *fontPath = "tahomabd.ttf";
    double fontSize = 8.0;  // points
    std::int32_t stampShadow = 0;
    const char *outputPath = nullptr;
    std::int32_t detailStrength = 12;
    // A fast sheet: the nearest key frame within a whole step (see
    // TAVOLIX_FAST_KEY_FRAMES), and seeking is never given up for reading
    // from the start.
    bool fastKeyFrames = false;
};

using SheetArguments = ::TavolixArguments;

// Checks the arguments in their fixed order and fills `options` from them.
// Returns 0 when the run may start, otherwise the code of the first failing
// check (nothing is opened or written by the check).
std::int32_t checkRequest(const SheetArguments &args, EngineOptions &options);

// Parses six hexadecimal digits, red first, either letter case. The caller
// has made sure `text` holds exactly six characters. Does not change `text`.
bool parseColor(const char *text, Rgb &out);

// The plan of the grid.
struct SheetLayout {
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t step = 0;  // stepSeconds truncated to whole seconds
    std::int32_t sheetWidth = 0;
    std::int32_t sheetHeight = 0;
    std::int32_t cellWidth = 0;
    std::int32_t cellHeight = 0;
    std::int32_t offsetX = 0;
    // Seconds between two sample times, with their fraction: the span over
    // the cells + 1, so that the last sample lies one step before the end.
    double stepSeconds = 0.0;
};

// Plans the grid for `span` seconds of a picture shown at displayWidth x
// displayHeight, from the wanted columns, rows, spacing, sheet width, smallest
// cell height and shot interval of `options`. Needs options.columns > 0 and
// displayWidth > 0. Sizes that do not fit 32 bits come out as INT32_MAX, so
// that the size check refuses them.
SheetLayout planLayout(const EngineOptions &options, double span, std::int32_t displayWidth,
                       std::int32_t displayHeight);

// 0 when the plan can be used, else -3009 (no whole second between shots) or
// -3010 (the sheet would exceed 65500 pixels). The step is judged by its
// whole seconds, which the stamps show.
std::int32_t checkLayout(const SheetLayout &layout);

// Display width of a picture `width` pixels wide with the sample aspect ratio
// sarNum:sarDen (no ratio when either is 0).
std::int32_t displayWidthFor(std::int32_t width, int sarNum, int sarDen);

// "HH:MM:SS" (hours not limited to two digits) for a time in seconds,
// truncated; "N/A" for a negative time.
std::string formatClock(double seconds);

// The time a stamp shows for a picture at `ticks` of a stream whose ticks
// last num/den seconds and which starts at `startOffset` seconds: whole
// seconds since the start, rounded to the nearest (halves up). The start is
// taken away before rounding, so that a start with a fraction of a second
// does not shift every stamp.
double stampSeconds(std::int64_t ticks, int num, int den, double startOffset);

// How the sampling loop reads. The export always reads with the defaults;
// tests and benchmarks change them to compare. The first two give the same
// pictures and differ in speed only.
struct ReadingChoices {
    // Reading from the start, a sample more than a key-frame interval ahead
    // is reached from the key frame before it instead of decoding on.
    bool seekAhead = true;
    // Decoding forward (exact pictures, reading from the start) runs one
    // picture per thread.
    bool frameThreads = true;
    // The most an exact picture may cost while seeking, in pictures to
    // decode times their pixels; a negative value: the engine's own bound.
    double exactPixelBudget = -1.0;
    // An interlaced picture is taken from its first field.
    bool oneField = true;
    // HDR pictures (PQ, HLG) are tone-mapped to SDR.
    bool toneMap = true;
    // Exact pictures are decoded ahead, by key-frame group, on worker
    // threads (as many as the processors the process may use); the same
    // pictures as decoding them one after the other.
    bool parallelGroups = true;
};

// What one run did, for tests.
struct RunReport {
    std::vector<std::int64_t> cellTicks;  // time stamp of each placed cell, stream ticks
    std::vector<std::string> cellClocks;  // the clock text stamped on each placed cell
    int timeBaseNum = 0;                  // one tick lasts timeBaseNum / timeBaseDen seconds
    int timeBaseDen = 1;
    double startOffset = 0.0;    // seconds
    int step = 0;                // seconds between two sample times
    bool readFromStart = false;  // seeking was given up for reading from the start
    int seeksAhead = 0;          // jumps to a key frame while reading from the start
    int exactCells = 0;          // cells decoded forward to their sample time while seeking
    int prefetchedCells = 0;     // pictures taken from the worker threads
    double stepSeconds = 0.0;    // seconds between two sample times, with their fraction
    double duration = 0.0;       // the running time the samples were spread over, seconds
    std::int64_t blankTries = 0;  // blank pictures tried again
    // Where the cells begin after a blank intro, seconds after the start (the
    // first picture that is not blank; the samples are spread from it to the
    // end); 0 when the first sample had a picture.
    double introSeconds = 0.0;
    // The clock of a file whose time stamps may jump (MPEG-TS, MPEG-PS): the
    // pieces of its running clock (1: it does not jump; 0: not surveyed),
    // and what the survey read: byte positions looked at, bytes read packet
    // by packet.
    int clockPieces = 0;
    int clockLooks = 0;
    std::int64_t clockScannedBytes = 0;
    // Bytes read from the video file: by the second demuxer, which chooses
    // the stream and finds where it ends, and by the run as a whole.
    std::int64_t lookAheadBytes = 0;
    std::int64_t bytesRead = 0;
};

// Makes the sheet for a checked request. Returns 0 when the JPEG was written,
// else a negative code; after a failure no file remains at outputPath.
// `report`, when given, is filled with what the run did.
std::int32_t runSheet(const EngineOptions &options, const char *videoPath,
                      const ReadingChoices &choices = {}, RunReport *report = nullptr);

}  // namespace tavolix

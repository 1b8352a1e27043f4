#pragma once
// One run of the engine, shared by its sources: run.cpp (open, plan, sample,
// finish), open.cpp (the video, its stream, decoders and running time) and
// sampling.cpp (the sampling loop and its steps). Not part of the export.

#include "engine/core.h"
#include "engine/handles.h"
#include "engine/input.h"
#include "engine/picture.h"
#include "engine/prefetch.h"
#include "engine/reader.h"
#include "engine/seek.h"
#include "engine/sheet.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tavolix {

// "No picture yet" for the time stamps of the sampling loop: before every
// time, also the negative ones of a clock counted on across its wrap.
constexpr std::int64_t kNoTicks = std::numeric_limits<std::int64_t>::min();

// Demuxers that search by time stamps are sought this many seconds before a
// target and read on to the key frame wanted: more than the decoding delay
// that B-frames give a key picture, less than most groups of pictures.
constexpr double kSearchLeadSeconds = 1.0;
// A key picture is decoded at most this long before it is shown (the delay
// B-frames give it), with room to spare: the lead of reads for the key frame
// shown before a sample.
constexpr double kReorderSeconds = 0.25;

// Where the sampling loop stands: the sample planned, how it has been tried,
// and the cells filled so far.
struct SampleCursor {
    std::int64_t baseTicks = 0;    // the sample time as planned
    std::int64_t offsetTicks = 0;  // how far a blank picture moved it on
    std::int64_t retries = 0;      // blank pictures tried for this cell
    std::int64_t lastTicks = kNoTicks;  // the picture of the last sample taken or left
    std::int64_t prevTicks = kNoTicks;  // the last picture tried, also a blank one
    std::int64_t current = -1;          // the picture of this sample
    std::int64_t cellCount = 0;         // cells to fill: less one for each sample left out
    std::int64_t cellIndex = 0;         // cells filled
    bool noLaterPicture = false;        // the input ended while decoding forward
};

// What a step made of a sample.
enum class Take {
    Picture,  // a picture to place (or to try again when blank)
    Again,    // the picture is blank: the same cell again, a little later
    Nothing,  // no new picture: the sample is left out
    End,      // the input ended: no later sample either
    Restart,  // seeking lands too far off: read from the start instead
    Failed,   // the run fails with the code given
};

// Everything one run creates. Members are destroyed in reverse order of
// declaration, which is the clean-up order: the sheet image, the output file
// (closed, and deleted unless written), the converter with its scaler, the
// cell picture's buffer, the decoded-picture frames, the decoders, the
// input (its demuxer, then the video file it read), the cell table.
class SheetRun {
public:
    SheetRun(const EngineOptions &options, const ReadingChoices &choices, RunReport *report)
        : m_options(options), m_choices(choices), m_report(report) {}
    std::int32_t run(const char *videoPath);

private:
    // open.cpp
    std::int32_t openVideo(const char *videoPath);
    std::int32_t probeInput(const char *videoPath);
    std::int32_t openStream(int streamIndex);
    std::int32_t measureRunningTime(LookAhead &look);
    std::int32_t openDecoder(DecoderPtr &decoder, bool frameThreads) const;
    std::int32_t openForward(bool frameThreads);
    AVDiscard skipLevel() const;
    std::int32_t learnPictureSize();

    // run.cpp
    std::int32_t plan();
    std::int32_t setUpConversion();
    ConverterSetUp converterSetUp() const;
    std::int32_t convert(const AVFrame *picture);
    std::int32_t finish(SheetComposer &composer, const SampleCursor &cursor, bool readFromStart,
                        int exactCells);

    // sampling.cpp
    std::int32_t sample();
    SampleCursor startCursor() const;
    bool startAfterIntro(SampleCursor &cursor, SheetComposer &composer, std::int32_t &rc);
    std::int64_t targetOf(SampleCursor &cursor) const;
    Take seekCell(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                  bool &exact, std::int32_t &rc);
    Take readFromStart(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                       std::int32_t &rc);
    Take acceptOrRetry(SampleCursor &cursor, SheetComposer &composer, const AVFrame *picture,
                       std::int32_t &rc);
    void nextSample(SampleCursor &cursor) const;
    std::int64_t reachOf(std::int64_t target, std::int64_t nextTarget) const;
    Take keyRead(std::int64_t target, std::int64_t &ticks, std::int32_t &rc);
    Take indexedKeyBefore(SampleCursor &cursor, std::int64_t target, const AVFrame *&picture,
                          std::int32_t &rc);
    Take keyBefore(SampleCursor &cursor, std::int64_t target, std::int64_t from,
                   const AVFrame *&picture, bool &keyInPicture, std::int32_t &rc);
    int exactPicture(std::int64_t target, std::int64_t nextTarget, std::int64_t shownLast,
                     std::int64_t &ticks, const AVFrame *&shown, bool &ended);
    std::int32_t seekAhead(std::int64_t target);
    std::int32_t restartFromTheStart();
    std::int32_t convertTaken(const AVFrame *picture);
    // prefetch in sampling.cpp
    void startPrefetch();
    std::vector<std::int64_t> plannedTargets() const;
    std::vector<std::int64_t> indexedKeyFrames() const;
    bool takePrefetched(std::int64_t target, std::int64_t reach, std::int64_t &ticks);

    const EngineOptions &m_options;
    ReadingChoices m_choices;  // seeking ahead is given up when it fails
    RunReport *m_report;
    std::vector<std::int64_t> m_cellTable;
    std::vector<std::string> m_cellClocks;  // for the report only
    VideoFile m_video;                      // what the demuxer reads: it goes first
    InputPtr m_input;
    const AVCodec *m_codec = nullptr;
    DecoderPtr m_decoder;
    DecoderPtr m_forwardDecoder;  // decoding forward: exact pictures, reading from the start
    PacketPtr m_packet;
    PacketPtr m_forwardPacket;
    FramePtr m_picture;
    FramePtr m_forwardPicture;
    FramePtr m_priorPicture;  // the forward decoder's picture before m_forwardPicture
    BufferPtr m_rgbBuffer;
    CellConverter m_converter;
    OutputFile m_output;
    ImagePtr m_sheet;

    ReadContext m_read;
    ReadContext m_forward;
    Timeline m_timeline;
    RunningClock m_clock;  // the pieces of a file whose clock jumps
    ClockSurvey m_survey;  // what surveying the clock found (its clock moves to m_clock)
    SheetLayout m_layout;
    // The stored picture's display size, by which decoding costs; the cells
    // show it turned.
    std::int32_t m_displayWidth = 0;
    std::int32_t m_displayHeight = 0;
    Orientation m_orientation;
    double m_frameRate = 25.0;  // pictures a second, for the cost of decoding forward
    bool m_searchesByTime = false;  // the demuxer finds times by searching, not in an index
    bool m_clockMayJump = false;    // MPEG-TS, MPEG-PS (clockMayJump)
    std::int64_t m_lookAheadBytes = 0;  // read by the second demuxer, for the report

    // Sampling: seeking until the first cells show it lands too far off.
    bool m_seekMode = true;
    int m_exactCells = 0;  // cells decoded forward to their sample time while seeking
    std::int64_t m_startTicks = 0;
    std::int64_t m_endTicks = 0;
    double m_stepTicks = 0.0;  // between two samples, with the fraction
    std::int64_t m_firstSample = 0;  // the first sample's time
    std::int64_t m_plannedCells = 0;
    bool m_introSought = false;     // pictures were looked for after a blank first sample
    std::int64_t m_introTicks = 0;  // where they were found, after the start

    // The forward decoder is live while the demuxer stands right after the
    // last packet it decoded; its last picture's time.
    bool m_forwardLive = false;
    bool m_forwardFrameThreads = false;  // the forward decoder decodes with frame threads
    double m_forwardSpent = 0.0;    // exact pictures: pictures decoded times pixels, this call
    std::int64_t m_blankTries = 0;  // blank pictures tried again, this call
    std::int64_t m_forwardTicks = AV_NOPTS_VALUE;
    std::int64_t m_priorTicks = kNoTicks;  // time of m_priorPicture
    Landing m_landing;

    // Exact pictures decoded ahead on worker threads. The workers read the
    // file, the stream's parameters and the source: they are stopped first.
    bool m_rgbReady = false;  // m_rgbBuffer holds the picture taken, converted
    int m_prefetched = 0;
    PicturePrefetch::Source m_prefetchSource;
    std::unique_ptr<PicturePrefetch> m_prefetch;
};

}  // namespace tavolix

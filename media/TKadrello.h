#pragma once
// The snapshot job object: makes one video's sheet through the engine,
// reads its media information, and draws that information under the sheet.
//
// Threads: an object may be built and used on any thread, one call at a time;
// objects on different threads run side by side. All an object holds is its
// own (the child that reads its videos and its field lists); what the media library needs
// of the whole process is set up once by the first object built, see
// media/ProcessWide.h.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/tavolix.h"
#include "media/BoundedCall.h"
#include "media/InfoLayout.h"
#include "media/MediaReport.h"
#include "media/MediaResult.h"
#include "settings/JobSettings.h"

namespace kadrello {

// What reading one video's information may cost: the library's parse runs in
// a child process within these bounds (media/BoundedCall.h), one child for
// the object's reads one after another. Ordinary videos take a few
// hundredths of a second; files made to cost (hundreds of streams, a tag of
// many lines) are stopped at the bound.
inline constexpr CallBounds kMediaReadBounds{};

class TKadrello {
public:
    // `engine` is the sheet engine export; tests pass a fake. Runs
    // prepareMediaLibrary() (once per process). The media library is loaded
    // by the first read, and the object's MediaInfo instance lives in the
    // child that reads its videos, made by its first read.
    explicit TKadrello(TavolixFn engine = &tavolix);
    virtual ~TKadrello();
    TKadrello(const TKadrello &) = delete;
    TKadrello &operator=(const TKadrello &) = delete;

    // Makes the sheet of `videoPath` at `sheetPath` (colours as "RRGGBB").
    // Returns the engine's negative code unchanged, 0 when the sheet exists,
    // -1 when the engine reported success but no file is there.
    std::int32_t MakeSheet(const std::string &videoPath, const std::string &sheetPath,
                           std::int32_t col, std::int32_t row, std::int32_t space,
                           std::int32_t width, const std::string &bgcolor,
                           const std::string &TSColor, const std::string &TSShadowColor,
                           std::int32_t TSfontsize, std::int32_t SkipBlank, std::int32_t SkipBegin,
                           std::int32_t SkipEnd, std::int32_t MinHeight, std::int32_t JpegQuality,
                           std::int32_t TSshadow, std::int32_t TSPosition, std::int32_t SSBetween,
                           std::int32_t FastMode = 0);

    // Fills `report` (passed empty) with the media information of
    // `videoPath`, read within the read bounds (see setReadBounds). Ok, or:
    // VideoMissing when no regular file is at the path, VideoUnreadable when
    // the library cannot open it, ReadTooSlow / ReadTooLarge when the read
    // went over its bounds, ReadFailed when it could not be run; the report
    // is then untouched.
    MediaOutcome BuildReport(const std::string &videoPath, MediaReport &report);

    // The width and height of the first video stream of `videoPath`, as its
    // container and stream headers give them, read within the read bounds.
    // Returns 0, or -1 when no file exists at the path, it names no video
    // size or it cannot be read (width and height untouched).
    std::int32_t PictureSize(const std::string &videoPath, std::int64_t &width,
                             std::int64_t &height);

    // Draws the information band under the sheet at `sheetPath` and replaces
    // the sheet atomically; with a `resultPath` (an existing file, such as a
    // temporary file the caller holds), writes the sheet with its band into
    // that file instead. Ok, or: VideoMissing / SheetMissing when the video,
    // the sheet or the result file is not a regular file, a failure of
    // BuildReport, or BandFailed (detail: why) when the sheet cannot be
    // decoded or the result cannot be written. On any failure the sheet on
    // disk is left as it was. The band's text is drawn in `font` (the face
    // and size of `AIfontname` and `AIfontsize`; the band's own by default).
    MediaOutcome AddInfo(const std::string &videoPath, const std::string &sheetPath, TColor AIColor,
                         TColor AIbgcolor, std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                         std::int32_t AIAudioInfo, const std::string &resultPath = {},
                         const InfoBandFont &font = {});

    // The bounds of each read of a video's information (kMediaReadBounds
    // unless set).
    void setReadBounds(const CallBounds &bounds) { m_readBounds = bounds; }

    const std::vector<std::string> &SimpleGeneral() const { return m_simpleGeneral; }
    const std::vector<std::string> &SimpleVideo() const { return m_simpleVideo; }
    const std::vector<std::string> &SimpleAudio() const { return m_simpleAudio; }

private:
    struct Reader;  // the child that reads videos, and what it reads them through
    CallResult readVideo(char kind, const std::string &videoPath);

    TavolixFn m_engine;
    std::unique_ptr<Reader> m_reader;
    CallBounds m_readBounds = kMediaReadBounds;
    std::vector<std::string> m_simpleGeneral;
    std::vector<std::string> m_simpleVideo;
    std::vector<std::string> m_simpleAudio;
};

// Maps the settings' time-stamp corner (1 top-left, 2 bottom-left, 3 top-right,
// 4 bottom-right) onto the engine's stampPosition (4, 1, 3, 2); anything else 0.
std::int32_t stampPositionFor(std::int32_t TSPosition);

}  // namespace kadrello

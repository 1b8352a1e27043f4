#pragma once
// The snapshot job object: makes one video's sheet through the engine,
// reads its media information, and draws that information under the sheet.
//
// Threads: an object may be built and used on any thread, one call at a time;
// objects on different threads run side by side. All an object holds is its
// own (its MediaInfo instance and field lists); what the media library needs
// of the whole process is set up once by the first object built, see
// media/ProcessWide.h.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/tavolix.h"
#include "media/MediaReport.h"
#include "settings/JobSettings.h"

namespace kadrello {

class TKadrello {
public:
    // `engine` is the sheet engine export; tests pass a fake. Runs
    // prepareMediaLibrary() (once per process), then creates the object's
    // own MediaInfo instance.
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
                           std::int32_t TSshadow, std::int32_t TSPosition, std::int32_t SSBetween);

    // Fills `report` (passed empty) with the media information of `videoPath`.
    // Returns 0, or -1 when no file exists at the path (report untouched).
    std::int32_t BuildReport(const std::string &videoPath, MediaReport &report);

    // The width and height of the first video stream of `videoPath`, as its
    // container and stream headers give them. Returns 0, or -1 when no file
    // exists at the path or it names no video size (width and height untouched).
    std::int32_t PictureSize(const std::string &videoPath, std::int64_t &width,
                             std::int64_t &height);

    // Draws the information band under the sheet at `sheetPath` and replaces the
    // sheet atomically. Does nothing when either file is missing. Throws
    // InfoHeaderError when the sheet cannot be decoded or the result cannot be
    // written; the sheet on disk is then left as it was.
    void AddInfo(const std::string &videoPath, const std::string &sheetPath, TColor AIColor,
                 TColor AIbgcolor, std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                 std::int32_t AIAudioInfo);

    const std::vector<std::string> &SimpleGeneral() const { return m_simpleGeneral; }
    const std::vector<std::string> &SimpleVideo() const { return m_simpleVideo; }
    const std::vector<std::string> &SimpleAudio() const { return m_simpleAudio; }

private:
    TavolixFn m_engine;
    void *MediaHandle = nullptr;
    std::vector<std::string> m_simpleGeneral;
    std::vector<std::string> m_simpleVideo;
    std::vector<std::string> m_simpleAudio;
};

// Maps the settings' time-stamp corner (1 top-left, 2 bottom-left, 3 top-right,
// 4 bottom-right) onto the engine's stampPosition (4, 1, 3, 2); anything else 0.
std::int32_t stampPositionFor(std::int32_t TSPosition);

}  // namespace kadrello

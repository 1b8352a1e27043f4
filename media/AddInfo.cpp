#include "base/Paths.h"
#include "media/InfoHeader.h"
#include "media/TKadrello.h"

namespace kadrello {

MediaOutcome TKadrello::AddInfo(const std::string &videoPath, const std::string &sheetPath,
                                TColor AIColor, TColor AIbgcolor, std::int32_t AIGeneralInfo,
                                std::int32_t AIvideoInfo, std::int32_t AIAudioInfo,
                                const std::string &resultPath, const InfoBandFont &font) {
    if (!isRegularFile(videoPath)) return {MediaResult::VideoMissing, videoPath};
    if (!isRegularFile(sheetPath)) return {MediaResult::SheetMissing, sheetPath};
    if (!resultPath.empty() && !isRegularFile(resultPath))
        return {MediaResult::SheetMissing, resultPath};

    // A band drawn from a report that could not be read would pass for the
    // video's information: the sheet stays as it is instead.
    MediaReport report;
    if (MediaOutcome read = BuildReport(videoPath, report); !read.ok()) return read;

    try {
        drawInfoBand(sheetPath, report, m_simpleGeneral, m_simpleVideo, m_simpleAudio, AIColor,
                     AIbgcolor, AIGeneralInfo, AIvideoInfo, AIAudioInfo, resultPath, font);
    } catch (const InfoHeaderError &e) {
        return {MediaResult::BandFailed, e.what()};
    }
    return {};
}

}  // namespace kadrello

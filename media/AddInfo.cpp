#include "base/Paths.h"
#include "media/InfoHeader.h"
#include "media/TKadrello.h"

namespace kadrello {

void TKadrello::AddInfo(const std::string &videoPath, const std::string &sheetPath, TColor AIColor,
                        TColor AIbgcolor, std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                        std::int32_t AIAudioInfo) {
    if (!isRegularFile(videoPath) || !isRegularFile(sheetPath)) return;

    // BuildReport closes the video again itself, also when it fails; a
    // report it could not fill simply draws an empty band.
    MediaReport report;
    BuildReport(videoPath, report);

    drawInfoBand(sheetPath, report, m_simpleGeneral, m_simpleVideo, m_simpleAudio, AIColor,
                 AIbgcolor, AIGeneralInfo, AIvideoInfo, AIAudioInfo);
}

}  // namespace kadrello

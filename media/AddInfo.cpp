#include <filesystem>

#include "media/InfoHeader.h"
#include "media/TKadrello.h"

namespace kadrello {

namespace {

bool isFile(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

}  // namespace

void TKadrello::AddInfo(const std::string &videoPath, const std::string &sheetPath, TColor AIColor,
                        TColor AIbgcolor, std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo,
                        std::int32_t AIAudioInfo) {
    if (!isFile(videoPath) || !isFile(sheetPath)) return;

    // BuildReport closes the video again itself, also when it fails; a
    // report it could not fill simply draws an empty band.
    MediaReport report;
    BuildReport(videoPath, report);

    drawInfoBand(sheetPath, report, m_simpleGeneral, m_simpleVideo, m_simpleAudio, AIColor,
                 AIbgcolor, AIGeneralInfo, AIvideoInfo, AIAudioInfo);
}

}  // namespace kadrello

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

MediaOutcome TKadrello::AddInfo(const std::string &videoPath, const std::string &sheetPath,
                                TColor AIColor, TColor AIbgcolor, std::int32_t AIGeneralInfo,
                                std::int32_t AIvideoInfo, std::int32_t AIAudioInfo) {
    if (!isFile(videoPath)) return {MediaResult::VideoMissing, videoPath};
    if (!isFile(sheetPath)) return {MediaResult::SheetMissing, sheetPath};

    // A band drawn from a report that could not be read would pass for the
    // video's information: the sheet stays as it is instead.
    MediaReport report;
    if (MediaOutcome read = BuildReport(videoPath, report); !read.ok()) return read;

    try {
        drawInfoBand(sheetPath, report, m_simpleGeneral, m_simpleVideo, m_simpleAudio, AIColor,
                     AIbgcolor, AIGeneralInfo, AIvideoInfo, AIAudioInfo);
    } catch (const InfoHeaderError &e) {
        return {MediaResult::BandFailed, e.what()};
    }
    return {};
}

}  // namespace kadrello

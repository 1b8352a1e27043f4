#include "media/InfoHeader.h"

#include <memory>
#include <string_view>

namespace kadrello {

void drawInfoBand(const std::string &sheetPath, const MediaReport &report,
                  const std::vector<std::string> &simpleGeneral,
                  const std::vector<std::string> &simpleVideo,
                  const std::vector<std::string> &simpleAudio, TColor AIColor, TColor AIbgcolor,
                  std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo, std::int32_t AIAudioInfo,
                  const std::string &resultPath, const InfoBandFont &font) {
    RgbPicture picture = readJpegPicture(sheetPath);
    // The faces are looked up only for a band that holds text.
    std::unique_ptr<InfoFonts> fonts;
    const InfoTextWidth width = [&fonts, &font](std::string_view text, int points, bool bold) {
        if (!fonts) fonts = std::make_unique<InfoFonts>(font.family);
        return fonts->textWidth(text, points, bold);
    };
    const InfoBandLayout layout =
        layoutInfoBand(report, simpleGeneral, simpleVideo, simpleAudio, AIGeneralInfo, AIvideoInfo,
                       AIAudioInfo, picture.width, width, font);
    paintInfoBand(picture, layout, report.size(), AIColor, AIbgcolor, fonts.get());
    if (resultPath.empty())
        replaceJpegPicture(sheetPath, picture, kInfoJpegQuality);
    else
        writeJpegPictureInto(resultPath, picture, kInfoJpegQuality);
}

}  // namespace kadrello

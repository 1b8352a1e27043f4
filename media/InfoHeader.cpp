#include "media/InfoHeader.h"

#include <memory>
#include <string>
#include <string_view>

namespace kadrello {

void drawInfoBand(const std::string &sheetPath, const MediaReport &report,
                  const std::vector<std::string> &simpleGeneral,
                  const std::vector<std::string> &simpleVideo,
                  const std::vector<std::string> &simpleAudio, TColor AIColor, TColor AIbgcolor,
                  std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo, std::int32_t AIAudioInfo,
                  const std::string &resultPath, const InfoBandFont &font) {
    // The sheet's rows above its last whole row of blocks stay as they are
    // coded where the sheet allows it (ExtendedJpeg); the band is painted
    // under the rows below them, which are all that is decoded.
    ExtendedJpeg sheet(sheetPath, kInfoJpegQuality);
    RgbPicture &picture = sheet.strip();
    // The faces are looked up only for a band that holds text.
    std::unique_ptr<InfoFonts> fonts;
    const InfoTextWidth width = [&fonts, &font](std::string_view text, int points, bool bold) {
        if (!fonts) fonts = std::make_unique<InfoFonts>(font.family);
        return fonts->textWidth(text, points, bold);
    };
    const InfoBandLayout layout =
        layoutInfoBand(report, simpleGeneral, simpleVideo, simpleAudio, AIGeneralInfo, AIvideoInfo,
                       AIAudioInfo, sheet.width(), width, font);
    if (sheet.height() + layout.bandHeight > kMaxJpegDimension)
        throw InfoHeaderError("the information band makes the sheet taller than " +
                              std::to_string(kMaxJpegDimension) + " pixels");
    paintInfoBand(picture, layout, report.size(), AIColor, AIbgcolor, fonts.get());
    if (resultPath.empty())
        sheet.replace(sheetPath);
    else
        sheet.writeInto(resultPath);
}

}  // namespace kadrello

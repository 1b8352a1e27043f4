#pragma once
// The information band under a finished sheet: the whole step that rewrites
// a sheet JPEG with its band. Its parts: the layout (InfoLayout.h), painting
// with the band's faces (InfoPaint.h) and the JPEG round trip
// (JpegPicture.h). None of it needs a TKadrello.

#include <cstdint>
#include <string>
#include <vector>

#include "media/InfoLayout.h"
#include "media/InfoPaint.h"
#include "media/JpegPicture.h"
#include "media/MediaReport.h"
#include "media/RgbPicture.h"
#include "settings/JobSettings.h"

namespace kadrello {

inline constexpr int kInfoJpegQuality = 90;  // whatever the engine used

// The whole step on a sheet file: open `sheetPath` (ExtendedJpeg: where the
// sheet is coded at quality 90, only its rows below the last whole row of
// blocks are decoded and the rest is kept as coded), lay out `report` for
// the sheet's width, paint the band and replace the sheet with the result at
// quality 90; with a `resultPath`, write the result into that existing file
// instead (as writeJpegPictureInto) and leave the sheet as it is. The band's
// text is in `font` (face and size; see InfoBandFont).
// Throws InfoHeaderError (see above); on error the sheet file is unchanged.
void drawInfoBand(const std::string &sheetPath, const MediaReport &report,
                  const std::vector<std::string> &simpleGeneral,
                  const std::vector<std::string> &simpleVideo,
                  const std::vector<std::string> &simpleAudio, TColor AIColor, TColor AIbgcolor,
                  std::int32_t AIGeneralInfo, std::int32_t AIvideoInfo, std::int32_t AIAudioInfo,
                  const std::string &resultPath = {}, const InfoBandFont &font = {});

}  // namespace kadrello

#include "jobs/JobRunner.h"

#include "media/TKadrello.h"
#include "settings/Convert.h"

namespace kadrello {

SheetCall makeSheetCall(const std::string &videoPath, const std::string &sheetPath,
                        std::int32_t TSshadow, const JobSettings &s) {
    SheetCall call;
    call.videoPath = videoPath;
    call.sheetPath = sheetPath;
    call.col = s.col;
    call.row = s.row;
    call.space = s.space;
    call.width = s.width;
    call.bgcolor = ColorToHex(s.bgcolor);
    call.TSColor = ColorToHex(s.TSColor);
    call.TSShadowColor = ColorToHex(s.TSShadowColor);
    call.TSfontsize = s.TSfontsize;
    call.SkipBlank = s.SkipBlank;
    call.SkipBegin = s.SkipBegin;
    call.SkipEnd = s.SkipEnd;
    call.MinHeight = s.MinHeight;
    call.JpegQuality = s.JpegQuality;
    call.TSshadow = TSshadow;
    call.TSPosition = s.TSPosition;
    call.SSBetween = s.SSBetween;
    return call;
}

InfoCall makeInfoCall(const std::string &videoPath, const std::string &sheetPath,
                      const JobSettings &s) {
    InfoCall call;
    call.videoPath = videoPath;
    call.sheetPath = sheetPath;
    call.AIColor = s.AIColor;
    call.AIbgcolor = s.AIbgcolor;
    call.AIGeneralInfo = s.AIGeneralInfo;
    call.AIvideoInfo = s.AIvideoInfo;
    call.AIAudioInfo = s.AIAudioInfo;
    return call;
}

TKadrelloRunner::TKadrelloRunner(TavolixFn engine) : m_job(std::make_unique<TKadrello>(engine)) {}

TKadrelloRunner::~TKadrelloRunner() = default;

std::int32_t TKadrelloRunner::MakeSheet(const SheetCall &c) {
    return m_job->MakeSheet(c.videoPath, c.sheetPath, c.col, c.row, c.space, c.width, c.bgcolor,
                            c.TSColor, c.TSShadowColor, c.TSfontsize, c.SkipBlank, c.SkipBegin,
                            c.SkipEnd, c.MinHeight, c.JpegQuality, c.TSshadow, c.TSPosition,
                            c.SSBetween);
}

void TKadrelloRunner::AddInfo(const InfoCall &c) {
    m_job->AddInfo(c.videoPath, c.sheetPath, c.AIColor, c.AIbgcolor, c.AIGeneralInfo, c.AIvideoInfo,
                   c.AIAudioInfo);
}

}  // namespace kadrello

#pragma once
// What a batch needs of the job object for one row: make the sheet, then add
// the information band. The window owns one JobRunner (normally the TKadrello
// job object) and calls it on its worker thread, one call at a time; the
// command-line tool gives each of its workers one of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/tavolix.h"
#include "media/MediaResult.h"
#include "settings/JobSettings.h"

namespace kadrello {

class TKadrello;

// The arguments of TKadrello::MakeSheet, in its order; a setting keeps its
// name here.
struct SheetCall {
    std::string videoPath;
    std::string sheetPath;
    std::int32_t col = 0;
    std::int32_t row = 0;
    std::int32_t space = 0;
    std::int32_t width = 0;
    std::string bgcolor;        // "RRGGBB"
    std::string TSColor;        // "RRGGBB"
    std::string TSShadowColor;  // "RRGGBB"
    std::int32_t TSfontsize = 0;
    std::int32_t SkipBlank = 0;
    std::int32_t SkipBegin = 0;
    std::int32_t SkipEnd = 0;
    std::int32_t MinHeight = 0;
    std::int32_t JpegQuality = 0;
    std::int32_t TSshadow = 0;  // 1 or 0
    std::int32_t TSPosition = 0;
    std::int32_t SSBetween = 0;
    std::int32_t FastMode = 0;  // 1 or 0

    bool operator==(const SheetCall &) const = default;
};

// The arguments of TKadrello::AddInfo, in its order; a setting keeps its name
// here.
struct InfoCall {
    std::string videoPath;
    std::string sheetPath;
    TColor AIColor = clBlack;
    TColor AIbgcolor = clWhite;
    std::int32_t AIGeneralInfo = 0;
    std::int32_t AIvideoInfo = 0;
    std::int32_t AIAudioInfo = 0;
    // Where the sheet with its band goes: "" to replace the sheet at
    // sheetPath, or an existing file that takes it while the sheet stays.
    std::string resultPath;
    // The band's face and size ("" and 0: the band's own, "굴림" at 9 points).
    std::string AIfontname;
    std::int32_t AIfontsize = 0;

    bool operator==(const InfoCall &) const = default;
};

// The only place where settings become engine arguments: every field that the
// table in settings/JobSettings.h sends to the call, from `settings` as they
// are at this call. `TSshadow` (1 or 0) and the output path are taken by the
// caller at their own moment.
SheetCall makeSheetCall(const std::string &videoPath, const std::string &sheetPath,
                        std::int32_t TSshadow, const JobSettings &settings);
InfoCall makeInfoCall(const std::string &videoPath, const std::string &sheetPath,
                      const JobSettings &settings);

// The settings that shape a sheet, as one text: the sheet call's values as
// the engine takes them ("col=2 row=3 ... SSBetween=0"), then "AIShow=1" and
// the band call's values when the band is drawn with `band`, "AIShow=0" when
// it is not. Paths are not part of it. Two sheets of one video made with the
// same text are the same sheet; a sheet's record keeps it. The band's font is
// left out while it is the default one (`AIfontname` "굴림체" at 9 points):
// sheets made before the band took its font keep their text, and count as
// made in it.
std::string shapeText(const SheetCall &sheet, const InfoCall *band);
// The shape of a sheet made whole with `settings` (the band as AIShow says).
std::string shapeText(const JobSettings &settings);

class JobRunner {
public:
    virtual ~JobRunner() = default;
    // 0 when the sheet was made; a negative code otherwise.
    virtual std::int32_t MakeSheet(const SheetCall &call) = 0;
    // Ok when the band was added (into `call.resultPath` when one is given);
    // otherwise why not, with the sheet left as the engine made it.
    virtual MediaOutcome AddInfo(const InfoCall &call) = 0;
    // The picture size the video's headers give: 0, or -1 when unknown. Only
    // asked to explain a failure; a job object that cannot tell says -1.
    virtual std::int32_t PictureSize(const std::string & /*videoPath*/, std::int64_t & /*width*/,
                                     std::int64_t & /*height*/) {
        return -1;
    }
};

// The job object of the program: TKadrello behind the JobRunner calls.
class TKadrelloRunner : public JobRunner {
public:
    // `engine` is the sheet engine export; tests pass a stand-in.
    explicit TKadrelloRunner(TavolixFn engine = &tavolix);
    ~TKadrelloRunner() override;

    std::int32_t MakeSheet(const SheetCall &call) override;
    MediaOutcome AddInfo(const InfoCall &call) override;
    std::int32_t PictureSize(const std::string &videoPath, std::int64_t &width,
                             std::int64_t &height) override;

private:
    std::unique_ptr<TKadrello> m_job;
};

}  // namespace kadrello

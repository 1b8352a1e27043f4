#pragma once
// One row of a batch, made the way the window makes it: the sheet with
// MakeSheet and, when that returned 0 and AIShow is on, the information band
// with AddInfo.

#include <string>

#include "cli/Batch.h"
#include "media/TKadrello.h"
#include "settings/JobSettings.h"

namespace kadrello::cli {

// Makes the sheet of `video` at `output` with `settings`. The sheet is made
// under a temporary name in the folder of `output` and renamed over `output`
// only once it is complete (band included), so an older sheet of that name
// survives a failure and no half-made sheet is ever seen under the name.
// When the band cannot be added, the sheet without it is kept at `output` and
// the job reports kInfoBandFailed. Exceptions of the job object are caught.
JobResult makeOneSheet(TKadrello &kadrello, const std::string &video, const std::string &output,
                       const JobSettings &settings);

// Why a folder cannot take a new sheet, in words ("" when nothing is found).
std::string describeOutputFolder(const std::string &folder);

}  // namespace kadrello::cli

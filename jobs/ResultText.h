#pragma once
// Words for the result codes of one row's sheet: every code of the
// sheet engine (engine/tavolix.h) and the tool's own codes below -1000;
// and for what the media and settings layers report as data: the store's results, a
// read of the settings that needed repairs, a sheet name that cannot be one.

#include <cstdint>
#include <string>

#include "jobs/SheetRecord.h"
#include "media/MediaResult.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsController.h"
#include "settings/StoredSettings.h"

namespace kadrello {

// The tool's own codes, beside the engine's (see README.md, "Command line").
inline constexpr std::int32_t kSheetMissing = -1;        // engine said 0, no sheet file there
inline constexpr std::int32_t kInfoBandFailed = -2;      // the information band could not be added
inline constexpr std::int32_t kInputMissing = -3;        // neither a file nor a folder
inline constexpr std::int32_t kFolderWithoutVideo = -4;  // a folder with no video file in it
inline constexpr std::int32_t kStopped = -5;             // not started: the run was interrupted
inline constexpr std::int32_t kUnexpected = -6;          // an unexpected error inside the tool
inline constexpr std::int32_t kSheetOfAnotherVideo = -7;  // the sheet's place holds another video's
inline constexpr std::int32_t kInputChanged = -8;         // the video changed while it was made

// The Korean text for `code`; unknown codes get a text that names them.
std::string resultText(std::int32_t code);

// Why a video whose pictures are `width` x `height` gave no frame: they are
// over the engine's size bound (TAVOLIX_MAX_PICTURE_PIXELS).
std::string pictureTooLargeText(std::int64_t width, std::int64_t height);

// Why the information band of a sheet could not be added, for `outcome` (not
// Ok) of the job object's AddInfo: a sentence, with the outcome's detail
// where it names something.
std::string bandFailureText(const MediaOutcome &outcome);

// Whose sheet is at `sheetPath`, for `owner` (another video's, or one whose
// record cannot be read): the detail beside kSheetOfAnotherVideo's text.
std::string sheetOwnerText(const std::string &sheetPath, const SheetOwner &owner);

// The system's reason `error` (an errno value) in Korean, for the reasons a
// name, a folder or a disk gives ("파일 이름이 너무 깁니다" for a name over the
// file system's bound); the system's own words for any other.
std::string systemErrorText(int error);

// True when resultText knows `code` by name.
bool isKnownResult(std::int32_t code);

// The words for a store's result ("" for Ok): the registry's own messages
// for keys and values ("Failed to set data for 'col'"), and for the store
// file, in Korean, what was wrong with it (the line, what is there instead
// of a file, the system's reason) and what becomes of it.
std::string storeResultText(const StoreResult &result);

// One Korean line for a save of the settings into `storePath` that failed
// (`result` not Ok): why, and that the values stay in use until the program
// closes.
std::string settingsUnsavedText(const StoreResult &result, const std::string &storePath);

// The Korean warning for a read of the settings that is not clean ("" for a
// clean one): what was read, what was replaced by what, and what becomes of
// the file. `storePath` names the file; `saves` tells whether the caller will
// save into the store (the window) or only reads it (kadrello-cli).
std::string settingsReadWarning(const SettingsReadReport &report, const std::string &storePath,
                                bool saves);

// Why a sheet cannot have the name, in Korean; "" for FileNameProblem::None.
std::string fileNameProblemText(FileNameProblem problem);

}  // namespace kadrello

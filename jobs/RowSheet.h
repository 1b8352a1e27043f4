#pragma once
// One row's sheet, made the same way by the window and the command-line tool:
// the engine writes it under a hidden temporary name beside its place, the
// information band goes onto that file, and only the finished sheet replaces
// whatever was at the sheet path, in one step. Until then an older sheet stays
// as it was, and no empty or half-written file ever appears under the name,
// even when the process is killed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "base/Paths.h"
#include "jobs/JobRunner.h"
#include "jobs/SheetRecord.h"
#include "settings/JobSettings.h"

namespace kadrello {

struct RowOutcome {
    // 0, an engine code (engine/tavolix.h) or one of jobs/ResultText.h.
    std::int32_t code = 0;
    // resultText(code) in Korean, with details where there are any.
    std::string message;
    // True when a sheet now lies at the sheet path; with kInfoBandFailed it is
    // the sheet without its band, or a complete sheet of the same video made
    // before, which was kept.
    bool sheetWritten = false;
    // Why the sheet's folder takes no sheet at all, in Korean ("" when it
    // may): a full disk, a used-up quota, a folder that cannot be written.
    // The rows after this one into the same folder would fail alike.
    std::string outputBlocked;
    // What was done besides, in Korean ("" when nothing): the hidden files of
    // this sheet that an earlier, killed run left and this one removed. Also
    // said in `message`.
    std::string note;
};

// The steps of one row, for callers that decide between them (the window
// reads AIShow and its stop request after the sheet). The temporary file is
// removed on every way out that does not end in finish().
class RowSheet {
public:
    RowSheet(JobRunner &job, std::string videoPath, std::string sheetPath);
    RowSheet(const RowSheet &) = delete;
    RowSheet &operator=(const RowSheet &) = delete;

    const std::string &videoPath() const { return m_videoPath; }
    const std::string &sheetPath() const { return m_sheetPath; }

    // Makes the sheet with `settings` as they are now and `TSshadow` (1 or 0)
    // as noted before. True when it was made; otherwise finish() reports why.
    // Hidden files of the same sheet that nobody works on any more (left by a
    // killed run) are removed first; the outcome's note names them. Where the
    // sheet path holds another video's sheet (by its record), nothing is made
    // and the row fails with kSheetOfAnotherVideo. While another live run
    // makes the same sheet, waits for it to finish (up to five minutes, then
    // fails saying so).
    bool makeSheet(const JobSettings &settings, std::int32_t TSshadow);
    // Draws the information band onto the sheet made. When it cannot be
    // added, also when the video is gone before or while the band reads it,
    // the sheet stays (without a band, or with one that may be empty) and
    // finish() reports kInfoBandFailed.
    void addInfo(const JobSettings &settings);
    // Puts the sheet in place, with the record of where it came from (see
    // jobs/SheetRecord.h), and tells how the row went. The sheet at the path
    // stays when it is another video's, or when it is a complete sheet of
    // this video and the band of this one failed. A video that is no longer
    // the file it was when the sheet was begun (replaced, cut short, written
    // to) gets no sheet: kInputChanged, and an older sheet stays.
    RowOutcome finish();

private:
    RowOutcome fail(std::int32_t code, const std::string &detail = {});
    void bandFailed(const std::string &why, const std::string &kept);
    // Why no frame could be placed when the video's pictures are over the
    // engine's size bound; empty otherwise.
    std::string pictureTooLargeDetail();
    RowOutcome noted(RowOutcome outcome) const;
    // False, with the outcome set, when the sheet now at the path stays.
    bool mayTakeThePlace();
    // False, with the outcome set, when writing the record spoiled the sheet.
    bool writeRecord();
    // What changed of the video since makeSheet() began, in Korean with its
    // path; "" when nothing did or the video is gone.
    std::string inputChange() const;

    JobRunner &m_job;
    std::string m_videoPath;
    std::string m_sheetPath;
    AtomicFile m_sheet;
    bool m_made = false;
    RowOutcome m_outcome;
    std::vector<std::string> m_leftovers;  // removed before this sheet was made
    // What the sheet's record says: the video as the engine was given it,
    // the calls that shaped the sheet.
    std::optional<SheetRecord> m_record;
    SheetCall m_sheetCall;
    std::optional<InfoCall> m_infoCall;
    std::string m_bandWhy;  // why the band failed
    FileIdentity m_input;   // the video as the engine was given it
    bool m_inputKnown = false;
};

// The whole row: the sheet, the band when `settings.AIShow` is on, the
// replacement. Exceptions of the job object become the row's failure.
RowOutcome makeRowSheet(JobRunner &job, const std::string &videoPath, const std::string &sheetPath,
                        const JobSettings &settings);

// Why a folder cannot take a new sheet, in Korean ("" when nothing is found).
std::string describeOutputFolder(const std::string &folder);

// Why the folder of `fd` (a file open for writing in it) takes no more data,
// in Korean ("" when a write now succeeds): a full disk, a used-up quota, the
// file size limit of the process. Found by writing past the file's end.
std::string describeWriteFailure(int fd);

// Why `path` cannot be read as a video file, in Korean: missing, no access,
// or a kind of file that is not read as a video (a FIFO would block the
// reader, a device never ends). "" for a readable regular file.
std::string describeUnusableInput(const std::string &path);

// True for a file that begins as an MP4 or QuickTime recording (its top
// boxes, media data) but has no index (no moov box): a recording stopped
// before it was finished, which no reader can open without its index.
bool isUnfinishedRecording(const std::string &path);

}  // namespace kadrello

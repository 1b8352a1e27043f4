#pragma once
// One row's sheet, made the same way by the window and the command-line tool:
// the engine writes it under a hidden temporary name beside its place, the
// information band goes onto that file, and only the finished sheet replaces
// whatever was at the sheet path, in one step. Until then an older sheet stays
// as it was, and no empty or half-written file ever appears under the name,
// even when the process is killed.

#include <cstdint>
#include <string>
#include <vector>

#include "base/AtomicFile.h"
#include "jobs/JobRunner.h"
#include "settings/JobSettings.h"

namespace kadrello {

struct RowOutcome {
    // 0, an engine code (engine/tavolix.h) or one of jobs/ResultText.h.
    std::int32_t code = 0;
    // resultText(code) in Korean, with details where there are any.
    std::string message;
    // True when a sheet now lies at the sheet path; with kInfoBandFailed it is
    // the sheet without its band.
    bool sheetWritten = false;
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
    // killed run) are removed first; the outcome's note names them.
    bool makeSheet(const JobSettings &settings, std::int32_t TSshadow);
    // Draws the information band onto the sheet made. When it cannot be
    // added, also when the video is gone before or while the band reads it,
    // the sheet stays (without a band, or with one that may be empty) and
    // finish() reports kInfoBandFailed.
    void addInfo(const JobSettings &settings);
    // Puts the sheet in place and tells how the row went.
    RowOutcome finish();

private:
    RowOutcome fail(std::int32_t code, const std::string &detail = {});
    void bandFailed(const std::string &why, const std::string &kept);
    // Why no frame could be placed when the video's pictures are over the
    // engine's size bound; empty otherwise.
    std::string pictureTooLargeDetail();
    RowOutcome noted(RowOutcome outcome) const;

    JobRunner &m_job;
    std::string m_videoPath;
    std::string m_sheetPath;
    AtomicFile m_sheet;
    bool m_made = false;
    RowOutcome m_outcome;
    std::vector<std::string> m_leftovers;  // removed before this sheet was made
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

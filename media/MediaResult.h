#pragma once
// How the job object's media calls end (BuildReport, AddInfo). The words
// people read are made from these where they are shown (jobs/ResultText.h);
// `detail` carries only what names the thing that failed (a path, the
// library's or the system's own message).

#include <string>

namespace kadrello {

enum class MediaResult {
    Ok,
    VideoMissing,     // no regular file at the video path
    SheetMissing,     // no regular file at the sheet path
    VideoUnreadable,  // the media-information library could not open the video
    ReadTooSlow,      // reading the video's information went over its time bound
    ReadTooLarge,     // reading it went over its memory bound
    ReadFailed,       // the read could not be run, or ended otherwise
    BandFailed,       // the band could not be drawn or the sheet not written again
};

struct [[nodiscard]] MediaOutcome {
    MediaResult result = MediaResult::Ok;
    std::string detail;

    bool ok() const { return result == MediaResult::Ok; }
};

}  // namespace kadrello

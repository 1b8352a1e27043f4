#pragma once
// The job list without widgets: rows and their states, de-duplication, the
// folder walk, and the output naming of a sheet. Shared by the window and the
// command-line tool.

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Paths.h"  // fileNameOf and pathKey, for the callers of OutputPath and JobList
#include "settings/JobSettings.h"

namespace kadrello {

enum class JobRowState { Waiting = 0, Failed = 1, Done = 2 };

struct JobRow {
    std::string path;
    JobRowState state = JobRowState::Waiting;
};

// The video extensions of the folder walk, each between dots.
inline constexpr std::string_view VideoExtensionList =
    " .3gp.asf.asx.avi.dat.divx.flv.ifo.m1v.m2v.m4v.mkv.mov.mp4.mpe.mpeg.mpg.mqv.ogm.rm.rmvb.swf.tp."
    "trp.ts.vob.wmp.wmv.wmx.wvx.";

// Formats that VideoExtensionList leaves out although the engine reads them,
// in the same form: WebM, the transport streams of Blu-ray discs and AVCHD
// camcorders (m2ts, mts, m2t), Ogg video, Flash video in MP4 (f4v), 3GPP2 and
// the MXF of broadcast cameras. Without them a folder of such files yields
// nothing.
inline constexpr std::string_view MoreVideoExtensionList = " .webm.m2ts.mts.m2t.ogv.f4v.3g2.mxf.";

// True when the file name's extension (last dot on, ASCII case ignored) is in
// VideoExtensionList or MoreVideoExtensionList.
bool hasVideoExtension(std::string_view fileName);

// Walks `folder` depth-first: the folder's own files first (hidden ones
// included), then each non-hidden sub-folder completely, when `recursive`.
// Calls `onVideo` with the full path of every file with a video extension.
// Links that lead back into the walked tree are not followed again; folders
// that cannot be listed are skipped.
void walkVideoFolder(const std::string &folder, bool recursive,
                     const std::function<void(const std::string &)> &onVideo);

// A folder as the file system knows it, whatever path names it.
struct FolderId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    auto operator<=>(const FolderId &) const = default;
};

// The identity of the folder `path` names, also through links; false when
// it names no folder.
bool folderIdentity(const std::string &path, FolderId &id);

// Several walks that together visit each folder once: a folder reached
// again, through a link or as a later folder given inside an earlier one,
// is not walked again, so that no video is found twice. A walk reads each
// folder once and asks the file system about an entry only when the folder
// listing does not say what it is (a link, or a file system that does not
// tell), so that its cost follows the folders, not the files.
class VideoWalk {
public:
    // Called with each video's path (the folder given, a slash and the path
    // below it) and the identity of the folder it lies in.
    using OnVideo = std::function<void(const std::string &path, const FolderId &folder)>;

    // Walks `folder` as walkVideoFolder does, leaving out the folders that
    // earlier walks of this object visited. Returns the videos found below
    // `folder`: by this walk, or by the earlier one that visited it.
    std::size_t walk(const std::string &folder, bool recursive, const OnVideo &onVideo);

    // True when a walk of this object took the files of folder `id`.
    bool visited(const FolderId &id) const { return m_videosBelow.count(id) > 0; }

private:
    std::size_t walkFolder(const std::string &folder, bool recursive, const OnVideo &onVideo);

    std::map<FolderId, std::size_t> m_videosBelow;  // folder -> videos found in and below it
};

class JobList {
public:
    // Adds `path` or, when present under any spelling (see pathKey), sets that
    // row Waiting; the row keeps the spelling it was added with. Returns the
    // row's index; `appended` tells whether a row was added.
    std::size_t AddJobFile(const std::string &path, bool *appended = nullptr);
    // Adds the video files found by walkVideoFolder.
    void AddJobFolder(const std::string &folder, bool recursive);

    const std::vector<JobRow> &rows() const { return m_rows; }
    // For the rows' states; a path is not to be changed through it (the index
    // would no longer find it).
    std::vector<JobRow> &rows() { return m_rows; }
    std::size_t size() const { return m_rows.size(); }
    void clear() {
        m_rows.clear();
        m_keys.clear();
        m_index.clear();
    }
    // Removes rows [first, first + count).
    void removeRows(std::size_t first, std::size_t count);
    // Every row back to Waiting.
    void reset();

private:
    std::vector<JobRow> m_rows;
    std::vector<std::string> m_keys;                       // pathKey of each row, as it was added
    std::unordered_map<std::string, std::size_t> m_index;  // pathKey -> row
};

// The output sheet path of a video, built from SaveSamePath, SavePath,
// SaveSameFile and FileName, with "/" as the folder separator. An empty
// SavePath means the video's own folder, as SaveSamePath does: a sheet is
// never written to the root folder for want of a folder.
std::string OutputPath(const std::string &videoPath, const JobSettings &settings);

// Keeps the sheets of one batch apart, and apart from the sheets of other
// videos that earlier runs left. The first row to claim a path gets it as it
// is; a later row that would write the same file (under any spelling: paths
// compare by pathKey), or a row whose path `takenOnDisk` says holds a sheet
// it may not replace, gets a number before the extension: "snapshot.jpg",
// then "snapshot (2).jpg", "snapshot (3).jpg" and so on, skipping names
// already claimed or taken. Without `takenOnDisk` files on disk do not count.
class SheetNames {
public:
    std::string claim(const std::string &sheetPath,
                      const std::function<bool(const std::string &)> &takenOnDisk = {});
    // Gives a claimed name back, for a row that wrote no sheet.
    void release(const std::string &claimedPath);

private:
    std::set<std::string> m_claimed;  // pathKey of each claimed path
};

}  // namespace kadrello

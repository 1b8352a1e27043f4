#include "jobs/JobLogic.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/Text.h"

namespace kadrello {

namespace {

struct Entry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// The entries of the open folder `fd` (taken over) without "." and "..",
// sorted byte-wise so that a walk gives the same order on every file
// system.
std::vector<Entry> listFolder(int fd) {
    std::vector<Entry> entries;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return entries;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back({std::string(name), entry->d_type});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return entries;
}

}  // namespace

bool hasVideoExtension(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string key;
    key.reserve(fileName.size() - dot + 1);
    for (char c : fileName.substr(dot)) key.push_back(asciiLower(c));
    key.push_back('.');
    return VideoExtensionList.find(key) != std::string_view::npos ||
           MoreVideoExtensionList.find(key) != std::string_view::npos;
}

void walkVideoFolder(const std::string &folder, bool recursive,
                     const std::function<void(const std::string &)> &onVideo) {
    VideoWalk().walk(folder, recursive,
                     [&](const std::string &path, const FolderId &) { onVideo(path); });
}

bool folderIdentity(const std::string &path, FolderId &id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

std::size_t VideoWalk::walk(const std::string &folder, bool recursive, const OnVideo &onVideo) {
    FolderId id;
    if (folderIdentity(folder, id)) {
        const auto known = m_videosBelow.find(id);
        if (known != m_videosBelow.end()) return known->second;
    }
    return walkFolder(folder, recursive, onVideo);
}

std::size_t VideoWalk::walkFolder(const std::string &folder, bool recursive,
                                  const OnVideo &onVideo) {
    // Opened first and known by the open folder itself (a linked folder by
    // its target), so that nothing can take its place between the two.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return 0;
    }
    const FolderId id{st.st_dev, st.st_ino};
    // A folder reached a second time (through a link back into the tree, or
    // two links to one folder) is not walked again; this ends link loops.
    const auto [slot, fresh] = m_videosBelow.emplace(id, 0);
    if (!fresh) {
        ::close(fd);
        return 0;
    }

    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    const std::vector<Entry> entries = listFolder(fd);

    // The folder's own files first, hidden ones included. A link to a
    // regular file counts as a file; the listing's type is asked further
    // only for links and where the file system gives none.
    std::size_t videos = 0;
    std::vector<std::string> subFolders;
    for (const Entry &entry : entries) {
        const bool video = hasVideoExtension(entry.name);
        const bool mayEnter = recursive && entry.name.front() != '.';
        unsigned char type = entry.type;
        if ((type == DT_LNK || type == DT_UNKNOWN) && (video || mayEnter)) {
            struct stat target {};
            if (::stat((base + entry.name).c_str(), &target) != 0) continue;  // broken, vanished
            type = S_ISREG(target.st_mode) ? DT_REG : S_ISDIR(target.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG && video) {
            ++videos;
            onVideo(base + entry.name, id);
        } else if (type == DT_DIR && mayEnter) {
            subFolders.push_back(base + entry.name);
        }
    }
    // Then each visible sub-folder completely before the next.
    for (const std::string &sub : subFolders) videos += walkFolder(sub, recursive, onVideo);
    m_videosBelow[id] = videos;
    return videos;
}

std::size_t JobList::AddJobFile(const std::string &path, bool *appended) {
    std::string key = pathKey(path);
    const auto [at, added] = m_index.emplace(key, m_rows.size());
    if (!added) {
        m_rows[at->second].state = JobRowState::Waiting;
        if (appended) *appended = false;
        return at->second;
    }
    m_rows.push_back(JobRow{path, JobRowState::Waiting});
    m_keys.push_back(std::move(key));
    if (appended) *appended = true;
    return m_rows.size() - 1;
}

void JobList::AddJobFolder(const std::string &folder, bool recursive) {
    walkVideoFolder(folder, recursive, [this](const std::string &path) { AddJobFile(path); });
}

void JobList::removeRows(std::size_t first, std::size_t count) {
    if (first >= m_rows.size()) return;
    const std::size_t last = std::min(m_rows.size(), first + std::min(count, m_rows.size()));
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(first),
                 m_rows.begin() + static_cast<std::ptrdiff_t>(last));
    m_keys.erase(m_keys.begin() + static_cast<std::ptrdiff_t>(first),
                 m_keys.begin() + static_cast<std::ptrdiff_t>(last));
    m_index.clear();
    for (std::size_t i = 0; i < m_keys.size(); ++i) m_index.emplace(m_keys[i], i);
}

void JobList::reset() {
    for (JobRow &row : m_rows) row.state = JobRowState::Waiting;
}

std::string OutputPath(const std::string &videoPath, const JobSettings &settings) {
    std::string folder;
    if (settings.SaveSamePath || settings.SavePath.empty()) {
        // A bare file name lies in the current folder: the sheet goes there too,
        // not into the root folder that a lone "/" would name.
        folder = folderPrefixOf(videoPath);
    } else {
        folder = settings.SavePath;
        if (folder.empty() || folder.back() != '/') folder += '/';
    }

    std::string name;
    if (settings.SaveSameFile) {
        name = fileNameOf(videoPath);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
        name += ".jpg";
    } else {
        name = settings.FileName + ".jpg";
    }
    return folder + name;
}

std::string SheetNames::claim(const std::string &sheetPath,
                              const std::function<bool(const std::string &)> &takenOnDisk) {
    const auto take = [&](const std::string &path) {
        if (takenOnDisk && takenOnDisk(path)) return false;
        return m_claimed.insert(pathKey(path)).second;
    };
    if (take(sheetPath)) return sheetPath;
    const std::size_t slash = sheetPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = sheetPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) dot = sheetPath.size();
    const std::string stem = sheetPath.substr(0, dot);
    const std::string extension = sheetPath.substr(dot);
    for (unsigned n = 2;; ++n) {
        std::string numbered = stem + " (" + std::to_string(n) + ")" + extension;
        if (take(numbered)) return numbered;
    }
}

void SheetNames::release(const std::string &claimedPath) { m_claimed.erase(pathKey(claimedPath)); }

}  // namespace kadrello

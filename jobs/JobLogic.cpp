#include "jobs/JobLogic.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/Text.h"

namespace kadrello {

namespace {

// Names of a folder's entries without "." and "..", sorted byte-wise so that a
// walk gives the same order on every file system. Empty when the folder cannot
// be listed.
std::vector<std::string> listFolder(const std::string &base) {
    std::vector<std::string> names;
    DIR *dir = ::opendir(base.c_str());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

using FolderId = std::pair<dev_t, ino_t>;

class FolderWalker {
public:
    FolderWalker(bool recursive, const std::function<void(const std::string &)> &onVideo)
        : m_recursive(recursive), m_onVideo(onVideo) {}

    void walk(const std::string &folder) {
        struct stat st {};
        // stat follows links, so a linked folder is known by its target.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // A folder reached a second time (through a link back into the tree, or
        // two links to one folder) is not walked again; this ends link loops.
        if (!m_seen.insert({st.st_dev, st.st_ino}).second) return;

        const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        const std::vector<std::string> names = listFolder(base);

        // The folder's own files first, hidden ones included. A link to a
        // regular file counts as a file.
        std::vector<std::string> subFolders;
        for (const std::string &name : names) {
            const std::string path = base + name;
            struct stat entry {};
            if (::stat(path.c_str(), &entry) != 0) continue;  // broken link, vanished entry
            if (S_ISREG(entry.st_mode)) {
                if (hasVideoExtension(name)) m_onVideo(path);
            } else if (S_ISDIR(entry.st_mode) && name.front() != '.') {
                subFolders.push_back(path);
            }
        }
        if (!m_recursive) return;
        // Then each visible sub-folder completely before the next.
        for (const std::string &sub : subFolders) walk(sub);
    }

private:
    bool m_recursive;
    const std::function<void(const std::string &)> &m_onVideo;
    std::set<FolderId> m_seen;
};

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
    FolderWalker(recursive, onVideo).walk(folder);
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

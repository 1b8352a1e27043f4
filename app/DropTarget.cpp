/*
 * Turns dropped URLs or command-line paths into job-list items, keeping their order and sorting
 * each existing local path into file or folder by stat.
 */
#include "app/DropTarget.h"

#include <QFile>
#include <QUrl>

#include <sys/stat.h>

namespace kadrello {

Qt::DropAction takenDropAction(Qt::DropActions offered) {
    if (offered & Qt::CopyAction) return Qt::CopyAction;
    if (offered & Qt::LinkAction) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

std::vector<JobListModel::DropItem> dropItems(const QMimeData &mime) {
    std::vector<std::string> paths;
    for (const QUrl &url : mime.urls())
        if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    return dropItemsOfPaths(paths);
}

std::vector<JobListModel::DropItem> dropItemsOfPaths(const std::vector<std::string> &paths) {
    std::vector<JobListModel::DropItem> items;
    for (std::string path : paths) {
        // A path that cannot be stat'ed is skipped, as is anything that is neither a regular file
        // nor a folder, such as a device or socket.
        struct stat st {};
        // stat follows links: a link to a file is a file, one to a folder a folder.
        if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
        if (S_ISREG(st.st_mode)) {
            items.push_back({std::move(path), false});
        } else if (S_ISDIR(st.st_mode)) {
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            items.push_back({std::move(path), true});
        }
    }
    return items;
}

}  // namespace kadrello

#include "app/DropTarget.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kadrello {

Qt::DropAction takenDropAction(Qt::DropActions offered) {
    if (offered & Qt::CopyAction) return Qt::CopyAction;
    if (offered & Qt::LinkAction) return Qt::LinkAction;
    return Qt::IgnoreAction;
}

std::vector<JobListModel::DropItem> dropItems(const QMimeData &mime) {
    std::vector<JobListModel::DropItem> items;
    for (const QUrl &url : mime.urls()) {
        if (!url.isLocalFile()) continue;
        QString local = url.toLocalFile();
        const QFileInfo info(local);
        if (info.isFile()) {
            items.push_back({QFile::encodeName(local).toStdString(), false});
        } else if (info.isDir()) {
            while (local.size() > 1 && local.endsWith(QLatin1Char('/'))) local.chop(1);
            items.push_back({QFile::encodeName(local).toStdString(), true});
        }
    }
    return items;
}

}  // namespace kadrello

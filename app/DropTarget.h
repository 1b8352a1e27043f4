#pragma once
// What the window takes from a drop: the local files and folders of a
// `text/uri-list`, in the order of the drop, and the action it accepts.

#include <QMimeData>
#include <Qt>

#include <string>
#include <vector>

#include "app/JobListModel.h"

namespace kadrello {

// The action a drop is taken with: a copy when the source offers one, else a
// link, never a move: the source of a move may delete what it moved once the
// drop is done, and the videos must stay where they are. IgnoreAction when
// the source offers neither.
Qt::DropAction takenDropAction(Qt::DropActions offered);

// The local files (taken as they are) and folders (to be walked) named by
// `mime`, in order. Remote addresses and names that no longer exist are
// passed over; a folder's trailing slashes are dropped.
std::vector<JobListModel::DropItem> dropItems(const QMimeData &mime);

// The same for paths given as native bytes (the command line's files and
// folders): files and folders in order, anything else passed over.
std::vector<JobListModel::DropItem> dropItemsOfPaths(const std::vector<std::string> &paths);

}  // namespace kadrello

/*
 * Keeps three sequences in step, row for row: the JobList's rows (path and state), m_ids (one id
 * per row) and m_extra (the sheet path and note). Every insertion or removal changes all three
 * between the begin and end notifications, so a view reading data() meanwhile finds them the same
 * length. data() reads the state from the list, the making mark by comparing ids, and the failure
 * note from m_extra. The batch side reaches a row only through rowOfId, so any fresh id given on
 * re-add or reset cuts that row off from a run's earlier ids.
 */
#include "app/JobListModel.h"

#include <QFile>
#include <QIcon>

#include <algorithm>

#include "app/StateImageList.h"

namespace kadrello {

namespace {

// The stored paths are native bytes, so they are decoded as file names rather than read as UTF-8.
QString displayPath(const std::string &path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

JobListModel::JobListModel(const StateImageList *images, QObject *parent)
    : QAbstractTableModel(parent), m_images(images) {}

int JobListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_list.size());
}

int JobListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JobListModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const JobRow &job = m_list.rows()[row];
    // The reason column answers its own display text here, before the switch, and only for a
    // Failed row. Every other role falls through, so both columns give the same path, tooltip and
    // custom roles.
    if (index.column() == ReasonColumn && role == Qt::DisplayRole)
        return job.state == JobRowState::Failed ? m_extra[row].note : QString();
    switch (role) {
    case Qt::DisplayRole:
    case PathRole: return displayPath(job.path);
    case Qt::DecorationRole:
        if (!m_images || index.column() != FileNameColumn) return {};
        // Ids start at 1, so a making id of 0 never matches a row and no row shows the making
        // image.
        return m_ids[row] == m_making ? m_images->makingImage() : m_images->image(job.state);
    case Qt::ToolTipRole: {
        QString tip = displayPath(job.path);
        if (m_ids[row] == m_making) tip += QStringLiteral("\n스크린샷을 만드는 중");
        if (!m_extra[row].note.isEmpty()) tip += QLatin1Char('\n') + m_extra[row].note;
        return tip;
    }
    case StateRole: return static_cast<int>(job.state);
    case IdRole: return QVariant::fromValue(m_ids[row]);
    case MakingRole: return m_ids[row] == m_making;
    default: return {};
    }
}

QVariant JobListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        if (section == FileNameColumn) return QStringLiteral("파일명");
        if (section == ReasonColumn) return QStringLiteral("실패 이유");
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags JobListModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Example: the list holds a and b (oldSize 2) and the items are a, c, c. c is appended at 2, a
// comes back at 0 and goes into readded, and the second c is found at 2, which is not below
// oldSize, so it stays the new row it already is.
std::size_t JobListModel::addItems(const std::vector<DropItem> &items,
                                   std::vector<std::size_t> *videosFound) {
    // The additions are made on a copy, so that the view is told about all new
    // rows in one insertion (a folder of thousands of files repaints once).
    JobList work = m_list;
    const std::size_t oldSize = work.size();
    std::vector<std::size_t> readded;
    const auto add = [&](const std::string &path) {
        bool appended = false;
        const std::size_t at = work.AddJobFile(path, &appended);
        if (!appended && at < oldSize) readded.push_back(at);
    };
    // One counter per item, starting at 0. addCounted counts each path it is handed, whether that
    // path is new or already listed.
    if (videosFound) videosFound->assign(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto addCounted = [&](const std::string &path) {
            if (videosFound) ++(*videosFound)[i];
            add(path);
        };
        if (items[i].folder)
            walkVideoFolder(items[i].path, true, addCounted);
        else
            addCounted(items[i].path);
    }

    const std::size_t newSize = work.size();
    // When nothing was appended, the copy is still taken, so any change AddJobFile made to rows
    // already listed is kept.
    if (newSize > oldSize) {
        beginInsertRows({}, static_cast<int>(oldSize), static_cast<int>(newSize) - 1);
        m_list = std::move(work);
        // The ids and extras grow inside the insertion, so they match the list before the views
        // are told about the new rows.
        for (std::size_t i = oldSize; i < newSize; ++i) m_ids.push_back(nextId());
        m_extra.resize(newSize);
        endInsertRows();
    } else {
        m_list = std::move(work);
    }

    // A path added again is Waiting again, as a new row of its own.
    if (!readded.empty()) {
        for (std::size_t at : readded) {
            m_ids[at] = nextId();
            m_extra[at] = {};
        }
        // One notification covers the span from the lowest to the highest re-added row. For
        // readded {5, 2}, rows 2 to 5 repaint, including rows 3 and 4, which did not change.
        const auto [lo, hi] = std::minmax_element(readded.begin(), readded.end());
        rowsChanged(static_cast<int>(*lo), static_cast<int>(*hi));
    }
    return newSize - oldSize;
}

void JobListModel::removeRowRange(int first, int count) {
    const int size = rowCount();
    if (first < 0 || count <= 0 || first >= size) return;
    // A count that runs past the end is cut short. With size 10, first 8 and count 5, last is 9
    // and two rows go.
    const int last = std::min(size, first + count) - 1;
    beginRemoveRows({}, first, last);
    const auto f = static_cast<std::size_t>(first);
    const auto n = static_cast<std::size_t>(last - first + 1);
    m_list.removeRows(f, n);
    m_ids.erase(m_ids.begin() + first, m_ids.begin() + first + static_cast<int>(n));
    m_extra.erase(m_extra.begin() + first, m_extra.begin() + first + static_cast<int>(n));
    endRemoveRows();
}

void JobListModel::removeRowsAt(std::vector<int> rows) {
    // Example: {7, 3, 4, 9, 4} becomes {3, 4, 7, 9}. The loop then removes 9, then 7, then 3 with
    // a count of 2.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the bottom up, one removal per contiguous range, so that the rows
    // still to remove keep their numbers.
    auto end = rows.end();
    while (end != rows.begin()) {
        auto first = end - 1;
        while (first != rows.begin() && *(first - 1) == *first - 1) --first;
        removeRowRange(*first, static_cast<int>(end - first));
        end = first;
    }
}

void JobListModel::clearRows() {
    if (m_list.size() == 0) return;
    beginRemoveRows({}, 0, rowCount() - 1);
    m_list.clear();
    m_ids.clear();
    m_extra.clear();
    endRemoveRows();
}

void JobListModel::resetStates() {
    if (m_list.size() == 0) return;
    m_list.reset();
    // m_making is left alone, so the old making id now matches no row and its image goes away.
    for (RowId &id : m_ids) id = nextId();
    for (Extra &extra : m_extra) extra = {};
    rowsChanged(0, rowCount() - 1);
}

void JobListModel::resetRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const auto r = static_cast<std::size_t>(row);
    m_list.rows()[r].state = JobRowState::Waiting;
    m_ids[r] = nextId();
    m_extra[r] = {};
    rowsChanged(row, row);
}

void JobListModel::setMaking(RowId id) {
    if (id == m_making) return;
    const std::optional<int> before = rowOfId(m_making);
    m_making = id;
    // The previous and the new making row both repaint. Either may be missing, when its id is 0 or
    // its row was removed or reset.
    for (const std::optional<int> &row : {before, rowOfId(id)})
        if (row) rowsChanged(*row, *row);
    emit makingChanged(id);
}

std::optional<int> JobListModel::rowOfId(RowId id) const {
    const auto it = std::find(m_ids.begin(), m_ids.end(), id);
    if (it == m_ids.end()) return std::nullopt;
    return static_cast<int>(it - m_ids.begin());
}

void JobListModel::setOutcome(RowId id, JobRowState state, const std::string &sheetPath,
                              const QString &note) {
    const std::optional<int> row = rowOfId(id);
    // An id that was removed or replaced by a reset finds no row, so a late outcome from a run is
    // dropped.
    if (!row) return;
    const auto r = static_cast<std::size_t>(*row);
    m_list.rows()[r].state = state;
    // Only a Done row keeps a sheet path. Any other state clears what an earlier outcome left
    // there.
    m_extra[r].sheetPath = state == JobRowState::Done ? sheetPath : std::string();
    m_extra[r].note = note;
    rowsChanged(*row, *row);
}

void JobListModel::rowsChanged(int first, int last) {
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

std::string JobListModel::sheetPathOf(int row) const {
    if (row < 0 || row >= rowCount()) return {};
    const auto r = static_cast<std::size_t>(row);
    // The state is checked again here, so a row that is no longer Done gives an empty path even if
    // m_extra still holds one.
    return m_list.rows()[r].state == JobRowState::Done ? m_extra[r].sheetPath : std::string();
}

}  // namespace kadrello

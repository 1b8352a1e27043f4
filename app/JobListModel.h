#pragma once
// The job grid's model: the rows of a JobList in insertion order, the column
// "파일명" with the row's state image before the path, and "실패 이유" with
// why a Failed row failed.
//
// Each row also carries an id that names the row as it is now: a new row, a
// row whose path is added again and every row of a reset get a fresh id. The
// batch run remembers ids, never positions, so a row removed or reset during a
// run is never touched by that run.

#include <QAbstractTableModel>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/JobLogic.h"

namespace kadrello {

class StateImageList;

class JobListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { FileNameColumn = 0, ReasonColumn, ColumnCount };
    enum Role {
        StateRole = Qt::UserRole + 1,  // int, a JobRowState
        PathRole,                      // QString, the row's path
        IdRole,                        // quint64
        MakingRole,                    // bool, true for the row whose sheet is being made
    };
    using RowId = quint64;

    // One dropped item: a file is added as it is, a folder is walked.
    struct DropItem {
        std::string path;
        bool folder = false;
    };

    explicit JobListModel(const StateImageList *images, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Selectable, never editable: a path cannot be changed in the grid.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Adds the items in their order with AddJobFile (files) and the folder
    // walk (folders), as one insertion. Returns the number of rows appended.
    // `videosFound`, when given, gets for each item the number of videos it
    // gave (a file 1, a folder those the walk found), new or already listed.
    std::size_t addItems(const std::vector<DropItem> &items,
                         std::vector<std::size_t> *videosFound = nullptr);
    void AddJobFile(const std::string &path) { addItems({{path, false}}); }
    void AddJobFolder(const std::string &folder) { addItems({{folder, true}}); }

    // Removes rows [first, first + count).
    void removeRowRange(int first, int count);
    // Removes the rows at `rows` (any order, duplicates allowed).
    void removeRowsAt(std::vector<int> rows);
    void clearRows();
    // Every row back to Waiting (with fresh ids).
    void resetStates();
    // One row back to Waiting, with a fresh id.
    void resetRow(int row);

    // The row whose sheet is being made (0: none). It shows its own image;
    // its state stays what it was until the outcome is set.
    void setMaking(RowId id);
    RowId makingId() const { return m_making; }

    const JobList &jobs() const { return m_list; }
    const JobRow &rowAt(int row) const { return m_list.rows().at(static_cast<std::size_t>(row)); }
    RowId idAt(int row) const { return m_ids.at(static_cast<std::size_t>(row)); }
    std::vector<RowId> ids() const { return m_ids; }
    std::optional<int> rowOfId(RowId id) const;

    // The outcome of a batch step for the row `id`, if it still exists. A Done
    // row remembers its sheet; a Failed row may carry a note (the error).
    void setOutcome(RowId id, JobRowState state, const std::string &sheetPath = {},
                    const QString &note = {});
    // The sheet made for a Done row (empty otherwise).
    std::string sheetPathOf(int row) const;

signals:
    // The row whose sheet is being made is now `id` (0: none).
    void makingChanged(RowId id);

private:
    struct Extra {
        std::string sheetPath;
        QString note;
    };

    RowId nextId() { return m_nextId++; }
    // Tells the views that rows [first, last] changed, in every column.
    void rowsChanged(int first, int last);

    const StateImageList *m_images;
    JobList m_list;
    std::vector<RowId> m_ids;    // parallel to m_list.rows()
    std::vector<Extra> m_extra;  // parallel to m_list.rows()
    RowId m_nextId = 1;
    RowId m_making = 0;
};

}  // namespace kadrello

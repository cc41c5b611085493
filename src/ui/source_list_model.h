// The source pattern list of the project editor as a table model: one row per source
// line of a project, in the project's order, with the columns of `TSourceColumn`.
//
// The model holds its own copy of the lines; it reads them from a project and writes
// them back only when asked (the editor does so on OK), so that editing rows never
// touches the project until the user confirms. The two option columns show "Yes" or
// "No"; setData turns them on with true or with "yes" in any letter case.
//
// Rows are moved as one block (`MoveRows`) by the list view's own drag and drop; a
// row appended by `insertRows` is empty until `setData` fills its columns.
//
// The last column, "Files Now", shows what a run would store of each line now, as the
// editor's count gives it (`SetCount`); it is no part of the project. A row keeps its
// count when it moves, and loses it when its line changes.
//
// Thread: the GUI thread only.
#pragma once

#include "records/zip_project.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

enum TSourceColumn {
    scPattern,
    scRename,
    scExclude,
    scSubFolders,
    scJunkPath,
    scCount,
    scColumnCount
};

class TSourceListModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    explicit TSourceListModel(QObject *Parent = nullptr);

    // Replaces every row with the project's source lines.
    void LoadFromProject(const TZIPProject &Project);
    // Replaces the project's source lines with the rows.
    void SaveToProject(TZIPProject &Project) const;

    const QList<TSourceEntry> &Rows() const { return FRows; }
    // Precondition: 0 <= Row < rowCount().
    const TSourceEntry &RowAt(int Row) const { return FRows.at(Row); }
    void AppendRow(const TSourceEntry &Row);
    void SetRow(int Row, const TSourceEntry &Value);
    // Removes the given rows (any order, duplicates allowed) at once.
    void RemoveRowSet(QList<int> Rows);
    // Moves the given rows, keeping their order, as one block to the place of Target:
    // just before it, or to the end when Target is -1 or past the last row. When
    // Target is itself one of the moved rows, the block takes the place where it
    // stood. Rows out of range are ignored. Returns the row where the block begins
    // now (-1 when no row moved).
    int MoveRows(QList<int> Rows, int Target);
    // The text of a row's "Files Now" cell. Precondition: 0 <= Row < rowCount().
    void SetCount(int Row, const QString &Text);

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation,
                        int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    // Sets one column of a row (Qt::EditRole or Qt::DisplayRole); not the count.
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role = Qt::EditRole) override;
    // Appends or inserts empty rows.
    bool insertRows(int Row, int Count, const QModelIndex &Parent = {}) override;
    bool removeRows(int Row, int Count, const QModelIndex &Parent = {}) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  private:
    QList<TSourceEntry> FRows;
    QStringList FCounts; // one per row
};

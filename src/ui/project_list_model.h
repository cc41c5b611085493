// The Projects page's table: one row per visible project, in the list's visible order
// (the run order; the view never sorts), with the check mark in the first column.
//
// Rows are read from the list itself and follow its change notifications: runs work on
// copies, and what they settle (versions) comes back through the list on the GUI
// thread, so the projects never change under the model.
//
// Rows are reordered by dragging one onto another: the drop asks the owner, through
// OnMoveRequested, to move the dragged project to the target's place; a drop below the
// last row does nothing. The check mark is toggled through setData (the view's box) and
// reported through OnCheckToggled.
//
// Thread: the GUI thread only.
#pragma once

#include "ui/list_table_model.h"

#include <functional>

class TZIPProject;
class TZIPProjectList;

class TProjectListModel : public TListTableModel
{
    Q_OBJECT

  public:
    enum TColumn {
        pcProjectName,
        pcGroupName,
        pcVersion,
        pcSourceFolder,
        pcOutputFolder,
        pcZIPFileName,
        pcZIPPassword,
        pcOverwrite,
        pcColumnCount
    };
    static constexpr const char *MimeType = "application/x-bundlewick-project-row";

    // Projects must outlive the model; the model listens to it while it lives.
    explicit TProjectListModel(TZIPProjectList &Projects, QObject *Parent = nullptr);
    ~TProjectListModel() override;

    TZIPProject *Project(int Row) const; // null for a row outside the table

    // The owner moves From onto To (rows of the visible order).
    std::function<void(int From, int To)> OnMoveRequested;
    // A check mark was flipped through the view; the owner updates its count.
    std::function<void(int Row)> OnCheckToggled;

    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &Indexes) const override;
    bool canDropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                         const QModelIndex &Parent) const override;
    bool dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row, int Column,
                      const QModelIndex &Parent) override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  private:
    QString Text(const TZIPProject &Project, int Column) const;

    TZIPProjectList &FProjects;
};

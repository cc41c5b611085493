// The Projects page's table: one row per visible project, in the list's visible order
// (the run order; the view never sorts), with the check mark in the first column.
//
// The model shows a snapshot of the projects taken by Refresh, so that painting never
// reads a project while a run writes its version; the owner calls Refresh after every
// change it makes to the list. A row keeps the project it stands for (LiveProject) for
// the commands that change it, and a copy (ShownProject) for those that only read.
//
// Rows are reordered by dragging one onto another: the drop asks the owner, through
// OnMoveRequested, to move the dragged project to the target's place; a drop below the
// last row does nothing. The check mark is toggled through setData (the view's box) and
// reported through OnCheckToggled.
//
// Thread: the GUI thread only.
#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

class TZIPProject;
class TZIPProjectList;

class TProjectListModel : public QAbstractTableModel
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

    // Projects must outlive the model.
    explicit TProjectListModel(TZIPProjectList &Projects, QObject *Parent = nullptr);
    ~TProjectListModel() override;

    // Takes a new snapshot of the visible projects. Same row count: the rows are
    // updated in place (selection and current row stay); otherwise the model resets.
    void Refresh();

    TZIPProject *LiveProject(int Row) const;        // null for a row outside the table
    const TZIPProject *ShownProject(int Row) const; // the snapshot copy, or null

    // The owner moves From onto To and refreshes (rows of the visible order).
    std::function<void(int From, int To)> OnMoveRequested;
    // A check mark was flipped through the view; the owner updates its count.
    std::function<void(int Row)> OnCheckToggled;
    // False while the owner forbids changes (a run reads the projects).
    std::function<bool()> CanChange;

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
    struct TRow {
        TZIPProject *Live;
        std::unique_ptr<TZIPProject> Shown;
    };
    QString Text(const TZIPProject &Project, int Column) const;
    bool Changeable() const { return !CanChange || CanChange(); }

    TZIPProjectList &FProjects;
    std::vector<TRow> FRows;
};

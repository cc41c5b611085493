/*
 * Presents the visible projects of a TZIPProjectList as a flat table, reading each cell from the
 * list on demand and registering with the list so its changes reach the views. Display, tooltip
 * and accessible text all come from Text. The first column also carries the check mark, which
 * setData passes to the list. A drag carries only the source row number, and a drop hands the move
 * to OnMoveRequested.
 */
#include "ui/project_list_model.h"

#include "records/zip_project.h"

#include <QMimeData>

TProjectListModel::TProjectListModel(TZIPProjectList &Projects, QObject *Parent)
    : TListTableModel(Parent), FProjects(Projects)
{
    FProjects.AddListener(this);
}

// Unregisters, so the list never notifies a destroyed model.
TProjectListModel::~TProjectListModel()
{
    FProjects.RemoveListener(this);
}

TZIPProject *TProjectListModel::Project(int Row) const
{
    // The range check turns a negative row from an empty selection, or a stale row, into null
    // rather than a list lookup.
    return Row >= 0 && Row < rowCount() ? FProjects.GetVisibleProject(Row) : nullptr;
}

int TProjectListModel::rowCount(const QModelIndex &Parent) const
{
    // A valid parent is an item, and items have no children in a flat table.
    return Parent.isValid() ? 0 : FProjects.VisibleCount();
}

int TProjectListModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : pcColumnCount;
}

QString TProjectListModel::Text(const TZIPProject &Project, int Column) const
{
    switch (Column) {
    case pcProjectName:
        return Project.ProjectName();
    case pcGroupName:
        return Project.GroupName();
    case pcVersion:
        return Project.Version();
    case pcSourceFolder:
        return Project.SourceFolder();
    case pcOutputFolder:
        return Project.OutputFolder();
    case pcZIPFileName:
        return Project.ZIPFileName();
    // One "*" per character; a stored password that cannot be opened here still shows
    // that the project has one.
    case pcZIPPassword:
        // A password "abc" shows "***"; an unavailable one always shows five stars, whatever its
        // length.
        return Project.PasswordUnavailable()
                   ? QStringLiteral("*****")
                   : QString(Project.ZIPPassword().size(), QLatin1Char('*'));
    case pcOverwrite:
        return Project.Overwrite() ? QStringLiteral("Yes") : QStringLiteral("No");
    }
    // A column outside TColumn gets empty text.
    return {};
}

QVariant TProjectListModel::data(const QModelIndex &Index, int Role) const
{
    // checkIndex rejects invalid, out-of-range and child indexes before the row is looked up.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TZIPProject &Project = *FProjects.GetVisibleProject(Index.row());
    if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
        return Text(Project, Index.column());
    if (Role == Qt::CheckStateRole && Index.column() == pcProjectName)
        return Project.Checked() ? Qt::Checked : Qt::Unchecked;
    if (Role == Qt::AccessibleTextRole)
        return Text(Project, Index.column());
    return {};
}

bool TProjectListModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // Only a check change in the first column is accepted, so every other cell stays read-only.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        Role != Qt::CheckStateRole || Index.column() != pcProjectName || !Value.isValid())
        return false;
    // The list tells the change back as dataChanged.
    FProjects.SetProjectChecked(FProjects.GetVisibleProject(Index.row()),
                                Value.value<Qt::CheckState>() == Qt::Checked);
    // Called after the list has changed, so the owner's count reads the new state.
    if (OnCheckToggled)
        OnCheckToggled(Index.row());
    return true;
}

QVariant TProjectListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    // Must follow the order of TColumn; the array is sized by pcColumnCount.
    static const char *const Titles[pcColumnCount] = {
        "Project Name",  "Project Group", "Version",      "Source Folder",
        "Output Folder", "ZIP Filename",  "ZIP Password", "Overwrite"};
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= pcColumnCount)
        return {};
    return QString::fromLatin1(Titles[Section]);
}

Qt::ItemFlags TProjectListModel::flags(const QModelIndex &Index) const
{
    // The empty area below the rows accepts a drag over it, but canDropMimeData refuses the drop
    // there because its parent is invalid.
    if (!Index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                          Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    if (Index.column() == pcProjectName)
        Flags |= Qt::ItemIsUserCheckable;
    return Flags;
}

QStringList TProjectListModel::mimeTypes() const
{
    return {QString::fromLatin1(MimeType)};
}

QMimeData *TProjectListModel::mimeData(const QModelIndexList &Indexes) const
{
    if (Indexes.isEmpty() || !Indexes.first().isValid())
        return nullptr;
    auto *Data = new QMimeData;
    // Only the row of the first index travels: dragging row 3 puts "3" in the data, even when more
    // rows are selected.
    Data->setData(QString::fromLatin1(MimeType), QByteArray::number(Indexes.first().row()));
    return Data;
}

bool TProjectListModel::canDropMimeData(const QMimeData *Data, Qt::DropAction Action, int, int,
                                        const QModelIndex &Parent) const
{
    // Only a row of this list, dropped onto another row.
    return Data && Action == Qt::MoveAction && Data->hasFormat(QString::fromLatin1(MimeType)) &&
           Parent.isValid();
}

bool TProjectListModel::dropMimeData(const QMimeData *Data, Qt::DropAction Action, int Row,
                                     int Column, const QModelIndex &Parent)
{
    if (!canDropMimeData(Data, Action, Row, Column, Parent))
        return false;
    bool Ok = false;
    // Malformed data fails toInt and leaves Ok false, so nothing moves.
    const int From = Data->data(QString::fromLatin1(MimeType)).toInt(&Ok);
    // From is checked against the current row count, and a drop onto its own row does nothing.
    // Dragging row 4 onto row 1 calls OnMoveRequested(4, 1).
    if (Ok && From >= 0 && From < rowCount() && From != Parent.row() && OnMoveRequested)
        OnMoveRequested(From, Parent.row());
    // The list moved the row itself: refusing the drop keeps the view from also
    // removing or clearing the dragged row as it does after an accepted move.
    return false;
}

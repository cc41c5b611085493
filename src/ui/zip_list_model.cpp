/*
 * Presents the register's visible entries as a flat five-column table for Qt views, reading each
 * row from the register on demand rather than holding rows of its own. The constructor and
 * destructor pair AddListener with RemoveListener, so the register stops telling this model about
 * changes once the model is gone. Text is the one source of cell texts, for data and for the sort
 * proxy alike. Only the date column carries a check box, and its changes go back to the register
 * through setData.
 */
#include "ui/zip_list_model.h"

#include "records/out_zip_file.h"

TZIPListModel::TZIPListModel(TOutZIPFileList &Register, QObject *Parent)
    : TListTableModel(Parent), FRegister(Register)
{
    FRegister.AddListener(this);
}

TZIPListModel::~TZIPListModel()
{
    FRegister.RemoveListener(this);
}

TOutZIPFile *TZIPListModel::File(int Row) const
{
    // Guards GetVisibleFile against rows outside 0 to rowCount() - 1, such as -1 for no selection.
    return Row >= 0 && Row < rowCount() ? FRegister.GetVisibleFile(Row) : nullptr;
}

QModelIndex TZIPListModel::index(int Row, int Column, const QModelIndex &Parent) const
{
    // Bounds are checked against the register directly; an index out of range, or one with a valid
    // parent, is invalid.
    if (Parent.isValid() || Row < 0 || Column < 0 || Row >= FRegister.VisibleCount() ||
        Column >= zcColumnCount)
        return {};
    return createIndex(Row, Column);
}

int TZIPListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : FRegister.VisibleCount();
}

int TZIPListModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : zcColumnCount;
}

QVariant TZIPListModel::data(const QModelIndex &Index, int Role) const
{
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TOutZIPFile *Entry = File(Index.row());
    if (!Entry)
        return {};
    // The check box lives on the date column only, matching flags and setData.
    if (Role == Qt::CheckStateRole && Index.column() == zcDate)
        return Entry->Checked() ? Qt::Checked : Qt::Unchecked;
    // Display, tooltip and accessible text are the same string; every other role gives an empty
    // value.
    if (Role != Qt::DisplayRole && Role != Qt::ToolTipRole && Role != Qt::AccessibleTextRole)
        return {};
    return Text(*Entry, Index.column());
}

const QString &TZIPListModel::Text(const TOutZIPFile &Entry, int Column)
{
    switch (Column) {
    case zcDate:
        return Entry.FileDate();
    case zcProjectName:
        return Entry.ProjectName();
    case zcVersion:
        return Entry.Version();
    case zcFileName:
        return Entry.FileName();
    case zcZIPFolder:
        return Entry.ZIPFolder();
    }
    // A static empty string, so that an unknown column still returns a reference that stays valid.
    static const QString None;
    return None;
}

bool TZIPListModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // Only a check-state change on the date column is taken.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        Role != Qt::CheckStateRole || Index.column() != zcDate || !Value.isValid())
        return false;
    TOutZIPFile *Entry = File(Index.row());
    if (!Entry)
        return false;
    // The register tells the change back as dataChanged.
    FRegister.SetFileChecked(Entry, Value.value<Qt::CheckState>() == Qt::Checked);
    // Any state other than Checked, partially checked included, clears the mark. The callback runs
    // after the register has changed, so it sees the new count.
    if (OnCheckToggled)
        OnCheckToggled(Index.row());
    return true;
}

QVariant TZIPListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    static const char *const Titles[zcColumnCount] = {"Date", "Project Name", "Version",
                                                      "ZIP Filename", "Output Folder"};
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section < 0 ||
        Section >= zcColumnCount)
        return {};
    return QString::fromLatin1(Titles[Section]);
}

Qt::ItemFlags TZIPListModel::flags(const QModelIndex &Index) const
{
    // An invalid index, such as the table's root, gets no flags.
    if (!Index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags Flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Checkable only in the date column, as data and setData expect.
    if (Index.column() == zcDate)
        Flags |= Qt::ItemIsUserCheckable;
    return Flags;
}

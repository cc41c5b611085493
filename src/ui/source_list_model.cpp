/*
 * Keeps the rows and their "Files Now" texts in two lists of equal length, FRows and FCounts,
 * which every method changes together. Attached views learn of changes through Qt's model signals:
 * a reset for a load or a block move, insert and remove signals for row counts, and dataChanged
 * for edits. flags gives no editable flag, so views cannot edit cells; rows change only through
 * these methods.
 */
#include "ui/source_list_model.h"

#include "records/zip_project.h"

#include <algorithm>

namespace
{

QString YesNo(bool Value)
{
    return Value ? QStringLiteral("Yes") : QStringLiteral("No");
}

// A bool is taken as it is. Any other value is on only when its text is "yes", so text such as
// "true" or "1" counts as off.
bool IsOn(const QVariant &Value)
{
    if (Value.typeId() == QMetaType::Bool)
        return Value.toBool();
    return Value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0;
}

} // namespace

TSourceListModel::TSourceListModel(QObject *Parent) : QAbstractTableModel(Parent) {}

void TSourceListModel::LoadFromProject(const TZIPProject &Project)
{
    beginResetModel();
    // Each loaded row starts with no count.
    FRows = Project.Sources();
    FCounts = QStringList(FRows.size(), QString());
    endResetModel();
}

void TSourceListModel::SaveToProject(TZIPProject &Project) const
{
    Project.Sources() = FRows;
}

void TSourceListModel::AppendRow(const TSourceEntry &Row)
{
    beginInsertRows({}, int(FRows.size()), int(FRows.size()));
    FRows.append(Row);
    FCounts.append(QString());
    endInsertRows();
}

void TSourceListModel::SetRow(int Row, const TSourceEntry &Value)
{
    // The count is cleared together with the line it described, and the whole row is reported as
    // changed.
    FRows[Row] = Value;
    FCounts[Row].clear();
    Q_EMIT dataChanged(index(Row, 0), index(Row, scColumnCount - 1));
}

void TSourceListModel::SetCount(int Row, const QString &Text)
{
    FCounts[Row] = Text;
    Q_EMIT dataChanged(index(Row, scCount), index(Row, scCount));
}

void TSourceListModel::RemoveRowSet(QList<int> Rows)
{
    // Removing from the highest row down keeps the lower row numbers valid. Sorting first lets
    // unique drop repeats, so {1, 3, 1} becomes {3, 1}.
    std::sort(Rows.begin(), Rows.end(), std::greater<int>());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    for (int Row : Rows)
        if (Row >= 0 && Row < FRows.size())
            removeRows(Row, 1);
}

int TSourceListModel::MoveRows(QList<int> Rows, int Target)
{
    std::sort(Rows.begin(), Rows.end());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    Rows.erase(
        std::remove_if(Rows.begin(), Rows.end(), [&](int R) { return R < 0 || R >= FRows.size(); }),
        Rows.end());
    if (Rows.isEmpty())
        return -1;
    if (Target < 0 || Target > FRows.size())
        Target = int(FRows.size());

    // The block goes where Target stands among the rows that stay: before it when it
    // stays, in its place when it moves with the block.
    QList<int> Block, Rest; // old row numbers
    // Place counts the staying rows above Target. Example with five rows, Rows {1, 3} and Target
    // 4: Rest is {0, 2, 4}, Place is 2 (rows 0 and 2), and the new order is {0, 2, 1, 3, 4}.
    // Target 3 gives the same result. With Target 1, Place is 1, giving {0, 1, 3, 2, 4}.
    int Place = 0;
    for (int i = 0; i < FRows.size(); ++i) {
        if (Rows.contains(i)) {
            Block.append(i);
        } else {
            Rest.append(i);
            if (i < Target)
                ++Place;
        }
    }
    for (int i = 0; i < Block.size(); ++i)
        Rest.insert(Place + i, Block[i]);

    // A block of scattered rows is no single Qt move: the view gets a reset, and
    // selects afterwards what its caller wants selected.
    beginResetModel();
    QList<TSourceEntry> NewRows;
    QStringList NewCounts;
    // Counts travel with their rows, so a moved row keeps its text.
    for (int Old : Rest) {
        NewRows.append(FRows[Old]);
        NewCounts.append(FCounts[Old]);
    }
    FRows = NewRows;
    FCounts = NewCounts;
    endResetModel();
    // Place is the first row of the block in the new order.
    return Place;
}

int TSourceListModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : int(FRows.size());
}

int TSourceListModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : scColumnCount;
}

QVariant TSourceListModel::data(const QModelIndex &Index, int Role) const
{
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Display, edit and tooltip roles all give the same text, so a cell that is cut short shows
    // its whole text on hover.
    if (Role != Qt::DisplayRole && Role != Qt::EditRole && Role != Qt::ToolTipRole)
        return {};
    const TSourceEntry &Row = FRows.at(Index.row());
    switch (Index.column()) {
    case scRename:
        return Row.Rename;
    case scExclude:
        return Row.Excludes;
    case scSubFolders:
        return YesNo(Row.SubFolders);
    case scJunkPath:
        return YesNo(Row.JunkPath);
    case scCount:
        return FCounts.at(Index.row());
    default:
        return Row.Pattern;
    }
}

QVariant TSourceListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole)
        return {};
    switch (Section) {
    case scPattern:
        return QStringLiteral("Pattern");
    case scRename:
        return QStringLiteral("Rename");
    case scExclude:
        return QStringLiteral("Exclude");
    case scSubFolders:
        return QStringLiteral("Sub Folders ?");
    case scJunkPath:
        return QStringLiteral("Junk Path ?");
    case scCount:
        return QStringLiteral("Files Now");
    default:
        return {};
    }
}

Qt::ItemFlags TSourceListModel::flags(const QModelIndex &Index) const
{
    // The invalid index stands for the space below the rows; accepting drops there lets a drop
    // past the last row reach the view.
    if (!Index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool TSourceListModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    // The count column is set only through SetCount, never here.
    if (!checkIndex(Index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        (Role != Qt::EditRole && Role != Qt::DisplayRole) || Index.column() == scCount)
        return false;
    TSourceEntry &Row = FRows[Index.row()];
    // Any change to the line voids its count.
    FCounts[Index.row()].clear();
    switch (Index.column()) {
    case scRename:
        Row.Rename = Value.toString();
        break;
    case scExclude:
        Row.Excludes = Value.toString();
        break;
    case scSubFolders:
        Row.SubFolders = IsOn(Value);
        break;
    case scJunkPath:
        Row.JunkPath = IsOn(Value);
        break;
    default:
        Row.Pattern = Value.toString();
    }
    // The whole row is reported, since its count cell changed too.
    Q_EMIT dataChanged(Index.siblingAtColumn(0), Index.siblingAtColumn(scColumnCount - 1));
    return true;
}

bool TSourceListModel::insertRows(int Row, int Count, const QModelIndex &Parent)
{
    if (Parent.isValid() || Row < 0 || Row > FRows.size() || Count < 1)
        return false;
    beginInsertRows({}, Row, Row + Count - 1);
    // Empty rows are inserted one at a time at the same place; since they are all alike, their
    // order does not matter.
    for (int i = 0; i < Count; ++i) {
        FRows.insert(Row, TSourceEntry{});
        FCounts.insert(Row, QString());
    }
    endInsertRows();
    return true;
}

bool TSourceListModel::removeRows(int Row, int Count, const QModelIndex &Parent)
{
    // A range that runs past the end is refused whole rather than cut short.
    if (Parent.isValid() || Row < 0 || Count < 1 || Row + Count > FRows.size())
        return false;
    beginRemoveRows({}, Row, Row + Count - 1);
    FRows.remove(Row, Count);
    FCounts.remove(Row, Count);
    endRemoveRows();
    return true;
}

#include "ui/zip_list_sort.h"

#include "ui/zip_list_model.h"

TZIPListSortModel::TZIPListSortModel(QObject *Parent) : QSortFilterProxyModel(Parent)
{
    FCollator.setCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(Qt::DisplayRole);
    // The register's rows change one by one as runs add entries: each new row takes its
    // place in the order at once.
    setDynamicSortFilter(true);
}

namespace
{

// The run of digits or of other characters that starts at I in Text; I moves past it.
// "1.10" gives "1", ".", "10". Views, not copies: a register of 100,000 entries is
// sorted at every start, with some 1.7 million comparisons.
QStringView NextRun(QStringView Text, qsizetype &I)
{
    const qsizetype Start = I;
    const bool Digits = Text[I].isDigit();
    while (I < Text.size() && Text[I].isDigit() == Digits)
        ++I;
    return Text.sliced(Start, I - Start);
}

// Runs of digits by their value: without leading zeros, the longer run is the larger.
int CompareNumbers(QStringView A, QStringView B)
{
    const auto Trimmed = [](QStringView Run) {
        qsizetype First = 0;
        while (First + 1 < Run.size() && Run[First] == u'0')
            ++First;
        return Run.sliced(First);
    };
    const QStringView X = Trimmed(A), Y = Trimmed(B);
    if (X.size() != Y.size())
        return X.size() < Y.size() ? -1 : 1;
    return X.compare(Y);
}

} // namespace

int TZIPListSortModel::Compare(const QString &Left, const QString &Right) const
{
    // The collator's own numeric mode is not there on every system. Equal runs (the
    // dashes of dates, a shared folder) need no collation.
    if (Left == Right) // entries of one day, of one project
        return 0;
    qsizetype I = 0, J = 0;
    while (I < Left.size() && J < Right.size()) {
        const QStringView A = NextRun(Left, I), B = NextRun(Right, J);
        const bool Numbers = A[0].isDigit() && B[0].isDigit();
        const int Order = Numbers ? CompareNumbers(A, B) : A == B ? 0 : FCollator.compare(A, B);
        if (Order != 0)
            return Order;
    }
    const bool LeftGoesOn = I < Left.size(), RightGoesOn = J < Right.size();
    return LeftGoesOn == RightGoesOn ? 0 : LeftGoesOn ? 1 : -1;
}

void TZIPListSortModel::setSourceModel(QAbstractItemModel *Model)
{
    FRegister = qobject_cast<const TZIPListModel *>(Model);
    QSortFilterProxyModel::setSourceModel(Model);
}

bool TZIPListSortModel::lessThan(const QModelIndex &Left, const QModelIndex &Right) const
{
    // The register's own texts where there are, rather than a QVariant per side.
    const TOutZIPFile *A = FRegister ? FRegister->File(Left.row()) : nullptr;
    const TOutZIPFile *B = FRegister ? FRegister->File(Right.row()) : nullptr;
    const int Order =
        A && B && sortRole() == Qt::DisplayRole
            ? Compare(TZIPListModel::Text(*A, Left.column()),
                      TZIPListModel::Text(*B, Right.column()))
            : Compare(Left.data(sortRole()).toString(), Right.data(sortRole()).toString());
    if (Order != 0)
        return Order < 0;
    return Left.row() < Right.row();
}

#include "ui/zip_list_sort.h"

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

// The text in runs of digits and of other characters: "1.10" gives "1", ".", "10".
QStringList Runs(const QString &Text)
{
    QStringList Parts;
    for (qsizetype I = 0; I < Text.size();) {
        qsizetype End = I;
        const bool Digits = Text[I].isDigit();
        while (End < Text.size() && Text[End].isDigit() == Digits)
            ++End;
        Parts << Text.mid(I, End - I);
        I = End;
    }
    return Parts;
}

// Runs of digits by their value: without leading zeros, the longer run is the larger.
int CompareNumbers(const QString &A, const QString &B)
{
    const auto Trimmed = [](const QString &Run) {
        qsizetype First = 0;
        while (First + 1 < Run.size() && Run[First] == QLatin1Char('0'))
            ++First;
        return Run.mid(First);
    };
    const QString X = Trimmed(A), Y = Trimmed(B);
    if (X.size() != Y.size())
        return X.size() < Y.size() ? -1 : 1;
    return X.compare(Y);
}

} // namespace

int TZIPListSortModel::Compare(const QString &Left, const QString &Right) const
{
    // The collator's own numeric mode is not there on every system.
    const QStringList A = Runs(Left), B = Runs(Right);
    for (qsizetype I = 0; I < qMin(A.size(), B.size()); ++I) {
        const bool Numbers = A[I][0].isDigit() && B[I][0].isDigit();
        const int Order = Numbers ? CompareNumbers(A[I], B[I]) : FCollator.compare(A[I], B[I]);
        if (Order != 0)
            return Order;
    }
    return A.size() == B.size() ? 0 : A.size() < B.size() ? -1 : 1;
}

bool TZIPListSortModel::lessThan(const QModelIndex &Left, const QModelIndex &Right) const
{
    const int Order = Compare(Left.data(sortRole()).toString(), Right.data(sortRole()).toString());
    if (Order != 0)
        return Order < 0;
    return Left.row() < Right.row();
}

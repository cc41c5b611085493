#include "ui/zip_list_sort.h"

#include "records/out_zip_file.h"
#include "ui/zip_list_model.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <utility>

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

// Texts as people read them, with Collator for the runs that are not numbers.
int CompareTexts(const QCollator &Collator, const QString &Left, const QString &Right)
{
    // The collator's own numeric mode is not there on every system. Equal runs (the
    // dashes of dates, a shared folder) need no collation.
    if (Left == Right) // entries of one day, of one project
        return 0;
    qsizetype I = 0, J = 0;
    while (I < Left.size() && J < Right.size()) {
        const QStringView A = NextRun(Left, I), B = NextRun(Right, J);
        const bool Numbers = A[0].isDigit() && B[0].isDigit();
        const int Order = Numbers ? CompareNumbers(A, B) : A == B ? 0 : Collator.compare(A, B);
        if (Order != 0)
            return Order;
    }
    const bool LeftGoesOn = I < Left.size(), RightGoesOn = J < Right.size();
    return LeftGoesOn == RightGoesOn ? 0 : LeftGoesOn ? 1 : -1;
}

QCollator TextCollator()
{
    QCollator Collator;
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    return Collator;
}

} // namespace

TZIPListSortModel::TZIPListSortModel(QObject *Parent)
    : QSortFilterProxyModel(Parent), FCollator(TextCollator())
{
    setSortRole(Qt::DisplayRole);
    // The register's rows change one by one as runs add entries: each new row takes its
    // place in the order at once.
    setDynamicSortFilter(true);
}

int TZIPListSortModel::Compare(const QString &Left, const QString &Right) const
{
    return CompareTexts(FCollator, Left, Right);
}

TZIPListPresort TZIPListSortModel::Presort(const TOutZIPFileList &Register, int Column)
{
    TZIPListPresort Order;
    Order.Column = Column;
    const int Count = Register.VisibleCount();
    Order.Entries.reserve(size_t(Count));
    Order.Ranks.resize(size_t(Count));
    // Most columns repeat a few texts (a day, a project, a folder): each distinct text is
    // sorted once.
    QHash<QString, int> Distinct;
    QList<QString> Texts;
    for (int Row = 0; Row < Count; ++Row) {
        const TOutZIPFile *Entry = Register.GetVisibleFile(Row);
        Order.Entries.push_back(Entry);
        const QString &Text = TZIPListModel::Text(*Entry, Column);
        const auto It = Distinct.constFind(Text);
        if (It != Distinct.cend()) {
            Order.Ranks[size_t(Row)] = *It;
        } else {
            Order.Ranks[size_t(Row)] = int(Texts.size());
            Distinct.insert(Text, int(Texts.size()));
            Texts.append(Text);
        }
    }
    const QCollator Collator = TextCollator();
    std::vector<int> Sorted(size_t(Texts.size()));
    std::iota(Sorted.begin(), Sorted.end(), 0);
    std::stable_sort(Sorted.begin(), Sorted.end(),
                     [&](int A, int B) { return CompareTexts(Collator, Texts[A], Texts[B]) < 0; });
    // Texts that differ only where the comparison does not look (letter case) share a rank.
    std::vector<int> RankOf(Sorted.size());
    int Rank = 0;
    for (size_t I = 0; I < Sorted.size(); ++I) {
        if (I > 0 && CompareTexts(Collator, Texts[Sorted[I - 1]], Texts[Sorted[I]]) != 0)
            ++Rank;
        RankOf[size_t(Sorted[I])] = Rank;
    }
    for (int &Of : Order.Ranks)
        Of = RankOf[size_t(Of)];
    return Order;
}

void TZIPListSortModel::PresortNextReset(TZIPListPresort Order)
{
    FNextReset = std::move(Order);
}

void TZIPListSortModel::setSourceModel(QAbstractItemModel *Model)
{
    for (const QMetaObject::Connection &Connection : FResetConnections)
        disconnect(Connection);
    FRegister = qobject_cast<const TZIPListModel *>(Model);
    QSortFilterProxyModel::setSourceModel(Model);
    if (!Model)
        return;
    // Connected after the proxy's own handlers: the proxy sorts within the source's reset,
    // between these two.
    FResetConnections = {
        connect(Model, &QAbstractItemModel::modelAboutToBeReset, this,
                [this] {
                    FPresort = std::exchange(FNextReset, {});
                    FPresortWhole = 0;
                }),
        connect(Model, &QAbstractItemModel::modelReset, this, [this] { FPresort = {}; })};
}

bool TZIPListSortModel::lessThan(const QModelIndex &Left, const QModelIndex &Right) const
{
    if (FPresort.Column == Left.column() && sortRole() == Qt::DisplayRole) {
        // Taken as a whole or not at all: entries are known by their addresses, and the
        // rows of the reset are either those ranked or something else.
        if (FPresortWhole == 0) {
            const int Rows = FRegister ? FRegister->rowCount() : -1;
            bool Whole = size_t(Rows) == FPresort.Entries.size();
            for (int Row = 0; Whole && Row < Rows; ++Row)
                Whole = FRegister->File(Row) == FPresort.Entries[size_t(Row)];
            FPresortWhole = Whole ? 1 : -1;
        }
        if (FPresortWhole > 0) {
            const int RankA = FPresort.Ranks[size_t(Left.row())];
            const int RankB = FPresort.Ranks[size_t(Right.row())];
            return RankA != RankB ? RankA < RankB : Left.row() < Right.row();
        }
    }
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

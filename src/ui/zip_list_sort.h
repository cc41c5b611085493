// The order in which the ZIP Files page shows the register: by any column, in either
// direction, newest first until the user picks another. Texts compare as people read
// them (letter case ignored, numbers by value: version 1.10 after 1.9); entries that
// compare equal keep the register's order, the later entry (the newer archive) first
// when the order is descending.
//
// A register of a year of schedules holds some 100,000 entries: sorting them by their
// texts takes the window's thread most of a second. The order by one column can be
// worked out beforehand on another thread (Presort, while the register is loaded) and
// handed to the sort of the next reset, which then compares numbers.
//
// Thread: the GUI thread only, except Presort.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

class TOutZIPFile;
class TOutZIPFileList;
class TZIPListModel;

// The visible entries of a register in its visible order, each with its rank by the
// texts of one column: entries whose texts compare equal share a rank.
struct TZIPListPresort {
    int Column = -1;
    std::vector<const TOutZIPFile *> Entries;
    std::vector<int> Ranks;
};

class TZIPListSortModel : public QSortFilterProxyModel
{
  public:
    explicit TZIPListSortModel(QObject *Parent = nullptr);

    // Below zero, zero or above zero as Left comes before, with or after Right.
    int Compare(const QString &Left, const QString &Right) const;

    // The ranks of Register's visible entries by Column. Thread: any, with a collator of
    // its own; Register must not change meanwhile.
    static TZIPListPresort Presort(const TOutZIPFileList &Register, int Column);
    // The sort at the next reset of the source (a register loaded on another thread taken
    // in) uses Order when the source then shows exactly the entries ranked, in their
    // order, and the texts otherwise. Order is dropped after that reset.
    void PresortNextReset(TZIPListPresort Order);

    void setSourceModel(QAbstractItemModel *Model) override;

  protected:
    bool lessThan(const QModelIndex &Left, const QModelIndex &Right) const override;

  private:
    QCollator FCollator;
    TZIPListPresort FNextReset, FPresort; // FPresort while its reset sorts
    // Whether FPresort ranks every row of the source as it is (0: not looked yet, 1, -1):
    // then a comparison reads two ranks and nothing else.
    mutable int FPresortWhole = 0;
    std::vector<QMetaObject::Connection> FResetConnections;
    const TZIPListModel *FRegister = nullptr; // the source, when it is the register's table
};

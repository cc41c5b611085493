// The order in which the ZIP Files page shows the register: by any column, in either
// direction, newest first until the user picks another. Texts compare as people read
// them (letter case ignored, numbers by value: version 1.10 after 1.9); entries that
// compare equal keep the register's order, the later entry (the newer archive) first
// when the order is descending.
//
// Thread: the GUI thread only.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

class TZIPListModel;

class TZIPListSortModel : public QSortFilterProxyModel
{
  public:
    explicit TZIPListSortModel(QObject *Parent = nullptr);

    // Below zero, zero or above zero as Left comes before, with or after Right.
    int Compare(const QString &Left, const QString &Right) const;

    void setSourceModel(QAbstractItemModel *Model) override;

  protected:
    bool lessThan(const QModelIndex &Left, const QModelIndex &Right) const override;

  private:
    QCollator FCollator;
    const TZIPListModel *FRegister = nullptr; // the source, when it is the register's table
};

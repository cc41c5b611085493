// The ZIP Files page's table: one row per register entry that passes the period
// filter, in the register's visible order, with the check mark in the first column.
//
// The register is only changed on the GUI thread (a run hands its entries over), so
// rows are read from it directly and follow its change notifications.
//
// Thread: the GUI thread only.
#pragma once

#include "ui/list_table_model.h"

#include <functional>

class TOutZIPFile;
class TOutZIPFileList;

class TZIPListModel : public TListTableModel
{
    Q_OBJECT

  public:
    enum TColumn { zcDate, zcProjectName, zcVersion, zcFileName, zcZIPFolder, zcColumnCount };

    // Register must outlive the model; the model listens to it while it lives.
    explicit TZIPListModel(TOutZIPFileList &Register, QObject *Parent = nullptr);
    ~TZIPListModel() override;

    TOutZIPFile *File(int Row) const; // null for a row outside the table
    // The text Column shows for Entry (data() for Qt::DisplayRole), without a QVariant:
    // sorting 100,000 rows reads it some 1.7 million times.
    static const QString &Text(const TOutZIPFile &Entry, int Column);

    // A check mark was flipped through the view.
    std::function<void(int Row)> OnCheckToggled;

    // The sort asks for two indexes a comparison, some 3.4 million for a year's register:
    // the bounds are checked here without the base's calls of rowCount and columnCount.
    QModelIndex index(int Row, int Column, const QModelIndex &Parent = {}) const override;
    int rowCount(const QModelIndex &Parent = {}) const override;
    int columnCount(const QModelIndex &Parent = {}) const override;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;

  private:
    TOutZIPFileList &FRegister;
};

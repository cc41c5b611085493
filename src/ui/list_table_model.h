// A table model over a list of records (the project list, the register) that follows
// the list's change notifications (records/list_listener.h) one to one, so that views
// keep their selection, current row and scroll position across every change and the
// model never holds a stale row.
//
// A subclass reads its rows from the list directly, registers itself with the list's
// AddListener in its constructor and removes itself with RemoveListener in its
// destructor.
//
// Thread: the GUI thread only, which is the thread that owns the list.
#pragma once

#include "records/list_listener.h"

#include <QAbstractTableModel>

class TListTableModel : public QAbstractTableModel, protected TListListener
{
  public:
    using QAbstractTableModel::QAbstractTableModel;

  protected:
    void RowsAboutToBeInserted(int First, int Last) override { beginInsertRows({}, First, Last); }
    void RowsInserted(int, int) override { endInsertRows(); }
    void RowsAboutToBeRemoved(int First, int Last) override { beginRemoveRows({}, First, Last); }
    void RowsRemoved(int, int) override { endRemoveRows(); }
    void RowAboutToBeMoved(int From, int To) override
    {
        // The list only tells real moves; should Qt still refuse one, a reset keeps
        // the views right.
        FMoveAsReset = !beginMoveRows({}, From, From, {}, To > From ? To + 1 : To);
        if (FMoveAsReset)
            beginResetModel();
    }
    void RowMoved(int, int) override
    {
        if (FMoveAsReset)
            endResetModel();
        else
            endMoveRows();
    }
    void RowsChanged(int First, int Last) override
    {
        Q_EMIT dataChanged(index(First, 0), index(Last, columnCount() - 1));
    }
    void AboutToReset() override { beginResetModel(); }
    void Reset() override { endResetModel(); }

  private:
    bool FMoveAsReset = false;
};

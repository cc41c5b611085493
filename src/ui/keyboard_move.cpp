/*
 * Reorders a view's selection through the caller's Drop and reselects the result: SelectedRows
 * gives the rows sorted, and MoveSelectedRowsBy selects the contiguous block that Drop reports.
 */
#include "ui/keyboard_move.h"

#include <QAbstractItemView>

#include <algorithm>

QList<int> SelectedRows(const QAbstractItemView &View)
{
    QList<int> Rows;
    if (!View.selectionModel())
        return Rows;
    for (const QModelIndex &Index : View.selectionModel()->selectedRows())
        Rows << Index.row();
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

void MoveSelectedRowsBy(QAbstractItemView &View, int Step,
                        const std::function<int(const QList<int> &Rows)> &Drop)
{
    const QList<int> Rows = SelectedRows(View);
    if (Rows.isEmpty() || Step == 0)
        return;
    const int First = Drop(Rows);
    // A negative start means the rows are gone: the selection is left untouched.
    if (First < 0)
        return;
    // The moved rows form one block, e.g. three rows starting at 4 end at 6.
    const int Last = First + int(Rows.size()) - 1;
    const QAbstractItemModel &Model = *View.model();
    // Up makes the block's top row current, down its bottom row, so the next press moves on from
    // the edge that leads.
    const QModelIndex Current = Model.index(Step < 0 ? First : Last, 0);
    View.selectionModel()->setCurrentIndex(Current, QItemSelectionModel::NoUpdate);
    View.selectionModel()->select(QItemSelection(Model.index(First, 0), Model.index(Last, 0)),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    View.scrollTo(Current);
}

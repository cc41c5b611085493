// What a list of records (the project list, the register) tells the views that show it,
// so that an item model can forward each change as it happens instead of rebuilding.
//
// Rows are positions in the list's *visible* order, the order the window shows (the
// projects of the chosen group, the register entries that pass the period filter).
// A record that becomes visible arrives as a row inserted at the end; one that becomes
// hidden leaves as a row removed. A change that touches only hidden records, or only the
// stored order, sends nothing.
//
// Calls come in pairs around each change: `...AboutTo...` before the list changes, the
// other after it, so that a `QAbstractTableModel` can map them one to one:
//   RowsAboutToBeInserted / RowsInserted  ->  beginInsertRows / endInsertRows
//   RowsAboutToBeRemoved / RowsRemoved    ->  beginRemoveRows / endRemoveRows
//   RowAboutToBeMoved / RowMoved          ->  beginMoveRows(From, From, To > From ? To + 1 : To)
//                                             / endMoveRows
//   RowsChanged                           ->  dataChanged (no pair: the change is done)
//   AboutToReset / Reset                  ->  beginResetModel / endResetModel
// Between the two calls of a pair, a listener must not read the list.
//
// Thread: calls are made on the thread that owns the list, inside the operation that
// changes it. Ownership: the list does not own its listeners; a listener removes itself
// (RemoveListener) before it is destroyed, or outlives the list.
#pragma once

class TListListener
{
  public:
    virtual ~TListListener() = default;

    // Rows First to Last (inclusive) are about to appear / have appeared.
    virtual void RowsAboutToBeInserted(int First, int Last) { (void)First, (void)Last; }
    virtual void RowsInserted(int First, int Last) { (void)First, (void)Last; }
    // Rows First to Last (inclusive, positions before the removal) are about to go / gone.
    virtual void RowsAboutToBeRemoved(int First, int Last) { (void)First, (void)Last; }
    virtual void RowsRemoved(int First, int Last) { (void)First, (void)Last; }
    // The record at row From is about to move / has moved so that it stands at row To
    // (positions in the order before and after the move).
    virtual void RowAboutToBeMoved(int From, int To) { (void)From, (void)To; }
    virtual void RowMoved(int From, int To) { (void)From, (void)To; }
    // Rows First to Last show records whose fields (checked, version, ...) changed, or
    // another record that took the row's place (a replaced project).
    virtual void RowsChanged(int First, int Last) { (void)First, (void)Last; }
    // Everything may change (loading, clearing, a new period filter).
    virtual void AboutToReset() {}
    virtual void Reset() {}
};

// The keyboard's way of reordering a list that is reordered by dragging: Ctrl+Up and
// Ctrl+Down move the selected rows one place by the list's own drop, so a key and a drag
// never give different orders. Afterwards the moved rows are selected, the current row
// is the one at the end they moved towards, and it is scrolled into view, so the keys
// can repeat.
//
// Thread: the GUI thread only.
#pragma once

#include <QList>

#include <functional>

class QAbstractItemView;

// The rows selected in View now, in ascending order.
QList<int> SelectedRows(const QAbstractItemView &View);

// Moves View's selected rows one place (Step -1: up, +1: down). Drop gets the selected
// rows, moves them as the drop that moves them one place would (or leaves them, at the
// end of the list), and returns the row where the block of moved rows begins now (-1:
// they are gone, and the selection is left as it is). Nothing happens when no row is
// selected.
void MoveSelectedRowsBy(QAbstractItemView &View, int Step,
                        const std::function<int(const QList<int> &Rows)> &Drop);

// The editor's source pattern list: a report-style view over a `TSourceListModel`
// with whole-row, multiple selection, no in-place editing, fixed column headers, and
// rows reordered by dragging within the list.
//
// A drag is taken only when it comes from this list and is over it. On the drop the
// selected rows move as one block to the place of the row under the pointer (see
// `TSourceListModel::MoveRows`; below the last row means the end), and nothing is
// selected afterwards. Ctrl+Up and Ctrl+Down (`MoveSelectionBy`, actions the editor
// gives the view) move the selected rows by the same rule. Files dragged from outside are left to
// the form's drop filter.
//
// Thread: the GUI thread only.
#pragma once

#include <QTreeView>

class TSourceListModel;

class TSourceListView : public QTreeView
{
  public:
    TSourceListView(TSourceListModel &Model, QWidget *Parent);

    // The rows selected now, in ascending order.
    QList<int> SelectedRows() const;
    // What a drop at Row does (-1: below the last row).
    void MoveSelectionTo(int Row);
    // The keyboard's move (Ctrl+Up: Step -1, Ctrl+Down: +1): the selected rows move
    // as a drop onto the row above the first of them, or onto the row after the one
    // below the last, would move them; they stay selected, so the keys can repeat.
    void MoveSelectionBy(int Step);

  protected:
    // A view keeps keys that type text (Space) for its keyboard search; here an
    // action of the view with that key as shortcut gets it first.
    void keyPressEvent(QKeyEvent *Event) override;
    void startDrag(Qt::DropActions SupportedActions) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;

  private:
    TSourceListModel &FModel;
};

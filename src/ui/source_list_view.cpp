#include "ui/source_list_view.h"

#include "ui/keyboard_move.h"
#include "ui/source_list_model.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

namespace
{
// Marks a drag of this program's rows; it carries no data of its own, since a drag is
// only ever taken by the list it came from.
const QString RowsMime = QStringLiteral("application/x-bundlewick-source-rows");
} // namespace

TSourceListView::TSourceListView(TSourceListModel &Model, QWidget *Parent)
    : QTreeView(Parent), FModel(Model)
{
    setModel(&Model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    // The pattern keeps its width; a narrow dialog scrolls the list sideways rather
    // than cutting patterns short, and a wide one gives the room to the count.
    const int Widths[scColumnCount] = {180, 100, 100, 95, 95, 130};
    for (int Column = 0; Column < scColumnCount; ++Column)
        setColumnWidth(Column, Widths[Column]);
    header()->setStretchLastSection(true);
}

QList<int> TSourceListView::SelectedRows() const
{
    return ::SelectedRows(*this);
}

void TSourceListView::MoveSelectionTo(int Row)
{
    const QList<int> Rows = SelectedRows();
    if (Rows.isEmpty())
        return;
    FModel.MoveRows(Rows, Row);
    clearSelection();
}

void TSourceListView::MoveSelectionBy(int Step)
{
    MoveSelectedRowsBy(*this, Step, [this, Step](const QList<int> &Rows) {
        // The drop that moves the block one row: onto the row above the first selected
        // one, or onto the row after the one below the last (the end when there is none).
        int Target = Step < 0 ? std::max(0, Rows.first() - 1) : Rows.last() + 2;
        if (Target >= FModel.rowCount())
            Target = -1;
        return FModel.MoveRows(Rows, Target);
    });
}

void TSourceListView::keyPressEvent(QKeyEvent *Event)
{
    const QKeySequence Key(Event->keyCombination());
    for (QAction *Action : actions()) {
        if (Action->shortcut() == Key && Action->isEnabled()) {
            Action->trigger();
            Event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(Event);
}

// The model's own drag would offer to remove the rows from the source; a move here is
// one step on drop, so the drag carries only a marker.
void TSourceListView::startDrag(Qt::DropActions)
{
    if (SelectedRows().isEmpty())
        return;
    auto *Drag = new QDrag(this);
    auto *Data = new QMimeData;
    Data->setData(RowsMime, QByteArray());
    Drag->setMimeData(Data);
    Drag->exec(Qt::MoveAction);
}

void TSourceListView::dragEnterEvent(QDragEnterEvent *Event)
{
    if (Event->source() == this && Event->mimeData()->hasFormat(RowsMime))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TSourceListView::dragMoveEvent(QDragMoveEvent *Event)
{
    if (Event->source() == this && Event->mimeData()->hasFormat(RowsMime)) {
        QTreeView::dragMoveEvent(Event); // the drop indicator
        Event->setDropAction(Qt::MoveAction);
        Event->accept();
    } else {
        Event->ignore();
    }
}

void TSourceListView::dropEvent(QDropEvent *Event)
{
    if (Event->source() != this || !Event->mimeData()->hasFormat(RowsMime)) {
        Event->ignore();
        return;
    }
    const QModelIndex Under = indexAt(Event->position().toPoint());
    MoveSelectionTo(Under.isValid() ? Under.row() : -1);
    Event->setDropAction(Qt::MoveAction);
    Event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

/*
 * Builds the parts the list pages share: link labels that trigger actions, a flow layout that
 * wraps its items into rows, the view bar and a preset QTreeView, plus helpers for column widths
 * and the selected row. TFlowLayout measures and places through one routine, Arrange, so the
 * height it reports for a width matches the rows it lays out. KeepRowSelected connects to the
 * model the view has when it is called, so the model must be set first, as MakeListView does.
 */
#include "ui/list_page_parts.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <memory>

namespace
{

QLabel *MakeLink(QWidget *Parent, const QString &Caption, QAction *Action)
{
    // The "#" target is never opened; activation is caught by the connection below and turned into
    // a trigger of Action.
    auto *Link = new TLinkLabel(Caption, QStringLiteral("#"), Parent);
    // The object name is the caption without spaces plus "Link": "Check All" gives "CheckAllLink".
    Link->setObjectName(QString(Caption).remove(QLatin1Char(' ')) + QStringLiteral("Link"));
    Link->setAccessibleName(Caption);
    Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Link->setFocusPolicy(Qt::TabFocus);
    // The connection lives in Action's context, so it ends with the action; while the action is
    // disabled the link still reacts to clicks but triggers nothing.
    QObject::connect(Link, &QLabel::linkActivated, Action, [Action] {
        if (Action->isEnabled())
            Action->trigger();
    });
    return Link;
}

} // namespace

TLinkLabel::TLinkLabel(const QString &Caption, const QString &Target, QWidget *Parent)
    : QLabel(Parent), FCaption(Caption), FTarget(Target)
{
    ShowLink();
}

void TLinkLabel::ShowLink()
{
    // The colour is written into the text: a label lays out its rich text once, with
    // the palette of that moment.
    setText(QStringLiteral("<a href=\"%1\" style=\"color: %2\">%3</a>")
                .arg(FTarget.toHtmlEscaped(), palette().color(QPalette::Link).name(),
                     FCaption.toHtmlEscaped()));
}

void TLinkLabel::changeEvent(QEvent *Event)
{
    QLabel::changeEvent(Event);
    // The base class handles the event first, then the text is rebuilt with the new palette's link
    // colour.
    if (Event->type() == QEvent::PaletteChange)
        ShowLink();
}

TFlowLayout::~TFlowLayout()
{
    // takeAt removes each item from the list, so the loop ends once the list is empty, and the
    // layout deletes the items it owns.
    while (QLayoutItem *Item = takeAt(0))
        delete Item;
}

void TFlowLayout::addItem(QLayoutItem *Item)
{
    FItems.append(Item);
}

QLayoutItem *TFlowLayout::takeAt(int Index)
{
    // An index outside the list gives nullptr, which ends the destructor's loop.
    return Index >= 0 && Index < FItems.size() ? FItems.takeAt(Index) : nullptr;
}

int TFlowLayout::Gap(QStyle::PixelMetric Metric) const
{
    // A spacing set on the layout wins; without one, the parent widget's style gives the metric,
    // and without a parent the gap is 6 pixels.
    if (spacing() >= 0)
        return spacing();
    const QWidget *Parent = parentWidget();
    return Parent ? Parent->style()->pixelMetric(Metric, nullptr, Parent) : 6;
}

int TFlowLayout::heightForWidth(int Width) const
{
    // Measures only: the items are arranged in a rectangle of this width at the origin, and the
    // height used, margins included, is the result.
    return Arrange(QRect(0, 0, Width, 0), false);
}

void TFlowLayout::setGeometry(const QRect &Rect)
{
    QLayout::setGeometry(Rect);
    Arrange(Rect, true);
}

QSize TFlowLayout::sizeHint() const
{
    QSize Size;
    for (const QLayoutItem *Item : FItems) {
        if (Item->isEmpty())
            continue;
        const QSize Hint = Item->sizeHint();
        // The gap goes only between items: buttons 80 and 100 wide with a gap of 6 give 186.
        Size.rwidth() +=
            Hint.width() + (Size.width() > 0 ? Gap(QStyle::PM_LayoutHorizontalSpacing) : 0);
        Size.setHeight(qMax(Size.height(), Hint.height()));
    }
    const QMargins M = contentsMargins();
    return Size + QSize(M.left() + M.right(), M.top() + M.bottom());
}

QSize TFlowLayout::minimumSize() const
{
    QSize Size;
    for (const QLayoutItem *Item : FItems)
        if (!Item->isEmpty())
            Size = Size.expandedTo(Item->minimumSize().expandedTo(Item->sizeHint()));
    const QMargins M = contentsMargins();
    return Size + QSize(M.left() + M.right(), M.top() + M.bottom());
}

int TFlowLayout::Arrange(const QRect &Rect, bool Place) const
{
    const QRect Area = Rect.marginsRemoved(contentsMargins());
    const int Across = Gap(QStyle::PM_LayoutHorizontalSpacing);
    const int Down = Gap(QStyle::PM_LayoutVerticalSpacing);
    int X = Area.x(), Y = Area.y(), RowHeight = 0;
    for (QLayoutItem *Item : FItems) {
        if (Item->isEmpty())
            continue;
        const QSize Hint = Item->sizeHint();
        // A wrap happens only when the row already holds an item: an item wider than the area
        // stays alone on its row and overflows. With the area from 0 to 199, an item 60 wide at X
        // = 150 ends at 210, beyond 200, so it starts a new row.
        if (X > Area.x() && X + Hint.width() > Area.right() + 1) {
            X = Area.x();
            Y += RowHeight + Down;
            RowHeight = 0;
        }
        if (Place)
            Item->setGeometry(QRect(QPoint(X, Y), Hint));
        // The gap is added after every item, so the wrap test above sees the next item's left edge
        // with the gap included.
        X += Hint.width() + Across;
        RowHeight = qMax(RowHeight, Hint.height());
    }
    // Y already includes the top margin, since Area starts below it; the result runs from Rect's
    // top to the bottom of the last row plus the bottom margin.
    return Y + RowHeight - Rect.y() + contentsMargins().bottom();
}

TViewBar MakeViewBar(QWidget *Parent, QComboBox *Filter, QAction *CheckAll, QAction *UncheckAll)
{
    TViewBar Bar{};
    // The layout is made without a parent; the caller adds it to a layout or widget, which then
    // owns it.
    Bar.Layout = new QHBoxLayout;
    auto *ViewLabel = new QLabel(QStringLiteral("&View:"), Parent);
    ViewLabel->setBuddy(Filter);
    Filter->setAccessibleName(QStringLiteral("View"));
    Filter->setMinimumContentsLength(14);
    Filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Bar.CheckAll = MakeLink(Parent, QStringLiteral("Check All"), CheckAll);
    Bar.UncheckAll = MakeLink(Parent, QStringLiteral("Uncheck All"), UncheckAll);
    // The count starts at 0; the page sets later counts with CheckedCountText.
    Bar.Count = new QLabel(CheckedCountText(0), Parent);
    Bar.Count->setObjectName(QStringLiteral("CheckedCountLabel"));
    Bar.Layout->addWidget(ViewLabel);
    Bar.Layout->addWidget(Filter);
    Bar.Layout->addSpacing(12);
    Bar.Layout->addWidget(Bar.CheckAll);
    Bar.Layout->addWidget(Bar.UncheckAll);
    Bar.Layout->addSpacing(12);
    Bar.Layout->addWidget(Bar.Count);
    Bar.Layout->addStretch(1);
    return Bar;
}

QString CheckedCountText(int Count)
{
    return QStringLiteral("%1 checked.").arg(Count);
}

QTreeView *MakeListView(QWidget *Parent, const QString &Name, QAbstractItemModel *Model,
                        const QList<int> &Widths)
{
    auto *View = new QTreeView(Parent);
    View->setObjectName(Name);
    View->setRootIsDecorated(false);
    View->setItemsExpandable(false);
    View->setUniformRowHeights(true);
    View->setAllColumnsShowFocus(true);
    View->setSelectionBehavior(QAbstractItemView::SelectRows);
    View->setSelectionMode(QAbstractItemView::SingleSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setSortingEnabled(false);
    View->header()->setSectionsClickable(false);
    View->header()->setSectionsMovable(false);
    // A column fitted to its contents measures the texts of this many rows around those
    // shown (Qt's default is 1,000): a year's register and thousands of projects held
    // the window's thread for some 20 ms a list at start.
    View->header()->setResizeContentsPrecision(200);
    // Context menus go through the customContextMenuRequested signal, which the page connects.
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    View->setModel(Model);
    // Widths are set after setModel, since the header's sections exist only once the model gives
    // its columns.
    for (int Column = 0; Column < Widths.size(); ++Column)
        View->setColumnWidth(Column, Widths[Column]);
    return View;
}

QList<int> ColumnWidths(const QTreeView *View)
{
    QList<int> Widths;
    for (int Column = 0; Column < View->header()->count(); ++Column)
        Widths << View->columnWidth(Column);
    return Widths;
}

void RestoreColumnWidths(QTreeView *View, const QList<int> &Widths)
{
    const int Count = View->header()->count();
    // A saved list whose length differs from the column count, an empty one included, is not used.
    if (Widths.size() != Count) {
        for (int Column = 0; Column < Count; ++Column) {
            View->resizeColumnToContents(Column);
            // A column of short values keeps room for its title.
            View->setColumnWidth(
                Column, qMax(View->columnWidth(Column), View->header()->sectionSizeHint(Column)));
        }
        return;
    }
    for (int Column = 0; Column < Count; ++Column)
        View->setColumnWidth(Column, qMax(Widths[Column], View->header()->minimumSectionSize()));
}

int SelectedRow(const QTreeView *View)
{
    // A view without a selection model gives -1, as with nothing selected.
    const QModelIndexList Rows =
        View->selectionModel() ? View->selectionModel()->selectedRows() : QModelIndexList();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void SelectRow(QTreeView *View, int Row)
{
    // The row is checked against the model before an index is made, so -1 or a stale row does
    // nothing.
    if (!View->model() || Row < 0 || Row >= View->model()->rowCount())
        return;
    // ClearAndSelect with Rows replaces any earlier selection with the whole row and moves the
    // current index there.
    View->selectionModel()->setCurrentIndex(View->model()->index(Row, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

void KeepRowSelected(QTreeView *View)
{
    QAbstractItemModel *Model = View->model();
    // Shared by the two lambdas below, so the row recorded before a reset is still there after it;
    // it lives as long as the connections.
    auto RowBeforeReset = std::make_shared<int>(-1);
    QObject::connect(Model, &QAbstractItemModel::modelAboutToBeReset, View,
                     [View, RowBeforeReset] { *RowBeforeReset = SelectedRow(View); });
    QObject::connect(Model, &QAbstractItemModel::modelReset, View, [View, Model, RowBeforeReset] {
        // Clamped to the new last row: row 4 selected before a reset to 3 rows gives row 2; no
        // selection before (-1) or an empty model selects nothing.
        SelectRow(View, std::min(*RowBeforeReset, Model->rowCount() - 1));
    });
    // The selection model has moved the current row off the removed ones already; the
    // selection follows it.
    QObject::connect(Model, &QAbstractItemModel::rowsRemoved, View,
                     [View] { SelectRow(View, SelectedRow(View)); });
}

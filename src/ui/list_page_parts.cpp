#include "ui/list_page_parts.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <memory>

namespace
{

QLabel *MakeLink(QWidget *Parent, const QString &Caption, QAction *Action)
{
    auto *Link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(Caption), Parent);
    Link->setObjectName(QString(Caption).remove(QLatin1Char(' ')) + QStringLiteral("Link"));
    Link->setAccessibleName(Caption);
    Link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Link->setFocusPolicy(Qt::TabFocus);
    QObject::connect(Link, &QLabel::linkActivated, Action, [Action] {
        if (Action->isEnabled())
            Action->trigger();
    });
    return Link;
}

} // namespace

TViewBar MakeViewBar(QWidget *Parent, QComboBox *Filter, QAction *CheckAll, QAction *UncheckAll)
{
    TViewBar Bar{};
    Bar.Layout = new QHBoxLayout;
    auto *ViewLabel = new QLabel(QStringLiteral("&View:"), Parent);
    ViewLabel->setBuddy(Filter);
    Filter->setAccessibleName(QStringLiteral("View"));
    Filter->setMinimumContentsLength(14);
    Filter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    Bar.CheckAll = MakeLink(Parent, QStringLiteral("Check All"), CheckAll);
    Bar.UncheckAll = MakeLink(Parent, QStringLiteral("Uncheck All"), UncheckAll);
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
    View->setContextMenuPolicy(Qt::CustomContextMenu);
    View->setModel(Model);
    for (int Column = 0; Column < Widths.size(); ++Column)
        View->setColumnWidth(Column, Widths[Column]);
    return View;
}

int SelectedRow(const QTreeView *View)
{
    const QModelIndexList Rows =
        View->selectionModel() ? View->selectionModel()->selectedRows() : QModelIndexList();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

void SelectRow(QTreeView *View, int Row)
{
    if (!View->model() || Row < 0 || Row >= View->model()->rowCount())
        return;
    View->selectionModel()->setCurrentIndex(View->model()->index(Row, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

void KeepRowSelected(QTreeView *View)
{
    QAbstractItemModel *Model = View->model();
    auto RowBeforeReset = std::make_shared<int>(-1);
    QObject::connect(Model, &QAbstractItemModel::modelAboutToBeReset, View,
                     [View, RowBeforeReset] { *RowBeforeReset = SelectedRow(View); });
    QObject::connect(Model, &QAbstractItemModel::modelReset, View, [View, Model, RowBeforeReset] {
        SelectRow(View, std::min(*RowBeforeReset, Model->rowCount() - 1));
    });
    // The selection model has moved the current row off the removed ones already; the
    // selection follows it.
    QObject::connect(Model, &QAbstractItemModel::rowsRemoved, View,
                     [View] { SelectRow(View, SelectedRow(View)); });
}

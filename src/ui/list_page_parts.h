// What the Projects and ZIP Files pages share: the bar above the list ("View:", a
// filter, the "Check All" and "Uncheck All" links and the count label) and the list
// view itself (whole rows, one at a time, the check mark in the first column, no
// sorting, selection kept visible without focus).
//
// Thread: the GUI thread only.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QTreeView>

class QAction;
class QComboBox;

struct TViewBar {
    QHBoxLayout *Layout;
    QLabel *CheckAll;
    QLabel *UncheckAll;
    QLabel *Count; // "N checked."
};

// The bar with Filter after "View:"; the links trigger CheckAll and UncheckAll, each
// only while that action is enabled. Link colours come from the palette.
TViewBar MakeViewBar(QWidget *Parent, QComboBox *Filter, QAction *CheckAll, QAction *UncheckAll);

// "3 checked."
QString CheckedCountText(int Count);

// A list view over Model with the given column widths (device-independent pixels).
QTreeView *MakeListView(QWidget *Parent, const QString &Name, QAbstractItemModel *Model,
                        const QList<int> &Widths);

// The row of the current index, or -1.
int SelectedRow(const QTreeView *View);
// Makes Row the current, selected row (nothing for -1 or a row outside the model).
void SelectRow(QTreeView *View, int Row);
// Keeps a row selected where one was, as the model changes under View: after the
// selected row is removed, the row that took its place (or the new last row); after a
// reset, the row at the same position (or the last row).
void KeepRowSelected(QTreeView *View);

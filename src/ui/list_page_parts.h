// What the Projects and ZIP Files pages share: the bar above the list ("View:", a
// filter, the "Check All" and "Uncheck All" links and the count label) and the list
// view itself (whole rows, one at a time, the check mark in the first column, no
// sorting unless the page turns it on, selection kept visible without focus).
//
// Thread: the GUI thread only.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QStyle>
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

// A row of buttons that wraps onto further rows when the page is narrower than the row,
// so that the least width of the window is that of its widest button rather than of all
// of them side by side (a small screen, or scale 2). Buttons keep their order and their
// own widths; a row is as high as its highest button.
class TFlowLayout : public QLayout
{
  public:
    TFlowLayout() = default;
    ~TFlowLayout() override;

    void addItem(QLayoutItem *Item) override;
    int count() const override { return int(FItems.size()); }
    QLayoutItem *itemAt(int Index) const override { return FItems.value(Index); }
    QLayoutItem *takeAt(int Index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int Width) const override;
    void setGeometry(const QRect &Rect) override;
    QSize sizeHint() const override;    // every button in one row
    QSize minimumSize() const override; // the widest button

  private:
    // Places the items in Rect (or only measures, when Place is false); the height used.
    int Arrange(const QRect &Rect, bool Place) const;
    int Gap(QStyle::PixelMetric Metric) const;
    QList<QLayoutItem *> FItems;
};

// A list view over Model with the given column widths (device-independent pixels).
QTreeView *MakeListView(QWidget *Parent, const QString &Name, QAbstractItemModel *Model,
                        const QList<int> &Widths);

// The widths of View's columns, and back; restoring an empty list (a first start) or
// one that does not fit the columns sizes every column to its contents and title.
QList<int> ColumnWidths(const QTreeView *View);
void RestoreColumnWidths(QTreeView *View, const QList<int> &Widths);

// A label that shows a link in the palette's link colour, also after the palette
// changed (a dark theme chosen while the program runs): a plain QLabel keeps the colour
// of the moment its text was set.
class TLinkLabel : public QLabel
{
  public:
    TLinkLabel(const QString &Caption, const QString &Target, QWidget *Parent);

  protected:
    void changeEvent(QEvent *Event) override;

  private:
    void ShowLink();
    QString FCaption, FTarget;
};

// The row of the current index, or -1.
int SelectedRow(const QTreeView *View);
// Makes Row the current, selected row (nothing for -1 or a row outside the model).
void SelectRow(QTreeView *View, int Row);
// Keeps a row selected where one was, as the model changes under View: after the
// selected row is removed, the row that took its place (or the new last row); after a
// reset, the row at the same position (or the last row).
void KeepRowSelected(QTreeView *View);

// The "ZIP Files" page: the register of created archives with its period filter,
// check marks, and the commands that show an archive, copy its version and prune the
// register. Pruning removes register entries only; archives on disk are never touched.
// The list sorts by any column (a click on its title), newest first by default.
//
// Thread: the GUI thread only.
#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QTreeView;
class TAppState;
class TMainActions;
class TOutZIPFile;
class TZIPListModel;
class TZIPListSortModel;

class TZIPFilesPage : public QWidget
{
  public:
    // State and Actions outlive the page.
    TZIPFilesPage(TAppState &State, TMainActions &Actions, QWidget *Parent);

    // Writes the register at once after a deletion (the window's one save).
    std::function<void()> OnRegisterChanged;

    // Shows the register's stored period filter (after a load) and its entries.
    void LoadControls();
    void UpdateZIPListView();
    void ApplyDateFilter(int Item);
    TOutZIPFile *GetSelectedZIPFile() const;

    // The path of an entry: its folder and file name, joined by one separator.
    static QString EntryPath(const TOutZIPFile &Entry);

    // The list's column widths and sort as the window's layout keeps them.
    QList<int> ColumnWidths() const;
    void RestoreColumns(const QList<int> &Widths);
    void RestoreSort(int Column, bool Ascending);
    int SortColumn() const;
    bool SortAscending() const;

    // The register's rows, and the order the view shows them in.
    TZIPListModel &Model() const { return *FModel; }
    TZIPListSortModel &SortModel() const { return *FSort; }
    QTreeView &View() const { return *FView; }
    QComboBox &PeriodFilter() const { return *FPeriodFilter; }
    QLabel &CountLabel() const { return *FCountLabel; }

  private:
    void BuildLayout();
    void ConnectActions();
    void UpdateZIPFileActions();
    void ExploreZIPFile();
    void CopyVersion();
    void DeleteChecked();
    void DeleteAll();
    void ToggleSelectedChecked();

    TAppState &FState;
    TMainActions &FActions;
    // The entry of a row of the view, or null.
    TOutZIPFile *FileAt(int ViewRow) const;

    TZIPListModel *FModel;
    TZIPListSortModel *FSort;
    QComboBox *FPeriodFilter;
    QTreeView *FView;
    QLabel *FCountLabel;
};

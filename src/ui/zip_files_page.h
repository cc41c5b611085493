// The "ZIP Files" page: the register of created archives with its period filter,
// check marks, and the commands that show an archive, copy its version and prune the
// register. Pruning removes register entries only; archives on disk are never touched.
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

    TZIPListModel &Model() const { return *FModel; }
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
    TZIPListModel *FModel;
    QComboBox *FPeriodFilter;
    QTreeView *FView;
    QLabel *FCountLabel;
};

/*
 * Builds the ZIP Files page: a period combo and a check count above a sortable tree view, plus a
 * context menu and a row of buttons, all driven by the shared main actions. The view shows the
 * register through TZIPListModel wrapped in TZIPListSortModel, so view rows are sorted rows and
 * every row lookup maps back through the proxy to the register's visible order. Changes made
 * through the page go to the register in FState, after which UpdateZIPListView refreshes the
 * action states and the count label. Deletions also call OnRegisterChanged, and the window reads
 * and restores column widths and sort through this page.
 */
#include "ui/zip_files_page.h"

#include "records/out_zip_file.h"
#include "startup/app_state.h"
#include "ui/bw_actions.h"
#include "ui/list_page_parts.h"
#include "ui/ui_seam.h"
#include "ui/zip_list_model.h"
#include "ui/zip_list_sort.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TZIPFilesPage::TZIPFilesPage(TAppState &State, TMainActions &Actions, QWidget *Parent)
    : QWidget(Parent), FState(State), FActions(Actions),
      FModel(new TZIPListModel(State.ZIPFiles, this)), FSort(new TZIPListSortModel(this))
{
    // The proxy gets its source before BuildLayout, which hands FSort to the view.
    FSort->setSourceModel(FModel);
    setObjectName(QStringLiteral("ZIPFilesPage"));
    BuildLayout();
    ConnectActions();
    // Set once the layout exists, since the handler reads FView and FCountLabel. A check flipped
    // by a click or by the toggle action both end here.
    FModel->OnCheckToggled = [this](int) { UpdateZIPListView(); };
    // Last, because it fills FPeriodFilter and updates FCountLabel, both made in BuildLayout.
    LoadControls();
}

void TZIPFilesPage::BuildLayout()
{
    auto *Layout = new QVBoxLayout(this);
    FPeriodFilter = new QComboBox(this);
    FPeriodFilter->setObjectName(QStringLiteral("PeriodFilterCombo"));
    // The item order is the filter's numbering. LoadControls sets the index from int(DateFilter())
    // and ApplyDateFilter turns the index back, so an item inserted or moved here shifts every
    // period after it.
    FPeriodFilter->addItems({QStringLiteral("All Data"), QStringLiteral("Today"),
                             QStringLiteral("Yesterday"), QStringLiteral("This Week"),
                             QStringLiteral("Previous Week"), QStringLiteral("This Month"),
                             QStringLiteral("Previous Month"), QStringLiteral("This Year"),
                             QStringLiteral("Previous Year")});
    // activated fires on a user's pick but not on setCurrentIndex, so LoadControls showing the
    // stored filter does not apply it again.
    connect(FPeriodFilter, &QComboBox::activated, this,
            [this](int Item) { ApplyDateFilter(Item); });
    const TViewBar Bar = MakeViewBar(this, FPeriodFilter, FActions[maSelectAllZIPFiles],
                                     FActions[maUnselectAllZIPFiles]);
    FCountLabel = Bar.Count;
    Layout->addLayout(Bar.Layout);

    FView = MakeListView(this, QStringLiteral("ZIPListView"), FSort, {90, 120, 80, 220, 220});
    FView->header()->setSectionsClickable(true);
    FView->header()->setSortIndicatorShown(true);
    FView->setSortingEnabled(true);
    // Newest first as the default; RestoreSort may replace it once the window's layout is read.
    FView->sortByColumn(TZIPListModel::zcDate, Qt::DescendingOrder);
    FView->setAccessibleName(QStringLiteral("Created ZIP files"));
    KeepRowSelected(FView);
    Layout->addWidget(FView, 1);
    connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateZIPFileActions(); });
    // A double click runs Open only while that action is enabled, that is while a row is selected.
    connect(FView, &QTreeView::doubleClicked, this, [this] {
        if (FActions[maOpenZIPFile]->isEnabled())
            FActions[maOpenZIPFile]->trigger();
    });
    QMenu *Menu = FActions.MakeMenu(this, {maOpenZIPFile, maCopyZIPFileVersion, maActionCount,
                                           maDeleteZIPFiles, maDeleteAllZIPFiles, maActionCount,
                                           maSelectAllZIPFiles, maUnselectAllZIPFiles});
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this, Menu](const QPoint &At) { Menu->popup(FView->viewport()->mapToGlobal(At)); });

    auto *Buttons = new TFlowLayout;
    for (TMainAction A :
         {maOpenZIPFile, maCopyZIPFileVersion, maDeleteZIPFiles, maDeleteAllZIPFiles})
        Buttons->addWidget(MakeActionButton(FActions[A], this));
    Layout->addLayout(Buttons);
}

void TZIPFilesPage::ConnectActions()
{
    FActions.AddTo(FView,
                   {maOpenZIPFile, maCopyZIPFileVersion, maDeleteZIPFiles, maDeleteAllZIPFiles,
                    maSelectAllZIPFiles, maUnselectAllZIPFiles, maToggleZIPFileChecked});
    const auto On = [this](TMainAction A, auto Handler) {
        connect(FActions[A], &QAction::triggered, this, Handler);
    };
    On(maOpenZIPFile, [this] { ExploreZIPFile(); });
    On(maCopyZIPFileVersion, [this] { CopyVersion(); });
    On(maDeleteZIPFiles, [this] { DeleteChecked(); });
    On(maDeleteAllZIPFiles, [this] { DeleteAll(); });
    On(maToggleZIPFileChecked, [this] { ToggleSelectedChecked(); });
    On(maSelectAllZIPFiles, [this] {
        // The register checks and unchecks the entries itself; the label and the actions are
        // refreshed here.
        FState.ZIPFiles.CheckAll();
        UpdateZIPListView();
    });
    On(maUnselectAllZIPFiles, [this] {
        FState.ZIPFiles.UnCheckAll();
        UpdateZIPListView();
    });
}

void TZIPFilesPage::LoadControls()
{
    FPeriodFilter->setCurrentIndex(int(FState.ZIPFiles.DateFilter()));
    UpdateZIPListView();
}

void TZIPFilesPage::UpdateZIPListView()
{
    UpdateZIPFileActions();
    FCountLabel->setText(CheckedCountText(FState.ZIPFiles.CheckedVisibleCount()));
}

void TZIPFilesPage::UpdateZIPFileActions()
{
    // Open, copy version and toggle need a selected row and follow it; the delete and select-all
    // actions are not changed here.
    const bool Selected = SelectedRow(FView) >= 0;
    FActions[maOpenZIPFile]->setEnabled(Selected);
    FActions[maCopyZIPFileVersion]->setEnabled(Selected);
    FActions[maToggleZIPFileChecked]->setEnabled(Selected);
}

void TZIPFilesPage::ApplyDateFilter(int Item)
{
    FState.ZIPFiles.SetDateFilter(IntToDateFilter(Item, dfNone));
    UpdateZIPListView();
}

TOutZIPFile *TZIPFilesPage::FileAt(int ViewRow) const
{
    // ViewRow is a row of the sorted view. It is mapped through the proxy to the model's row,
    // which is the register's visible index. A row out of range, including -1 for no selection,
    // gives null.
    if (ViewRow < 0 || ViewRow >= FSort->rowCount())
        return nullptr;
    return FModel->File(FSort->mapToSource(FSort->index(ViewRow, 0)).row());
}

TOutZIPFile *TZIPFilesPage::GetSelectedZIPFile() const
{
    return FileAt(SelectedRow(FView));
}

QList<int> TZIPFilesPage::ColumnWidths() const
{
    return ::ColumnWidths(FView);
}

void TZIPFilesPage::RestoreColumns(const QList<int> &Widths)
{
    RestoreColumnWidths(FView, Widths);
}

void TZIPFilesPage::RestoreSort(int Column, bool Ascending)
{
    // A stored column outside the table falls back to the date column; 7 with five columns sorts
    // by date.
    if (Column < 0 || Column >= TZIPListModel::zcColumnCount)
        Column = TZIPListModel::zcDate;
    FView->sortByColumn(Column, Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

int TZIPFilesPage::SortColumn() const
{
    return FView->header()->sortIndicatorSection();
}

bool TZIPFilesPage::SortAscending() const
{
    return FView->header()->sortIndicatorOrder() == Qt::AscendingOrder;
}

QString TZIPFilesPage::EntryPath(const TOutZIPFile &Entry)
{
    const QString &Folder = Entry.ZIPFolder();
    // "/out" with "a.zip" gives "/out/a.zip", and so does "/out/". An empty folder gives just
    // "a.zip", and a folder ending in a backslash keeps its backslash.
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')) || Folder.endsWith(QLatin1Char('\\')))
        return Folder + Entry.FileName();
    return Folder + QLatin1Char('/') + Entry.FileName();
}

void TZIPFilesPage::ExploreZIPFile()
{
    const TOutZIPFile *Entry = GetSelectedZIPFile();
    if (!Entry)
        return;
    const QString Path = EntryPath(*Entry);
    // An entry with neither folder nor name is skipped without a word. Otherwise ShowFileOrSay
    // warns when the file cannot be shown.
    if (!Path.isEmpty())
        ShowFileOrSay(this, Path);
}

void TZIPFilesPage::CopyVersion()
{
    const TOutZIPFile *Entry = GetSelectedZIPFile();
    // An empty version leaves the clipboard as it was.
    if (Entry && !Entry->Version().isEmpty())
        QGuiApplication::clipboard()->setText(Entry->Version());
}

void TZIPFilesPage::DeleteChecked()
{
    // The view follows the register's change notifications, so only the label, the actions and the
    // save are called here.
    FState.ZIPFiles.RemoveCheckedVisible();
    UpdateZIPListView();
    if (OnRegisterChanged)
        OnRegisterChanged();
}

void TZIPFilesPage::DeleteAll()
{
    FState.ZIPFiles.Clear();
    UpdateZIPListView();
    if (OnRegisterChanged)
        OnRegisterChanged();
}

void TZIPFilesPage::ToggleSelectedChecked()
{
    const int Row = SelectedRow(FView);
    // Goes through the proxy's setData, so the model flips the register's mark and calls
    // OnCheckToggled, which refreshes the count just as a click on the box does.
    if (const TOutZIPFile *Entry = FileAt(Row))
        FSort->setData(FSort->index(Row, 0), Entry->Checked() ? Qt::Unchecked : Qt::Checked,
                       Qt::CheckStateRole);
}

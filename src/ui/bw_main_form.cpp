#include "ui/bw_main_form.h"

#include "records/list_listener.h"
#include "runner/run_check.h"
#include "runner/state_hooks.h"
#include "runner/tags.h"
#include "settings/file_error.h"
#include "startup/app_folder.h"
#include "startup/command_line.h"
#include "ui/about_page.h"
#include "ui/bw_actions.h"
#include "ui/log_page.h"
#include "ui/project_editor.h"
#include "ui/projects_page.h"
#include "ui/run_panel.h"
#include "ui/ui_seam.h"
#include "ui/window_layout.h"
#include "ui/zip_files_page.h"
#include "ui/zip_list_model.h"
#include "ui/zip_list_sort.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace
{

QString ClockText(const QDateTime &Time)
{
    if (Time.date() == QDate::currentDate())
        return Time.toString(QStringLiteral("HH:mm"));
    return QLocale().toString(Time.date(), QLocale::ShortFormat) +
           Time.toString(QStringLiteral(" HH:mm"));
}

// The first size of the window, as a guide: it shrinks to fit a small screen.
constexpr QSize FirstSize(1026, 595);

// What the status line says while the state files are read on another thread.
QString LoadingStatus()
{
    return QStringLiteral("Loading\u2026");
}

} // namespace

// A piece of file work (a save's writing, the load, a settled version's reading and
// saving) on a thread of its own, started when made. When it is done, Then runs on the
// thread of Context (nothing when Context is gone by then); it also wakes a loop that
// waits for the work.
class TBWMainForm::TFileWork
{
  public:
    TFileWork(
        QObject *Context, std::function<void()> Work, std::function<void()> Then = [] {})
        : FThread([this, Context, Work = std::move(Work), Then = std::move(Then)] {
              try {
                  Work();
              } catch (...) {
                  FFailure = std::current_exception();
              }
              FDone.store(true, std::memory_order_release);
              QMetaObject::invokeMethod(Context, Then, Qt::QueuedConnection);
          })
    {
    }
    ~TFileWork()
    {
        if (FThread.joinable())
            FThread.join();
    }
    TFileWork(const TFileWork &) = delete;
    TFileWork &operator=(const TFileWork &) = delete;

    bool Done() const { return FDone.load(std::memory_order_acquire); }
    // Waits for the thread (at once once Done): what the work touched is the owner's
    // again.
    void Join() { FThread.join(); }
    // What the work threw; read after Join.
    std::exception_ptr Failure() const { return FFailure; }

  private:
    std::exception_ptr FFailure;
    std::atomic<bool> FDone{false};
    std::thread FThread; // last: it starts once the rest is made
};

// Hears every change of a list the window saves, and asks for a save.
class TBWMainForm::TChangeListener : public TListListener
{
  public:
    explicit TChangeListener(std::function<void()> OnChange) : FOnChange(std::move(OnChange)) {}

  protected:
    void RowsInserted(int, int) override { FOnChange(); }
    void RowsRemoved(int, int) override { FOnChange(); }
    void RowMoved(int, int) override { FOnChange(); }
    void RowsChanged(int, int) override { FOnChange(); }
    void Reset() override { FOnChange(); }

  private:
    std::function<void()> FOnChange;
};

TBWMainForm::TBWMainForm(QWidget *Parent)
    : QWidget(Parent), TBWForm(static_cast<QWidget &>(*this)),
      FRunner(FState.Projects, FState.ZIPFiles), FRun(*this, FRunner),
      FActions(std::make_unique<TMainActions>(this))
{
    setObjectName(QStringLiteral("BWMainForm"));
    FBaseTitle = QStringLiteral("Bundlewick %1").arg(LongVersion());
    setWindowTitle(FBaseTitle);
    setWindowIcon(QIcon(QStringLiteral(":/bundlewick/bundlewick.svg")));
    // Runs settle versions against what other processes saved, and save before they
    // delete source files; both wait for a save of the window that is running, as the
    // state takes one save at a time.
    TRunStateHooks Hooks;
    Hooks.SettleVersion = [this](quint64 Identity,
                                 const std::function<QString(const QString &)> &Step) {
        if (!FLoadError.isEmpty())
            throw EFileError(FLoadError);
        FinishSaveWork();
        // The file work runs while this thread serves its events; the save is the window's.
        return FState.SettleVersion(
            SettingsFileName(false), ZIPListFileName(), Identity, Step,
            [this](const std::function<void()> &Work) { RunFileWork(Work); },
            [this] {
                const QString Error = SaveQuietly();
                if (!Error.isEmpty())
                    throw EFileError(Error);
            });
    };
    Hooks.Save = [this] {
        const QString Error = SaveQuietly();
        if (!Error.isEmpty())
            throw EFileError(Error);
    };
    FRunner.SetStateHooks(std::move(Hooks));
    BuildLayout();
    ConnectActions();
    SetProjectEditor(MakeProjectEditor(this));
    SetRunning(false);
    FTimer1.setInterval(200);
    connect(&FTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    FTimer1.start();
    FRun.OnCompleted = [this](const TRunSummary &Summary) { OnRunCompleted(Summary); };
    // A run takes its projects after what others saved meanwhile (the versions their
    // runs settled), so it never makes an archive name another run made already.
    FRunner.BeforeTakingProjects = [this] { MergeInSaved(); };
    RestoreLayout();
    WatchChanges();
    WatchStateFiles();
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager &Manager) { SaveForSessionEnd(Manager); });
    StartLoading();
}

TBWMainForm::~TBWMainForm()
{
    // The worker must not outlive the window and its lists; its hand-overs and lines
    // still reach the pages while it ends.
    FRun.OnCompleted = nullptr;
    FRun.Stop();
    FRun.WaitForEnd();
    FState.Projects.RemoveListener(FProjectsListener.get());
    FState.ZIPFiles.RemoveListener(FRegisterListener.get());
    // The pages' models listen to the lists of FState, which as a member goes before
    // the child widgets would: the listeners go first.
    delete FPages;
}

void TBWMainForm::StartLoading()
{
    // After a year of schedules both files are large: they are read on another thread
    // while the window shows itself. Nothing may act on the empty state meanwhile.
    StatusMsg(LoadingStatus());
    for (int A = 0; A < maActionCount; ++A) {
        QAction *Command = (*FActions)[TMainAction(A)];
        if (Command->isEnabled() && A != maClose && A != maFindInLog && A != maFindPreviousInLog) {
            Command->setEnabled(false);
            FHeldActions << Command;
        }
    }
    for (QWidget *Part : {static_cast<QWidget *>(FProjectsPage),
                          static_cast<QWidget *>(FZIPFilesPage), static_cast<QWidget *>(FRunPanel)})
        Part->setEnabled(false);
    const QString SettingsFile = SettingsFileName(true); // may seed the application folder
    const QString ZIPListFile = ZIPListFileName();
    FLoaded = std::make_unique<TAppState>();
    TAppState *Loaded = FLoaded.get();
    // The register's order is worked out there too: sorting a year of entries by their
    // texts would hold this thread for most of a second when they arrive.
    TZIPListPresort *Order = &FLoadedOrder;
    const int SortColumn = FZIPFilesPage->SortColumn();
    FLoadWork = std::make_unique<TFileWork>(
        this,
        [Loaded, Order, SortColumn, SettingsFile, ZIPListFile] {
            Loaded->LoadSettings(SettingsFile, ZIPListFile);
            *Order = TZIPListSortModel::Presort(Loaded->ZIPFiles, SortColumn);
        },
        [this] {
            if (FLoadWork && FLoadWork->Done())
                FinishLoad();
        });
}

void TBWMainForm::WaitForLoad()
{
    QEventLoop Loop;
    while (FLoadWork && !FLoadWork->Done())
        Loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (FLoadWork)
        FinishLoad();
}

void TBWMainForm::FinishLoad()
{
    const std::unique_ptr<TFileWork> Work = std::move(FLoadWork);
    Work->Join();
    if (const std::exception_ptr Failure = Work->Failure()) {
        try {
            std::rethrow_exception(Failure);
        } catch (const std::exception &E) {
            FLoadError = QString::fromUtf8(E.what());
        }
    }
    // Whatever the load left (also part of a state that failed), as a load in place did.
    FMerging = true; // what the files hold asks for no save
    FZIPFilesPage->SortModel().PresortNextReset(std::exchange(FLoadedOrder, {}));
    FState.TakeLoaded(*FLoaded);
    FLoaded.reset();
    FProjectsPage->LoadControls();
    FZIPFilesPage->LoadControls();
    FRunPanel->LoadControls(FState);
    // Columns without a stored width fit what was loaded.
    FProjectsPage->RestoreColumns(FStartColumns.first);
    FZIPFilesPage->RestoreColumns(FStartColumns.second);
    FMerging = false;
    for (QWidget *Part : {static_cast<QWidget *>(FProjectsPage),
                          static_cast<QWidget *>(FZIPFilesPage), static_cast<QWidget *>(FRunPanel)})
        Part->setEnabled(true);
    for (QAction *Command : std::exchange(FHeldActions, {}))
        Command->setEnabled(true);
    FProjectsPage->UpdateProjectsView();
    FZIPFilesPage->UpdateZIPListView();
    SetRunning(Running());
    // Only the load's own word goes: a failure shown meanwhile stays in view.
    if (CurrentStatus() == LoadingStatus())
        StatusMsg(QString());
    if (FLoadError.isEmpty()) {
        // A save renames a new file over the old one, which ends a watch on the file
        // itself: the folder is watched too, and the files again after each change. What
        // others saved while the files were read is taken in now.
        const QString Folder = QFileInfo(SettingsFileName(false)).absolutePath();
        if (QFileInfo(Folder).isDir())
            FWatcher->addPath(Folder);
        StateFilesChanged();
    }
    // Not from within the wait that finished the load (a save, a batch): from the loop.
    QTimer::singleShot(0, this, [this] { AfterLoadShown(); });
}

void TBWMainForm::RunFileWork(const std::function<void()> &Work)
{
    TFileWork Running(this, Work);
    QEventLoop Loop;
    while (!Running.Done())
        Loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    Running.Join();
    if (Running.Failure())
        std::rethrow_exception(Running.Failure());
}

void TBWMainForm::BuildLayout()
{
    auto *Layout = new QVBoxLayout(this);
    auto *Body = new QHBoxLayout;
    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl"));
    FPages->setAccessibleName(QStringLiteral("Pages"));
    FProjectsPage = new TProjectsPage(FState, *FActions, *this, FPages);
    FZIPFilesPage = new TZIPFilesPage(FState, *FActions, FPages);
    FLogPage = new TLogPage(*FActions, FPages);
    FAboutPage = new TAboutPage(FPages);
    FPages->addTab(FProjectsPage, QStringLiteral("&Projects"));
    FPages->addTab(FZIPFilesPage, QStringLiteral("ZIP &Files"));
    FPages->addTab(FLogPage, QStringLiteral("Lo&g"));
    FPages->addTab(FAboutPage, QStringLiteral("A&bout"));
    FPages->setCurrentIndex(pgProjects);
    Body->addWidget(FPages, 1);
    FRunPanel = new TRunPanel(*FActions, this);
    FRunPanel->LoadControls(FState);
    Body->addWidget(FRunPanel);
    Layout->addLayout(Body, 1);
    Layout->addWidget(BuildStatusLine());
    FZIPFilesPage->OnRegisterChanged = [this] { SaveSettings(); };
}

QWidget *TBWMainForm::BuildStatusLine()
{
    auto *Line = new QWidget(this);
    Line->setObjectName(QStringLiteral("StatusLine"));
    auto *Layout = new QHBoxLayout(Line);
    Layout->setContentsMargins(0, 0, 0, 0);
    FBusy = new QProgressBar(Line);
    FBusy->setObjectName(QStringLiteral("BusyIndicator"));
    FBusy->setAccessibleName(QStringLiteral("Run in progress"));
    FBusy->setRange(0, 0); // busy, no invented percentage
    FBusy->setTextVisible(false);
    FBusy->setMaximumWidth(80);
    // Nothing has run yet: no outcome to show.
    FStatusLabel = new QLabel(Line);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // A screen reader reads the label's text itself (its name is the text shown, and
    // each change of it is told as a change of the name); "Status" says what it is.
    FStatusLabel->setAccessibleDescription(QStringLiteral("Status"));
    FStatusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FStatusLabel->setMinimumWidth(1);
    FStatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FScheduleLabel = new QLabel(Line);
    FScheduleLabel->setObjectName(QStringLiteral("ScheduleLabel"));
    FLastBatchLabel = new QLabel(Line);
    FLastBatchLabel->setObjectName(QStringLiteral("LastBatchLabel"));
    Layout->addWidget(FBusy);
    Layout->addWidget(FStatusLabel, 1);
    Layout->addWidget(FScheduleLabel);
    Layout->addWidget(FLastBatchLabel);
    return Line;
}

void TBWMainForm::ConnectActions()
{
    FActions->AddTo(this, {maCreateZIPFiles, maStop, maClose, maFindInLog, maFindPreviousInLog});
    connect((*FActions)[maCreateZIPFiles], &QAction::triggered, this,
            [this] { CreateZIPFilesButtonClick(); });
    connect((*FActions)[maStop], &QAction::triggered, this, [this] { StopButtonClick(); });
    connect((*FActions)[maClose], &QAction::triggered, this, &QWidget::close);
    // Ctrl+F works from every page: it opens the Log page's Find.
    connect((*FActions)[maFindInLog], &QAction::triggered, this, [this] {
        FPages->setCurrentIndex(pgLog);
        FLogPage->OpenFind();
    });
    connect((*FActions)[maFindPreviousInLog], &QAction::triggered, this, [this] {
        FPages->setCurrentIndex(pgLog);
        FLogPage->FindPrevious(FLogPage->FindEdit().text());
    });
    auto *Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    Escape->setObjectName(QStringLiteral("EscapeShortcut"));
    connect(Escape, &QShortcut::activated, this, [this] { EscapePressed(); });
}

void TBWMainForm::WatchChanges()
{
    FSaveTimer.setSingleShot(true);
    FSaveTimer.setInterval(SaveDelayMs);
    connect(&FSaveTimer, &QTimer::timeout, this, [this] { Save(true); });
    const auto Changed = [this] { ScheduleSave(); };
    FProjectsListener = std::make_unique<TChangeListener>(Changed);
    FRegisterListener = std::make_unique<TChangeListener>(Changed);
    FState.Projects.AddListener(FProjectsListener.get());
    FState.ZIPFiles.AddListener(FRegisterListener.get());
    // The window's fields, and its own layout.
    // Typed, dropped or chosen with Browse alike.
    connect(&FProjectsPage->OutDirEdit(), &QLineEdit::textChanged, this, Changed);
    connect(&FProjectsPage->GroupFilter(), &QComboBox::activated, this, Changed);
    FRunPanel->OnChanged = Changed;
    connect(FPages, &QTabWidget::currentChanged, this, Changed);
    for (QTreeView *View : {&FProjectsPage->View(), &FZIPFilesPage->View()}) {
        connect(View->header(), &QHeaderView::sectionResized, this, Changed);
        connect(View->header(), &QHeaderView::sortIndicatorChanged, this, Changed);
    }
}

void TBWMainForm::ScheduleSave()
{
    if (FMerging)
        return;
    FSaveTimer.start();
}

void TBWMainForm::WatchStateFiles()
{
    FWatcher = new QFileSystemWatcher(this);
    FMergeTimer.setSingleShot(true);
    FMergeTimer.setInterval(200);
    connect(&FMergeTimer, &QTimer::timeout, this, [this] { StateFilesChanged(); });
    const auto Changed = [this] { FMergeTimer.start(); };
    connect(FWatcher, &QFileSystemWatcher::fileChanged, this, Changed);
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, Changed);
    // The files are watched once they are loaded (FinishLoad).
}

void TBWMainForm::StateFilesChanged()
{
    for (const QString &File : {SettingsFileName(false), ZIPListFileName()})
        if (QFileInfo::exists(File) && !FWatcher->files().contains(File))
            FWatcher->addPath(File);
    // The files are the save's while it runs (this was served meanwhile, maybe for the
    // save's own writing): what others saved is taken in once it is done.
    if (FSaving) {
        FMergeAfterSave = true;
        return;
    }
    MergeInSaved();
}

void TBWMainForm::MergeInSaved()
{
    // The load reads what the files hold; what changes meanwhile is taken in after it.
    if (!FLoadError.isEmpty() || Loading())
        return;
    // Called while a save's file work runs (a batch takes its projects): the save goes
    // first, and its result is the base of the merge.
    FinishSaveWork();
    // The window's own saves change the files too; they are no news.
    if (!FState.SavedElsewhere())
        return;
    // What is typed in the fields is part of the state first, so it stays a change.
    FProjectsPage->SaveControls();
    FRunPanel->SaveControls(FState);
    TAppState::TMergedIn Done;
    // What others saved is on disk already: taking it in asks for no save.
    FMerging = true;
    try {
        Done = FState.MergeSaved();
    } catch (const std::exception &E) {
        FMerging = false;
        // A file another program damaged: shown, never merged, never saved over
        // without the merge that would keep its content.
        StatusMsg(QString::fromUtf8(E.what()));
        return;
    }
    if (Done.Window) {
        if (FProjectsPage->OutDirEdit().text() != FState.OutDir)
            FProjectsPage->OutDirEdit().setText(FState.OutDir);
        FRunPanel->LoadControls(FState);
    }
    if (Done.Projects)
        FProjectsPage->UpdateProjectsView();
    if (Done.Register)
        FZIPFilesPage->LoadControls();
    FMerging = false;
}

void TBWMainForm::SetProjectEditor(std::unique_ptr<TProjectEditor> Editor)
{
    FEditor = std::move(Editor);
    FEditor->FindProject = [this](const QString &Name) -> const TZIPProject * {
        return FState.Projects.FindProject(Name);
    };
    // A confirmed project is saved at once: a crash before the delay runs out would
    // otherwise lose what the user just confirmed.
    FEditor->OnProjectConfirmed = [this] { SaveSettings(); };
    FProjectsPage->SetEditor(FEditor.get());
}

bool TBWMainForm::SaveSettings()
{
    return Save(false);
}

bool TBWMainForm::Save(bool Automatic)
{
    if (FSaving && Automatic) {
        // The delay ran out while a save runs (served meanwhile): another save follows
        // it when it is done.
        FSaveTimer.stop();
        FSaveAgain = true;
        return true;
    }
    const QString Error = SaveQuietly();
    if (Error.isEmpty())
        return true;
    // A save after each change must not raise the same box again and again; the next
    // save the user asks for (a run, closing) says it again.
    if (!Automatic || Error != FLastSaveError)
        TUiSeam::Current().Message(this, QMessageBox::Critical, windowTitle(), Error,
                                   QMessageBox::Ok);
    FLastSaveError = Error;
    return false;
}

QString TBWMainForm::SaveQuietly()
{
    FSaveTimer.stop();
    // Nothing could change before the state was loaded: what it holds is saved then.
    WaitForLoad();
    // The layout is the window's own, kept whatever the state; what the fields hold is
    // put into the state before each pass.
    const auto TakeWindow = [this] {
        SaveLayout();
        FProjectsPage->SaveControls();
        FRunPanel->SaveControls(FState);
    };
    TakeWindow();
    QString Error = FLoadError.isEmpty()
                        ? QString()
                        : QStringLiteral("The settings were not saved, because they could not be "
                                         "read when Bundlewick started:\n%1")
                              .arg(FLoadError);
    if (Error.isEmpty()) {
        // A save asked for while another runs (a run that ended, the session's end,
        // served meanwhile) waits for it and then saves itself: when it returns, what
        // was there when it was asked for is on the disk.
        const bool Outermost = !FSaving;
        FSaving = true;
        try {
            for (bool First = true; First || (Outermost && FSaveAgain); First = false) {
                if (!First)
                    TakeWindow();
                FSaveAgain = false;
                FinishSaveWork();
                FSave = FState.PrepareSave();
                TStateSave *Save = FSave.get();
                FSaveWork = std::make_unique<TFileWork>(this, [Save] { Save->Run(); });
                FinishSaveWork();
                if (FSaveFailure)
                    std::rethrow_exception(std::exchange(FSaveFailure, nullptr));
            }
            FLastSaveError.clear();
        } catch (const std::exception &E) {
            Error = QString::fromUtf8(E.what());
        }
        if (Outermost) {
            FSaving = false;
            AfterSaves();
        }
    }
    return Error;
}

void TBWMainForm::FinishSaveWork()
{
    // The window's events are served meanwhile (timers, a worker's hand-overs, painting,
    // not the user's input), so that it never freezes on a slow disk or a large file.
    QEventLoop Loop;
    while (FSaveWork && !FSaveWork->Done())
        Loop.processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    if (!FSaveWork)
        return; // an event served meanwhile finished it
    const std::unique_ptr<TFileWork> Work = std::move(FSaveWork);
    const std::unique_ptr<TStateSave> Save = std::move(FSave);
    Work->Join();
    FState.FinishSave(*Save);
    // Reported by the save that is running (the one that started it, or one asked for
    // meanwhile).
    if (Work->Failure() && !FSaveFailure)
        FSaveFailure = Work->Failure();
}

void TBWMainForm::AfterSaves()
{
    if (std::exchange(FMergeAfterSave, false))
        MergeInSaved();
    if (FCloseAfterSave)
        QTimer::singleShot(0, this, [this] {
            if (std::exchange(FCloseAfterSave, false))
                close();
        });
}

void TBWMainForm::SaveForSessionEnd(QSessionManager &)
{
    // The desktop session ends: the window is about to go without being closed by the
    // user, and no question may hold the logout up.
    FLastSaveError.clear();
    FQuitForSignal = true;
    if (Running()) {
        FRun.SetQuitAfterRun();
        FRun.Stop();
    }
    SaveSettings();
}

void TBWMainForm::QuitForSignal()
{
    FQuitForSignal = true;
    if (Running()) {
        SaveSettings();
        FRun.SetQuitAfterRun();
        StopButtonClick();
        return;
    }
    close();
    // A window that was never shown is not closed by close(): end the program anyway.
    if (!isVisible())
        QCoreApplication::quit();
}

void TBWMainForm::Raise(TPage Page)
{
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    FPages->setCurrentIndex(Page);
}

void TBWMainForm::RestoreLayout()
{
    const std::optional<TWindowLayout> Saved = TWindowLayout::Load(TWindowLayout::FileName());
    FHasLayout = Saved.has_value();
    TWindowLayout Layout;
    Layout.Size = FirstSize;
    if (Saved)
        Layout = *Saved;
    // The whole window on the screen: its frame takes a title bar's height as well.
    QScreen *Screen = Layout.Position ? QGuiApplication::screenAt(*Layout.Position) : nullptr;
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    QRect Available = Screen ? Screen->availableGeometry() : QRect(QPoint(), FirstSize);
    const int TitleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    Available.adjust(0, 0, 0, -TitleBar);
    const QRect Place = FitToScreen(Layout.Size, Layout.Position, Available);
    resize(Place.size().expandedTo(minimumSizeHint().boundedTo(Available.size())));
    if (Layout.Position || !FHasLayout)
        move(Place.topLeft());
    FNormalSize = size();
    FNormalPos = pos();
    if (Layout.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    FPages->setCurrentIndex(Layout.Page);
    FProjectsPage->RestoreColumns(Layout.ProjectColumns);
    FZIPFilesPage->RestoreColumns(Layout.ZIPFileColumns);
    FStartColumns = {Layout.ProjectColumns, Layout.ZIPFileColumns};
    FZIPFilesPage->RestoreSort(Saved ? Layout.ZIPSortColumn : int(TZIPListModel::zcDate),
                               Saved && Layout.ZIPSortAscending);
}

void TBWMainForm::SaveLayout() const
{
    TWindowLayout Layout;
    Layout.Size = FNormalSize;
    Layout.Position = FNormalPos;
    Layout.Maximized = isMaximized();
    Layout.Page = FPages->currentIndex();
    Layout.ProjectColumns = FProjectsPage->ColumnWidths();
    Layout.ZIPFileColumns = FZIPFilesPage->ColumnWidths();
    Layout.ZIPSortColumn = FZIPFilesPage->SortColumn();
    Layout.ZIPSortAscending = FZIPFilesPage->SortAscending();
    Layout.Save(TWindowLayout::FileName());
}

void TBWMainForm::moveEvent(QMoveEvent *Event)
{
    QWidget::moveEvent(Event);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    FNormalPos = pos();
    if (isVisible())
        ScheduleSave();
}

void TBWMainForm::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        return;
    FNormalSize = size();
    if (isVisible())
        ScheduleSave();
}

void TBWMainForm::changeEvent(QEvent *Event)
{
    QWidget::changeEvent(Event);
    if (Event->type() == QEvent::WindowStateChange && isVisible())
        ScheduleSave();
}

void TBWMainForm::CreateZIPFilesButtonClick()
{
    WaitForLoad();
    if (Running())
        return;
    TRunRequest Request;
    Request.OutDir = FProjectsPage->OutDir();
    FRunPanel->ReadSchedule(Request);
    const TRunCheck Check = CheckRunStart(FState.Projects, Request);
    switch (Check.Refusal) {
    case TRunCheck::TRefusal::None:
        break;
    case TRunCheck::TRefusal::NotANumber:
        TUiSeam::Current().Message(this, QMessageBox::Critical, windowTitle(), Check.Message,
                                   QMessageBox::Ok);
        return;
    default:
        Warning(Check.Message);
        return;
    }
    // The projects and the window's fields are on disk before the run; a run that
    // cannot save first does not start, so it can never lose a setting.
    if (!SaveSettings())
        return;
    FPages->setCurrentIndex(pgLog);
    ClearLog();
    FRun.StartBatch(Request.OutDir, Check.Schedule);
    SetRunning(true);
}

void TBWMainForm::StartFromCommandLine(const QString &Names, bool CloseAfter)
{
    if (Names.isEmpty())
        return;
    WaitForLoad();
    if (Running()) {
        // Names a second start passed on while a run goes on: said, not lost silently.
        LogFailureMsg(QStringLiteral("Not started: \"%1\" (a run is going on).").arg(Names));
        return;
    }
    TRunRequest Request;
    Request.OutDir = FProjectsPage->OutDir();
    Request.Names = Names;
    const TRunCheck Check = CheckRunStart(FState.Projects, Request);
    if (!Check.CanStart()) {
        Warning(Check.Message);
        return;
    }
    FCloseAfterRun = CloseAfter;
    FPages->setCurrentIndex(pgLog);
    ClearLog();
    FRun.StartNamed(Names, Request.OutDir);
    SetRunning(true);
}

void TBWMainForm::StopButtonClick()
{
    if (!Running())
        return;
    FRun.Stop();
    (*FActions)[maStop]->setEnabled(false);
    FScheduleLabel->setText(QStringLiteral("Stopping..."));
}

void TBWMainForm::EscapePressed()
{
    if (!Running() || FRun.StopRequested())
        return;
    // A schedule that waits may have been left running for days on purpose: Escape,
    // easily pressed by habit, asks first. Stop itself does not.
    if (FWaitingUntil.isValid() &&
        !Confirm(windowTitle(),
                 QStringLiteral("The schedule waits until %1.\r\n\r\nStop the schedule?")
                     .arg(ClockText(FWaitingUntil))))
        return;
    StopButtonClick();
}

void TBWMainForm::SetRunning(bool Running)
{
    (*FActions)[maCreateZIPFiles]->setEnabled(!Running);
    (*FActions)[maStop]->setEnabled(Running && !FRun.StopRequested());
    FRunPanel->SetScheduleEnabled(!Running);
    FBusy->setVisible(Running);
    if (Running)
        FScheduleLabel->setText(QStringLiteral("Running"));
    else
        FScheduleLabel->clear();
}

void TBWMainForm::RunEvent(const TRunEvent &Event)
{
    switch (Event.Kind) {
    case TRunEvent::TKind::BatchStarted:
        FFailedBatch.clear();
        FWaitingUntil = QDateTime();
        if (!FRun.StopRequested())
            FScheduleLabel->setText(QStringLiteral("Running"));
        break;
    case TRunEvent::TKind::Waiting:
        FWaitingUntil = Event.Time;
        if (!FRun.StopRequested())
            FScheduleLabel->setText(QStringLiteral("Waiting until %1").arg(ClockText(Event.Time)));
        break;
    case TRunEvent::TKind::ProjectStarted:
        break;
    case TRunEvent::TKind::ProjectEnded:
        if (Event.Failed)
            NotifyUnwatched(Event);
        break;
    case TRunEvent::TKind::BatchEnded:
        FLastBatchLabel->setText(
            QStringLiteral("Last batch: %1").arg(ClockText(QDateTime::currentDateTime())));
        if (Event.Summary.HasFailures())
            FFailedBatch = Event.Summary.ClosingLine();
        // New archives of the batch just ended.
        FZIPFilesPage->UpdateZIPListView();
        break;
    case TRunEvent::TKind::RunEnded:
        FWaitingUntil = QDateTime();
        if (!Event.Summary.Error.isEmpty()) {
            FFailedBatch = Event.Summary.ClosingLine();
            NotifyUnwatched(Event);
        }
        break;
    }
    UpdateTitle();
}

void TBWMainForm::UpdateTitle()
{
    // The state first: a task bar that cuts the title still shows it.
    QString Title = FBaseTitle;
    if (FWaitingUntil.isValid())
        Title = QStringLiteral("Waiting until %1 \u2013 %2").arg(ClockText(FWaitingUntil), Title);
    else if (!FFailedBatch.isEmpty())
        Title = QStringLiteral("Last batch failed \u2013 %1").arg(Title);
    setWindowTitle(Title);
}

bool TBWMainForm::Watched() const
{
    return isVisible() && isActiveWindow() && !isMinimized();
}

void TBWMainForm::NotifyUnwatched(const TRunEvent &Event)
{
    if (Watched())
        return;
    TNotice Notice;
    if (Event.Kind == TRunEvent::TKind::ProjectEnded) {
        Notice.Summary = QStringLiteral("Bundlewick: project \"%1\" failed").arg(Event.Project);
        Notice.Body = Event.Reason;
        // The failure ends a schedule: nothing more runs until someone starts it again.
        Notice.Critical = Event.EndsBatch && FRun.RunsSchedule();
    } else {
        Notice.Summary = QStringLiteral("Bundlewick: the schedule stopped");
        Notice.Body = Event.Summary.Error;
        Notice.Critical = true;
    }
    TUiSeam::Current().Notify(Notice, [Self = QPointer<TBWMainForm>(this)] {
        if (Self)
            Self->Raise(pgLog);
    });
}

void TBWMainForm::OnRunCompleted(const TRunSummary &Summary)
{
    SetRunning(false);
    FWaitingUntil = QDateTime();
    UpdateTitle();
    FZIPFilesPage->UpdateZIPListView();
    FProjectsPage->UpdateProjectsView();
    SaveSettings();
    FStartProjectResult = Summary.Succeeded();
    const bool CloseNow = FRun.QuitAfterRun() || (FCloseAfterRun && Summary.Succeeded());
    FCloseAfterRun = false;
    if (CloseNow) {
        close();
        if (FQuitForSignal && !isVisible())
            QCoreApplication::quit();
    }
}

void TBWMainForm::ClearLog()
{
    FLogPage->Clear();
    SetProgress(0, 0, 100);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TBWMainForm::LogFailureMsg(const QString &AMsg)
{
    if (!AMsg.isEmpty())
        LogLines({{TLogLine::lkFailure, AMsg}});
}

void TBWMainForm::LogMsg(const QString &AMsg)
{
    if (!AMsg.isEmpty())
        LogLines({{TLogLine::lkPlain, AMsg}});
}

void TBWMainForm::LogLines(const std::vector<TLogLine> &Lines)
{
    // Lines go to the log page in runs (one change of the page each); an event takes
    // effect in its place, after the lines before it.
    QList<TLogPage::TLine> Shown;
    const auto Flush = [&] {
        if (Shown.isEmpty())
            return;
        FLogPage->Append(Shown);
        const QString &Last = Shown.last().Text;
        const int LastLf = Last.lastIndexOf(QLatin1Char('\n'));
        StatusMsg(LastLf < 0 ? Last : Last.mid(LastLf + 1));
        Shown.clear();
    };
    for (const TLogLine &Line : Lines) {
        if (Line.Kind == TLogLine::lkEvent) {
            Flush();
            if (Line.Event)
                RunEvent(*Line.Event);
            continue;
        }
        if (Line.Kind == TLogLine::lkProgress)
            SetProgress(Line.Progress, Line.Min, Line.Max);
        if (!Line.Text.isEmpty())
            Shown.append({Line.Text, Line.Kind == TLogLine::lkFailure});
    }
    Flush();
}

void TBWMainForm::Timer1Timer()
{
    ShowStatus(CurrentStatus());
}

void TBWMainForm::ShowStatus(const QString &Text)
{
    // An unchanged text is not set again: each change is told to a screen reader.
    if (FStatusLabel->text() != Text)
        FStatusLabel->setText(Text);
}

void TBWMainForm::showEvent(QShowEvent *Event)
{
    QWidget::showEvent(Event);
    if (FShownOnce)
        return;
    FShownOnce = true;
    QTimer::singleShot(0, this, [this] { AfterLoadShown(); });
}

void TBWMainForm::AfterLoadShown()
{
    if (!FShownOnce || Loading() || std::exchange(FLoadShown, true))
        return;
    if (!FLoadError.isEmpty())
        TUiSeam::Current().Message(
            this, QMessageBox::Critical, windowTitle(),
            FLoadError + QStringLiteral("\n\nNothing will be saved over it."), QMessageBox::Ok);
    const TSettingsLocation &Location = SettingsLocation();
    if (Location.HasStart())
        StartFromCommandLine(Location.StartNames(), Location.CloseRequested());
}

bool TBWMainForm::ConfirmStopAndQuit()
{
    const auto Answer = TUiSeam::Current().Message(
        this, QMessageBox::Question, windowTitle(),
        QStringLiteral("A run is going on.\n\nStop it and quit? Choose Yes to stop the run "
                       "(the file being stored is finished and the archive saved), then quit; "
                       "Cancel to keep it running."),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    return Answer == QMessageBox::Yes;
}

void TBWMainForm::closeEvent(QCloseEvent *Event)
{
    if (FSaving) {
        // Asked for while a save runs (a signal, the end of a run, the window manager,
        // served meanwhile): the window closes once the save is done.
        FCloseAfterSave = true;
        Event->ignore();
        return;
    }
    FCloseAfterSave = false;
    if (Running()) {
        // Never close under a running worker: stop it, keep serving its hand-overs,
        // and close from its completion.
        Event->ignore();
        if (!FRun.QuitAfterRun() && (FQuitForSignal || ConfirmStopAndQuit())) {
            FRun.SetQuitAfterRun();
            StopButtonClick();
            StatusMsg(QStringLiteral("Stopping..."));
        }
        return;
    }
    WaitForLoad(); // a load that failed is known before anything is saved
    if (!FLoadError.isEmpty() || SaveSettings() || FQuitForSignal ||
        Confirm(windowTitle(),
                QStringLiteral("The settings could not be saved.\r\n\r\nQuit anyway?"))) {
        Event->accept();
        return;
    }
    Event->ignore();
}

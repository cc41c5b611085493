// The main window: the pages "Projects", "ZIP Files", "Log" and "About", the run
// panel and the status line. It owns the program's state (projects, register, saved
// window fields) and the run controller, and it is the owner's side of the run relay:
// log lines arrive in batches from the worker's queue on the GUI thread (one change of
// the log page per batch), the run's typed events in their place among them, and the
// status text is copied under a lock and shown by a 200 ms timer.
//
// Runs: "Create ZIP Files" starts one batch (now, daily or every N minutes) once the
// core check (run_check.h) lets it; "-start NAMES" starts a command-line run when the
// window is first shown (or when a second start passes names on), and "-close" closes
// the window after it when every named project succeeded. The window follows the run by
// its events alone: the status line and the title say when a schedule waits and when a
// batch failed, and a failure nobody watches raises a desktop notification.
//
// Nothing typed is lost: every change to the projects, the register or the window's
// fields is saved (merged with what others saved, under the files' locks) about a second
// after it is made, and at once when the window closes, on TERM, INT or HUP, and when the
// desktop session ends. What other processes save is merged in as they save it (the
// window watches both state files) and before each batch, so a run never reuses a
// version that a headless run settled meanwhile. The window's own layout lives apart
// from the user's data (window_layout.h).
//
// Closing while a run goes on asks whether to stop and quit; stopping keeps the event
// loop running (so the worker's hand-overs are served) until the worker has ended,
// then saves and closes.
//
// Thread: the GUI thread only, except the TRunHost calls a worker makes.
#pragma once

#include "runner/project_run.h"
#include "runner/run_controller.h"
#include "runner/worker.h"
#include "startup/app_state.h"
#include "ui/bw_form.h"
#include "ui/zip_list_sort.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QAction;
class QFileSystemWatcher;
class QLabel;
class QProgressBar;
class QSessionManager;
class QTabWidget;
class TAboutPage;
class TLogPage;
class TMainActions;
class TProjectEditor;
class TProjectsPage;
class TRunPanel;
class TZIPFilesPage;

class TBWMainForm : public QWidget, public TBWForm, public TRunHost
{
  public:
    enum TPage { pgProjects, pgZIPFiles, pgLog, pgAbout };

    // Loads the layout from the window's own state file, and starts loading the state
    // from the files that start-up located (SettingsLocation) on another thread: the
    // window can be shown at once, and its lists are filled when the state arrives.
    // Until then it says "Loading…" and its pages, run panel and commands are disabled;
    // a save, a batch, a command-line run or a close asked for meanwhile waits for the
    // load (serving events). A file that cannot be read is reported once the window is
    // shown and the load is done, and the state is then never saved over it.
    explicit TBWMainForm(QWidget *Parent = nullptr);
    ~TBWMainForm() override;

    // Replaces the project editor (tests put in one without a modal dialog).
    void SetProjectEditor(std::unique_ptr<TProjectEditor> Editor);

    // "Create ZIP Files", "Stop", and Escape (which asks first while a schedule waits).
    void CreateZIPFilesButtonClick();
    void StopButtonClick();
    void EscapePressed();
    // A command-line run of Names (the shown handler's "-start", or names a second start
    // passed on); nothing while a run goes on.
    void StartFromCommandLine(const QString &Names, bool CloseAfter);
    // The one save: puts the controls into the state and saves both files (merged with
    // what others saved), and the window's layout; false (after an error box naming the
    // file, shown once for the same error) when that failed or the state may not be
    // saved. The file work runs on another thread while this one serves its events (not
    // the user's input). Asked for while a save runs (from an event served meanwhile),
    // it waits for that save and then saves; a close asked for meanwhile follows the
    // save, and so does taking in what others saved.
    bool SaveSettings();
    // Takes in what other processes saved to the state files, keeping the selection and
    // whatever was typed here; a save whose file work runs is finished first.
    void MergeInSaved();
    // A TERM, INT or HUP signal: saves, stops a run without asking, and closes once it
    // has ended.
    void QuitForSignal();
    // Raises the window (a second start of the program, "Show Log" of a notification).
    void Raise(TPage Page);

    // Serves events (not the user's input) until the state is loaded and shown.
    void WaitForLoad();
    bool Loading() const { return FLoadWork != nullptr; }
    bool Running() const { return FRun.Running(); }
    // The result of the last command-line run (false before one ended).
    bool StartProjectResult() const { return FStartProjectResult; }
    // A save is due (a change was made less than about a second ago).
    bool SavePending() const { return FSaveTimer.isActive(); }
    // The delay between the last change and its save.
    static constexpr int SaveDelayMs = 1000;

    // TRunHost
    void LogMsg(const QString &AMsg) override;
    void LogFailureMsg(const QString &AMsg) override;
    void LogLines(const std::vector<TLogLine> &Lines) override;
    void RunEvent(const TRunEvent &Event) override;
    QObject *Context() override { return this; }

    TAppState &State() { return FState; }
    TMainActions &Actions() const { return *FActions; }
    QTabWidget &Pages() const { return *FPages; }
    TProjectsPage &ProjectsPage() const { return *FProjectsPage; }
    TZIPFilesPage &ZIPFilesPage() const { return *FZIPFilesPage; }
    TLogPage &LogPage() const { return *FLogPage; }
    TRunPanel &RunPanel() const { return *FRunPanel; }
    QLabel &StatusLabel() const { return *FStatusLabel; }
    QLabel &ScheduleLabel() const { return *FScheduleLabel; }
    QLabel &LastBatchLabel() const { return *FLastBatchLabel; }
    QProgressBar &BusyIndicator() const { return *FBusy; }

  protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    void changeEvent(QEvent *Event) override;
    void moveEvent(QMoveEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;

  private:
    class TChangeListener;
    class TFileWork;

    void BuildLayout();
    QWidget *BuildStatusLine();
    void StartLoading();
    // Takes in the loaded state and shows it; the window's own work resumes.
    void FinishLoad();
    // What waits for the load and for the window to be shown: the load's error, the
    // command-line run.
    void AfterLoadShown();
    // Runs Work on another thread while this one serves its events (not the user's
    // input), as a save's file work; rethrows what Work threw.
    void RunFileWork(const std::function<void()> &Work);
    void ConnectActions();
    void WatchChanges();
    void WatchStateFiles();
    void StateFilesChanged();
    void ScheduleSave();
    // Automatic: a save a change asked for, which does not show the same error twice.
    bool Save(bool Automatic);
    // Saves as Save does and returns the error instead of showing it (empty when saved):
    // a run that saves before deleting its source files logs the failure itself.
    QString SaveQuietly();
    // Serves events until the file work of the running save is done, and finishes it.
    void FinishSaveWork();
    // What was asked for while saves ran: a merge, a close.
    void AfterSaves();
    void RestoreLayout();
    void SaveLayout() const;
    void SetRunning(bool Running);
    void OnRunCompleted(const TRunSummary &Summary);
    void UpdateTitle();
    void NotifyUnwatched(const TRunEvent &Event);
    bool Watched() const;
    void Timer1Timer();
    void ShowStatus(const QString &Text);
    void ClearLog();
    bool ConfirmStopAndQuit();
    void SaveForSessionEnd(QSessionManager &Manager);

    TAppState FState;
    TProjectRunner FRunner;
    TRunController FRun;
    std::unique_ptr<TProjectEditor> FEditor;
    std::unique_ptr<TMainActions> FActions;
    std::unique_ptr<TChangeListener> FProjectsListener, FRegisterListener;
    QTabWidget *FPages;
    TProjectsPage *FProjectsPage;
    TZIPFilesPage *FZIPFilesPage;
    TLogPage *FLogPage;
    TAboutPage *FAboutPage;
    TRunPanel *FRunPanel;
    QLabel *FStatusLabel;
    QLabel *FScheduleLabel;
    QLabel *FLastBatchLabel;
    QProgressBar *FBusy;
    QTimer FTimer1;
    QTimer FSaveTimer;
    QTimer FMergeTimer;
    QFileSystemWatcher *FWatcher;

    QString FBaseTitle;
    QDateTime FWaitingUntil;     // valid while a schedule waits
    QString FFailedBatch;        // the closing line of a failed batch, until the next one
    bool FCloseAfterRun = false; // "-close": close when the command-line run succeeded
    bool FStartProjectResult = false;
    bool FShownOnce = false;
    bool FQuitForSignal = false;
    bool FMerging = false; // changes come from other processes: no save for them
    QString FLastSaveError;
    std::unique_ptr<TStateSave> FSave;    // a save whose file work runs, until FinishSave
    std::unique_ptr<TFileWork> FSaveWork; // and that work
    std::exception_ptr FSaveFailure;      // of file work finished by an event served
    bool FSaving = false;                 // a save runs (Save is on the stack)
    bool FSaveAgain = false;              // and the delay ran out meanwhile
    bool FMergeAfterSave = false;         // and the state files changed meanwhile
    bool FCloseAfterSave = false;         // and a close was asked for meanwhile
    // Why the state may not be saved over the files; empty when it may.
    QString FLoadError;
    std::unique_ptr<TAppState> FLoaded;   // the state being loaded, until FinishLoad
    TZIPListPresort FLoadedOrder;         // and the order of its register
    std::unique_ptr<TFileWork> FLoadWork; // its loading (after FLoaded: it goes first)
    QList<QAction *> FHeldActions;        // commands disabled while loading
    bool FLoadShown = false;              // AfterLoadShown ran
    // The size and place of the window when it is neither maximised nor minimised.
    QSize FNormalSize;
    QPoint FNormalPos;
    bool FHasLayout = false; // window.ini held a layout at start
    // The column widths window.ini held (projects, register), applied again once loaded.
    std::pair<QList<int>, QList<int>> FStartColumns;
};

// The main window: the pages "Projects", "ZIP Files", "Log" and "About", the run
// panel and the status line. It owns the program's state (projects, register, saved
// window fields), loads it when created and saves it when a batch starts, when a run
// ends and when the window closes, and it is the owner's side of the run relay:
// log lines arrive in batches from the worker's queue on the GUI thread (one change of
// the log page per batch), the status text is copied under a lock and shown by a
// 200 ms timer.
//
// Runs: "Create ZIP Files" starts one batch worker (now, daily or every N minutes);
// "-start NAMES" starts one command-line worker when the window is first shown, and
// "-close" closes the window after it when every named project succeeded. At most one
// worker exists. While it runs, the commands that would change the projects are
// disabled (the worker reads them); the rest of the window stays usable.
//
// Closing while a worker runs asks whether to stop and quit; stopping keeps the event
// loop running (so the worker's hand-overs are served) until the worker has ended,
// then saves and closes.
//
// Thread: the GUI thread only, except the TRunHost calls a worker makes.
#pragma once

#include "runner/project_run.h"
#include "runner/schedule.h"
#include "runner/worker.h"
#include "startup/app_state.h"
#include "ui/bw_form.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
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

    // Loads the state from the files that start-up located (SettingsLocation). A file
    // that cannot be read is reported when the window is shown, and the state is then
    // never saved over it.
    explicit TBWMainForm(QWidget *Parent = nullptr);
    ~TBWMainForm() override;

    // Replaces the project editor (tests put in one without a modal dialog).
    void SetProjectEditor(std::unique_ptr<TProjectEditor> Editor);

    // "Create ZIP Files" and "Stop".
    void CreateZIPFilesButtonClick();
    void StopButtonClick();
    // The shown handler's "-start": runs the named projects with the output folder.
    void StartFromCommandLine();
    // Puts the controls into the state and saves both files; false (after an error
    // box naming the file) when that failed or the state may not be saved. The file
    // work runs on another thread while this one serves events (not the user's input);
    // a save asked for meanwhile follows when it is done.
    bool SaveSettings();

    bool Running() const { return FWorker != nullptr; }
    // The result of the last command-line run (false before one ended).
    bool StartProjectResult() const { return FStartProjectResult; }

    // TRunHost
    void LogMsg(const QString &AMsg) override;
    void LogFailureMsg(const QString &AMsg) override;
    void LogLines(const std::vector<TLogLine> &Lines) override;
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
    QProgressBar &BusyIndicator() const { return *FBusy; }

  protected:
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;

  private:
    void BuildLayout();
    QWidget *BuildStatusLine();
    void LoadState();
    void LoadControls();
    void ConnectActions();
    void StartWorker(TBWThread *Worker);
    void SetRunning(bool Running);
    void OnRunCompleted();
    void OnCreateZIPFilesCompleted(TBWThread &Thread);
    void OnStartProjectCompleted(TBWThread &Thread);
    void Timer1Timer();
    void LogLine(const QString &AMsg, bool Failure);
    void FollowRunState(const QString &AMsg);
    void ClearLog();
    bool ConfirmStopAndQuit();

    TAppState FState;
    TProjectRunner FRunner;
    std::unique_ptr<TProjectEditor> FEditor;
    std::unique_ptr<TMainActions> FActions;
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

    TBWThread *FWorker = nullptr;
    TExportPeriod FRunPeriod = TExportPeriod::Now;
    bool FStopRequested = false;
    bool FQuitAfterRun = false;
    bool FStartProjectResult = false;
    bool FShownOnce = false;
    // Why the state may not be saved over the files; empty when it may.
    QString FLoadError;
    bool FSaving = false;    // a save's file work runs
    bool FSaveAgain = false; // and another save was asked for meanwhile
};

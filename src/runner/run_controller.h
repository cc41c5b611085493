// The one owner of a run, for the window and the headless runner alike: it starts the
// worker (a batch of the checked projects on a schedule, or the projects named after
// "-start"), passes "Stop" on, remembers whether the program quits once the run has
// ended, and hands the run's summary to the owner when the worker has ended.
//
//   TRunController Run(Host, Runner);          // lives as long as the lists and host
//   Run.OnCompleted = [&](const TRunSummary &S) { ... };
//   Run.StartBatch(OutDir, Schedule);          // or StartNamed(Names, OutDir)
//   ...
//   Run.Stop();                                // "Stop", Ctrl-C, a TERM signal
//
// The events of the run (run_events.h) reach the host's RunEvent in their place among
// the log lines; OnCompleted runs after the last of them.
//
// Thread: the owner's (the thread of Host.Context()) only. The owner's thread must run
// its event loop while a run goes on: the worker hands its steps over to it.
#pragma once

#include "records/run_schedule.h"
#include "runner/run_events.h"
#include "runner/worker.h"

#include <QString>

#include <functional>

class TProjectRunner;

// A worker thread whose body returns the summary of its run; the completion handler
// receives it on the owner's thread.
class TRunThread : public TBWThread
{
  public:
    using TBody = std::function<TRunSummary(TBWWorker &)>;
    using TEnded = std::function<void(const TRunSummary &)>;

    TRunThread(TRunHost &Host, TBody Body, TEnded OnEnded);

  protected:
    void Body() override;

  private:
    TBody FBody;
    TRunSummary FSummary;
};

class TRunController
{
  public:
    // Host and Runner outlive the controller.
    TRunController(TRunHost &Host, TProjectRunner &Runner);
    // A run still going on is stopped and waited for (serving the owner's events), so
    // that the worker never outlives the lists it works on.
    ~TRunController();
    TRunController(const TRunController &) = delete;
    TRunController &operator=(const TRunController &) = delete;

    // Starts a run; nothing happens while one goes on. The stop request and the quit
    // flag are cleared first.
    void StartBatch(const QString &OutDir, const TSchedule &Schedule);
    void StartNamed(const QString &Names, const QString &OutDir);

    bool Running() const { return FWorker != nullptr; }
    // The running batch follows a schedule (every day, every N minutes).
    bool RunsSchedule() const { return Running() && FPeriod != TExportPeriod::Now; }
    // Asks the run to stop (the file being stored is finished, the archive saved).
    void Stop();
    bool StopRequested() const { return FStopRequested; }
    // The program ends once the run has ended (closing during a run, a TERM signal).
    void SetQuitAfterRun() { FQuitAfterRun = true; }
    bool QuitAfterRun() const { return FQuitAfterRun; }
    // Serves the owner's events until the worker has ended.
    void WaitForEnd();

    // On the owner's thread once the worker has ended, with the run's summary.
    std::function<void(const TRunSummary &)> OnCompleted;
    // The summary of the last run that ended.
    const TRunSummary &LastSummary() const { return FLastSummary; }

  private:
    void Start(TExportPeriod Period, TRunThread::TBody Body);

    TRunHost &FHost;
    TProjectRunner &FRunner;
    TRunThread *FWorker = nullptr;
    TExportPeriod FPeriod = TExportPeriod::Now;
    bool FStopRequested = false;
    bool FQuitAfterRun = false;
    TRunSummary FLastSummary;
};

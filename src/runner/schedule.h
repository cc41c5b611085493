// Batch and command-line runs: the schedule loop behind "Create ZIP Files" and the run
// of the projects named after "-start", each on its own worker thread.
//
// How the window (or the headless runner) starts a run, all on its own thread:
//
//   TProjectRunner Runner(Projects, Register);   // lives as long as the lists
//   Host.SetTerminated(false);                   // Host: the window's TRunHost
//   auto *T = new TCreateZIPFilesThread(Host, OnCompleted, Runner, OutDir, Schedule);
//   // or: new TStartProjectThread(Host, OnCompleted, Runner, Names, OutDir);
//   T->Start();                                  // the thread deletes itself after
//                                                // OnCompleted has run
// "Stop" is Host.SetTerminated(true). At most one worker runs at a time; the window keeps
// the lists, the runner and the host alive until OnCompleted has run (closing the window
// during a run sets the stop request and waits for the completion).
//
// What crosses between the threads, through the blocking hand-over (the worker waits
// while the owner's thread does it, between two of the owner's events, after every line
// logged before):
// - At the start of each batch, and once when a command-line run starts, the worker takes
//   copies of the projects it will run: the checked ones of the visible list in visible
//   order, or the named ones. Edits, replacements and deletions that the owner makes
//   meanwhile do not reach a batch that has started; the next batch takes them.
// - A version a run settles goes back at once and is set on the listed project with the
//   same identity (TZIPProject::Id, kept by the editor's copy), if it is still listed;
//   the list tells its listeners (RowsChanged). A deleted project's version is dropped.
// - Each archive a run creates becomes a register entry added on the owner's thread
//   (TOutZIPFileList::AddFile; the register tells its listeners).
// - Log lines are queued and arrive in batches through TRunHost::LogLines on the owner's
//   thread, without the worker waiting for them; the status text is read with
//   TRunHost::CurrentStatus from a timer.
#pragma once

#include "records/run_schedule.h"
#include "runner/project_run.h"
#include "runner/worker.h"

#include <QDateTime>
#include <QString>

// Whether a batch is due now, and the time it is (or was) due. LastBatch is invalid
// before the first batch. Throws ERunError when the daily hour or minute cannot form a
// time of day.
struct TBatchDecision {
    bool Due = false;
    QDateTime Next;
};
TBatchDecision DecideBatch(const TSchedule &Schedule, const QDateTime &Now,
                           const QDateTime &LastBatch);

// The batch and schedule loop: runs the checked projects of the visible list now, every
// day at DayHour:DayMinute, or every MinutesPeriod minutes, until the stop request.
// A failure ends the loop; it always ends with the log line "Completed.".
void CreateZIPFiles(TProjectRunner &Runner, const QString &OutDir, const TSchedule &Schedule,
                    TBWWorker &AThread);

class TCreateZIPFilesThread : public TBWThread
{
  public:
    TCreateZIPFilesThread(TRunHost &Host, TCompletion AOnTerminate, TProjectRunner &Runner,
                          const QString &OutDir, const TSchedule &Schedule);

  protected:
    void Body() override;

  private:
    TProjectRunner &FRunner;
    QString FOutDir;
    TSchedule FSchedule;
};

class TStartProjectThread : public TBWThread
{
  public:
    TStartProjectThread(TRunHost &Host, TCompletion AOnTerminate, TProjectRunner &Runner,
                        const QString &ProjectName, const QString &OutDir);
    bool StartProjectResult() const { return FStartProjectResult; }

  protected:
    void Body() override;

  private:
    TProjectRunner &FRunner;
    QString FProjectName;
    QString FOutDir;
    bool FStartProjectResult = false;
};

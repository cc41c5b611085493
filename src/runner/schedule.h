// Batch and command-line runs: the schedule loop behind "Create ZIP Files" and the run
// of the projects named after "-start", each on its own worker thread.
//
// The window and the headless runner start both through TRunController
// (run_controller.h), which owns the worker; at most one runs at a time, and the lists,
// the runner and the host stay alive until it has ended.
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
// "24:00 is not a valid time of day."
QString NoSuchTimeMessage(int DayHour, int DayMinute);

TBatchDecision DecideBatch(const TSchedule &Schedule, const QDateTime &Now,
                           const QDateTime &LastBatch);

// The batch and schedule loop: runs the checked projects of the visible list now, every
// day at DayHour:DayMinute, or every MinutesPeriod minutes, until the stop request.
// Each batch ends with its closing line (TRunSummary::ClosingLine) and a waiting line
// follows it until the next one is due. A failure ends the loop. The run ends with the
// closing line of its last batch, or "Stopped." when it was stopped while waiting; the
// result is that last summary. Reports the events of run_events.h on the way.
TRunSummary CreateZIPFiles(TProjectRunner &Runner, const QString &OutDir, const TSchedule &Schedule,
                           TBWWorker &AThread);

// What a run reports besides its log lines: typed events (a batch started, the schedule
// waits, a project started or ended, a batch or the whole run ended) and the summary of
// a batch with its closing line. The front ends follow a run through these events
// alone, never by reading its log text, so that rewording a line breaks nothing.
//
// Events travel in the same queue as the log lines (TRunHost::QueueLine), so the owner
// sees each one after every line logged before it and before every line after it.
//
// Thread: values; made on the worker, read on the owner's thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// The outcome of one batch of projects, or of a whole run.
struct TRunSummary {
    int Projects = 0;     // the projects the batch started (a name not found counts)
    QStringList Failed;   // the names of those that failed, in the order they ran
    bool Stopped = false; // "Stop" came before the end
    // A failure outside any project (a schedule that could not go on); empty when none.
    QString Error;

    bool Succeeded() const { return Failed.isEmpty() && !Stopped && Error.isEmpty(); }
    bool HasFailures() const { return !Failed.isEmpty() || !Error.isEmpty(); }

    // The line that ends the batch in the log, the status line and the headless
    // runner's output: "Stopped." after "Stop"; "Completed with failures: N of M
    // projects failed (A, B)." when a project failed; "Failed." when the run itself
    // failed outside any project; "Completed." when everything succeeded.
    QString ClosingLine() const;
};

struct TRunEvent {
    enum class TKind {
        BatchStarted,   // Time: when
        Waiting,        // Time: when the next batch is due
        ProjectStarted, // Project
        ProjectEnded,   // Project, Failed, Reason, EndsBatch
        BatchEnded,     // Summary of the batch
        RunEnded,       // Summary of the run (the last batch's, with Stop and Error)
    };
    TKind Kind = TKind::RunEnded;
    QDateTime Time;
    QString Project;
    bool Failed = false;
    // The failure as the log shows it ("Project "X" not found.", the failure's message,
    // or what made the run incomplete).
    QString Reason;
    // The failure ends the batch (and with it a schedule): the later projects of the
    // batch do not run.
    bool EndsBatch = false;
    TRunSummary Summary;

    // A copy whose texts share no storage with this one, for handing to another thread.
    TRunEvent OwnCopy() const;
};

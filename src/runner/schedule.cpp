/*
 * Drives the batch schedule. A loop asks DecideBatch whether a batch is due, given the schedule,
 * the clock and the due time of the last batch. When one is due, it takes the project copies from
 * the runner and hands them to RunBatch, which runs them in order and logs the batch's closing
 * line. Between batches the loop logs one waiting line and sleeps on the worker until the due time
 * or a stop. A project's failure or an exception ends the loop, and the run's end event is
 * reported last.
 */
#include "runner/schedule.h"

#include "records/zip_project.h"
#include "runner/tags.h"

#include <QTime>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace
{

// Drops seconds and milliseconds but keeps the zone, e.g. 14:07:39.5 becomes 14:07:00.
QDateTime CutToMinute(const QDateTime &Time)
{
    const QTime t = Time.time();
    return QDateTime(Time.date(), QTime(t.hour(), t.minute()), Time.timeZone());
}

struct TBatchEnd {
    TRunSummary Summary;
    bool EndedByFailure = false; // a project's failure ended the batch
};

// One batch: each project with its start line, until a failure ends the batch; then
// the batch's closing line.
TBatchEnd RunBatch(TProjectRunner &Runner, std::vector<TZIPProject> &Batch, const QString &OutDir,
                   TBWWorker &AThread)
{
    TBatchEnd end;
    TRunEvent started;
    started.Kind = TRunEvent::TKind::BatchStarted;
    started.Time = AThread.Now();
    AThread.Report(started);
    for (TZIPProject &project : Batch) {
        const QString line = QLatin1Char('[') + FormatLogTimestamp(AThread.Now()) +
                             QStringLiteral("] Project \"") + project.ProjectName() +
                             QStringLiteral("\"...");
        if (!Runner.RunInBatch(project, line, OutDir, AThread, end.Summary)) {
            end.EndedByFailure = true;
            break;
        }
    }
    // Set after the loop, so a stop that arrives during the last project still marks the summary.
    end.Summary.Stopped = AThread.Terminated();
    LogClosingLine(end.Summary, AThread);
    ReportEnd(TRunEvent::TKind::BatchEnded, end.Summary, AThread);
    return end;
}

} // namespace

QString NoSuchTimeMessage(int DayHour, int DayMinute)
{
    return QStringLiteral("%1:%2 is not a valid time of day.")
        .arg(DayHour)
        .arg(DayMinute, 2, 10, QLatin1Char('0'));
}

TBatchDecision DecideBatch(const TSchedule &Schedule, const QDateTime &Now,
                           const QDateTime &LastBatch)
{
    const int DayHour = Schedule.DayHour, DayMinute = Schedule.DayMinute;
    TBatchDecision d;
    switch (Schedule.Period) {
    case TExportPeriod::EveryDay: {
        const QTime at(DayHour, DayMinute);
        if (!at.isValid())
            throw ERunError(NoSuchTimeMessage(DayHour, DayMinute));
        d.Next = QDateTime(Now.date(), at, Now.timeZone());
        // A time that a clock change skips today: the first moment after the gap.
        if (!d.Next.isValid())
            d.Next = QDateTime(Now.date(), QTime(0, 0), Now.timeZone())
                         .addSecs(qint64(DayHour) * 3600 + qint64(DayMinute) * 60);
        // LastBatch holds an earlier due time, so once a batch has run today the next one is
        // tomorrow. Otherwise it is due as soon as Now reaches today's time: a 15:00 start on a
        // 09:00 schedule with no batch today runs at once.
        if (LastBatch.isValid() && LastBatch.date() == Now.date()) {
            d.Next = d.Next.addDays(1);
            d.Due = false;
        } else {
            d.Due = Now >= d.Next;
        }
        break;
    }
    case TExportPeriod::MinutesPeriod:
        d.Next = CutToMinute(Now);
        if (!LastBatch.isValid()) {
            d.Due = true;
        } else {
            // abs keeps a clock set backwards from blocking the schedule. The division truncates:
            // 299 s gives 4 minutes, so a period of 5 is not yet due.
            const qint64 minutes = std::abs(LastBatch.secsTo(Now)) / 60;
            d.Due = minutes >= Schedule.MinutesPeriod;
            if (!d.Due)
                d.Next = LastBatch.addSecs(qint64(Schedule.MinutesPeriod) * 60);
        }
        break;
    // Always due; the loop leaves after this single pass.
    case TExportPeriod::Now:
        d.Next = CutToMinute(Now);
        d.Due = true;
        break;
    }
    return d;
}

TRunSummary CreateZIPFiles(TProjectRunner &Runner, const QString &OutDir, const TSchedule &Schedule,
                           TBWWorker &AThread)
{
    // Invalid until the first due decision, then that decision's Next rather than the actual start
    // time.
    QDateTime lastBatch;
    // Keeps the waiting line to one per gap between batches; a due batch re-arms it.
    bool waitMessage = true;
    TRunSummary run;     // the last batch's
    bool closed = false; // the last line logged closes a batch
    try {
        while (!AThread.Terminated()) {
            const QDateTime now = AThread.Now();
            // May throw ERunError for an impossible daily time, which ends the run with an error
            // summary below.
            const TBatchDecision d = DecideBatch(Schedule, now, lastBatch);
            if (d.Due) {
                waitMessage = true;
                // The projects checked and shown now; edits made during the batch reach
                // the next one.
                std::vector<TZIPProject> batch = Runner.TakeBatch(AThread);
                const bool ranOne = !batch.empty();
                if (ranOne) {
                    const TBatchEnd end = RunBatch(Runner, batch, OutDir, AThread);
                    run = end.Summary;
                    closed = true;
                    if (end.EndedByFailure)
                        break; // a failure ends the schedule as well
                }
                // Recorded even when no project was checked, so an empty daily batch is not
                // retried until the next day.
                lastBatch = d.Next;
                // Nothing to run: a period of 0 must not turn into a busy loop.
                if (!ranOne && Schedule.Period != TExportPeriod::Now)
                    AThread.Wait(1000);
            } else if (waitMessage) {
                waitMessage = false;
                AThread.Log(QStringLiteral("[%1] Waiting for %2...")
                                .arg(FormatLogTimestamp(now), FormatLogTimestamp(d.Next)));
                TRunEvent waiting;
                waiting.Kind = TRunEvent::TKind::Waiting;
                waiting.Time = d.Next;
                AThread.Report(waiting);
                closed = false;
            }
            if (Schedule.Period == TExportPeriod::Now)
                break;
            if (!d.Due) {
                // Sleep until the due time (the real wait checks again every second),
                // waking at once on "Stop".
                const qint64 untilNext = std::max<qint64>(1, AThread.Now().msecsTo(d.Next));
                AThread.Wait(int(std::min<qint64>(std::numeric_limits<int>::max(), untilNext)));
            }
        }
    } catch (const std::exception &e) {
        AThread.LogException(e);
        // Drops the interrupted batch's counts and keeps only the error; closed is cleared so a
        // closing line is still logged.
        run = TRunSummary();
        run.Error = FormatFailureMessage(QString::fromUtf8(e.what()));
        closed = false;
    }
    // RunBatch has already logged the closing line of a finished batch. A stop while waiting, an
    // error, or a run with nothing to do gets its line here.
    if (!closed) {
        run.Stopped = AThread.Terminated();
        LogClosingLine(run, AThread);
    }
    ReportEnd(TRunEvent::TKind::RunEnded, run, AThread);
    return run;
}

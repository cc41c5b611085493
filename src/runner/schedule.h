// Batch and command-line runs: the schedule loop behind "Create ZIP Files" and the run
// of the projects named after "-start", each on its own worker thread.
#pragma once

#include "runner/project_run.h"
#include "runner/worker.h"

#include <QDateTime>
#include <QString>

enum TExportPeriod { epEveryDay, epMinutesPeriod, epExportNow };

// Whether a batch is due now, and the time it is (or was) due. LastBatch is invalid
// before the first batch. Throws ERunError when the daily hour or minute cannot form a
// time of day.
struct TBatchDecision {
    bool Due = false;
    QDateTime Next;
};
TBatchDecision DecideBatch(TExportPeriod Period, int DayHour, int DayMinute, int MinutesPeriod,
                           const QDateTime &Now, const QDateTime &LastBatch);

// The batch and schedule loop: runs the checked projects of the visible list now, every
// day at DayHour:DayMinute, or every MinutesPeriod minutes, until the stop request.
// A failure ends the loop; it always ends with the log line "Completed.".
void CreateZIPFiles(TProjectRunner &Runner, const QString &OutDir, TExportPeriod ExportPeriod,
                    int ExportDayHour, int ExportDayMinute, int ExportMinutesPeriod,
                    TBWWorker &AThread);

class TCreateZIPFilesThread : public TBWThread
{
public:
    TCreateZIPFilesThread(TRunHost &Host, TCompletion AOnTerminate, TProjectRunner &Runner,
                          const QString &OutDir, TExportPeriod ExportPeriod, int DayHour,
                          int DayMinute, int MinutesPeriod);

protected:
    void Body() override;

private:
    TProjectRunner &FRunner;
    QString FOutDir;
    TExportPeriod FExportPeriod;
    int FExportDayHour, FExportDayMinute, FExportMinutesPeriod;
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

/*
 * Runs one worker at a time for the owner. Start builds a TRunThread around a body that runs the
 * scheduled batch or the named projects. The thread's end handler clears FWorker, keeps the
 * summary and calls OnCompleted. Stop sets the stop flag and the host's terminate flag without
 * waiting. WaitForEnd and the destructor serve the owner's event loop, because the worker's
 * hand-overs run there.
 */
#include "runner/run_controller.h"

#include "runner/project_run.h"
#include "runner/schedule.h"

#include <QCoreApplication>
#include <QEventLoop>

TRunThread::TRunThread(TRunHost &Host, TBody Body, TEnded OnEnded)
    : TBWThread(Host, [this, OnEnded = std::move(OnEnded)](TBWThread &) { OnEnded(FSummary); }),
      FBody(std::move(Body))
{
}

void TRunThread::Body()
{
    FSummary = FBody(*this);
}

TRunController::TRunController(TRunHost &Host, TProjectRunner &Runner)
    : FHost(Host), FRunner(Runner)
{
}

TRunController::~TRunController()
{
    if (!Running())
        return;
    // Nobody is left to hear the end.
    OnCompleted = nullptr;
    Stop();
    WaitForEnd();
}

void TRunController::StartBatch(const QString &OutDir, const TSchedule &Schedule)
{
    Start(Schedule.Period, [this, OutDir, Schedule](TBWWorker &Worker) {
        return CreateZIPFiles(FRunner, OutDir, Schedule, Worker);
    });
}

void TRunController::StartNamed(const QString &Names, const QString &OutDir)
{
    Start(TExportPeriod::Now, [this, Names, OutDir](TBWWorker &Worker) {
        return FRunner.StartProject(Names, OutDir, Worker);
    });
}

void TRunController::Start(TExportPeriod Period, TRunThread::TBody Body)
{
    if (Running())
        return;
    FHost.SetTerminated(false);
    FStopRequested = false;
    FQuitAfterRun = false;
    FPeriod = Period;
    FWorker = new TRunThread(FHost, std::move(Body), [this](const TRunSummary &Summary) {
        // Clearing FWorker first makes Running() false inside OnCompleted, so the handler may
        // start the next run.
        FWorker = nullptr;
        FLastSummary = Summary;
        if (OnCompleted)
            OnCompleted(Summary);
    });
    FWorker->Start();
}

void TRunController::Stop()
{
    if (!Running())
        return;
    FStopRequested = true;
    FHost.SetTerminated(true);
}

void TRunController::WaitForEnd()
{
    // The worker's hand-overs need this thread's event loop: wait by serving events,
    // never by blocking.
    QEventLoop loop;
    while (Running())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

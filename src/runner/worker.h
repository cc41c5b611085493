// Workers and the log relay.
//
// A run executes on a worker thread. It reports through a `TBWWorker`: log lines go
// into the host's queue, which the thread that owns the records (the window thread, or
// the headless runner's main thread) drains in batches, so lines keep their order while
// the worker goes on; hand-overs of records wait for the owner, after every earlier
// line; status texts are only copied under a lock; the stop request is one atomic
// value. The runner code talks to the `TBWWorker` interface alone and never knows
// whether a window or a console sits on the other side.
#pragma once

#include "runner/run_events.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One log line, or one event of the run, on its way from a worker to the owner's thread.
struct TLogLine {
    enum TKind { lkPlain, lkFailure, lkProgress, lkEvent };
    TKind Kind = lkPlain;
    QString Text; // as shown (control characters escaped); empty for lkEvent, may be for lkProgress
    qint64 Progress = 0, Min = 0, Max = 100;  // lkProgress only
    std::shared_ptr<const TRunEvent> Event{}; // lkEvent only
};

// The owner's side of the relay: implemented by the headless runner now and by the
// main window later. Everything but `StatusMsg` and `Terminated` runs on the owner's
// thread.
class TRunHost
{
  public:
    virtual ~TRunHost() = default;

    // One log line, on the owner's thread. An empty message is dropped by the caller.
    virtual void LogMsg(const QString &AMsg) = 0;
    // One log line that reports a failure, on the owner's thread: shown as LogMsg
    // shows it unless the host marks such lines (the text stays the same).
    virtual void LogFailureMsg(const QString &AMsg) { LogMsg(AMsg); }
    // One event of the run (run_events.h), on the owner's thread, in its place among the
    // log lines. Nothing by default.
    virtual void RunEvent(const TRunEvent &Event) { (void)Event; }
    virtual void SetProgress(qint64 AProgress, qint64 AMin, qint64 AMax);
    void LogProgressMsg(const QString &AMsg, qint64 AProgress, qint64 AMin, qint64 AMax);
    // One batch of queued lines, in the order they were logged, on the owner's thread.
    // The default hands each to LogMsg, LogFailureMsg, SetProgress or RunEvent; a host
    // that shows many lines at once better overrides it, and hands the events to
    // RunEvent in their place. It must not run the event loop.
    virtual void LogLines(const std::vector<TLogLine> &Lines);

    // Any thread: queues Line for the owner's thread and returns; one queued wake-up
    // serves every line that arrives before the owner drains. Called on the owner's
    // thread, the line (after every queued one) is shown at once. When the owner is
    // MaxQueuedLines behind, the caller waits for it to drain: lines are never dropped,
    // and the queue's memory stays the same whatever the length of the run.
    // Precondition: the owner's thread runs its event loop (or DrainLog) meanwhile.
    void QueueLine(TLogLine Line);
    // Owner's thread: shows every queued line now (LogLines). Hand-overs and a worker's
    // completion call it first, so that they come after every line logged before them.
    void DrainLog();
    static constexpr size_t MaxQueuedLines = 4096;
    // The least time between two drains by wake-up: lines that come faster are
    // gathered into one batch (one wake-up, one write, one repaint).
    static constexpr int DrainIntervalMs = 40;

    // Any thread: the latest status text, shown by the owner when it likes.
    void StatusMsg(const QString &AMsg);
    QString CurrentStatus() const;

    // The stop request: written by the owner, read by the worker.
    bool Terminated() const { return FTerminated.load(); }
    void SetTerminated(bool Value);

    // Counters of the running worker (any thread), for a live status display.
    void CountStoredFile(qint64 Bytes);
    qint64 StoredFiles() const { return FStoredFiles.load(); }
    qint64 BytesRead() const { return FBytesRead.load(); }

    // Sleeps at most Ms milliseconds, waking at once when the stop request is set.
    virtual void WaitForStop(int Ms);

    // The object whose thread owns the records; hand-overs run there.
    virtual QObject *Context() = 0;

  protected:
    // The latest progress triple (no display of its own).
    qint64 FProgressValue = 0, FProgressMin = 0, FProgressMax = 100;

  private:
    mutable QMutex FStatusCS;
    QString FStatusMsg;
    std::atomic<bool> FTerminated{false};
    std::atomic<qint64> FStoredFiles{0};
    std::atomic<qint64> FBytesRead{0};
    // The standard library's, so that ThreadSanitizer sees the wait and the wake.
    std::mutex FWaitLock;
    std::condition_variable FWake;

    void PostDrain();
    void DrainWhenDue();
    std::mutex FQueueLock;
    std::condition_variable FQueueRoom;
    std::vector<TLogLine> FQueue;
    bool FDrainPosted = false;         // a wake-up is on its way to the owner (under FQueueLock)
    bool FDraining = false;            // owner's thread only: LogLines is running
    bool FDrainAgain = false;          // owner's thread only: a wake-up came during LogLines
    QElapsedTimer FLastDrain;          // owner's thread only
    std::vector<TLogLine> FSpareLines; // owner's thread only: empty, with room
};

class TStorePipeline;

// What a run needs of its worker. The clock is part of it so that schedule decisions
// can be tested with a simulated day.
class TBWWorker
{
  public:
    using TClock = std::function<QDateTime()>;

    explicit TBWWorker(TRunHost &Host);
    virtual ~TBWWorker(); // ends the store pipeline's threads

    // Log and status texts reach the host with control characters escaped
    // (ShownName): file names in them can neither fake log lines nor drive a terminal.
    // Log lines are queued (TRunHost::QueueLine): they reach the host later, in order.
    void Log(const QString &AMsg);
    void LogProgress(const QString &AMsg, qint64 AProgress, qint64 AMin, qint64 AMax);
    // A log line that reports a failure (a folder that cannot be made, a file that
    // cannot be stored, a project not found): the host marks it as one.
    void LogFailure(const QString &AMsg);
    // Hands an event of the run to the host, in its place among the log lines.
    void Report(const TRunEvent &Event);
    void StatusMsg(const QString &AMsg);
    // Logs the message of a caught failure (see FormatFailureMessage) as a failure line.
    void LogException(const std::exception &E);
    void LogException(const QString &Message);

    bool Terminated() const { return FHost.Terminated(); }
    void CountStoredFile(qint64 Bytes) { FHost.CountStoredFile(Bytes); }

    // Runs Step on the owner's thread, after every line logged before, and waits until
    // it has run; a failure that Step throws is thrown again here. Called on the
    // owner's thread, Step runs at once (after the queued lines).
    // Precondition: the owner's thread runs its event loop until the worker has ended.
    void HandOver(const std::function<void()> &Step);

    QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTime(); }
    void SetClock(TClock Clock) { FClock = std::move(Clock); }
    // Waits up to Ms for the stop request, on the real clock at most a second at a time:
    // a caller asking for longer checks the clock again (it may have been set meanwhile).
    // A simulated clock replaces it in tests and may jump the whole way.
    std::function<void(int Ms)> Wait;

    TRunHost &Host() { return FHost; }

    // The threads that prepare the files of this worker's runs (store_pipeline.h), kept
    // from one project to the next, so that a batch starts them once rather than per
    // project. Made at the first call, and made anew when a run asks for another shape
    // (a worker count set between two projects). A run leaves nothing pending in it
    // (TStorePipeline::Drop). The worker's thread only.
    TStorePipeline &StorePipeline(int Workers, int MaxJobs);
    // Ends the pipeline's threads, if any; the next StorePipeline starts new ones.
    void EndStorePipeline();

  private:
    TRunHost &FHost;
    TClock FClock;
    std::unique_ptr<TStorePipeline> FPipeline;
    int FPipelineWorkers = 0, FPipelineMaxJobs = 0;
};

// A failure's message as the log shows it: a leading heading line (one that holds
// " at ") is left out, at most 1,023 characters, trailing CR and LF removed, and a
// full stop added unless the text ends in a character at or below ".".
QString FormatFailureMessage(const QString &Message);

// The worker thread base: created with a body and a completion handler; `Start` starts
// it once construction is complete. The completion handler runs on the owner's thread
// after the body has ended and every line it logged has been shown, and the thread
// object is deleted after it.
class TBWThread : public QThread, public TBWWorker
{
  public:
    using TCompletion = std::function<void(TBWThread &)>;

    TBWThread(TRunHost &Host, TCompletion AOnTerminate);
    void Start();

  protected:
    virtual void Body() = 0;

  private:
    void run() override;
    TCompletion FOnTerminate;
    std::atomic<bool> FBodyEnded{false}; // set by the body's thread as its last step
};

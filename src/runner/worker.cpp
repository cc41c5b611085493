#include "runner/worker.h"

#include "runner/shown_name.h"
#include "runner/store_pipeline.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <utility>

void TRunHost::SetProgress(qint64 AProgress, qint64 AMin, qint64 AMax)
{
    FProgressValue = AProgress;
    FProgressMin = AMin;
    FProgressMax = AMax;
}

void TRunHost::LogProgressMsg(const QString &AMsg, qint64 AProgress, qint64 AMin, qint64 AMax)
{
    SetProgress(AProgress, AMin, AMax);
    LogMsg(AMsg);
}

namespace
{

// A text that crosses between the threads is handed over as a copy of its own. A text
// still shared would be freed by whichever thread drops it last, through a reference
// count kept inside Qt's library, where the race checker cannot see it order the two
// threads; copying one line costs less than that doubt.
QString OwnCopy(const QString &Text)
{
    return QString(Text.constData(), Text.size());
}

} // namespace

void TRunHost::LogLines(const std::vector<TLogLine> &Lines)
{
    for (const TLogLine &line : Lines) {
        switch (line.Kind) {
        case TLogLine::lkPlain:
            LogMsg(line.Text);
            break;
        case TLogLine::lkFailure:
            LogFailureMsg(line.Text);
            break;
        case TLogLine::lkProgress:
            SetProgress(line.Progress, line.Min, line.Max);
            if (!line.Text.isEmpty())
                LogMsg(line.Text);
            break;
        case TLogLine::lkEvent:
            if (line.Event)
                RunEvent(*line.Event);
            break;
        }
    }
}

void TRunHost::QueueLine(TLogLine Line)
{
    if (QThread::currentThread() == Context()->thread()) {
        DrainLog();
        LogLines({std::move(Line)});
        return;
    }
    Line.Text = OwnCopy(Line.Text);
    {
        std::unique_lock<std::mutex> lock(FQueueLock);
        // Waiting rather than growing: a run of a million files would otherwise hold its
        // whole log twice while the window is busy. A wake-up is always on its way while
        // the queue holds lines, so the wait ends.
        FQueueRoom.wait(lock, [this] { return FQueue.size() < MaxQueuedLines; });
        FQueue.push_back(std::move(Line));
        if (FDrainPosted)
            return;
        FDrainPosted = true;
    }
    PostDrain();
}

void TRunHost::PostDrain()
{
    QMetaObject::invokeMethod(
        Context(), [this] { DrainWhenDue(); }, Qt::QueuedConnection);
}

void TRunHost::DrainWhenDue()
{
    // While a drain is due later, the wake-up stays pending and the worker posts no other.
    const qint64 since = FLastDrain.isValid() ? FLastDrain.elapsed() : DrainIntervalMs;
    if (since >= DrainIntervalMs)
        DrainLog();
    else
        QTimer::singleShot(int(DrainIntervalMs - since), Context(), [this] { DrainLog(); });
}

void TRunHost::DrainLog()
{
    if (FDraining) {
        // Reached from inside LogLines (an event loop it ran): the outer drain keeps the
        // order and wakes itself again for what is left.
        FDrainAgain = true;
        return;
    }
    // The queue gets the last batch's room back, so that a run of many files does not
    // grow it from nothing after every drain.
    std::vector<TLogLine> batch = std::exchange(FSpareLines, {});
    {
        std::lock_guard<std::mutex> lock(FQueueLock);
        batch.swap(FQueue);
        FDrainPosted = false;
    }
    FQueueRoom.notify_all();
    if (batch.empty())
        return;
    FLastDrain.start();
    FDraining = true;
    try {
        LogLines(batch);
    } catch (...) {
        FDraining = false;
        throw;
    }
    FDraining = false;
    batch.clear();
    FSpareLines = std::move(batch);
    if (std::exchange(FDrainAgain, false))
        PostDrain();
}

void TRunHost::StatusMsg(const QString &AMsg)
{
    QString own = OwnCopy(AMsg);
    QMutexLocker lock(&FStatusCS);
    std::swap(FStatusMsg, own);
}

QString TRunHost::CurrentStatus() const
{
    QMutexLocker lock(&FStatusCS);
    return OwnCopy(FStatusMsg);
}

void TRunHost::SetTerminated(bool Value)
{
    FTerminated.store(Value);
    if (Value) {
        std::lock_guard<std::mutex> lock(FWaitLock);
        FWake.notify_all();
    }
}

void TRunHost::CountStoredFile(qint64 Bytes)
{
    FStoredFiles.fetch_add(1);
    FBytesRead.fetch_add(Bytes);
}

void TRunHost::WaitForStop(int Ms)
{
    std::unique_lock<std::mutex> lock(FWaitLock);
    FWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return FTerminated.load(); });
}

TBWWorker::TBWWorker(TRunHost &Host) : FHost(Host)
{
    Wait = [this](int Ms) { FHost.WaitForStop(std::min(Ms, 1000)); };
}

TBWWorker::~TBWWorker() = default;

TStorePipeline &TBWWorker::StorePipeline(int Workers, int MaxJobs)
{
    if (!FPipeline || FPipelineWorkers != Workers || FPipelineMaxJobs != MaxJobs) {
        FPipeline.reset(); // its threads end before new ones start
        FPipeline = std::make_unique<TStorePipeline>(Workers, MaxJobs);
        FPipelineWorkers = Workers;
        FPipelineMaxJobs = MaxJobs;
    }
    return *FPipeline;
}

void TBWWorker::EndStorePipeline()
{
    FPipeline.reset();
}

void TBWWorker::HandOver(const std::function<void()> &Step)
{
    QObject *context = FHost.Context();
    if (QThread::currentThread() == context->thread()) {
        FHost.DrainLog();
        Step();
        return;
    }
    // The worker waits on its own lock rather than inside Qt (a blocking queued call), so
    // that the order of the hand-over is plain C++ that tools such as ThreadSanitizer
    // see. A failure of Step is raised again on the worker instead of inside the
    // owner's event loop.
    // The worker holds the lock from before posting until its wait releases it, and the
    // owner takes it before Step: so everything the worker did before the hand-over is
    // seen to come first, also by a tool that cannot see inside Qt's event queue.
    std::mutex lock;
    std::condition_variable wake;
    bool done = false;
    std::exception_ptr failure;
    std::unique_lock<std::mutex> guard(lock);
    QMetaObject::invokeMethod(
        context,
        [&] {
            {
                std::lock_guard<std::mutex> posted(lock);
            }
            try {
                FHost.DrainLog();
                Step();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            wake.notify_one();
        },
        Qt::QueuedConnection);
    wake.wait(guard, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void TBWWorker::StatusMsg(const QString &AMsg)
{
    FHost.StatusMsg(ShownName(AMsg));
}

void TBWWorker::Log(const QString &AMsg)
{
    if (AMsg.isEmpty())
        return;
    FHost.QueueLine({TLogLine::lkPlain, ShownName(AMsg)});
}

void TBWWorker::LogProgress(const QString &AMsg, qint64 AProgress, qint64 AMin, qint64 AMax)
{
    FHost.QueueLine({TLogLine::lkProgress, AMsg.isEmpty() ? QString() : ShownName(AMsg), AProgress,
                     AMin, AMax});
}

void TBWWorker::LogFailure(const QString &AMsg)
{
    if (AMsg.isEmpty())
        return;
    FHost.QueueLine({TLogLine::lkFailure, ShownName(AMsg)});
}

void TBWWorker::Report(const TRunEvent &Event)
{
    TLogLine line{TLogLine::lkEvent, QString()};
    line.Event = std::make_shared<const TRunEvent>(Event.OwnCopy());
    FHost.QueueLine(std::move(line));
}

void TBWWorker::LogException(const std::exception &E)
{
    LogException(QString::fromUtf8(E.what()));
}

void TBWWorker::LogException(const QString &Message)
{
    const QString shown = ShownName(FormatFailureMessage(Message));
    if (shown.isEmpty())
        return;
    FHost.QueueLine({TLogLine::lkFailure, shown});
}

QString FormatFailureMessage(const QString &Message)
{
    // The limit counts the heading line too; a character is never cut in half.
    QString text = Message.left(1023);
    if (text.size() == 1023 && text.back().isHighSurrogate())
        text.chop(1);
    // A heading line that names where the failure arose is not for the user.
    const int lineEnd = text.indexOf(QLatin1Char('\n'));
    if (lineEnd >= 0 && text.left(lineEnd).contains(QLatin1String(" at ")))
        text = text.mid(lineEnd + 1);
    while (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}

TBWThread::TBWThread(TRunHost &Host, TCompletion AOnTerminate)
    : TBWWorker(Host), FOnTerminate(std::move(AOnTerminate))
{
    // The completion handler runs on the owner's thread once the body has ended.
    QObject::connect(this, &QThread::finished, Host.Context(), [this] {
        // "finished" is sent while the thread still winds down; it must be gone before
        // the object is deleted. Waiting also makes what the body wrote (its result)
        // visible here; the flag says so to tools that cannot see inside Qt's wait.
        wait();
        FBodyEnded.load(std::memory_order_acquire);
        TBWWorker::Host().DrainLog();
        if (FOnTerminate)
            FOnTerminate(*this);
        deleteLater();
    });
}

void TBWThread::Start()
{
    start();
}

void TBWThread::run()
{
    try {
        Body();
    } catch (const std::exception &e) {
        LogException(e);
    } catch (...) {
        LogException(QStringLiteral("Unknown failure"));
    }
    // On this thread, so that no thread of the run outlives its body.
    EndStorePipeline();
    FBodyEnded.store(true, std::memory_order_release);
}

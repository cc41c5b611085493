/*
 * Tests cover how worker output reaches its host. FormatFailureMessage shapes exception text for
 * the log. TTestWorker sends lines, failures and status text to a host. TBWThread runs Body on a
 * worker thread and queues lines, failures, progress and HandOver callbacks to the owner's thread,
 * delivered in call order with the completion handler last. RecordingHost records every delivered
 * event and batch size and flags any callback made off its context object's thread. RunScript
 * starts a ScriptedThread and spins an event loop until completion quits it.
 */
#include "run_support.h"
#include "runner/schedule.h"
#include "runner/shown_name.h"
#include "support/table_rows.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSemaphore>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;

// Message is the raw exception text; Logged is the line expected in the log.
struct FailureCase {
    const char *Name;
    QString Message;
    QString Logged;
};

class FailureText : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(FailureText, IsShapedForTheLog)
{
    EXPECT_EQ(FormatFailureMessage(GetParam().Message), GetParam().Logged);
}

// The rows fix the rules: a full stop is added unless the text ends in '.' or '!', trailing line
// breaks go first, and a first line ended by a line break is dropped as a heading. At most 1023
// characters are kept before the stop, and the heading counts: "E at 1\n" has 7 characters,
// leaving 1023 - 7 = 1016 x's. In the last row, 1022 x's plus a character of two UTF-16 units
// would be cut inside the character at 1023, so the whole character goes and 1022 x's remain.
const FailureCase FailureCases[] = {
    {"FullStopAdded", QStringLiteral("Disk full"), QStringLiteral("Disk full.")},
    {"ExclamationKept", QStringLiteral("Disk full!"), QStringLiteral("Disk full!")},
    {"FullStopKept", QStringLiteral("Done."), QStringLiteral("Done.")},
    {"TrailingLineBreaksRemoved", QStringLiteral("Broken\r\n"), QStringLiteral("Broken.")},
    {"HeadingLineDropped", QStringLiteral("Exception EFoo in module x at 0040\nReal message"),
     QStringLiteral("Real message.")},
    {"LimitedTo1023", QString(2000, QLatin1Char('x')), QString(1023, QLatin1Char('x')) + "."},
    {"LimitCountsTheHeading", QStringLiteral("E at 1\n") + QString(2000, QLatin1Char('x')),
     QString(1016, QLatin1Char('x')) + "."},
    {"LimitNeverHalvesACharacter",
     QString(1022, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80"),
     QString(1022, QLatin1Char('x')) + "."},
};

// LogException puts the formatted text both in Lines, between its neighbours, and in Failures.
TEST(WorkerLog, FailuresReachTheHostAsFailureLinesInOrder)
{
    TTestHost Host;
    TTestWorker Worker(Host);
    Worker.Log(QStringLiteral("Project \"A\"..."));
    Worker.LogException(std::runtime_error("Disk full"));
    Worker.Log(QStringLiteral("Completed."));
    EXPECT_EQ(Host.Lines,
              (QStringList{QStringLiteral("Project \"A\"..."), QStringLiteral("Disk full."),
                           QStringLiteral("Completed.")}));
    EXPECT_EQ(Host.Failures, QStringList{QStringLiteral("Disk full.")});
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureText, ::testing::ValuesIn(FailureCases), TableRows::RowName);

// The status text goes through the worker like a log line: a file name in it can
// neither break the line nor drive a terminal, and the latest text is the one read.
TEST(StatusText, WorkerStatusReachesTheHostEscapedAndTheLatestWins)
{
    // The first status is replaced by the second. Comparing with ShownName shows that status text
    // is escaped the same way as shown names, which removes the line break and the escape
    // character.
    TTestHost host;
    TTestWorker worker(host);
    worker.StatusMsg(QStringLiteral("Scanning: first"));
    const QString odd = QStringLiteral("Scanning: a\nfake line\x1b[2J.txt");
    worker.StatusMsg(odd);
    EXPECT_EQ(host.CurrentStatus(), ShownName(odd));
    EXPECT_FALSE(host.CurrentStatus().contains(QLatin1Char('\n')));
    EXPECT_FALSE(host.CurrentStatus().contains(QChar(0x1b)));
    EXPECT_TRUE(host.Lines.isEmpty()) << "a status is not a log line";
}

// A worker thread's lines reach the owner's thread in call order; the completion handler runs on
// the owner's thread after the body.
class CountingThread : public TBWThread
{
  public:
    using TBWThread::TBWThread;

  protected:
    // 200 numbered lines, then a throw that must arrive as the failure line "Stopped here.", the
    // 201st line.
    void Body() override
    {
        for (int i = 0; i < 200; ++i)
            Log(QString::number(i));
        throw std::runtime_error("Stopped here");
    }
};

TEST(WorkerThread, LinesArriveInOrderOnTheOwnerThreadThenCompletion)
{
    QThread *ownerThread = QThread::currentThread();
    bool wrongThread = false;
    // Any LogMsg call made on a thread other than the owner's sets the flag the test checks
    // afterwards.
    class Host : public TTestHost
    {
      public:
        QThread *Owner = nullptr;
        bool *Wrong = nullptr;
        void LogMsg(const QString &AMsg) override
        {
            if (QThread::currentThread() != Owner)
                *Wrong = true;
            TTestHost::LogMsg(AMsg);
        }
    } h;
    h.Owner = ownerThread;
    h.Wrong = &wrongThread;

    QEventLoop loop;
    bool completed = false;
    // The handler records whether it ran on the owner's thread and ends the loop the test is
    // waiting in.
    auto *t = new CountingThread(h, [&](TBWThread &) {
        completed = QThread::currentThread() == ownerThread;
        loop.quit();
    });
    t->Start();
    // Queued lines are delivered only while this loop runs; without it nothing would reach the
    // host.
    loop.exec();

    ASSERT_TRUE(completed);
    EXPECT_FALSE(wrongThread);
    // ASSERT rather than EXPECT, so the indexing below stays in range.
    ASSERT_EQ(h.Lines.size(), 201);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(h.Lines[i], QString::number(i));
    EXPECT_EQ(h.Lines.last(), QStringLiteral("Stopped here."));
}

// Everything the owner's side is given, in the order it is given: lines, failure
// lines, progress, hand-over steps, completion, and the size of every batch.
class RecordingHost : public TRunHost
{
  public:
    // One call per delivered batch. The size is recorded before the base splits the batch into the
    // per-line calls recorded below.
    void LogLines(const std::vector<TLogLine> &Lines) override
    {
        Batches.push_back(int(Lines.size()));
        TRunHost::LogLines(Lines);
    }
    void LogMsg(const QString &AMsg) override { Record(QStringLiteral("line ") + AMsg); }
    void LogFailureMsg(const QString &AMsg) override { Record(QStringLiteral("failure ") + AMsg); }
    // Only the value and the maximum are recorded; the minimum is passed on to the base untouched.
    void SetProgress(qint64 AProgress, qint64 AMin, qint64 AMax) override
    {
        Record(QStringLiteral("progress %1/%2").arg(AProgress).arg(AMax));
        TRunHost::SetProgress(AProgress, AMin, AMax);
    }
    void Record(const QString &Event)
    {
        // Sticky: once any event is recorded off the context's thread, the flag stays true.
        OffThread = OffThread || QThread::currentThread() != FContext.thread();
        Events.append(Event);
    }
    // The context object lives on the thread that built the host (the test's thread), which makes
    // that the owner's thread.
    QObject *Context() override { return &FContext; }

    QStringList Events;
    std::vector<int> Batches;
    bool OffThread = false;

  private:
    QObject FContext;
};

class ScriptedThread : public TBWThread
{
  public:
    ScriptedThread(RecordingHost &Host, TCompletion OnEnd,
                   std::function<void(ScriptedThread &)> Script)
        : TBWThread(Host, std::move(OnEnd)), FHost(Host), FScript(std::move(Script))
    {
    }
    void Step(const QString &Name)
    {
        // Name is captured by value because the callback runs later, on the owner's thread.
        HandOver([this, Name] { FHost.Record(QStringLiteral("step ") + Name); });
    }

  protected:
    void Body() override { FScript(*this); }

  private:
    RecordingHost &FHost;
    std::function<void(ScriptedThread &)> FScript;
};

// Runs Script on a worker thread; Before runs on the owner's thread before its event
// loop serves the worker.
void RunScript(RecordingHost &Host, std::function<void(ScriptedThread &)> Script,
               const std::function<void()> &Before = {})
{
    // Start comes before Before and the loop after it, so everything the worker sends while Before
    // runs waits in the queue.
    QEventLoop loop;
    auto *t = new ScriptedThread(
        Host,
        [&](TBWThread &) {
            Host.Record(QStringLiteral("completed"));
            loop.quit();
        },
        std::move(Script));
    t->Start();
    if (Before)
        Before();
    loop.exec();
}

// The expected order follows the call order exactly. LogProgress with text records progress before
// its line, and LogProgress with empty text records progress only. The final throw becomes the
// last failure line, ahead of "completed".
TEST(LogQueue, LinesFailuresProgressAndHandOversKeepTheirOrderAcrossBatches)
{
    RecordingHost host;
    QSemaphore queued;
    bool queuedWithoutOwner = false;
    RunScript(
        host,
        [&](ScriptedThread &w) {
            for (int i = 0; i < 10; ++i)
                w.Log(QStringLiteral("a%1").arg(i));
            queued.release();
            w.Step(QStringLiteral("version"));
            w.LogException(std::runtime_error("Disk full"));
            w.LogProgress(QStringLiteral("half"), 5, 0, 10);
            w.LogProgress(QString(), 6, 0, 10);
            w.Log(QStringLiteral("b"));
            w.Step(QStringLiteral("register"));
            w.Log(QStringLiteral("Completed."));
            throw std::runtime_error("Stopped here");
        },
        // The owner serves nothing until the worker has logged ten lines: logging does
        // not wait for the owner.
        [&] { queuedWithoutOwner = queued.tryAcquire(1, 10000); });

    EXPECT_TRUE(queuedWithoutOwner);
    EXPECT_FALSE(host.OffThread);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QStringLiteral("line a%1").arg(i);
    expected << QStringLiteral("step version") << QStringLiteral("failure Disk full.")
             << QStringLiteral("progress 5/10") << QStringLiteral("line half")
             << QStringLiteral("progress 6/10") << QStringLiteral("line b")
             << QStringLiteral("step register") << QStringLiteral("line Completed.")
             << QStringLiteral("failure Stopped here.") << QStringLiteral("completed");
    EXPECT_EQ(host.Events, expected);
    ASSERT_FALSE(host.Batches.empty());
    // The ten lines queued before the owner's loop started arrive in a single LogLines call.
    EXPECT_EQ(host.Batches.front(), 10) << "the lines queued meanwhile come as one batch";
}

TEST(LogQueue, AWorkerFarAheadOfItsOwnerWaitsInsteadOfGrowingTheQueue)
{
    RecordingHost host;
    // More than three times the queue bound, and the owner sleeps 300 ms before serving. A worker
    // that never blocked would fill the queue beyond MaxQueuedLines, which the batch-size check
    // forbids.
    const int count = int(TRunHost::MaxQueuedLines) * 3 + 5;
    RunScript(
        host,
        [&](ScriptedThread &w) {
            for (int i = 0; i < count; ++i)
                w.Log(QString::number(i));
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });

    // Every line plus the closing "completed", in order.
    ASSERT_EQ(host.Events.size(), count + 1);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(host.Events[i], QStringLiteral("line ") + QString::number(i));
    EXPECT_EQ(host.Events.last(), QStringLiteral("completed"));
    EXPECT_LE(*std::max_element(host.Batches.begin(), host.Batches.end()),
              int(TRunHost::MaxQueuedLines));
}

TEST(LogQueue, OnTheOwnersThreadQueuedLinesComeFirst)
{
    // A line or hand-over made on the owner's thread while a worker's lines wait in the
    // queue is shown after them.
    RecordingHost host;
    // A TBWWorker on a plain std::thread; the join makes sure its line is already queued before
    // the owner's calls below.
    std::thread other([&] {
        TBWWorker w(host);
        w.Log(QStringLiteral("from the worker"));
    });
    other.join();
    TBWWorker here(host);
    // No event loop runs in this test, so the expected events show that an owner-thread call first
    // delivers the queued line and then acts at once.
    here.HandOver([&] { host.Record(QStringLiteral("step")); });
    here.Log(QStringLiteral("from the owner"));
    EXPECT_EQ(host.Events,
              (QStringList{QStringLiteral("line from the worker"), QStringLiteral("step"),
                           QStringLiteral("line from the owner")}));
}

} // namespace

#include "run_support.h"
#include "runner/schedule.h"
#include "runner/shown_name.h"
#include "support/table_rows.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <stdexcept>

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;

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

// A worker thread hands its lines to the owner's thread in call order and waits for
// each; the completion handler runs on the owner's thread after the body.
class CountingThread : public TBWThread
{
  public:
    using TBWThread::TBWThread;

  protected:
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
    auto *t = new CountingThread(h, [&](TBWThread &) {
        completed = QThread::currentThread() == ownerThread;
        loop.quit();
    });
    t->Start();
    loop.exec();

    ASSERT_TRUE(completed);
    EXPECT_FALSE(wrongThread);
    ASSERT_EQ(h.Lines.size(), 201);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(h.Lines[i], QString::number(i));
    EXPECT_EQ(h.Lines.last(), QStringLiteral("Stopped here."));
}

} // namespace

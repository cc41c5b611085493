// The terminal side of the relay: log lines on their own, never mixed with the live
// status line, which is cleared before each line and redrawn by its timer.
#include "cli/console_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace
{

const QByteArray ClearLine("\r\x1b[K");

// One memory stream for log and status alike, so that their order shows.
class SharedStream
{
  public:
    SharedStream() : FStream(open_memstream(&FBuffer, &FSize)) {}
    ~SharedStream()
    {
        std::fclose(FStream);
        std::free(FBuffer);
    }
    FILE *Stream() const { return FStream; }
    QByteArray Text()
    {
        std::fflush(FStream);
        return QByteArray(FBuffer, qsizetype(FSize));
    }

  private:
    char *FBuffer = nullptr;
    size_t FSize = 0;
    FILE *FStream;
};

// Lets the 200 ms timer draw the status line once.
void WaitForDraw(SharedStream &Out)
{
    const qsizetype Before = Out.Text().size();
    QElapsedTimer Clock;
    Clock.start();
    while (Out.Text().size() == Before && Clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TEST(ConsoleHost, StatusLineIsClearedBeforeEachLogLine)
{
    SharedStream Out;
    TConsoleHost Host(Out.Stream(), Out.Stream());
    Host.StatusMsg(QStringLiteral("Scanning: /src"));
    Host.StartStatusLine();
    WaitForDraw(Out);
    const QByteArray Drawn = Out.Text();
    ASSERT_TRUE(Drawn.startsWith(ClearLine + "Scanning: /src | 0 files")) << Drawn.constData();

    Host.LogMsg(QStringLiteral("Adding a.txt"));
    EXPECT_EQ(Out.Text().mid(Drawn.size()), ClearLine + "Adding a.txt\n");

    // With no status line drawn since, the next line goes out alone.
    Host.LogMsg(QStringLiteral("Completed."));
    EXPECT_EQ(Out.Text().mid(Drawn.size()), ClearLine + "Adding a.txt\nCompleted.\n");

    // Stopping clears a status line that is shown.
    WaitForDraw(Out);
    const qsizetype Shown = Out.Text().size();
    Host.StopStatusLine();
    EXPECT_EQ(Out.Text().mid(Shown), ClearLine);
}

TEST(ConsoleHost, WithoutAStatusStreamOnlyLogLinesAreWritten)
{
    SharedStream Out;
    TConsoleHost Host(Out.Stream(), nullptr);
    Host.StartStatusLine();
    Host.LogMsg(QStringLiteral("two\nlines"));
    Host.LogMsg(QString()); // dropped
    EXPECT_EQ(Out.Text(), QByteArray("two\nlines\n"));
    EXPECT_EQ(Host.CurrentStatus(), QStringLiteral("lines")) << "the status is the last line";
}

TEST(ConsoleHost, ABatchOfQueuedLinesClearsTheStatusOnceAndKeepsItsOrder)
{
    SharedStream Out;
    TConsoleHost Host(Out.Stream(), Out.Stream());
    Host.StatusMsg(QStringLiteral("Scanning: /src"));
    Host.StartStatusLine();
    WaitForDraw(Out);
    const qsizetype Drawn = Out.Text().size();

    Host.LogLines({{TLogLine::lkPlain, QStringLiteral("ZIP: a.txt")},
                   {TLogLine::lkFailure, QStringLiteral("Unable to read \"b.txt\".")},
                   {TLogLine::lkProgress, QString(), 3, 0, 4},
                   {TLogLine::lkProgress, QStringLiteral("two\nlines"), 4, 0, 4}});
    EXPECT_EQ(Out.Text().mid(Drawn),
              ClearLine + "ZIP: a.txt\nUnable to read \"b.txt\".\ntwo\nlines\n");
    EXPECT_EQ(Host.CurrentStatus(), QStringLiteral("lines"));

    // A batch of progress alone writes nothing, not even a cleared status line.
    WaitForDraw(Out);
    const qsizetype Shown = Out.Text().size();
    Host.LogLines({{TLogLine::lkProgress, QString(), 1, 0, 4}});
    EXPECT_EQ(Out.Text().size(), Shown);
    Host.StopStatusLine();
}

/*
 * Tests the batch schedule in two layers. DecideBatch is checked through a table of cases for
 * whether a batch is due and which time it belongs to, and also across a spring clock change and
 * with an out-of-range hour or minute. CreateZIPFiles is then driven over a simulated clock, with
 * projects that have no sources, so only the start lines, the waiting lines and the closing word
 * show. In the looping tests, Stop is pressed through SetTerminated from OnWait or from another
 * thread. The last test uses the real wait instead.
 */
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "run_support.h"
#include "runner/project_run.h"
#include "runner/schedule.h"
#include "support/table_rows.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using TableRows::PrintTo;

// Reads a local time in this fixed format; a text that does not match gives an invalid QDateTime.
QDateTime At(const char *Text)
{
    return QDateTime::fromString(QString::fromLatin1(Text), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// One table row: the schedule (period, daily hour and minute, minutes period), the clock at the
// decision, the last batch's time, and the expected Due and Next.
struct DecisionCase {
    const char *Name;
    TExportPeriod Period;
    int Hour, Minute, Minutes;
    const char *Now;
    const char *Last; // empty: no batch yet
    bool Due;
    const char *Next;
};

class BatchDecision : public ::testing::TestWithParam<DecisionCase>
{
};

TEST_P(BatchDecision, DecidesDueAndNextTime)
{
    const DecisionCase &c = GetParam();
    // An empty Last becomes a default, invalid QDateTime, which DecideBatch takes as no batch so
    // far.
    const QDateTime last = *c.Last ? At(c.Last) : QDateTime();
    const TBatchDecision d = DecideBatch({c.Period, c.Hour, c.Minute, c.Minutes}, At(c.Now), last);
    EXPECT_EQ(d.Due, c.Due);
    // Next is the time the batch belongs to, not the clock: in the first row it is 10:30 although
    // the decision is made at 11:00.
    EXPECT_EQ(d.Next, At(c.Next));
}

// Minutes periods count from the whole minute. A first pass at 14:03:27 belongs to 14:03:00. At
// 14:12:59 only nine whole minutes have passed, so the batch is not due; at 14:13:00 ten have
// passed and it is. After a long batch, at 14:25:10, it is due at once and belongs to 14:25:00.
const DecisionCase DecisionCases[] = {
    {"DailyStartedAfterTimeRunsAtOnce", TExportPeriod::EveryDay, 10, 30, 0, "2026-12-14 11:00:00",
     "", true, "2026-12-14 10:30:00"},
    {"DailyStartedBeforeTimeWaits", TExportPeriod::EveryDay, 10, 30, 0, "2026-12-14 09:00:00", "",
     false, "2026-12-14 10:30:00"},
    {"DailyAfterTodaysBatchWaitsForTomorrow", TExportPeriod::EveryDay, 10, 30, 0,
     "2026-12-14 11:05:00", "2026-12-14 10:30:00", false, "2026-12-15 10:30:00"},
    {"DailyNextDayAtTimeIsDue", TExportPeriod::EveryDay, 10, 30, 0, "2026-12-15 10:30:00",
     "2026-12-14 10:30:00", true, "2026-12-15 10:30:00"},
    {"MinutesFirstPassIsDue", TExportPeriod::MinutesPeriod, 0, 0, 10, "2026-12-14 14:03:27", "",
     true, "2026-12-14 14:03:00"},
    {"MinutesNineWholeMinutesNotDue", TExportPeriod::MinutesPeriod, 0, 0, 10, "2026-12-14 14:12:59",
     "2026-12-14 14:03:00", false, "2026-12-14 14:13:00"},
    {"MinutesTenWholeMinutesDue", TExportPeriod::MinutesPeriod, 0, 0, 10, "2026-12-14 14:13:00",
     "2026-12-14 14:03:00", true, "2026-12-14 14:13:00"},
    {"MinutesLongBatchRunsAgainAtOnce", TExportPeriod::MinutesPeriod, 0, 0, 10,
     "2026-12-14 14:25:10", "2026-12-14 14:03:00", true, "2026-12-14 14:25:00"},
    {"MinutesZeroPeriodBackToBack", TExportPeriod::MinutesPeriod, 0, 0, 0, "2026-12-14 14:03:01",
     "2026-12-14 14:03:00", true, "2026-12-14 14:03:00"},
    {"NowIsAlwaysDue", TExportPeriod::Now, 0, 0, 0, "2026-12-14 14:03:27", "", true,
     "2026-12-14 14:03:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchDecision, ::testing::ValuesIn(DecisionCases),
                         TableRows::RowName);

TEST(BatchDecisionClockChange, DailyTimeInTheSpringGapRunsOnceAfterIt)
{
    // Without time zone data on the system the test is skipped rather than failed.
    const QTimeZone berlin("Europe/Berlin");
    if (!berlin.isValid())
        GTEST_SKIP() << "no time zone data";
    const QDate day(2026, 3, 29); // 02:00 to 03:00 does not exist there
    const QDateTime early(day, QTime(0, 5), berlin);
    // At 00:05 the 02:30 batch is not due yet, and Next must still be a valid time although 02:30
    // does not exist that day.
    const TBatchDecision before = DecideBatch({TExportPeriod::EveryDay, 2, 30, 0}, early, {});
    EXPECT_FALSE(before.Due);
    ASSERT_TRUE(before.Next.isValid());
    const QDateTime after(day, QTime(3, 31), berlin);
    const TBatchDecision due = DecideBatch({TExportPeriod::EveryDay, 2, 30, 0}, after, {});
    EXPECT_TRUE(due.Due);
    // Once the batch at 03:31 is recorded as the last one, a minute later it is not due again, so
    // the day gets one batch.
    EXPECT_FALSE(DecideBatch({TExportPeriod::EveryDay, 2, 30, 0}, after.addSecs(60), due.Next).Due);
}

TEST(BatchDecisionErrors, HourOrMinuteOutOfRangeIsAFailure)
{
    // Hour 24 and minute 60 are the first values past their ranges; each throws ERunError.
    EXPECT_THROW(DecideBatch({TExportPeriod::EveryDay, 24, 0, 0}, At("2026-12-14 09:00:00"), {}),
                 ERunError);
    EXPECT_THROW(DecideBatch({TExportPeriod::EveryDay, 10, 60, 0}, At("2026-12-14 09:00:00"), {}),
                 ERunError);
}

// A host that tells why each real wait ended: "stop" when the stop request woke it,
// "time up" when its time ran out. Each wait is stretched to a minute, so that nothing
// but the wake-up can end it early; WaitBegun lets another thread press "Stop" while
// the worker waits rather than before.
class TWaitRecordingHost : public TTestHost
{
  public:
    void WaitForStop(int) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            // The flag is set under the lock before the notify, so a WaitBegun that starts later
            // still sees it. It stays true, so any later WaitBegun returns at once.
            FWaiting = true;
        }
        FBegun.notify_all();
        // The deadline is taken before the real wait; a wait that returns before it counts as
        // ended by Stop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        TRunHost::WaitForStop(60 * 1000);
        Wakes.push_back(std::chrono::steady_clock::now() < deadline ? "stop" : "time up");
    }
    void WaitBegun()
    {
        std::unique_lock<std::mutex> lock(FLock);
        // The predicate also covers a notify that came before this wait began, and spurious
        // wake-ups.
        FBegun.wait(lock, [this] { return FWaiting; });
    }
    std::vector<std::string> Wakes; // the worker's thread only

  private:
    std::mutex FLock;
    std::condition_variable FBegun;
    bool FWaiting = false;
};

// The loop over a simulated day: projects with no sources run in milliseconds and only
// their start lines show.
class ScheduleLoop : public ::testing::Test
{
  protected:
    // Members are built in declaration order, so Host exists before Worker and the lists exist
    // before Runner. "C" is left unchecked; "B%s" shows in the log as it stands.
    ScheduleLoop() : Worker(Host), Runner(Projects, Register)
    {
        for (const char *name : {"A", "B%s", "C"}) {
            auto p = std::make_unique<TZIPProject>();
            p->SetProjectName(QString::fromLatin1(name));
            p->SetChecked(QByteArray(name) != "C");
            Projects.AddProject(std::move(p));
        }
        // A batch that repeats without waiting would never reach OnWait: stop it, so
        // that the test fails on the lines instead of hanging.
        Host.OnLog = [this](const QString &) {
            // ProjectLines counts start lines only; more than 50 of them means the loop is
            // repeating.
            if (ProjectLines().size() > 50)
                Host.SetTerminated(true);
        };
    }
    // Matches only time-stamped lines whose text after the stamp begins with Project.
    QStringList ProjectLines() const { return Host.Lines.filter(QStringLiteral("] Project")); }

    TWaitRecordingHost Host;
    TTestWorker Worker;
    TZIPProjectList Projects;
    TOutZIPFileList Register;
    TProjectRunner Runner;
};

TEST_F(ScheduleLoop, NowRunsCheckedVisibleProjectsOnceInViewOrder)
{
    Worker.Simulate(At("2026-12-14 09:05:07"));
    // A Now schedule takes no hour or minutes, runs one batch without waiting and skips the
    // unchecked "C".
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::Now, 0, 0, 0}, Worker);
    EXPECT_EQ(Host.Lines, (QStringList{QStringLiteral("[12/14/2026 9:05:07] Project \"A\"..."),
                                       QStringLiteral("[12/14/2026 9:05:07] Project \"B%s\"..."),
                                       QStringLiteral("Completed.")}));
}

TEST_F(ScheduleLoop, DailyWaitsLogsOnceAndRunsAtTheTimeUntilStopped)
{
    Worker.Simulate(At("2026-12-14 09:00:00"));
    // Stopping once the clock passes 10:31 on the second day lets exactly two batches run.
    Worker.OnWait = [&](const QDateTime &now) {
        if (now >= At("2026-12-15 10:31:00"))
            Host.SetTerminated(true);
    };
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::EveryDay, 10, 30, 0}, Worker);

    // One Waiting line for each time waited for, though the simulated waits stop at midnight and
    // so wake more than once before the next day's time.
    ASSERT_EQ(
        Host.Lines.filter(QStringLiteral("Waiting")),
        (QStringList{QStringLiteral("[12/14/2026 9:00:00] Waiting for 12/14/2026 10:30:00..."),
                     QStringLiteral("[12/14/2026 10:30:00] Waiting for 12/15/2026 10:30:00..."),
                     QStringLiteral("[12/15/2026 10:30:00] Waiting for 12/16/2026 10:30:00...")}));
    // Two projects on each of two days, each batch once and at its time.
    EXPECT_EQ(ProjectLines(),
              (QStringList{QStringLiteral("[12/14/2026 10:30:00] Project \"A\"..."),
                           QStringLiteral("[12/14/2026 10:30:00] Project \"B%s\"..."),
                           QStringLiteral("[12/15/2026 10:30:00] Project \"A\"..."),
                           QStringLiteral("[12/15/2026 10:30:00] Project \"B%s\"...")}));
    // Each batch closes before the schedule waits; the run ends as it was stopped.
    EXPECT_EQ(Host.Lines.count(QStringLiteral("Completed.")), 2);
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Stopped."));
}

// Started after today's 0:00, the first batch runs at once; then one batch at each date
// change, none missed and none repeated. (A time of 0:00:00 shows as the date alone.)
TEST_F(ScheduleLoop, DailyAtMidnightRunsAtOnceThenOnceAtEachDateChange)
{
    // 23:59:30 is after today's 0:00, so the first batch runs at once. The simulated wait then
    // ends exactly at midnight, when the next batch is due.
    Worker.Simulate(At("2026-12-14 23:59:30"));
    Worker.OnWait = [&](const QDateTime &now) {
        // Stopping at 0:01 on the 16th lets that day's batch run before the loop ends.
        if (now >= At("2026-12-16 00:01:00"))
            Host.SetTerminated(true);
    };
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::EveryDay, 0, 0, 0}, Worker);

    EXPECT_EQ(ProjectLines(),
              (QStringList{QStringLiteral("[12/14/2026 23:59:30] Project \"A\"..."),
                           QStringLiteral("[12/14/2026 23:59:30] Project \"B%s\"..."),
                           QStringLiteral("[12/15/2026] Project \"A\"..."),
                           QStringLiteral("[12/15/2026] Project \"B%s\"..."),
                           QStringLiteral("[12/16/2026] Project \"A\"..."),
                           QStringLiteral("[12/16/2026] Project \"B%s\"...")}));
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Stopped."));
}

TEST_F(ScheduleLoop, EveryTenMinutesCountsFromTheWholeMinute)
{
    Worker.Simulate(At("2026-12-14 14:03:27"));
    // Stopping at 14:25 lets the batches of 14:03, 14:13 and 14:23 run, each with two projects.
    Worker.OnWait = [&](const QDateTime &now) {
        if (now >= At("2026-12-14 14:25:00"))
            Host.SetTerminated(true);
    };
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::MinutesPeriod, 0, 0, 10},
                   Worker);
    const QStringList starts = ProjectLines();
    ASSERT_EQ(starts.size(), 6);
    EXPECT_TRUE(starts[0].startsWith(QStringLiteral("[12/14/2026 14:03:27]")));
    EXPECT_TRUE(starts[2].startsWith(QStringLiteral("[12/14/2026 14:13:00]")));
    EXPECT_TRUE(starts[4].startsWith(QStringLiteral("[12/14/2026 14:23:00]")));
}

TEST_F(ScheduleLoop, ZeroMinutesWithNothingCheckedWaitsInsteadOfSpinning)
{
    // With nothing checked and a zero period, each pass still waits. Five waits move the clock
    // five seconds in all, and an empty batch logs nothing, not even Completed.
    Projects.UnCheckAll();
    Worker.Simulate(At("2026-12-14 09:00:00"));
    int waits = 0;
    Worker.OnWait = [&](const QDateTime &) {
        if (++waits == 5)
            Host.SetTerminated(true);
    };
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::MinutesPeriod, 0, 0, 0}, Worker);
    EXPECT_EQ(Worker.FNow, At("2026-12-14 09:00:05"));
    EXPECT_EQ(Host.Lines, QStringList{QStringLiteral("Stopped.")});
}

TEST_F(ScheduleLoop, StopWhileWaitingEndsWithStopped)
{
    Worker.Simulate(At("2026-12-14 09:00:00"));
    // Stop on the first wait leaves two lines: the one Waiting line and Stopped.
    Worker.OnWait = [&](const QDateTime &) { Host.SetTerminated(true); };
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::EveryDay, 10, 30, 0}, Worker);
    EXPECT_EQ(Host.Lines.size(), 2);
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Stopped."));
}

TEST_F(ScheduleLoop, InvalidDailyHourLogsTheFailureThenFailed)
{
    Worker.Simulate(At("2026-12-14 09:00:00"));
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::EveryDay, 24, 0, 0}, Worker);
    ASSERT_EQ(Host.Lines.size(), 2);
    EXPECT_TRUE(Host.Lines[0].contains(QStringLiteral("24:00")));
    EXPECT_TRUE(Host.Lines[0].endsWith(QLatin1Char('.')));
    // The out-of-range message and the closing Failed. both go through LogFailureMsg, so the two
    // lists are equal.
    EXPECT_EQ(Host.Failures, Host.Lines);
    EXPECT_EQ(Host.Lines[1], QStringLiteral("Failed."));
}

// Without Simulate, Wait is never replaced, so the worker waits through the host's WaitForStop in
// real time.
TEST_F(ScheduleLoop, WaitingWithoutSimulationWakesAtOnceOnStop)
{
    // The real wait for tomorrow's batch: "Stop" from another thread wakes it.
    std::thread stopper([&] {
        // Stop is pressed only once the worker is inside the wait, so Wakes shows the wake-up and
        // not a press before waiting.
        Host.WaitBegun();
        Host.SetTerminated(true);
    });
    // A daily time of 0:00 runs the first batch at once and then waits for tomorrow.
    CreateZIPFiles(Runner, QStringLiteral("/out"), {TExportPeriod::EveryDay, 0, 0, 0}, Worker);
    stopper.join();
    // Exactly one real wait, ended by Stop well before its minute.
    EXPECT_EQ(Host.Wakes, std::vector<std::string>{"stop"});
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Stopped."));
}

} // namespace

// How a run reports its outcome: the closing line of a batch, the typed events the front
// ends follow, the controller that owns the worker, and the check made before a run.
#include "records/run_schedule.h"
#include "runner/run_check.h"
#include "runner/run_controller.h"
#include "runner/schedule.h"
#include "settings/hashed_string_list.h"
#include "support/project_run_fixture.h"
#include "support/table_rows.h"

#include <QEventLoop>

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;
using TKind = TRunEvent::TKind;

// One row of the closing-line table: the summary is built as {Projects, Failed, Stopped, fourth
// field}, where a non-empty fourth field marks a run that failed outside any project.
struct ClosingCase {
    const char *Name;
    TRunSummary Summary;
    QString Line;
};

class ClosingLine : public ::testing::TestWithParam<ClosingCase>
{
};

// Succeeded() must be true exactly when the closing line is the plain "Completed.", so every other
// line in the table doubles as a check that the summary counts as not succeeded.
TEST_P(ClosingLine, SaysHowTheBatchEnded)
{
    EXPECT_EQ(GetParam().Summary.ClosingLine(), GetParam().Line);
    EXPECT_EQ(GetParam().Summary.Succeeded(), GetParam().Line == QStringLiteral("Completed."));
}

// Precedence shown by the rows: a stop beats listed failures ("StoppedWins"), and a failure
// outside a project gives "Failed." even when no project ran. Failed names keep the order they
// were recorded in, not sorted ("B, A"), and zero projects still counts as "Completed.".
const ClosingCase ClosingCases[] = {
    {"AllSucceeded", {3, {}, false, {}}, QStringLiteral("Completed.")},
    {"NothingRan", {0, {}, false, {}}, QStringLiteral("Completed.")},
    {"OneFailed",
     {3, {QStringLiteral("Site")}, false, {}},
     QStringLiteral("Completed with failures: 1 of 3 projects failed (Site).")},
    {"TwoFailedInOrder",
     {4, {QStringLiteral("B"), QStringLiteral("A")}, false, {}},
     QStringLiteral("Completed with failures: 2 of 4 projects failed (B, A).")},
    {"StoppedWins", {3, {QStringLiteral("B")}, true, {}}, QStringLiteral("Stopped.")},
    {"StoppedWhileWaiting", {0, {}, true, {}}, QStringLiteral("Stopped.")},
    {"RunFailedOutsideAProject",
     {0, {}, false, QStringLiteral("24:00 is not a valid time of day.")},
     QStringLiteral("Failed.")},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClosingLine, ::testing::ValuesIn(ClosingCases), TableRows::RowName);

// The events of a run, each as "Kind Project" with what matters of it.
QStringList Shown(const std::vector<TRunEvent> &Events)
{
    // Each event becomes one short string holding only the fields that matter for its kind, so a
    // whole run compares as a single QStringList and a mismatch prints readably.
    QStringList shown;
    for (const TRunEvent &e : Events) {
        switch (e.Kind) {
        case TKind::BatchStarted:
            shown << QStringLiteral("batch");
            break;
        case TKind::Waiting:
            // Only hours and minutes are shown, so a wait until 09:10:30 still reads "waiting
            // 09:10".
            shown << QStringLiteral("waiting ") + e.Time.toString(QStringLiteral("hh:mm"));
            break;
        case TKind::ProjectStarted:
            shown << QStringLiteral("start ") + e.Project;
            break;
        case TKind::ProjectEnded:
            // Both flags add suffixes: a failed project that ends its batch shows as "end B failed
            // ends batch", and a plain success as "end A".
            shown << QStringLiteral("end %1%2%3")
                         .arg(e.Project, e.Failed ? QStringLiteral(" failed") : QString(),
                              e.EndsBatch ? QStringLiteral(" ends batch") : QString());
            break;
        case TKind::BatchEnded:
            shown << QStringLiteral("batch ended: ") + e.Summary.ClosingLine();
            break;
        case TKind::RunEnded:
            shown << QStringLiteral("run ended: ") + e.Summary.ClosingLine();
            break;
        }
    }
    return shown;
}

class RunEvents : public TProjectRunTest
{
  protected:
    // Every test starts with one source file, a.txt, and three checked projects A, B and C that
    // each store it.
    RunEvents()
    {
        WriteSources({"a.txt"});
        for (const char *name : {"A", "B", "C"})
            AddProject(QString::fromLatin1(name), {QStringLiteral("a.txt")}).SetChecked(true);
    }

    // A version expression that cannot be compiled: the run of Name throws.
    void MakeFail(const QString &Name)
    {
        // Turns on version extraction from a.txt with a pattern whose parenthesis is never closed,
        // so the expression cannot compile when the project runs.
        TZIPProject *p = Projects.FindProject(Name);
        p->SetVerExtract(true);
        p->SetVerFileName(Base + QStringLiteral("/a.txt"));
        p->SetVerRegExp(QStringLiteral("(unclosed"));
    }
};

TEST_F(RunEvents, AFailureEndsTheBatchAndTheScheduleWithAMarkedClosingLine)
{
    MakeFail(QStringLiteral("B"));
    // A fixed simulated clock makes the times the schedule reports predictable.
    Worker.Simulate(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    const TRunSummary summary =
        CreateZIPFiles(Runner, Out, {TExportPeriod::MinutesPeriod, 0, 0, 10}, Worker);

    // The failure of B ends both the batch and the ten-minute schedule: C never starts, so the
    // count is "1 of 2" (A and B), not of 3, and no wait follows.
    EXPECT_EQ(Shown(Host.Events),
              (QStringList{"batch", "start A", "end A", "start B", "end B failed ends batch",
                           "batch ended: Completed with failures: 1 of 2 projects failed (B).",
                           "run ended: Completed with failures: 1 of 2 projects failed (B)."}));
    EXPECT_EQ(summary.Failed, QStringList{QStringLiteral("B")});
    const QString closing = QStringLiteral("Completed with failures: 1 of 2 projects failed (B).");
    EXPECT_EQ(Host.Lines.last(), closing);
    // BatchEnded and RunEnded both carry this line, yet the log must show it only once.
    EXPECT_EQ(Host.Lines.count(closing), 1) << "the batch's line closes the run too";
    // Two failure lines are expected: B's reason first and the closing line last.
    EXPECT_EQ(Host.Failures.size(), 2) << Host.Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Host.Failures.last(), closing);
    // The reason of the failed project is the failure line the log shows.
    EXPECT_EQ(Host.Events[4].Reason, Host.Failures.first());
    EXPECT_FALSE(QFileInfo::exists(ArchiveOf(QStringLiteral("C"))));
}

TEST_F(RunEvents, ScheduleReportsEachBatchAndTheWaitBetween)
{
    // Starts at 09:00:30 with a ten-minute interval and only A checked, so each batch holds one
    // project.
    Worker.Simulate(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 30)));
    // Terminating once the simulated clock reaches 09:10:30 lets the second batch run and then
    // stops the run during the wait for 09:20. That is why the run ends "Stopped." with no third
    // batch and no failure lines.
    Worker.OnWait = [&](const QDateTime &now) {
        if (now >= QDateTime(QDate(2026, 12, 14), QTime(9, 10, 30)))
            Host.SetTerminated(true);
    };
    Projects.SetProjectChecked(Projects.FindProject(QStringLiteral("B")), false);
    Projects.SetProjectChecked(Projects.FindProject(QStringLiteral("C")), false);
    const TRunSummary summary =
        CreateZIPFiles(Runner, Out, {TExportPeriod::MinutesPeriod, 0, 0, 10}, Worker);

    EXPECT_EQ(Shown(Host.Events),
              (QStringList{"batch", "start A", "end A", "batch ended: Completed.", "waiting 09:10",
                           "batch", "start A", "end A", "batch ended: Completed.", "waiting 09:20",
                           "run ended: Stopped."}));
    EXPECT_TRUE(summary.Stopped);
    EXPECT_TRUE(Host.Failures.isEmpty());
}

TEST_F(RunEvents, CommandLineRunCountsEveryNameAndGoesOnAfterAFailure)
{
    MakeFail(QStringLiteral("A"));
    // Unlike a batch, a named run goes on after A fails even though A's end is marked "ends
    // batch". The missing "Nope" gets an end event but no start, and every name counts toward the
    // total of 3.
    const TRunSummary summary = Runner.StartProject(QStringLiteral("A,Nope,C"), Out, Worker);
    EXPECT_EQ(
        Shown(Host.Events),
        (QStringList{"batch", "start A", "end A failed ends batch", "end Nope failed", "start C",
                     "end C",
                     "batch ended: Completed with failures: 2 of 3 projects failed (A, Nope).",
                     "run ended: Completed with failures: 2 of 3 projects failed (A, Nope)."}));
    EXPECT_EQ(summary.Projects, 3);
    EXPECT_TRUE(QFileInfo::exists(ArchiveOf(QStringLiteral("C"))));
    // Index 3 is the "end Nope failed" event, whose reason is the not-found line.
    EXPECT_EQ(Host.Events[3].Reason, QStringLiteral("Project \"Nope\" not found."));
}

// The controller on a real worker thread, this thread playing the owner.
TEST_F(RunEvents, ControllerHandsTheSummaryOverAfterTheLastEventAndStopsASchedule)
{
    // OnCompleted notes how many events had arrived when the summary came back. The later
    // comparison at 357 shows that no event is delivered after the summary is handed over.
    TRunController run(Host, Runner);
    QEventLoop loop;
    std::vector<TRunSummary> ended;
    size_t eventsAtEnd = 0;
    run.OnCompleted = [&](const TRunSummary &summary) {
        ended.push_back(summary);
        eventsAtEnd = Host.Events.size();
        loop.quit();
    };
    // The stop is requested during the first wait of the schedule, while the controller still
    // reports that it runs a schedule.
    Host.OnLog = [&](const QString &line) {
        if (line.contains(QStringLiteral("Waiting for"))) {
            EXPECT_TRUE(run.RunsSchedule());
            run.Stop();
        }
    };
    run.StartBatch(Out, {TExportPeriod::MinutesPeriod, 0, 0, 10});
    // Running() is already true right after StartBatch returns, before the worker has done
    // anything the loop could see.
    EXPECT_TRUE(run.Running());
    loop.exec();

    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(ended[0].Stopped);
    // The stop request stays visible after the run has ended, until the next start clears it.
    EXPECT_TRUE(run.StopRequested());
    EXPECT_FALSE(run.Running());
    EXPECT_EQ(eventsAtEnd, Host.Events.size());
    EXPECT_EQ(Host.Events.back().Kind, TKind::RunEnded);
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Stopped."));

    // The next run starts afresh: no stop request left over.
    run.StartNamed(QStringLiteral("A"), Out);
    // StartNamed clears the old stop request at once, so the second run is not stopped by the
    // first run's request.
    EXPECT_FALSE(run.StopRequested());
    loop.exec();
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_TRUE(ended[1].Succeeded());
    EXPECT_EQ(run.LastSummary().Projects, 1);
}

// One row of the pre-run check table. An empty Message means the run may start, and Refusal names
// the reason otherwise.
struct CheckCase {
    const char *Name;
    bool Named;
    bool Checked;
    bool Locked; // a checked project whose stored password cannot be read
    QString OutDir;
    TExportPeriod Period;
    QString HTime, MTime, Minutes;
    TRunCheck::TRefusal Refusal;
    QString Message;
};

class RunCheck : public ::testing::TestWithParam<CheckCase>
{
};

TEST_P(RunCheck, RefusesWhatCannotRunWithTheReason)
{
    const CheckCase &c = GetParam();
    // A project read from a line whose stored password cannot be opened here.
    TVHashedStringList list;
    list.Add(QStringLiteral("X.ProjectName=Docs"));
    if (c.Locked)
        list.Add(QStringLiteral("X.ZIPPassword=bwp1:%%%not base64%%%"));
    auto p = std::make_unique<TZIPProject>();
    ASSERT_TRUE(p->LoadFromList(list, QStringLiteral("X.")));
    ASSERT_EQ(p->PasswordUnavailable(), c.Locked);
    p->SetChecked(c.Checked);
    TZIPProjectList projects;
    projects.AddProject(std::move(p));

    // Names is set only for command-line rows, and that switches the check from check marks to
    // named projects.
    TRunRequest request;
    request.OutDir = c.OutDir;
    if (c.Named)
        request.Names = QStringLiteral("Docs");
    request.Period = c.Period;
    request.HTime = c.HTime;
    request.MTime = c.MTime;
    request.Minutes = c.Minutes;
    const TRunCheck check = CheckRunStart(projects, request);
    EXPECT_EQ(check.Refusal, c.Refusal);
    EXPECT_EQ(check.Message, c.Message);
    // CanStart() must agree with an empty message in every row.
    EXPECT_EQ(check.CanStart(), c.Message.isEmpty());
}

using R = TRunCheck::TRefusal;
const QString Out = QStringLiteral("/srv/out");
// The rows show that fields unused by the period are not checked: a daily batch ignores the
// minutes "x", and Now ignores every time field. "ten" is refused as not a number and "-5" as
// negative, while "0" is accepted. Hour 24 and minute 60 are refused. An unreadable password
// blocks only a checked project. A named run ignores check marks and locked passwords but still
// needs the output folder.
const CheckCase CheckCases[] = {
    {"BatchMayStart",
     false,
     true,
     false,
     Out,
     TExportPeriod::EveryDay,
     "23",
     "59",
     "x",
     R::None,
     {}},
    {"NothingChecked", false, false, false, Out, TExportPeriod::Now, "", "", "", R::NoProject,
     QStringLiteral("Please, check one or more projects.")},
    {"NoOutputFolder",
     false,
     true,
     false,
     {},
     TExportPeriod::Now,
     "",
     "",
     "",
     R::NoOutputFolder,
     QStringLiteral("Please, enter Output Folder")},
    {"IntervalNotANumber", false, true, false, Out, TExportPeriod::MinutesPeriod, "", "", "ten",
     R::NotANumber, QStringLiteral("'ten' is not a valid integer value")},
    {"NoSuchHour", false, true, false, Out, TExportPeriod::EveryDay, "24", "00", "", R::NoSuchTime,
     QStringLiteral("24:00 is not a valid time of day.")},
    {"NoSuchMinute", false, true, false, Out, TExportPeriod::EveryDay, "10", "60", "",
     R::NoSuchTime, QStringLiteral("10:60 is not a valid time of day.")},
    {"NegativeInterval", false, true, false, Out, TExportPeriod::MinutesPeriod, "", "", "-5",
     R::NegativeInterval, QStringLiteral("-5 is not a valid number of minutes.")},
    {"ZeroIntervalRunsBackToBack",
     false,
     true,
     false,
     Out,
     TExportPeriod::MinutesPeriod,
     "",
     "",
     "0",
     R::None,
     {}},
    {"PasswordThatCannotBeRead", false, true, true, Out, TExportPeriod::Now, "", "", "",
     R::PasswordUnreadable,
     QStringLiteral("Project \"Docs\": the stored password cannot be read with this user's key; "
                    "enter it again.")},
    {"UncheckedLockedProjectIsNoHindrance", false, false, true, Out, TExportPeriod::Now, "", "", "",
     R::NoProject, QStringLiteral("Please, check one or more projects.")},
    // A command-line run takes its projects by name; one that cannot run fails alone.
    {"NamedNeedsNoCheckMark", true, false, true, Out, TExportPeriod::Now, "", "", "", R::None, {}},
    {"NamedNeedsTheOutputFolder",
     true,
     false,
     false,
     {},
     TExportPeriod::Now,
     "",
     "",
     "",
     R::NoOutputFolder,
     QStringLiteral("Please, enter Output Folder")},
};

INSTANTIATE_TEST_SUITE_P(Cases, RunCheck, ::testing::ValuesIn(CheckCases), TableRows::RowName);

} // namespace

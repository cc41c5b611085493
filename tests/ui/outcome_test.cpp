// How a run's end shows in the window: the closing line in the log and the status line,
// the title while a schedule waits and after a failed batch, desktop notifications for
// failures nobody watches, and Escape asking before it ends a waiting schedule.
#include "main_form_fixture.h"

#include "records/out_zip_file.h"
#include "ui/log_page.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTabWidget>

using namespace bwtest;

namespace
{

class OutcomeTest : public MainFormTest
{
  protected:
    // A, B and C checked; B's version expression cannot be compiled, so its run fails
    // and ends the batch.
    void MakeFormWithFailingB()
    {
        WriteSettings(
            {{QStringLiteral("A"), {}, true},
             {QStringLiteral("B"), {}, true},
             {QStringLiteral("C"), {}, true}},
            Path(QStringLiteral("out")),
            {QStringLiteral("ZIPProjects[2].VerExtract=1"),
             QStringLiteral("ZIPProjects[2].VerFileName=") + Path(QStringLiteral("src/a.txt")),
             QStringLiteral("ZIPProjects[2].VerRegExp=(unclosed")});
        MakeForm();
    }
    bool WaitIdle()
    {
        return WaitUntil([this] { return !Form->Running(); });
    }
    QString Log() const { return Form->LogPage().Text(); }
    int LastLine() const { return int(Log().count(QLatin1Char('\n'))); }
};

TEST_F(OutcomeTest, FailedBatchSaysSoInTheLogTheStatusLineAndTheTitleUntilTheNextBatch)
{
    MakeFormWithFailingB();
    const QString Base = Form->windowTitle();
    EXPECT_TRUE(Form->StatusLabel().text().isEmpty()) << "nothing ran yet";
    EXPECT_TRUE(Form->LastBatchLabel().text().isEmpty());
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle());

    const QString Closing = QStringLiteral("Completed with failures: 1 of 2 projects failed (B).");
    EXPECT_TRUE(Log().endsWith(Closing)) << Log().toStdString();
    EXPECT_TRUE(Form->LogPage().IsFailureLine(LastLine()));
    EXPECT_TRUE(Form->LogPage().IsFailureLine(LastLine() - 1)) << "the failure itself";
    EXPECT_TRUE(WaitUntil([&] { return Form->StatusLabel().text() == Closing; }));
    EXPECT_TRUE(Form->windowTitle().startsWith(QStringLiteral("Last batch failed")));
    EXPECT_TRUE(Form->windowTitle().endsWith(Base));
    EXPECT_TRUE(Form->LastBatchLabel().text().startsWith(QStringLiteral("Last batch: ")));
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/C_1.0.0.2.zip"))));

    // The next batch that succeeds clears the title.
    Form->State().Projects.SetProjectChecked(Form->State().Projects.GetProject(1), false);
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Log().endsWith(QStringLiteral("\nCompleted.")));
    EXPECT_FALSE(Form->LogPage().IsFailureLine(LastLine()));
    EXPECT_EQ(Form->windowTitle(), Base);
}

TEST_F(OutcomeTest, UnwatchedFailureRaisesANotificationWhoseShowLogRaisesTheLog)
{
    MakeFormWithFailingB();
    Action(maCreateZIPFiles)->trigger(); // the window was never shown: nobody watches
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Seam.Notices.size(), 1);
    EXPECT_TRUE(Seam.Notices[0].Summary.contains(QStringLiteral("\"B\"")));
    EXPECT_FALSE(Seam.Notices[0].Body.isEmpty());
    EXPECT_TRUE(Log().contains(Seam.Notices[0].Body)) << "the reason is the logged failure";
    EXPECT_FALSE(Seam.Notices[0].Critical) << "a batch run now ends; nothing was scheduled";

    Form->Pages().setCurrentIndex(TBWMainForm::pgProjects);
    Seam.ShowLogActions[0]();
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgLog);
}

TEST_F(OutcomeTest, ScheduleEndedByAFailureNotifiesCritically)
{
    MakeFormWithFailingB();
    Form->RunPanel().EveryOption().setChecked(true);
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle()) << "a failure ends the schedule";
    ASSERT_EQ(Seam.Notices.size(), 1);
    EXPECT_TRUE(Seam.Notices[0].Critical);
    EXPECT_FALSE(Log().contains(QStringLiteral("Waiting for")));
}

TEST_F(OutcomeTest, WaitingScheduleShowsInTheTitleAndEscapeAsksBeforeItStops)
{
    WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
    MakeForm();
    Form->RunPanel().EveryOption().setChecked(true);
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitUntil([this] { return Log().contains(QStringLiteral("Waiting for")); }));
    EXPECT_TRUE(Form->windowTitle().startsWith(QStringLiteral("Waiting until ")));
    EXPECT_TRUE(Form->ScheduleLabel().text().startsWith(QStringLiteral("Waiting until ")));
    EXPECT_TRUE(Log().contains(QStringLiteral("\nCompleted.\n"))) << "the batch closed";

    Form->EscapePressed(); // the seam answers No
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Default, QMessageBox::No);
    QTest::qWait(100);
    EXPECT_TRUE(Form->Running());

    Seam.Answers.enqueue(QMessageBox::Yes);
    Form->EscapePressed();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Stopped.")));
    EXPECT_TRUE(WaitUntil([this] { return Form->StatusLabel().text() == "Stopped."; }));
    EXPECT_FALSE(Form->windowTitle().startsWith(QStringLiteral("Waiting")));

    // Stop itself does not ask.
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitUntil([this] { return Log().contains(QStringLiteral("Waiting for")); }));
    Action(maStop)->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Seam.Messages.size(), 2);
}

// A headless run settles a version while the window is open: the window's next run
// counts on from it instead of making the same archive name again.
TEST_F(OutcomeTest, RunAfterAHeadlessRunCountsOnFromItsVersion)
{
    WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
    MakeForm();
    QProcess Cli;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
    Cli.setProcessEnvironment(Env);
    Cli.start(QStringLiteral(BW_CLI), {QStringLiteral("-settingsdir"), Dir.path(),
                                       QStringLiteral("-start"), QStringLiteral("A")});
    ASSERT_TRUE(Cli.waitForFinished(60000));
    ASSERT_EQ(Cli.exitCode(), 0) << Cli.readAllStandardOutput().toStdString();
    ASSERT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/A_1.0.0.2.zip"))));

    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/A_1.0.0.3.zip"))));
    EXPECT_EQ(Form->State().Projects.GetProject(0)->Version(), QStringLiteral("1.0.0.3"));
    QStringList Names;
    for (int I = 0; I < Form->State().ZIPFiles.Count(); ++I)
        Names << Form->State().ZIPFiles.GetZIPFile(I)->FileName();
    EXPECT_EQ(Names, (QStringList{"A_1.0.0.2.zip", "A_1.0.0.3.zip"}));
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("ZIPProjects[1].Version=1.0.0.3"));
}

// A run from the window that deletes its added files saves the settled version and the
// register entry through the window's own saves first, also while a save of an edit is
// still waiting for its delay, and then deletes the source.
TEST_F(OutcomeTest, DeletingAddedFilesSavesThroughTheWindowFirst)
{
    WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")),
                  {QStringLiteral("ZIPProjects[1].DeleteAddedFiles=1")});
    MakeForm();
    Action(maUnCheckAllProjects)->trigger();
    Action(maCheckAllProjects)->trigger();
    ASSERT_TRUE(Form->SavePending());
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("out/A_1.0.0.2.zip"))))
        << Log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("src/a.txt")))) << Log().toStdString();
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("ZIPProjects[1].Version=1.0.0.2"));
    EXPECT_TRUE(Stored(QStringLiteral("ziplist.txt")).contains("FileName=A_1.0.0.2.zip"));
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

} // namespace

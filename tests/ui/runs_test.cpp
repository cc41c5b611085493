#include "main_form_fixture.h"

#include "records/out_zip_file.h"
#include "settings/state_lock.h"
#include "startup/app_state.h"
#include "ui/log_page.h"
#include "ui/project_list_model.h"
#include "ui/run_panel.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>

#include <functional>

using namespace bwtest;

namespace
{

class RunsTest : public MainFormTest
{
  protected:
    bool WaitIdle()
    {
        return WaitUntil([this] { return !Form->Running(); });
    }
    QString Log() const { return Form->LogPage().Text(); }
    bool ArchiveExists(const QString &Name) const
    {
        return QFileInfo::exists(Path(QStringLiteral("out/")) + Name);
    }
};

TEST_F(RunsTest, CreateZIPFilesRunsTheCheckedProjectsAndGoesBackToIdle)
{
    WriteSettings({{QStringLiteral("A"), {}, true},
                   {QStringLiteral("B"), {}},
                   {QStringLiteral("C"), {}, true}},
                  Path(QStringLiteral("out")));
    MakeForm();
    EXPECT_FALSE(Action(maStop)->isEnabled());
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(Form->Running());
    // The run panel during a run.
    EXPECT_FALSE(Action(maCreateZIPFiles)->isEnabled());
    EXPECT_TRUE(Action(maStop)->isEnabled());
    EXPECT_FALSE(Form->BusyIndicator().isHidden());
    EXPECT_TRUE(Action(maAddProject)->isEnabled()); // the run works on copies
    EXPECT_FALSE(Form->RunPanel().NowOption().isEnabled());
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgLog);
    ASSERT_TRUE(WaitIdle());

    EXPECT_TRUE(Action(maCreateZIPFiles)->isEnabled());
    EXPECT_FALSE(Action(maStop)->isEnabled());
    EXPECT_TRUE(Form->BusyIndicator().isHidden());
    EXPECT_TRUE(Action(maAddProject)->isEnabled());
    EXPECT_TRUE(ArchiveExists(QStringLiteral("A_1.0.0.2.zip")));
    EXPECT_FALSE(ArchiveExists(QStringLiteral("B_1.0.0.2.zip")));
    EXPECT_TRUE(ArchiveExists(QStringLiteral("C_1.0.0.2.zip")));
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Completed.")));
    EXPECT_LT(Log().indexOf(QStringLiteral("Project \"A\"")),
              Log().indexOf(QStringLiteral("Project \"C\"")));
    // The status line shows the last line by the timer; the register page the archives.
    EXPECT_TRUE(
        WaitUntil([this] { return Form->StatusLabel().text() == QStringLiteral("Completed."); }));
    EXPECT_EQ(Form->ZIPFilesPage().Model().rowCount(), 2);
    // The settings were saved with the new versions.
    const QByteArray Saved = [this] {
        QFile F(Path(QStringLiteral("bw.ini")));
        F.open(QIODevice::ReadOnly);
        return F.readAll();
    }();
    EXPECT_TRUE(Saved.contains("ZIPProjects[1].Version=1.0.0.2"));
    EXPECT_TRUE(Saved.contains("ZIPProjects[2].Version=1.0.0.1"));
}

TEST_F(RunsTest, CreateZIPFilesRefusesWhatCannotRun)
{
    struct TCase {
        const char *What;
        bool Checked;
        QString OutDir;
        QString Minutes;
        QString Message;
    };
    const QString Out = Path(QStringLiteral("out"));
    const TCase Cases[] = {
        {"nothing checked", false, Out, QStringLiteral("10"),
         QStringLiteral("Please, check one or more projects.")},
        {"no output folder", true, QString(), QStringLiteral("10"),
         QStringLiteral("Please, enter Output Folder")},
        {"interval not a number", true, Out, QStringLiteral("ten"),
         QStringLiteral("'ten' is not a valid integer value")},
        {"interval below zero", true, Out, QStringLiteral("-1"),
         QStringLiteral("-1 is not a valid number of minutes.")},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        Form.reset();
        WriteSettings({{QStringLiteral("A"), {}, C.Checked}}, C.OutDir);
        MakeForm();
        Form->RunPanel().EveryOption().setChecked(true);
        Form->RunPanel().MinutesEdit().setText(C.Minutes);
        Seam.Messages.clear();
        Action(maCreateZIPFiles)->trigger();
        EXPECT_FALSE(Form->Running());
        EXPECT_EQ(Seam.LastText(), C.Message);
    }
}

// The user changes the list while the worker is held inside project B: the batch took
// its copies before, so it still archives A, B and C; what it settles goes to the
// projects that are still listed, the edited B included, and never to the deleted C.
TEST_F(RunsTest, ProjectsChangedDuringARunGetWhatTheRunSettles)
{
    WriteSettings({{QStringLiteral("A"), {}, true},
                   {QStringLiteral("B"), {}, true},
                   {QStringLiteral("C"), {}, true}},
                  Path(QStringLiteral("out")));
    MakeForm();
    auto &Model = Projects().Model();
    bool Changed = false;
    // Runs inside the blocking hand-over of B's log line: the worker waits for it.
    const auto ChangeTheList = [&] {
        if (Changed || !Log().contains(QStringLiteral("Project \"B\"")))
            return;
        Changed = true;
        EXPECT_TRUE(Form->Running());
        SelectProjectRow(1);
        for (TMainAction A : {maAddProject, maCopyProject, maEditProject, maDeleteProject,
                              maCheckAllProjects, maToggleProjectChecked})
            EXPECT_TRUE(Action(A)->isEnabled()) << A;
        EXPECT_TRUE(Projects().GroupFilter().isEnabled());
        EXPECT_FALSE(Action(maCreateZIPFiles)->isEnabled());

        Editor->Fill = [](TZIPProject &P) {
            P.SetGroupName(QStringLiteral("Edited"));
            return true;
        };
        Action(maEditProject)->trigger();
        SelectProjectRow(2);
        Seam.Answers.enqueue(QMessageBox::Yes);
        Action(maDeleteProject)->trigger();
        Editor->Fill = [](TZIPProject &P) {
            P.SetProjectName(QStringLiteral("D"));
            P.SetVersion(QStringLiteral("5.0"));
            return true;
        };
        Action(maAddProject)->trigger();
        // D dragged onto A: up, so it lands before A.
        std::unique_ptr<QMimeData> Dragged(Model.mimeData({Model.index(2, 0)}));
        Model.dropMimeData(Dragged.get(), Qt::MoveAction, -1, -1, Model.index(0, 0));
        Model.setData(Model.index(0, 0), Qt::Checked, Qt::CheckStateRole);
        Projects().ApplyGroupFilter(0);
    };
    QObject::connect(Form->LogPage().findChild<QPlainTextEdit *>(), &QPlainTextEdit::textChanged,
                     Form.get(), ChangeTheList);
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Changed);

    EXPECT_TRUE(Log().endsWith(QStringLiteral("Completed.")));
    EXPECT_EQ(ProjectNames(), (QStringList{"D", "A", "B"}));
    const TZIPProjectList &List = Form->State().Projects;
    EXPECT_EQ(List.GetProject(0)->Version(), QStringLiteral("5.0")); // not in this batch
    EXPECT_EQ(List.GetProject(1)->Version(), QStringLiteral("1.0.0.2"));
    EXPECT_EQ(List.GetProject(2)->Version(), QStringLiteral("1.0.0.2"));
    EXPECT_EQ(List.GetProject(2)->GroupName(), QStringLiteral("Edited"));
    for (const char *Name : {"A_1.0.0.2.zip", "B_1.0.0.2.zip", "C_1.0.0.2.zip"})
        EXPECT_TRUE(ArchiveExists(QString::fromLatin1(Name))) << Name;
    EXPECT_FALSE(ArchiveExists(QStringLiteral("D_5.0.zip")));
    EXPECT_EQ(Form->State().ZIPFiles.Count(), 3);
    EXPECT_EQ(Form->ZIPFilesPage().Model().rowCount(), 3);
    // The view shows the list as it is now.
    ASSERT_EQ(Model.rowCount(), 3);
    EXPECT_EQ(Model.index(2, TProjectListModel::pcVersion).data().toString(),
              QStringLiteral("1.0.0.2"));
}

// The state is read on another thread while the window shows itself: a batch or a
// command-line run asked for before it is there runs on the loaded projects once it
// is, never on the empty state (which has no project to run).
TEST_F(RunsTest, ARunAskedForWhileLoadingRunsOnTheLoadedState)
{
    struct TCase {
        const char *Name;
        QStringList Args;
        std::function<void(TBWMainForm &)> Ask;
    };
    const TCase Cases[] = {
        {"Create ZIP Files", {}, [](TBWMainForm &F) { F.CreateZIPFilesButtonClick(); }},
        {"-start", {QStringLiteral("-start"), QStringLiteral("A")}, [](TBWMainForm &) {}},
    };
    for (const TCase &Case : Cases) {
        SCOPED_TRACE(Case.Name);
        QDir(Path(QStringLiteral("out"))).removeRecursively();
        WriteSettings({{QStringLiteral("A"), {}, true}, {QStringLiteral("B"), {}}},
                      Path(QStringLiteral("out")));
        QFile::remove(Path(QStringLiteral("ziplist.txt")));
        MakeForm(Case.Args, false);
        ASSERT_TRUE(Form->Loading());
        Form->show();
        Case.Ask(*Form);
        EXPECT_TRUE(WaitUntil([this] {
            return !Form->Loading() && !Form->Running() &&
                   Log().endsWith(QStringLiteral("Completed."));
        })) << Log().toStdString();
        EXPECT_TRUE(Seam.Messages.isEmpty()) << Seam.LastText().toStdString();
        EXPECT_TRUE(ArchiveExists(QStringLiteral("A_1.0.0.2.zip")));
        EXPECT_EQ(Form->State().ZIPFiles.Count(), 1);
        Form.reset();
    }
}

// While a run settles a version, the version's lock is waited for and the file read on
// another thread: the window serves its events meanwhile, and a save asked for then
// (the end of the session, a signal) leaves the files as the run's own save would: the
// settled version once, the archive registered once.
TEST_F(RunsTest, ASaveWhileARunSettlesItsVersionLosesNothingAndRegistersOnce)
{
    WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
    MakeForm();
    Form->show();
    auto Lock = std::make_unique<TStateFileLock>(Path(QStringLiteral("bw.ini.version")));
    bool Saved = false;
    // The project's first line is logged before its version is settled: the run then
    // waits for the lock this test holds.
    const QMetaObject::Connection Watch = QObject::connect(
        Form->LogPage().findChild<QPlainTextEdit *>(), &QPlainTextEdit::textChanged, Form.get(),
        [&] {
            if (Saved || !Log().contains(QStringLiteral("Project \"A\"")))
                return;
            Saved = true;
            QTimer::singleShot(50, Form.get(), [&] {
                Projects().OutDirEdit().setText(Path(QStringLiteral("out")) + QStringLiteral("/"));
                EXPECT_TRUE(Form->SaveSettings());
                Lock.reset();
            });
        });
    // The window outlives this function (the fixture destroys it): so must not the watch.
    const auto Unwatch = qScopeGuard([&] { QObject::disconnect(Watch); });
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !Lock; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Completed."))) << Log().toStdString();
    EXPECT_TRUE(ArchiveExists(QStringLiteral("A_1.0.0.2.zip")));
    const QByteArray Ini = Stored(QStringLiteral("bw.ini"));
    EXPECT_TRUE(Ini.contains("ZIPProjects[1].Version=1.0.0.2")) << Ini.constData();
    EXPECT_TRUE(Ini.contains("OutDir=" + Path(QStringLiteral("out/")).toUtf8())) << Ini.constData();
    TAppState Reloaded;
    Reloaded.LoadSettings(Path(QStringLiteral("bw.ini")), Path(QStringLiteral("ziplist.txt")));
    EXPECT_EQ(Reloaded.ZIPFiles.Count(), 1);
    EXPECT_EQ(Form->State().ZIPFiles.Count(), 1);
}

TEST_F(RunsTest, StartAndCloseRunTheNamedProjectsAndClose)
{
    WriteSettings({{QStringLiteral("A"), {}}, {QStringLiteral("B"), {}}},
                  Path(QStringLiteral("out")));
    MakeForm({QStringLiteral("-start"), QStringLiteral("B"), QStringLiteral("-close")});
    Form->show();
    ASSERT_TRUE(WaitUntil([this] { return Form->Running(); }));
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgLog);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Form->StartProjectResult());
    EXPECT_TRUE(ArchiveExists(QStringLiteral("B_1.0.0.2.zip")));
    EXPECT_FALSE(ArchiveExists(QStringLiteral("A_1.0.0.2.zip")));
    EXPECT_TRUE(WaitUntil([this] { return !Form->isVisible(); }));
}

TEST_F(RunsTest, StartOfAMissingProjectKeepsTheWindowOpenOnItsLog)
{
    WriteSettings({{QStringLiteral("A"), {}}}, Path(QStringLiteral("out")));
    MakeForm({QStringLiteral("-start"), QStringLiteral("Nope"), QStringLiteral("-close")});
    Form->show();
    const QString Closing =
        QStringLiteral("Completed with failures: 1 of 1 projects failed (Nope).");
    ASSERT_TRUE(WaitUntil([&] { return Log().endsWith(Closing); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Form->StartProjectResult());
    QTest::qWait(100);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgLog);
    EXPECT_TRUE(Log().contains(QStringLiteral("Nope")));
}

TEST_F(RunsTest, StartWithoutOutputFolderWarnsAndRunsNothing)
{
    WriteSettings({{QStringLiteral("A"), {}}}, QString());
    MakeForm({QStringLiteral("-start"), QStringLiteral("A"), QStringLiteral("-close")});
    Form->show();
    ASSERT_TRUE(WaitUntil([this] { return !Seam.Messages.isEmpty(); }));
    EXPECT_EQ(Seam.LastText(), QStringLiteral("Please, enter Output Folder"));
    EXPECT_FALSE(Form->Running());
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->Pages().currentIndex(), TBWMainForm::pgProjects);
}

TEST_F(RunsTest, StartAsTheLastArgumentRunsNothing)
{
    WriteSettings({{QStringLiteral("A"), {}}}, Path(QStringLiteral("out")));
    MakeForm({QStringLiteral("-start")});
    Form->show();
    QTest::qWait(100);
    EXPECT_FALSE(Form->Running());
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

// A schedule every 10 minutes: one batch, then it waits, showing until when.
class ScheduleTest : public RunsTest
{
  protected:
    void StartWaitingSchedule()
    {
        WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
        MakeForm();
        Form->RunPanel().EveryOption().setChecked(true);
        Action(maCreateZIPFiles)->trigger();
        ASSERT_TRUE(WaitUntil([this] { return Log().contains(QStringLiteral("Waiting for")); }));
    }
};

TEST_F(ScheduleTest, WaitingScheduleShowsWhenAndTheProjectsStayViewable)
{
    StartWaitingSchedule();
    EXPECT_TRUE(Form->Running());
    EXPECT_TRUE(Form->ScheduleLabel().text().startsWith(QStringLiteral("Waiting until ")));
    SelectProjectRow(0);
    EXPECT_TRUE(Action(maOpenOutputFolder)->isEnabled());
    EXPECT_TRUE(Action(maEditProject)->isEnabled());
    EXPECT_TRUE(Form->ProjectsPage().GroupFilter().isEnabled());
    EXPECT_TRUE(WaitUntil([this] { return Form->ZIPFilesPage().Model().rowCount() == 1; }));

    Action(maStop)->trigger();
    EXPECT_FALSE(Action(maStop)->isEnabled());
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Stopped.")));
    EXPECT_TRUE(Seam.Notices.isEmpty()); // stopped, not failed
}

TEST_F(ScheduleTest, CloseDuringARunAsksAndCancelKeepsItRunning)
{
    StartWaitingSchedule();
    Form->show();
    Form->close();
    ASSERT_EQ(Seam.Messages.size(), 1);
    EXPECT_EQ(Seam.Messages[0].Buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_TRUE(Form->isVisible());
    QTest::qWait(300);
    EXPECT_TRUE(Form->Running());

    Seam.Answers.enqueue(QMessageBox::Yes);
    Form->close();
    EXPECT_TRUE(Form->isVisible()); // still stopping
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(WaitUntil([this] { return !Form->isVisible(); }));
    EXPECT_TRUE(Log().endsWith(QStringLiteral("Stopped.")));
    // The harmless answer is the default.
    EXPECT_EQ(Seam.Messages[0].Default, QMessageBox::Cancel);
}

// It asserts nothing: a worker that outlived the window might crash here, but its use of
// the freed window or lists shows reliably only in the AddressSanitizer build; a wait
// that never ends fails by the time limit.
TEST_F(RunsTest, DestroyingTheWindowDuringARunWaitsForTheWorker)
{
    WriteSettings({{QStringLiteral("A"), {}, true}}, Path(QStringLiteral("out")));
    MakeForm();
    Form->RunPanel().EveryOption().setChecked(true);
    Action(maCreateZIPFiles)->trigger();
    Form.reset(); // must neither crash nor hang
    SUCCEED();
}

} // namespace

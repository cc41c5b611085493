// Nothing typed is lost: changes are saved about a second after they are made, and at
// once on TERM; what other processes save reaches the lists without disturbing the
// selection; a second start hands its names to the first window.
#include "main_form_fixture.h"

#include "records/out_zip_file.h"
#include "settings/save_file.h"
#include "settings/state_lock.h"
#include "startup/app_state.h"
#include "ui/log_page.h"
#include "ui/quit_signals.h"
#include "ui/run_panel.h"
#include "ui/single_window.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <thread>

using namespace bwtest;

namespace
{

class NothingLostTest : public MainFormTest
{
  protected:
    void SetUp() override
    {
        WriteSettings({{QStringLiteral("A"), {}, true}, {QStringLiteral("B"), {}}},
                      Path(QStringLiteral("out")));
        MakeForm();
    }
    bool WaitSaved()
    {
        return WaitUntil([this] { return !Form->SavePending(); });
    }
    // What another process (a headless run) does to the files: load, change, save.
    void SaveFromElsewhere(const std::function<void(TAppState &)> &Change)
    {
        TAppState Other;
        Other.LoadSettings(Path(QStringLiteral("bw.ini")), Path(QStringLiteral("ziplist.txt")));
        Change(Other);
        Other.SaveSettings(Path(QStringLiteral("bw.ini")), Path(QStringLiteral("ziplist.txt")));
    }
    // Asks the window for a save while another process holds the lock of bw.ini, so that
    // the save's file work waits; Meanwhile runs among the events the window serves then,
    // and lets the save go on by calling Release (at the latest when it returns).
    bool SaveWhileLocked(const std::function<void(const std::function<void()> &)> &Meanwhile)
    {
        auto Lock = std::make_unique<TStateFileLock>(Path(QStringLiteral("bw.ini")));
        const std::function<void()> Release = [&Lock] { Lock.reset(); };
        QTimer::singleShot(0, Form.get(), [&] {
            Meanwhile(Release);
            Release();
        });
        return Form->SaveSettings();
    }
};

TEST_F(NothingLostTest, EveryKindOfChangeIsSavedShortlyAfterItIsMade)
{
    struct TCase {
        const char *What;
        std::function<void()> Change;
        QByteArray Expected; // in bw.ini, or in ziplist.txt for the register
        QString File;
    };
    const TCase Cases[] = {
        {"a project added",
         [this] {
             Editor->Fill = [](TZIPProject &P) {
                 P.SetProjectName(QStringLiteral("New"));
                 return true;
             };
             Action(maAddProject)->trigger();
         },
         "ProjectName=New", QStringLiteral("bw.ini")},
        {"a check mark", [this] { Action(maUnCheckAllProjects)->trigger(); },
         "ZIPProjects[1].Checked=0", QStringLiteral("bw.ini")},
        {"a project moved with the keyboard",
         [this] {
             SelectProjectRow(1);
             ProjectView().setFocus();
             QTest::keyClick(&ProjectView(), Qt::Key_Up, Qt::ControlModifier);
         },
         "ZIPProjects[1].ProjectName=B", QStringLiteral("bw.ini")},
        {"the output folder typed",
         [this] {
             Projects().OutDirEdit().clear();
             QTest::keyClicks(&Projects().OutDirEdit(), QStringLiteral("/srv/typed"));
         },
         "OutDir=/srv/typed", QStringLiteral("bw.ini")},
        {"the schedule", [this] { Form->RunPanel().EveryOption().click(); }, "ExportPeriod=Every",
         QStringLiteral("bw.ini")},
        {"a register entry from elsewhere checked here",
         [this] {
             auto Entry = std::make_unique<TOutZIPFile>();
             Entry->SetProjectName(QStringLiteral("A"));
             Entry->SetFileName(QStringLiteral("a.zip"));
             Entry->SetFileDate(QDate::currentDate());
             Form->State().ZIPFiles.AddFile(std::move(Entry));
         },
         "ZIPList[1].FileName=a.zip", QStringLiteral("ziplist.txt")},
    };
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get())); // for the keys of the list
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        C.Change();
        EXPECT_TRUE(Form->SavePending());
        EXPECT_FALSE(Stored(C.File).contains(C.Expected)) << "saved at once, not debounced";
        ASSERT_TRUE(WaitSaved());
        EXPECT_TRUE(Stored(C.File).contains(C.Expected)) << Stored(C.File).toStdString();
    }
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

// The editor asks the window for the listed projects (a name taken keeps it open) and
// tells it when a project is confirmed, which is saved then and not after the delay.
TEST_F(NothingLostTest, TheEditorFindsListedProjectsAndAConfirmedProjectIsSavedAtOnce)
{
    ASSERT_TRUE(Editor->FindProject);
    ASSERT_NE(Editor->FindProject(QStringLiteral("B")), nullptr);
    EXPECT_EQ(Editor->FindProject(QStringLiteral("B"))->ProjectName(), QStringLiteral("B"));
    EXPECT_EQ(Editor->FindProject(QStringLiteral("C")), nullptr);

    Editor->Fill = [](TZIPProject &P) {
        P.SetProjectName(QStringLiteral("Confirmed"));
        return true;
    };
    Action(maAddProject)->trigger();
    ASSERT_TRUE(Editor->OnProjectConfirmed);
    Editor->OnProjectConfirmed();
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("ProjectName=Confirmed"));
    EXPECT_FALSE(Form->SavePending());
}

TEST_F(NothingLostTest, TermSavesWhatWasTypedAndClosesTheWindow)
{
    Form->show();
    TQuitSignals Signals;
    Signals.OnQuit = [this](int) { Form->QuitForSignal(); };
    Projects().OutDirEdit().setText(QStringLiteral("/srv/typed-before-term"));
    Editor->Fill = [](TZIPProject &P) {
        P.SetProjectName(QStringLiteral("Typed"));
        return true;
    };
    Action(maAddProject)->trigger();
    ::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([this] { return !Form->isVisible(); }));
    const QByteArray Saved = Stored(QStringLiteral("bw.ini"));
    EXPECT_TRUE(Saved.contains("ProjectName=Typed"));
    EXPECT_TRUE(Saved.contains("OutDir=/srv/typed-before-term"));
    EXPECT_TRUE(Seam.Messages.isEmpty()) << "a signal asks nothing";
}

TEST_F(NothingLostTest, TermDuringARunStopsItWithoutAskingAndClosesAfterIt)
{
    Form->show();
    TQuitSignals Signals;
    Signals.OnQuit = [this](int) { Form->QuitForSignal(); };
    Form->RunPanel().EveryOption().setChecked(true);
    Action(maCreateZIPFiles)->trigger();
    ASSERT_TRUE(WaitUntil(
        [this] { return Form->LogPage().Text().contains(QStringLiteral("Waiting for")); }));
    ::raise(SIGHUP);
    ASSERT_TRUE(WaitUntil([this] { return !Form->isVisible(); }));
    EXPECT_FALSE(Form->Running());
    EXPECT_TRUE(Seam.Messages.isEmpty());
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("ZIPProjects[1].Version=1.0.0.2"));
}

TEST_F(NothingLostTest, WhatOthersSaveReachesTheListsAndKeepsTheSelectionAndWhatIsTyped)
{
    Form->show();
    SelectProjectRow(1); // B
    Projects().OutDirEdit().clear();
    QTest::keyClicks(&Projects().OutDirEdit(), QStringLiteral("/srv/typed-here"));
    SaveFromElsewhere([](TAppState &Other) {
        Other.Projects.FindProject(QStringLiteral("B"))->SetVersion(QStringLiteral("7.0"));
        auto New = std::make_unique<TZIPProject>();
        New->SetProjectName(QStringLiteral("FromCron"));
        Other.Projects.AddProject(std::move(New));
        auto Entry = std::make_unique<TOutZIPFile>();
        Entry->SetProjectName(QStringLiteral("B"));
        Entry->SetFileName(QStringLiteral("b.zip"));
        Entry->SetFileDate(QDate::currentDate());
        Other.ZIPFiles.AddFile(std::move(Entry));
    });
    ASSERT_TRUE(WaitUntil([this] { return ProjectNames().size() == 3; }));
    EXPECT_EQ(ProjectNames(), (QStringList{"A", "B", "FromCron"}));
    EXPECT_EQ(Form->State().Projects.GetProject(1)->Version(), QStringLiteral("7.0"));
    EXPECT_EQ(Projects().GetSelectedProject(), Form->State().Projects.GetProject(1));
    EXPECT_EQ(Form->ZIPFilesPage().Model().rowCount(), 1);
    EXPECT_EQ(Projects().OutDirEdit().text(), QStringLiteral("/srv/typed-here"));

    // And what was typed here is saved on top of what they saved.
    ASSERT_TRUE(WaitSaved());
    const QByteArray Saved = Stored(QStringLiteral("bw.ini"));
    EXPECT_TRUE(Saved.contains("OutDir=/srv/typed-here"));
    EXPECT_TRUE(Saved.contains("ProjectName=FromCron"));
    EXPECT_TRUE(Saved.contains("ZIPProjects[2].Version=7.0"));
}

// A close asked for while a save runs (a signal, the end of a run, the window manager)
// closes the window once the save is done.
TEST_F(NothingLostTest, ACloseAskedForWhileASaveRunsFollowsIt)
{
    Form->show();
    Projects().OutDirEdit().setText(QStringLiteral("/srv/typed"));
    EXPECT_TRUE(SaveWhileLocked([this](const std::function<void()> &) { Form->close(); }));
    ASSERT_TRUE(WaitUntil([this] { return !Form->isVisible(); }));
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("OutDir=/srv/typed"));
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

// A save asked for while another one runs (the end of the desktop session, the end of a
// run) has saved when it returns.
TEST_F(NothingLostTest, ASaveAskedForWhileAnotherRunsHasSavedWhenItReturns)
{
    Form->show();
    EXPECT_TRUE(SaveWhileLocked([this](const std::function<void()> &Release) {
        Projects().OutDirEdit().setText(QStringLiteral("/srv/typed-meanwhile"));
        QTimer::singleShot(0, Form.get(), Release);
        EXPECT_TRUE(Form->SaveSettings());
        EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("OutDir=/srv/typed-meanwhile"));
    }));
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

// A batch that takes its projects while a save runs (the worker's hand-over is served
// meanwhile) takes in what others saved after that save is done: the version another
// process settled meanwhile is the one the batch starts from.
TEST_F(NothingLostTest, TakingInWhatOthersSavedWaitsForARunningSave)
{
    Form->show();
    EXPECT_TRUE(SaveWhileLocked([this](const std::function<void()> &Release) {
        // The other process writes while it holds the lock.
        QByteArray Ini = Stored(QStringLiteral("bw.ini"));
        ASSERT_TRUE(Ini.contains("ZIPProjects[2].Version=1.0.0.1"));
        Ini.replace("ZIPProjects[2].Version=1.0.0.1", "ZIPProjects[2].Version=7.0");
        SaveFileWhole(Path(QStringLiteral("bw.ini")), Ini, true);
        QTimer::singleShot(0, Form.get(), Release);
        Form->MergeInSaved();
        EXPECT_EQ(Form->State().Projects.GetProject(1)->Version(), QStringLiteral("7.0"));
    }));
    EXPECT_TRUE(Stored(QStringLiteral("bw.ini")).contains("ZIPProjects[2].Version=7.0"));
    EXPECT_TRUE(Seam.Messages.isEmpty());
}

// The state is read on another thread while the window shows itself: until it is
// there, nothing can be edited, and a save or a close asked for waits for it, so that
// the empty state never stands for the user's.
TEST_F(NothingLostTest, WhileLoadingNothingActsOnTheEmptyState)
{
    const std::pair<const char *, std::function<void(TBWMainForm &)>> Cases[] = {
        {"save", [](TBWMainForm &F) { EXPECT_TRUE(F.SaveSettings()); }},
        {"close", [](TBWMainForm &F) { EXPECT_TRUE(F.close()); }},
    };
    for (const auto &[Name, Ask] : Cases) {
        SCOPED_TRACE(Name);
        Form.reset();
        MakeForm({}, false);
        ASSERT_TRUE(Form->Loading());
        Form->show();
        for (TMainAction A : {maCreateZIPFiles, maAddProject, maCheckAllProjects})
            EXPECT_FALSE(Action(A)->isEnabled()) << A;
        EXPECT_FALSE(Projects().isEnabled());
        EXPECT_FALSE(Form->ZIPFilesPage().isEnabled());
        EXPECT_FALSE(Form->RunPanel().isEnabled());
        EXPECT_TRUE(Action(maClose)->isEnabled());

        Ask(*Form);
        EXPECT_FALSE(Form->Loading());
        EXPECT_EQ(ProjectNames(), (QStringList{"A", "B"}));
        EXPECT_EQ(Projects().OutDirEdit().text(), Path(QStringLiteral("out")));
        const QByteArray Ini = Stored(QStringLiteral("bw.ini"));
        EXPECT_TRUE(Ini.contains("ZIPProjects[2].ProjectName=B")) << Ini.constData();
        EXPECT_TRUE(Ini.contains("OutDir=" + Path(QStringLiteral("out")).toUtf8()));
        EXPECT_TRUE(Seam.Messages.isEmpty());
    }
    EXPECT_FALSE(Form->isVisible());
    Form.reset();
    MakeForm();
    EXPECT_TRUE(Action(maCreateZIPFiles)->isEnabled());
    EXPECT_TRUE(Action(maAddProject)->isEnabled());
    EXPECT_TRUE(Projects().isEnabled());
    EXPECT_TRUE(Form->RunPanel().isEnabled());
}

// The end of the load clears its own "Loading…", not a failure shown while it ran.
TEST_F(NothingLostTest, AFailureShownWhileLoadingStaysInViewOnceLoaded)
{
    Form.reset();
    MakeForm({}, false);
    ASSERT_TRUE(Form->Loading());
    const QString Failure =
        QStringLiteral("Cannot write the file \"a.zip\": No space left on device.");
    Form->LogFailureMsg(Failure);
    Form->WaitForLoad();
    EXPECT_EQ(Form->CurrentStatus(), Failure);

    Form.reset();
    MakeForm({}, false);
    ASSERT_TRUE(Form->Loading());
    Form->WaitForLoad();
    EXPECT_EQ(Form->CurrentStatus(), QString());
}

TEST_F(NothingLostTest, ASecondStartOnTheSameFolderHandsItsNamesToTheFirstWindow)
{
    TSingleWindow First(Dir.path());
    ASSERT_TRUE(First.Claim());
    QStringList Heard;
    First.OnRequest = [&](const QStringList &Args) { Heard = Args; };

    TSingleWindow Second(Dir.path() + QStringLiteral("/./"));
    EXPECT_FALSE(Second.Claim());
    bool Passed = false;
    std::thread Starter([&] {
        Passed = Second.PassOn({QStringLiteral("-start"), QStringLiteral("A,B")});
    });
    ASSERT_TRUE(WaitUntil([&] { return !Heard.isEmpty(); }));
    Starter.join();
    EXPECT_TRUE(Passed);
    EXPECT_EQ(Heard, (QStringList{"-start", "A,B"}));

    // Another folder is another window's.
    TSingleWindow Elsewhere(Path(QStringLiteral("out")));
    EXPECT_TRUE(Elsewhere.Claim());
}

} // namespace

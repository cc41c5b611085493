// Runs work on copies: the owner may replace and delete projects while a worker runs
// them, the settled versions come back to the projects with the same identity, and the
// register grows on the owner's thread only.
#include "records/list_listener.h"
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "run_support.h"
#include "runner/project_run.h"
#include "runner/run_controller.h"
#include "support/source_line.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Counts what the owner's lists tell their views, and notes when it is not the owner's
// thread that hears it.
class TThreadCheck : public TListListener
{
  public:
    QThread *Owner = QThread::currentThread();
    int Changes = 0;
    bool WrongThread = false;
    void RowsChanged(int, int) override { Note(), ++Changes; }
    void RowsInserted(int, int) override { Note(); }
    void RowsRemoved(int, int) override { Note(); }

  private:
    void Note() { WrongThread |= QThread::currentThread() != Owner; }
};

class RunOnCopies : public ::testing::Test
{
  protected:
    RunOnCopies() : Runner(Projects, Register)
    {
        Out = Dir.path() + QStringLiteral("/out");
        for (const char *Name : {"A", "B", "C"})
            Add(QString::fromLatin1(Name));
        Projects.AddListener(&ProjectsCheck);
        Register.AddListener(&RegisterCheck);
    }
    ~RunOnCopies() override
    {
        Projects.RemoveListener(&ProjectsCheck);
        Register.RemoveListener(&RegisterCheck);
    }

    // A checked project that stores one file of its own and counts its version up.
    void Add(const QString &Name)
    {
        const QString Source = Dir.path() + QLatin1Char('/') + Name;
        WriteFile(Source + QStringLiteral("/file.txt"), Name.toUtf8());
        auto Project = std::make_unique<TZIPProject>();
        Project->SetProjectName(Name);
        Project->SetSourceFolder(Source);
        Project->SetOutputFolder(QStringLiteral("{OutDir}"));
        Project->SetZIPFileName(Name + QStringLiteral(".zip"));
        AddSourceLine(*Project, {QStringLiteral("*.txt")});
        Project->SetVersion(QStringLiteral("1.0.0.0"));
        Project->SetVerAutoInc(true);
        Project->SetChecked(true);
        Projects.AddProject(std::move(Project));
    }

    // Runs a batch or the named projects to the end on a real worker thread while this
    // thread plays the owner; returns the run's summary.
    TRunSummary RunToEnd(const std::function<void(TRunController &)> &Start)
    {
        TRunController Run(Host, Runner);
        QEventLoop Loop;
        TRunSummary Summary;
        Run.OnCompleted = [&](const TRunSummary &S) {
            Summary = S;
            Loop.quit();
        };
        Start(Run);
        Loop.exec();
        return Summary;
    }

    // The edited copy the editor puts in place of the project named Name.
    void ReplaceWithEdit(const QString &Name, const QString &NewFolder)
    {
        TZIPProject *Listed = Projects.FindProject(Name);
        auto Edited = std::make_unique<TZIPProject>(*Listed);
        Edited->SetOutputFolder(NewFolder);
        ASSERT_TRUE(Projects.ReplaceProject(Listed, Edited));
    }

    QTemporaryDir Dir;
    QString Out;
    TTestHost Host;
    TZIPProjectList Projects;
    TOutZIPFileList Register;
    TProjectRunner Runner;
    TThreadCheck ProjectsCheck, RegisterCheck;
};

TEST_F(RunOnCopies, OwnerReplacesAndDeletesProjectsWhileABatchRunsThem)
{
    // While A runs, the owner replaces A with an edit and deletes B and C, whose copies
    // the batch holds already; the freed projects must not be touched.
    Host.OnLog = [&](const QString &Line) {
        if (!Line.endsWith(QStringLiteral("Project \"A\"...")))
            return;
        ReplaceWithEdit(QStringLiteral("A"), QStringLiteral("{OutDir}/edited"));
        Projects.RemoveProject(Projects.FindProject(QStringLiteral("B")));
        Projects.RemoveProject(Projects.FindProject(QStringLiteral("C")));
    };
    RunToEnd([&](TRunController &Run) { Run.StartBatch(Out, TSchedule{}); });

    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Completed."))
        << Host.Lines.join('\n').toStdString();
    // The batch ran the projects as they were when it started...
    for (const char *Name : {"A", "B", "C"})
        EXPECT_TRUE(QFileInfo::exists(Out + QLatin1Char('/') + Name + ".zip")) << Name;
    EXPECT_EQ(Register.Count(), 3);
    // ...and A's settled version reached the edited project that took its place.
    ASSERT_EQ(Projects.Count(), 1);
    EXPECT_EQ(Projects.GetProject(0)->OutputFolder(), QStringLiteral("{OutDir}/edited"));
    EXPECT_EQ(Projects.GetProject(0)->Version(), QStringLiteral("1.0.0.1"));
    EXPECT_GE(ProjectsCheck.Changes, 1) << "the new version was told to the views";
    EXPECT_FALSE(ProjectsCheck.WrongThread);
    EXPECT_FALSE(RegisterCheck.WrongThread);
}

TEST_F(RunOnCopies, CommandLineRunTakesTheNamedProjectsWhenItStarts)
{
    // A is named twice: its second run counts on from its first. A is deleted while it
    // runs, B is edited before its turn: the run keeps to the copies it took at its start.
    Host.OnLog = [&](const QString &Line) {
        if (Line != QStringLiteral("Project \"A\"...") ||
            !Projects.FindProject(QStringLiteral("A")))
            return;
        Projects.RemoveProject(Projects.FindProject(QStringLiteral("A")));
        ReplaceWithEdit(QStringLiteral("B"), QStringLiteral("{OutDir}/edited"));
    };
    const TRunSummary Summary =
        RunToEnd([&](TRunController &Run) { Run.StartNamed(QStringLiteral("A,B,A,Z"), Out); });

    EXPECT_FALSE(Summary.Succeeded()) << "Z does not exist";
    EXPECT_EQ(Summary.Failed, QStringList{QStringLiteral("Z")});
    EXPECT_TRUE(Host.Lines.contains(QStringLiteral("Project \"Z\" not found.")));
    EXPECT_EQ(Host.Lines.count(QStringLiteral("Project \"A\"...")), 2);
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/B.zip")))
        << "B ran as it was at the start";
    ASSERT_EQ(Projects.Count(), 2); // B (edited) and C
    EXPECT_EQ(Projects.FindProject(QStringLiteral("B"))->Version(), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(Projects.FindProject(QStringLiteral("B"))->OutputFolder(),
              QStringLiteral("{OutDir}/edited"));
    EXPECT_EQ(Projects.FindProject(QStringLiteral("C"))->Version(), QStringLiteral("1.0.0.0"));
    // The register holds A's archive from its second run with the version counted twice.
    QStringList Versions;
    for (int I = 0; I < Register.Count(); ++I)
        Versions << Register.GetZIPFile(I)->ProjectName() + " " + Register.GetZIPFile(I)->Version();
    EXPECT_EQ(Versions, QStringList({"A 1.0.0.1", "B 1.0.0.1", "A 1.0.0.2"}));
    EXPECT_FALSE(ProjectsCheck.WrongThread);
    EXPECT_FALSE(RegisterCheck.WrongThread);
}

} // namespace

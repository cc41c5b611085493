#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "run_support.h"
#include "runner/project_run.h"
#include "zip/zip_file.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// A source tree that shows every selection rule at once.
class ProjectRun : public ::testing::Test
{
protected:
    ProjectRun() : Worker(Host), Runner(Projects, Register)
    {
        Base = Dir.path() + QStringLiteral("/src");
        Out = Dir.path() + QStringLiteral("/out");
        for (const char *f : {"a.txt", "b.txt", "c.ini", ".hidden.txt", "old.BAK", "Temp",
                              "docs/d.txt", "docs/sub/e.txt", "abc/f.txt", "axe/g.txt",
                              "other/h.txt", "temp/t.txt", ".git/i.txt"})
            WriteFile(Base + QLatin1Char('/') + QString::fromLatin1(f), QByteArray("data of ") + f);
    }

    TZIPProject &AddProject(const QString &Name, const QString &Pattern, bool SubFolders = false)
    {
        auto p = std::make_unique<TZIPProject>();
        p->SetProjectName(Name);
        p->SetSourceFolder(Base);
        p->SetOutputFolder(QStringLiteral("{OutDir}"));
        p->SetZIPFileName(Name + QStringLiteral(".zip"));
        p->AddSource(Pattern, SubFolders, false, QString(), QString());
        TZIPProject &ref = *p;
        Projects.AddProject(std::move(p));
        return ref;
    }

    void Run(TZIPProject &P) { Runner.CreateProjectZIPFiles(P, Out, Worker); }

    static QStringList Entries(const QString &Archive)
    {
        TZipFile z;
        z.LoadFromFile(Archive);
        QStringList names;
        for (int i = 0; i < z.Count(); ++i)
            names << QString::fromUtf8(z.GetName(i));
        return names;
    }
    static QByteArray Content(const QString &Archive, const QString &Entry)
    {
        TZipFile z;
        z.LoadFromFile(Archive);
        const int i = z.FindEntry(Entry.toUtf8());
        return i < 0 ? QByteArray() : z.GetUncompressed(i);
    }

    QTemporaryDir Dir;
    QString Base, Out;
    TTestHost Host;
    TTestWorker Worker;
    TZIPProjectList Projects;
    TOutZIPFileList Register;
    TProjectRunner Runner;
};

struct SelectionCase {
    const char *Name;
    const char *Pattern;
    bool SubFolders;
    bool JunkPath;
    const char *Rename;
    const char *Exclude;
    QStringList Expected;
};

class Selection : public ProjectRun, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(Selection, StoresTheExpectedEntriesInOrder)
{
    const SelectionCase &c = GetParam();
    auto p = std::make_unique<TZIPProject>();
    p->SetProjectName(QStringLiteral("P"));
    p->SetSourceFolder(Base + QLatin1Char('/'));
    p->SetOutputFolder(Out);
    p->SetZIPFileName(QStringLiteral("p.zip"));
    p->AddSource(QString::fromLatin1(c.Pattern), c.SubFolders, c.JunkPath,
                 QString::fromLatin1(c.Rename), QString::fromLatin1(c.Exclude));
    Run(*p);
    const QString archive = Out + QStringLiteral("/p.zip");
    if (c.Expected.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(archive));
        return;
    }
    EXPECT_EQ(Entries(archive), c.Expected);
}

const SelectionCase SelectionCases[] = {
    {"MaskInBaseFolder", "*.txt", false, false, "", "", {"a.txt", "b.txt"}},
    {"FolderPartKeptInEntryName", "docs/*.txt", false, false, "", "", {"docs/d.txt"}},
    {"BackslashSeparatesToo", "docs\\*.txt", false, false, "", "", {"docs/d.txt"}},
    {"SubFoldersFollowSortedOrder", "*.txt", true, false, "", "",
     {"a.txt", "b.txt", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt", "other/h.txt",
      "temp/t.txt"}},
    {"RecursivePartMatchesZeroOrMoreLevels", "**/*.txt", false, false, "", "",
     {"a.txt", "b.txt", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt", "other/h.txt",
      "temp/t.txt"}},
    {"WildcardFolderPartOnlyFirstLevel", "a*/*.txt", false, false, "", "",
     {"abc/f.txt", "axe/g.txt"}},
    {"NoMatchInBaseMeansNoDescent", "*.htm", true, false, "", "", {}},
    {"ExclusionsDropFilesAndFolders", "*", true, false, "", "*.bak;temp",
     {"a.txt", "b.txt", "c.ini", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt",
      "other/h.txt"}},
    {"JunkPathKeepsBareNames", "docs/**/*.txt", false, true, "", "", {"d.txt", "e.txt"}},
    {"RenameNameExt", "docs/*.txt", false, false, "{Name}_old{Ext}", "", {"d_old.txt"}},
    {"RenameDir", "docs/*.txt", false, false, "{Dir}/{Name}.bak", "", {"docs/d.bak"}},
    {"RenamePath", "docs/*.txt", false, false, "{Path}.orig", "", {"docs/d.txt.orig"}},
    {"UnknownTagKeptAsTyped", "docs/*.txt", false, false, "{nothing}", "", {"{nothing}"}},
    {"RenameWithoutFolderGivesNoLeadingSlash", "*.txt", false, false, "{Dir}/{Name}.x", "",
     {"a.x", "b.x"}},
    {"RenameLeavingTheRootIsSkipped", "*.txt", false, false, "../{Name}", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Selection, ::testing::ValuesIn(SelectionCases),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST_F(ProjectRun, AbsolutePatternTakesItsFolderAsBase)
{
    TZIPProject &p = AddProject(QStringLiteral("Abs"), Base + QStringLiteral("/docs/*.txt"), true);
    p.SetSourceFolder(QStringLiteral("/nowhere"));
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Abs.zip")),
              (QStringList{QStringLiteral("d.txt"), QStringLiteral("sub/e.txt")}));
}

TEST_F(ProjectRun, PerFileArchiveNamesMakeOneArchivePerName)
{
    TZIPProject &p = AddProject(QStringLiteral("Per"), QStringLiteral("*.*"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    WriteFile(Base + QStringLiteral("/a.ini"), "ini");
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/a.zip")),
              (QStringList{QStringLiteral("a.ini"), QStringLiteral("a.txt")}));
    QStringList registered;
    for (int i = 0; i < Register.Count(); ++i)
        registered << Register.GetZIPFile(i)->FileName();
    ASSERT_EQ(registered, (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip"),
                                       QStringLiteral("c.zip"), QStringLiteral("old.zip"),
                                       QStringLiteral("Temp.zip")}));
    EXPECT_EQ(Register.GetZIPFile(0)->ZIPFolder(), Out);
    EXPECT_EQ(Register.GetZIPFile(0)->ProjectName(), QStringLiteral("Per"));
}

TEST_F(ProjectRun, RegisterEntriesAreSortedIgnoringCase)
{
    TZIPProject &p = AddProject(QStringLiteral("Sort"), QStringLiteral("*.txt"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    p.SourceFiles()[0] = QStringLiteral("b.txt");
    p.AddSource(QStringLiteral("Temp"), false, false, QString(), QString());
    p.AddSource(QStringLiteral("a.txt"), false, false, QString(), QString());
    Run(p);
    ASSERT_EQ(Register.Count(), 3);
    EXPECT_EQ(Register.GetZIPFile(0)->FileName(), QStringLiteral("a.zip"));
    EXPECT_EQ(Register.GetZIPFile(1)->FileName(), QStringLiteral("b.zip"));
    EXPECT_EQ(Register.GetZIPFile(2)->FileName(), QStringLiteral("Temp.zip"));
}

TEST_F(ProjectRun, WithoutOverwriteAddsAndReplacesEqualNames)
{
    TZIPProject &p = AddProject(QStringLiteral("Add"), QStringLiteral("a.txt"));
    Run(p);
    WriteFile(Base + QStringLiteral("/a.txt"), "new a");
    p.SourceFiles()[0] = QStringLiteral("*.txt");
    Run(p);
    const QString archive = Out + QStringLiteral("/Add.zip");
    EXPECT_EQ(Entries(archive), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(Content(archive, QStringLiteral("a.txt")), QByteArray("new a"));
}

TEST_F(ProjectRun, OverwriteReplacesTheOldArchiveOnce)
{
    TZIPProject &p = AddProject(QStringLiteral("Ow"), QStringLiteral("a.txt"));
    Run(p);
    p.SetOverwrite(true);
    p.SourceFiles()[0] = QStringLiteral("b.txt");
    p.AddSource(QStringLiteral("c.ini"), false, false, QString(), QString());
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Ow.zip")),
              (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.ini")}));
}

TEST_F(ProjectRun, ArchiveInsideItsSourceFolderNeverStoresItself)
{
    TZIPProject &p = AddProject(QStringLiteral("Self"), QStringLiteral("*"), true);
    p.SetOutputFolder(Base);
    Run(p);
    Run(p);  // the second run meets the archive in the listing
    const QStringList names = Entries(Base + QStringLiteral("/Self.zip"));
    EXPECT_FALSE(names.contains(QStringLiteral("Self.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("docs/sub/e.txt")));
}

TEST_F(ProjectRun, LinkedSourceFolderNeverStoresOrDeletesItsArchive)
{
    const QString link = Dir.path() + QStringLiteral("/link");
    ASSERT_EQ(symlink(Base.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    TZIPProject &p = AddProject(QStringLiteral("Linked"), QStringLiteral("*"));
    p.SetSourceFolder(link);
    p.SetOutputFolder(Base);
    Run(p);  // the archive now lies in the source folder
    WriteFile(Base + QStringLiteral("/new.txt"), "new");
    p.SetDeleteAddedFiles(true);
    Run(p);
    const QString archive = Base + QStringLiteral("/Linked.zip");
    ASSERT_TRUE(QFileInfo::exists(archive));
    const QStringList names = Entries(archive);
    EXPECT_FALSE(names.contains(QStringLiteral("Linked.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("new.txt")));
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/new.txt")));
}

TEST_F(ProjectRun, ArchiveNamesDifferingInCaseAreDifferentArchives)
{
    WriteFile(Base + QStringLiteral("/A.txt"), "upper");
    TZIPProject &p = AddProject(QStringLiteral("Case"), QStringLiteral("?.txt"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    p.SetOverwrite(true);
    WriteFile(Out + QStringLiteral("/a.zip"), QByteArray());  // an old, empty archive
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/A.zip")), QStringList{QStringLiteral("A.txt")});
    EXPECT_EQ(Entries(Out + QStringLiteral("/a.zip")), QStringList{QStringLiteral("a.txt")});
    QStringList registered;
    for (int i = 0; i < Register.Count(); ++i)
        registered << Register.GetZIPFile(i)->FileName();
    EXPECT_EQ(registered.size(), 3);  // A, a, b
    EXPECT_TRUE(registered.contains(QStringLiteral("A.zip")));
    EXPECT_TRUE(registered.contains(QStringLiteral("a.zip")));
}

TEST_F(ProjectRun, SymbolicLinkLoopEnds)
{
    ASSERT_EQ(symlink("..", (Base + QStringLiteral("/docs/sub/up")).toLocal8Bit().constData()), 0);
    TZIPProject &p = AddProject(QStringLiteral("Loop"), QStringLiteral("**/*.txt"), true);
    Run(p);
    const QStringList names = Entries(Out + QStringLiteral("/Loop.zip"));
    EXPECT_TRUE(names.contains(QStringLiteral("docs/sub/e.txt")));
    EXPECT_LT(names.size(), 40);
}

TEST_F(ProjectRun, FailedRunLeavesArchiveDeletesNothingAndRegistersNothing)
{
    TZIPProject &p = AddProject(QStringLiteral("Fail"), QStringLiteral("*.txt"));
    p.SetDeleteAddedFiles(true);
    const QString archive = Out + QStringLiteral("/Fail.zip");
    WriteFile(archive, "not a zip archive at all");
    EXPECT_THROW(Run(p), std::exception);
    EXPECT_EQ(ReadFile(archive), QByteArray("not a zip archive at all"));
    EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/a.txt")));
    EXPECT_EQ(Register.Count(), 0);
}

TEST_F(ProjectRun, OverlongPasswordFailsWithoutWritingAnArchive)
{
    TZIPProject &p = AddProject(QStringLiteral("Pw"), QStringLiteral("*.txt"));
    p.SetZIPPassword(QString(129, QLatin1Char('p')));
    try {
        Run(p);
        FAIL() << "the run should fail";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("a.txt")));
    }
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/Pw.zip")));
}

TEST_F(ProjectRun, DeleteAddedFilesRemovesEachStoredFileOnce)
{
    TZIPProject &p = AddProject(QStringLiteral("Del"), QStringLiteral("docs/*.txt"), true);
    p.AddSource(QStringLiteral("docs/**/*.txt"), false, false, QString(), QString());
    p.SetDeleteAddedFiles(true);
    Run(p);
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/docs/d.txt")));
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/docs/sub/e.txt")));
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")).size(), 2);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Del.zip")).size(), 2);
}

TEST_F(ProjectRun, EmptyArchiveNameWritesNothingButAdvancesTheVersion)
{
    TZIPProject &p = AddProject(QStringLiteral("Empty"), QStringLiteral("*.txt"));
    p.SetZIPFileName(QString());
    p.SetVersion(QStringLiteral("1.2.9"));
    p.SetVerAutoInc(true);
    Run(p);
    EXPECT_EQ(p.Version(), QStringLiteral("1.2.10"));
    EXPECT_FALSE(QDir(Out).exists());
    EXPECT_EQ(Register.Count(), 0);
}

TEST_F(ProjectRun, TagsFillOutputFolderAndArchiveName)
{
    TZIPProject &p = AddProject(QStringLiteral("App"), QStringLiteral("a.txt"));
    p.SetOutputFolder(QStringLiteral("{OutDir}/{projectname}"));
    p.SetZIPFileName(QStringLiteral("{ProjectName}_{VER}.zip"));
    p.SetVersion(QStringLiteral("1.2"));
    Run(p);
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/App/App_1.2.zip")));
    ASSERT_EQ(Register.Count(), 1);
    EXPECT_EQ(Register.GetZIPFile(0)->Version(), QStringLiteral("1.2"));
    EXPECT_EQ(Register.GetZIPFile(0)->FileDate(), QDate::currentDate().toString(Qt::ISODate));
}

TEST_F(ProjectRun, VersionIsExtractedThenIncremented)
{
    WriteFile(Base + QStringLiteral("/version.txt"), "\xEF\xBB\xBFversion 2.13 build 7\n");
    TZIPProject &p = AddProject(QStringLiteral("Ver"), QStringLiteral("a.txt"));
    p.SetVerExtract(true);
    p.SetVerFileName(QStringLiteral("version.txt"));
    p.SetVerRegExp(QStringLiteral("\\d+\\.\\d+"));
    p.SetVerAutoInc(true);
    Run(p);
    EXPECT_EQ(p.Version(), QStringLiteral("2.14"));
    EXPECT_TRUE(Host.Lines.contains(QStringLiteral("Version has been extracted: 2.13")));
}

TEST_F(ProjectRun, ExtractedVersionIsOneLine)
{
    WriteFile(Base + QStringLiteral("/version.txt"), "Version: 1.2\n\nnext\n");
    TZIPProject &p = AddProject(QStringLiteral("Ver"), QStringLiteral("a.txt"));
    p.SetVerExtract(true);
    p.SetVerFileName(QStringLiteral("version.txt"));
    p.SetVerRegExp(QStringLiteral("Version:[^n]*"));
    Run(p);
    EXPECT_EQ(p.Version(), QStringLiteral("Version: 1.2"));
}

TEST_F(ProjectRun, VersionMessagesForMissingFileAndNoMatch)
{
    TZIPProject &p = AddProject(QStringLiteral("Ver"), QStringLiteral("a.txt"));
    p.SetVersion(QStringLiteral("5"));
    p.SetVerExtract(true);
    p.SetVerFileName(QStringLiteral("missing.txt"));
    p.SetVerRegExp(QStringLiteral("q*"));
    Run(p);
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Version file \"%1/missing.txt\" doesn't exist.").arg(Base)));
    p.SetVerFileName(QStringLiteral("a.txt"));
    Run(p);
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Unable to extract version from \"%1/a.txt\".").arg(Base)));
    EXPECT_EQ(p.Version(), QStringLiteral("5"));
}

TEST_F(ProjectRun, VersionErrorsEndTheRun)
{
    TZIPProject &p = AddProject(QStringLiteral("Ver"), QStringLiteral("a.txt"));
    p.SetVerExtract(true);
    p.SetVerFileName(QStringLiteral("docs"));
    p.SetVerRegExp(QStringLiteral("\\d"));
    EXPECT_THROW(Run(p), std::exception);  // a folder
    p.SetVerFileName(QStringLiteral("a.txt"));
    p.SetVerRegExp(QStringLiteral("(unclosed"));
    EXPECT_THROW(Run(p), std::exception);
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/Ver.zip")));
}

TEST_F(ProjectRun, StartProjectRunsNamesInOrderAndReportsMissingOnes)
{
    AddProject(QStringLiteral("A"), QStringLiteral("a.txt"));
    AddProject(QStringLiteral("B"), QStringLiteral("b.txt"));
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("A,X,,B,"), Out, Worker));
    const QStringList expected{QStringLiteral("Project \"A\"..."),
                               QStringLiteral("Project \"X\" not found."),
                               QStringLiteral("Project \"\" not found."),
                               QStringLiteral("Project \"B\"..."), QStringLiteral("Completed.")};
    EXPECT_EQ(Host.Lines.filter(QRegularExpression(QStringLiteral("^(Project|Completed)"))), expected);
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/B.zip")));
}

TEST_F(ProjectRun, ArchiveFolderThatCannotBeMadeIsLoggedAndNotSuccess)
{
    WriteFile(Dir.path() + QStringLiteral("/blocker"), "a file where a folder should be");
    TZIPProject &p = AddProject(QStringLiteral("NoDir"), QStringLiteral("*.txt"));
    p.SetOutputFolder(Dir.path() + QStringLiteral("/blocker/sub"));
    AddProject(QStringLiteral("Fine"), QStringLiteral("a.txt"));
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("NoDir,Fine"), Out, Worker));
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Unable to create zip directory: %1/blocker/sub").arg(Dir.path())));
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/Fine.zip")));
    ASSERT_EQ(Register.Count(), 1);  // nothing for the archive that was never written
    EXPECT_EQ(Register.GetZIPFile(0)->FileName(), QStringLiteral("Fine.zip"));
    EXPECT_EQ(ReadFile(Dir.path() + QStringLiteral("/blocker")), QByteArray("a file where a folder should be"));
}

TEST_F(ProjectRun, StartProjectGoesOnAfterAFailure)
{
    TZIPProject &a = AddProject(QStringLiteral("A"), QStringLiteral("a.txt"));
    a.SetZIPPassword(QString(200, QLatin1Char('x')));
    AddProject(QStringLiteral("B"), QStringLiteral("b.txt"));
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("A,B"), Out, Worker));
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/B.zip")));
    EXPECT_EQ(Host.Lines.last(), QStringLiteral("Completed."));
}

} // namespace

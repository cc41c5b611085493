/*
 * Runs whole zip projects against a fixed source tree and checks what each run leaves behind. That
 * means the archive's entries and bytes, the register of written archives, the host's log and
 * failure lines, and which source files still exist. Each test builds a TZIPProject through the
 * fixture, sets source lines and options such as overwrite, delete-after-archiving, renaming,
 * versions and tags, then calls Run or Runner.StartProject. The Selection, SameEntry, ChangedFile
 * and StaleLock suites each share one test body across a table of rows. Tests that need a precise
 * moment, such as changing a file or pressing Stop, hook Host.OnLog and act on a chosen log line,
 * so the result does not depend on timing. POSIX calls (symlink, mkfifo, utimensat, openat) make
 * up the odd files, links and pipes, so the tests expect a Linux-like file system.
 */
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/prepared_file.h"
#include "runner/project_run.h"
#include "support/expect_error.h"
#include "support/project_run_fixture.h"
#include "support/small_disk.h"
#include "support/table_rows.h"
#include "support/zip_memory_archive.h"
#include "zip/zip_test_support.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using TableRows::PrintTo;

// A source tree that shows every selection rule at once.
class ProjectRun : public TProjectRunTest
{
  protected:
    // Every test starts from the same tree, built so that each selection rule has a file that
    // meets it and one that does not. It holds a dot file and a .git folder, a capitalised .BAK, a
    // file "Temp" beside a folder "temp", and two folders (abc, axe) that share a first letter.
    ProjectRun()
    {
        WriteSources({"a.txt", "b.txt", "c.ini", ".hidden.txt", "old.BAK", "Temp", "docs/d.txt",
                      "docs/sub/e.txt", "abc/f.txt", "axe/g.txt", "other/h.txt", "temp/t.txt",
                      ".git/i.txt"});
    }

    // Adds a project with one source line made of the pattern and sub-folder flag; every other
    // field of the line keeps its default.
    TZIPProject &AddProject(const QString &Name, const QString &Pattern, bool SubFolders = false)
    {
        return TProjectRunTest::AddProject(Name, {Pattern, SubFolders});
    }
};

// One row of the selection table. It holds the fields of a single source line and the entry names
// the archive must hold, in archive order. An empty Expected means the run must not create the
// archive file at all.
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

// The project is built by hand rather than through AddProject so that every field of the source
// line comes from the row. The source folder ends in "/", and the expected entries still carry no
// leading slash.
TEST_P(Selection, StoresTheExpectedEntriesInOrder)
{
    const SelectionCase &c = GetParam();
    auto p = std::make_unique<TZIPProject>();
    p->SetProjectName(QStringLiteral("P"));
    p->SetSourceFolder(Base + QLatin1Char('/'));
    p->SetOutputFolder(Out);
    p->SetZIPFileName(QStringLiteral("p.zip"));
    AddSourceLine(*p, {QString::fromLatin1(c.Pattern), c.SubFolders, c.JunkPath,
                       QString::fromLatin1(c.Rename), QString::fromLatin1(c.Exclude)});
    Run(*p);
    const QString archive = Out + QStringLiteral("/p.zip");
    // A run that stores nothing leaves no archive behind, not even an empty one.
    if (c.Expected.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(archive));
        return;
    }
    EXPECT_EQ(Entries(archive), c.Expected);
}

// Reading the rows together shows the rules. Files of a folder come before its sub-folders, and
// names sort by byte value: in "*t*", the file "Temp" lands before "a.txt" because upper case
// sorts first, while sub-folders follow as abc, axe, docs, other, temp. Exclusions are split at
// ";" and ignore case: "*.bak" drops old.BAK and "temp" drops both the file Temp and the folder
// temp. Dot names never appear. {Name} is the bare name, {Ext} keeps its dot, {Dir} is the folder
// part and {Path} the whole entry. An empty {Dir} takes its "/" with it, so "a.x" results rather
// than "/a.x".
const SelectionCase SelectionCases[] = {
    {"MaskInBaseFolder", "*.txt", false, false, "", "", {"a.txt", "b.txt"}},
    {"FolderPartKeptInEntryName", "docs/*.txt", false, false, "", "", {"docs/d.txt"}},
    {"BackslashSeparatesToo", "docs\\*.txt", false, false, "", "", {"docs/d.txt"}},
    {"TypedLeadingBackslashStaysRelative", "\\docs\\*.txt", false, false, "", "", {"docs/d.txt"}},
    {"SubFoldersFollowSortedOrder",
     "*.txt",
     true,
     false,
     "",
     "",
     {"a.txt", "b.txt", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt", "other/h.txt",
      "temp/t.txt"}},
    {"RecursivePartMatchesZeroOrMoreLevels",
     "**/*.txt",
     false,
     false,
     "",
     "",
     {"a.txt", "b.txt", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt", "other/h.txt",
      "temp/t.txt"}},
    {"WildcardFolderPartOnlyFirstLevel",
     "a*/*.txt",
     false,
     false,
     "",
     "",
     {"abc/f.txt", "axe/g.txt"}},
    {"MaskMatchingNothingStoresNothing", "*.htm", true, false, "", "", {}},
    {"SubFoldersReachFilesBelowFoldersWithoutAMatch",
     "e.txt",
     true,
     false,
     "",
     "",
     {"docs/sub/e.txt"}},
    {"FoldersMatchingTheMaskAreEnteredNotStored",
     "*t*",
     true,
     false,
     "",
     "",
     {"Temp", "a.txt", "b.txt", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt",
      "other/h.txt", "temp/t.txt"}},
    {"ExclusionsDropFilesAndFolders",
     "*",
     true,
     false,
     "",
     "*.bak;temp",
     {"a.txt", "b.txt", "c.ini", "abc/f.txt", "axe/g.txt", "docs/d.txt", "docs/sub/e.txt",
      "other/h.txt"}},
    {"JunkPathKeepsBareNames", "docs/**/*.txt", false, true, "", "", {"d.txt", "e.txt"}},
    {"RenameNameExt", "docs/*.txt", false, false, "{Name}_old{Ext}", "", {"d_old.txt"}},
    {"RenameDir", "docs/*.txt", false, false, "{Dir}/{Name}.bak", "", {"docs/d.bak"}},
    {"RenamePath", "docs/*.txt", false, false, "{Path}.orig", "", {"docs/d.txt.orig"}},
    {"UnknownTagKeptAsTyped", "docs/*.txt", false, false, "{nothing}", "", {"{nothing}"}},
    {"RenameWithoutFolderGivesNoLeadingSlash",
     "*.txt",
     false,
     false,
     "{Dir}/{Name}.x",
     "",
     {"a.x", "b.x"}},
    {"RenameLeavingTheRootIsSkipped", "*.txt", false, false, "../{Name}", "", {}},
};

// Each row runs as its own test case, so a failing row is reported on its own.
INSTANTIATE_TEST_SUITE_P(Cases, Selection, ::testing::ValuesIn(SelectionCases), TableRows::RowName);

// A line that meets no file at all says so, whether its folder is missing or holds no
// match at any depth; a line whose files were all excluded says that instead, and one
// that stored files says neither.
TEST_F(ProjectRun, ALineThatMatchesNoFileSaysSo)
{
    // Sub-folders are on, so "*.htm" is looked for at every depth and still meets nothing.
    TZIPProject &p = AddProject(QStringLiteral("None"), QStringLiteral("*.htm"), true);
    AddSourceLine(p, {QStringLiteral("a.txt")});
    AddSourceLine(p, {QStringLiteral("nowhere/*.txt")});
    // This line's exclusion equals its pattern, so c.ini is found and then dropped. It is reported
    // as Excluded, not as Nothing matched.
    AddSourceLine(p, {QStringLiteral("*.ini"), false, false, QString(), QStringLiteral("*.ini")});
    // Lines that meet nothing are reported, but Run still returns true.
    ASSERT_TRUE(Run(p));
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Nothing matched: ")),
              (QStringList{QStringLiteral("Nothing matched: *.htm in ") + Base,
                           QStringLiteral("Nothing matched: nowhere/*.txt in ") + Base}));
    EXPECT_TRUE(Host.Lines.contains(QStringLiteral("Excluded: %1/c.ini (c.ini)").arg(Base)));
}

TEST_F(ProjectRun, AbsolutePatternTakesItsFolderAsBase)
{
    TZIPProject &p = AddProject(QStringLiteral("Abs"), Base + QStringLiteral("/docs/*.txt"), true);
    p.SetSourceFolder(QStringLiteral("/nowhere"));
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Abs.zip")),
              (QStringList{QStringLiteral("d.txt"), QStringLiteral("sub/e.txt")}));
}

// {SrcName} picks the archive per file, so a.ini and a.txt share a.zip, with a.ini sorted first.
// "*.*" also meets "Temp", which has no dot, as the registered Temp.zip shows. old.BAK gives
// old.zip, and the dot file gives nothing.
TEST_F(ProjectRun, PerFileArchiveNamesMakeOneArchivePerName)
{
    TZIPProject &p = AddProject(QStringLiteral("Per"), QStringLiteral("*.*"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    WriteFile(Base + QStringLiteral("/a.ini"), "ini");
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/a.zip")),
              (QStringList{QStringLiteral("a.ini"), QStringLiteral("a.txt")}));
    // The register is read back in its own order, one file name per entry.
    QStringList registered;
    for (int i = 0; i < Register.Count(); ++i)
        registered << Register.GetZIPFile(i)->FileName();
    ASSERT_EQ(registered, (QStringList{QStringLiteral("a.zip"), QStringLiteral("b.zip"),
                                       QStringLiteral("c.zip"), QStringLiteral("old.zip"),
                                       QStringLiteral("Temp.zip")}));
    // Each register entry also records the folder the archive went to and the project that wrote
    // it.
    EXPECT_EQ(Register.GetZIPFile(0)->ZIPFolder(), Out);
    EXPECT_EQ(Register.GetZIPFile(0)->ProjectName(), QStringLiteral("Per"));
}

// The lines are given in the order b, Temp, a. Sorting by byte value would put Temp.zip first, so
// the expected a, b, Temp order shows that the register ignores case.
TEST_F(ProjectRun, RegisterEntriesAreSortedIgnoringCase)
{
    TZIPProject &p = AddProject(QStringLiteral("Sort"), QStringLiteral("*.txt"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    // Sources() hands out the project's own list, so editing element 0 changes the line that the
    // next run uses.
    p.Sources()[0].Pattern = QStringLiteral("b.txt");
    AddSourceLine(p, {QStringLiteral("Temp")});
    AddSourceLine(p, {QStringLiteral("a.txt")});
    Run(p);
    ASSERT_EQ(Register.Count(), 3);
    EXPECT_EQ(Register.GetZIPFile(0)->FileName(), QStringLiteral("a.zip"));
    EXPECT_EQ(Register.GetZIPFile(1)->FileName(), QStringLiteral("b.zip"));
    EXPECT_EQ(Register.GetZIPFile(2)->FileName(), QStringLiteral("Temp.zip"));
}

// Without overwrite, the second run opens the archive left by the first. a.txt keeps its place but
// gets the new bytes, and b.txt is added after it.
TEST_F(ProjectRun, WithoutOverwriteAddsAndReplacesEqualNames)
{
    TZIPProject &p = AddProject(QStringLiteral("Add"), QStringLiteral("a.txt"));
    Run(p);
    WriteFile(Base + QStringLiteral("/a.txt"), "new a");
    p.Sources()[0].Pattern = QStringLiteral("*.txt");
    Run(p);
    const QString archive = Out + QStringLiteral("/Add.zip");
    EXPECT_EQ(Entries(archive), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    EXPECT_EQ(Content(archive, QStringLiteral("a.txt")), QByteArray("new a"));
}

// With overwrite, the old archive is dropped once at the start of the run, not once per line. Both
// lines of the second run therefore end up together, and a.txt from the first run is gone.
TEST_F(ProjectRun, OverwriteReplacesTheOldArchiveOnce)
{
    TZIPProject &p = AddProject(QStringLiteral("Ow"), QStringLiteral("a.txt"));
    Run(p);
    p.SetOverwrite(true);
    p.Sources()[0].Pattern = QStringLiteral("b.txt");
    AddSourceLine(p, {QStringLiteral("c.ini")});
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Ow.zip")),
              (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.ini")}));
}

// The output folder is the source folder and "*" with sub-folders meets every file, so a second
// run finds Self.zip in its own listing and must pass it over.
TEST_F(ProjectRun, ArchiveInsideItsSourceFolderNeverStoresItself)
{
    TZIPProject &p = AddProject(QStringLiteral("Self"), QStringLiteral("*"), true);
    p.SetOutputFolder(Base);
    Run(p);
    Run(p); // the second run meets the archive in the listing
    const QStringList names = Entries(Base + QStringLiteral("/Self.zip"));
    EXPECT_FALSE(names.contains(QStringLiteral("Self.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("docs/sub/e.txt")));
}

// Real paths are resolved once per folder: an archive met after other folders, or
// through a link to the file itself, is still recognised as the run's own.
TEST_F(ProjectRun, ArchiveMetInALaterFolderOrThroughAFileLinkNeverStoresItself)
{
    // The archive sits in a folder that the sorted walk reaches only after the files of the base
    // folder and of earlier folders. For example, "Indocs.zip" is met while docs is walked, as
    // "docs/Indocs.zip".
    for (const QString &sub : {QStringLiteral("docs"), QStringLiteral("docs/sub")}) {
        SCOPED_TRACE(sub.toStdString());
        // Slashes are replaced so that "docs/sub" gives the project name "Indocs_sub", which can
        // serve as a file name.
        const QString name = QStringLiteral("In") + QString(sub).replace('/', '_');
        TZIPProject &p = AddProject(name, QStringLiteral("*"), true);
        p.SetOutputFolder(Base + QLatin1Char('/') + sub);
        Run(p);
        Run(p);
        const QStringList names = Entries(Base + QLatin1Char('/') + sub + '/' + name + ".zip");
        EXPECT_FALSE(names.contains(sub + '/' + name + ".zip")) << names.join(' ').toStdString();
        EXPECT_TRUE(names.contains(QStringLiteral("docs/sub/e.txt")));
    }

    // Alias.zip lies in Out. The link alias.zip in the base folder points at it, so only the
    // link's target shows that the run would be storing its own archive.
    TZIPProject &p = AddProject(QStringLiteral("Alias"), QStringLiteral("*"));
    Run(p);
    const QString archive = Out + QStringLiteral("/Alias.zip");
    ASSERT_TRUE(QFile::link(archive, Base + QStringLiteral("/alias.zip")));
    Run(p);
    const QStringList names = Entries(archive);
    EXPECT_FALSE(names.contains(QStringLiteral("alias.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("a.txt")));
}

// Below a linked folder, real paths follow the link's target, not the path walked.
TEST_F(ProjectRun, ArchiveMetBelowALinkedFolderNeverStoresItself)
{
    // "via" is a relative link to docs, and walking it must still be recognised as docs. The
    // expected "via/sub/e.txt" shows that links to folders are entered and that the entry name
    // follows the path walked.
    ASSERT_EQ(symlink("docs", (Base + QStringLiteral("/via")).toLocal8Bit().constData()), 0);
    TZIPProject &p = AddProject(QStringLiteral("Below"), QStringLiteral("*"), true);
    p.SetOutputFolder(Base + QStringLiteral("/docs/sub"));
    Run(p);
    Run(p);
    const QStringList names = Entries(Base + QStringLiteral("/docs/sub/Below.zip"));
    EXPECT_FALSE(names.contains(QStringLiteral("docs/sub/Below.zip")));
    EXPECT_FALSE(names.contains(QStringLiteral("via/sub/Below.zip")));
    EXPECT_TRUE(names.contains(QStringLiteral("via/sub/e.txt"))) << names.join(' ').toStdString();
}

// The source folder is given as a link to Base while the archive is written into Base. The archive
// is therefore seen through the link, and it must be neither stored nor removed by
// delete-after-archiving, while the newly written new.txt is both stored and removed.
TEST_F(ProjectRun, LinkedSourceFolderNeverStoresOrDeletesItsArchive)
{
    const QString link = Dir.path() + QStringLiteral("/link");
    ASSERT_EQ(symlink(Base.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    TZIPProject &p = AddProject(QStringLiteral("Linked"), QStringLiteral("*"));
    p.SetSourceFolder(link);
    p.SetOutputFolder(Base);
    Run(p); // the archive now lies in the source folder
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

// The old a.zip is an empty file and not a valid archive. Overwrite replaces it instead of opening
// it. "?.txt" meets A.txt, a.txt and b.txt, which gives three registered archives.
TEST_F(ProjectRun, ArchiveNamesDifferingInCaseAreDifferentArchives)
{
    WriteFile(Base + QStringLiteral("/A.txt"), "upper");
    TZIPProject &p = AddProject(QStringLiteral("Case"), QStringLiteral("?.txt"));
    p.SetZIPFileName(QStringLiteral("{SrcName}.zip"));
    p.SetOverwrite(true);
    WriteFile(Out + QStringLiteral("/a.zip"), QByteArray()); // an old, empty archive
    Run(p);
    EXPECT_EQ(Entries(Out + QStringLiteral("/A.zip")), QStringList{QStringLiteral("A.txt")});
    EXPECT_EQ(Entries(Out + QStringLiteral("/a.zip")), QStringList{QStringLiteral("a.txt")});
    QStringList registered;
    for (int i = 0; i < Register.Count(); ++i)
        registered << Register.GetZIPFile(i)->FileName();
    EXPECT_EQ(registered.size(), 3); // A, a, b
    EXPECT_TRUE(registered.contains(QStringLiteral("A.zip")));
    EXPECT_TRUE(registered.contains(QStringLiteral("a.zip")));
}

// "up" points from docs/sub back to docs, so following links naively would never end. The upper
// bound only checks that the walk stopped; it is not an exact count.
TEST_F(ProjectRun, SymbolicLinkLoopEnds)
{
    ASSERT_EQ(symlink("..", (Base + QStringLiteral("/docs/sub/up")).toLocal8Bit().constData()), 0);
    TZIPProject &p = AddProject(QStringLiteral("Loop"), QStringLiteral("**/*.txt"), true);
    Run(p);
    const QStringList names = Entries(Out + QStringLiteral("/Loop.zip"));
    EXPECT_TRUE(names.contains(QStringLiteral("docs/sub/e.txt")));
    EXPECT_LT(names.size(), 40);
}

// Without overwrite the run must open the existing file, and reading it as an archive fails. The
// bytes stay as they were, and a.txt survives even though delete-after-archiving is on.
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

// One file that cannot be read fails its whole archive: the log, which showed the files
// stored before it, says that the archive was not saved, and why. (Reading a process's
// memory from its start fails for root too.)
TEST_F(ProjectRun, AnArchiveThatAFailureDropsIsNamedInTheLog)
{
    // bad.txt is a link to the process's memory file, so opening it works but reading from offset
    // 0 fails. a.txt sorts before it and is logged as stored, yet the archive file is never
    // created.
    ASSERT_EQ(::symlink("/proc/self/mem", QFile::encodeName(Base + QStringLiteral("/bad.txt"))), 0);
    TZIPProject &p = AddProject(QStringLiteral("Drop"), QStringLiteral("*.txt"));
    const QString archive = ArchiveOf(QStringLiteral("Drop"));
    EXPECT_THROW(Run(p), std::exception);
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(
        Host.Lines.contains(QStringLiteral("ZIP: %1/a.txt (a.txt => %2)").arg(Base, archive)));
    // Only the start of the failure is compared, because the reason that follows comes from the
    // system.
    ASSERT_EQ(Host.Failures.size(), 1) << Host.Failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Host.Failures[0].startsWith(
        QStringLiteral("Not saved: %1 (Unable to read \"%2/bad.txt\": ").arg(archive, Base)))
        << Host.Failures[0].toStdString();
}

// 129 characters is over the length the run accepts. The error names a.txt, the file being stored,
// and no archive file is left.
TEST_F(ProjectRun, OverlongPasswordFailsWithoutWritingAnArchive)
{
    TZIPProject &p = AddProject(QStringLiteral("Pw"), QStringLiteral("*.txt"));
    p.SetZIPPassword(QString(129, QLatin1Char('p')));
    EXPECT_TRUE(ErrorMessage<std::exception>([&] { Run(p); }).contains(QStringLiteral("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/Pw.zip")));
}

TEST_F(ProjectRun, DeleteAddedFilesRemovesEachStoredFileOnce)
{
    // The two lines overlap: both meet docs/d.txt and docs/sub/e.txt. The archive still holds two
    // entries, and each file is removed exactly once.
    TZIPProject &p = AddProject(QStringLiteral("Del"), QStringLiteral("docs/*.txt"), true);
    AddSourceLine(p, {QStringLiteral("docs/**/*.txt")});
    p.SetDeleteAddedFiles(true);
    Run(p);
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/docs/d.txt")));
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/docs/sub/e.txt")));
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")).size(), 2);
    EXPECT_EQ(Entries(Out + QStringLiteral("/Del.zip")).size(), 2);
}

// The owner saves the run's register entries and version before a source file goes;
// a save that fails deletes nothing (the entries stay for the owner's next save).
TEST_F(ProjectRun, DeletingWaitsForTheOwnersSaveAndAFailedSaveDeletesNothing)
{
    TZIPProject &p = AddProject(QStringLiteral("Del"), QStringLiteral("*.txt"));
    p.SetDeleteAddedFiles(true);
    // The Save hook stands in for the owner's save. It records the register size at that moment
    // and then fails.
    TRunStateHooks hooks;
    int registeredAtSave = -1;
    hooks.Save = [&] {
        registeredAtSave = Register.Count();
        throw ERunError(QStringLiteral("Cannot save the register: disk gone"));
    };
    Runner.SetStateHooks(hooks);
    EXPECT_TRUE(
        ErrorMessage<std::exception>([&] { Run(p); }).contains(QStringLiteral("disk gone")));
    // A count of 1 shows that the run adds its register entry before it asks the owner to save.
    EXPECT_EQ(registeredAtSave, 1);
    EXPECT_TRUE(Host.Lines.filter(QStringLiteral("Removing ")).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/a.txt")));
    EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/b.txt")));
    // The archive itself was already written with both files; only the deletions were held back.
    EXPECT_EQ(Entries(ArchiveOf(QStringLiteral("Del"))).size(), 2);
}

// Entries of another tool's archive whose names lead out of the folder they would be
// extracted into are kept as they are, and each is named once in the log, also when the
// run opens the archive again.
TEST_F(ProjectRun, UnsafeNamesOfAnArchiveAddedToAreReportedOnceAndKept)
{
    // Names that climb out, are absolute, carry a drive letter, or use "\" as a separator, either
    // as a root or before "..".
    const QStringList unsafe{
        QStringLiteral("../../evil.sh"),     QStringLiteral("/etc/evil.conf"),
        QStringLiteral("docs/../../up.txt"), QStringLiteral("\\abs.txt"),
        QStringLiteral("C:/evil.bat"),       QStringLiteral("a\\..\\..\\b.txt")};
    // ".." inside a name, or at its start without a separator, is no step upward, so these raise
    // no warning.
    const QStringList safe{QStringLiteral("ok.txt"), QStringLiteral("a..b.txt"),
                           QStringLiteral("..hidden")};
    QDir().mkpath(Out);
    const QString archive = Out + QStringLiteral("/x.txt.zip");
    // Made here rather than by another tool: after a child started from Qt's code, which
    // ThreadSanitizer does not see, the tool lost track of the locks of the next run's
    // threads and reported a race that is none.
    TZipFile made;
    // Each entry is added empty and then given one byte of data at its index, the last one added.
    for (const QString &name : unsafe + safe) {
        made.AddFile(name.toUtf8(), 0);
        made.SetUncompressed(made.Count() - 1, "x");
    }
    made.SaveToFile(archive);
    // The lines take turns between two archives, so the first is opened twice.
    TZIPProject &p = AddProject(QStringLiteral("Unsafe"), QStringLiteral("a.txt"));
    // {SrcExt} keeps its dot, so a.txt and b.txt go to "x.txt.zip" and c.ini goes to "x.ini.zip".
    p.SetZIPFileName(QStringLiteral("x{SrcExt}.zip"));
    AddSourceLine(p, {QStringLiteral("c.ini")});
    AddSourceLine(p, {QStringLiteral("b.txt")});
    ASSERT_TRUE(Run(p));
    QStringList warned;
    for (const QString &name : unsafe)
        warned << QStringLiteral("Warning: %1 holds the unsafe name \"%2\"; it is kept as it was.")
                      .arg(archive, name);
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Warning: ")), warned);
    const QStringList stored{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    // Old entries keep their place, including the unsafe ones, and the stored files are appended
    // after them.
    EXPECT_EQ(Entries(archive), unsafe + safe + stored);
}

// Two files that end up under one entry name: the later replaces the earlier in the
// archive, so only the later is deleted; the earlier stays and the log says why.
struct SameEntryCase {
    // One row of the table: the source lines, whether paths are dropped, and a rename. Together
    // these send two different files to one entry.
    const char *Name;
    QStringList Patterns; // one source line each
    bool JunkPath;
    const char *Rename;
    const char *Kept, *Deleted; // relative to the base folder
};

class SameEntry : public ProjectRun, public ::testing::WithParamInterface<SameEntryCase>
{
};

// one/b.txt and two/b.txt hold different bytes, so the archive's single entry shows which of them
// won.
TEST_P(SameEntry, DeleteAddedFilesDeletesOnlyWhatTheArchiveHolds)
{
    const SameEntryCase &c = GetParam();
    WriteFile(Base + QStringLiteral("/one/b.txt"), "first b");
    WriteFile(Base + QStringLiteral("/two/b.txt"), "second b");
    auto p = std::make_unique<TZIPProject>();
    p->SetProjectName(QStringLiteral("Same"));
    p->SetSourceFolder(Base);
    p->SetOutputFolder(Out);
    p->SetZIPFileName(QStringLiteral("same.zip"));
    p->SetDeleteAddedFiles(true);
    for (const QString &pattern : c.Patterns)
        AddSourceLine(*p, {pattern, false, c.JunkPath, QString::fromLatin1(c.Rename)});
    const QString kept = Base + QLatin1Char('/') + QString::fromLatin1(c.Kept);
    const QString deleted = Base + QLatin1Char('/') + QString::fromLatin1(c.Deleted);
    // The later file's bytes are read before the run, because the run deletes that file.
    const QByteArray held = ReadFile(deleted);
    Run(*p);

    EXPECT_TRUE(QFileInfo::exists(kept)) << "the replaced file stays";
    EXPECT_FALSE(QFileInfo::exists(deleted)) << "the file the archive holds is deleted";
    const QStringList entries = Entries(Out + QStringLiteral("/same.zip"));
    ASSERT_EQ(entries.size(), 1) << entries.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Content(Out + QStringLiteral("/same.zip"), entries[0]), held);
    const QStringList replaced = Host.Lines.filter(QStringLiteral("Replaced: "));
    ASSERT_EQ(replaced.size(), 1);
    // The log line names the replaced file first and its replacement second.
    EXPECT_TRUE(replaced[0].startsWith(QStringLiteral("Replaced: %1 by %2 (").arg(kept, deleted)))
        << replaced[0].toStdString();
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")),
              QStringList{QStringLiteral("Removing ") + deleted});
}

const SameEntryCase SameEntryCases[] = {
    {"JunkPath", {"one/b.txt", "two/b.txt"}, true, "", "one/b.txt", "two/b.txt"},
    {"JunkPathOnOneLine", {"*/b.txt"}, true, "", "one/b.txt", "two/b.txt"},
    {"ConstantRename", {"*/b.txt"}, false, "fixed.txt", "one/b.txt", "two/b.txt"},
    {"TwoLinesOneName", {"one/b.txt", "two/b.txt"}, false, "{Name}{Ext}", "one/b.txt", "two/b.txt"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SameEntry, ::testing::ValuesIn(SameEntryCases), TableRows::RowName);

// On Linux A.txt and a.txt are two files, so they are two entries: both are stored (and
// deleted after archiving), nothing is logged as replaced, and adding A.TXT later to the
// archive gives it a third entry rather than replacing one.
TEST_F(ProjectRun, NamesThatDifferInLetterCaseAreDifferentEntries)
{
    // The two names differ only in letter case. In byte order "A" comes before "a", which fixes
    // the order of the entries.
    WriteFile(Base + QStringLiteral("/case/A.txt"), "upper A");
    WriteFile(Base + QStringLiteral("/case/a.txt"), "lower a");
    TZIPProject &p = AddProject(QStringLiteral("Case"), QStringLiteral("case/*.txt"));
    p.SetDeleteAddedFiles(true);
    Run(p);
    const QString archive = ArchiveOf(QStringLiteral("Case"));
    EXPECT_EQ(Entries(archive), (QStringList{"case/A.txt", "case/a.txt"}));
    EXPECT_EQ(Content(archive, QStringLiteral("case/A.txt")), QByteArray("upper A"));
    EXPECT_EQ(Content(archive, QStringLiteral("case/a.txt")), QByteArray("lower a"));
    EXPECT_TRUE(Host.Lines.filter(QStringLiteral("Replaced: ")).isEmpty())
        << Host.Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/case/A.txt")));
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/case/a.txt")));

    WriteFile(Base + QStringLiteral("/case/A.TXT"), "upper A, upper TXT");
    Run(p);
    // The new entry is appended; it does not replace "case/A.txt".
    EXPECT_EQ(Entries(archive), (QStringList{"case/A.txt", "case/a.txt", "case/A.TXT"}));
    EXPECT_EQ(Content(archive, QStringLiteral("case/a.txt")), QByteArray("lower a"));
    EXPECT_EQ(Content(archive, QStringLiteral("case/A.TXT")), QByteArray("upper A, upper TXT"));
}

// A file that changes after it was read for the archive (a log file appended to, a
// file rewritten in place, one replaced by another) holds bytes that no archive has: it
// is kept and logged, and the run still succeeds; the file that stayed as it was goes.
struct ChangedFileCase {
    const char *Name;
    void (*Change)(const QString &Path);
    bool Streamed; // read while it is placed rather than before
};

class ChangedFile : public ProjectRun, public ::testing::WithParamInterface<ChangedFileCase>
{
  protected:
    // The large-file size is changed only for streamed rows. Resetting it here keeps that change
    // from reaching later tests.
    ~ChangedFile() override { SetLargeFileSize(DefaultLargeFileSize); }
};

TEST_P(ChangedFile, IsKeptWhenDeletingAddedFiles)
{
    const ChangedFileCase &c = GetParam();
    // With a limit of one byte, a.txt counts as large, and the row takes the streamed read that
    // its Streamed field names.
    if (c.Streamed)
        SetLargeFileSize(1);
    TZIPProject &p = AddProject(QStringLiteral("Del"), QStringLiteral("*.txt"));
    p.SetDeleteAddedFiles(true);
    const QString changed = Base + QStringLiteral("/a.txt");
    const QByteArray stored = ReadFile(changed);
    // The file is changed just as its "ZIP:" line is logged. That is after its bytes were taken
    // and before delete-after-archiving runs, so the archive holds the old bytes, kept in
    // "stored".
    Host.OnLog = [&](const QString &Line) {
        if (Line.startsWith(QStringLiteral("ZIP: %1 ").arg(changed)))
            c.Change(changed);
    };
    ASSERT_TRUE(Run(p));
    EXPECT_TRUE(QFileInfo::exists(changed));
    EXPECT_FALSE(QFileInfo::exists(Base + QStringLiteral("/b.txt")));
    EXPECT_EQ(
        Host.Lines.filter(QStringLiteral("Kept: ")),
        QStringList{QStringLiteral("Kept: %1 (it changed while it was stored)").arg(changed)});
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")),
              QStringList{QStringLiteral("Removing %1/b.txt").arg(Base)});
    EXPECT_EQ(Content(ArchiveOf(QStringLiteral("Del")), QStringLiteral("a.txt")), stored);
}

// Appending changes the file's size, which is the simplest change to notice.
void AppendLine(const QString &Path)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("one more line\n");
}

// Same size, new bytes: only the time tells. The clock may not have moved since the
// file was made, so the time is set a second on.
void RewriteInPlace(const QString &Path)
{
    // The old times are read first so that only the modification time moves, by one second, and
    // the access time stays as it was.
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &st), 0);
    QByteArray bytes = ReadFile(Path);
    bytes.fill('x');
    QFile f(Path);
    // Opened for read and write rather than for writing alone, so the file is not truncated and
    // its size does not change.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.write(bytes);
    f.close();
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), times, 0), 0);
}

// The copy holds the same bytes, but a new file now takes the path through an atomic rename. The
// run must still report the original as changed.
void ReplaceByAnotherFile(const QString &Path)
{
    WriteFile(Path + QStringLiteral(".new"), ReadFile(Path));
    ASSERT_EQ(::rename(QFile::encodeName(Path + QStringLiteral(".new")).constData(),
                       QFile::encodeName(Path).constData()),
              0);
}

const ChangedFileCase ChangedFileCases[] = {
    {"Appended", AppendLine, false},
    {"AppendedWhileStreamed", AppendLine, true},
    {"RewrittenInPlace", RewriteInPlace, false},
    {"ReplacedByACopy", ReplaceByAnotherFile, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChangedFile, ::testing::ValuesIn(ChangedFileCases),
                         TableRows::RowName);

// An empty archive name writes nothing and does not even create the output folder. The version
// still advances: the last part is incremented as a number, so 9 becomes 10, giving 1.2.10 rather
// than 1.2.91.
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

// Tags are matched without regard to case: {projectname} and {VER} still give "App" and "1.2".
// {OutDir} here becomes Out, so the archive lands in Out/App.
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
    // The register records the project's version and the date of the run in ISO form.
    EXPECT_EQ(Register.GetZIPFile(0)->FileDate(), QDate::currentDate().toString(Qt::ISODate));
}

TEST_F(ProjectRun, VersionIsExtractedThenIncremented)
{
    // The file starts with a byte-order mark, and the first match of "\d+\.\d+" is 2.13, not the
    // build number. Incrementing the last part gives 2.14.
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
    // "[^n]*" would also match line feeds and run on up to the "n" of "next". The result "Version:
    // 1.2" shows that the extracted version is cut at the end of its first line.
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
    p.SetVerRegExp(QStringLiteral("q*"));
    // A folder is no version file; a typed leading "\" keeps the name relative.
    const struct {
        const char *Typed, *Path;
    } missing[] = {
        {"missing.txt", "/missing.txt"}, {"docs", "/docs"}, {"\\missing.txt", "/missing.txt"}};
    for (const auto &m : missing) {
        p.SetVerFileName(QString::fromLatin1(m.Typed));
        // A version file that is missing, or that turns out to be a folder, is only reported; the
        // run still succeeds.
        EXPECT_TRUE(Run(p)) << m.Typed;
        EXPECT_EQ(Host.Lines.filter(QStringLiteral("Version file ")).last(),
                  QStringLiteral("Version file \"%1%2\" doesn't exist.")
                      .arg(Base, QString::fromLatin1(m.Path)));
    }
    p.SetVerFileName(QStringLiteral("a.txt"));
    // a.txt exists, but the pattern yields no usable version from it. The message is logged and
    // the version stays "5".
    Run(p);
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Unable to extract version from \"%1/a.txt\".").arg(Base)));
    EXPECT_EQ(p.Version(), QStringLiteral("5"));
}

TEST_F(ProjectRun, VersionErrorsEndTheRun)
{
    TZIPProject &p = AddProject(QStringLiteral("Ver"), QStringLiteral("a.txt"));
    p.SetVerExtract(true);
    p.SetVerRegExp(QStringLiteral("\\d"));
    // A pipe would block the reader for ever: it is refused by name.
    const QString fifo = Base + QStringLiteral("/version.pipe");
    // The pipe has no writer, so opening it for reading would wait for ever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    p.SetVerFileName(QStringLiteral("version.pipe"));
    const QString message = ErrorMessage<std::exception>([&] { Run(p); });
    EXPECT_TRUE(message.contains(fifo)) << message.toStdString();
    p.SetVerFileName(QStringLiteral("a.txt"));
    // The unclosed group makes the pattern invalid. That is an error that ends the run, not the
    // logged no-match case above.
    p.SetVerRegExp(QStringLiteral("(unclosed"));
    EXPECT_THROW(Run(p), std::exception);
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/Ver.zip")));
}

TEST_F(ProjectRun, StartProjectRunsNamesInOrderAndReportsMissingOnes)
{
    AddProject(QStringLiteral("A"), QStringLiteral("a.txt"));
    AddProject(QStringLiteral("B"), QStringLiteral("b.txt"));
    // The name list is split at commas. "A,X,,B," is counted as four projects: A, X, an empty
    // name, and B. The trailing comma adds none, so two of four fail.
    const TRunSummary summary = Runner.StartProject(QStringLiteral("A,X,,B,"), Out, Worker);
    EXPECT_FALSE(summary.Succeeded());
    const QStringList expected{
        QStringLiteral("Project \"A\"..."), QStringLiteral("Project \"X\" not found."),
        QStringLiteral("Project \"\" not found."), QStringLiteral("Project \"B\"..."),
        QStringLiteral("Completed with failures: 2 of 4 projects failed (X, ).")};
    EXPECT_EQ(Host.Lines.filter(QRegularExpression(QStringLiteral("^(Project|Completed)"))),
              expected);
    // A name that is not there is a failure of the run, and so marked.
    EXPECT_EQ(Host.Failures, expected.mid(1, 2) + expected.mid(4));
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/B.zip")));
}

TEST_F(ProjectRun, ArchiveFolderThatCannotBeMadeIsLoggedAndNotSuccess)
{
    // A plain file named "blocker" makes every folder below it impossible to create.
    WriteFile(Dir.path() + QStringLiteral("/blocker"), "a file where a folder should be");
    TZIPProject &p = AddProject(QStringLiteral("NoDir"), QStringLiteral("*.txt"));
    p.SetOutputFolder(Dir.path() + QStringLiteral("/blocker/sub"));
    AddProject(QStringLiteral("Fine"), QStringLiteral("a.txt"));
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("NoDir,Fine"), Out, Worker).Succeeded());
    EXPECT_TRUE(Host.Failures.contains(
        QStringLiteral("Unable to create zip directory: %1/blocker/sub").arg(Dir.path())));
    EXPECT_EQ(Host.Lines.last(),
              QStringLiteral("Completed with failures: 1 of 2 projects failed (NoDir)."));
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/Fine.zip")));
    ASSERT_EQ(Register.Count(), 1); // nothing for the archive that was never written
    EXPECT_EQ(Register.GetZIPFile(0)->FileName(), QStringLiteral("Fine.zip"));
    // The failed attempt to make the folder leaves the blocking file's bytes as they were.
    EXPECT_EQ(ReadFile(Dir.path() + QStringLiteral("/blocker")),
              QByteArray("a file where a folder should be"));
}

TEST_F(ProjectRun, StartProjectGoesOnAfterAFailure)
{
    TZIPProject &a = AddProject(QStringLiteral("A"), QStringLiteral("a.txt"));
    // The password is too long, as in the test above, so A fails while B still runs.
    a.SetZIPPassword(QString(200, QLatin1Char('x')));
    AddProject(QStringLiteral("B"), QStringLiteral("b.txt"));
    EXPECT_FALSE(Runner.StartProject(QStringLiteral("A,B"), Out, Worker).Succeeded());
    EXPECT_TRUE(QFileInfo::exists(Out + QStringLiteral("/B.zip")));
    const QString closing = QStringLiteral("Completed with failures: 1 of 2 projects failed (A).");
    EXPECT_EQ(Host.Lines.last(), closing);
    EXPECT_EQ(Host.Failures.last(), closing);
}

// "Stop" after the first stored file: with overwrite the old archive stays whole and is
// not registered; when adding, what was stored is saved beside the old entries.
TEST_F(ProjectRun, StopKeepsWholeArchivesWhole)
{
    for (const bool overwrite : {true, false}) {
        // Each pass uses its own project and archive name, so the two modes do not share an
        // archive.
        TZIPProject &p = AddProject(overwrite ? QStringLiteral("Ow") : QStringLiteral("Add"),
                                    QStringLiteral("c.ini"));
        Host.SetTerminated(false);
        Run(p);
        const QString archive = Out + QLatin1Char('/') + p.ProjectName() + QStringLiteral(".zip");
        const QByteArray old = ReadFile(archive);
        // The register is cleared so that the count below shows only what the stopped run
        // registered.
        Register.Clear();
        p.SetOverwrite(overwrite);
        p.Sources()[0].Pattern = QStringLiteral("*.txt");
        // Stop is pressed as the first file is logged as stored. Run still returns true, because a
        // stop is no failure.
        Host.OnLog = [&](const QString &Line) {
            if (Line.startsWith(QStringLiteral("ZIP: ")))
                Host.SetTerminated(true);
        };
        EXPECT_TRUE(Run(p));
        Host.OnLog = nullptr;
        if (overwrite) {
            EXPECT_EQ(ReadFile(archive), old);
            EXPECT_EQ(Register.Count(), 0);
            EXPECT_TRUE(Host.Lines.contains(
                QStringLiteral("Not saved: %1 (the run was stopped; the old archive is left as "
                               "it was)")
                    .arg(archive)));
            EXPECT_TRUE(Host.Failures.isEmpty()) << "a stop is no failure";
        } else {
            // When adding, the old c.ini stays first, followed by a.txt, the one file logged
            // before the stop.
            EXPECT_EQ(Entries(archive),
                      (QStringList{QStringLiteral("c.ini"), QStringLiteral("a.txt")}));
            EXPECT_EQ(Register.Count(), 1);
        }
    }
}

// "Stop" while a scan goes through sub-folders, pressed when the Nth file is logged as
// stored (so the point does not depend on timing): with overwrite the old archive is left
// byte for byte and nothing is registered; when adding, the archive keeps its old
// entries and holds exactly what was logged. Either way no file is deleted unless the
// saved archive holds it.
TEST_F(ProjectRun, StopDuringAScanKeepsTheArchiveRules)
{
    for (const bool overwrite : {true, false}) {
        for (const int stopAt : {1, 3, 8}) {
            SCOPED_TRACE((overwrite ? "overwrite, stop at file " : "add, stop at file ") +
                         std::to_string(stopAt));
            // The name carries the mode and the stop point, such as "Scan13" for overwrite stopped
            // at file 3, so every pass writes its own archive.
            const QString name = QStringLiteral("Scan%1%2").arg(int(overwrite)).arg(stopAt);
            // The "-old" project writes c.ini into the same archive name beforehand, so there is
            // an old archive to keep or add to.
            TZIPProject &first = AddProject(name + QStringLiteral("-old"), QStringLiteral("c.ini"));
            first.SetZIPFileName(name + QStringLiteral(".zip"));
            Host.SetTerminated(false);
            ASSERT_TRUE(Run(first));
            const QByteArray old = ReadFile(ArchiveOf(name));
            Register.Clear();
            TZIPProject &p = AddProject(name, QStringLiteral("*.txt"), true);
            p.SetOverwrite(overwrite);
            p.SetDeleteAddedFiles(true);
            QStringList stored; // entry names, as "ZIP: <path> (<entry> => <archive>)" shows
            Host.OnLog = [&](const QString &Line) {
                if (!Line.startsWith(QStringLiteral("ZIP: ")))
                    return;
                // Takes the entry name from a line such as "ZIP: <base>/docs/d.txt (docs/d.txt =>
                // <archive>)", which gives "docs/d.txt".
                stored
                    << Line.section(QStringLiteral(" ("), 1).section(QStringLiteral(" => "), 0, 0);
                if (stored.size() == stopAt)
                    Host.SetTerminated(true);
            };
            EXPECT_TRUE(Run(p));
            Host.OnLog = nullptr;
            // Exactly stopAt files were logged, so the scan ended at the stop. At 8, Stop falls on
            // the last of the eight .txt files.
            ASSERT_EQ(stored.size(), stopAt) << "the scan went on after the stop";

            if (overwrite) {
                EXPECT_EQ(ReadFile(ArchiveOf(name)), old);
                EXPECT_EQ(Register.Count(), 0);
            } else {
                EXPECT_EQ(Entries(ArchiveOf(name)), QStringList{QStringLiteral("c.ini")} + stored);
                EXPECT_EQ(Register.Count(), 1);
            }
            // Only files that a saved archive holds may have been deleted. With overwrite that is
            // none, since the new archive was not saved; when adding it is the stored files.
            const QStringList kept = overwrite ? QStringList{} : stored;
            for (const char *f : {"a.txt", "b.txt", "docs/d.txt", "docs/sub/e.txt", "abc/f.txt",
                                  "axe/g.txt", "other/h.txt", "temp/t.txt"}) {
                const QString entry = QString::fromLatin1(f);
                if (!kept.contains(entry)) {
                    EXPECT_TRUE(QFileInfo::exists(Base + QLatin1Char('/') + entry))
                        << f << " was deleted but is not in the archive";
                }
            }
            // The sources are written again because the add passes delete what they stored, and
            // the next pass needs the full tree.
            WriteSources({"a.txt", "b.txt", "docs/d.txt", "docs/sub/e.txt", "abc/f.txt",
                          "axe/g.txt", "other/h.txt", "temp/t.txt"});
        }
    }
}

// Another run holds the archive: this one says so, waits, and still answers "Stop".
TEST_F(ProjectRun, ArchiveHeldByAnotherRunIsAwaitedAndStopEndsTheWait)
{
    TZIPProject &p = AddProject(QStringLiteral("Held"), QStringLiteral("a.txt"));
    QDir().mkpath(Out);
    // The lock file name is the archive's name with a leading dot and ".lock", so the run sees the
    // archive as held. This test process is the holder.
    QLockFile other(Out + QStringLiteral("/.Held.zip.lock"));
    ASSERT_TRUE(other.tryLock(0));
    // The wait names the holder at once and again after a minute (of the worker's clock).
    Worker.Simulate(QDateTime::currentDateTime());
    Host.OnLog = [&](const QString &Line) {
        if (Line.startsWith(QStringLiteral("Waiting for ")))
            Worker.Advance(60);
        if (Line.startsWith(QStringLiteral("Still waiting for ")))
            Host.SetTerminated(true);
    };
    {
        const TStopGuard guard(Host);
        Run(p);
    }
    // Because the lock belongs to this test process, the holder shown is this process's id on this
    // machine.
    const QString holder = QStringLiteral("another run is using it (process %1 on %2)")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QSysInfo::machineHostName());
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("aiting for ")),
              (QStringList{QStringLiteral("Waiting for %1/Held.zip: %2...").arg(Out, holder),
                           QStringLiteral("Still waiting for %1/Held.zip: %2.").arg(Out, holder)}));
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/Held.zip")));
    EXPECT_EQ(Register.Count(), 0);
    other.unlock();
    Host.SetTerminated(false);
    Host.OnLog = nullptr;
    // Once the lock is released and Stop is cleared, the same project runs to the end.
    EXPECT_TRUE(Run(p));
    EXPECT_EQ(Entries(Out + QStringLiteral("/Held.zip")), QStringList{QStringLiteral("a.txt")});
    EXPECT_FALSE(QFileInfo::exists(Out + QStringLiteral("/.Held.zip.lock")))
        << "released after the save";

    // The lock of a run that died is no lock: the next run goes ahead without waiting.
    WriteFile(Out + QStringLiteral("/.Held.zip.lock"),
              "2147483600\nbundlewick-cli\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    Host.Lines.clear();
    EXPECT_TRUE(Run(p));
    EXPECT_TRUE(Host.Lines.filter(QStringLiteral("Waiting for ")).isEmpty());
}

// A lock file that names no run (left by a crash or a full disk) blocks no run for long:
// one 30 seconds old is taken over at once, a newer one after 30 seconds of waiting (on
// the worker's clock). Either way the run says so and stores its files.
struct StaleLockCase {
    // One row: how the lock file is made, and whether its time is set far enough back to count as
    // stale at once.
    const char *Name;
    void (*Make)(const QString &Path);
    bool Old;
};

class StaleLock : public ProjectRun, public ::testing::WithParamInterface<StaleLockCase>
{
};

TEST_P(StaleLock, IsTakenOverAfterAShortTime)
{
    const StaleLockCase &c = GetParam();
    TZIPProject &p = AddProject(QStringLiteral("Held"), QStringLiteral("a.txt"));
    const QString lockFile = Out + QStringLiteral("/.Held.zip.lock");
    QDir().mkpath(Out);
    // Each Make function puts its kind of unusable lock at the path that the run locks.
    c.Make(lockFile);
    if (c.Old) {
        // The modification time is set 60 seconds back, well past 30, and the access time is left
        // alone. AT_SYMLINK_NOFOLLOW sets the time on a link itself, which is what the link rows
        // need.
        const timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(lockFile).constData(), times,
                              AT_SYMLINK_NOFOLLOW),
                  0);
    }
    Worker.Simulate(QDateTime::currentDateTime());
    // A new lock makes the run wait. Moving the worker's clock by 30 seconds at the first wait
    // makes that lock stale on the next check.
    Host.OnLog = [&](const QString &Line) {
        if (Line.startsWith(QStringLiteral("Waiting for ")))
            Worker.Advance(30);
    };
    const TStopGuard guard(Host);
    EXPECT_TRUE(Run(p));
    EXPECT_EQ(Entries(ArchiveOf(QStringLiteral("Held"))), QStringList{QStringLiteral("a.txt")});
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Took over the stale lock file %1: it names no run.").arg(lockFile)));
    const QStringList waits = Host.Lines.filter(QStringLiteral("Waiting for "));
    if (c.Old)
        EXPECT_TRUE(waits.isEmpty()) << waits.join(QLatin1Char('\n')).toStdString();
    else
        EXPECT_EQ(waits, QStringList{QStringLiteral("Waiting for %1: its lock file %2 names no "
                                                    "run; it counts as stale after 30 seconds...")
                                         .arg(ArchiveOf(QStringLiteral("Held")), lockFile)});
    // After the run, neither a file nor a dangling link remains at the lock's path.
    EXPECT_FALSE(QFileInfo::exists(lockFile) || QFileInfo(lockFile).isSymLink());
}

void MakeEmpty(const QString &Path)
{
    WriteFile(Path, QByteArray());
}

void MakeOtherBytes(const QString &Path)
{
    WriteFile(Path, "not a lock\n");
}

void MakeDanglingLink(const QString &Path)
{
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(Path).constData()), 0);
}

void MakeLinkToAFile(const QString &Path)
{
    // The target holds text in the layout of a lock. Because the lock path is a link, it still
    // counts as naming no run.
    WriteFile(Path + QStringLiteral(".target"), "123\nbundlewick-cli\nsomewhere\n");
    ASSERT_EQ(::symlink(QFile::encodeName(Path + QStringLiteral(".target")).constData(),
                        QFile::encodeName(Path).constData()),
              0);
}

// Only the empty file is tried both old and new, and only the new one has to wait.
const StaleLockCase StaleLockCases[] = {
    {"Empty", MakeEmpty, true},
    {"OtherBytes", MakeOtherBytes, true},
    {"DanglingLink", MakeDanglingLink, true},
    {"LinkToAFile", MakeLinkToAFile, true},
    {"EmptyAndNew", MakeEmpty, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, StaleLock, ::testing::ValuesIn(StaleLockCases), TableRows::RowName);

TEST_F(ProjectRun, PipeOrFolderAtTheArchivesPathIsRefusedByName)
{
    // A pipe and a folder take the names that two of the archives would have.
    QDir().mkpath(Out);
    const QString fifo = Out + QStringLiteral("/Pipe.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(Out + QStringLiteral("/Folder.zip"));
    for (const QString &name : {QStringLiteral("Pipe"), QStringLiteral("Folder")}) {
        // Both modes are tried, so that neither opening for adding nor replacing gets past the
        // check.
        for (const bool overwrite : {false, true}) {
            TZIPProject &p = AddProject(name, QStringLiteral("a.txt"));
            p.SetOverwrite(overwrite);
            p.SetDeleteAddedFiles(true);
            const QString message = ErrorMessage<std::exception>([&] { Run(p); });
            EXPECT_TRUE(message.contains(Out + QLatin1Char('/') + name + QStringLiteral(".zip")))
                << name.toStdString() << ": " << message.toStdString();
        }
    }
    // Neither object was replaced by an archive. a.txt was not deleted even though
    // delete-after-archiving was on.
    EXPECT_FALSE(QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(Out + QStringLiteral("/Folder.zip")).isDir());
    EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/a.txt")));
    EXPECT_EQ(Register.Count(), 0);
}

// A name that is valid UTF-8 is stored as it is, a byte-order mark at its start too,
// also deep below a path longer than the system takes at once; a name that is not
// UTF-8 and one that leads out of the archive are each logged by name with the reason,
// counted at the end, and fail the run.
TEST_F(ProjectRun, OddNamesAreStoredOrReportedNeverLeftOutSilently)
{
    const QString odd = Base + QStringLiteral("/odd");
    const QString bom = QStringLiteral("\uFEFFbom.txt");
    WriteFile(odd + QLatin1Char('/') + bom, "bom");
    WriteFile(odd + QStringLiteral("/ok.txt"), "ok");
    // The byte 0xE9 on its own is not valid UTF-8, so this name is created through the raw system
    // call.
    const QByteArray latin1 = QFile::encodeName(odd) + "/caf\xe9.txt";
    const int fd = ::open(latin1.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // On Linux the backslashes are plain characters of one file name, but read as an entry name it
    // climbs two folders.
    WriteFile(odd + QStringLiteral("/a\\..\\..\\evil.txt"), "evil");
    // A file whose full path passes the system's limit, made step by step.
    QString deepEntry = QStringLiteral("odd");
    // Each folder is made and entered relative to the previous one, because one call with the
    // whole path would pass PATH_MAX. Where PATH_MAX is 4096, this takes 21 levels of 201
    // characters each, giving an entry of 4224 characters before "/deep.txt".
    int dirFd = ::open(QFile::encodeName(odd).constData(), O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    const QByteArray part(200, 'd');
    while (deepEntry.size() < PATH_MAX + 100) {
        ASSERT_EQ(::mkdirat(dirFd, part.constData(), 0755), 0);
        const int next = ::openat(dirFd, part.constData(), O_DIRECTORY);
        ::close(dirFd);
        dirFd = next;
        deepEntry += QLatin1Char('/') + QString::fromLatin1(part);
    }
    const int deep = ::openat(dirFd, "deep.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::write(deep, "deep", 4), 4);
    ::close(deep);
    ::close(dirFd);
    deepEntry += QStringLiteral("/deep.txt");

    TZIPProject &p = AddProject(QStringLiteral("Odd"), QStringLiteral("odd/**/*.txt"));
    p.SetDeleteAddedFiles(true);
    // Names that could not be stored make Run return false.
    EXPECT_FALSE(Run(p));
    const QStringList entries = Entries(Out + QStringLiteral("/Odd.zip"));
    // ok.txt sorts before the byte-order-mark name by byte value, and both sort before the deep
    // folder, because files come before sub-folders.
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("odd/ok.txt"), QStringLiteral("odd/") + bom, deepEntry}));
    EXPECT_EQ(Content(Out + QStringLiteral("/Odd.zip"), deepEntry), QByteArray("deep"));
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")).size(), 3)
        << "stored files are deleted, the deep one too";
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("Removing ")).last(),
              QStringLiteral("Removing ") + Base + QLatin1Char('/') + deepEntry);
    // The byte that is not UTF-8 is shown escaped as \xE9 in the log.
    EXPECT_TRUE(Host.Lines.contains(
        QStringLiteral("Skipped: %1/caf\\xE9.txt (the name is not valid UTF-8)").arg(odd)))
        << Host.Lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        Host.Lines.filter(QStringLiteral("evil.txt leads out of the archive's folder")).size(), 1);
    EXPECT_EQ(Host.Lines.last(),
              QStringLiteral("2 matching file(s) could not be stored; see \"Skipped:\" above."));
    // Each file that could not be stored is a failure line, and so is the count.
    EXPECT_EQ(Host.Failures.filter(QRegularExpression(QStringLiteral("^Skipped: "))).size(), 2);
    EXPECT_EQ(Host.Failures.last(), Host.Lines.last());
    struct stat st {
    };
    // ok.txt was stored, so delete-after-archiving removed it and the stat fails.
    EXPECT_NE(
        ::fstatat(AT_FDCWD, QFile::encodeName(odd + QStringLiteral("/ok.txt")).constData(), &st, 0),
        0);
    EXPECT_EQ(::stat(latin1.constData(), &st), 0) << "a file that was not stored is never deleted";
}

// Names with a line feed or ESC can neither fake a log line nor drive a terminal.
TEST_F(ProjectRun, ControlCharactersInNamesAreShownEscaped)
{
    // The name holds a line feed, the word "Completed." and an escape sequence, all of which are
    // legal in a Linux file name.
    const QString name = QStringLiteral("x\nCompleted.\x1b[2J.txt");
    WriteFile(Base + QStringLiteral("/ctl/") + name, "x");
    TZIPProject &p = AddProject(QStringLiteral("Ctl"), QStringLiteral("ctl/*.txt"));
    EXPECT_TRUE(Run(p));
    // The entry keeps the name's bytes unchanged; only what is shown is escaped.
    EXPECT_EQ(Entries(Out + QStringLiteral("/Ctl.zip")),
              QStringList{QStringLiteral("ctl/") + name});
    for (const QString &line : Host.Lines) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\x1b')))
            << line.toStdString();
    }
    EXPECT_EQ(Host.Lines.filter(QStringLiteral("ctl/x\\nCompleted.\\x1B[2J.txt")).size(), 1);
    // The status line is escaped in the same way as the log.
    EXPECT_EQ(Host.CurrentStatus(), QStringLiteral("Scanning: x\\nCompleted.\\x1B[2J.txt"));
}

// The stamp comes from the file's own time: the epoch (reproducible builds) is before
// 1980, so stamp 0; the mode travels with the entry.
TEST_F(ProjectRun, EntriesCarryTheFilesStampAndMode)
{
    const QString script = Base + QStringLiteral("/run.sh");
    WriteFile(script, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(QFile::encodeName(script).constData(), 0750), 0);
    // Both times are set to the epoch. Only the modification time matters for the stamp.
    const struct timespec epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(script).constData(), epoch, 0), 0);
    TZIPProject &p = AddProject(QStringLiteral("Modes"), QStringLiteral("*.sh"));
    AddSourceLine(p, {QStringLiteral("a.txt")});
    Run(p);
    TZipFile z;
    z.LoadFromFile(Out + QStringLiteral("/Modes.zip"));
    ASSERT_EQ(z.Count(), 2);
    // Both the local header and the central directory carry the stamp of 0.
    EXPECT_EQ(z.Files[0].CommonFileHeader.LastModFileTimeDate, 0u);
    EXPECT_EQ(z.CentralDirectory[0].CommonFileHeader.LastModFileTimeDate, 0u);
    // In the ZIP format, a high byte of 3 in "version made by" marks Unix, which is where the mode
    // bits in the upper 16 bits of the external attributes are read from.
    EXPECT_EQ(z.CentralDirectory[0].VersionMadeBy >> 8, 3);
    EXPECT_EQ(z.CentralDirectory[0].ExternalFileAttributes >> 16, quint32(S_IFREG | 0750));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Base + QStringLiteral("/a.txt")).constData(), &st), 0);
    // a.txt comes second, in line order, and carries its own mode from stat and the non-zero stamp
    // of a file made just now.
    EXPECT_EQ(z.CentralDirectory[1].ExternalFileAttributes >> 16, quint32(st.st_mode));
    EXPECT_NE(z.CentralDirectory[1].CommonFileHeader.LastModFileTimeDate, 0u);
}

// Only a typed "/" makes an archive name or output folder absolute; a leading "\" is
// dropped and the path stays relative.
TEST_F(ProjectRun, TypedLeadingBackslashKeepsPathsRelative)
{
    const QString work = Dir.path() + QStringLiteral("/work");
    QDir().mkpath(work);
    // The current folder is moved to work, so relative results must land there. It is set back at
    // the end.
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // %out, %work and %dir stand for Out, work and Dir.path(), filled in by fill below.
    const struct {
        const char *Output, *Name, *Expected;
    } cases[] = {
        {"{OutDir}", "\\sub\\a.zip", "%out/sub/a.zip"},
        {"{OutDir}", "/sub/a.zip", "%out/sub/a.zip"}, // the output folder is not empty: no root
        {"", "\\rel\\b.zip", "%work/rel/b.zip"},
        {"\\relout", "c.zip", "%work/relout/c.zip"},
        {"%dir/abs", "\\d.zip", "%dir/abs/d.zip"},
    };
    for (const auto &c : cases) {
        const auto fill = [&](const char *T) {
            return QString::fromLatin1(T)
                .replace(QStringLiteral("%out"), Out)
                .replace(QStringLiteral("%work"), work)
                .replace(QStringLiteral("%dir"), Dir.path());
        };
        TZIPProject &p = AddProject(QStringLiteral("Typed"), QStringLiteral("a.txt"));
        p.SetOutputFolder(fill(c.Output));
        p.SetZIPFileName(fill(c.Name));
        Run(p);
        EXPECT_TRUE(QFileInfo::exists(fill(c.Expected))) << c.Output << " " << c.Name;
    }
    QDir::setCurrent(saved);
}

// A disk that fills up while an archive is saved: the run fails naming the archive and
// the reason; the old archive stays, no source file is deleted, nothing is registered.
TEST_F(ProjectRun, AFullDiskFailsTheRunAndLosesNothing)
{
    // A separate one-megabyte file system is needed, so that the disk can be filled without
    // touching anything else. The test is skipped where it cannot be mounted.
    TSmallDisk disk(1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    // Random bytes from a fixed seed do not compress, so storing them needs about the full 200000
    // bytes on the disk each time.
    QByteArray noise(200000, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (char &c : noise)
        c = char(random.bounded(256));
    WriteFile(Base + QStringLiteral("/big/noise.bin"), noise);
    TZIPProject &p = AddProject(QStringLiteral("Full"), QStringLiteral("a.txt"));
    p.SetOutputFolder(disk.Path());
    // The first run stores only a.txt, which leaves a valid old archive to keep.
    Run(p);
    const QString archive = disk.FilePath(QStringLiteral("Full.zip"));
    const QByteArray old = ReadFile(archive);
    ASSERT_FALSE(old.isEmpty());
    Register.Clear();
    p.Sources()[0].Pattern = QStringLiteral("big/noise.bin");
    p.SetDeleteAddedFiles(true);
    const qint64 block = disk.BlockSize();
    int dropped = 0; // runs that failed after the file went into the archive
    Host.Lines.clear();
    // Three amounts of free space are tried: none, 20 blocks, and two blocks short of the noise's
    // size. With 4096-byte blocks the last is 46 blocks, or 188416 bytes, still below 200000.
    for (const qint64 free : {qint64(0), 20 * block, (qint64(noise.size()) / block - 2) * block}) {
        ASSERT_TRUE(disk.LeaveFree(free));
        const QString message = ErrorMessage<std::exception>([&] { Run(p); });
        EXPECT_TRUE(message.contains(archive)) << free << ": " << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("No space left on device")))
            << free << ": " << message.toStdString();
        EXPECT_EQ(ReadFile(archive), old) << free;
        // A file the log showed going into the archive is followed by the word that the
        // archive was not saved.
        const bool placed = !Host.Lines.filter(QStringLiteral(" => %1)").arg(archive)).isEmpty();
        EXPECT_EQ(Host.Failures.filter(QStringLiteral("Not saved: %1 (").arg(archive)).size(),
                  placed ? 1 : 0)
            << free;
        dropped += placed ? 1 : 0;
        Host.Lines.clear();
        Host.Failures.clear();
        EXPECT_TRUE(QFileInfo::exists(Base + QStringLiteral("/big/noise.bin"))) << free;
        EXPECT_EQ(Register.Count(), 0) << free;
    }
    // At least one amount must let the file be placed before the disk fills, so the "not saved"
    // path is covered.
    EXPECT_GT(dropped, 0);
}

} // namespace

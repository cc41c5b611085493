/*
 * Tests the project record and the project list. One project is written to and read from key=value
 * lines under a prefix, and its ZIP password is stored through SecretStore. The list numbers its
 * projects under ZIPProjectsN and ZIPProjects[n]., and loads from and saves to files. List
 * operations keep a stored order and a separate visible order. Input is built with ListOf, and
 * output is checked by comparing the lines SaveToList produces. The password fixture points
 * SecretStore at a key file in a temporary folder for each test and clears it afterwards.
 */
#include "records/state_keys.h"
#include "records/state_text.h"
#include "records/zip_project.h"
#include "settings/file_error.h"
#include "settings/secret_store.h"
#include "support/project_lists.h"
#include "support/source_entry_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

// The list prefix: the tests expect keys such as ZIPProjectsN and ZIPProjects[2].ProjectName to
// derive from it.
const QString P = QStringLiteral("ZIPProjects");

// The group is set even when empty, so projects built here differ only in name and group.
std::unique_ptr<TZIPProject> Named(const QString &Name, const QString &Group = {})
{
    auto Project = std::make_unique<TZIPProject>();
    Project->SetProjectName(Name);
    Project->SetGroupName(Group);
    return Project;
}

// A list of projects A, B, C, ... in stored order, all visible.
void Fill(TZIPProjectList &List, const QStringList &Names)
{
    for (const QString &Name : Names)
        List.AddProject(Named(Name));
}

} // namespace

// ---------------------------------------------------------------- keys of one project

TEST(ZIPProjectKeys, WritesEveryKeyInOrderAndLeavesOutEmptyValues)
{
    TZIPProject Project;
    Project.SetProjectName("Docs");
    Project.SetVersion("1.0.0.3");
    Project.SetVerAutoInc(true);
    Project.SetVerExtractMode(TVerExtractMode::ExeFile);
    Project.SetVerRegExp("v(\\d+)");
    Project.SetSourceFolder("/src");
    Project.AddSource("*.txt", true, false);
    Project.AddSource("img/*.png", false, true, "{Name}.{Ext}", "*.tmp;*.bak");
    Project.SetExcludeFiles("*.o");
    Project.SetOutputFolder("{OutDir}/docs");
    Project.SetZIPFileName("{ProjectName}-{Ver}.zip");
    Project.SetOverwrite(true);
    Project.SetChecked(true);

    // Saving into an empty list makes the list's lines exactly the keys the project writes, in the
    // order it writes them.
    auto List = ListOf({});
    Project.SaveToList(*List, "ZIPProjects[1].");
    // Flags are written as 1 or 0, and source flags as Yes or No. Renames and excludes appear only
    // for entry 2, where they are set. There is no GroupName, ZIPPassword, OnlyChanged or
    // TestArchive line, since none of them is set.
    const QStringList Expected = {
        "ZIPProjects[1].ProjectName=Docs",
        "ZIPProjects[1].Version=1.0.0.3",
        "ZIPProjects[1].VerAutoInc=1",
        "ZIPProjects[1].VerExtract=0",
        "ZIPProjects[1].VerExtractMode=1",
        "ZIPProjects[1].VerRegExp=v(\\d+)",
        "ZIPProjects[1].SourceFolder=/src",
        "ZIPProjects[1].SourceFilesN=2",
        "ZIPProjects[1].SourceFiles[1]=*.txt",
        "ZIPProjects[1].SourceSubFolders[1]=Yes",
        "ZIPProjects[1].SourceJunkPath[1]=No",
        "ZIPProjects[1].SourceFiles[2]=img/*.png",
        "ZIPProjects[1].SourceSubFolders[2]=No",
        "ZIPProjects[1].SourceJunkPath[2]=Yes",
        "ZIPProjects[1].SourceRenames[2]={Name}.{Ext}",
        "ZIPProjects[1].SourceExcludes[2]=*.tmp;*.bak",
        "ZIPProjects[1].DeleteAddedFiles=0",
        "ZIPProjects[1].ExcludeFiles=*.o",
        "ZIPProjects[1].OutputFolder={OutDir}/docs",
        "ZIPProjects[1].ZIPFileName={ProjectName}-{Ver}.zip",
        "ZIPProjects[1].Overwrite=1",
        "ZIPProjects[1].Checked=1",
        "ZIPProjects[1].Visible=1",
    };
    EXPECT_EQ(List->Lines(), Expected);

    TZIPProject Back;
    // Loading and saving again must give the same lines, so reading and writing agree on every key
    // and format.
    ASSERT_TRUE(Back.LoadFromList(*List, "ZIPProjects[1]."));
    auto Again = ListOf({});
    Back.SaveToList(*Again, "ZIPProjects[1].");
    EXPECT_EQ(Again->Lines(), Expected);
    // The mode is checked directly because the lines alone show only the number 1.
    EXPECT_EQ(Back.VerExtractMode(), TVerExtractMode::ExeFile);
    EXPECT_EQ(Back.SourceCount(), 2);
    EXPECT_EQ(Back.Sources().at(1).Excludes, "*.tmp;*.bak");
}

TEST(ZIPProjectKeys, AProjectWithoutNameIsNotRead)
{
    // Neither a missing ProjectName line nor an empty value is accepted.
    for (const QStringList &Lines :
         {QStringList{"X.Version=1"}, QStringList{"X.ProjectName=", "X.Version=1"}}) {
        auto List = ListOf(Lines);
        TZIPProject Project;
        EXPECT_FALSE(Project.LoadFromList(*List, "X."));
        // The project stays at its defaults even though a Version line was present.
        EXPECT_TRUE(Project.Version().isEmpty()) << "nothing else is read";
    }
}

// How each stored value reads back: only exact "1" sets a flag, only exact "0" hides,
// the source flags compare "yes" without regard to case.
TEST(ZIPProjectKeys, ReadingRules)
{
    struct Row {
        const char *Name;
        QString Key;
        // A default QString is null, while "" is not, so isNull separates a missing line from an
        // empty value.
        QString Value; // null: no line at all
        std::function<bool(const TZIPProject &)> Holds;
    };
    // Flags are true only for exact "1", with no trimming or case folding. Visible is false only
    // for exact "0". VerExtractMode is ExeFile only for "1" and RegExp otherwise, missing
    // included. The value after the first '=' is kept as it is, and key names match without regard
    // to case.
    const std::vector<Row> Rows = {
        {"flag 1 is true", "VerAutoInc", "1", [](auto &p) { return p.VerAutoInc(); }},
        {"flag true is false", "VerAutoInc", "true", [](auto &p) { return !p.VerAutoInc(); }},
        {"flag yes is false", "Overwrite", "yes", [](auto &p) { return !p.Overwrite(); }},
        {"flag ' 1' is false", "Checked", " 1", [](auto &p) { return !p.Checked(); }},
        {"flag missing is false",
         "DeleteAddedFiles",
         {},
         [](auto &p) { return !p.DeleteAddedFiles(); }},
        {"TestArchive 1 is true", "TestArchive", "1", [](auto &p) { return p.TestArchive(); }},
        {"TestArchive missing is false",
         "TestArchive",
         {},
         [](auto &p) { return !p.TestArchive(); }},
        {"Visible 0 hides", "Visible", "0", [](auto &p) { return !p.Visible(); }},
        {"Visible no shows", "Visible", "no", [](auto &p) { return p.Visible(); }},
        {"Visible missing shows", "Visible", {}, [](auto &p) { return p.Visible(); }},
        {"mode 1 is exe", "VerExtractMode", "1",
         [](auto &p) { return p.VerExtractMode() == TVerExtractMode::ExeFile; }},
        {"mode 2 is regexp", "VerExtractMode", "2",
         [](auto &p) { return p.VerExtractMode() == TVerExtractMode::RegExp; }},
        {"mode x is regexp", "VerExtractMode", "x",
         [](auto &p) { return p.VerExtractMode() == TVerExtractMode::RegExp; }},
        {"mode 1x is regexp", "VerExtractMode", "1x",
         [](auto &p) { return p.VerExtractMode() == TVerExtractMode::RegExp; }},
        {"mode missing is regexp",
         "VerExtractMode",
         {},
         [](auto &p) { return p.VerExtractMode() == TVerExtractMode::RegExp; }},
        {"value keeps blanks and =", "OutputFolder", " /a=b ",
         [](auto &p) { return p.OutputFolder() == " /a=b "; }},
        {"key name ignores case", "zipfilename", "a.zip",
         [](auto &p) { return p.ZIPFileName() == "a.zip"; }},
    };
    for (const Row &R : Rows) {
        // Every row carries a ProjectName line, since without one nothing else is read.
        QStringList Lines = {"X.ProjectName=A"};
        if (!R.Value.isNull())
            Lines << "X." + R.Key + "=" + R.Value;
        auto List = ListOf(Lines);
        TZIPProject Project;
        ASSERT_TRUE(Project.LoadFromList(*List, "X.")) << R.Name;
        EXPECT_TRUE(R.Holds(Project)) << R.Name;
    }
}

TEST(ZIPProjectKeys, SourceEntries)
{
    // The count is 4, but only entries 1 and 3 have patterns. Entry 2's flags and rename are
    // dropped with it, and entry 4 has nothing, so entry 5 lies beyond the count. For entry 1,
    // "YES" gives subfolders true, while JunkPath "1" gives false, because source flags test for
    // "yes".
    auto List = ListOf({
        "X.ProjectName=A",
        "X.SourceFilesN=4",
        "X.SourceFiles[1]=*.txt",
        "X.SourceSubFolders[1]=YES",
        "X.SourceJunkPath[1]=1",
        // entry 2 has no pattern: dropped with its companions
        "X.SourceSubFolders[2]=Yes",
        "X.SourceRenames[2]=dropped",
        "X.SourceFiles[3]=*.md",
        "X.SourceJunkPath[3]=yes",
        "X.SourceRenames[3]=r",
        "X.SourceExcludes[3]=e",
        "X.SourceFiles[5]=beyond the count",
    });
    TZIPProject Project;
    ASSERT_TRUE(Project.LoadFromList(*List, "X."));
    // The two surviving entries sit next to each other in the list, without gaps for the dropped
    // numbers.
    const QList<TSourceEntry> Expected{{"*.txt", true, false, "", ""},
                                       {"*.md", false, true, "r", "e"}};
    EXPECT_EQ(Project.Sources(), Expected);
}

TEST(ZIPProjectKeys, UnreadableSourceCountsGiveNoEntries)
{
    // Empty, non-numeric, negative, past int range, decimal, and a digit followed by a NUL: each
    // count is rejected, so SourceFiles[1] is not read.
    for (const QString &Count : {QString(""), QString("x"), QString("-2"), QString("99999999999"),
                                 QString("3.0"), QString("1") + QChar(0) + "x"}) {
        auto List =
            ListOf({"X.ProjectName=A", "X.SourceFilesN=" + Count, "X.SourceFiles[1]=*.txt"});
        TZIPProject Project;
        ASSERT_TRUE(Project.LoadFromList(*List, "X."));
        EXPECT_EQ(Project.SourceCount(), 0) << Count.toStdString();
    }
}

TEST(ZIPProjectKeys, EmptyGroupAndNoPasswordWriteNoLine)
{
    TZIPProject Project;
    Project.SetProjectName("A");
    auto List = ListOf({});
    Project.SaveToList(*List, "X.");
    EXPECT_EQ(List->IndexOfName("X.GroupName"), -1);
    EXPECT_EQ(List->IndexOfName("X.ZIPPassword"), -1);
    // SourceFilesN is written even with no sources, unlike the empty group and password.
    EXPECT_EQ(List->GetValue("X.SourceFilesN"), "0");
}

// Keys that older files never held: each is written right after its neighbour only when
// set, so a project that does not use it saves exactly as before; read like every flag
// and merged like any other field when another process edits it.
TEST(ZIPProjectKeys, KeysAddedLaterAreWrittenOnlyWhenSet)
{
    // Member pointers let one loop body test both keys; After names the key each must follow.
    struct TRow {
        const char *Key;
        const char *After;
        void (TZIPProject::*Set)(bool);
        bool (TZIPProject::*Get)() const;
    };
    const TRow Rows[] = {
        {"OnlyChanged", "Overwrite", &TZIPProject::SetOnlyChanged, &TZIPProject::OnlyChanged},
        {"TestArchive", "DeleteAddedFiles", &TZIPProject::SetTestArchive,
         &TZIPProject::TestArchive},
    };
    for (const TRow &Row : Rows) {
        SCOPED_TRACE(Row.Key);
        const QString Key = QString("X.") + Row.Key;
        TZIPProject Project;
        Project.SetProjectName("A");
        auto Without = ListOf({});
        Project.SaveToList(*Without, "X.");
        // With the flag unset, no line is written, so the saved output has no line for the key.
        EXPECT_EQ(Without->IndexOfName(Key), -1);

        (Project.*Row.Set)(true);
        auto With = ListOf({});
        Project.SaveToList(*With, "X.");
        EXPECT_EQ(With->GetValue(Key), "1");
        // With the flag set, the key's index is exactly one past its neighbour's.
        EXPECT_EQ(With->IndexOfName(Key), With->IndexOfName(QString("X.") + Row.After) + 1);
        TZIPProject Back;
        ASSERT_TRUE(Back.LoadFromList(*With, "X."));
        EXPECT_TRUE((Back.*Row.Get)());

        // Values other than exact "1" read as false, as for the older flags.
        for (const char *Value : {"0", "yes", "true"}) {
            TZIPProject Other;
            ASSERT_TRUE(Other.LoadFromList(*ListOf({"X.ProjectName=A", Key + "=" + Value}), "X."));
            EXPECT_FALSE((Other.*Row.Get)()) << Value;
        }

        // Base holds true and Edited holds false, so the edit is true to false; applying it to
        // Back, which read true, must report a change and leave the flag false.
        TZIPProject Base = Project, Edited = Project;
        (Edited.*Row.Set)(false);
        EXPECT_TRUE(Back.ApplyEdits(Base, Edited));
        EXPECT_FALSE((Back.*Row.Get)());
    }
}

TEST(ZIPProjectKeys, CopyKeepsEverythingAndANewProjectHasDefaults)
{
    TZIPProject Project;
    Project.SetProjectName("A");
    Project.SetChecked(true);
    Project.AddSource("*", true, true, "r", "e");
    Project.SetZIPPassword("pw");
    // The copy shares the original's identity and every field, the password included.
    TZIPProject Copy(Project);
    EXPECT_EQ(Copy.Identity(), Project.Identity());
    EXPECT_EQ(Copy.ProjectName(), "A");
    EXPECT_TRUE(Copy.Checked());
    EXPECT_EQ(Copy.Sources().at(0).Rename, "r");
    EXPECT_EQ(Copy.ZIPPassword(), "pw");
    // Sources() hands out a writable list here; changing the copy's pattern must leave the
    // original's "*" in place.
    Copy.Sources()[0].Pattern = "changed";
    EXPECT_EQ(Project.Sources().at(0).Pattern, "*") << "the copy owns its own lines";

    // Assigning a newly constructed project replaces everything, identity included, and restores
    // defaults such as Visible true and no password.
    Copy = TZIPProject();
    EXPECT_NE(Copy.Identity(), Project.Identity());
    EXPECT_TRUE(Copy.ProjectName().isEmpty());
    EXPECT_EQ(Copy.SourceCount(), 0);
    EXPECT_TRUE(Copy.Visible());
    EXPECT_FALSE(Copy.Checked());
    EXPECT_FALSE(Copy.HasPassword());
}

// ---------------------------------------------------------------- passwords

class ZIPProjectPassword : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test gets its own key file inside its temporary folder.
        ASSERT_TRUE(Dir.isValid());
        SecretStore::SetKeyFile(Dir.filePath("bw.key"));
    }
    // Clearing the key file after each test keeps later tests from using a file in a removed
    // folder.
    void TearDown() override { SecretStore::SetKeyFile(QString()); }

    // Loads a project whose ZIPPassword line holds Stored.
    std::unique_ptr<TZIPProject> Load(const QString &Stored)
    {
        // The stored text goes into the ZIPPassword line verbatim, so tests can feed plain,
        // protected or damaged values.
        auto List = ListOf({"X.ProjectName=A", "X.ZIPPassword=" + Stored});
        auto Project = std::make_unique<TZIPProject>();
        EXPECT_TRUE(Project->LoadFromList(*List, "X."));
        return Project;
    }
    static QString Saved(const TZIPProject &Project)
    {
        auto List = ListOf({});
        Project.SaveToList(*List, "X.");
        // When no ZIPPassword line was written, this yields an empty string, which the tests use
        // as "no password".
        return List->GetValue("X.ZIPPassword");
    }

    QTemporaryDir Dir;
};

TEST_F(ZIPProjectPassword, PlainStoredPasswordIsReadAndWrittenProtected)
{
    auto Project = Load("s3cret pass");
    EXPECT_EQ(Project->ZIPPassword(), "s3cret pass");
    EXPECT_FALSE(Project->PasswordUnavailable());
    const QString Stored = Saved(*Project);
    // The plain value read from the file is written back protected, with the prefix the test
    // expects and without the plain text.
    EXPECT_TRUE(Stored.startsWith("bwp1:"));
    EXPECT_FALSE(Stored.contains("s3cret"));
    EXPECT_EQ(SecretStore::Unprotect(Stored).value_or(QString()), "s3cret pass");
    // Protecting the same unchanged password twice gives the same text, so saving does not alter
    // the file when nothing changed.
    EXPECT_EQ(Saved(*Project), Stored) << "an unchanged password is written the same way again";
    // 0x0077 covers the group and other bits of QFileDevice::Permissions, so this requires every
    // one of them to be clear; the key file exists here because saving needed it.
    EXPECT_EQ(QFileInfo(Dir.filePath("bw.key")).permissions() & 0x0077, 0)
        << "key readable by owner only";
}

TEST_F(ZIPProjectPassword, ProtectedPasswordIsOpenedAndWrittenBackUnchanged)
{
    // Protect is used to build the input, so the non-ASCII password must survive a round trip
    // through the stored form.
    const QString Stored = SecretStore::Protect(QStringLiteral("pässwörd"));
    auto Project = Load(Stored);
    EXPECT_EQ(Project->ZIPPassword(), "pässwörd");
    EXPECT_FALSE(Project->PasswordUnavailable());
    // An opened password that is not edited is written back as the exact text it was read from.
    EXPECT_EQ(Saved(*Project), Stored);

    Project->SetZIPPassword("new");
    const QString NewStored = Saved(*Project);
    EXPECT_NE(NewStored, Stored);
    EXPECT_EQ(SecretStore::Unprotect(NewStored).value_or(QString()), "new");
    // Clearing the password must leave no protected value behind.
    Project->SetZIPPassword(QString());
    EXPECT_TRUE(Saved(*Project).isEmpty());
}

// A protected value that cannot be opened is kept as stored, and the project keeps
// saying that it has a password, so that a run fails instead of writing an archive
// without encryption.
TEST_F(ZIPProjectPassword, UnreadableProtectedPasswordIsKeptAndReported)
{
    const QString Good = SecretStore::Protect(QStringLiteral("pw"));
    QString Damaged = Good;
    // One character three from the end is swapped between 'A' and 'B', so Damaged differs from
    // Good in exactly one place whatever that character was.
    Damaged[Damaged.size() - 3] = Damaged[Damaged.size() - 3] == 'A' ? 'B' : 'A';
    QTemporaryDir Other;
    struct Row {
        const char *Name;
        QString Stored;
        QString KeyFile;
    };
    // Four ways a value cannot be opened: changed content, text that is not Base64, a prefix with
    // nothing after it, and a key file that does not exist.
    const std::vector<Row> Rows = {
        {"damaged text", Damaged, Dir.filePath("bw.key")},
        {"not Base64", "bwp1:%%%not base64%%%", Dir.filePath("bw.key")},
        {"bare prefix", "bwp1:", Dir.filePath("bw.key")},
        {"missing key", Good, Other.filePath("absent.key")},
    };
    for (const Row &R : Rows) {
        // The missing-key row points at a file in a second, empty temporary folder.
        SecretStore::SetKeyFile(R.KeyFile);
        auto Project = Load(R.Stored);
        EXPECT_TRUE(Project->PasswordUnavailable()) << R.Name;
        EXPECT_TRUE(Project->HasPassword()) << R.Name;
        // No plain password is exposed, but the stored text is kept and written back unchanged.
        EXPECT_TRUE(Project->ZIPPassword().isEmpty()) << R.Name;
        EXPECT_EQ(Project->ZIPPasswordStored(), R.Stored) << R.Name;
        EXPECT_EQ(Saved(*Project), R.Stored) << R.Name;
        // The copy constructor carries the unavailable state, so an edited copy saved later does
        // not lose the stored value.
        TZIPProject Copy(*Project);
        EXPECT_TRUE(Copy.PasswordUnavailable()) << R.Name << ": the editor's copy keeps it";
        EXPECT_EQ(Saved(Copy), R.Stored) << R.Name;
    }
    // Loading with an absent key file must not create one.
    EXPECT_FALSE(QFileInfo::exists(Other.filePath("absent.key"))) << "reading never makes a key";

    // Typing a new password replaces the one that could not be opened.
    SecretStore::SetKeyFile(Dir.filePath("bw.key"));
    auto Project = Load(Damaged);
    // Setting a password clears the unavailable state, and the new value is protected with the
    // fixture's key.
    Project->SetZIPPassword("fresh");
    EXPECT_FALSE(Project->PasswordUnavailable());
    EXPECT_EQ(SecretStore::Unprotect(Saved(*Project)).value_or(QString()), "fresh");
}

TEST_F(ZIPProjectPassword, SavingFailsRatherThanWritePlainTextWithoutKey)
{
    // A plain file sits where the key's folder should be, so the key file cannot be created.
    QFile Blocker(Dir.filePath("blocker"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly)); // a file where the key's folder should be
    Blocker.close();
    SecretStore::SetKeyFile(Dir.filePath("blocker/bw.key"));
    auto Project = Load("plain");
    auto List = ListOf({});
    // SaveToList throws EFileError, and no line it left in List contains the plain password.
    EXPECT_THROW(Project->SaveToList(*List, "X."), EFileError);
    for (const QString &Line : List->Lines())
        EXPECT_FALSE(Line.contains("plain")) << Line.toStdString();
}

// ---------------------------------------------------------------- the list: keys

TEST(ZIPProjectListKeys, SkipsNumbersWithoutProjectAndRenumbersOnSave)
{
    // The count says 3, but number 2 has no ProjectName and is skipped; Visible=0 hides Three.
    auto List = ListOf({
        "ZIPProjectsN=3",
        "ZIPProjects[1].ProjectName=One",
        "ZIPProjects[2].Version=1.0",
        "ZIPProjects[3].ProjectName=Three",
        "ZIPProjects[3].Visible=0",
    });
    TZIPProjectList Projects;
    Projects.LoadFromList(*List, P);
    EXPECT_EQ(ProjectNames(Projects), QStringList({"One", "Three"}));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"One"}));

    auto Out = ListOf({});
    Projects.SaveToList(*Out, P);
    // Saving renumbers the survivors 1 and 2, so Three moves to slot 2 with its Visible line, and
    // the count becomes 2.
    EXPECT_EQ(Out->GetValue("ZIPProjectsN"), "2");
    EXPECT_EQ(Out->GetValue("ZIPProjects[2].ProjectName"), "Three");
    EXPECT_EQ(Out->GetValue("ZIPProjects[2].Visible"), "0");
    EXPECT_EQ(Out->IndexOfName("ZIPProjects[3].ProjectName"), -1);
}

TEST(ZIPProjectListKeys, UnreadableCountLoadsNothing)
{
    // A null entry means no count line at all; a missing, empty, non-numeric, negative or zero
    // count each loads nothing, though project 1 is present.
    for (const char *Count : std::initializer_list<const char *>{nullptr, "", "three", "-1", "0"}) {
        QStringList Lines = {"ZIPProjects[1].ProjectName=One"};
        if (Count)
            Lines << QString("ZIPProjectsN=") + Count;
        auto List = ListOf(Lines);
        TZIPProjectList Projects;
        Projects.LoadFromList(*List, P);
        EXPECT_EQ(Projects.Count(), 0) << (Count ? Count : "missing");
    }
}

// A damaged count of two thousand million must not make loading loop over every
// number: the numbers read are those the file holds. The projects that are there
// load, in order, as with an honest count.
TEST(ZIPProjectListKeys, HugeCountReadsOnlyTheNumbersTheFileHolds)
{
    auto List = ListOf({
        "ZIPProjectsN=2000000000",
        "ZIPProjects[1999999999].ProjectName=Last",
        "ZIPProjects[7].ProjectName=Seven",
        "ZIPProjects[07].ProjectName=not the way numbers are written",
        "zipprojects[2].projectname=Two",
        "ZIPProjects[7].SourceFilesN=2147483647",
        "ZIPProjects[7].SourceFiles[3]=*.c",
        "ZIPProjects[7].SourceFiles[1]=*.h",
    });
    // The records come from the key lines themselves, listed by ascending number even though the
    // file lists 1999999999 first. "07" is not read as 7, and the lower-case key still gives
    // number 2.
    const TStateKeys Keys =
        TStateKeys::FromLines(ProjectSchema(QStringLiteral("ZIPProjects")), List->Lines());
    QVector<int> Numbers;
    for (const TStateKeys::TRecord &Record : Keys.Records())
        Numbers << Record.Number;
    ASSERT_EQ(Numbers, (QVector<int>{2, 7, 1999999999}));
    QVector<int> Items;
    // Records()[1] is number 7; its source items are 1 and 3 in ascending order, despite the count
    // of 2147483647.
    for (const auto &Item : Keys.ItemsOf(Keys.Records()[1]).Items)
        Items << Item.first;
    ASSERT_EQ(Items, (QVector<int>{1, 3}));
    TZIPProjectList Projects;
    Projects.LoadFromList(*List, P);
    EXPECT_EQ(ProjectNames(Projects), QStringList({"Two", "Seven", "Last"}));
    // The braced entries leave the other fields at their defaults; the sources follow item order,
    // *.h before *.c.
    EXPECT_EQ(Projects.GetProject(1)->Sources(), (QList<TSourceEntry>{{"*.h"}, {"*.c"}}));
}

TEST(ZIPProjectListKeys, LastOfDuplicateKeysWins)
{
    // Both lines are read, and the later one decides the name.
    auto List = ListOf(
        {"ZIPProjectsN=1", "ZIPProjects[1].ProjectName=Old", "ZIPProjects[1].ProjectName=New"});
    TZIPProjectList Projects;
    Projects.LoadFromList(*List, P);
    EXPECT_EQ(ProjectNames(Projects), QStringList{"New"});
}

TEST(ZIPProjectListFile, MissingFileLeavesListUnchanged)
{
    QTemporaryDir Dir;
    TZIPProjectList Projects;
    Fill(Projects, {"A"});
    // Loading a file that does not exist returns false and leaves the list as it was.
    EXPECT_FALSE(Projects.LoadFromFile(Dir.filePath("absent.ini"), P));
    EXPECT_EQ(ProjectNames(Projects), QStringList{"A"});
}

TEST(ZIPProjectListFile, SavesPrivateAndLoadsBack)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath("projects.ini");
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B"});
    Projects.SaveToFile(File, P);
    // Group and other permission bits must all be clear on the saved file.
    EXPECT_EQ(QFileInfo(File).permissions() & 0x0077, 0);
    // The file starts with a BOM and uses CR LF line ends, the format StateFileBytes builds.
    EXPECT_TRUE(ReadFile(File).startsWith("\xEF\xBB\xBFZIPProjectsN=2\r\n"));

    TZIPProjectList Back;
    ASSERT_TRUE(Back.LoadFromFile(File, P));
    EXPECT_EQ(ProjectNames(Back), QStringList({"A", "B"}));
}

TEST(ZIPProjectListFile, FailedSaveNamesFileAndKeepsOldOne)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath("projects.ini");
    WriteFile(File, "old");
    TZIPProjectList Projects;
    Fill(Projects, {"A"});
    // The folder is made read-only for its owner, so writing projects.ini into it should fail.
    QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    try {
        Projects.SaveToFile(File, P);
        // The superuser is not stopped by folder permissions, so the failure is demanded only of
        // other users.
        if (::geteuid() != 0)
            ADD_FAILURE() << "save into a read-only folder succeeded";
    } catch (const EFileError &E) {
        // The error message must contain the file's path.
        EXPECT_TRUE(E.Message().contains(File));
    }
    // Write permission is restored so QTemporaryDir can remove the folder.
    QFile::setPermissions(Dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0) {
        // After the failed save, the old file still holds its old content.
        EXPECT_EQ(ReadFile(File), "old");
    }

    // Saving into a folder that does not exist throws as well.
    EXPECT_THROW(Projects.SaveToFile(Dir.filePath("missing/projects.ini"), P), EFileError);
}

TEST(ZIPProjectListFile, ExistingButUnreadableFileIsAnError)
{
    QTemporaryDir Dir;
    TZIPProjectList Projects;
    try {
        // The path exists but is a folder, so reading must throw instead of returning false as for
        // a missing file.
        Projects.LoadFromFile(Dir.path(), P); // a folder
        ADD_FAILURE() << "reading a folder succeeded";
    } catch (const EFileError &E) {
        EXPECT_TRUE(E.Message().contains(Dir.path()));
    }
}

// ---------------------------------------------------------------- the list: operations

TEST(ZIPProjectList, FindProjectComparesExactly)
{
    TZIPProjectList Projects;
    // Two "ABC" projects: FindProject must return the first, match case exactly and not trim.
    Fill(Projects, {"ABC", "abc", "ABC"});
    EXPECT_EQ(Projects.FindProject("abc"), Projects.GetProject(1));
    EXPECT_EQ(Projects.FindProject("ABC"), Projects.GetProject(0));
    EXPECT_EQ(Projects.FindProject("Abc"), nullptr);
    EXPECT_EQ(Projects.FindProject("ABC "), nullptr);
}

TEST(ZIPProjectList, HidingUnchecksAndShowingAgainAppends)
{
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B", "C"});
    TZIPProject *A = Projects.GetProject(0);
    A->SetChecked(true);
    // Hiding the project also clears its check mark.
    Projects.SetProjectVisibility(A, false);
    EXPECT_FALSE(A->Visible());
    EXPECT_FALSE(A->Checked());
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"B", "C"}));
    Projects.SetProjectVisibility(A, true);
    // Showing it again puts it at the end of the visible order, while the stored order is
    // unchanged.
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"B", "C", "A"}));
    Projects.SetProjectVisibility(A, true); // no change: not appended twice
    EXPECT_EQ(Projects.VisibleCount(), 3);
    EXPECT_EQ(ProjectNames(Projects), QStringList({"A", "B", "C"}));
}

TEST(ZIPProjectList, CheckAllTakesVisibleOnlyAndUnCheckAllTakesEvery)
{
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B", "C"});
    Projects.SetProjectVisibility(Projects.GetProject(1), false);
    // CheckAll checks only the visible A and C. The hidden B is checked by hand afterwards, so
    // CheckedCount counts it and CheckedVisibleCount does not. UnCheckAll then clears all three.
    Projects.CheckAll();
    EXPECT_EQ(Projects.CheckedCount(), 2);
    EXPECT_FALSE(Projects.GetProject(1)->Checked());
    Projects.GetProject(1)->SetChecked(true);
    EXPECT_EQ(Projects.CheckedCount(), 3);
    EXPECT_EQ(Projects.CheckedVisibleCount(), 2);
    Projects.UnCheckAll();
    EXPECT_EQ(Projects.CheckedCount(), 0);
}

TEST(ZIPProjectList, MoveProject)
{
    struct Row {
        const char *Name;
        int From, To;
        QStringList Stored;
    };
    // The moved project takes the target's place: A moved onto C in A B C D lands at index 2,
    // giving B C A D.
    const std::vector<Row> Rows = {
        {"first onto third", 0, 2, {"B", "C", "A", "D"}},
        {"last onto first", 3, 0, {"D", "A", "B", "C"}},
        {"second onto third", 1, 2, {"A", "C", "B", "D"}},
        {"onto itself", 1, 1, {"A", "B", "C", "D"}},
    };
    for (const Row &R : Rows) {
        TZIPProjectList Projects;
        Fill(Projects, {"A", "B", "C", "D"});
        Projects.MoveProject(Projects.GetProject(R.From), Projects.GetProject(R.To));
        EXPECT_EQ(ProjectNames(Projects), R.Stored) << R.Name;
        EXPECT_EQ(VisibleProjectNames(Projects), R.Stored)
            << R.Name << ": same move in the visible list";
    }

    // The visible order is its own: a project shown again last moves there.
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B", "C", "D"});
    Projects.SetProjectVisibility(Projects.GetProject(0), false);
    // Stored order is A B C D and visible order is B C D A.
    Projects.SetProjectVisibility(Projects.GetProject(0), true);          // visible: B C D A
    // Each order moves by the target's place in that order: stored A lands at B's index 1, giving
    // B A C D, and visible A lands at B's index 0, giving A B C D.
    Projects.MoveProject(Projects.GetProject(0), Projects.GetProject(1)); // A onto B
    EXPECT_EQ(ProjectNames(Projects), QStringList({"B", "A", "C", "D"}));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"A", "B", "C", "D"}));

    // A project that is not in the list moves nothing.
    TZIPProject Stranger;
    // A project outside the list, as either the moved project or the target, leaves both orders
    // untouched.
    Projects.MoveProject(&Stranger, Projects.GetProject(0));
    Projects.MoveProject(Projects.GetProject(0), &Stranger);
    EXPECT_EQ(ProjectNames(Projects), QStringList({"B", "A", "C", "D"}));
}

TEST(ZIPProjectList, ReplaceProjectKeepsPlaces)
{
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B", "C"});
    Projects.SetProjectVisibility(Projects.GetProject(0), false);
    Projects.SetProjectVisibility(Projects.GetProject(0), true); // visible: B C A

    auto Edited = std::make_unique<TZIPProject>(*Projects.GetProject(0));
    Edited->SetProjectName("A2");
    // The replacement takes A's place in both orders, and the list takes ownership, leaving Edited
    // empty.
    ASSERT_TRUE(Projects.ReplaceProject(Projects.GetProject(0), Edited));
    EXPECT_EQ(Edited, nullptr);
    EXPECT_EQ(ProjectNames(Projects), QStringList({"A2", "B", "C"}));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"B", "C", "A2"}));

    // A hidden replacement leaves the visible list.
    TZIPProjectList Hidden;
    // H is loaded from keys so that its Visible flag is false; Named always gives visible
    // projects.
    Hidden.LoadFromList(
        *ListOf({"ZIPProjectsN=1", "ZIPProjects[1].ProjectName=H", "ZIPProjects[1].Visible=0"}), P);
    auto HiddenCopy = std::make_unique<TZIPProject>(*Hidden.GetProject(0));
    // Replacing the visible B with the hidden H keeps H's stored place but drops it from the
    // visible order.
    ASSERT_TRUE(Projects.ReplaceProject(Projects.GetProject(1), HiddenCopy));
    EXPECT_EQ(ProjectNames(Projects), QStringList({"A2", "H", "C"}));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"C", "A2"}));

    // A visible replacement of a hidden project joins the visible list at its end.
    auto Shown = Named("S");
    // Replacing the hidden H with the visible S appends S at the end of the visible order.
    ASSERT_TRUE(Projects.ReplaceProject(Projects.GetProject(1), Shown));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"C", "A2", "S"}));
}

TEST(ZIPProjectList, ReplaceProjectNotInListChangesAndFreesNothing)
{
    TZIPProjectList Projects;
    Fill(Projects, {"A"});
    TZIPProject Stranger;
    auto New = Named("N");
    TZIPProject *Raw = New.get();
    // The call returns false, keeps New with the caller and leaves the list unchanged.
    EXPECT_FALSE(Projects.ReplaceProject(&Stranger, New));
    EXPECT_EQ(New.get(), Raw) << "the caller still owns it";
    EXPECT_EQ(ProjectNames(Projects), QStringList{"A"});
}

TEST(ZIPProjectList, Removal)
{
    TZIPProjectList Projects;
    Fill(Projects, {"A", "B", "C", "D"});
    // A, B and D are checked.
    for (int I : {0, 1, 3})
        Projects.GetProject(I)->SetChecked(true);
    Projects.SetProjectVisibility(Projects.GetProject(1), false); // unchecks B
    Projects.GetProject(1)->SetChecked(true);                     // checked while hidden
    // Only visible checked projects are removed: A and D go, while B, hidden though checked, and
    // C, unchecked, remain.
    Projects.RemoveCheckedVisible();
    EXPECT_EQ(ProjectNames(Projects), QStringList({"B", "C"}));
    EXPECT_EQ(VisibleProjectNames(Projects), QStringList({"C"}));

    // Index 1 is now C; B remains but is hidden, so no project is visible.
    Projects.RemoveProject(Projects.GetProject(1));
    EXPECT_EQ(ProjectNames(Projects), QStringList({"B"}));
    EXPECT_EQ(Projects.VisibleCount(), 0);
    Projects.Clear();
    EXPECT_EQ(Projects.Count(), 0);
}

TEST(ZIPProjectList, FillListOfGroups)
{
    TZIPProjectList Projects;
    Projects.AddProject(Named("1", "Web"));
    Projects.AddProject(Named("2", ""));
    Projects.AddProject(Named("3", "web"));
    Projects.AddProject(Named("4", "Apps"));
    Projects.AddProject(Named("5", "Web"));

    QStringList Exact;
    // Empty groups are skipped and duplicates dropped in first-seen order; exact comparison keeps
    // "Web" and "web" apart.
    Projects.FillListOfGroups(Exact);
    EXPECT_EQ(Exact, QStringList({"Web", "web", "Apps"}));
    QStringList Folded;
    // Case-insensitive comparison keeps the first spelling, "Web", and drops "web".
    Projects.FillListOfGroups(Folded, Qt::CaseInsensitive);
    EXPECT_EQ(Folded, QStringList({"Web", "Apps"}));
}

// Saving into a list that already holds lines follows SetValue: present names are
// replaced in place, empty values remove their line, other lines stay.
TEST(ZIPProjectListKeys, SavingIntoAFilledListReplacesKeys)
{
    auto List = ListOf({"Other=x", "ZIPProjectsN=5", "ZIPProjects[1].GroupName=Old",
                        "ZIPProjects[1].ProjectName=Old"});
    TZIPProjectList Projects;
    Fill(Projects, {"New"});
    Projects.SaveToList(*List, P);
    // Unrelated lines stay in place, the count is replaced where it stood, and ProjectName
    // replaces the old value in its existing line.
    EXPECT_EQ(List->Get(0), "Other=x");
    EXPECT_EQ(List->Get(1), "ZIPProjectsN=1");
    EXPECT_EQ(List->Get(2), "ZIPProjects[1].ProjectName=New");
    // The new project's empty group removes the old GroupName line.
    EXPECT_EQ(List->IndexOfName("ZIPProjects[1].GroupName"), -1);
    // Other, N, ProjectName, then SourceFilesN, VerExtractMode and the six flags.
    EXPECT_EQ(List->Count(), 11);
}

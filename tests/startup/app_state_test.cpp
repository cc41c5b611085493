#include "startup/app_state.h"

#include "records/state_text.h"
#include "settings/file_error.h"
#include "settings/secret_store.h"
#include "startup/command_line.h"
#include "support/expect_error.h"
#include "support/project_lists.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

class AppStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        // The per-user folders, the data folder with the password key among them, are
        // the test's own.
        SavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        SavedDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_CONFIG_HOME", Dir.filePath("home").toLocal8Bit());
        qputenv("XDG_DATA_HOME", Dir.filePath("data").toLocal8Bit());
        SecretStore::SetKeyFile(UserKey());
    }
    void TearDown() override
    {
        SecretStore::SetKeyFile(QString());
        qputenv("XDG_CONFIG_HOME", SavedConfigHome);
        qputenv("XDG_DATA_HOME", SavedDataHome);
    }
    QString UserKey() const { return Dir.filePath("data/Bundlewick/bw.key"); }
    QByteArray SavedConfigHome, SavedDataHome;

    QString Ini() const { return Dir.filePath("bw.ini"); }
    QString Reg() const { return Dir.filePath("ziplist.txt"); }

    // A state loaded from the settings bytes given (and no register).
    std::unique_ptr<TAppState> LoadIni(const QByteArray &Bytes)
    {
        WriteFile(Ini(), Bytes);
        auto State = std::make_unique<TAppState>();
        State->LoadSettings(Ini(), Reg());
        return State;
    }

    QTemporaryDir Dir;
};

namespace
{

// A byte string literal that may hold NUL bytes.
template <size_t N> QByteArray Raw(const char (&Text)[N])
{
    return QByteArray(Text, N - 1);
}

// The settings file as the program writes it. Password1 is a protected password the
// test's key opens; Password2 one protected under another key.
QStringList ProgramWrittenSettings(const QString &Password1, const QString &Password2)
{
    return {
        "ZIPProjectsN=2",
        "ZIPProjects[1].ProjectName=Docs",
        "ZIPProjects[1].GroupName=Web",
        "ZIPProjects[1].Version=1.0.0.3",
        "ZIPProjects[1].VerAutoInc=1",
        "ZIPProjects[1].VerExtract=0",
        "ZIPProjects[1].VerExtractMode=0",
        "ZIPProjects[1].SourceFolder=/home/u/docs",
        "ZIPProjects[1].SourceFilesN=2",
        "ZIPProjects[1].SourceFiles[1]=*.txt",
        "ZIPProjects[1].SourceSubFolders[1]=Yes",
        "ZIPProjects[1].SourceJunkPath[1]=No",
        "ZIPProjects[1].SourceFiles[2]=img/*.png",
        "ZIPProjects[1].SourceSubFolders[2]=No",
        "ZIPProjects[1].SourceJunkPath[2]=Yes",
        "ZIPProjects[1].SourceRenames[2]=pics/{Name}.{Ext}",
        "ZIPProjects[1].SourceExcludes[2]=*.tmp;*.bak",
        "ZIPProjects[1].DeleteAddedFiles=0",
        "ZIPProjects[1].OutputFolder={OutDir}/{ProjectName}",
        "ZIPProjects[1].ZIPFileName={ProjectName}-{Ver}.zip",
        "ZIPProjects[1].ZIPPassword=" + Password1,
        "ZIPProjects[1].Overwrite=1",
        "ZIPProjects[1].Checked=1",
        "ZIPProjects[1].Visible=1",
        QString::fromUtf8("ZIPProjects[2].ProjectName=Tools \xC3\xA4\xE2\x82\xAC"),
        "ZIPProjects[2].Version=2.1",
        "ZIPProjects[2].VerAutoInc=0",
        "ZIPProjects[2].VerExtract=1",
        "ZIPProjects[2].VerExtractMode=1",
        "ZIPProjects[2].VerFileName=bin/tool.exe",
        "ZIPProjects[2].SourceFilesN=0",
        "ZIPProjects[2].DeleteAddedFiles=1",
        "ZIPProjects[2].ExcludeFiles=*.pdb",
        "ZIPProjects[2].ZIPPassword=" + Password2,
        "ZIPProjects[2].Overwrite=0",
        "ZIPProjects[2].Checked=0",
        "ZIPProjects[2].Visible=0",
        "GroupFilter=Web",
        "OutDir=/srv/out",
        "ExportPeriod=Every day",
        "HTime=07",
        "MTime=30",
        "Minutes=10",
    };
}

const QStringList ProgramWrittenRegister = {
    "ZIPListDateFilter=dfThisMonth",
    "ZIPListN=2",
    "ZIPList[1].ProjectName=Docs",
    "ZIPList[1].Version=1.0.0.3",
    "ZIPList[1].FileName=Docs-1.0.0.3.zip",
    "ZIPList[1].ZIPFolder=/srv/out/Docs",
    "ZIPList[1].FileDate=2026-07-01",
    "ZIPList[1].Checked=1",
    "ZIPList[1].Visible=1",
    "ZIPList[2].ProjectName=Docs",
    "ZIPList[2].Version=1.0.0.2",
    "ZIPList[2].FileName=Docs-1.0.0.2.zip",
    "ZIPList[2].ZIPFolder=/srv/out/Docs",
    "ZIPList[2].FileDate=2025-01-01",
    "ZIPList[2].Checked=0",
    "ZIPList[2].Visible=0",
};

// A protected password under a key of another user (another key file).
QString ForeignPassword()
{
    QTemporaryDir Other;
    const QString Saved = SecretStore::KeyFile();
    SecretStore::SetKeyFile(Other.filePath("other.key"));
    const QString Stored = SecretStore::Protect("theirs");
    SecretStore::SetKeyFile(Saved);
    return Stored;
}

} // namespace

TEST_F(AppStateTest, ProgramWrittenFilesLoadAndSaveBackByteForByte)
{
    const QString Mine = SecretStore::Protect("mine");
    const QString Theirs = ForeignPassword();
    const QByteArray Settings = StateFileBytes(ProgramWrittenSettings(Mine, Theirs));
    const QByteArray Register = StateFileBytes(ProgramWrittenRegister);
    WriteFile(Ini(), Settings);
    WriteFile(Reg(), Register);

    TAppState State;
    State.ZIPFiles.SetToday(QDate(2026, 7, 15));
    State.LoadSettings(Ini(), Reg());
    EXPECT_EQ(SecretStore::KeyFile(), UserKey());
    EXPECT_EQ(ProjectNames(State.Projects),
              QStringList({"Docs", QString::fromUtf8("Tools \xC3\xA4\xE2\x82\xAC")}));
    EXPECT_EQ(State.Projects.GetProject(0)->ZIPPassword(), "mine");
    EXPECT_TRUE(State.Projects.GetProject(1)->PasswordUnavailable());
    EXPECT_EQ(State.Projects.VisibleCount(), 1);
    EXPECT_EQ(State.GroupFilter, "Web");
    EXPECT_EQ(State.Groups, QStringList({"<All projects>", "Web"}));
    EXPECT_EQ(State.OutDir, "/srv/out");
    EXPECT_EQ(State.ExportPeriod, TExportPeriod::EveryDay);
    EXPECT_EQ(State.HTime, "07");
    EXPECT_EQ(State.MTime, "30");
    EXPECT_EQ(State.ZIPFiles.DateFilter(), dfThisMonth);
    EXPECT_EQ(State.ZIPFiles.Count(), 2);
    EXPECT_EQ(State.ZIPFiles.VisibleCount(), 1);

    State.SaveSettings(Ini(), Reg());
    EXPECT_EQ(ReadFile(Ini()), Settings);
    EXPECT_EQ(ReadFile(Reg()), Register);
    EXPECT_EQ(QFileInfo(Ini()).permissions() & 0x0077, 0) << "settings file is the owner's only";
}

// The same state written by hand: LF line ends, no BOM, flags in other letter case,
// gaps in the numbering, keys in another order and case, defaults left out.
TEST_F(AppStateTest, HandWrittenFileLoadsToTheSameProjects)
{
    const QString Mine = SecretStore::Protect("mine");
    const QString Theirs = ForeignPassword();
    const QString Text = QStringLiteral("; notes are lines without a separator\n"
                                        "ZIPProjectsN=7\n"
                                        "ZIPProjects[7].ProjectName=Tools \u00E4\u20AC\n"
                                        "ZIPProjects[7].Version=2.1\n"
                                        "ZIPProjects[7].VerExtract=1\n"
                                        "ZIPProjects[7].VerExtractMode=1\n"
                                        "ZIPProjects[7].VerFileName=bin/tool.exe\n"
                                        "ZIPProjects[7].DeleteAddedFiles=1\n"
                                        "ZIPProjects[7].ExcludeFiles=*.pdb\n"
                                        "ZIPProjects[7].ZIPPassword=%2\n"
                                        "ZIPProjects[7].Visible=0\n"
                                        "zipprojects[2].projectname=Docs\n"
                                        "ZIPProjects[2].GroupName=Web\n"
                                        "ZIPProjects[2].Version=1.0.0.3\n"
                                        "ZIPProjects[2].VerAutoInc=1\n"
                                        "ZIPProjects[2].SourceFolder=/home/u/docs\n"
                                        "ZIPProjects[2].SourceFilesN=4\n"
                                        "ZIPProjects[2].SourceFiles[1]=*.txt\n"
                                        "ZIPProjects[2].SourceSubFolders[1]=yes\n"
                                        "ZIPProjects[2].SourceJunkPath[1]=nope\n"
                                        "ZIPProjects[2].SourceSubFolders[2]=yes\n"
                                        "ZIPProjects[2].SourceFiles[4]=img/*.png\n"
                                        "ZIPProjects[2].SourceJunkPath[4]=YES\n"
                                        "ZIPProjects[2].SourceRenames[4]=pics/{Name}.{Ext}\n"
                                        "ZIPProjects[2].SourceExcludes[4]=*.tmp;*.bak\n"
                                        "ZIPProjects[2].OutputFolder={OutDir}/{ProjectName}\n"
                                        "ZIPProjects[2].ZIPFileName={ProjectName}-{Ver}.zip\n"
                                        "ZIPProjects[2].ZIPPassword=%1\n"
                                        "ZIPProjects[2].Overwrite=1\n"
                                        "ZIPProjects[2].Checked=1\n"
                                        "outdir=/srv/out\n"
                                        "Minutes=10\n"
                                        "MTime=30\n"
                                        "HTime=07\n"
                                        "ExportPeriod=Every day\n"
                                        "GroupFilter=WEB\n")
                             .arg(Mine, Theirs);
    // The file lists project 7 before project 2; loading goes by number.
    auto State = LoadIni(Text.toUtf8());
    EXPECT_EQ(State->GroupFilter, "Web") << "the group list's own form";
    State->SaveSettings(Ini(), Reg());
    EXPECT_EQ(ReadFile(Ini()), StateFileBytes(ProgramWrittenSettings(Mine, Theirs)));
}

// Whatever the bytes, loading ends normally and keeps what can be read.
TEST_F(AppStateTest, ReadingNeverFailsOnContent)
{
    struct Row {
        const char *Name;
        QByteArray Bytes;
        QString OutDir;
        int Projects;
    };
    const QByteArray LongValue(1 << 20, 'x');
    const std::vector<Row> Rows = {
        {"0-byte file", "", "", 0},
        {"only a BOM", "\xEF\xBB\xBF", "", 0},
        {"NUL bytes", Raw("OutDir=/a\0b\nZIPProjectsN=1\nZIPProjects[1].ProjectName=\0\n"),
         QString("/a") + QChar(0) + "b", 1},
        {"1 MB line", "OutDir=" + LongValue + "\nZIPProjectsN=1\nZIPProjects[1].ProjectName=A\n",
         QString::fromLatin1(LongValue), 1},
        {"a count above the numbers present", "ZIPProjectsN=9\nZIPProjects[2].ProjectName=A\n", "",
         1},
        {"a number with a leading zero names no item",
         "ZIPProjectsN=1\nZIPProjects[01].ProjectName=A\nZIPProjects[1].ProjectName=B\n", "", 1},
        {"duplicate keys: the last wins",
         "OutDir=/first\nOutDir=/second\nZIPProjectsN=1\nZIPProjectsN=0\n", "/second", 0},
        {"value holding =", "OutDir=D:\\a=b\n", "D:\\a=b", 0},
        {"lone CR line ends", "OutDir=/cr\rZIPProjectsN=1\rZIPProjects[1].ProjectName=A\r", "/cr",
         1},
        {"control bytes", QByteArray::fromHex("0010203d3d0a0d0d7f"), "", 0},
    };
    for (const Row &R : Rows) {
        std::unique_ptr<TAppState> State;
        ASSERT_NO_THROW(State = LoadIni(R.Bytes)) << R.Name;
        EXPECT_EQ(State->OutDir, R.OutDir) << R.Name;
        EXPECT_EQ(State->Projects.Count(), R.Projects) << R.Name;
        EXPECT_EQ(State->Minutes, "10") << R.Name;
        ASSERT_NO_THROW(State->SaveSettings(Ini(), Reg())) << R.Name;
    }

    // The register reads the same way.
    WriteFile(Reg(), Raw("ZIPListN=1\nZIPList[1].ProjectName=\0\n"));
    auto State = LoadIni("");
    EXPECT_EQ(State->ZIPFiles.Count(), 1);
    WriteFile(Reg(), "ZIPListN=2\nZIPList[1].FileDate=x");
    State = LoadIni("");
    EXPECT_EQ(State->ZIPFiles.Count(), 0);
}

// A file whose counts do not fit its numbered keys, or that is not UTF-8 text, would load
// as fewer items or altered text, and the next save would delete the rest or rewrite
// paths. Loading it fails naming the file, the line and the fault, and nothing is saved.
TEST_F(AppStateTest, DamagedFileIsRefusedAndNeverSavedOver)
{
    struct Row {
        const char *Name;
        bool Register;
        QByteArray Bytes;
        int Line;
        QString Fault;
    };
    const QByteArray Two = "ZIPProjects[1].ProjectName=A\nZIPProjects[2].ProjectName=B\n";
    const std::vector<Row> Rows = {
        {"count missing", false, "OutDir=/o\n" + Two, 3,
         "ZIPProjects[2].ProjectName has no count ZIPProjectsN"},
        {"count not a number", false, "ZIPProjectsN=two\n" + Two, 1,
         "ZIPProjectsN=two is not a number"},
        {"count not a number, nothing numbered", false, "ZIPProjectsN=x\n", 1, "is not a number"},
        {"count negative", false, "ZIPProjectsN=-2\n" + Two, 1, "ZIPProjectsN=-2 is negative"},
        {"count smaller", false, Two + "ZIPProjectsN=1\n", 3,
         "ZIPProjectsN=1 is smaller than the numbered key ZIPProjects[2].ProjectName on line 2"},
        {"the last of two counts counts", false, "ZIPProjectsN=2\n" + Two + "ZIPProjectsN=1\n", 4,
         "smaller"},
        {"source count smaller", false,
         "ZIPProjectsN=1\nZIPProjects[1].ProjectName=A\nZIPProjects[1].SourceFilesN=1\n"
         "ZIPProjects[1].SourceFiles[1]=*.txt\nZIPProjects[1].SourceExcludes[2]=*.tmp\n",
         3,
         "ZIPProjects[1].SourceFilesN=1 is smaller than the numbered key "
         "ZIPProjects[1].SourceExcludes[2]"},
        {"source count missing", false,
         "ZIPProjectsN=1\nZIPProjects[1].ProjectName=A\r\nZIPProjects[1].SourceFiles[1]=*.txt\n", 3,
         "has no count ZIPProjects[1].SourceFilesN"},
        {"source count not a number", false,
         "ZIPProjectsN=1\nZIPProjects[1].ProjectName=A\nZIPProjects[1].SourceFilesN=1x\n", 3,
         "is not a number"},
        {"not UTF-8", false,
         "\xEF\xBB\xBFZIPProjectsN=1\r\n\r\nZIPProjects[1].ProjectName=\xE9t\xE9\r\n", 3,
         "not UTF-8"},
        {"not UTF-8 after lone CRs", false, "A=1\rB=2\rOutDir=/a\xFF\r", 3, "not UTF-8"},
        {"register count smaller", true,
         "ZIPListN=1\nZIPList[1].ProjectName=P\nZIPList[3].ProjectName=Q\n", 1,
         "ZIPListN=1 is smaller than the numbered key ZIPList[3].ProjectName on line 3"},
        {"register count missing", true, "ZIPList[1].ProjectName=P\n", 1, "has no count ZIPListN"},
        {"register not UTF-8", true, Raw("ZIPListN=1\0\xFF\nZIPList[1].ProjectName=P\n"), 1,
         "not UTF-8"},
        {"register with lone CR line ends", true,
         "ZIPListN=1\rZIPList[1].ProjectName=P\rZIPList[2].Version=2\r", 1,
         "smaller than the numbered key ZIPList[2].Version on line 3"},
        {"register name that folds to a numbered key", true,
         "ZIPListN=1\r\nZIPList[1].ProjectName=P\r\nz\xC4\xB1plist[3].ProjectName=Q\r\n", 1,
         "smaller than the numbered key z\u0131plist[3].ProjectName on line 3"},
        {"register count the last of two", true,
         "ZIPListN=9\r\nZIPList[4].ProjectName=P\r\nziplistn=3\r\n", 3, "smaller"},
        // An append cut short is left out; what lies before it is checked all the same.
        {"register count smaller, then an append cut short", true,
         "ZIPListN=1\nZIPList[1].ProjectName=P\nZIPList[2].ProjectName=Q\nZIPListN=1\n"
         "ZIPList[2].Proj",
         4, "ZIPListN=1 is smaller than the numbered key ZIPList[2].ProjectName on line 3"},
        {"register not UTF-8, then an append cut short", true,
         "ZIPListN=1\nZIPList[1].ProjectName=\xFF\nZIPListN=1\nZIPList[2].ProjectName=Q\n", 2,
         "not UTF-8"},
        // Lines no append writes are no unfinished append.
        {"register entry after the count skips a number", true,
         "ZIPListN=1\nZIPList[1].ProjectName=P\nZIPListN=1\nZIPList[3].ProjectName=Q\n", 3,
         "smaller than the numbered key ZIPList[3].ProjectName on line 4"},
        {"register other key after entries above the count", true,
         "ZIPListN=0\nZIPList[1].ProjectName=P\nZIPListDateFilter=dfNone\n", 1,
         "smaller than the numbered key ZIPList[1].ProjectName on line 2"},
        {"register last line no append begins", true,
         "ZIPListN=0\nZIPList[1].ProjectName=P\nZIPList[1].Visible=1\nZIPList[3].Vis", 1,
         "smaller than the numbered key ZIPList[1].Visible on line 3"},
    };
    const QByteArray SoundIni =
        StateFileBytes({"ZIPProjectsN=1", "ZIPProjects[1].ProjectName=Kept"});
    for (const Row &R : Rows)
        for (const bool AppendOnly : {false, true}) {
            if (AppendOnly && !R.Register)
                continue;
            SCOPED_TRACE(std::string(R.Name) + (AppendOnly ? ", register only checked" : ""));
            const QString File = R.Register ? Reg() : Ini();
            WriteFile(Ini(), R.Register ? SoundIni : R.Bytes);
            WriteFile(Reg(), R.Register ? R.Bytes : QByteArray());
            TAppState State;
            State.AppendOnlyRegister = AppendOnly;
            QString Message;
            try {
                State.LoadSettings(Ini(), Reg());
            } catch (const EFileError &E) {
                Message = E.Message();
            }
            EXPECT_TRUE(Message.contains(File)) << Message.toStdString();
            EXPECT_TRUE(Message.contains(QString("line %1:").arg(R.Line))) << Message.toStdString();
            EXPECT_TRUE(Message.contains(R.Fault)) << Message.toStdString();
            EXPECT_THROW(State.SaveSettings(Ini(), Reg()), EFileError);
            EXPECT_EQ(ReadFile(File), R.Bytes) << "the damaged file is left as it is";
            EXPECT_EQ(ReadFile(Ini()), R.Register ? SoundIni : R.Bytes);
        }
}

// A FIFO, a device or a folder where a state file belongs is refused by name, at once:
// reading a FIFO would wait for a writer, a device would never end.
TEST_F(AppStateTest, SpecialFilesAreRefusedWithoutBlocking)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(Dir.filePath("fifo")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));
    struct Row {
        const char *Name;
        QString Settings, Register, Named, Kind;
    } Rows[] = {
        {"FIFO settings", Dir.filePath("fifo"), Reg(), Dir.filePath("fifo"), "a FIFO"},
        {"device settings", "/dev/zero", Reg(), "/dev/zero", "a device"},
        {"folder settings", Dir.filePath("folder"), Reg(), Dir.filePath("folder"), "a folder"},
        {"FIFO register", Ini(), Dir.filePath("fifo"), Dir.filePath("fifo"), "a FIFO"},
    };
    WriteFile(Ini(), StateFileBytes({"ZIPProjectsN=0"}));
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        TAppState State;
        try {
            State.LoadSettings(R.Settings, R.Register);
            ADD_FAILURE() << "loaded";
        } catch (const EFileError &E) {
            EXPECT_TRUE(E.Message().contains(R.Named)) << E.what();
            EXPECT_TRUE(E.Message().contains(R.Kind)) << E.what();
        }
        TAppState Fresh;
        EXPECT_THROW(Fresh.SaveSettings(R.Settings, R.Register), EFileError);
    }
    EXPECT_FALSE(QFileInfo::exists("/dev/zero.lock"));
    EXPECT_EQ(QFileInfo(Dir.filePath("fifo")).isFile(), false) << "the FIFO stays a FIFO";
}

TEST_F(AppStateTest, WindowKeys)
{
    struct Row {
        const char *Name;
        QByteArray Line;
        std::function<bool(const TAppState &)> Holds;
    };
    const std::vector<Row> Rows = {
        {"Every day", "ExportPeriod=Every day",
         [](auto &s) { return s.ExportPeriod == TExportPeriod::EveryDay; }},
        {"Every", "ExportPeriod=Every",
         [](auto &s) { return s.ExportPeriod == TExportPeriod::MinutesPeriod; }},
        {"period in other case keeps Now", "ExportPeriod=every day",
         [](auto &s) { return s.ExportPeriod == TExportPeriod::Now; }},
        {"unknown period keeps Now", "ExportPeriod=Weekly",
         [](auto &s) { return s.ExportPeriod == TExportPeriod::Now; }},
        {"hour as typed", "HTime=7", [](auto &s) { return s.HTime == "7"; }},
        {"empty hour line", "HTime=", [](auto &s) { return s.HTime.isEmpty(); }},
        {"missing minute", "HTime=1", [](auto &s) { return s.MTime == "00" && s.Minutes == "10"; }},
        {"interval as typed", "Minutes=abc", [](auto &s) { return s.Minutes == "abc"; }},
        {"blanks belong to the name", "OutDir =/x", [](auto &s) { return s.OutDir.isEmpty(); }},
        {"blanks belong to the value", "OutDir= /x ", [](auto &s) { return s.OutDir == " /x "; }},
    };
    for (const Row &R : Rows) {
        auto State = LoadIni(R.Line + "\n");
        EXPECT_TRUE(R.Holds(*State)) << R.Name;
    }

    // Stored as typed, read back as typed; an empty field writes no line.
    QFile::remove(Ini());
    TAppState State;
    State.HTime = "7";
    State.OutDir.clear();
    State.ExportPeriod = TExportPeriod::MinutesPeriod;
    State.SaveSettings(Ini(), Reg());
    const QByteArray Saved = ReadFile(Ini());
    EXPECT_EQ(Saved, StateFileBytes({"ZIPProjectsN=0", "ExportPeriod=Every", "HTime=7", "MTime=00",
                                     "Minutes=10"}));
    TAppState Back;
    Back.LoadSettings(Ini(), Reg());
    EXPECT_EQ(Back.HTime, "7");
    EXPECT_EQ(Back.ExportPeriod, TExportPeriod::MinutesPeriod);
}

TEST_F(AppStateTest, GroupFilterFollowsTheGroupList)
{
    const QByteArray Projects = "ZIPProjectsN=4\n"
                                "ZIPProjects[1].ProjectName=1\nZIPProjects[1].GroupName=web\n"
                                "ZIPProjects[2].ProjectName=2\nZIPProjects[2].GroupName=Web\n"
                                "ZIPProjects[3].ProjectName=3\nZIPProjects[3].GroupName=apps\n"
                                "ZIPProjects[3].Visible=0\n"
                                "ZIPProjects[4].ProjectName=4\nZIPProjects[4].GroupName=Zed\n";
    struct Row {
        const char *Name;
        QByteArray Stored;
        QString Chosen;
    };
    const std::vector<Row> Rows = {
        {"found ignoring case, in the list's form", "GroupFilter=WEB", "web"},
        {"exact", "GroupFilter=apps", "apps"},
        {"a group no project has", "GroupFilter=Gone", "<All projects>"},
        {"missing", "", "<All projects>"},
        {"the first item itself", "GroupFilter=<all projects>", "<All projects>"},
    };
    for (const Row &R : Rows) {
        auto State = LoadIni(Projects + R.Stored + "\n");
        EXPECT_EQ(State->Groups, QStringList({"<All projects>", "apps", "web", "Zed"})) << R.Name;
        EXPECT_EQ(State->GroupFilter, R.Chosen) << R.Name;
        EXPECT_EQ(State->Projects.VisibleCount(), 3)
            << R.Name << ": projects keep their stored visibility";
    }

    QFile::remove(Ini());
    TAppState State;
    State.SaveSettings(Ini(), Reg());
    EXPECT_EQ(ReadFile(Ini()).indexOf("GroupFilter"), -1) << "<All projects> writes no line";
    State.LoadSettings(Ini(), Reg());
    auto Project = std::make_unique<TZIPProject>();
    Project->SetProjectName("P");
    Project->SetGroupName("Apps");
    State.Projects.AddProject(std::move(Project));
    State.GroupFilter = "apps";
    State.RebuildGroups();
    EXPECT_EQ(State.GroupFilter, "Apps");
    State.SaveSettings(Ini(), Reg());
    EXPECT_TRUE(ReadFile(Ini()).contains("\r\nGroupFilter=Apps\r\n"));
}

TEST_F(AppStateTest, MissingFilesGiveTheFirstStartValues)
{
    TAppState State;
    State.OutDir = "/changed";
    State.LoadSettings(Ini(), Reg());
    EXPECT_EQ(State.Projects.Count(), 0);
    EXPECT_EQ(State.GroupFilter, "<All projects>");
    EXPECT_EQ(State.Groups, QStringList{"<All projects>"});
    EXPECT_TRUE(State.OutDir.isEmpty());
    EXPECT_EQ(State.ExportPeriod, TExportPeriod::Now);
    EXPECT_EQ(State.HTime, "00");
    EXPECT_EQ(State.MTime, "00");
    EXPECT_EQ(State.Minutes, "10");
    EXPECT_EQ(State.ZIPFiles.DateFilter(), dfNone);
    EXPECT_FALSE(QFileInfo::exists(Ini())) << "loading writes nothing";
}

TEST_F(AppStateTest, RegisterWithoutSettingsFileStillLoadsAndIsSavedBack)
{
    const QByteArray Register = StateFileBytes(ProgramWrittenRegister);
    WriteFile(Reg(), Register);
    TAppState State;
    State.ZIPFiles.SetToday(QDate(2026, 7, 15));
    State.LoadSettings(Ini(), Reg());
    EXPECT_EQ(State.Projects.Count(), 0);
    EXPECT_EQ(State.ZIPFiles.Count(), 2);
    State.SaveSettings(Ini(), Reg());
    EXPECT_EQ(ReadFile(Reg()), Register);
}

TEST_F(AppStateTest, FailedSettingsWriteNamesTheFileAndSkipsTheRegister)
{
    const QString Missing = Dir.filePath("gone/bw.ini");
    TAppState State;
    State.ZIPFiles.AddFile(std::make_unique<TOutZIPFile>());
    const QString Message = ErrorMessage<EFileError>([&] { State.SaveSettings(Missing, Reg()); });
    EXPECT_TRUE(Message.contains(Missing)) << Message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Reg()));
}

// A disk that fills up during the write leaves the previous settings file whole.
TEST_F(AppStateTest, FailedWriteLeavesThePreviousFileWhole)
{
    TSmallDisk Disk(256 * 1024);
    if (!Disk.Mounted())
        GTEST_SKIP() << Disk.SkipReason().toStdString();
    const QString DiskIni = Disk.FilePath(QStringLiteral("bw.ini"));
    const QString DiskReg = Disk.FilePath(QStringLiteral("ziplist.txt"));
    const QByteArray Old = StateFileBytes({"ZIPProjectsN=0", "OutDir=/old"});
    WriteFile(DiskIni, Old);
    WriteFile(DiskReg, "old register");
    TAppState State;
    for (int I = 0; I < 200; ++I) {
        auto Project = std::make_unique<TZIPProject>();
        Project->SetProjectName(QString("Project %1").arg(I));
        State.Projects.AddProject(std::move(Project));
    }

    ASSERT_TRUE(Disk.LeaveFree(Disk.BlockSize()));
    const QString Message = ErrorMessage<EFileError>([&] { State.SaveSettings(DiskIni, DiskReg); });

    EXPECT_TRUE(Message.contains(DiskIni)) << Message.toStdString();
    EXPECT_EQ(ReadFile(DiskIni), Old);
    EXPECT_EQ(ReadFile(DiskReg), "old register");
    EXPECT_EQ(QDir(Disk.Path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{".filler", "bw.ini", "ziplist.txt"}))
        << "no temporary file left";
}

// Two states (two processes, or a run and the window) loaded from the same files and
// saved one after the other: the second save keeps what the first one saved and applies
// only its own changes, window keys and register entries included.
TEST_F(AppStateTest, SavesOfTwoStatesMergeTheirChanges)
{
    WriteFile(Ini(), StateFileBytes({"ZIPProjectsN=3", "ZIPProjects[1].ProjectName=P1",
                                     "ZIPProjects[1].Version=1", "ZIPProjects[2].ProjectName=P2",
                                     "ZIPProjects[2].Version=1", "ZIPProjects[3].ProjectName=P3",
                                     "OutDir=/out", "HTime=01"}));
    WriteFile(Reg(), StateFileBytes({"ZIPListN=1", "ZIPList[1].ProjectName=P1",
                                     "ZIPList[1].FileName=old.zip"}));
    TAppState First, Second;
    First.LoadSettings(Ini(), Reg());
    Second.LoadSettings(Ini(), Reg());

    First.Projects.FindProject("P1")->SetVersion("2");
    First.OutDir = "/first";
    auto Entry = std::make_unique<TOutZIPFile>();
    Entry->SetProjectName("P1");
    Entry->SetFileName("first.zip");
    First.ZIPFiles.AddFile(std::move(Entry));
    First.SaveSettings(Ini(), Reg());

    Second.Projects.FindProject("P2")->SetVersion("5");
    Second.Projects.RemoveProject(Second.Projects.FindProject("P3"));
    Second.HTime = "22";
    Second.ZIPFiles.RemoveFile(Second.ZIPFiles.GetZIPFile(0));
    Entry = std::make_unique<TOutZIPFile>();
    Entry->SetProjectName("P2");
    Entry->SetFileName("second.zip");
    Second.ZIPFiles.AddFile(std::move(Entry));
    Second.SaveSettings(Ini(), Reg());
    // A later save of the first state applies nothing again that it saved already.
    First.SaveSettings(Ini(), Reg());

    TAppState Back;
    Back.LoadSettings(Ini(), Reg());
    EXPECT_EQ(ProjectNames(Back.Projects), QStringList({"P1", "P2"}));
    EXPECT_EQ(Back.Projects.FindProject("P1")->Version(), "2");
    EXPECT_EQ(Back.Projects.FindProject("P2")->Version(), "5");
    EXPECT_EQ(Back.OutDir, "/first");
    EXPECT_EQ(Back.HTime, "22");
    QStringList Files;
    for (int I = 0; I < Back.ZIPFiles.Count(); ++I)
        Files << Back.ZIPFiles.GetZIPFile(I)->FileName();
    EXPECT_EQ(Files, QStringList({"first.zip", "second.zip"}));
    EXPECT_FALSE(QFileInfo::exists(Ini() + ".lock"));
}

// On a disk that fills up, each file comes through whole: a settings file that does not
// fit stops the save before the register, and a register that does not fit fails the
// save after the settings file went out complete.
TEST_F(AppStateTest, FullDiskFailsTheSaveAndLeavesEachFileWhole)
{
    TSmallDisk Disk(1024 * 1024);
    if (!Disk.Mounted())
        GTEST_SKIP() << Disk.SkipReason().toStdString();
    // A state of this process that adds many projects and register entries.
    auto NewState = [] {
        auto State = std::make_unique<TAppState>();
        State->OutDir = "/new";
        for (int I = 0; I < 300; ++I) {
            auto Project = std::make_unique<TZIPProject>();
            Project->SetProjectName(QString("Project %1").arg(I));
            Project->SetSourceFolder(QString("/home/someone/sources/%1").arg(I));
            State->Projects.AddProject(std::move(Project));
            auto Entry = std::make_unique<TOutZIPFile>();
            Entry->SetProjectName(QString("Project %1").arg(I));
            Entry->SetFileName(QString("Project %1_1.0.%1.zip").arg(I));
            Entry->SetZIPFolder("/home/someone/archives");
            State->ZIPFiles.AddFile(std::move(Entry));
        }
        return State;
    };
    const QByteArray OldIni = StateFileBytes({"ZIPProjectsN=0", "OutDir=/old"});
    const QByteArray OldReg = StateFileBytes({"ZIPListN=0"});
    // The bytes the save writes when there is room.
    WriteFile(Ini(), OldIni);
    WriteFile(Reg(), OldReg);
    NewState()->SaveSettings(Ini(), Reg());
    const QByteArray NewIni = ReadFile(Ini()), NewReg = ReadFile(Reg());
    const qint64 Block = Disk.BlockSize();
    auto Blocks = [&](qint64 Bytes) { return (Bytes + Block - 1) / Block * Block; };

    const QString DiskIni = Disk.FilePath("bw.ini"), DiskReg = Disk.FilePath("ziplist.txt");
    struct Row {
        const char *Name;
        qint64 Room;
        QString Failing;
    } Rows[] = {
        {"settings file a few blocks short", Blocks(NewIni.size()) - 3 * Block, DiskIni},
        {"register half short", Blocks(NewIni.size()) + 4 * Block + NewReg.size() / 2, DiskReg},
    };
    for (const Row &R : Rows) {
        SCOPED_TRACE(R.Name);
        WriteFile(DiskIni, OldIni);
        WriteFile(DiskReg, OldReg);
        ASSERT_TRUE(Disk.LeaveFree(R.Room));
        QString Message;
        try {
            NewState()->SaveSettings(DiskIni, DiskReg);
        } catch (const EFileError &E) {
            Message = E.Message();
        }
        EXPECT_TRUE(Message.contains(R.Failing)) << Message.toStdString();
        EXPECT_TRUE(Message.contains("No space left on device")) << Message.toStdString();
        EXPECT_EQ(ReadFile(DiskIni), R.Failing == DiskIni ? OldIni : NewIni);
        EXPECT_EQ(ReadFile(DiskReg), OldReg);
        ASSERT_TRUE(Disk.LeaveFree(Disk.FreeBytes() + 64 * Block));
    }
}

// Loading and saving settings, a protected password included, never makes the per-user
// application folder, so that a later first start still finds none and seeds it: the
// key lies in the per-user data folder. A key that an earlier version kept in the
// application folder still opens the passwords it protected.
TEST_F(AppStateTest, SettingsElsewhereLeaveThePerUserFolderUnmade)
{
    SecretStore::SetKeyFile(QString()); // as at start-up: the load settles the key
    TAppState State;
    State.OutDir = "/out";
    State.SaveSettings(Ini(), Reg());
    State.LoadSettings(Ini(), Reg());
    auto Project = std::make_unique<TZIPProject>();
    Project->SetProjectName("P");
    Project->SetZIPPassword("secret");
    State.Projects.AddProject(std::move(Project));
    State.SaveSettings(Ini(), Reg());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("home/Bundlewick")));
    EXPECT_EQ(SecretStore::KeyFile(), UserKey());
    EXPECT_TRUE(QFileInfo::exists(UserKey()));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("bw.key")));

    // The key of an earlier version, in the application folder.
    ASSERT_TRUE(QDir().mkpath(Dir.filePath("home/Bundlewick")));
    ASSERT_TRUE(QFile::rename(UserKey(), Dir.filePath("home/Bundlewick/bw.key")));
    TAppState Back;
    Back.LoadSettings(Ini(), Reg());
    ASSERT_EQ(Back.Projects.Count(), 1);
    EXPECT_EQ(Back.Projects.GetProject(0)->ZIPPassword(), "secret");
    EXPECT_FALSE(QFileInfo::exists(UserKey())) << "an earlier key is used, not replaced";
}

TEST_F(AppStateTest, SettingsFileThatCannotBeReadIsAnError)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir("bw.ini"));
    TAppState State;
    const QString Message = ErrorMessage<EFileError>([&] { State.LoadSettings(Ini(), Reg()); });
    EXPECT_TRUE(Message.contains(Ini())) << Message.toStdString();
}

// Without explicit paths the files are those that start-up locates.
TEST_F(AppStateTest, DefaultPathsComeFromTheCommandLine)
{
    ResetSettingsLocation({"-settingsdir", Dir.path()});
    {
        TAppState State;
        State.OutDir = "/from/default";
        State.ZIPFiles.AddFile(std::make_unique<TOutZIPFile>());
        State.ZIPFiles.GetZIPFile(0)->SetProjectName("P");
        State.SaveSettings();
    }
    EXPECT_TRUE(QFileInfo::exists(Ini()));
    EXPECT_TRUE(QFileInfo::exists(Reg()));
    TAppState State;
    State.LoadSettings();
    EXPECT_EQ(State.OutDir, "/from/default");
    EXPECT_EQ(State.ZIPFiles.Count(), 1);
    EXPECT_EQ(SecretStore::KeyFile(), UserKey());
    ResetSettingsLocation();
}

namespace
{

std::unique_ptr<TOutZIPFile> NewEntry(const QString &File)
{
    auto Entry = std::make_unique<TOutZIPFile>();
    Entry->SetProjectName("P");
    Entry->SetFileName(File);
    Entry->SetFileDate(QDate(2026, 7, 1));
    return Entry;
}

// The file names of the register entries as a fresh load sees them.
QStringList RegisterFiles(const QString &Ini, const QString &Reg)
{
    TAppState State;
    State.LoadSettings(Ini, Reg);
    QStringList Files;
    for (int I = 0; I < State.ZIPFiles.Count(); ++I)
        Files << State.ZIPFiles.GetZIPFile(I)->FileName();
    return Files;
}

} // namespace

// A process that only added entries appends them, numbered after the count, with a new
// count line: the file keeps its bytes, whether the state loaded the entries (the
// window) or only checked the file (the headless run).
TEST_F(AppStateTest, AddedEntriesAreAppendedAfterTheCount)
{
    const QByteArray Register = StateFileBytes(
        {"ZIPListDateFilter=dfNone", "ZIPListN=5", "ZIPList[1].ProjectName=P",
         "ZIPList[1].FileName=one.zip", "ZIPList[2].ProjectName=P", "ZIPList[2].FileName=two.zip"});
    for (const bool AppendOnly : {false, true}) {
        SCOPED_TRACE(AppendOnly ? "register only checked" : "register loaded");
        WriteFile(Reg(), Register);
        TAppState State;
        State.AppendOnlyRegister = AppendOnly;
        State.LoadSettings(Ini(), Reg());
        EXPECT_EQ(State.ZIPFiles.Count(), AppendOnly ? 0 : 2);
        State.ZIPFiles.AddFile(NewEntry("three.zip"));
        State.ZIPFiles.AddFile(NewEntry("four.zip"));
        State.SaveSettings(Ini(), Reg());
        const QByteArray Saved = ReadFile(Reg());
        EXPECT_TRUE(Saved.startsWith(Register));
        EXPECT_TRUE(Saved.contains("\r\nZIPList[6].FileName=three.zip\r\n"));
        EXPECT_TRUE(Saved.endsWith("\r\nZIPList[7].Visible=1\r\nZIPListN=7\r\n"));
        EXPECT_EQ(RegisterFiles(Ini(), Reg()),
                  QStringList({"one.zip", "two.zip", "three.zip", "four.zip"}));
        // Saving again appends nothing twice.
        State.SaveSettings(Ini(), Reg());
        EXPECT_EQ(ReadFile(Reg()), Saved);
    }
}

// Before appending, what another process appended in between is checked together with
// what was known of the file: a sound tail is kept, a damaged one (numbered entries above
// the count) refuses the save and leaves the file as it is, and a file that was replaced
// is checked whole again.
TEST_F(AppStateTest, AppendingChecksWhatTheFileGainedMeanwhile)
{
    WriteFile(Reg(), StateFileBytes({"ZIPListN=1", "ZIPList[1].ProjectName=P",
                                     "ZIPList[1].FileName=one.zip"}));
    TAppState Window;
    Window.LoadSettings(Ini(), Reg());
    TAppState Run;
    Run.AppendOnlyRegister = true;
    Run.LoadSettings(Ini(), Reg());
    Run.ZIPFiles.AddFile(NewEntry("run.zip"));
    Run.SaveSettings(Ini(), Reg());
    Window.ZIPFiles.AddFile(NewEntry("window.zip"));
    Window.SaveSettings(Ini(), Reg());
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), QStringList({"one.zip", "run.zip", "window.zip"}));

    QFile File(Reg());
    ASSERT_TRUE(File.open(QIODevice::Append));
    File.write("ZIPList[9].ProjectName=Q\r\n");
    File.close();
    const QByteArray Damaged = ReadFile(Reg());
    const int Line = int(Damaged.count('\n'));
    Window.ZIPFiles.AddFile(NewEntry("refused.zip"));
    const QString Message = ErrorMessage<EFileError>([&] { Window.SaveSettings(Ini(), Reg()); });
    EXPECT_TRUE(Message.contains(Reg())) << Message.toStdString();
    EXPECT_TRUE(Message.contains(QString("ZIPList[9].ProjectName on line %1").arg(Line)))
        << Message.toStdString();
    EXPECT_EQ(ReadFile(Reg()), Damaged);

    // Replaced by another file (a hand edit, a restore): checked and appended to anew.
    const QString Other = Dir.filePath("other.txt");
    WriteFile(Other, StateFileBytes({"ZIPListN=4", "ZIPList[4].ProjectName=P",
                                     "ZIPList[4].FileName=restored.zip"}));
    ASSERT_TRUE(QFile::remove(Reg()) && QFile::rename(Other, Reg()));
    Window.SaveSettings(Ini(), Reg());
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), QStringList({"restored.zip", "refused.zip"}));
    EXPECT_TRUE(ReadFile(Reg()).contains("ZIPList[5].FileName=refused.zip"));
}

// The superseded count lines of many appends are dropped now and then: a year of runs
// does not leave a count line per run.
TEST_F(AppStateTest, SupersededCountLinesAreDroppedNowAndThen)
{
    const int Runs = 100;
    QStringList Expected;
    for (int I = 0; I < Runs; ++I) {
        TAppState Run;
        Run.AppendOnlyRegister = true;
        Run.LoadSettings(Ini(), Reg());
        Run.ZIPFiles.AddFile(NewEntry(QString("run%1.zip").arg(I)));
        Run.SaveSettings(Ini(), Reg());
        Expected << QString("run%1.zip").arg(I);
    }
    const QByteArray Saved = ReadFile(Reg());
    const int CountLines = int(Saved.count("ZIPListN="));
    EXPECT_LT(CountLines, Runs / 2) << "count lines were never dropped";
    EXPECT_TRUE(Saved.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(Saved.endsWith(QByteArray("ZIPListN=") + QByteArray::number(Runs) + "\r\n"));
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), Expected);
}

// A register edited by hand may end without a line break: the first appended line must
// not run on from it.
TEST_F(AppStateTest, AnUnfinishedLastLineIsEndedBeforeAppending)
{
    WriteFile(Reg(), "ZIPListN=1\nZIPList[1].ProjectName=P\nZIPList[1].FileName=last.zip");
    TAppState Run;
    Run.AppendOnlyRegister = true;
    Run.LoadSettings(Ini(), Reg());
    Run.ZIPFiles.AddFile(NewEntry("new.zip"));
    Run.SaveSettings(Ini(), Reg());
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), QStringList({"last.zip", "new.zip"}));
}

// A save prepared on the owner's thread and run on another: what the state gains
// meanwhile (a run's entry, an edit) goes into the next save, and nothing twice. (Run
// under ThreadSanitizer, this also shows that the save shares nothing with the lists.)
TEST_F(AppStateTest, ChangesMadeWhileASaveRunsGoIntoTheNextOne)
{
    WriteFile(Ini(), StateFileBytes({"ZIPProjectsN=1", "ZIPProjects[1].ProjectName=A",
                                     "ZIPProjects[1].Version=1"}));
    TAppState State;
    State.LoadSettings(Ini(), Reg());
    State.ZIPFiles.AddFile(NewEntry("before.zip"));
    const std::unique_ptr<TStateSave> Save = State.PrepareSave(Ini(), Reg());
    std::thread Saving([&] { Save->Run(); });
    State.ZIPFiles.AddFile(NewEntry("during.zip"));
    State.Projects.GetProject(0)->SetVersion("2");
    Saving.join();
    State.FinishSave(*Save);
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), QStringList({"before.zip"}));
    State.SaveSettings(Ini(), Reg());
    EXPECT_EQ(RegisterFiles(Ini(), Reg()), QStringList({"before.zip", "during.zip"}));
    TAppState Back;
    Back.LoadSettings(Ini(), Reg());
    EXPECT_EQ(Back.Projects.GetProject(0)->Version(), "2");
}

// What a check of the register found is kept beside it, so that a headless run need not
// read a year of entries again; it counts only while the file is the one checked: a hand
// edit in place, even one that keeps the size, is checked again and refused when damaged.
TEST_F(AppStateTest, AnEarlierCheckCountsOnlyForTheUnchangedRegister)
{
    const QByteArray Sound =
        StateFileBytes({"ZIPListN=2", "ZIPList[1].ProjectName=P", "ZIPList[2].ProjectName=P"});
    WriteFile(Reg(), Sound);
    auto Run = [&] {
        TAppState State;
        State.AppendOnlyRegister = true;
        State.LoadSettings(Ini(), Reg());
    };
    Run();
    EXPECT_TRUE(QFileInfo::exists(Dir.filePath(".ziplist.txt.checked")));
    Run();

    QFile File(Reg());
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    ASSERT_TRUE(File.seek(Sound.indexOf("=2") + 1));
    File.write("1"); // ZIPListN=1 above entries 1 and 2: damaged, same size, same inode
    File.close();
    struct stat St {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Reg()).constData(), &St), 0);
    // A later edit than the check, even within the clock's tick.
    const struct timespec Times[2] = {St.st_atim, {St.st_mtim.tv_sec + 1, St.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Reg()).constData(), Times, 0), 0);
    const QString Message = ErrorMessage<EFileError>(Run);
    EXPECT_TRUE(Message.contains("ZIPListN=1 is smaller")) << Message.toStdString();
}

namespace
{

// The file names of a register's entries, a checked one marked with "*".
QStringList Entries(const TOutZIPFileList &List)
{
    QStringList Files;
    for (int I = 0; I < List.Count(); ++I)
        Files << List.GetZIPFile(I)->FileName() + (List.GetZIPFile(I)->Checked() ? "*" : "");
    return Files;
}

} // namespace

// The window takes in what a headless run appended while it holds register changes of
// its own, which its next save still applies. When it only added entries, they follow
// those taken in, so that the save appends them instead of writing a year of entries
// again.
TEST_F(AppStateTest, WhatOthersAppendedIsTakenInAndTheRegisterStaysAppendable)
{
    struct TCase {
        const char *What;
        std::function<void(TOutZIPFileList &)> Change; // made here, not saved yet
        QStringList Expected;                          // entries here and after the save
        bool Appended;
    };
    const TCase Cases[] = {
        {"an entry added",
         [](TOutZIPFileList &L) { L.AddFile(NewEntry("window.zip")); },
         {"one.zip", "run.zip", "window.zip"},
         true},
        {"an entry removed",
         [](TOutZIPFileList &L) { L.RemoveFile(L.GetZIPFile(0)); },
         {"run.zip"},
         false},
        {"a check mark set",
         [](TOutZIPFileList &L) { L.SetFileChecked(L.GetZIPFile(0), true); },
         {"one.zip*", "run.zip"},
         false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.What);
        QFile::remove(Ini());
        WriteFile(Reg(), StateFileBytes({"ZIPListN=1", "ZIPList[1].ProjectName=P",
                                         "ZIPList[1].FileName=one.zip"}));
        TAppState Window;
        Window.LoadSettings(Ini(), Reg());
        C.Change(Window.ZIPFiles);
        TAppState Run;
        Run.AppendOnlyRegister = true;
        Run.LoadSettings(Ini(), Reg());
        Run.ZIPFiles.AddFile(NewEntry("run.zip"));
        Run.SaveSettings(Ini(), Reg());

        EXPECT_TRUE(Window.SavedElsewhere(Ini(), Reg()));
        EXPECT_TRUE(Window.MergeSaved(Ini(), Reg()).Register);
        EXPECT_EQ(Entries(Window.ZIPFiles), C.Expected);
        const QByteArray Before = ReadFile(Reg());
        Window.SaveSettings(Ini(), Reg());
        EXPECT_EQ(ReadFile(Reg()).startsWith(Before), C.Appended);
        TAppState Back;
        Back.LoadSettings(Ini(), Reg());
        EXPECT_EQ(Entries(Back.ZIPFiles), C.Expected);
    }
}

// A kill or a power cut in the middle of an append leaves some of its lines, the last
// one maybe cut short, and no count line after them. That tail was never written: each
// way of reading the register takes it as it was before the append, and the next save,
// an append or a whole write, cuts the tail off first. Each way runs once on the file
// as it was (the oracle) and then on the append cut at every byte.
TEST_F(AppStateTest, AnAppendCutShortCountsAsNeverWritten)
{
    // Hundreds of saves: on a memory file system where there is one, where their syncs
    // cost nothing.
    const QTemporaryDir Memory(QStringLiteral("/dev/shm/bw-test-XXXXXX"));
    const QString Folder = Memory.isValid() ? Memory.path() : Dir.path();
    const QString Ini = Folder + "/bw.ini", Reg = Folder + "/ziplist.txt";
    const auto Save = [&](TAppState &State, const char *File) {
        State.ZIPFiles.AddFile(NewEntry(File));
        State.SaveSettings(Ini, Reg);
    };
    const auto Open = [&](bool AppendOnly) {
        auto State = std::make_unique<TAppState>();
        State->AppendOnlyRegister = AppendOnly;
        State->LoadSettings(Ini, Reg);
        return State;
    };
    const QStringList Kept = {"one.zip", "two.zip"};
    Save(*Open(false), "one.zip");
    Save(*Open(true), "two.zip");
    const QByteArray Before = ReadFile(Reg);
    {
        auto Run = Open(true);
        Run->ZIPFiles.AddFile(NewEntry("thr\u00e9e.zip"));
        Save(*Run, "four.zip");
    }
    const QByteArray After = ReadFile(Reg);
    ASSERT_TRUE(After.startsWith(Before) && After.endsWith("\r\nZIPListN=4\r\n"));

    struct TWay {
        const char *What;
        // Tear puts the cut append in place, before or after this state reads the file.
        std::function<void(const std::function<void()> &Tear)> Run;
    };
    const TWay Ways[] = {
        {"a headless run adds an entry",
         [&](const auto &Tear) {
             Tear();
             Save(*Open(true), "new.zip");
         }},
        {"a headless run adds nothing",
         [&](const auto &Tear) {
             Tear();
             Open(true)->SaveSettings(Ini, Reg);
         }},
        {"the window opens and adds an entry",
         [&](const auto &Tear) {
             Tear();
             auto Window = Open(false);
             EXPECT_EQ(Entries(Window->ZIPFiles), Kept);
             Save(*Window, "new.zip");
         }},
        {"the open window adds an entry",
         [&](const auto &Tear) {
             auto Window = Open(false);
             Tear();
             Save(*Window, "new.zip");
         }},
        {"the open window merges, then adds an entry",
         [&](const auto &Tear) {
             auto Window = Open(false);
             Tear();
             EXPECT_FALSE(Window->MergeSaved(Ini, Reg).Register);
             EXPECT_EQ(Entries(Window->ZIPFiles), Kept);
             Save(*Window, "new.zip");
         }},
        {"the open window removes an entry: a whole write",
         [&](const auto &Tear) {
             auto Window = Open(false);
             Tear();
             Window->ZIPFiles.RemoveFile(Window->ZIPFiles.GetZIPFile(0));
             Window->SaveSettings(Ini, Reg);
         }},
    };
    for (const TWay &Way : Ways) {
        SCOPED_TRACE(Way.What);
        WriteFile(Reg, Before);
        Way.Run([] {});
        const QByteArray Expected = ReadFile(Reg);
        const QStringList ExpectedFiles = RegisterFiles(Ini, Reg);
        // The last byte is the LF of the count line's CR LF: without it the count line is
        // whole (a lone CR ends a line too), and so is the append.
        for (qsizetype Cut = Before.size(); Cut < After.size() - 1; ++Cut) {
            SCOPED_TRACE("cut after " + std::to_string(Cut - Before.size()) + " bytes of " +
                         std::to_string(After.size() - Before.size()));
            // What was checked of the last round's file must not pass for this one: a
            // rewrite in place within the clock's tick may leave the same stamp.
            QFile::remove(Folder + "/.ziplist.txt.checked");
            WriteFile(Reg, Before);
            ASSERT_NO_THROW(Way.Run([&] { WriteFile(Reg, After.first(Cut)); }));
            ASSERT_EQ(ReadFile(Reg), Expected);
            EXPECT_EQ(RegisterFiles(Ini, Reg), ExpectedFiles);
            EXPECT_NO_THROW(Open(true)) << "what a check found was kept for the file saved";
        }
    }
}

// Whether the files changed other than by this state's own saves is a look at their
// stamps; a save that merged into the file what another process saved in between leaves
// that still to be taken in.
TEST_F(AppStateTest, OwnSavesAreNoNewsWhatOthersSaveIs)
{
    WriteFile(Ini(), StateFileBytes({"ZIPProjectsN=1", "ZIPProjects[1].ProjectName=A",
                                     "ZIPProjects[1].Version=1"}));
    TAppState Window, Other;
    Window.LoadSettings(Ini(), Reg());
    Other.LoadSettings(Ini(), Reg());
    EXPECT_FALSE(Window.SavedElsewhere(Ini(), Reg()));
    Window.OutDir = "/window";
    Window.ZIPFiles.AddFile(NewEntry("window.zip"));
    Window.SaveSettings(Ini(), Reg());
    EXPECT_FALSE(Window.SavedElsewhere(Ini(), Reg())) << "its own save";

    Other.Projects.GetProject(0)->SetVersion("2");
    Other.SaveSettings(Ini(), Reg());
    EXPECT_TRUE(Window.SavedElsewhere(Ini(), Reg()));
    Window.HTime = "05";
    Window.SaveSettings(Ini(), Reg());
    EXPECT_TRUE(Window.SavedElsewhere(Ini(), Reg())) << "the version is still to be taken in";
    EXPECT_TRUE(Window.MergeSaved(Ini(), Reg()).Projects);
    EXPECT_EQ(Window.Projects.GetProject(0)->Version(), "2");
    EXPECT_FALSE(Window.SavedElsewhere(Ini(), Reg()));

    TAppState Run;
    Run.AppendOnlyRegister = true;
    Run.LoadSettings(Ini(), Reg());
    Run.ZIPFiles.AddFile(NewEntry("run.zip"));
    Run.SaveSettings(Ini(), Reg());
    EXPECT_TRUE(Window.SavedElsewhere(Ini(), Reg()));
    const TAppState::TMergedIn Done = Window.MergeSaved(Ini(), Reg());
    EXPECT_FALSE(Done.Projects);
    EXPECT_TRUE(Done.Register);
    EXPECT_EQ(Entries(Window.ZIPFiles), QStringList({"window.zip", "run.zip"}));
    EXPECT_FALSE(Window.SavedElsewhere(Ini(), Reg()));
}

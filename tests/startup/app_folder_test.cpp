/*
 * Tests the start-up code that decides where the settings file and the register live: the program
 * folder, a per-user folder under XDG_CONFIG_HOME or HOME/.config, or a folder or file given on
 * the command line. The fixture builds a scratch program folder holding two seed files and one
 * other file, plus an empty configuration folder, and points the code at them through
 * SetProgramFolder and XDG_CONFIG_HOME. It then clears any command-line location. TearDown puts
 * the program folder, environment and location back, so each test starts from the same layout. The
 * tests cover first-start seeding, the fallbacks when folders are missing, and showing locations
 * without creating anything.
 */
#include "startup/app_folder.h"
#include "startup/command_line.h"
#include "support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

QStringList FilesIn(const QString &Folder)
{
    // Only files are listed, hidden ones included, sorted by name, so a folder such as folder.ini
    // never appears and comparisons do not depend on directory order.
    return QDir(Folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// A program folder with both seed files and others, and an empty per-user
// configuration folder, both in a scratch folder.
class AppFolderTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Both variables are kept so that TearDown can restore them; several tests overwrite or
        // unset them.
        FSavedXdg = qgetenv("XDG_CONFIG_HOME");
        FSavedHome = qgetenv("HOME");
        ASSERT_TRUE(QDir(Root.path()).mkpath("prog"));
        ASSERT_TRUE(QDir(Root.path()).mkpath("config"));
        // Only bw.ini and ziplist.txt are copied into the per-user folder on first start;
        // other.txt shows that the rest of the program folder is left behind.
        WriteFile(Prog("bw.ini"), "from program\r\n");
        WriteFile(Prog("ziplist.txt"), "register\r\n");
        WriteFile(Prog("other.txt"), "no seed\r\n");
        SetProgramFolder(Prog());
        qputenv("XDG_CONFIG_HOME", Config().toUtf8());
        // An empty argument list means the default per-user location.
        ResetSettingsLocation(QStringList());
    }
    void TearDown() override
    {
        // An empty folder makes ProgramFolder return the executable's folder again.
        SetProgramFolder(QString());
        qputenv("XDG_CONFIG_HOME", FSavedXdg);
        qputenv("HOME", FSavedHome);
        ResetSettingsLocation();
    }

    QString Prog(const QString &Name = QString()) const
    {
        // Without a name there is no trailing slash, so the result compares equal to
        // GetAppFolder's.
        return Root.filePath("prog") + (Name.isEmpty() ? QString() : "/" + Name);
    }
    QString Config() const { return Root.filePath("config"); }
    QString User(const QString &Name = QString()) const
    {
        return Config() + "/Bundlewick" + (Name.isEmpty() ? QString() : "/" + Name);
    }

    QTemporaryDir Root;
    QByteArray FSavedXdg, FSavedHome;
};

TEST_F(AppFolderTest, FirstStartCreatesAndSeedsTheUserFolderOnce)
{
    // Asking with true creates Bundlewick under the configuration folder and seeds it, since the
    // folder did not exist.
    EXPECT_EQ(SettingsFileName(true), User("bw.ini"));
    EXPECT_EQ(FilesIn(User()), QStringList({"bw.ini", "ziplist.txt"}));
    EXPECT_EQ(ReadFile(User("bw.ini")), "from program\r\n");
    EXPECT_EQ(ZIPListFileName(), User("ziplist.txt"));

    // An existing folder, even an emptied one, is never seeded again.
    QFile::remove(User("bw.ini"));
    QFile::remove(User("ziplist.txt"));
    EXPECT_EQ(SettingsFileName(true), User("bw.ini"));
    EXPECT_EQ(FilesIn(User()), QStringList());
}

TEST_F(AppFolderTest, SavingRecreatesARemovedFolderWithoutSeeding)
{
    // With false the folder is made but nothing is copied into it.
    EXPECT_EQ(SettingsFileName(false), User("bw.ini"));
    EXPECT_TRUE(QFileInfo(User()).isDir());
    EXPECT_EQ(FilesIn(User()), QStringList());
}

TEST_F(AppFolderTest, SeedingNeverOverwritesAndTakesOnlyPlainVisibleFiles)
{
    WriteFile(Prog(".hidden.ini"), "hidden\r\n");
    ASSERT_TRUE(QDir(Prog()).mkdir("folder.ini"));
    const QString To = Root.filePath("to");
    ASSERT_TRUE(QDir().mkdir(To));
    WriteFile(To + "/bw.ini", "already here\r\n");

    // Entries are split on ';', trimmed, and empty ones skipped. BW.INI matches bw.ini regardless
    // of case, but the existing copy is kept. *.ini skips the hidden .hidden.ini and the folder
    // folder.ini. missing.txt is ignored.
    SeedFolder(Prog(), To, " BW.INI ;; *.ini ; ziplist.txt ; missing.txt ;");
    EXPECT_EQ(FilesIn(To), QStringList({"bw.ini", "ziplist.txt"}));
    EXPECT_EQ(ReadFile(To + "/bw.ini"), "already here\r\n");
    EXPECT_FALSE(QFileInfo::exists(To + "/folder.ini"));
}

TEST_F(AppFolderTest, WhereTheFilesGoByCommandLine)
{
    const QString Cfg = Root.filePath("cfg");
    struct Case {
        const char *Name;
        QStringList Args;
        QString Settings;
        QString Register;
    };
    // Options are read in order and the last location option wins. -settingsdir without a value
    // falls back to the user folder. A relative -config is taken from the program folder or the
    // -settingsdir. The register goes beside the settings file and takes the suffix -ziplist.txt
    // when both names clash. Option names are case-sensitive.
    const QList<Case> Cases = {
        {"none", {}, User("bw.ini"), User("ziplist.txt")},
        {"user dir", {"-usersettingsdir"}, User("bw.ini"), User("ziplist.txt")},
        {"app dir", {"-appsettingsdir"}, Prog("bw.ini"), Prog("ziplist.txt")},
        {"custom dir", {"-settingsdir", Cfg}, Cfg + "/bw.ini", Cfg + "/ziplist.txt"},
        {"later app dir wins",
         {"-settingsdir", Cfg, "-appsettingsdir"},
         Prog("bw.ini"),
         Prog("ziplist.txt")},
        {"settingsdir alone", {"-settingsdir"}, User("bw.ini"), User("ziplist.txt")},
        {"relative config", {"-config", "settings.ini"}, Prog("settings.ini"), Prog("ziplist.txt")},
        {"absolute config", {"-config", Cfg + "/my.ini"}, Cfg + "/my.ini", Cfg + "/ziplist.txt"},
        {"config in custom dir",
         {"-settingsdir", Cfg, "-config", "my.ini"},
         Cfg + "/my.ini",
         Cfg + "/ziplist.txt"},
        {"config then user dir",
         {"-config", "my.ini", "-usersettingsdir"},
         User("my.ini"),
         User("ziplist.txt")},
        {"config named like the register",
         {"-config", Cfg + "/ziplist.txt"},
         Cfg + "/ziplist.txt",
         Cfg + "/ziplist.txt-ziplist.txt"},
        {"unrecognised spelling", {"-AppSettingsDir"}, User("bw.ini"), User("ziplist.txt")},
    };
    for (const Case &C : Cases) {
        ResetSettingsLocation(C.Args);
        EXPECT_EQ(SettingsFileName(true), C.Settings) << C.Name;
        EXPECT_EQ(ZIPListFileName(), C.Register) << C.Name;
    }
    EXPECT_FALSE(QFileInfo::exists(Cfg)) << "a -settingsdir folder is never created";
}

TEST_F(AppFolderTest, GetSettingsFileNameRules)
{
    ResetSettingsLocation({"-settingsdir", "/custom"});
    // An explicit folder wins over -settingsdir. An empty folder uses -settingsdir, or returns the
    // bare name when no -settingsdir is set. An absolute name is kept. -config replaces any name
    // given.
    EXPECT_EQ(GetSettingsFileName("bw.ini", "/folder"), "/folder/bw.ini");
    EXPECT_EQ(GetSettingsFileName("bw.ini", ""), "/custom/bw.ini");
    EXPECT_EQ(GetSettingsFileName("/abs/bw.ini", "/folder"), "/abs/bw.ini");
    ResetSettingsLocation(QStringList());
    EXPECT_EQ(GetSettingsFileName("bw.ini", ""), "bw.ini");
    ResetSettingsLocation({"-config", "/etc/x.ini"});
    EXPECT_EQ(GetSettingsFileName("anything.txt", "/folder"), "/etc/x.ini");
}

TEST_F(AppFolderTest, AppNameRules)
{
    // An empty name gives the program folder. A name like "/Other" becomes a folder under the
    // configuration folder, and that folder is created.
    EXPECT_EQ(GetAppFolder("", "bw.ini"), Prog());
    EXPECT_EQ(GetAppFolder("/Other", ""), Config() + "/Other");
    EXPECT_TRUE(QFileInfo(Config() + "/Other").isDir());
}

TEST_F(AppFolderTest, UserFolderFallsBackToHomeAndThenToTheProgram)
{
    qputenv("HOME", Root.path().toUtf8());
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config.
    qputenv("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(UserConfigFolder(), Root.path() + "/.config");
    // ~/.config is missing on a fresh account: it is made along the way.
    EXPECT_EQ(SettingsFileName(true), Root.path() + "/.config/Bundlewick/bw.ini");
    EXPECT_TRUE(QFileInfo::exists(Root.path() + "/.config/Bundlewick/ziplist.txt"));

    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("HOME");
    // With neither variable set there is no user folder, and the settings stay in the program
    // folder.
    EXPECT_EQ(UserConfigFolder(), "");
    EXPECT_EQ(SettingsFileName(true), Prog("bw.ini"));

    // A folder that cannot be made (the configuration folder is a file).
    WriteFile(Root.filePath("plainfile"), "x");
    // A folder that cannot be created also falls back to the program folder.
    qputenv("XDG_CONFIG_HOME", Root.filePath("plainfile").toUtf8());
    EXPECT_EQ(SettingsFileName(true), Prog("bw.ini"));
}

// Showing where the files live (the usage does) makes nothing, so that the first real
// start still finds the folder new and seeds it.
TEST_F(AppFolderTest, LocationsAreShownWithoutMakingAnything)
{
    const QString Folder = Config() + "/Bundlewick";
    // The Location functions only compute paths; the check below confirms that nothing was
    // created.
    EXPECT_EQ(SettingsFileLocation(), Folder + "/bw.ini");
    EXPECT_EQ(ZIPListFileLocation(), Folder + "/ziplist.txt");
    EXPECT_FALSE(QFileInfo::exists(Folder));
    EXPECT_EQ(SettingsFileName(true), Folder + "/bw.ini");
    EXPECT_TRUE(QFileInfo::exists(Folder + "/ziplist.txt")) << "seeded at the first real start";

    ResetSettingsLocation({"-config", Root.filePath("cfg/my.ini")});
    EXPECT_EQ(SettingsFileLocation(), Root.filePath("cfg/my.ini"));
    EXPECT_EQ(ZIPListFileLocation(), Root.filePath("cfg/ziplist.txt"));
    EXPECT_FALSE(QFileInfo::exists(Root.filePath("cfg")));
}

TEST_F(AppFolderTest, DataFolderFollowsXdgThenHome)
{
    const QByteArray Saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Root.filePath("data").toUtf8());
    // An absolute XDG_DATA_HOME is used as given. A relative one falls back to HOME/.local/share,
    // and with no HOME the result is empty.
    EXPECT_EQ(UserDataFolder(), Root.filePath("data"));
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    qputenv("HOME", Root.path().toUtf8());
    EXPECT_EQ(UserDataFolder(), Root.path() + "/.local/share");
    qunsetenv("HOME");
    EXPECT_EQ(UserDataFolder(), "");
    if (Saved.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", Saved);
}

TEST_F(AppFolderTest, ProgramFolderIsTheExecutablesUnlessSet)
{
    SetProgramFolder(QString());
    // With no folder set, the executable's own folder is used.
    EXPECT_EQ(ProgramFolder(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(QFileInfo(ProgramFolder()).isDir());
}

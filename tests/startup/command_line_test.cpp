/*
 * Checks how TSettingsLocation turns a list of program arguments into a settings folder mode, a
 * folder path, a config file name, start names and a close request. Table cases each build a fresh
 * object and compare every getter, labelling failures with the case name. Further tests show that
 * Scan replaces earlier results and that the process-wide object from SettingsLocation can be
 * reset, with or without explicit arguments.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

namespace
{

// One row of the location table: the arguments to scan and the mode, folder and config file
// expected afterwards.
struct ScanCase {
    const char *Name;
    QStringList Args;
    TSettingsDirMode Mode;
    QString SettingsDir;
    QString ConfigFile;
};

} // namespace

TEST(CommandLine, LocationOptions)
{
    // A 300-character value for the case that checks values are stored without being shortened.
    const QString Long(300, QLatin1Char('d'));
    // The option seen last sets the mode, but a folder stored earlier stays (-settingsdir /cfg
    // then -appsettingsdir gives AppDir with "/cfg"). An option with no following argument changes
    // nothing. The next word is taken as the value even when it looks like an option. A non-empty
    // -config turns UserDir into AppDir but leaves CustomDir alone.
    const QList<ScanCase> Cases = {
        {"none", {}, TSettingsDirMode::UserDir, "", ""},
        {"user dir", {"-usersettingsdir"}, TSettingsDirMode::UserDir, "", ""},
        {"app dir", {"-appsettingsdir"}, TSettingsDirMode::AppDir, "", ""},
        {"custom dir", {"-settingsdir", "/cfg"}, TSettingsDirMode::CustomDir, "/cfg", ""},
        {"later option wins",
         {"-settingsdir", "/cfg", "-appsettingsdir"},
         TSettingsDirMode::AppDir,
         "/cfg",
         ""},
        {"user after app",
         {"-appsettingsdir", "-usersettingsdir"},
         TSettingsDirMode::UserDir,
         "",
         ""},
        {"settingsdir as last argument", {"-settingsdir"}, TSettingsDirMode::UserDir, "", ""},
        {"config as last argument",
         {"-appsettingsdir", "-config"},
         TSettingsDirMode::AppDir,
         "",
         ""},
        {"later value replaces",
         {"-settingsdir", "/a", "-settingsdir", "/b"},
         TSettingsDirMode::CustomDir,
         "/b",
         ""},
        {"value is taken whatever it is",
         {"-settingsdir", "-appsettingsdir"},
         TSettingsDirMode::CustomDir,
         "-appsettingsdir",
         ""},
        {"config switches user to app",
         {"-config", "settings.ini"},
         TSettingsDirMode::AppDir,
         "",
         "settings.ini"},
        {"config keeps custom",
         {"-settingsdir", "/cfg", "-config", "x.ini"},
         TSettingsDirMode::CustomDir,
         "/cfg",
         "x.ini"},
        {"custom after config",
         {"-config", "x.ini", "-settingsdir", "/cfg"},
         TSettingsDirMode::CustomDir,
         "/cfg",
         "x.ini"},
        {"user after config",
         {"-config", "x.ini", "-usersettingsdir"},
         TSettingsDirMode::UserDir,
         "",
         "x.ini"},
        {"empty config keeps user", {"-config", ""}, TSettingsDirMode::UserDir, "", ""},
        {"options compare case-sensitively",
         {"-AppSettingsDir", "-SETTINGSDIR", "/x", "-Config", "y"},
         TSettingsDirMode::UserDir,
         "",
         ""},
        {"other arguments ignored",
         {"file.txt", "--appsettingsdir", "appsettingsdir"},
         TSettingsDirMode::UserDir,
         "",
         ""},
        // A cut path could name another, existing folder: long paths are taken whole.
        {"long values kept whole",
         {"-settingsdir", Long, "-config", Long + "x"},
         TSettingsDirMode::CustomDir,
         Long,
         Long + "x"},
    };
    // Each row scans into its own object, so no state carries over between rows.
    for (const ScanCase &C : Cases) {
        const TSettingsLocation L(C.Args);
        EXPECT_EQ(L.SettingsDirMode(), C.Mode) << C.Name;
        EXPECT_EQ(L.SettingsDir(), C.SettingsDir) << C.Name;
        EXPECT_EQ(L.ConfigFile(), C.ConfigFile) << C.Name;
    }
}

// Unlike the location options, -start and -close match in any letter case.
TEST(CommandLine, StartAndCloseIgnoreCase)
{
    struct Case {
        const char *Name;
        QStringList Args;
        bool HasStart;
        QString Names;
        bool Close;
    };
    // HasStart stays false when -start has no following argument. A second -start replaces the
    // first value, so "A" then "B" gives "B". Near spellings such as --close or -closed do not
    // request a close.
    const QList<Case> Cases = {
        {"none", {}, false, "", false},
        {"start", {"-start", "A,B"}, true, "A,B", false},
        {"upper case", {"-START", "A", "-CLOSE"}, true, "A", true},
        {"mixed case", {"-Start", "A", "-Close"}, true, "A", true},
        {"start as last argument", {"-close", "-start"}, false, "", true},
        {"last start counts", {"-start", "A", "-start", "B"}, true, "B", false},
        {"beside location options", {"-settingsdir", "/x", "-start", "P"}, true, "P", false},
        {"start value not an option",
         {"-start", "-appsettingsdir"},
         true,
         "-appsettingsdir",
         false},
        {"not close", {"--close", "-closed"}, false, "", false},
    };
    for (const Case &C : Cases) {
        const TSettingsLocation L(C.Args);
        EXPECT_EQ(L.HasStart(), C.HasStart) << C.Name;
        EXPECT_EQ(L.StartNames(), C.Names) << C.Name;
        EXPECT_EQ(L.CloseRequested(), C.Close) << C.Name;
    }
    // The start value is consumed by "-start" alone; the location scan still sees it.
    EXPECT_EQ(TSettingsLocation({"-start", "-appsettingsdir"}).SettingsDirMode(),
              TSettingsDirMode::AppDir);
}

// Scanning again clears every earlier result, so an empty list leaves the same state as an object
// built from no arguments.
TEST(CommandLine, RescanReplacesEverything)
{
    TSettingsLocation L({"-settingsdir", "/cfg", "-config", "a.ini", "-start", "A", "-close"});
    L.Scan({});
    EXPECT_EQ(L.SettingsDirMode(), TSettingsDirMode::UserDir);
    EXPECT_EQ(L.SettingsDir(), "");
    EXPECT_EQ(L.ConfigFile(), "");
    EXPECT_FALSE(L.HasStart());
    EXPECT_FALSE(L.CloseRequested());
}

// SettingsLocation returns one shared object. ResetSettingsLocation rescans the program's own
// arguments, or scans the list it is given.
TEST(CommandLine, ProcessWideLocationScansTheProgramArgumentsOnce)
{
    ResetSettingsLocation();
    // The test program's own arguments hold no location option.
    EXPECT_EQ(SettingsLocation().SettingsDirMode(), TSettingsDirMode::UserDir);
    ResetSettingsLocation({"-appsettingsdir"});
    EXPECT_EQ(SettingsLocation().SettingsDirMode(), TSettingsDirMode::AppDir);
    // Both calls give the same address, so every caller shares one object.
    EXPECT_EQ(&SettingsLocation(), &SettingsLocation());
    ResetSettingsLocation();
}

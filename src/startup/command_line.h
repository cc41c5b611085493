// The command line as start-up reads it: where the state files live ("-appsettingsdir",
// "-usersettingsdir", "-settingsdir" DIR, "-config" FILE) and the command-line run
// ("-start" NAMES, "-close").
//
// Thread: the process-wide location is scanned at its first use, which happens on
// the window thread before any worker exists; afterwards it is only read.
#pragma once

#include <QString>
#include <QStringList>

enum class TSettingsDirMode { UserDir, AppDir, CustomDir };

class TSettingsLocation
{
  public:
    TSettingsLocation() = default;
    // Args: the arguments after the program name.
    explicit TSettingsLocation(const QStringList &Args) { Scan(Args); }

    // Replaces everything with a scan of Args (the arguments after the program name).
    // The location options compare exactly; "-start" and "-close" ignore case. An
    // option that takes a value consumes the next argument, and is ignored as the
    // last argument; the last option that sets the mode wins, a later value replaces
    // an earlier one; other arguments are ignored.
    void Scan(const QStringList &Args);

    TSettingsDirMode SettingsDirMode() const { return FMode; }
    QString SettingsDir() const { return FSettingsDir; } // from "-settingsdir"
    QString ConfigFile() const { return FConfigFile; }   // from "-config"
    bool HasStart() const { return FHasStart; }          // "-start" with a value
    QString StartNames() const { return FStartNames; }   // its ","-separated names
    bool CloseRequested() const { return FClose; }       // "-close" anywhere

  private:
    TSettingsDirMode FMode = TSettingsDirMode::UserDir;
    QString FSettingsDir;
    QString FConfigFile;
    bool FHasStart = false;
    QString FStartNames;
    bool FClose = false;
};

// The process-wide location; the first call scans QCoreApplication::arguments().
const TSettingsLocation &SettingsLocation();
// Replaces the process-wide location with a scan of Args (after the program name):
// for tests, and for front ends that take their arguments from elsewhere.
void ResetSettingsLocation(const QStringList &Args);
// Forgets the process-wide scan; the next SettingsLocation() scans again.
void ResetSettingsLocation();

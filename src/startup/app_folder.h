// Where the state files live: the application folder (per user, the program's own,
// or one named on the command line) and the paths of "bw.ini" and "ziplist.txt".
//
// Thread: the window thread (or the headless runner's main thread).
#pragma once

#include <QString>

inline const QString AppFolderName = QStringLiteral("Bundlewick");
inline const QString SettingsFileBaseName = QStringLiteral("bw.ini");
inline const QString ZIPListFileBaseName = QStringLiteral("ziplist.txt");

// The folder of the running executable, unless tests set another one; an empty
// Folder goes back to the executable's.
QString ProgramFolder();
void SetProgramFolder(const QString &Folder);

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config; empty when neither is known.
QString UserConfigFolder();
// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share; empty when neither is known.
QString UserDataFolder();

// Copies into To every plain, non-hidden file of From that matches one of the
// ";"-separated names or masks of SeedFiles (blanks around a piece ignored, case
// ignored). A file that already exists in To is never overwritten; a failed copy is
// skipped.
void SeedFolder(const QString &From, const QString &To, const QString &SeedFiles);

// The application folder, without trailing separator, by the command line's mode:
// the program's folder, the "-settingsdir" folder as given (neither tested nor
// created), or the per-user folder + "/" + AppName. The per-user folder is created
// when missing and seeded with SeedFiles from the program's folder at that moment
// only; when it can be neither found nor created, the program's folder serves.
QString GetAppFolder(const QString &AppName, const QString &SeedFiles);

// The "-config" file when one was given, else FileName; an absolute path is
// returned as it is, a relative one is placed in Folder, else in the "-settingsdir"
// folder, else left relative to the working folder.
QString GetSettingsFileName(const QString &FileName, const QString &Folder);

// Where GetAppFolder would place the application folder, without making or seeding
// anything: for texts that show where the settings live (usage), so that showing them
// never spoils the seeding of a later first start.
QString AppFolderLocation(const QString &AppName);
// The settings file and the register as SettingsFileName and ZIPListFileName give them
// once the folder exists; nothing is made.
QString SettingsFileLocation();
QString ZIPListFileLocation();

// The settings file; Seed seeds a newly created application folder with "bw.ini"
// and "ziplist.txt" from the program's folder (loading passes true, saving false).
QString SettingsFileName(bool Seed);
// The register file: "ziplist.txt" in the application folder, or, with "-config",
// in the folder of the settings file.
QString ZIPListFileName();

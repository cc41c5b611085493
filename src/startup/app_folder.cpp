/*
 * Resolves where the settings file and the register live, from the command line's settings mode,
 * the XDG environment and the executable's folder. AppFolderLocation only computes the folder;
 * GetAppFolder computes the same path and, in user mode, creates it and seeds it from the
 * program's folder. GetSettingsFileName then places a name, or the "-config" path, in that folder,
 * and the Location functions repeat this on AppFolderLocation so that nothing is made. The test
 * override read first by ProgramFolder is the only state kept here.
 */
#include "startup/app_folder.h"

#include "startup/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// A function-local static, so the override exists on first use whatever the initialization order
// of other files; empty means none.
QString &ProgramFolderOverride()
{
    static QString Folder;
    return Folder;
}

} // namespace

QString ProgramFolder()
{
    const QString &Override = ProgramFolderOverride();
    if (!Override.isEmpty())
        return Override;
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object the executable's path comes from the /proc/self/exe link, with
    // its last component dropped; if the link cannot be resolved the result is empty.
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
}

void SetProgramFolder(const QString &Folder)
{
    ProgramFolderOverride() = Folder;
}

QString UserConfigFolder()
{
    const QString Xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(Xdg)) // a relative value is invalid and ignored
        return Xdg;
    const QString Home = qEnvironmentVariable("HOME");
    // An empty result tells callers that no per-user folder is known; AppFolderLocation then falls
    // back to the program's folder.
    if (!QDir::isAbsolutePath(Home))
        return QString();
    return Home + QStringLiteral("/.config");
}

QString UserDataFolder()
{
    const QString Xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(Xdg))
        return Xdg;
    const QString Home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(Home))
        return QString();
    return Home + QStringLiteral("/.local/share");
}

void SeedFolder(const QString &From, const QString &To, const QString &SeedFiles)
{
    const QDir Source(From);
    // Splitting keeps empty pieces, as in "a;;b" or a trailing ";", and they are skipped below; an
    // empty SeedFiles gives one empty piece and copies nothing.
    for (const QString &Piece : SeedFiles.split(QLatin1Char(';'))) {
        const QString Mask = Piece.trimmed();
        if (Mask.isEmpty())
            continue;
        // QDir::Files without Hidden and System: plain, visible files only.
        const QFileInfoList Matches = Source.entryInfoList({Mask}, QDir::Files);
        for (const QFileInfo &Match : Matches) {
            const QString Target = To + QLatin1Char('/') + Match.fileName();
            if (!QFileInfo::exists(Target))
                QFile::copy(Match.absoluteFilePath(), Target); // never overwrites
        }
    }
}

QString GetAppFolder(const QString &AppName, const QString &SeedFiles)
{
    const QString Program = ProgramFolder();
    const QString Candidate = AppFolderLocation(AppName);
    // The program's folder and a "-settingsdir" folder are used as they are.
    if (SettingsLocation().SettingsDirMode() != TSettingsDirMode::UserDir || Candidate == Program)
        return Candidate;
    // An existing folder is used as it is and never seeded again.
    if (QFileInfo(Candidate).isDir())
        return Candidate;

    const QString Config = UserConfigFolder();
    // A fresh account may have no configuration folder yet; make it, as the
    // desktop would, before creating our own folder in it.
    if (!QFileInfo(Config).isDir() && !QDir().mkpath(Config))
        return Program;
    // mkdir rather than mkpath: when the folder appeared meanwhile, this call fails, and this
    // process then does not seed it, leaving that to the one that made it.
    if (!QDir().mkdir(Candidate))
        return QFileInfo(Candidate).isDir() ? Candidate
                                            : Program; // made by another process meanwhile
    SeedFolder(Program, Candidate, SeedFiles);
    return Candidate;
}

QString AppFolderLocation(const QString &AppName)
{
    const TSettingsLocation &Location = SettingsLocation();
    switch (Location.SettingsDirMode()) {
    case TSettingsDirMode::AppDir:
        return ProgramFolder();
    case TSettingsDirMode::CustomDir:
        return Location.SettingsDir();
    case TSettingsDirMode::UserDir:
        break;
    }
    const QString Config = UserConfigFolder();
    if (Config.isEmpty() || AppName.isEmpty())
        return ProgramFolder();
    // A leading slash in AppName serves as the separator, so "/Bundlewick" and "Bundlewick" with
    // Config "/home/u/.config" both give "/home/u/.config/Bundlewick".
    return AppName.startsWith(QLatin1Char('/')) ? Config + AppName
                                                : Config + QLatin1Char('/') + AppName;
}

QString GetSettingsFileName(const QString &FileName, const QString &Folder)
{
    const TSettingsLocation &Location = SettingsLocation();
    // A "-config" path replaces FileName for any file asked for; the register avoids this through
    // RegisterBeside.
    const QString Path = Location.ConfigFile().isEmpty() ? FileName : Location.ConfigFile();
    if (QDir::isAbsolutePath(Path))
        return Path;
    if (!Folder.isEmpty())
        return Folder + QLatin1Char('/') + Path;
    if (Location.SettingsDirMode() == TSettingsDirMode::CustomDir &&
        !Location.SettingsDir().isEmpty())
        return Location.SettingsDir() + QLatin1Char('/') + Path;
    return Path;
}

QString SettingsFileName(bool Seed)
{
    // Saving passes no masks, so a folder that a save creates is left unseeded.
    const QString SeedFiles =
        Seed ? SettingsFileBaseName + QLatin1Char(';') + ZIPListFileBaseName : QString();
    return GetSettingsFileName(SettingsFileBaseName, GetAppFolder(AppFolderName, SeedFiles));
}

namespace
{

// "-config" names the settings file only; the register is a file of its own beside
// it, and never the settings file itself.
QString RegisterBeside(const QString &Settings)
{
    const QFileInfo Info(Settings);
    QString Register = Info.path() + QLatin1Char('/') + ZIPListFileBaseName;
    // When the settings file is itself named "ziplist.txt", the register would be the same file,
    // so "/a/ziplist.txt" gives "/a/ziplist.txt-ziplist.txt".
    if (QFileInfo(Register).absoluteFilePath() == Info.absoluteFilePath())
        Register = Settings + QStringLiteral("-") + ZIPListFileBaseName;
    return Register;
}

} // namespace

QString ZIPListFileName()
{
    if (SettingsLocation().ConfigFile().isEmpty())
        return GetSettingsFileName(ZIPListFileBaseName, GetAppFolder(AppFolderName, QString()));
    // SettingsFileName(false) may still create the application folder, without seeding it.
    return RegisterBeside(SettingsFileName(false));
}

QString SettingsFileLocation()
{
    return GetSettingsFileName(SettingsFileBaseName, AppFolderLocation(AppFolderName));
}

QString ZIPListFileLocation()
{
    // The same choice as ZIPListFileName, built on AppFolderLocation so that no folder is made.
    if (SettingsLocation().ConfigFile().isEmpty())
        return GetSettingsFileName(ZIPListFileBaseName, AppFolderLocation(AppFolderName));
    return RegisterBeside(SettingsFileLocation());
}

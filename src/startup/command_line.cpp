/*
 * Turns the arguments into a TSettingsLocation and keeps one copy for the whole process. Scan
 * clears the object, then makes three separate passes: location options compared exactly, then
 * "-start" with its value, then "-close" anywhere. A value one pass consumes is still seen by the
 * others. SettingsLocation builds the shared copy on first use from QCoreApplication's arguments
 * without the program name. ResetSettingsLocation either replaces that copy or drops it so the
 * next call scans again.
 */
#include "startup/command_line.h"

#include <QCoreApplication>

#include <optional>

void TSettingsLocation::Scan(const QStringList &Args)
{
    *this = TSettingsLocation();
    const qsizetype N = Args.size();
    for (qsizetype I = 0; I < N; ++I) {
        const QString &Arg = Args[I];
        const bool HasValue = I + 1 < N;
        if (Arg == QLatin1String("-appsettingsdir")) {
            FMode = TSettingsDirMode::AppDir;
        } else if (Arg == QLatin1String("-usersettingsdir")) {
            FMode = TSettingsDirMode::UserDir;
        } else if (Arg == QLatin1String("-settingsdir") && HasValue) {
            FSettingsDir = Args[++I];
            FMode = TSettingsDirMode::CustomDir;
        } else if (Arg == QLatin1String("-config") && HasValue) {
            FConfigFile = Args[++I];
            // Only the default user mode turns into AppDir; a "-settingsdir" earlier keeps
            // CustomDir, and a "-usersettingsdir" later still wins.
            if (FMode == TSettingsDirMode::UserDir && !FConfigFile.isEmpty())
                FMode = TSettingsDirMode::AppDir;
        }
    }

    // The run options are a scan of their own: "-start" takes the next argument
    // whatever it is, and "-close" counts wherever it stands.
    for (qsizetype I = 0; I < N; ++I) {
        if (Args[I].compare(QLatin1String("-start"), Qt::CaseInsensitive) == 0 && I + 1 < N) {
            FHasStart = true;
            FStartNames = Args[++I];
        }
    }
    // This matches even a value already taken by "-start": for "-start -close", StartNames is
    // "-close" and CloseRequested is true.
    for (const QString &Arg : Args)
        if (Arg.compare(QLatin1String("-close"), Qt::CaseInsensitive) == 0)
            FClose = true;
}

namespace
{

std::optional<TSettingsLocation> &Location()
{
    static std::optional<TSettingsLocation> Instance;
    return Instance;
}

} // namespace

const TSettingsLocation &SettingsLocation()
{
    std::optional<TSettingsLocation> &L = Location();
    if (!L) {
        QStringList Args =
            QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
        if (!Args.isEmpty())
            Args.removeFirst(); // the program itself
        L.emplace(Args);
    }
    return *L;
}

void ResetSettingsLocation(const QStringList &Args)
{
    Location().emplace(Args);
}

void ResetSettingsLocation()
{
    Location().reset();
}

// bundlewick-cli: the program without windows, for unattended builds. It reads the same
// command line and settings as the window, runs the projects named after "-start", and
// saves the settings and the register as a finished command-line run does.
//
// Exit codes: 0 every named project ran without failure; 1 a project was missing or
// failed, or the state files could not be read or written; 2 the command line is wrong.

#include "cli/console_host.h"
#include "runner/preview.h"
#include "runner/project_run.h"
#include "runner/run_check.h"
#include "runner/run_controller.h"
#include "runner/shown_name.h"
#include "runner/state_hooks.h"
#include "settings/file_error.h"
#include "settings/large_buffer.h"
#include "settings/secret_store.h"
#include "startup/app_folder.h"
#include "startup/app_state.h"
#include "startup/command_line.h"
#include "startup/option_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>

#include <cstdio>

namespace
{

enum { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

std::atomic<bool> StopSignalled{false};

extern "C" void OnStopSignal(int Signal)
{
    StopSignalled.store(true);
    // A second signal ends the program at once.
    std::signal(Signal, SIG_DFL);
}

void InstallStopSignals()
{
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

void Print(FILE *Stream, const QString &Text)
{
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

// Warnings of the secret store (a key file other users could read), on standard error.
void PrintKeyNotices()
{
    for (const QString &notice : SecretStore::TakeNotices())
        Print(stderr, QStringLiteral("bundlewick-cli: warning: %1\n").arg(notice));
}

QString VersionText()
{
    QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        arch = QStringLiteral("x64");
    return QStringLiteral("bundlewick-cli %1 [%2]\n").arg(QStringLiteral(BW_VERSION), arch);
}

QString HelpText()
{
    return UsageText(TProgram::Cli) +
           QStringLiteral("\nSettings file: %1\nRegister file: %2\n")
               // Where they are, or will be: showing the usage makes no folder.
               .arg(QDir::toNativeSeparators(SettingsFileLocation()),
                    QDir::toNativeSeparators(ZIPListFileLocation()));
}

// A "-start" with no value after it is a usage error here, where the window would
// only ignore it.
bool StartWithoutValue(const QStringList &Args)
{
    return !Args.isEmpty() &&
           Args.last().compare(QLatin1String("-start"), Qt::CaseInsensitive) == 0;
}

// The value of "-preview" (the option's letter case ignored), or null without one.
std::optional<QString> PreviewName(const QStringList &Args)
{
    for (qsizetype i = 0; i < Args.size(); ++i)
        if (Args[i].compare(QLatin1String("-preview"), Qt::CaseInsensitive) == 0)
            return Args.value(i + 1);
    return std::nullopt;
}

void PrintPreview(const QString &Name, const TProjectPreview &Preview)
{
    Print(stdout, QStringLiteral("Preview of \"%1\", version %2; nothing was written.\n")
                      .arg(ShownName(Name), ShownName(Preview.Version)));
    QString archive;
    QSet<QString> archives;
    for (const TPreviewEntry &entry : Preview.Entries) {
        if (entry.ArchiveName != archive) {
            archive = entry.ArchiveName;
            archives.insert(archive);
            Print(stdout, ShownName(archive) + QLatin1Char('\n'));
        }
        Print(stdout, QStringLiteral("  %1 <= %2 (%3 bytes)\n")
                          .arg(ShownName(entry.EntryName), ShownName(entry.SourceFile))
                          .arg(entry.Size));
    }
    Print(stdout, QStringLiteral("%1 entries in %2 archive(s), %3 excluded%4.\n")
                      .arg(Preview.Entries.size())
                      .arg(archives.size())
                      .arg(Preview.Excluded.size())
                      .arg(Preview.Stopped ? QStringLiteral("; stopped early") : QString()));
}

// Loads the settings for a command that only reads them (the register is neither read
// nor written); prints why and returns false when they cannot be read.
bool LoadForReading(TAppState &State, const QString &SettingsFile)
{
    State.AppendOnlyRegister = true;
    try {
        State.LoadSettings(SettingsFile, ZIPListFileLocation());
    } catch (const std::exception &e) {
        Print(stderr, QStringLiteral("bundlewick-cli: %1\n").arg(QString::fromUtf8(e.what())));
        return false;
    }
    PrintKeyNotices();
    return true;
}

// "-preview NAME": the project's entries as a run would store them now. Reads the
// settings where they are, makes no folder, writes nothing.
int Preview(const QString &Name)
{
    if (Name.isEmpty()) {
        Print(stderr,
              QStringLiteral("bundlewick-cli: name the project to preview with -preview NAME.\n"));
        return ExitUsage;
    }
    const QString settingsFile = SettingsFileLocation();
    TAppState state;
    if (!LoadForReading(state, settingsFile))
        return ExitFailed;
    const TZIPProject *project = state.Projects.FindProject(Name);
    if (!project) {
        Print(stderr, QStringLiteral("bundlewick-cli: there is no project \"%1\" in \"%2\".\n")
                          .arg(ShownName(Name), settingsFile));
        return ExitFailed;
    }
    // On this thread the worker's log lines are printed at once, in order.
    TConsoleHost host(stdout, nullptr);
    TBWWorker worker(host);
    try {
        PrintPreview(Name, PreviewProject(*project, state.OutDir, worker));
    } catch (const std::exception &e) {
        Print(stderr, QStringLiteral("bundlewick-cli: %1\n").arg(QString::fromUtf8(e.what())));
        return ExitFailed;
    }
    return ExitOk;
}

// "-list": one line per project in the stored order (name, group, "checked" or "-",
// separated by tabs), so that scripts can see what a -start would find. Writes nothing.
int List()
{
    const QString settingsFile = SettingsFileLocation();
    if (!QFileInfo::exists(settingsFile)) {
        Print(stderr, QStringLiteral("bundlewick-cli: there is no settings file \"%1\".\n")
                          .arg(settingsFile));
        return ExitFailed;
    }
    TAppState state;
    if (!LoadForReading(state, settingsFile))
        return ExitFailed;
    QString text;
    for (int i = 0; i < state.Projects.Count(); ++i) {
        const TZIPProject &project = *state.Projects.GetProject(i);
        // Shown escaped, so that a tab or a line break in a name cannot split a line.
        text += ShownName(project.ProjectName()) + QLatin1Char('\t') +
                ShownName(project.GroupName()) + QLatin1Char('\t') +
                (project.Checked() ? QStringLiteral("checked") : QStringLiteral("-")) +
                QLatin1Char('\n');
    }
    Print(stdout, text);
    return ExitOk;
}

int Run(const QStringList &Args)
{
    if (Args.isEmpty()) {
        Print(stdout, HelpText());
        return ExitOk;
    }
    if (Args.contains(QLatin1String("--help")) || Args.contains(QLatin1String("-h"))) {
        Print(stdout, HelpText());
        return ExitOk;
    }
    if (Args.contains(QLatin1String("--version"))) {
        Print(stdout, VersionText());
        return ExitOk;
    }
    if (const std::optional<QString> name = PreviewName(Args))
        return Preview(*name);
    if (std::any_of(Args.begin(), Args.end(), [](const QString &Arg) {
            return Arg.compare(QLatin1String("-list"), Qt::CaseInsensitive) == 0;
        }))
        return List();
    const TSettingsLocation &location = SettingsLocation();
    if (!location.HasStart() || StartWithoutValue(Args)) {
        Print(stderr, QStringLiteral("bundlewick-cli: name the projects to run with -start NAMES.\n"
                                     "Try 'bundlewick-cli --help'.\n"));
        return ExitUsage;
    }

    const QString settingsFile = SettingsFileName(true);
    const QString zipListFile = ZIPListFileName();
    const QString settingsFolder = QFileInfo(settingsFile).absolutePath();
    if (!QDir(settingsFolder).exists()) {
        Print(stderr, QStringLiteral("bundlewick-cli: the settings folder \"%1\" does not exist.\n")
                          .arg(settingsFolder));
        return ExitFailed;
    }

    TAppState state;
    // The run only adds to the register: it is checked, not loaded, and its new
    // entries are appended.
    state.AppendOnlyRegister = true;
    try {
        state.LoadSettings(settingsFile, zipListFile);
    } catch (const std::exception &e) {
        Print(stderr, QStringLiteral("bundlewick-cli: %1\n").arg(QString::fromUtf8(e.what())));
        return ExitFailed;
    }
    if (!QFileInfo::exists(settingsFile))
        Print(stderr, QStringLiteral("bundlewick-cli: there is no settings file \"%1\".\n")
                          .arg(settingsFile));
    PrintKeyNotices();
    // The window's check: a command-line run needs the output folder {OutDir} stands for.
    TRunRequest request;
    request.OutDir = state.OutDir;
    request.Names = location.StartNames();
    const TRunCheck check = CheckRunStart(state.Projects, request);
    if (!check.CanStart()) {
        Print(stderr, QStringLiteral("bundlewick-cli: %1 (the settings file \"%2\" has no "
                                     "OutDir line).\n")
                          .arg(check.Message, settingsFile));
        return ExitFailed;
    }

    FILE *statusStream = TConsoleHost::IsTerminal(stderr) ? stderr : nullptr;
    TConsoleHost host(stdout, statusStream);
    TProjectRunner runner(state.Projects, state.ZIPFiles);
    runner.SetStateHooks(StateFileHooks(state, settingsFile, zipListFile));
    TRunController run(host, runner);

    int exitCode = ExitFailed;
    run.OnCompleted = [&](const TRunSummary &summary) {
        host.StopStatusLine();
        // The closing line on standard output says how it went; the exit code agrees.
        exitCode = summary.Succeeded() ? ExitOk : ExitFailed;
        if (summary.Stopped)
            Print(stderr, QStringLiteral("bundlewick-cli: stopped; archives may be incomplete.\n"));
        try {
            state.SaveSettings(settingsFile, zipListFile);
        } catch (const std::exception &e) {
            Print(stderr, QStringLiteral("bundlewick-cli: %1\n").arg(QString::fromUtf8(e.what())));
            exitCode = ExitFailed;
        }
        PrintKeyNotices();
        QCoreApplication::exit(exitCode);
    };
    // Ctrl-C or a TERM signal asks the run to stop as "Stop" does: the file being
    // stored is finished and the open archive is saved with what it holds.
    InstallStopSignals();
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, host.Context(), [&] {
        if (StopSignalled.load())
            run.Stop();
    });
    stopPoll.start(100);
    host.StartStatusLine();
    run.StartNamed(location.StartNames(), state.OutDir);
    QCoreApplication::exec();
    return exitCode;
}

} // namespace

int main(int argc, char **argv)
{
    TuneHeap(THeapUse::Workers);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Bundlewick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BW_VERSION));
    return Run(QCoreApplication::arguments().mid(1));
}

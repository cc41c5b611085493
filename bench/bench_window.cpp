// The window with a year of history against a fresh one: its start time with 100,000
// register entries and 5,000 projects against 100 entries and 10 projects (until it is
// shown, and until its lists are filled with the state read on another thread), and how
// long its thread stays busy while it loads, around a batch, a save and a close, measured
// by a probe that posts to the event loop every 50 ms and records the longest gap between
// two of its ticks (busy = gap - 50 ms); and the peak memory of its processes. Each start
// is a process of its own, as a user's start is: a second window in one process would
// find the memory the first one left to the allocator. Before the measured starts, one
// start and close stores the window's layout, as in any installation in use (the very
// first start also fits the columns to what was loaded). Offscreen unless QT_QPA_PLATFORM
// says otherwise; use a Release build on a quiet machine; nothing here is a test.
//
// Usage: bench_window [ROUNDS]   (starts per size, default 5)
#include "settings/large_buffer.h"
#include "settings/secret_store.h"
#include "startup/app_state.h"
#include "startup/command_line.h"
#include "ui/bw_main_form.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace
{

struct TSize {
    int Projects;
    int Entries;
};

// Settings and register as the program writes them; the first project stores one
// small file and is the only one checked.
void WriteState(const QString &Dir, const TSize &Size)
{
    QDir().mkpath(Dir + QStringLiteral("/src"));
    QFile Note(Dir + QStringLiteral("/src/note.txt"));
    Note.open(QIODevice::WriteOnly);
    Note.write("a small file\n");
    Note.close();
    TAppState State;
    for (int I = 0; I < Size.Projects; ++I) {
        auto Project = std::make_unique<TZIPProject>();
        const QString Name = QStringLiteral("Project %1").arg(I);
        Project->SetProjectName(Name);
        Project->SetGroupName(QStringLiteral("Group %1").arg(I % 20));
        Project->SetVersion(QStringLiteral("1.2.%1.0").arg(I));
        Project->SetVerAutoInc(true);
        Project->SetSourceFolder(I == 0 ? Dir + QStringLiteral("/src")
                                        : QStringLiteral("/home/build/src/") + Name);
        Project->AddSource(QStringLiteral("*.txt"), false, false);
        for (int J = 0; J < 4 && I > 0; ++J)
            Project->AddSource(QStringLiteral("part%1/*.cpp").arg(J), true, false);
        Project->SetOutputFolder(QStringLiteral("{OutDir}"));
        Project->SetZIPFileName(QStringLiteral("{ProjectName}.zip"));
        Project->SetOverwrite(true);
        Project->SetChecked(I == 0);
        State.Projects.AddProject(std::move(Project));
    }
    for (int I = 0; I < Size.Entries; ++I) {
        auto Entry = std::make_unique<TOutZIPFile>();
        Entry->SetProjectName(QStringLiteral("Project %1").arg(I % Size.Projects));
        Entry->SetVersion(QStringLiteral("1.2.%1.0").arg(I));
        Entry->SetFileName(QStringLiteral("Project-1.2.%1.0.zip").arg(I));
        Entry->SetZIPFolder(QStringLiteral("/srv/out/Project"));
        Entry->SetFileDate(QDate(2025, 1, 1).addDays(I % 365));
        State.ZIPFiles.AddFile(std::move(Entry));
    }
    QDir().mkpath(Dir + QStringLiteral("/out"));
    State.OutDir = Dir + QStringLiteral("/out");
    State.SaveSettings(Dir + QStringLiteral("/bw.ini"), Dir + QStringLiteral("/ziplist.txt"));
}

// CPU time of the calling thread: on a shared machine the window's own work, apart from
// the time it waited for a core.
double CpuMs(clockid_t Clock)
{
    timespec T{};
    clock_gettime(Clock, &T);
    return double(T.tv_sec) * 1e3 + double(T.tv_nsec) / 1e6;
}

double ThreadCpuMs()
{
    return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// CPU time of every thread: what filling the window costs, the loading threads included.
double ProcessCpuMs()
{
    return CpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

double Median(std::vector<double> V)
{
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

// Longest gap between two ticks of a 50 ms timer while Action runs and until Done says
// it is over (plus one more tick).
double LongestGap(const std::function<void()> &Action, const std::function<bool()> &Done)
{
    QElapsedTimer Clock;
    Clock.start();
    qint64 Last = 0, Longest = 0;
    QTimer Probe;
    Probe.setInterval(50);
    QObject::connect(&Probe, &QTimer::timeout, [&] {
        const qint64 Now = Clock.elapsed();
        Longest = std::max(Longest, Now - Last);
        Last = Now;
    });
    Probe.start();
    bool Started = false;
    QTimer::singleShot(60, [&] {
        Action();
        Started = true;
    });
    QElapsedTimer Limit;
    Limit.start();
    while (!(Started && Done()) && Limit.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 End = Clock.elapsed() + 120;
    while (Clock.elapsed() < End)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(Longest);
}

// The peak resident memory of this process (Linux: VmHWM).
double PeakMb()
{
    QFile Status(QStringLiteral("/proc/self/status"));
    if (!Status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &Line : Status.readAll().split('\n'))
        if (Line.startsWith("VmHWM:"))
            return Line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// One start of the program on the state in Dir, in a process of its own as a user's start
// is: until the window is shown, and until its lists are filled. Prints
// "shown shown-cpu filled filled-cpu peak".
int MeasureStart(const QString &Dir)
{
    ResetSettingsLocation({QStringLiteral("-settingsdir"), Dir});
    QElapsedTimer Clock;
    Clock.start();
    const double Cpu = ThreadCpuMs();
    const double AllCpu = ProcessCpuMs();
    auto Form = std::make_unique<TBWMainForm>();
    Form->show();
    QCoreApplication::processEvents();
    const double Shown = double(Clock.nsecsElapsed()) / 1e6;
    const double ShownCpu = ThreadCpuMs() - Cpu;
    Form->WaitForLoad();
    QCoreApplication::processEvents();
    const double Filled = double(Clock.nsecsElapsed()) / 1e6;
    const double FilledCpu = ProcessCpuMs() - AllCpu;
    Form.reset();
    std::printf("%f %f %f %f %f\n", Shown, ShownCpu, Filled, FilledCpu, PeakMb());
    return 0;
}

// The window's longest probe gaps on the state in Dir while it loads, around a batch, a
// save and a close. Prints "load batch save close peak".
int MeasureGaps(const QString &Dir)
{
    ResetSettingsLocation({QStringLiteral("-settingsdir"), Dir});
    std::unique_ptr<TBWMainForm> Form;
    const double Load = LongestGap(
        [&] {
            Form = std::make_unique<TBWMainForm>();
            Form->show();
        },
        [&] { return !Form->Loading(); });
    const double Batch =
        LongestGap([&] { Form->CreateZIPFilesButtonClick(); }, [&] { return !Form->Running(); });
    bool Saved = false;
    const double Save =
        LongestGap([&] { Saved = Form->SaveSettings() || true; }, [&] { return Saved; });
    const double Close = LongestGap([&] { Form->close(); }, [&] { return !Form->isVisible(); });
    Form.reset();
    std::printf("%f %f %f %f %f\n", Load, Batch, Save, Close, PeakMb());
    return 0;
}

// One start that ends with a close, as a window in use has had: its layout (column widths,
// the register's order) is stored then. Prints five zeros.
int Settle(const QString &Dir)
{
    ResetSettingsLocation({QStringLiteral("-settingsdir"), Dir});
    auto Form = std::make_unique<TBWMainForm>();
    Form->show();
    Form->WaitForLoad();
    QCoreApplication::processEvents();
    Form->close();
    while (Form->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("0 0 0 0 0\n");
    return 0;
}

struct TResult {
    double Start, Loaded, StartCpu, LoadedCpu;
    double Load, Batch, Save, Close;
    double PeakMb; // the largest of its processes
};

// The numbers a child printed on its last line.
std::vector<double> RunChild(const QString &Mode, const QString &Dir)
{
    QProcess Child;
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Child.start(QCoreApplication::applicationFilePath(), {Mode, Dir});
    Child.waitForFinished(-1);
    std::vector<double> Numbers;
    const QList<QByteArray> Lines = Child.readAllStandardOutput().trimmed().split('\n');
    for (const QByteArray &Word : Lines.last().split(' '))
        Numbers.push_back(Word.toDouble());
    if (Child.exitCode() != 0 || Numbers.size() != 5) {
        std::fprintf(stderr, "%s %s failed\n", qPrintable(Mode), qPrintable(Dir));
        std::exit(1);
    }
    return Numbers;
}

TResult Measure(const TSize &Size, int Rounds)
{
    QTemporaryDir Dir;
    WriteState(Dir.path(), Size);
    // Each size has a home of its own, where its first start leaves the window's layout.
    for (const char *Name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        qputenv(Name, Dir.filePath(QString::fromLatin1(Name)).toLocal8Bit());
    RunChild(QStringLiteral("--settle"), Dir.path());
    std::vector<double> Starts, Loads, StartCpus, LoadCpus;
    double Peak = 0;
    for (int R = 0; R < Rounds; ++R) {
        const std::vector<double> N = RunChild(QStringLiteral("--start"), Dir.path());
        Starts.push_back(N[0]);
        StartCpus.push_back(N[1]);
        Loads.push_back(N[2]);
        LoadCpus.push_back(N[3]);
        Peak = std::max(Peak, N[4]);
    }
    const std::vector<double> Gaps = RunChild(QStringLiteral("--gaps"), Dir.path());
    return {Median(Starts), Median(Loads), Median(StartCpus), Median(LoadCpus),       Gaps[0],
            Gaps[1],        Gaps[2],       Gaps[3],           std::max(Peak, Gaps[4])};
}

} // namespace

int main(int argc, char **argv)
{
    const std::string Mode = argc == 3 ? argv[1] : "";
    if (Mode == "--start" || Mode == "--gaps" || Mode == "--settle") {
        TuneHeap(THeapUse::LargeState); // as the program does
        QApplication App(argc, argv);
        const QString Dir = QString::fromLocal8Bit(argv[2]);
        return Mode == "--start"  ? MeasureStart(Dir)
               : Mode == "--gaps" ? MeasureGaps(Dir)
                                  : Settle(Dir);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication App(argc, argv);
    const int Rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const TResult Small = Measure({10, 100}, Rounds);
    const TResult Large = Measure({5000, 100000}, Rounds);
    for (const auto &[Name, R] : {std::pair{"   10 projects,     100 entries", Small},
                                  std::pair{" 5000 projects, 100,000 entries", Large}})
        std::printf("%s: shown %7.1f ms (window thread CPU %6.1f ms), filled %7.1f ms (process "
                    "CPU %6.1f ms) (medians of %d starts); longest probe gap while loading %6.0f "
                    "ms, around a batch %6.0f ms, a save %6.0f ms, a close %6.0f ms; peak memory "
                    "%.1f MB\n",
                    Name, R.Start, R.StartCpu, R.Loaded, R.LoadedCpu, Rounds, R.Load, R.Batch,
                    R.Save, R.Close, R.PeakMb);
    std::printf("start ratio (large / small): shown %.2f (window thread CPU %.2f), filled %.2f "
                "(process CPU %.2f); busy = gap - 50 ms\n",
                Large.Start / Small.Start, Large.StartCpu / Small.StartCpu,
                Large.Loaded / Small.Loaded, Large.LoadedCpu / Small.LoadedCpu);
    return 0;
}

// Loading and saving the two state files at 1x, 4x and 16x a large installation:
// 1,000 projects with 5 source patterns each (about 24,000 settings lines) and a
// register of 10,000 archives (70,000 lines). Cost must grow linearly with size; a
// headless run's check of the register and its save after a run (one version settled,
// one archive registered) must too, at a far smaller cost.
#include "settings/secret_store.h"
#include "startup/app_state.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

#include <malloc.h>

#include <sys/resource.h>

namespace
{

constexpr int ProjectsPerUnit = 1000;
constexpr int ZIPFilesPerUnit = 10000;
constexpr int PasswordEvery = 100; // one project in a hundred is encrypted

void Populate(TAppState &State, int Scale)
{
    for (int I = 0; I < ProjectsPerUnit * Scale; ++I) {
        auto Project = std::make_unique<TZIPProject>();
        const QString Name = QStringLiteral("Project %1").arg(I);
        Project->SetProjectName(Name);
        Project->SetGroupName(QStringLiteral("Group %1").arg(I % 20));
        Project->SetVersion(QStringLiteral("1.2.%1.0").arg(I));
        Project->SetVerAutoInc(true);
        Project->SetSourceFolder(QStringLiteral("/home/build/src/") + Name);
        Project->AddSource(QStringLiteral("*.cpp"), true, false);
        Project->AddSource(QStringLiteral("*.h"), true, false);
        Project->AddSource(QStringLiteral("doc/*.md"), false, true, QStringLiteral("{Name}.txt"));
        Project->AddSource(QStringLiteral("bin/*.exe"), false, true, {}, QStringLiteral("*test*"));
        Project->AddSource(QStringLiteral("LICENSE"), false, true);
        Project->SetOutputFolder(QStringLiteral("{OutDir}/{ProjectName}"));
        Project->SetZIPFileName(QStringLiteral("{ProjectName}-{Ver}.zip"));
        Project->SetOverwrite(true);
        Project->SetChecked(I % 3 == 0);
        if (I % PasswordEvery == 0)
            Project->SetZIPPassword(QStringLiteral("secret %1").arg(I));
        State.Projects.AddProject(std::move(Project));
    }
    for (int I = 0; I < ZIPFilesPerUnit * Scale; ++I) {
        auto ZIPFile = std::make_unique<TOutZIPFile>();
        ZIPFile->SetProjectName(QStringLiteral("Project %1").arg(I % (ProjectsPerUnit * Scale)));
        ZIPFile->SetVersion(QStringLiteral("1.2.%1.0").arg(I));
        ZIPFile->SetFileName(QStringLiteral("Project-1.2.%1.0.zip").arg(I));
        ZIPFile->SetZIPFolder(QStringLiteral("/srv/out/Project"));
        ZIPFile->SetFileDate(QDate(2026, 1, 1).addDays(I % 365));
        State.ZIPFiles.AddFile(std::move(ZIPFile));
    }
    State.OutDir = QStringLiteral("/srv/out");
    State.ExportPeriod = TExportPeriod::EveryDay;
}

// One folder per scale holding both files, written once and shared by the benchmarks.
struct TFiles {
    QTemporaryDir Dir;
    QString Ini() const { return Dir.filePath(QStringLiteral("bw.ini")); }
    QString Reg() const { return Dir.filePath(QStringLiteral("ziplist.txt")); }
    qint64 Lines = 0;
};

TFiles &FilesFor(int Scale)
{
    static std::map<int, std::unique_ptr<TFiles>> Cache;
    auto &Files = Cache[Scale];
    if (!Files) {
        Files = std::make_unique<TFiles>();
        // Loading takes the password key from the per-user folder: keep it in the bench's own.
        qputenv("XDG_CONFIG_HOME", Files->Dir.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", Files->Dir.path().toLocal8Bit());
        SecretStore::SetKeyFile(Files->Dir.filePath(QStringLiteral("bw.key")));
        TAppState State;
        Populate(State, Scale);
        State.SaveSettings(Files->Ini(), Files->Reg());
        for (const QString &Name : {Files->Ini(), Files->Reg()}) {
            QFile File(Name);
            File.open(QIODevice::ReadOnly);
            Files->Lines += File.readAll().count('\n');
        }
    }
    return *Files;
}

// Page faults of the whole process during a benchmark's loop, per iteration: touching
// fresh memory costs as much as the work itself on a loaded machine, and it is where
// a load that reads linearly stops scaling linearly.
class TFaultCounter
{
  public:
    explicit TFaultCounter(benchmark::State &St) : FState(St), FStart(MinorFaults()) {}
    ~TFaultCounter()
    {
        FState.counters["faults"] =
            benchmark::Counter(double(MinorFaults() - FStart), benchmark::Counter::kAvgIterations);
    }

  private:
    static long MinorFaults()
    {
        rusage Usage{};
        getrusage(RUSAGE_SELF, &Usage);
        return Usage.ru_minflt;
    }
    benchmark::State &FState;
    long FStart;
};

// A program loads its state once, into memory it gets fresh from the kernel. The
// allocator keeps what a small iteration freed for the next one but hands a large one's
// back, so that without this only the larger sizes would pay for fresh memory: each load
// starts with the freed memory returned, at every size alike.
void ReturnFreedMemory(benchmark::State &St)
{
    St.PauseTiming();
    malloc_trim(0);
    St.ResumeTiming();
}

void BM_LoadSettings(benchmark::State &St)
{
    TFiles &Files = FilesFor(int(St.range(0)));
    const TFaultCounter Faults(St);
    for (auto _ : St) {
        ReturnFreedMemory(St);
        TAppState State;
        State.LoadSettings(Files.Ini(), Files.Reg());
        benchmark::DoNotOptimize(State.Projects.Count());
    }
    St.SetComplexityN(St.range(0));
    St.counters["lines"] = double(Files.Lines);
    St.counters["lines/s"] =
        benchmark::Counter(double(Files.Lines), benchmark::Counter::kIsIterationInvariantRate);
}

// Saves a state as loaded from the files, as the program does after a run.
void BM_SaveSettings(benchmark::State &St)
{
    TFiles &Files = FilesFor(int(St.range(0)));
    TAppState State;
    State.LoadSettings(Files.Ini(), Files.Reg());
    const TFaultCounter Faults(St);
    for (auto _ : St) {
        ReturnFreedMemory(St);
        State.SaveSettings(Files.Ini(), Files.Reg());
    }
    St.SetComplexityN(St.range(0));
    St.counters["lines"] = double(Files.Lines);
    St.counters["lines/s"] =
        benchmark::Counter(double(Files.Lines), benchmark::Counter::kIsIterationInvariantRate);
}

// A headless run's load: the settings, and a check of the register without its entries.
void BM_LoadForRun(benchmark::State &St)
{
    TFiles &Files = FilesFor(int(St.range(0)));
    const TFaultCounter Faults(St);
    for (auto _ : St) {
        ReturnFreedMemory(St);
        TAppState State;
        State.AppendOnlyRegister = true;
        State.LoadSettings(Files.Ini(), Files.Reg());
        benchmark::DoNotOptimize(State.Projects.Count());
    }
    St.SetComplexityN(St.range(0));
}

// The save after a run: one project's version changed (the settings file is merged and
// written whole) and one archive registered (appended to the register).
void BM_SaveAfterRun(benchmark::State &St)
{
    TFiles &Files = FilesFor(int(St.range(0)));
    TAppState State;
    State.LoadSettings(Files.Ini(), Files.Reg());
    int Run = 0;
    const TFaultCounter Faults(St);
    for (auto _ : St) {
        ReturnFreedMemory(St);
        State.Projects.GetProject(0)->SetVersion(QStringLiteral("9.9.%1").arg(++Run));
        auto ZIPFile = std::make_unique<TOutZIPFile>(*State.ZIPFiles.GetZIPFile(0));
        ZIPFile->SetVersion(QStringLiteral("9.9.%1").arg(Run));
        State.ZIPFiles.AddFile(std::move(ZIPFile));
        State.SaveSettings(Files.Ini(), Files.Reg());
    }
    St.SetComplexityN(St.range(0));
}

// What one protected password costs on load and on the first save after it changed.
void BM_ProtectPassword(benchmark::State &St)
{
    QTemporaryDir Dir;
    SecretStore::SetKeyFile(Dir.filePath(QStringLiteral("bw.key")));
    for (auto _ : St)
        benchmark::DoNotOptimize(SecretStore::Protect(QStringLiteral("a password of some length")));
}

void BM_UnprotectPassword(benchmark::State &St)
{
    QTemporaryDir Dir;
    SecretStore::SetKeyFile(Dir.filePath(QStringLiteral("bw.key")));
    const QString Stored = SecretStore::Protect(QStringLiteral("a password of some length"));
    for (auto _ : St)
        benchmark::DoNotOptimize(SecretStore::Unprotect(Stored));
}

} // namespace

// Loading reads the register on a second thread: the CPU time of the whole process counts.
BENCHMARK(BM_LoadSettings)
    ->MeasureProcessCPUTime()
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSettings)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadForRun)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAfterRun)
    ->Arg(1)
    ->Arg(4)
    ->Arg(16)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProtectPassword)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnprotectPassword)->Unit(benchmark::kMicrosecond);

// Whole project runs over a generated tree (600 text-like files of 2 to 60 KiB, about
// 18 MiB) with the store pipeline at 1 thread (each file prepared and placed in turn on
// the run's thread) and at 2, plain and with AES-256. The archive is written anew each
// time, so a round measures reading, deflate, encryption, writing and the final sync.
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/project_run.h"
#include "runner/quiet_host.h"
#include "runner/store_pipeline.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

// Words drawn at random from a small vocabulary, so that deflate has work to do.
QByteArray TextOf(QRandomGenerator &Rng, qsizetype Size)
{
    static const char *words[] = {"archive ", "entry ", "project ", "version ", "folder ",
                                  "name\n",   "the ",   "of ",      "1.34 ",    "source "};
    QByteArray d;
    d.reserve(Size + 16);
    while (d.size() < Size)
        d.append(words[Rng.bounded(int(std::size(words)))]);
    d.truncate(Size);
    return d;
}

const QString &Tree()
{
    static QTemporaryDir dir;
    static const QString base = [] {
        QRandomGenerator rng(11);
        const QString root = dir.path() + QStringLiteral("/src");
        for (int i = 0; i < 600; ++i) {
            const QString folder = root + QStringLiteral("/d%1").arg(i % 20);
            QDir().mkpath(folder);
            QFile f(folder + QStringLiteral("/file%1.txt").arg(i));
            if (f.open(QIODevice::WriteOnly))
                f.write(TextOf(rng, 2048 + rng.bounded(60 * 1024)));
        }
        return root;
    }();
    return base;
}

// Arguments: preparing threads, 1 for a password.
void BM_ProjectRun(benchmark::State &State)
{
    const QString &base = Tree();
    QTemporaryDir out;
    TZIPProjectList projects;
    TOutZIPFileList register_;
    TProjectRunner runner(projects, register_);
    TQuietHost host;
    TBWWorker worker(host);
    TZIPProject project;
    project.SetProjectName(QStringLiteral("Bench"));
    project.SetSourceFolder(base);
    project.SetOutputFolder(out.path());
    project.SetZIPFileName(QStringLiteral("bench.zip"));
    project.SetOverwrite(true);
    project.AddSource(QStringLiteral("**/*.txt"), false, false, QString(), QString());
    if (State.range(1))
        project.SetZIPPassword(QStringLiteral("bench password"));
    SetStoreWorkerCount(int(State.range(0)));
    qint64 bytes = 0;
    for (auto _ : State) {
        const qint64 before = host.BytesRead();
        runner.CreateProjectZIPFiles(project, out.path(), worker);
        bytes += host.BytesRead() - before;
        register_.Clear();
    }
    SetStoreWorkerCount(0);
    State.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ProjectRun)
    ->ArgNames({"threads", "aes"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

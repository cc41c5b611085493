// Runs whose files are prepared on several threads: the archives, the log and every
// decision of the run are those of a run that stores one file at a time.
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "run_support.h"
#include "runner/project_run.h"
#include "runner/store_pipeline.h"
#include "support/peer_checks.h"
#include "support/zip_memory_archive.h"
#include "zip/zip_test_support.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ZipTest::RunTool;
using ZipTest::TToolResult;

namespace
{

// One run of a project on its own copy of the source tree, with a given number of
// preparing threads.
struct TTreeRun {
    QString Root, Base, Out;
    TTestHost Host;
    QString Failure; // what the run threw, if anything
};

class StorePipeline : public ::testing::Test
{
  protected:
    StorePipeline() : Reference(Dir.path() + QStringLiteral("/reference")) { MakeTree(Reference); }
    ~StorePipeline() override { SetStoreWorkerCount(0); }

    // Many small files over several folders and two extensions (one archive each with
    // "{SrcExt}"), empty ones, one that does not compress, and two files that junk path
    // puts under one entry name. Every file gets the same stamp in every copy.
    static void MakeTree(const QString &Base)
    {
        for (int i = 0; i < 90; ++i) {
            const QString folder = QStringLiteral("f%1/").arg(i % 7);
            const QString ext = i % 7 == 5 ? QStringLiteral(".ini") : QStringLiteral(".txt");
            WriteFile(Base + QStringLiteral("/tree/") + folder + QStringLiteral("n%1").arg(i) + ext,
                      QByteArray("line of file ").repeated(i * 13) + QByteArray::number(i));
        }
        for (int i = 0; i < 4; ++i)
            WriteFile(Base + QStringLiteral("/tree/empty%1.txt").arg(i), QByteArray());
        QRandomGenerator random(42);
        QByteArray noise(300 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        WriteFile(Base + QStringLiteral("/tree/f3/noise.txt"), noise);
        WriteFile(Base + QStringLiteral("/dup/one/same.txt"), "the first same.txt");
        WriteFile(Base + QStringLiteral("/dup/two/same.txt"), "the second same.txt, which wins");
        QDirIterator it(Base, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            f.open(QIODevice::ReadWrite);
            f.setFileTime(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10)),
                          QFileDevice::FileModificationTime);
        }
    }

    // Runs the project made by Setup on a fresh tree of its own, with Workers threads.
    std::unique_ptr<TTreeRun> Run(int Workers, const std::function<void(TZIPProject &)> &Setup,
                                  const std::function<void(TTreeRun &)> &Prepare = nullptr)
    {
        auto run = std::make_unique<TTreeRun>();
        run->Root = Dir.path() + QStringLiteral("/w%1-%2").arg(Workers).arg(++FRuns);
        run->Base = run->Root + QStringLiteral("/src");
        run->Out = run->Root + QStringLiteral("/out");
        MakeTree(run->Base);
        if (Prepare)
            Prepare(*run);
        TZIPProjectList projects;
        TOutZIPFileList register_;
        TProjectRunner runner(projects, register_);
        TTestWorker worker(run->Host);
        TZIPProject project;
        project.SetProjectName(QStringLiteral("P"));
        project.SetSourceFolder(run->Base);
        project.SetOutputFolder(run->Out);
        project.SetZIPFileName(QStringLiteral("p{SrcExt}.zip"));
        Setup(project);
        SetStoreWorkerCount(Workers);
        try {
            runner.CreateProjectZIPFiles(project, run->Out, worker);
        } catch (const std::exception &e) {
            run->Failure = QString::fromUtf8(e.what());
        }
        return run;
    }

    // The log with each run's own folder written the same way.
    static QStringList Log(const TTreeRun &Run)
    {
        QStringList lines = Run.Host.Lines;
        lines.replaceInStrings(Run.Root, QStringLiteral("<root>"));
        return lines;
    }
    static QStringList Files(const QString &Folder)
    {
        QStringList names;
        QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << it.next().mid(Folder.size());
        names.sort();
        return names;
    }

    QTemporaryDir Dir;
    const QString Reference; // the tree as every run starts with it

  private:
    int FRuns = 0;
};

void AddLines(TZIPProject &P)
{
    // Exclusions put lines of the scan's own between the stored files' lines.
    P.AddSource(QStringLiteral("tree/*.*"), true, false, QString(), QStringLiteral("n1?.txt"));
    P.AddSource(QStringLiteral("dup/**/*.txt"), false, true, QString(), QString());
}

// Every field of every entry but the stored data, which differs for AES (random salts).
QStringList Records(const QString &Archive)
{
    TZipFile zip;
    zip.LoadFromFile(Archive);
    QStringList records;
    for (int i = 0; i < zip.Count(); ++i) {
        const TFileHeader &c = zip.CentralDirectory[size_t(i)];
        const TCommonFileHeader &h = c.CommonFileHeader;
        records << QStringLiteral(
                       "%1 method %2 flags %3 stamp %4 crc %5 sizes %6/%7 attrs %8 extra %9")
                       .arg(QString::fromUtf8(zip.GetName(i)))
                       .arg(h.CompressionMethod)
                       .arg(h.GeneralPurposeBitFlag)
                       .arg(h.LastModFileTimeDate)
                       .arg(h.Crc32)
                       .arg(h.CompressedSize)
                       .arg(h.UncompressedSize)
                       .arg(c.ExternalFileAttributes)
                       .arg(QString::fromLatin1(c.extrafield.toHex()));
    }
    return records;
}

struct TEqualityCase {
    const char *Name;
    const char *Password;
    bool DeleteAdded;
};

class ParallelRun : public StorePipeline, public ::testing::WithParamInterface<TEqualityCase>
{
};

TEST_P(ParallelRun, EqualsTheOneThreadRunAndOpensInEveryPeer)
{
    const TEqualityCase &c = GetParam();
    const QString password = QString::fromLatin1(c.Password);
    auto setup = [&](TZIPProject &P) {
        AddLines(P);
        P.SetZIPPassword(password);
        P.SetDeleteAddedFiles(c.DeleteAdded);
    };
    const auto one = Run(1, setup);
    ASSERT_TRUE(one->Failure.isEmpty()) << one->Failure.toStdString();
    const QStringList archives = Files(one->Out);
    ASSERT_EQ(archives, (QStringList{QStringLiteral("/p.ini.zip"), QStringLiteral("/p.txt.zip")}));

    // Every run before the first peer starts: ThreadSanitizer loses track of threads
    // started after the test process has spawned another.
    std::vector<std::unique_ptr<TTreeRun>> runs;
    for (const int workers : {2, 5})
        runs.push_back(Run(workers, setup));
    for (const auto &many : runs) {
        SCOPED_TRACE(many->Root.toStdString());
        ASSERT_TRUE(many->Failure.isEmpty()) << many->Failure.toStdString();
        EXPECT_EQ(Log(*many), Log(*one));
        EXPECT_EQ(Files(many->Out), archives);
        EXPECT_EQ(Files(many->Base), Files(one->Base)); // what was deleted, what stays
        for (const QString &archive : archives) {
            const QString path = many->Out + archive;
            if (password.isEmpty()) {
                // Deflate is deterministic: the whole file is the same.
                EXPECT_EQ(ReadFile(path), ReadFile(one->Out + archive)) << archive.toStdString();
            } else {
                EXPECT_EQ(Records(path), Records(one->Out + archive)) << archive.toStdString();
            }
            if (!PeerChecksWanted())
                continue;
            if (password.isEmpty()) {
                EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path}).ExitCode,
                          0);
                EXPECT_EQ(RunTool(QStringLiteral("python3"),
                                  {QStringLiteral("-c"),
                                   QStringLiteral("import sys, zipfile; sys.exit(zipfile.ZipFile("
                                                  "sys.argv[1]).testzip() is not None)"),
                                   path})
                              .ExitCode,
                          0);
            }
            const QString into = many->Root + QStringLiteral("/x") + archive;
            const TToolResult seven = RunTool(QStringLiteral("7zz"),
                                              {QStringLiteral("x"), QStringLiteral("-p") + password,
                                               QStringLiteral("-o") + into, path});
            EXPECT_EQ(seven.ExitCode, 0) << seven.Output.toStdString();
            if (archive == QStringLiteral("/p.txt.zip")) {
                EXPECT_EQ(ReadFile(into + QStringLiteral("/same.txt")),
                          QByteArray("the second same.txt, which wins"));
                EXPECT_EQ(ReadFile(into + QStringLiteral("/tree/f3/noise.txt")).size(), 300 * 1024);
            }
            for (const QString &name : Files(into)) {
                const QString source = name == QStringLiteral("/same.txt")
                                           ? QStringLiteral("/dup/two/same.txt")
                                           : name;
                EXPECT_EQ(ReadFile(into + name), ReadFile(Reference + source))
                    << name.toStdString();
            }
        }
    }
}

const TEqualityCase EqualityCases[] = {
    {"Plain", "", false},
    {"PlainDeletingAddedFiles", "", true},
    {"Aes", "pipeline secret", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ParallelRun, ::testing::ValuesIn(EqualityCases),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// One folder whose files shrink after they grow, around the read buffer that a thread
// keeps for the next file and in runs longer than a batch of jobs: each entry holds its
// own file's bytes and nothing of the file read before it, in the folder's order.
TEST_F(StorePipeline, EachEntryHoldsItsOwnFileWhateverWasReadBefore)
{
    const qint64 sizes[] = {300000, 5, 0, 70000, 1, 262143, 262144, 262145, 2, 4096, 17, 600000, 3};
    QStringList names;
    auto prepare = [&](TTreeRun &R) {
        for (int i = 0; i < 60; ++i) {
            names << QStringLiteral("s%1.bin").arg(i, 2, 10, QLatin1Char('0'));
            QByteArray bytes(sizes[i % std::size(sizes)] + i / std::size(sizes),
                             char('A' + i % 26));
            bytes.replace(0, std::min<qsizetype>(bytes.size(), 4), QByteArray::number(i));
            WriteFile(R.Base + QStringLiteral("/sizes/") + names.last(), bytes);
        }
    };
    for (const int workers : {1, 3}) {
        names.clear();
        const auto run = Run(
            workers,
            [](TZIPProject &P) {
                P.AddSource(QStringLiteral("sizes/*"), false, true, QString(), QString());
            },
            prepare);
        SCOPED_TRACE(workers);
        ASSERT_TRUE(run->Failure.isEmpty()) << run->Failure.toStdString();
        const QString archive = run->Out + QStringLiteral("/p.bin.zip");
        TZipFile zip;
        zip.LoadFromFile(archive);
        ASSERT_EQ(zip.Count(), names.size());
        for (int i = 0; i < zip.Count(); ++i) {
            EXPECT_EQ(QString::fromUtf8(zip.GetName(i)), names[i]);
            EXPECT_EQ(zip.GetUncompressed(i),
                      ReadFile(run->Base + QStringLiteral("/sizes/") + names[i]))
                << names[i].toStdString();
        }
        if (!PeerChecksWanted())
            continue;
        const TToolResult python = RunTool(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import os, sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "sys.exit(any(z.read(n) != open(os.path.join(sys.argv[2], n), 'rb')"
                            ".read() for n in z.namelist()))"),
             archive, run->Base + QStringLiteral("/sizes")});
        EXPECT_EQ(python.ExitCode, 0) << python.Output.toStdString();
        EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}).ExitCode, 0);
    }
}

// A file whose stat gives no size (the kernel's own files) is read to its end all the
// same.
TEST(PreparedFile, FileWhoseStatSaysEmptyIsReadToItsEnd)
{
    const QString path = QStringLiteral("/proc/self/cmdline");
    const qint64 size = ReadFile(path).size();
    ASSERT_GT(size, 0);
    const std::optional<TPreparedFile> prepared = PrepareSourceFile(path, QByteArray());
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->Size, size);
}

QString WithoutRoot(const TTreeRun &Run)
{
    return QString(Run.Failure).replace(Run.Root, QStringLiteral("<root>"));
}

// A file that cannot be read ends the run where a one-thread run ends it: the same log up
// to it, the same failure, no archive saved and nothing deleted, though later files were
// already being prepared.
TEST_F(StorePipeline, UnreadableFileEndsTheRunAtItsPlace)
{
    auto setup = [](TZIPProject &P) {
        AddLines(P);
        P.SetDeleteAddedFiles(true);
    };
    auto unreadable = [](TTreeRun &R) {
        // Reading the process's own memory at offset 0 fails for every user, root too.
        ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"),
                                R.Base + QStringLiteral("/tree/f2/n2x.txt")));
    };
    const auto one = Run(1, setup, unreadable);
    ASSERT_TRUE(one->Failure.contains(QStringLiteral("n2x.txt"))) << one->Failure.toStdString();
    for (const int workers : {2, 5}) {
        SCOPED_TRACE(workers);
        const auto many = Run(workers, setup, unreadable);
        EXPECT_EQ(WithoutRoot(*many), WithoutRoot(*one));
        EXPECT_EQ(Log(*many), Log(*one));
        EXPECT_EQ(Files(many->Out), QStringList());
        EXPECT_EQ(Files(many->Base), Files(one->Base));
    }
    QStringList untouched = Files(Reference) << QStringLiteral("/tree/f2/n2x.txt");
    untouched.sort();
    EXPECT_EQ(Files(one->Base), untouched);
}

// Stop pressed while the Nth file is stored: that file is the last one the archive gets,
// whatever other threads had prepared already, and the archive is saved with them.
TEST_F(StorePipeline, StopEndsTheRunAfterTheFileBeingStored)
{
    for (const int stopAt : {1, 9}) {
        SCOPED_TRACE(stopAt);
        auto stopper = [stopAt](TTreeRun &R) {
            R.Host.OnLog = [&R, stopAt, stored = 0](const QString &Line) mutable {
                if (Line.startsWith(QStringLiteral("ZIP: ")) && ++stored == stopAt)
                    R.Host.SetTerminated(true);
            };
        };
        const auto one = Run(1, AddLines, stopper);
        ASSERT_EQ(Files(one->Out), QStringList{QStringLiteral("/p.txt.zip")});
        ASSERT_EQ(Records(one->Out + QStringLiteral("/p.txt.zip")).size(), stopAt);
        for (const int workers : {2, 5}) {
            SCOPED_TRACE(workers);
            const auto many = Run(workers, AddLines, stopper);
            EXPECT_TRUE(many->Failure.isEmpty()) << many->Failure.toStdString();
            EXPECT_EQ(Log(*many), Log(*one));
            EXPECT_EQ(ReadFile(many->Out + QStringLiteral("/p.txt.zip")),
                      ReadFile(one->Out + QStringLiteral("/p.txt.zip")));
        }
    }
}

// A batch: one worker runs project after project and keeps its preparing threads for
// them all. Each project's archives and log are those of the same project run alone on
// one thread, also after a project that stopped or failed with files still being
// prepared, and when the worker count changes between two projects.
TEST_F(StorePipeline, ABatchKeepsItsThreadsAndStoresEachProjectAsAloneOnOneThread)
{
    struct TStep {
        const char *Name;
        int Workers;
        const char *Password;
        int StopAt; // Stop pressed as the Nth file is stored; 0: never
        bool Unreadable;
    };
    const TStep steps[] = {
        {"encrypted", 3, "batch secret", 0, false},
        {"stopped at the 9th file", 3, "", 9, false},
        {"failed on an unreadable file", 3, "", 0, true},
        {"plain after both", 3, "", 0, false},
        {"another worker count", 2, "other secret", 0, false},
    };
    const auto setupOf = [](const TStep &Step) {
        return [&Step](TZIPProject &P) {
            AddLines(P);
            P.SetZIPPassword(QString::fromLatin1(Step.Password));
        };
    };
    const auto prepareOf = [](const TStep &Step) {
        return [&Step](TTreeRun &R) {
            if (Step.Unreadable) {
                ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"),
                                        R.Base + QStringLiteral("/tree/f2/n2x.txt")));
            }
        };
    };
    // Pressing Stop at a stored file, counted from the start of the current project.
    const auto stopper = [](TTestHost &Host, int StopAt) {
        Host.OnLog = [&Host, StopAt, stored = 0](const QString &Line) mutable {
            if (StopAt > 0 && Line.startsWith(QStringLiteral("ZIP: ")) && ++stored == StopAt)
                Host.SetTerminated(true);
        };
    };

    TTestHost host;
    TTestWorker worker(host);
    TZIPProjectList projects;
    TOutZIPFileList register_;
    TProjectRunner runner(projects, register_);
    int index = 0;
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Name);
        const auto alone = Run(1, setupOf(step), [&](TTreeRun &R) {
            prepareOf(step)(R);
            stopper(R.Host, step.StopAt);
        });

        TTreeRun here;
        here.Root = Dir.path() + QStringLiteral("/batch%1").arg(++index);
        here.Base = here.Root + QStringLiteral("/src");
        here.Out = here.Root + QStringLiteral("/out");
        MakeTree(here.Base);
        prepareOf(step)(here);
        TZIPProject project;
        project.SetProjectName(QStringLiteral("P"));
        project.SetSourceFolder(here.Base);
        project.SetOutputFolder(here.Out);
        project.SetZIPFileName(QStringLiteral("p{SrcExt}.zip"));
        setupOf(step)(project);
        SetStoreWorkerCount(step.Workers);
        host.SetTerminated(false);
        stopper(host, step.StopAt);
        const qsizetype from = host.Lines.size();
        try {
            runner.CreateProjectZIPFiles(project, here.Out, worker);
        } catch (const std::exception &e) {
            here.Failure = QString::fromUtf8(e.what());
        }
        here.Host.Lines = host.Lines.mid(from);

        EXPECT_EQ(WithoutRoot(here), WithoutRoot(*alone));
        EXPECT_EQ(Log(here), Log(*alone));
        const QStringList archives = Files(alone->Out);
        EXPECT_EQ(Files(here.Out), archives);
        for (const QString &archive : archives) {
            if (*step.Password) {
                EXPECT_EQ(Records(here.Out + archive), Records(alone->Out + archive))
                    << archive.toStdString();
            } else {
                EXPECT_EQ(ReadFile(here.Out + archive), ReadFile(alone->Out + archive))
                    << archive.toStdString();
            }
        }
    }
}

// The pipeline alone, with bounds so tight that a worker may start a file only when
// nothing else is held: results still come back in submission order, each with its own
// outcome, and dropping pending jobs leaves the pipeline ready for more.
TEST_F(StorePipeline, HandsResultsBackInOrderWithinTightBounds)
{
    const QString base = Dir.path() + QStringLiteral("/direct/");
    QStringList paths;
    for (int i = 0; i < 12; ++i) {
        // Large files first, so that later ones would finish sooner.
        paths << base + QStringLiteral("f%1").arg(i);
        WriteFile(paths.last(), QByteArray((12 - i) * 50000, char('a' + i)));
    }
    paths.insert(3, base + QStringLiteral("missing"));
    paths.insert(7, QStringLiteral("/proc/self/mem"));
    TStorePipeline pipeline(3, 4, 1);
    auto expect = [&](int I, const TStoreResult &R) {
        SCOPED_TRACE(paths[I].toStdString());
        if (paths[I].endsWith(QStringLiteral("missing"))) {
            EXPECT_FALSE(R.File);
        } else if (paths[I].startsWith(QStringLiteral("/proc"))) {
            EXPECT_TRUE(R.Failure);
        } else {
            ASSERT_TRUE(R.File);
            EXPECT_EQ(R.File->Size, QFileInfo(paths[I]).size());
        }
    };
    int taken = 0;
    for (int i = 0; i < paths.size(); ++i) {
        if (pipeline.Full())
            expect(taken++, pipeline.TakeOldest());
        pipeline.Submit({paths[i], QByteArray(), nullptr, nullptr, {}});
    }
    while (pipeline.Pending() > 0)
        expect(taken++, pipeline.TakeOldest());
    EXPECT_EQ(taken, paths.size());

    for (const QString &path : paths.mid(0, 4))
        pipeline.Submit({path, QByteArray("pw"), nullptr, nullptr, {}});
    pipeline.Drop();
    EXPECT_EQ(pipeline.Pending(), 0);
    pipeline.Submit({paths[0], QByteArray("pw"), nullptr, nullptr, {}});
    const TStoreResult again = pipeline.TakeOldest();
    ASSERT_TRUE(again.File);
    EXPECT_EQ(again.File->Content->CompressionMethod, 99); // encrypted
}

} // namespace

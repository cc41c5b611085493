// Files of the large-file size or more are streamed into their archive instead of being
// read whole: the archive holds the same entries, records and content either way, and a
// failure while streaming loses nothing.
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/prepared_file.h"
#include "runner/project_run.h"
#include "support/large_files.h"
#include "support/peer_checks.h"
#include "support/project_run_fixture.h"
#include "support/small_disk.h"
#include "support/zip_memory_archive.h"
#include "zip/chunk_deflate.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

constexpr qint64 Lowered = 64 * 1024;

QByteArray Noise(qsizetype Size, quint32 Seed)
{
    QByteArray b(Size, Qt::Uninitialized);
    QRandomGenerator random(Seed);
    for (char &c : b)
        c = char(random.bounded(256));
    return b;
}

QByteArray Text(qsizetype Size)
{
    QByteArray b;
    for (int line = 0; b.size() < Size; ++line)
        b += "entry " + QByteArray::number(line) + " of a long build log\n";
    b.truncate(Size);
    return b;
}

class LargeFiles : public TProjectRunTest
{
  protected:
    LargeFiles()
    {
        WriteFile(Base + QStringLiteral("/a.txt"), "small");
        WriteFile(Base + QStringLiteral("/empty"), "");
        WriteFile(Base + QStringLiteral("/log.txt"), Text(300 * 1024));
        WriteFile(Base + QStringLiteral("/noise.bin"), Noise(Lowered, 3)); // exactly the size
        // Streamed files span several chunks, deflated on the run's workers.
        SetDeflateChunkSize(16 * 1024);
    }
    ~LargeFiles() override
    {
        SetLargeFileSize(DefaultLargeFileSize);
        SetDeflateChunkSize(0);
    }

    bool Run(TZIPProject &P, qint64 LargeSize)
    {
        SetLargeFileSize(LargeSize);
        const bool ok = Runner.CreateProjectZIPFiles(P, Out, Worker);
        SetLargeFileSize(DefaultLargeFileSize);
        return ok;
    }

    static TZipFile Load(const QString &Archive)
    {
        TZipFile z;
        z.LoadFromFile(Archive);
        return z;
    }
};

TEST_F(LargeFiles, AStreamingRunEqualsAWholeRunEntryForEntry)
{
    for (const QString &password : {QString(), QStringLiteral("p\u00e4ss")}) {
        const std::string what = password.isEmpty() ? "plain" : "AES";
        TZIPProject &whole = AddProject(QStringLiteral("Whole") + password, QStringLiteral("*"));
        TZIPProject &streamed =
            AddProject(QStringLiteral("Streamed") + password, QStringLiteral("*"));
        whole.SetZIPPassword(password);
        streamed.SetZIPPassword(password);
        ASSERT_TRUE(Run(whole, DefaultLargeFileSize)) << what;
        ASSERT_TRUE(Run(streamed, Lowered)) << what;
        const QString streamedPath = Out + QStringLiteral("/Streamed%1.zip").arg(password);
        const TZipFile w = Load(Out + QStringLiteral("/Whole%1.zip").arg(password));
        const TZipFile s = Load(streamedPath);
        ASSERT_EQ(s.Count(), 4) << what;
        ASSERT_EQ(w.Count(), 4) << what;
        for (int i = 0; i < s.Count(); ++i) {
            const TCommonFileHeader &a = s.CentralDirectory[size_t(i)].CommonFileHeader;
            const TCommonFileHeader &b = w.CentralDirectory[size_t(i)].CommonFileHeader;
            const std::string entry = what + " " + s.GetName(i).toStdString();
            EXPECT_EQ(s.GetName(i), w.GetName(i)) << entry;
            EXPECT_EQ(a.CompressionMethod, b.CompressionMethod) << entry;
            EXPECT_EQ(a.GeneralPurposeBitFlag, b.GeneralPurposeBitFlag) << entry;
            EXPECT_EQ(a.Crc32, b.Crc32) << entry;
            EXPECT_EQ(a.UncompressedSize, b.UncompressedSize) << entry;
            EXPECT_EQ(a.LastModFileTimeDate, b.LastModFileTimeDate) << entry;
            EXPECT_EQ(s.CentralDirectory[size_t(i)].ExternalFileAttributes,
                      w.CentralDirectory[size_t(i)].ExternalFileAttributes)
                << entry;
            EXPECT_EQ(s.CentralDirectory[size_t(i)].VersionMadeBy,
                      w.CentralDirectory[size_t(i)].VersionMadeBy)
                << entry;
            EXPECT_EQ(s.Files[size_t(i)].extrafield, w.Files[size_t(i)].extrafield) << entry;
            if (password.isEmpty()) {
                EXPECT_TRUE(s.GetUncompressed(i) == w.GetUncompressed(i)) << entry;
            }
        }
        // The large files took the streaming way: chunks joined, not one piece.
        EXPECT_FALSE(s.Files[2].CompressedData == w.Files[2].CompressedData) << what;
        if (!password.isEmpty() && PeerChecksWanted()) {
            QTemporaryDir x;
            QProcess seven;
            seven.setProcessChannelMode(QProcess::MergedChannels);
            seven.start(QStringLiteral("7zz"),
                        {QStringLiteral("x"), QStringLiteral("-p") + password,
                         QStringLiteral("-o") + x.path(), streamedPath});
            ASSERT_TRUE(seven.waitForFinished(60000));
            EXPECT_EQ(seven.exitCode(), 0) << seven.readAll().toStdString();
            for (const char *name : {"a.txt", "empty", "log.txt", "noise.bin"})
                EXPECT_TRUE(ReadFile(x.path() + QLatin1Char('/') + QLatin1String(name)) ==
                            ReadFile(Base + QLatin1Char('/') + QLatin1String(name)))
                    << name;
        }
    }
}

TEST_F(LargeFiles, AStreamedReplacementKeepsTheEntrysPlace)
{
    TZIPProject &p = AddProject(QStringLiteral("Keep"), QStringLiteral("*"));
    ASSERT_TRUE(Run(p, DefaultLargeFileSize));
    const QByteArray longer = Text(500 * 1024) + "new";
    WriteFile(Base + QStringLiteral("/log.txt"), longer);
    ASSERT_TRUE(Run(p, Lowered));
    const TZipFile z = Load(Out + QStringLiteral("/Keep.zip"));
    ASSERT_EQ(z.Count(), 4);
    EXPECT_EQ(z.GetName(0), QByteArray("a.txt"));
    EXPECT_EQ(z.GetName(1), QByteArray("empty"));
    EXPECT_EQ(z.GetName(2), QByteArray("log.txt"));
    EXPECT_EQ(z.GetName(3), QByteArray("noise.bin"));
    EXPECT_TRUE(z.GetUncompressed(2) == longer);
    EXPECT_TRUE(z.GetUncompressed(3) == ReadFile(Base + QStringLiteral("/noise.bin")));
}

// A file cut short after its size was taken (here: as its log line appears, between
// opening it and streaming it), and a disk that fills up while it streams: the run
// fails naming the archive, the old archive stays byte for byte, the source stays.
TEST_F(LargeFiles, AFailureWhileStreamingLosesNothing)
{
    TSmallDisk disk(2 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    const QString big = Base + QStringLiteral("/big/noise.bin");
    TZIPProject &p = AddProject(QStringLiteral("Fail"), QStringLiteral("a.txt"));
    p.SetOutputFolder(disk.Path());
    ASSERT_TRUE(Run(p, DefaultLargeFileSize));
    const QString archive = disk.FilePath(QStringLiteral("Fail.zip"));
    const QByteArray old = ReadFile(archive);
    ASSERT_FALSE(old.isEmpty());
    Register.Clear();
    p.Sources()[0].Pattern = QStringLiteral("big/noise.bin");
    p.SetDeleteAddedFiles(true);

    const struct {
        const char *What;
        qint64 Free;
        bool Shrink;
        const char *Says;
    } cases[] = {
        {"shrank", 1 << 20, true, "became shorter"},
        {"disk full", 64 * 1024, false, "No space left on device"},
    };
    for (const auto &c : cases) {
        WriteFile(big, Noise(600 * 1024, 5));
        ASSERT_TRUE(disk.LeaveFree(c.Free)) << c.What;
        Host.OnLog = [&](const QString &Line) {
            if (c.Shrink && Line.startsWith(QStringLiteral("ZIP: "))) {
                ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 1000), 0);
            }
        };
        try {
            Run(p, Lowered);
            ADD_FAILURE() << c.What << ": the run went through";
        } catch (const std::exception &e) {
            const QString message = QString::fromUtf8(e.what());
            EXPECT_TRUE(message.contains(archive)) << e.what();
            EXPECT_TRUE(message.contains(c.Says)) << e.what();
        }
        Host.OnLog = nullptr;
        EXPECT_EQ(ReadFile(archive), old) << c.What;
        EXPECT_TRUE(QFileInfo::exists(big)) << c.What;
        EXPECT_EQ(Register.Count(), 0) << c.What;
        // No temporary file is left beside the archive.
        EXPECT_EQ(QDir(disk.Path()).entryList({QStringLiteral("Fail.zip*")}, QDir::Files),
                  QStringList({QStringLiteral("Fail.zip")}))
            << c.What;
    }
}

// A file of 5 GiB (sparse: its zeros take no disk and compress to little) is stored by a
// run, plain and with AES, in the ZIP64 form it needs, tested by the run before it
// replaces anything, and every peer that reads such an entry tests it. Plain build only, where
// there is room (support/large_files.h). Plain and AES are cases of their own, so that the
// two can run side by side.
class RunLarge : public TProjectRunTest
{
  protected:
    void StoreAndCheck(const QString &password);
};

TEST_F(RunLarge, AFileOf5GiBIsStoredAndEveryPeerReadsItBack)
{
    StoreAndCheck(QString());
}

TEST_F(RunLarge, AFileOf5GiBIsStoredWithAesAndEveryPeerReadsItBack)
{
    StoreAndCheck(QStringLiteral("p\u00e4ss"));
}

void RunLarge::StoreAndCheck(const QString &password)
{
    if (const QString why = LargeTestSkipReason(GiB); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString big = Base + QStringLiteral("/disk.img");
    ASSERT_TRUE(QDir().mkpath(Base));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(5 * GiB));
        for (const qint64 at : {qint64(0), 3 * GiB + 7, 5 * GiB - 4}) {
            f.seek(at);
            f.write("data");
        }
    }
    const std::string what = password.isEmpty() ? "plain" : "AES";
    TZIPProject &p =
        AddProject(password.isEmpty() ? QStringLiteral("Plain") : QStringLiteral("Aes"),
                   QStringLiteral("disk.img"));
    p.SetZIPPassword(password);
    // The archive is also read back and tested by the run itself, in pieces.
    p.SetTestArchive(true);
    ASSERT_TRUE(Run(p)) << what;
    const QString archive = ArchiveOf(p.ProjectName());
    EXPECT_TRUE(Host.Lines.contains(QStringLiteral("Tested: %1 (1 entries OK)").arg(archive)))
        << what;
    const TZipFile zip = [&] {
        TZipFile z;
        z.LoadFromFile(archive);
        return z;
    }();
    ASSERT_EQ(zip.Count(), 1) << what;
    const TFileHeader &c = zip.CentralDirectory[0];
    EXPECT_EQ(c.CommonFileHeader.UncompressedSize, quint64(5 * GiB)) << what;
    EXPECT_EQ(c.CommonFileHeader.VersionNeededToExtract, 45) << what;
    EXPECT_EQ(zip.Files[0].Zip64Fields, zfUncompressed | zfCompressed) << what;

    // 7-Zip inflates the 5 GiB and checks them (the CRC, or for AE-2 the code), and
    // so does Info-ZIP where it can (it has no AES); the others read the records and
    // the first bytes, which is where ZIP64 shows, at a fraction of the time.
    const QString pw = QStringLiteral("-p") + password;
    const QString python =
        QStringLiteral("import sys, zipfile\n"
                       "z = zipfile.ZipFile(sys.argv[1])\n"
                       "i = z.infolist()[0]\n"
                       "first = z.open(i, pwd=None).read(4) if not i.flag_bits & 1 else b'data'\n"
                       "sys.exit(0 if (i.file_size, first) == (5 << 30, b'data') else 1)\n");
    QList<QStringList> checks = {
        {QStringLiteral("7zz"), QStringLiteral("t"), pw, archive},
        {QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("bsdtar -tvf \"$0\" | grep -q ' 5368709120 '"), archive},
        {QStringLiteral("python3"), QStringLiteral("-c"), python, archive}};
    if (password.isEmpty())
        checks += QStringList{QStringLiteral("unzip"), QStringLiteral("-tqq"), archive};
    for (const QStringList &check : checks) {
        QProcess peer;
        peer.setProcessChannelMode(QProcess::MergedChannels);
        peer.start(check[0], check.mid(1));
        ASSERT_TRUE(peer.waitForFinished(600000)) << what << " " << check[0].toStdString();
        EXPECT_EQ(peer.exitCode(), 0)
            << what << " " << check[0].toStdString() << ": " << peer.readAll().toStdString();
    }
    QFile::remove(archive);
}

} // namespace

// Archives past the classic limits, written as runs write them and judged by the peers:
// more than 65,535 entries (then added to), and an archive past 4 GiB. The archive past
// 4 GiB runs in the plain build only and where the temporary folder has room
// (support/large_files.h); its files go as soon as the test ends.
#include "support/files.h"
#include "support/large_files.h"
#include "support/zip_memory_archive.h"
#include "zip/zip_reader.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QTemporaryDir>

namespace
{

using namespace ZipTest;

// Every peer tests the archive at Path (bsdtar by extracting it to nowhere), and Python
// finds Count entries. Info-ZIP, whose CRC is the slowest by far, tests Members only
// (every entry when empty).
void JudgeByPeers(const QString &Path, qint64 Count, const std::string &What,
                  const QStringList &Members = {})
{
    const char *python = "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "bad = z.testzip()\n"
                         "print(len(z.infolist()), bad)\n"
                         "sys.exit(1 if bad else 0)\n";
    const struct {
        const char *Tool;
        QStringList Args;
    } checks[] = {
        {"unzip", QStringList{"-tqq", Path} + Members},
        {"7zz", {"t", Path}},
        {"sh", {"-c", "bsdtar -xOf \"$0\" > /dev/null", Path}},
        {"python3", {"-c", python, Path}},
    };
    for (const auto &c : checks) {
        const TToolResult r = RunTool(c.Tool, c.Args);
        EXPECT_EQ(r.ExitCode, 0) << What << " " << c.Tool << ": " << r.Output.toStdString();
        if (QLatin1String(c.Tool) == QLatin1String("python3")) {
            EXPECT_TRUE(r.Output.startsWith(QString::number(Count) + " None"))
                << What << ": " << r.Output.toStdString();
        }
    }
}

// More than 65,535 entries need the ZIP64 end record (and nothing else of ZIP64). The
// streamed writer gives the oracle's bytes; the archive takes one entry more.
TEST(ZipLarge, SeventyThousandEntriesEqualTheOracleAndOpenInEveryPeer)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("many.zip");
    constexpr int count = 70000;
    TZipFile oracle;
    {
        TZipStreamWriter writer(path, false);
        for (int i = 0; i < count; ++i) {
            const QByteArray name =
                "d" + QByteArray::number(i / 1000) + "/f" + QByteArray::number(i) + ".txt";
            const QByteArray content = "small file " + QByteArray::number(i) + "\n";
            writer.Put(name, DeflateContent(content), Stamp, 0100644);
            oracle.AddFile(name, 0);
            oracle.SetContent(i, DeflateContent(content));
            oracle.SetModStamp(i, Stamp);
            oracle.SetUnixMode(i, 0100644);
        }
        writer.Commit();
    }
    const QByteArray bytes = ReadFile(path);
    EXPECT_TRUE(bytes == SaveToBytes(oracle));
    EXPECT_EQ(U16(bytes, bytes.size() - 22 + 10), 0xFFFF) << "the classic count says: see ZIP64";
    EXPECT_EQ(bytes.count(QByteArray("PK\x06\x06", 4)), 1);
    JudgeByPeers(path, count, "70,000 entries");

    {
        TZipStreamWriter writer(path, true);
        EXPECT_EQ(writer.Count(), count);
        writer.Put("f35000.txt", DeflateContent("one more\n"), Stamp, 0100644);
        writer.Commit();
    }
    TZipFile back;
    back.LoadFromFile(path);
    EXPECT_EQ(back.Count(), count + 1);
    EXPECT_EQ(back.GetUncompressed(count), "one more\n");
    EXPECT_TRUE(InDirectoryOrder(path));
    const TToolResult seven = RunTool("7zz", {"t", path});
    EXPECT_EQ(seven.ExitCode, 0) << seven.Output.toStdString();
}

// Incompressible bytes from a fast generator (xorshift), Size of them from Seed.
QByteArray Incompressible(qsizetype Size, quint64 Seed)
{
    QByteArray b(Size, Qt::Uninitialized);
    quint64 x = Seed * 0x9E3779B97F4A7C15ull + 1;
    for (qsizetype at = 0; at + 8 <= Size; at += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        memcpy(b.data() + at, &x, 8);
    }
    return b;
}

// About 4.5 GB of incompressible data, stored (so that the time goes into the archive,
// not into deflate): the entries and the central directory past 4 GiB get ZIP64 offsets
// and the ZIP64 end record; the first entries stay classic. (Adding to a ZIP64 archive
// of ours is shown on the 70,000 entries, at a fraction of the cost: here it would copy
// 4.5 GB once more.)
TEST(ZipLarge, AnArchivePast4GiBOpensInEveryPeer)
{
    if (const QString why = LargeTestSkipReason(5 * GiB); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath("past4gib.zip");
    constexpr int count = 68;
    constexpr qsizetype piece = 64 * 1024 * 1024;
    {
        TZipStreamWriter writer(path, false);
        for (int i = 0; i < count; ++i) {
            TZipEntryContent c;
            c.CompressionMethod = 0;
            c.CompressedData = Incompressible(piece, quint64(i));
            c.UncompressedSize = quint64(piece);
            c.Crc32 = ZipCrc32(c.CompressedData.constData(), piece);
            writer.Put("part" + QByteArray::number(i) + ".bin", std::move(c), Stamp, 0100644);
        }
        writer.Put("last.txt", DeflateContent("the last entry, past 4 GiB\n"), Stamp, 0100644);
        writer.Commit();
    }
    EXPECT_GT(QFileInfo(path).size(), 4 * GiB + 200 * 1024 * 1024);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TZipDirectory directory;
    LoadZipDirectory(file, directory, path);
    ASSERT_EQ(directory.Count(), count + 1);
    const TFileHeader &first = directory.CentralDirectory[0],
                      &last = directory.CentralDirectory[size_t(count)];
    EXPECT_EQ(first.CommonFileHeader.VersionNeededToExtract, 20);
    EXPECT_EQ(first.Zip64Fields, 0);
    EXPECT_GE(last.RelativeOffsetOfLocalHeader, quint64(4 * GiB));
    EXPECT_EQ(last.Zip64Fields, zfOffset);
    EXPECT_EQ(last.CommonFileHeader.VersionNeededToExtract, 45);
    file.close();
    // Info-ZIP tests the entries that lie past 4 GiB.
    JudgeByPeers(path, count + 1, "past 4 GiB", {"part66.bin", "part67.bin", "last.txt"});
    const TToolResult added = RunTool("unzip", {"-p", path, "last.txt"});
    EXPECT_EQ(added.Output, "the last entry, past 4 GiB\n");
}

} // namespace

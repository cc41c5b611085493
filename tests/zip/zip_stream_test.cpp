// The archive a run streams to its file: the same bytes as the in-memory container for
// the same entries, earlier entries' bytes kept when adding, and the old file untouched
// by anything that is not committed.
#include "support/small_disk.h"
#include "zip/zip_error.h"
#include "zip/zip_file.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

using namespace ZipTest;

struct TPut {
    QByteArray Name;
    QByteArray Data;
    quint32 Stamp;
    quint32 Mode;
};

QByteArray ReadFile(const QString &Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString &Path, const QByteArray &Bytes)
{
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

void PutAll(TZipStreamWriter &Writer, const QList<TPut> &Puts)
{
    for (const TPut &p : Puts)
        Writer.Put(p.Name, DeflateContent(p.Data), p.Stamp, p.Mode);
}

// What the run did before it streamed: the same calls on the in-memory container.
void PutAll(TZipFile &Zip, const QList<TPut> &Puts)
{
    for (const TPut &p : Puts) {
        int i = Zip.FindEntry(p.Name);
        if (i < 0) {
            Zip.AddFile(p.Name, 0);
            i = Zip.Count() - 1;
        }
        Zip.SetContent(i, DeflateContent(p.Data));
        Zip.SetModStamp(i, p.Stamp);
        if (p.Mode != 0)
            Zip.SetUnixMode(i, p.Mode);
    }
}

QStringList FolderEntries(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST(ZipStream, FreshArchiveEqualsTheContainersBytes)
{
    const quint32 stamp = 0x5A8C6000;
    struct {
        const char *What;
        QList<TPut> Puts;
    } cases[] = {
        {"no entries", {}},
        {"small entries with modes",
         {{"a.txt", "alpha", stamp, 0100644},
          {"dir/b.sh", "#!/bin/sh\n", stamp + 1, 0100755},
          {"empty", "", 0, 0}}},
        {"non-ASCII name", {{"f\xc3\xbcr/\xe2\x82\xac.txt", "euro", stamp, 0100600}}},
        // Larger than what is gathered before a write, and incompressible.
        {"large random entry after a small one",
         {{"s", "s", stamp, 0},
          {"big.bin", RandomBytes(700 * 1024, 7), stamp, 0100644},
          {"t", "t", stamp, 0}}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString streamed = dir.filePath("streamed.zip");
        TZipStreamWriter writer(streamed, true);
        PutAll(writer, c.Puts);
        writer.Commit();

        TZipFile zip;
        PutAll(zip, c.Puts);
        zip.SaveToFile(dir.filePath("container.zip"));
        EXPECT_TRUE(ReadFile(streamed) == ReadFile(dir.filePath("container.zip"))) << c.What;

        TZipFile back;
        back.LoadFromFile(streamed);
        ASSERT_EQ(back.Count(), c.Puts.size()) << c.What;
        for (int i = 0; i < back.Count(); ++i)
            EXPECT_TRUE(back.GetUncompressed(i) == c.Puts[i].Data) << c.What << " entry " << i;
        EXPECT_EQ(FolderEntries(dir.path()), QStringList({"container.zip", "streamed.zip"}))
            << c.What;
    }
}

// An archive of another tool's making: bytes before the first entry, a comment, a
// stored entry and extra fields, all of which an update keeps.
TZipFile OldArchive()
{
    TZipFileEx zip = MakeArchive(
        {{"a.txt", "first"}, {"b.txt", "second"}, {"c.bin", RandomBytes(300 * 1024, 3)}});
    zip.Files[0].extrafield = QByteArray("\xfe\xca\x02\x00xy", 6);
    zip.CentralDirectory[0].extrafield = zip.Files[0].extrafield;
    zip.Files[0].CommonFileHeader.ExtraFieldLength = 6;
    zip.CentralDirectory[0].CommonFileHeader.ExtraFieldLength = 6;
    zip.CentralDirectory[1].fileComment = "kept comment";
    zip.Preamble = "#!stub\n";
    zip.ZipFileComment = "archive comment";
    return zip;
}

TEST(ZipStream, AddingKeepsEarlierEntriesAndReplacesInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.zip");
    TZipFile old = OldArchive();
    old.SaveToFile(path);
    TZipFile before;
    before.LoadFromFile(path);

    TZipStreamWriter writer(path, true);
    EXPECT_EQ(writer.Count(), 3);
    writer.Put("B.TXT", DeflateContent("new second"), 0x5A8C6000,
               0100644); // same entry, case aside
    writer.Put("d.txt", DeflateContent("fourth"), 0x5A8C6000, 0);
    writer.Commit();

    TZipFile after;
    after.LoadFromFile(path);
    ASSERT_EQ(after.Count(), 4);
    for (int i : {0, 2}) {
        const TLocalFile &was = before.Files[size_t(i)], &is = after.Files[size_t(i)];
        EXPECT_TRUE(is.CompressedData == was.CompressedData) << "entry " << i;
        EXPECT_TRUE(is.extrafield == was.extrafield) << "entry " << i;
        EXPECT_EQ(is.CommonFileHeader.Crc32, was.CommonFileHeader.Crc32);
        EXPECT_EQ(is.CommonFileHeader.LastModFileTimeDate,
                  was.CommonFileHeader.LastModFileTimeDate);
    }
    EXPECT_EQ(after.GetName(1), QByteArray("b.txt"));
    EXPECT_EQ(after.GetUncompressed(1), QByteArray("new second"));
    EXPECT_EQ(after.GetName(3), QByteArray("d.txt"));
    EXPECT_EQ(after.GetUncompressed(3), QByteArray("fourth"));
    EXPECT_EQ(after.Preamble, QByteArray("#!stub\n"));
    EXPECT_EQ(after.ZipFileComment, QByteArray("archive comment"));
    EXPECT_TRUE(after.CentralDirectory[1].fileComment.isEmpty()); // it described the old content

    // An update that adds nothing writes back the archive as the container would.
    TZipStreamWriter({path, true}).Commit();
    TZipFile again;
    again.LoadFromFile(path);
    EXPECT_TRUE(ReadFile(path) == SaveToBytes(again));

    const TToolResult unzip = RunTool("unzip", {"-t", path});
    EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output.toStdString();
    const TToolResult seven = RunTool("7zz", {"t", path});
    EXPECT_EQ(seven.ExitCode, 0) << seven.Output.toStdString();
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"}));
}

TEST(ZipStream, NothingUncommittedReachesTheArchive)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.zip");
    OldArchive().SaveToFile(path);
    const QByteArray original = ReadFile(path);
    {
        TZipStreamWriter fresh(path, false);
        EXPECT_EQ(fresh.Count(), 0);
        fresh.Put("x", DeflateContent("x"), 0, 0);
    }
    {
        TZipStreamWriter kept(path, true);
        kept.Put("y", DeflateContent(RandomBytes(400 * 1024)), 0, 0);
    }
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"}));

    // Nothing is left behind when the old archive cannot be read either.
    WriteFile(dir.filePath("bad.zip"), "not an archive at all, not even close");
    EXPECT_THROW(TZipStreamWriter(dir.filePath("bad.zip"), true), EZipFileError);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"bad.zip", "old.zip"}));
}

TEST(ZipStream, FullDiskFailsNamingTheArchiveAndKeepsTheOldOne)
{
    TSmallDisk disk(1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    const QString path = disk.FilePath("old.zip");
    OldArchive().SaveToFile(path);
    const QByteArray original = ReadFile(path);
    disk.LeaveFree(64 * 1024);

    // Either the new data or the copy of the kept entries finds the disk full.
    try {
        TZipStreamWriter writer(path, true);
        writer.Put("big.bin", DeflateContent(RandomBytes(200 * 1024, 9)), 0, 0);
        writer.Commit();
        ADD_FAILURE() << "a full disk was not reported";
    } catch (const EZipFileError &e) {
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains("No space left on device")) << e.what();
    }
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_TRUE(FolderEntries(disk.Path()).contains("old.zip"));
    EXPECT_EQ(FolderEntries(disk.Path()).filter("old.zip").size(), 1);
}

} // namespace

// The archive a run streams to its file: the same bytes as the in-memory container for
// the same entries, earlier entries' bytes kept when adding, and the old file untouched
// by anything that is not committed.
#include "support/expect_error.h"
#include "support/files.h"
#include "support/small_disk.h"
#include "support/zip_memory_archive.h"
#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace
{

using namespace ZipTest;

struct TPut {
    QByteArray Name;
    QByteArray Data;
    quint32 Stamp;
    quint32 Mode;
};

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

// Write must fail for want of room, with an error that names Archive and says so.
template <class F> void ExpectDiskFullNamed(const QString &Archive, F &&Write)
{
    const QString message = ErrorMessage<EZipFileError>(std::forward<F>(Write));
    EXPECT_TRUE(message.contains(Archive)) << message.toStdString();
    EXPECT_TRUE(message.contains("No space left on device")) << message.toStdString();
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
    writer.Put("b.txt", DeflateContent("new second"), 0x5A8C6000, 0100644);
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
    ExpectDiskFullNamed(path, [&] {
        TZipStreamWriter writer(path, true);
        writer.Put("big.bin", DeflateContent(RandomBytes(200 * 1024, 9)), 0, 0);
        writer.Commit();
    });
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_TRUE(FolderEntries(disk.Path()).contains("old.zip"));
    EXPECT_EQ(FolderEntries(disk.Path()).filter("old.zip").size(), 1);
}

// ---- Entries streamed from their source --------------------------------------------

// A source that hands out Good bytes, then fails as a disk failing in the middle of a
// file does, or with Ends, ends as a file cut short while it is read.
class TFailingSource : public QIODevice
{
  public:
    explicit TFailingSource(qint64 Good, bool Ends = false) : FGood(Good), FEnds(Ends)
    {
        open(QIODevice::ReadOnly);
    }

  protected:
    qint64 readData(char *Data, qint64 Max) override
    {
        if (FDone >= FGood && FEnds)
            return 0;
        if (FDone >= FGood) {
            setErrorString("Input/output error");
            return -1;
        }
        const qint64 n = std::min(Max, FGood - FDone);
        std::memset(Data, 'x', size_t(n));
        FDone += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    qint64 FGood;
    bool FEnds;
    qint64 FDone = 0;
};

// Text that deflates well but not trivially, Size bytes long.
QByteArray Compressible(qsizetype Size)
{
    QByteArray b;
    b.reserve(Size + 64);
    for (int line = 0; b.size() < Size; ++line)
        b += "line " + QByteArray::number(line) + " of a log that goes on and on\n";
    b.truncate(Size);
    return b;
}

void PutStreamed(TZipStreamWriter &Writer, const QByteArray &Name, const QByteArray &Data,
                 TAesEntryKeys *Keys, quint32 Stamp, quint32 Mode)
{
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    Writer.PutStreamed(Name, source, Data.size(), "source file", Keys, Stamp, Mode);
}

// The whole-entry path for the same file.
void PutWhole(TZipStreamWriter &Writer, const QByteArray &Name, const QByteArray &Data,
              TAesEntryKeys *Keys, quint32 Stamp, quint32 Mode)
{
    TZipEntryContent content = DeflateContent(Data);
    if (Keys) {
        ASSERT_TRUE(EncryptContent(content, *Keys));
    }
    Writer.Put(Name, std::move(content), Stamp, Mode);
}

// Entry I's content by the tree's own reader: decrypted with Password when it is AES,
// inflated and checked against Crc (AE-2 entries store none).
std::optional<QByteArray> ContentOf(const TZipFile &Zip, int I, const QByteArray &Password,
                                    quint32 Crc)
{
    const TLocalFile &l = Zip.Files[size_t(I)];
    TZipEntryContent content;
    content.CompressedData = l.CompressedData;
    content.UncompressedSize = l.CommonFileHeader.UncompressedSize;
    content.Crc32 = Crc;
    if (l.CommonFileHeader.CompressionMethod == 99) {
        QByteArray stored = l.CompressedData;
        QBuffer in(&stored), out(&content.CompressedData);
        in.open(QIODevice::ReadOnly);
        content.CompressedData.clear();
        out.open(QIODevice::WriteOnly);
        TEncryption crypt(Password, AesEntry::BufferSize, AesEntry::KeyModeAes256);
        if (!crypt.DecryptStream(in, &out, stored.size()))
            return std::nullopt;
    }
    TZipFile one;
    one.AddFile("x", 0);
    one.SetContent(0, std::move(content));
    return one.GetUncompressed(0);
}

// Everything of two records but the data's length and bytes.
void ExpectSameRecords(const TZipFile &A, const TZipFile &B, int I, const std::string &What)
{
    const TLocalFile &la = A.Files[size_t(I)], &lb = B.Files[size_t(I)];
    const TFileHeader &ca = A.CentralDirectory[size_t(I)], &cb = B.CentralDirectory[size_t(I)];
    for (const auto &[a, b] : {std::pair{&la.CommonFileHeader, &lb.CommonFileHeader},
                               std::pair{&ca.CommonFileHeader, &cb.CommonFileHeader}}) {
        EXPECT_EQ(a->VersionNeededToExtract, b->VersionNeededToExtract) << What;
        EXPECT_EQ(a->GeneralPurposeBitFlag, b->GeneralPurposeBitFlag) << What;
        EXPECT_EQ(a->CompressionMethod, b->CompressionMethod) << What;
        EXPECT_EQ(a->LastModFileTimeDate, b->LastModFileTimeDate) << What;
        EXPECT_EQ(a->Crc32, b->Crc32) << What;
        EXPECT_EQ(a->UncompressedSize, b->UncompressedSize) << What;
    }
    EXPECT_EQ(la.filename, lb.filename) << What;
    EXPECT_EQ(la.extrafield, lb.extrafield) << What;
    EXPECT_EQ(ca.extrafield, cb.extrafield) << What;
    EXPECT_EQ(ca.VersionMadeBy, cb.VersionMadeBy) << What;
    EXPECT_EQ(ca.ExternalFileAttributes, cb.ExternalFileAttributes) << What;
    EXPECT_EQ(ca.InternalFileAttributes, cb.InternalFileAttributes) << What;
    EXPECT_EQ(la.CommonFileHeader.CompressedSize, quint32(la.CompressedData.size())) << What;
}

TEST(ZipStreamStreamed, RecordsEqualTheWholeEntrysAndTheContentComesBack)
{
    const quint32 stamp = 0x5A8C6000;
    struct {
        const char *What;
        QByteArray Name;
        QByteArray Data;
        QByteArray Password;
        quint32 Mode;
    } cases[] = {
        {"small text", "a.txt", "hello, hello, hello", "", 0100644},
        // Several read pieces and several output buffers.
        {"3 MiB of text", "logs/big.log", Compressible(3 * 1024 * 1024 + 17), "", 0100600},
        // Deflate cannot shrink it; the entry stays deflated, as the whole path keeps it.
        {"incompressible", "r.bin", RandomBytes(2 * 1024 * 1024 + 5, 11), "", 0100755},
        {"empty", "empty", "", "", 0100644},
        {"non-ASCII name", "f\xc3\xbcr.txt", "euro", "", 0},
        {"AES text", "s/big.log", Compressible(3 * 1024 * 1024 + 1), "p\xc3\xa4ss", 0100644},
        {"AES incompressible", "s/r.bin", RandomBytes(1024 * 1024 + 3, 12), "pw", 0100644},
        {"AES empty", "s/empty", "", "pw", 0100644},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        std::optional<TAesEntryKeys> keys;
        if (!c.Password.isEmpty())
            keys.emplace(c.Password);
        TAesEntryKeys *k = keys ? &*keys : nullptr;
        // Between two whole entries, so that offsets after the streamed one count too.
        const QString streamedPath = dir.filePath("streamed.zip");
        TZipStreamWriter streamed(streamedPath, false);
        PutWhole(streamed, "before", "b", nullptr, stamp, 0);
        PutStreamed(streamed, c.Name, c.Data, k, stamp + 2, c.Mode);
        PutWhole(streamed, "after", "a", nullptr, stamp, 0);
        streamed.Commit();
        const QString wholePath = dir.filePath("whole.zip");
        TZipStreamWriter whole(wholePath, false);
        PutWhole(whole, "before", "b", nullptr, stamp, 0);
        PutWhole(whole, c.Name, c.Data, k, stamp + 2, c.Mode);
        PutWhole(whole, "after", "a", nullptr, stamp, 0);
        whole.Commit();

        TZipFile a, b;
        a.LoadFromFile(streamedPath);
        b.LoadFromFile(wholePath);
        ASSERT_EQ(a.Count(), 3) << c.What;
        for (int i = 0; i < 3; ++i)
            ExpectSameRecords(a, b, i, c.What);
        EXPECT_EQ(a.GetUncompressed(2), QByteArray("a")) << c.What;
        EXPECT_EQ(ContentOf(a, 1, c.Password, ZipCrc32(c.Data.constData(), c.Data.size())), c.Data)
            << c.What;
        if (c.Password.isEmpty()) {
            EXPECT_EQ(a.Files[1].CommonFileHeader.CompressionMethod, 8) << c.What;
            // Deflate's worst case is a few bytes per 16 KiB: never a second copy.
            EXPECT_LE(a.Files[1].CompressedData.size(), c.Data.size() + c.Data.size() / 1000 + 8)
                << c.What;
        } else {
            EXPECT_EQ(ContentOf(a, 1, "wrong", 0), std::nullopt) << c.What;
        }
        if (c.Data.isEmpty() && c.Password.isEmpty()) {
            EXPECT_TRUE(ReadFile(streamedPath) == ReadFile(wholePath)) << c.What;
        }
    }
}

TEST(ZipStreamStreamed, ReplacingAnEntryKeepsItsPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("old.zip");
    OldArchive().SaveToFile(path);
    const QByteArray data = Compressible(1536 * 1024);
    {
        TZipStreamWriter writer(path, true);
        PutStreamed(writer, "b.txt", data, nullptr, 0x5A8C6000, 0100644);
        writer.Commit();
    }
    TZipFile after;
    after.LoadFromFile(path);
    ASSERT_EQ(after.Count(), 3);
    EXPECT_EQ(after.GetName(1), QByteArray("b.txt"));
    EXPECT_TRUE(after.GetUncompressed(1) == data);
    EXPECT_EQ(after.GetUncompressed(0), QByteArray("first"));
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"}));
}

TEST(ZipStreamStreamed, AFailingSourceNamesBothFilesAndKeepsTheOldArchive)
{
    constexpr qint64 mib = 1024 * 1024;
    struct {
        const char *What;
        std::function<std::unique_ptr<QIODevice>()> Source;
        qint64 Size;
        const char *Says;
    } cases[] = {
        {"read error mid-file", [] { return std::make_unique<TFailingSource>(3 * mib / 2); },
         4 * mib, "Input/output error"},
        {"shrank while read", [] { return std::make_unique<TFailingSource>(4 * mib, true); },
         5 * mib, "became shorter"},
        {"a file of 4 GiB failing at once", [] { return std::make_unique<TFailingSource>(0); },
         0xFFFFFFFFLL, "Input/output error"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.zip");
        OldArchive().SaveToFile(path);
        const QByteArray original = ReadFile(path);
        try {
            TZipStreamWriter writer(path, true);
            writer.PutStreamed("big", *c.Source(), c.Size, "/data/big", nullptr, 0, 0);
            writer.Commit();
            ADD_FAILURE() << c.What << ": no error";
        } catch (const EZipFileError &e) {
            EXPECT_TRUE(e.Message().contains(path)) << c.What << ": " << e.what();
            EXPECT_TRUE(e.Message().contains("\"/data/big\"")) << c.What << ": " << e.what();
            EXPECT_TRUE(e.Message().contains(c.Says)) << c.What << ": " << e.what();
        }
        EXPECT_TRUE(ReadFile(path) == original) << c.What;
        EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"})) << c.What;
    }
}

// A file that grows while it is read is stored as it was when its size was taken.
TEST(ZipStreamStreamed, BytesAppendedDuringTheReadAreNotTaken)
{
    QTemporaryDir dir;
    const QByteArray data = Compressible(2 * 1024 * 1024);
    QByteArray grown = data + "appended later";
    QBuffer source(&grown);
    source.open(QIODevice::ReadOnly);
    TZipStreamWriter writer(dir.filePath("a.zip"), false);
    writer.PutStreamed("log", source, data.size(), "log", nullptr, 0, 0);
    writer.Commit();
    TZipFile zip;
    zip.LoadFromFile(dir.filePath("a.zip"));
    EXPECT_TRUE(zip.GetUncompressed(0) == data);
}

TEST(ZipStreamStreamed, FullDiskFailsNamingTheArchiveAndKeepsTheOldOne)
{
    TSmallDisk disk(2 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    const QString path = disk.FilePath("old.zip");
    OldArchive().SaveToFile(path);
    const QByteArray original = ReadFile(path);
    ASSERT_TRUE(disk.LeaveFree(512 * 1024));
    ExpectDiskFullNamed(path, [&] {
        TZipStreamWriter writer(path, true);
        PutStreamed(writer, "big.bin", RandomBytes(1024 * 1024, 5), nullptr, 0, 0);
        writer.Commit();
    });
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_EQ(FolderEntries(disk.Path()).filter("old.zip").size(), 1);
}

TEST(ZipStreamStreamed, PeersOpenArchivesWithStreamedEntries)
{
    QTemporaryDir dir;
    const QByteArray text = Compressible(5 * 1024 * 1024 + 99);
    const QByteArray noise = RandomBytes(3 * 1024 * 1024, 21);
    const QString plain = dir.filePath("plain.zip");
    const QString aes = dir.filePath("aes.zip");
    {
        TZipStreamWriter writer(plain, false);
        PutStreamed(writer, "text.log", text, nullptr, 0x5A8C6000, 0100644);
        PutWhole(writer, "small.txt", "small", nullptr, 0x5A8C6000, 0100644);
        PutStreamed(writer, "noise.bin", noise, nullptr, 0x5A8C6000, 0100644);
        writer.Commit();
        TAesEntryKeys keys("secret");
        TZipStreamWriter encrypted(aes, false);
        PutStreamed(encrypted, "text.log", text, &keys, 0x5A8C6000, 0100644);
        PutStreamed(encrypted, "noise.bin", noise, &keys, 0x5A8C6000, 0100644);
        encrypted.Commit();
    }
    const struct {
        const char *Tool;
        QStringList Args;
    } checks[] = {
        {"unzip", {"-t", plain}},
        {"7zz", {"t", plain}},
        {"python3",
         {"-c",
          "import sys, zipfile\n"
          "sys.exit(1 if zipfile.ZipFile(sys.argv[1]).testzip() else 0)\n",
          plain}},
        {"7zz", {"t", "-psecret", aes}},
    };
    for (const auto &c : checks) {
        const TToolResult r = RunTool(c.Tool, c.Args);
        EXPECT_EQ(r.ExitCode, 0) << c.Tool << ": " << r.Output.toStdString();
    }
    const TToolResult wrong = RunTool("7zz", {"t", "-pwrong", aes});
    EXPECT_NE(wrong.ExitCode, 0) << wrong.Output.toStdString();

    QTemporaryDir out;
    const TToolResult bsd = RunTool("bsdtar", {"-xf", plain, "-C", out.path()});
    EXPECT_EQ(bsd.ExitCode, 0) << bsd.Output.toStdString();
    EXPECT_TRUE(ReadFile(out.filePath("text.log")) == text);
    EXPECT_TRUE(ReadFile(out.filePath("noise.bin")) == noise);
}

} // namespace

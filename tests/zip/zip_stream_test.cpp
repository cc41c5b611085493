// The archive a run streams to its file: the same bytes as the in-memory container for
// the same entries, earlier entries' bytes kept when adding, and the old file untouched
// by anything that is not committed.
#include "support/expect_error.h"
#include "support/files.h"
#include "support/peer_checks.h"
#include "support/small_disk.h"
#include "support/zip_memory_archive.h"
#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_reader.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <iostream>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Records of many small entries fill what is gathered before a write several
        // times over, and the directory grows past several steps.
        {"thousands of small entries",
         [] {
             QList<TPut> puts;
             for (int i = 0; i < 5000; ++i)
                 puts.append({"small/" + QByteArray::number(i) + ".bin",
                              RandomBytes(90, quint32(i)), stamp + quint32(i % 7), 0100644});
             return puts;
         }()},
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
    TZipStreamWriter(path, true).Commit();
    TZipFile again;
    again.LoadFromFile(path);
    EXPECT_TRUE(ReadFile(path) == SaveToBytes(again));

    if (PeerChecksWanted()) {
        const TToolResult unzip = RunTool("unzip", {"-t", path});
        EXPECT_EQ(unzip.ExitCode, 0) << unzip.Output.toStdString();
        const TToolResult seven = RunTool("7zz", {"t", path});
        EXPECT_EQ(seven.ExitCode, 0) << seven.Output.toStdString();
    }
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"}));
}

// The places of the entries of the archive at Path, in the order of its directory.
std::vector<TZipEntryPlace> PlacesOf(const QString &Path)
{
    QFile file(Path);
    TZipDirectory directory;
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << Path.toStdString();
    return LoadZipDirectory(file, directory, Path);
}

// Whatever order a run puts its entries in, the data lies in the order of the directory
// afterwards: the unchanged run at the start as it lay, each replaced entry in its place,
// then the new ones.
TEST(ZipStream, UpdatesLayTheDataOutInTheDirectorysOrder)
{
    const QList<QByteArray> old = {"a", "b", "c", "d"};
    const struct {
        const char *Name;
        QList<QPair<QByteArray, QByteArray>> Puts; // name, content
        QList<QPair<QByteArray, QByteArray>> Entries;
        int UnchangedRun; // leading entries whose bytes and places stay
    } cases[] = {
        {"nothing put", {}, {{"a", "old a"}, {"b", "old b"}, {"c", "old c"}, {"d", "old d"}}, 4},
        {"new entries only",
         {{"e", "new e"}, {"f", "new f"}},
         {{"a", "old a"},
          {"b", "old b"},
          {"c", "old c"},
          {"d", "old d"},
          {"e", "new e"},
          {"f", "new f"}},
         4},
        {"the last entry replaced",
         {{"d", "new d"}},
         {{"a", "old a"}, {"b", "old b"}, {"c", "old c"}, {"d", "new d"}},
         3},
        {"replacements in order, new entries between them",
         {{"b", "new b"}, {"e", "new e"}, {"d", "new d"}, {"f", "new f"}},
         {{"a", "old a"},
          {"b", "new b"},
          {"c", "old c"},
          {"d", "new d"},
          {"e", "new e"},
          {"f", "new f"}},
         1},
        {"replacements against the order",
         {{"d", "new d"}, {"c", "new c"}, {"a", "new a"}},
         {{"a", "new a"}, {"b", "old b"}, {"c", "new c"}, {"d", "new d"}},
         0},
        {"an entry replaced twice",
         {{"b", "new b"}, {"c", "new c"}, {"b", "newer b"}},
         {{"a", "old a"}, {"b", "newer b"}, {"c", "new c"}, {"d", "old d"}},
         1},
        {"a new entry put twice around a replacement",
         {{"e", "new e"}, {"b", "new b"}, {"e", "newer e"}},
         {{"a", "old a"}, {"b", "new b"}, {"c", "old c"}, {"d", "old d"}, {"e", "newer e"}},
         1},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.zip");
        {
            TZipStreamWriter first(path, false);
            for (const QByteArray &name : old)
                first.Put(name, DeflateContent("old " + name), 0x5A8C6000, 0100644);
            first.Commit();
        }
        const QByteArray before = ReadFile(path);
        const std::vector<TZipEntryPlace> oldPlaces = PlacesOf(path);
        {
            TZipStreamWriter writer(path, true);
            for (const auto &put : c.Puts)
                writer.Put(put.first, DeflateContent(put.second), 0x5A8C6000, 0100644);
            writer.Commit();
        }
        TZipFile after;
        after.LoadFromFile(path);
        ASSERT_EQ(after.Count(), c.Entries.size()) << c.Name;
        for (int i = 0; i < after.Count(); ++i) {
            EXPECT_EQ(after.GetName(i), c.Entries[i].first) << c.Name << " entry " << i;
            EXPECT_EQ(after.GetUncompressed(i), c.Entries[i].second) << c.Name << " entry " << i;
        }
        EXPECT_TRUE(InDirectoryOrder(path)) << c.Name;
        const std::vector<TZipEntryPlace> places = PlacesOf(path);
        const qint64 run = c.UnchangedRun ? oldPlaces[size_t(c.UnchangedRun - 1)].End : 0;
        EXPECT_TRUE(ReadFile(path).left(run) == before.left(run)) << c.Name;
        if (c.UnchangedRun < old.size() && c.UnchangedRun < after.Count()) {
            EXPECT_NE(EntryBytes(path)[size_t(c.UnchangedRun)],
                      before.mid(oldPlaces[size_t(c.UnchangedRun)].Start,
                                 oldPlaces[size_t(c.UnchangedRun)].End -
                                     oldPlaces[size_t(c.UnchangedRun)].Start))
                << c.Name << ": the run ends at the first changed entry";
        }
        EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"})) << c.Name;
        const TToolResult unzip = RunTool("unzip", {"-tq", path});
        EXPECT_EQ(unzip.ExitCode, 0) << c.Name << ": " << unzip.Output.toStdString();
    }
}

// Another tool may hold a name twice ("\" and "/" count as one): every entry of that name
// gives way to one entry with the new content, in the place of the first, so that every
// peer extracts the new content; names of other letter case are other entries.
TEST(ZipStream, ANameHeldTwiceIsReplacedAsAWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("twice.zip");
    MakeArchive({{"doc.txt", "first"},
                 {"x.txt", "x"},
                 {"doc.txt", "second"},
                 {"DOC.TXT", "upper"},
                 {"dir\\doc.txt", "back"},
                 {"dir/doc.txt", "forward"}})
        .SaveToFile(path);
    {
        TZipStreamWriter writer(path, true);
        writer.Put("doc.txt", DeflateContent("new"), 0x5A8C6000, 0100644);
        writer.Put("dir/doc.txt", DeflateContent("new in dir"), 0x5A8C6000, 0100644);
        writer.Commit();
    }
    TZipFile after;
    after.LoadFromFile(path);
    ASSERT_EQ(after.Count(), 4);
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"doc.txt", "new"}, {"x.txt", "x"}, {"DOC.TXT", "upper"}, {"dir\\doc.txt", "new in dir"}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(after.GetName(i), expected[i].first) << i;
        EXPECT_EQ(after.GetUncompressed(i), expected[i].second) << i;
    }
    EXPECT_TRUE(InDirectoryOrder(path));
    const struct {
        const char *Tool;
        QStringList Args;
    } readers[] = {
        {"unzip", {"-p", path, "doc.txt"}},
        {"7zz", {"e", "-so", path, "doc.txt"}},
        {"bsdtar", {"-xOf", path, "doc.txt"}},
        {"python3",
         {"-c",
          "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("
          "'doc.txt').decode())",
          path}},
    };
    for (const auto &r : readers) {
        const TToolResult got = RunTool(r.Tool, r.Args);
        EXPECT_EQ(got.ExitCode, 0) << r.Tool << ": " << got.Output.toStdString();
        EXPECT_TRUE(got.Output.endsWith("new")) << r.Tool << ": " << got.Output.toStdString();
    }
}

// An archive stored inside another file (a made-up outer format: a header of 73 bytes
// before it, 118 bytes after it) is not updated, so the outer file keeps its rest; zero
// padding after an archive is left out, and counted.
TEST(ZipStream, BytesAfterAnArchiveRefuseTheUpdateAndZeroPaddingIsDropped)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("outer.bin");
    TZipFile inner;
    inner.AddFile("member.txt", 0);
    TZipEntryContent stored;
    stored.CompressionMethod = 0;
    stored.CompressedData = "stored member\n";
    stored.UncompressedSize = 14;
    stored.Crc32 = ZipCrc32("stored member\n", 14);
    inner.SetContent(0, stored);
    const QByteArray zip = SaveToBytes(inner);
    const QByteArray outer = RandomBytes(73, 5) + zip + RandomBytes(117, 6) + "\x01";
    WriteFile(path, outer);
    const QString message =
        ErrorMessage<EZipFileError>([&] { TZipStreamWriter writer(path, true); });
    EXPECT_EQ(message, "Cannot update \"" + path + "\": 118 bytes follow the end of the archive.");
    EXPECT_TRUE(ReadFile(path) == outer);
    EXPECT_EQ(FolderEntries(dir.path()), QStringList({"outer.bin"}));

    WriteFile(path, zip + QByteArray(10240 - zip.size(), '\0'));
    {
        TZipStreamWriter writer(path, true);
        EXPECT_EQ(writer.Directory().ZeroPadding, 10240 - zip.size());
        writer.Put("added.txt", DeflateContent("added"), 0x5A8C6000, 0100644);
        writer.Commit();
    }
    TZipFile after;
    after.LoadFromFile(path);
    EXPECT_EQ(after.ZeroPadding, 0);
    EXPECT_EQ(after.Count(), 2);
    EXPECT_EQ(after.GetUncompressed(0), "stored member\n");
}

// An entry as another tool may write it, stored: each record's own name, extra field
// and flags, zero CRC and sizes in the local header, a signed data descriptor.
struct TRawEntry {
    QByteArray LocalName, CentralName, LocalExtra, CentralExtra, Data;
    quint16 LocalFlags = 0, CentralFlags = 0;
    bool ZeroLocalValues = false;
    bool Descriptor = false;
};

QByteArray RawArchive(const QList<TRawEntry> &Entries)
{
    QByteArray out, central;
    const auto u16 = [](QByteArray &To, quint16 V) { To.append(reinterpret_cast<char *>(&V), 2); };
    const auto u32 = [](QByteArray &To, quint32 V) { To.append(reinterpret_cast<char *>(&V), 4); };
    for (const TRawEntry &e : Entries) {
        const quint32 offset = quint32(out.size()), size = quint32(e.Data.size());
        const quint32 crc = ZipCrc32(e.Data.constData(), e.Data.size());
        u32(out, 0x04034B50);
        u16(out, 20);
        u16(out, e.LocalFlags);
        u16(out, 0);
        u32(out, 0x58A16C21);
        for (const quint32 v : {crc, size, size})
            u32(out, e.ZeroLocalValues ? 0 : v);
        u16(out, quint16(e.LocalName.size()));
        u16(out, quint16(e.LocalExtra.size()));
        out += e.LocalName + e.LocalExtra + e.Data;
        if (e.Descriptor)
            for (const quint32 v : {0x08074B50u, crc, size, size})
                u32(out, v);
        u32(central, 0x02014B50);
        u16(central, 20);
        u16(central, 20);
        u16(central, e.CentralFlags);
        u16(central, 0);
        u32(central, 0x58A16C21);
        for (const quint32 v : {crc, size, size})
            u32(central, v);
        u16(central, quint16(e.CentralName.size()));
        u16(central, quint16(e.CentralExtra.size()));
        for (int i = 0; i < 4; ++i)
            u16(central, 0); // comment, disk, internal attributes, half the external ones
        u16(central, 0);
        u32(central, offset);
        central += e.CentralName + e.CentralExtra;
    }
    const quint32 start = quint32(out.size());
    out += central;
    u32(out, 0x06054B50);
    u32(out, 0);
    u16(out, quint16(Entries.size()));
    u16(out, quint16(Entries.size()));
    u32(out, quint32(central.size()));
    u32(out, start);
    u16(out, 0);
    return out;
}

// The Unicode path field (0x7075) of a record named Name: the UTF-8 name Path.
QByteArray UnicodePathField(const QByteArray &Name, const QByteArray &Path)
{
    QByteArray f("\x75\x70\0\0\x01", 5);
    PutU16(f, 2, quint16(5 + Path.size()));
    const quint32 crc = ZipCrc32(Name.constData(), Name.size());
    f.append(reinterpret_cast<const char *>(&crc), 4);
    return f + Path;
}

// The local header and central record of an entry may differ where the format lets
// them: such entries load, are kept byte for byte when others are added, and are found
// by the name other tools show. A real contradiction is refused.
TEST(ZipStream, RecordsThatDifferWhereTheFormatAllowsAreKeptByteForByte)
{
    const QByteArray utf8 = "File 2 - \xc3\xa9.txt", cp437 = "File 2 - \x82.txt",
                     latin1 = "File 2 - \xe9.txt";
    const QByteArray ut13("UT\x09\x00\x03\x21\x6c\xa1\x58\x21\x6c\xa1\x58", 13),
        ut5("UT\x05\x00\x03\x21\x6c\xa1\x58", 9),
        ux("ux\x0b\x00\x01\x04\xe8\x03\0\0\x04\xe8\x03\0\0", 15);
    const struct {
        const char *Name;
        TRawEntry Entry;
        QByteArray FoundAs; // the name a run finds it by
        const char *Refusal;
    } cases[] = {
        {"names in two code pages with Unicode path fields",
         {cp437, latin1, UnicodePathField(cp437, utf8), UnicodePathField(latin1, utf8), "accent"},
         utf8,
         nullptr},
        {"a Unicode path field in the central record only",
         {utf8, latin1, {}, UnicodePathField(latin1, utf8), "accent"},
         utf8,
         nullptr},
        {"zero CRC and sizes before a data descriptor",
         {"d.txt", "d.txt", {}, {}, "descriptor data", 8, 8, true, true},
         "d.txt",
         nullptr},
        {"other extra fields in each record",
         {"x.txt", "x.txt", ut13 + ux, ut5, "extra fields"},
         "x.txt",
         nullptr},
        {"a Unicode path field naming another file",
         {cp437, latin1, UnicodePathField(cp437, "other.txt"), UnicodePathField(latin1, utf8),
          "accent"},
         {},
         "disagree"},
        {"the descriptor flag in the local header only",
         {"d.txt", "d.txt", {}, {}, "descriptor data", 8, 0, true, true},
         {},
         "disagree"},
        {"zero sizes without a data descriptor",
         {"d.txt", "d.txt", {}, {}, "descriptor data", 0, 0, true, false},
         {},
         "disagree"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("other.zip");
        const QByteArray original = RawArchive({c.Entry, {"y.txt", "y.txt", {}, {}, "y"}});
        WriteFile(path, original);
        if (c.Refusal) {
            const QString message =
                ErrorMessage<EZipFileError>([&] { TZipStreamWriter writer(path, true); });
            EXPECT_TRUE(message.contains(c.Refusal)) << c.Name << ": " << message.toStdString();
            EXPECT_TRUE(ReadFile(path) == original) << c.Name;
            continue;
        }
        // What the peers say of the other tool's archive they say of it updated (names
        // that differ between the records are a warning to some).
        const auto verdicts = [&] {
            QList<int> codes;
            for (const QStringList &args :
                 {QStringList{"unzip", "-tq", path}, QStringList{"7zz", "t", path},
                  QStringList{"bsdtar", "-tf", path}})
                codes << RunTool(args[0], args.mid(1)).ExitCode;
            return codes;
        };
        const QList<int> verdictsBefore = verdicts();
        const std::vector<QByteArray> before = EntryBytes(path);
        {
            TZipStreamWriter writer(path, true);
            EXPECT_EQ(writer.Directory().FindEntry(c.FoundAs), 0) << c.Name;
            writer.Put("added.txt", DeflateContent("added"), 0x5A8C6000, 0100644);
            writer.Commit();
        }
        const std::vector<QByteArray> after = EntryBytes(path);
        ASSERT_EQ(after.size(), 3u) << c.Name;
        EXPECT_TRUE(after[0] == before[0] && after[1] == before[1]) << c.Name;
        EXPECT_EQ(verdicts(), verdictsBefore) << c.Name;
        if (c.Entry.LocalName == c.Entry.CentralName) {
            EXPECT_EQ(verdictsBefore, QList<int>({0, 0, 0})) << c.Name;
        }

        // Replaced by the name a run gives it, the entry keeps its place.
        {
            TZipStreamWriter writer(path, true);
            writer.Put(c.FoundAs, DeflateContent("replaced"), 0x5A8C6000, 0100644);
            writer.Commit();
        }
        TZipFile zip;
        zip.LoadFromFile(path);
        ASSERT_EQ(zip.Count(), 3) << c.Name;
        EXPECT_EQ(zip.EntryName(0), c.FoundAs) << c.Name;
        EXPECT_EQ(zip.GetUncompressed(0), "replaced") << c.Name;
    }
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

// The rename is refused at the last step: the archive's name taken by a folder since the
// writing began, or an old archive the system will not let go of (immutable). Commit
// fails naming the archive, leaves what lies at the name as it was and no temporary file.
TEST(ZipStream, ARefusedRenameFailsNamingTheArchiveAndLeavesNoTemporaryFile)
{
    struct TCase {
        const char *Name;
        // Makes the rename fail once the writer has started; false when the system here
        // cannot (no immutable files).
        std::function<bool(const QString &Path)> Refuse;
        std::function<void(const QString &Path)> Release;
    };
    const QByteArray original = [] {
        QTemporaryDir dir;
        OldArchive().SaveToFile(dir.filePath("a.zip"));
        return ReadFile(dir.filePath("a.zip"));
    }();
    const auto setImmutable = [](const QString &Path, bool On) {
        const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = On ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    };
    const TCase cases[] = {
        {"a folder took the archive's name",
         [](const QString &Path) {
             QFile::remove(Path);
             return QDir().mkpath(Path + "/inside");
         },
         [](const QString &) {}},
        {"the old archive is immutable",
         [&](const QString &Path) { return setImmutable(Path, true); },
         [&](const QString &Path) { setImmutable(Path, false); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.zip");
        WriteFile(path, original);
        TZipStreamWriter writer(path, true);
        writer.Put("new.txt", DeflateContent("new"), 0, 0);
        writer.Finish();
        if (!c.Refuse(path)) {
            std::cout << "skipped: " << c.Name << " (not on this file system)\n";
            continue;
        }
        const QString message = ErrorMessage<EZipFileError>([&] { writer.Commit(); });
        c.Release(path);
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        const QStringList left = FolderEntries(dir.path());
        EXPECT_EQ(left, QStringList({"a.zip"}));
        if (QFileInfo(path).isFile()) {
            EXPECT_TRUE(ReadFile(path) == original);
        }
    }
}

// A save keeps what the system knows of the file beside its bytes: the old archive's
// permissions, and a new one's as any new file gets them; an archive reached through a
// link is replaced where the link points, and the link stays.
TEST(ZipStream, ASaveKeepsPermissionsAndLinks)
{
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.zip");
    OldArchive().SaveToFile(kept);
    const auto modeOf = [](const QString &Path) {
        struct stat st {
        };
        return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    {
        TZipStreamWriter writer(kept, true);
        writer.Put("new.txt", DeflateContent("new"), 0, 0);
        writer.Commit();
    }
    EXPECT_EQ(modeOf(kept), 0640u);

    const QString fresh = dir.filePath("fresh.zip");
    const QString plain = dir.filePath("plain.file");
    WriteFile(plain, "any new file");
    TZipStreamWriter(fresh, false).Commit();
    EXPECT_EQ(modeOf(fresh), modeOf(plain));

    const QString link = dir.filePath("link.zip");
    ASSERT_TRUE(QFile::link("kept.zip", link));
    {
        TZipStreamWriter writer(link, true);
        writer.Put("through-link.txt", DeflateContent("linked"), 0, 0);
        writer.Commit();
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    TZipFile zip;
    zip.LoadFromFile(kept);
    EXPECT_GE(zip.FindEntry("through-link.txt"), 0);
    EXPECT_GE(zip.FindEntry("new.txt"), 0);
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
        {"3 MiB of text", "logs/big.log", LogText(3 * 1024 * 1024 + 17), "", 0100600},
        // Deflate cannot shrink it; the entry stays deflated, as the whole path keeps it.
        {"incompressible", "r.bin", RandomBytes(2 * 1024 * 1024 + 5, 11), "", 0100755},
        {"empty", "empty", "", "", 0100644},
        {"non-ASCII name", "f\xc3\xbcr.txt", "euro", "", 0},
        {"AES text", "s/big.log", LogText(3 * 1024 * 1024 + 1), "p\xc3\xa4ss", 0100644},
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
        PutStreamedBytes(streamed, c.Name, c.Data, k, stamp + 2, c.Mode);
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
    const QByteArray data = LogText(1536 * 1024);
    {
        TZipStreamWriter writer(path, true);
        PutStreamedBytes(writer, "b.txt", data, nullptr, 0x5A8C6000, 0100644);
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
    // With threads, chunks are still being deflated when the read fails.
    for (const auto &c : cases) {
        for (const int threads : {1, 3}) {
            const std::string what = c.What + std::string(", threads ") + std::to_string(threads);
            QTemporaryDir dir;
            const QString path = dir.filePath("old.zip");
            OldArchive().SaveToFile(path);
            const QByteArray original = ReadFile(path);
            try {
                TZipStreamWriter writer(path, true);
                writer.PutStreamed("big", *c.Source(), c.Size, "/data/big", nullptr, 0, 0, threads);
                writer.Commit();
                ADD_FAILURE() << what << ": no error";
            } catch (const EZipFileError &e) {
                EXPECT_TRUE(e.Message().contains(path)) << what << ": " << e.what();
                EXPECT_TRUE(e.Message().contains("\"/data/big\"")) << what << ": " << e.what();
                EXPECT_TRUE(e.Message().contains(c.Says)) << what << ": " << e.what();
            }
            EXPECT_TRUE(ReadFile(path) == original) << what;
            EXPECT_EQ(FolderEntries(dir.path()), QStringList({"old.zip"})) << what;
        }
    }
}

// A file that grows while it is read is stored as it was when its size was taken.
TEST(ZipStreamStreamed, BytesAppendedDuringTheReadAreNotTaken)
{
    QTemporaryDir dir;
    const QByteArray data = LogText(2 * 1024 * 1024);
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
        PutStreamedBytes(writer, "big.bin", RandomBytes(1024 * 1024, 5), nullptr, 0, 0);
        writer.Commit();
    });
    EXPECT_TRUE(ReadFile(path) == original);
    EXPECT_EQ(FolderEntries(disk.Path()).filter("old.zip").size(), 1);
}

TEST(ZipStreamStreamed, PeersOpenArchivesWithStreamedEntries)
{
    QTemporaryDir dir;
    const QByteArray text = LogText(5 * 1024 * 1024 + 99);
    const QByteArray noise = RandomBytes(3 * 1024 * 1024, 21);
    const QString plain = dir.filePath("plain.zip");
    const QString aes = dir.filePath("aes.zip");
    {
        TZipStreamWriter writer(plain, false);
        PutStreamedBytes(writer, "text.log", text, nullptr, 0x5A8C6000, 0100644);
        PutWhole(writer, "small.txt", "small", nullptr, 0x5A8C6000, 0100644);
        PutStreamedBytes(writer, "noise.bin", noise, nullptr, 0x5A8C6000, 0100644);
        writer.Commit();
        TAesEntryKeys keys("secret");
        TZipStreamWriter encrypted(aes, false);
        PutStreamedBytes(encrypted, "text.log", text, &keys, 0x5A8C6000, 0100644);
        PutStreamedBytes(encrypted, "noise.bin", noise, &keys, 0x5A8C6000, 0100644);
        encrypted.Commit();
    }
    if (!PeerChecksWanted())
        GTEST_SKIP() << "peer checks are off (BW_SKIP_PEERS)";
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

// The container as written: header fields, entries, names, stamps and limits.
#include "support/expect_error.h"
#include "support/files.h"
#include "support/small_disk.h"
#include "support/zip_memory_archive.h"
#include "zip/dos_time.h"
#include "zip/zip_error.h"
#include "zip_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/mman.h>
#include <sys/stat.h>
#include <zlib.h>

#include <functional>

namespace
{

using namespace ZipTest;

// An archive with no entries is written as the end record alone: the 4-byte signature followed by
// 18 zero bytes for the disk numbers, both entry counts, the directory size, the directory offset
// and the comment length, 22 bytes in all.
TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone)
{
    TZipFile zip;
    const QByteArray bytes = SaveToBytes(zip);
    EXPECT_EQ(bytes, QByteArray("PK\x05\x06", 4) + QByteArray(18, 0));
}

// Reads every field back at its fixed offset in the local header, the central record and the end
// record, so any change to the order or width of a field fails here.
TEST(ZipWriter, WritesTheClassicLayoutFieldByField)
{
    TZipFile zip;
    zip.AddFile("dir/a.txt", 0x20);
    zip.SetUncompressed(0, "hello hello hello");
    zip.SetModStamp(0, 0x58A16C21);
    const TZipEntryContent expected = DeflateContent("hello hello hello");
    const QByteArray b = SaveToBytes(zip);
    // n is the length of "dir/a.txt", 9 bytes, and data is the deflated size; the name and the
    // data follow the 30 fixed bytes of the local header directly, because the extra field is
    // empty.
    const qsizetype n = 9, data = expected.CompressedData.size();

    EXPECT_EQ(U32(b, 0), 0x04034B50u);
    EXPECT_EQ(U16(b, 4), 20);           // version needed
    EXPECT_EQ(U16(b, 6), 0);            // flags
    EXPECT_EQ(U16(b, 8), 8);            // deflate
    EXPECT_EQ(U32(b, 10), 0x58A16C21u); // time and date
    EXPECT_EQ(U32(b, 14), expected.Crc32);
    EXPECT_EQ(U32(b, 18), quint32(data));
    // 17 is the uncompressed size, the length of "hello hello hello".
    EXPECT_EQ(U32(b, 22), 17u);
    EXPECT_EQ(U16(b, 26), n);
    EXPECT_EQ(U16(b, 28), 0);
    EXPECT_EQ(b.mid(30, n), "dir/a.txt");
    EXPECT_EQ(b.mid(30 + n, data), expected.CompressedData);

    // The central record starts right after the only entry's data: 30 + 9 + data.
    const qsizetype c = 30 + n + data;
    EXPECT_EQ(U32(b, c), 0x02014B50u);
    EXPECT_EQ(U16(b, c + 4), 20);              // made by: MS-DOS, 2.0
    // Bytes 6 to 31 of the central record must equal bytes 4 to 29 of the local header: version
    // needed, flags, method, stamp, CRC, both sizes, and the name and extra lengths.
    EXPECT_EQ(b.mid(c + 6, 26), b.mid(4, 26)); // the common fields again
    EXPECT_EQ(U16(b, c + 32), 0);              // comment length
    EXPECT_EQ(U16(b, c + 34), 0);              // disk
    EXPECT_EQ(U16(b, c + 36), 0);              // internal attributes
    EXPECT_EQ(U32(b, c + 38), 0x20u);          // external attributes
    // Zero because the one local header is the first thing in the file.
    EXPECT_EQ(U32(b, c + 42), 0u);             // local header offset
    EXPECT_EQ(b.mid(c + 46, n), "dir/a.txt");

    // A central record is 46 fixed bytes plus its name, so the end record starts at c + 46 + 9.
    const qsizetype e = c + 46 + n;
    // Nothing may follow the 22-byte end record when the archive has no comment.
    ASSERT_EQ(b.size(), e + 22);
    EXPECT_EQ(U32(b, e), 0x06054B50u);
    EXPECT_EQ(U16(b, e + 8), 1);
    EXPECT_EQ(U16(b, e + 10), 1);
    // The directory size is the one central record: 46 + 9 = 55 bytes.
    EXPECT_EQ(U32(b, e + 12), quint32(46 + n));
    EXPECT_EQ(U32(b, e + 16), quint32(c));
    EXPECT_EQ(U16(b, e + 20), 0);
}

// Empty content still gets a deflate stream: the two-byte empty final block. The CRC-32 of no
// bytes is 0, and the uncompressed size is 0.
TEST(ZipWriter, EmptyContentIsStoredAsTheTwoBytesOfAnEmptyDeflateStream)
{
    TZipFile zip;
    zip.AddFile("empty", 0);
    zip.SetUncompressed(0, QByteArray());
    const TCommonFileHeader &h = zip.Files[0].CommonFileHeader;
    EXPECT_EQ(zip.Files[0].CompressedData, QByteArray("\x03\x00", 2));
    EXPECT_EQ(h.CompressedSize, 2u);
    EXPECT_EQ(h.UncompressedSize, 0u);
    EXPECT_EQ(h.Crc32, 0u);
}

// The buffer that holds deflated data must keep at least 28 spare bytes past its size, but must
// not be left at the full capacity it was sized to before compressing.
TEST(ZipWriter, DeflatedDataKeepsRoomForAesButNotTheWholeBound)
{
    // 10 << 20 is 10 MiB of zeros; a capacity under 1 MiB shows the buffer was shrunk to fit the
    // few KiB of output.
    const TZipEntryContent zeros = DeflateContent(QByteArray(10 << 20, '\0'));
    EXPECT_LT(zeros.CompressedData.capacity(), 1 << 20) << "10 MiB of zeros deflate to a few KiB";
    EXPECT_GE(zeros.CompressedData.capacity() - zeros.CompressedData.size(), 28);
    // Random bytes hardly compress, so the output nearly fills the buffer; the spare bytes must
    // still be there.
    const TZipEntryContent random = DeflateContent(RandomBytes(1 << 20));
    EXPECT_GE(random.CompressedData.capacity() - random.CompressedData.size(), 28);
}

// Save, load and save again must give identical bytes, including for an empty entry, a name with a
// folder and an archive comment.
TEST(ZipWriter, SavingALoadedArchiveReproducesItsBytes)
{
    TZipFile zip = MakeArchive({{"a.txt", "alpha"}, {"sub/b.bin", RandomBytes(5000)}, {"c", ""}});
    zip.ZipFileComment = "comment";
    const QByteArray first = SaveToBytes(zip);
    TZipFile again;
    LoadFromBytes(again, first);
    EXPECT_EQ(SaveToBytes(again), first);
}

// Bit 11 (0x800) of the general-purpose flags is set in both records only when the name holds a
// byte above 0x7F; a name whose highest byte is 0x7F itself keeps the bit clear.
TEST(ZipNames, Bit11IsSetExactlyForNamesWithBytesAbove0x7F)
{
    struct {
        const char *Name;
        QByteArray Entry;
        bool Utf8;
    } cases[] = {
        {"ASCII name", "dir/file.txt", false},
        {"UTF-8 name",
         "dir/\xc3\xbc"
         "ber.txt",
         true},
        {"byte 0x7F only", "a\x7f", false},
    };
    for (const auto &c : cases) {
        TZipFile zip;
        zip.AddFile(c.Entry, 0);
        zip.SetUncompressed(0, "x");
        for (const TCommonFileHeader *h :
             {&zip.Files[0].CommonFileHeader, &zip.CentralDirectory[0].CommonFileHeader})
            EXPECT_EQ(bool(h->GeneralPurposeBitFlag & 0x800), c.Utf8) << c.Name;
    }
}

// Renaming updates FilenameLength in both records (14 is the length of "plain/name.txt") and
// clears bit 11, because the new name is ASCII while the old one was not.
TEST(ZipNames, SetNameRenamesBothRecordsAndFollowsBit11)
{
    TZipFile zip = MakeArchive({{"caf\xc3\xa9", "x"}});
    zip.SetName(0, "plain/name.txt");
    for (const TCommonFileHeader *h :
         {&zip.Files[0].CommonFileHeader, &zip.CentralDirectory[0].CommonFileHeader}) {
        EXPECT_EQ(h->FilenameLength, 14);
        EXPECT_EQ(h->GeneralPurposeBitFlag & 0x800, 0);
    }
    EXPECT_EQ(zip.CentralDirectory[0].filename, "plain/name.txt");
    EXPECT_EQ(zip.GetName(0), "plain/name.txt");
}

// Names that differ in letter case are different files on Linux, so they are different
// entries: only "\\" and "/" count as equal.
TEST(ZipNames, FindEntryTreatsSlashesAsEqualAndLetterCaseAsDifferent)
{
    // Entries 0 and 2 differ only in separators and letter case, so a lookup must pick between
    // them by case alone.
    TZipFile zip = MakeArchive(
        {{"Dir\\Sub\\File.TXT", "1"}, {"\xc3\x84rger.txt", "2"}, {"dir/sub/file.txt", "3"}});
    struct {
        const char *Name;
        QByteArray Key;
        int Index;
    } cases[] = {
        {"backslashes", "Dir/Sub/File.TXT", 0},
        {"mixed separators", "Dir\\Sub/File.TXT", 0},
        {"other letter case, another entry", "dir\\sub\\file.txt", 2},
        {"letter case of neither", "DIR/SUB/FILE.TXT", -1},
        {"non-ASCII exact", "\xc3\x84rger.txt", 1},
        {"non-ASCII of other case", "\xc3\xa4rger.txt", -1},
        {"absent", "dir/sub/file.txt2", -1},
        {"empty", "", -1},
    };
    // Lookup treats "\\" and "/" as the same byte and compares all other bytes exactly, including
    // non-ASCII letters; an empty key matches nothing.
    for (const auto &c : cases)
        EXPECT_EQ(zip.FindEntry(c.Key), c.Index) << c.Name;

    // Lookups must stay correct after an add, a rename and a remove that come after earlier
    // lookups.
    zip.AddFile("new.txt", 0);
    EXPECT_EQ(zip.FindEntry("new.txt"), 3) << "added after a lookup";
    EXPECT_EQ(zip.FindEntry("NEW.TXT"), -1);
    zip.SetName(0, "renamed.txt");
    EXPECT_EQ(zip.FindEntry("Dir/Sub/File.TXT"), -1) << "the old name is gone";
    EXPECT_EQ(zip.FindEntry("renamed.txt"), 0);
    // Removing index 1 moves "new.txt" from index 3 to index 2.
    zip.RemoveEntry(1);
    EXPECT_EQ(zip.FindEntry("new.txt"), 2) << "found at its new index";
}

// Extracting an entry of such a name would write outside the folder extracted into.
TEST(ZipNames, UnsafeNamesAreTheAbsoluteTheDriveAndTheParentOnes)
{
    // Unsafe names are those that start with "/" or "\\", those with a ".." component under either
    // separator, and those whose second byte is a colon after a letter. So "1:x" and "a/b:c" pass,
    // and so does "..a/b..", whose ".." is not a whole component.
    const struct {
        const char *Name;
        bool Unsafe;
    } cases[] = {
        {"a/b.txt", false},
        {"", false},
        {"..a/b..", false},
        {"a/.../b", false},
        {"./a", false},
        {"a/b:c", false},
        {"/etc/evil.conf", true},
        {"\\etc\\evil.conf", true},
        {"../../evil.sh", true},
        {"a/../../evil.sh", true},
        {"a\\..\\b", true},
        {"..", true},
        {"a/..", true},
        {"C:evil.exe", true},
        {"a:b", true},
        {"c:\\Windows\\evil.dll", true},
        {"1:x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsUnsafeEntryName(c.Name), c.Unsafe) << c.Name;
}

// Equal names are kept as separate entries: FindEntry returns the first index and FindEntries
// returns every match in index order, or an empty vector.
TEST(ZipEntries, AddFileAllowsEqualNames)
{
    TZipFile zip;
    zip.AddFile("same", 0);
    zip.AddFile("other", 0);
    zip.AddFile("same", 0);
    EXPECT_EQ(zip.Count(), 3);
    EXPECT_EQ(zip.FindEntry("same"), 0);
    EXPECT_EQ(zip.FindEntries("same"), (std::vector<int>{0, 2}));
    EXPECT_EQ(zip.FindEntries("none"), std::vector<int>());
    // Added after a lookup: the names already looked up are found with it.
    zip.AddFile("same", 0);
    zip.AddFile("new", 0);
    EXPECT_EQ(zip.FindEntry("same"), 0);
    EXPECT_EQ(zip.FindEntries("same"), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(zip.FindEntries("new"), std::vector<int>{4});
}

// Replacing content keeps the name, the local extra field and the external attributes, copies the
// local extra field into the central record, drops the file comment and stamps the entry with the
// current time.
TEST(ZipEntries, SetUncompressedKeepsNameExtraFieldAndAttributes)
{
    TZipFile zip = MakeArchive({{"keep.txt", "old"}});
    zip.Files[0].extrafield = QByteArray("\x34\x12\x01\x00X", 5);
    zip.CentralDirectory[0].ExternalFileAttributes = 0x81A40000;
    zip.CentralDirectory[0].fileComment = "note";
    zip.SetModStamp(0, DateTimeToDosStamp(QDateTime(QDate(1999, 1, 1), QTime(0, 0))));

    // Two seconds of slack, because DOS stamps count seconds in steps of two and the stored time
    // can fall below the moment of the call.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    zip.SetUncompressed(0, "new content");
    const TFileHeader &c = zip.CentralDirectory[0];
    EXPECT_EQ(zip.GetName(0), "keep.txt");
    EXPECT_EQ(zip.Files[0].extrafield, QByteArray("\x34\x12\x01\x00X", 5));
    EXPECT_EQ(c.extrafield, zip.Files[0].extrafield);
    EXPECT_EQ(c.CommonFileHeader.ExtraFieldLength, 5);
    EXPECT_EQ(c.ExternalFileAttributes, 0x81A40000u);
    EXPECT_TRUE(c.fileComment.isEmpty());
    EXPECT_GE(zip.GetDateTime(0), before) << "stamped with the current time";
    EXPECT_EQ(zip.GetUncompressed(0), "new content");
}

// An entry of another tool with times in its extra field (extended timestamp, NTFS,
// old Unix), a Unix owner field, an unknown field, and an AES field of content that is
// no longer there.
TEST(ZipEntries, NewContentDropsTheOldContentsTimesAndKeepsTheOtherFields)
{
    // Builds one extra-field record: a 16-bit id, a 16-bit length of Data, then Data itself.
    const auto field = [](quint16 Id, const QByteArray &Data) {
        QByteArray f(4, 0);
        PutU16(f, 0, Id);
        PutU16(f, 2, quint16(Data.size()));
        return f + Data;
    };
    const QByteArray owner =
        field(0x7875, QByteArray("\x01\x04\xe8\x03\x00\x00\x04\xe8\x03\x00\x00", 11));
    const QByteArray unknown = field(0xCAFE, "kept");
    // Extended time, owner, NTFS, old Unix, AES and an unknown field, in that order. Only the
    // owner and unknown fields are expected to survive, keeping their order.
    const QByteArray foreign =
        field(0x5455, QByteArray("\x03\x00\x00\x00\x60\x00\x00\x00\x60", 9)) + owner +
        field(0x000A, QByteArray(32, 1)) + field(0x5855, QByteArray(8, 2)) +
        field(0x9901, QByteArray("\x02\x00"
                                 "AE\x03\x08\x00",
                                 7)) +
        unknown;
    // The tail case adds two bytes too short to be a field header; they must be kept as they are,
    // not dropped or read past.
    struct {
        const char *Name;
        QByteArray Extra, Kept;
    } cases[] = {
        {"every kind of field", foreign, owner + unknown},
        {"times alone", field(0x5455, QByteArray(5, 1)), {}},
        {"a tail that is no field", unknown + "\x01\x02", unknown + "\x01\x02"},
    };
    for (const auto &c : cases) {
        TZipFile zip = MakeArchive({{"bin/tool", "old"}});
        zip.Files[0].extrafield = c.Extra;
        zip.CentralDirectory[0].extrafield = c.Extra;
        // The host in VersionMadeBy and the Unix mode 0100755 in the high half of the attributes
        // must survive a content change, because they are not tied to the old content.
        zip.CentralDirectory[0].VersionMadeBy = 0x031E;
        zip.CentralDirectory[0].ExternalFileAttributes = 0x81ED0000;
        zip.SetContent(0, DeflateContent("new"));
        EXPECT_EQ(zip.Files[0].extrafield, c.Kept) << c.Name;
        EXPECT_EQ(zip.CentralDirectory[0].extrafield, c.Kept) << c.Name;
        EXPECT_EQ(zip.Files[0].CommonFileHeader.ExtraFieldLength, c.Kept.size()) << c.Name;
        EXPECT_EQ(zip.CentralDirectory[0].VersionMadeBy, 0x031E)
            << c.Name << ": host kept with its modes";
        EXPECT_EQ(zip.CentralDirectory[0].ExternalFileAttributes, 0x81ED0000u) << c.Name;
    }
}

// The mode goes into the high 16 bits of the external attributes (S_IFREG | 0755 is 0x81ED), and
// made-by becomes 0x0314: host 3, version 20 in its low byte.
TEST(ZipEntries, SetUnixModeRecordsTheModeAsUnixToolsDo)
{
    TZipFile zip = MakeArchive({{"run.sh", "#!/bin/sh\n"}});
    zip.SetUnixMode(0, S_IFREG | 0755);
    const QByteArray b = SaveToBytes(zip);
    // The offset of the central directory is taken from the end record that was filled in by the
    // save.
    const qsizetype c = qsizetype(zip.EndOfCentralDirectory.OffsetOfStartOfCentralDirectory);
    EXPECT_EQ(U16(b, c + 4), 0x0314) << "made by Unix, version 2.0";
    EXPECT_EQ(U32(b, c + 38), 0x81ED0000u);
}

// Prepared deflated content must give the same archive bytes as compressing through
// SetUncompressed. Both stamps are set afterwards, because SetUncompressed stamps with the current
// time.
TEST(ZipEntries, SetContentPlacesPreparedContentLikeSetUncompressed)
{
    TZipFile a = MakeArchive({{"x.txt", "same content"}});
    TZipFile b;
    b.AddFile("x.txt", 0);
    b.SetContent(0, DeflateContent("same content"));
    a.SetModStamp(0, 0x58A16C21);
    b.SetModStamp(0, 0x58A16C21);
    EXPECT_EQ(SaveToBytes(a), SaveToBytes(b));
}

// SetDateTime writes only the local header's stamp, while SetModStamp writes both records. The
// central stamp is zeroed first so that a stray write by SetDateTime would show.
TEST(ZipEntries, StampsOfOneOrBothRecords)
{
    TZipFile zip = MakeArchive({{"t", "x"}});
    const QDateTime when(QDate(2020, 5, 17), QTime(10, 20, 30));
    zip.SetModStamp(0, 0);
    zip.SetDateTime(0, when);
    EXPECT_EQ(zip.GetDateTime(0), when);
    EXPECT_EQ(zip.CentralDirectory[0].CommonFileHeader.LastModFileTimeDate, 0u)
        << "SetDateTime: local only";
    zip.SetModStamp(0, 0x50A15000);
    EXPECT_EQ(zip.Files[0].CommonFileHeader.LastModFileTimeDate, 0x50A15000u);
    EXPECT_EQ(zip.CentralDirectory[0].CommonFileHeader.LastModFileTimeDate, 0x50A15000u);
}

// Each content must round-trip through save and load. "short text " is 11 bytes, so the two middle
// cases are 55 and 66 bytes long.
TEST(ZipEntries, ContentComesBackWhole)
{
    struct {
        const char *Name;
        QByteArray Content;
    } cases[] = {
        {"empty", QByteArray()},
        {"one byte", "x"},
        {"short enough to be stored in a stored block", QByteArray("short text ").repeated(5)},
        {"just past that", QByteArray("short text ").repeated(6)},
        {"compressible text", QByteArray("line of text\n").repeated(100000)},
        {"1 MiB random", RandomBytes(1 << 20)},
        {"random then zeros", RandomBytes(300000) + QByteArray(300000, '\0')},
    };
    for (const auto &c : cases) {
        TZipFile zip = MakeArchive({{"e", c.Content}});
        const TCommonFileHeader &h = zip.Files[0].CommonFileHeader;
        // The stored CRC must equal zlib's crc32 over the uncompressed content.
        EXPECT_EQ(h.Crc32, quint32(crc32(0, reinterpret_cast<const Bytef *>(c.Content.constData()),
                                         uInt(c.Content.size()))))
            << c.Name << ": the CRC-32 of the format, as zlib computes it";
        TZipFile loaded;
        LoadFromBytes(loaded, SaveToBytes(zip));
        EXPECT_EQ(loaded.GetUncompressed(0), c.Content) << c.Name;
    }
    const TZipEntryContent text = DeflateContent(QByteArray("line of text\n").repeated(100000));
    // "line of text\n" is 13 bytes, so the limit is 13,000 bytes: under 1% of the 1,300,000-byte
    // input.
    EXPECT_LT(text.CompressedData.size(), 13 * 100000 / 100)
        << "repeated text is compressed, not stored";
}

// Method 0 content is handed back byte for byte by GetUncompressed, without inflating.
TEST(ZipEntries, StoredEntriesAreReadAsTheyAre)
{
    TZipFile zip = MakeArchive({{"s", "x"}});
    TZipEntryContent stored;
    stored.CompressedData = "stored bytes";
    stored.Crc32 = ZipCrc32("stored bytes", 12);
    stored.UncompressedSize = 12;
    stored.CompressionMethod = 0;
    zip.SetContent(0, stored);
    EXPECT_EQ(zip.GetUncompressed(0), "stored bytes");
}

// Each kind of damage must raise EZipFileCRCError with the entry's UTF-8 name in the message. This
// includes cut-short data whose stored CRC is 0, and a declared size larger than the inflated
// output.
TEST(ZipEntries, DamagedContentGivesACrcError)
{
    struct {
        const char *Name;
        std::function<void(TLocalFile &)> Damage;
    } cases[] = {
        {"wrong CRC", [](TLocalFile &f) { f.CommonFileHeader.Crc32 ^= 1; }},
        {"data cut short",
         [](TLocalFile &f) { f.CompressedData.chop(f.CompressedData.size() / 2); }},
        {"data cut short, CRC 0",
         [](TLocalFile &f) {
             f.CompressedData.chop(f.CompressedData.size() / 2);
             f.CommonFileHeader.Crc32 = 0;
         }},
        {"size larger than the data",
         [](TLocalFile &f) { f.CommonFileHeader.UncompressedSize += 1; }},
    };
    for (const auto &c : cases) {
        TZipFile zip = MakeArchive({{"dam\xc3\xa4ged.txt", RandomBytes(3000)}});
        c.Damage(zip.Files[0]);
        try {
            zip.GetUncompressed(0);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EZipFileCRCError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8("CRC Error in \"dam\xc3\xa4ged.txt\"."))
                << c.Name;
        }
    }
}

// Bytes that zlib cannot inflate and an unknown compression method (99) must both raise
// EZipFileError rather than return data.
TEST(ZipEntries, DataThatZlibRejectsOrAnUnknownMethodIsAnError)
{
    TZipFile zip = MakeArchive({{"bad", "content"}});
    zip.Files[0].CompressedData = QByteArray("\xff\xff\xff\xff", 4);
    EXPECT_THROW(zip.GetUncompressed(0), EZipFileError);
    zip.Files[0].CommonFileHeader.CompressionMethod = 99;
    EXPECT_THROW(zip.GetUncompressed(0), EZipFileError);
}

// With one entry, index 1 and index -1 are both out of range; every accessor must throw "Index out
// of range." and leave the archive's saved bytes unchanged.
TEST(ZipEntries, AnIndexOutOfRangeChangesNothing)
{
    TZipFile zip = MakeArchive({{"only", "x"}});
    const QByteArray before = SaveToBytes(zip);
    const std::function<void()> calls[] = {
        [&] { zip.GetUncompressed(1); },  [&] { zip.SetUncompressed(-1, "y"); },
        [&] { zip.SetContent(1, {}); },   [&] { zip.GetDateTime(1); },
        [&] { zip.SetDateTime(-1, {}); }, [&] { zip.SetModStamp(1, 0); },
        [&] { zip.GetName(1); },          [&] { zip.SetName(-1, "z"); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        try {
            calls[i]();
            ADD_FAILURE() << "call " << i << ": no error";
        } catch (const EZipFileError &e) {
            EXPECT_EQ(e.Message(), "Index out of range.") << "call " << i;
        }
    }
    EXPECT_EQ(SaveToBytes(zip), before);
}

// MaxEntries entries must still save and load. A copy with one extra central record must then be
// refused with a message that mentions ZIP64.
TEST(ZipLimits, ExactlyMaxEntriesStillSaveAndLoad)
{
    TZipFile zip;
    for (int i = 0; i < TZipFile::MaxEntries; ++i)
        zip.AddFile(QByteArray::number(i), 0);
    TZipFile loaded;
    const QByteArray bytes = SaveToBytes(zip);
    LoadFromBytes(loaded, bytes);
    EXPECT_EQ(loaded.Count(), TZipFile::MaxEntries);

    // One central record more than the count of 65,535 says: the count was a ZIP64 marker.
    QByteArray more = bytes;
    // The end record is the last 22 bytes, as the archive has no comment; its offset 16 holds the
    // start of the central directory.
    const qsizetype end = more.size() - 22, cd = qsizetype(U32(more, end + 16));
    // The first central record is 46 fixed bytes plus the one-byte name "0", with no extra field
    // or comment.
    const QByteArray first = more.mid(cd, 46 + 1); // the first central record, name "0"
    // Inserting before the end record moves the end record forward by first.size(), 47 bytes.
    more.insert(end, first);
    // The directory size at offset 12 of the moved end record grows by 47, so that the size agrees
    // with the records while the count does not.
    PutU32(more, end + first.size() + 12,
           U32(more, end + first.size() + 12) + quint32(first.size()));
    TZipFile refused;
    const QString Message = ErrorMessage<EZipFileError>([&] { LoadFromBytes(refused, more); });
    EXPECT_TRUE(Message.contains("ZIP64")) << Message.toStdString();
}

// A name must fit its 16-bit length field, so 65,535 bytes is the longest. A refused add or rename
// must leave the entries as they were.
TEST(ZipLimits, NamesLongerThan65535BytesAreRefused)
{
    TZipFile zip;
    EXPECT_THROW(zip.AddFile(QByteArray(65536, 'n'), 0), EZipFileError);
    EXPECT_EQ(zip.Count(), 0);
    zip.AddFile(QByteArray(65535, 'n'), 0);
    EXPECT_THROW(zip.SetName(0, QByteArray(65536, 'n')), EZipFileError);
    EXPECT_EQ(zip.GetName(0).size(), 65535);
}

// Content that large is read and compressed as a stream (entry_encoder.h); the
// whole-content path refuses it before a byte is read or a second copy is made.
TEST(ZipLimits, ContentOf4GiBOrMoreIsNotCompressedInMemory)
{
    // Address space only: the pages are never touched, as the size is checked first.
    // Just below 4 GiB the deflate bound passes 4 GiB.
    const QString limit = "Content of 4 GiB or more is compressed as a stream, not in memory.";
    // The three sizes around MaxArchiveSize are all refused with the same message before any byte
    // is read.
    for (const quint64 size :
         {TZipFile::MaxArchiveSize + 1, TZipFile::MaxArchiveSize, TZipFile::MaxArchiveSize - 1}) {
        // An anonymous, read-only, unreserved mapping gives the address range without backing
        // memory; fromRawData wraps it without copying.
        void *p = mmap(nullptr, size_t(size), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        const QByteArray huge =
            QByteArray::fromRawData(static_cast<const char *>(p), qsizetype(size));
        TZipFile zip = MakeArchive({{"big", "x"}});
        try {
            zip.SetUncompressed(0, huge);
            ADD_FAILURE() << size << ": no error";
        } catch (const EZipFileError &e) {
            EXPECT_EQ(e.Message(), limit) << size;
        }
        // A refused SetUncompressed must keep the entry's previous content.
        EXPECT_EQ(zip.GetUncompressed(0), "x") << size;
        // Each mapping is released before the next size is tried, so at most one huge range exists
        // at a time.
        munmap(p, size_t(size));
    }
}

// A failed save must name the path and leave the earlier archive and no stray file. The comment of
// 65,536 bytes does not fit its 16-bit length field, so this save fails.
TEST(ZipFiles, SaveToFileReplacesTheArchiveOnlyWhenComplete)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.zip");
    TZipFile first = MakeArchive({{"one", "1"}});
    first.SaveToFile(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();

    TZipFile tooLong = MakeArchive({{"two", "2"}});
    tooLong.ZipFileComment = QByteArray(65536, 'c');
    const QString Message = ErrorMessage<EZipFileError>([&] { tooLong.SaveToFile(path); });
    EXPECT_TRUE(Message.contains(path)) << Message.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.zip"})
        << "no temporary file left";
}

// A load of a missing file and a save into a folder that does not exist must both name the path;
// the failed load must keep the one entry.
TEST(ZipFiles, FileErrorsNameTheFileAndLeaveTheContainerAsItWas)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.zip");
    TZipFile zip = MakeArchive({{"kept", "x"}});
    const QString loadError = ErrorMessage<EZipFileError>([&] { zip.LoadFromFile(missing); });
    EXPECT_TRUE(loadError.contains(missing)) << loadError.toStdString();
    EXPECT_EQ(zip.Count(), 1);

    const QString noFolder = dir.filePath("no/such/folder/a.zip");
    const QString saveError = ErrorMessage<EZipFileError>([&] { zip.SaveToFile(noFolder); });
    EXPECT_TRUE(saveError.contains(noFolder)) << saveError.toStdString();
}

// A disk that fills up while the archive is written: the save fails with the archive's
// name and the system's reason, the old archive stays byte for byte, and no temporary
// file is left, whether the disk is full at once, half way or a few blocks before the end.
TEST(ZipFiles, AFullDiskNeverReplacesTheOldArchive)
{
    // A 1 MiB scratch disk; the test is skipped, with its reason, when the disk cannot be mounted.
    TSmallDisk disk(1 << 20);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.SkipReason().toStdString();
    const QString path = disk.FilePath(QStringLiteral("out.zip"));
    MakeArchive({{"old.txt", "the good old archive"}}).SaveToFile(path);
    const QByteArray old = ReadFile(path);

    TZipFile big =
        MakeArchive({{"a.bin", RandomBytes(300000, 1)}, {"b.bin", RandomBytes(100000, 2)}});
    const qint64 size = SaveToBytes(big).size();
    const qint64 block = disk.BlockSize();
    // Free space for each attempt. For a size of 400,500 bytes and blocks of 4096 bytes, "three
    // blocks short" is 98 × 4096 − 3 × 4096 = 389,120, and "one block short" is 97 × 4096 =
    // 397,312; both are below the size.
    const struct {
        const char *Name;
        qint64 Free;
    } levels[] = {
        {"no room at all", 0},
        {"one block", block},
        {"half the archive", size / 2},
        {"three blocks short at the end", (size / block + 1) * block - 3 * block},
        {"one block short at the end", (size / block) * block},
    };
    for (const auto &level : levels) {
        ASSERT_TRUE(disk.LeaveFree(level.Free)) << level.Name;
        try {
            big.SaveToFile(path);
            ADD_FAILURE() << level.Name << ": saved on a full disk";
        } catch (const EZipFileError &e) {
            EXPECT_TRUE(e.Message().contains(path))
                << level.Name << ": " << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("No space left on device")))
                << level.Name << ": " << e.Message().toStdString();
        }
        EXPECT_EQ(ReadFile(path), old) << level.Name;
        // The scratch disk's own .filler file is expected; anything else in the folder would be a
        // leftover temporary file.
        EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral(".filler"), QStringLiteral("out.zip")}))
            << level.Name << ": no temporary file left";
    }
    // size / block + 2 blocks is at least one whole block more than the archive needs, so this
    // save must succeed.
    ASSERT_TRUE(disk.LeaveFree((size / block + 2) * block));
    big.SaveToFile(path);
    EXPECT_EQ(ReadFile(path), SaveToBytes(big)) << "with room enough the save goes through";
}

// Opening a pipe would wait for a writer for ever; a folder or device is no archive.
TEST(ZipFiles, SpecialFilesAtTheArchivesPathAreRefusedByName)
{
    // A named pipe, a folder and /dev/zero stand at the archive's path. Load and save must each
    // fail naming the path, keep the one entry and leave the pipe as a pipe.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.zip");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.zip");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : {fifo, folder, QStringLiteral("/dev/zero")}) {
        TZipFile zip = MakeArchive({{"kept", "x"}});
        for (const bool save : {false, true}) {
            const QString Message = ErrorMessage<EZipFileError>(
                [&] { save ? zip.SaveToFile(path) : zip.LoadFromFile(path); });
            EXPECT_TRUE(Message.contains(path)) << Message.toStdString();
        }
        EXPECT_EQ(zip.Count(), 1);
    }
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the pipe is left alone";
}

// A saved archive must get the same permissions as a plainly created file in the same folder, so
// the process umask applies to both alike.
TEST(ZipFiles, NewArchivesAreReadableByOthersLikeAnyNewFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("perm.zip");
    TZipFile zip;
    zip.SaveToFile(path);
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_EQ(QFile::permissions(path), QFile::permissions(plain.fileName()));
}

} // namespace

// The ZIP64 forms: written exactly where a value does not fit, read from other writers'
// archives (whatever they chose to keep there), and never where the classic layout
// holds everything, so that such an archive keeps the bytes it always had.
#include "support/files.h"
#include "support/zip_memory_archive.h"
#include "zip/aes_entry.h"
#include "zip/zip_error.h"
#include "zip/zip_records.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace
{

using namespace ZipTest;

// One gibibyte, so sizes and offsets past the 32-bit range can be written as multiples of it.
constexpr quint64 GiB = 1024ull * 1024 * 1024;
// A classic 32-bit size or offset field holds this value when the real value lives in the ZIP64
// field.
constexpr quint32 Marker = 0xFFFFFFFF;

// Builds stored (method 0) content whose compressed bytes are Data itself, with its size and
// CRC-32.
TZipEntryContent Stored(const QByteArray &Data)
{
    TZipEntryContent c;
    c.CompressedData = Data;
    c.CompressionMethod = 0;
    c.UncompressedSize = quint64(Data.size());
    c.Crc32 = ZipCrc32(Data.constData(), Data.size());
    return c;
}

// The values of the ZIP64 field in a record's extra field, 8 bytes each (the disk
// number, 4 bytes, never appears here); nothing when there is no such field.
std::optional<QList<quint64>> Zip64Values(const QByteArray &Extra)
{
    // Walks the extra field as a 2-byte id and a 2-byte length per field, stepping 4 plus that
    // length, and stops once fewer than 4 bytes remain. For example, the input "\x34\x12\x01\x00X"
    // followed by id 1, length 0 skips 5 bytes and finds an empty ZIP64 field.
    for (qsizetype at = 0; at + 4 <= Extra.size(); at += 4 + U16(Extra, at + 2)) {
        if (U16(Extra, at) != 0x0001)
            continue;
        QList<quint64> values;
        // Only whole 8-byte values are read. A ZIP64 field of length 0 gives an empty list, which
        // is not the same as nullopt.
        for (qsizetype v = 0; v + 8 <= U16(Extra, at + 2); v += 8)
            values << qFromLittleEndian<quint64>(Extra.constData() + at + 4 + v);
        return values;
    }
    return std::nullopt;
}

// Entries written by the streamed writer (with prepared content, so that no deflate
// library's choices are involved) give the bytes this program always wrote for them: the
// bytes and digests were taken from the writer before archives past the classic limits
// were written at all.
TEST(Zip64, ArchivesThatFitTheClassicLayoutKeepTheirBytes)
{
    // Each case carries the whole archive's expected size and SHA-256; the empty archive is just
    // the 22-byte end record.
    const struct {
        const char *Name;
        std::function<void(TZipStreamWriter &)> Put;
        qint64 Size;
        const char *Sha256;
    } cases[] = {
        {"no entries", [](TZipStreamWriter &) {}, 22,
         "8739c76e681f900923b900c9df0ef75cf421d39cabb54650c4b9ad19b6a76d85"},
        {"stored, empty deflated with a UTF-8 name, and an AES entry",
         [](TZipStreamWriter &W) {
             W.Put("a.txt", Stored("alpha\n"), 0x5A8C6000, 0100644);
             TZipEntryContent empty;
             empty.CompressedData = QByteArray("\x03\x00", 2);
             W.Put("dir/f\xc3\xbcr.sh", empty, 0x5A8C6001, 0100755);
             TZipEntryContent aes;
             aes.CompressedData = QByteArray(30, '\x5a');
             // Method 99 with bit 0 of the flags set marks an AES-encrypted entry.
             aes.CompressionMethod = 99;
             aes.GeneralPurposeBitFlag = 1;
             aes.UncompressedSize = 2;
             aes.ExtraField = AesEntry::ExtraField(8);
             W.Put("s.bin", aes, 0, 0);
         },
         352, "9dfca29211b6f3aa2d8add8497ad4a32b14729fb5b35c1d9069bf17dc5bea70a"},
        {"65,535 entries, the most the classic end record counts",
         [](TZipStreamWriter &W) {
             // 65,535 entries named "0" to "65534", each holding "x".
             for (int i = 0; i < 65535; ++i)
                 W.Put(QByteArray::number(i), Stored("x"), 0x5A8C6000, 0100644);
         },
         5679347, "573018bdf090d46247d2a06a01257c9e2832e485d534f21bf74e18a09a553e34"},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.zip");
        // false writes a new archive; the update case further on passes true.
        TZipStreamWriter writer(path, false);
        c.Put(writer);
        writer.Commit();
        const QByteArray bytes = ReadFile(path);
        EXPECT_EQ(bytes.size(), c.Size) << c.Name;
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(), c.Sha256)
            << c.Name;
        // The ZIP64 end record's signature must appear nowhere in an archive that fits the classic
        // layout.
        EXPECT_EQ(bytes.indexOf(QByteArray("PK\x06\x06", 4)), -1) << c.Name;
    }
}

// One entry's two records for sizes and an offset, as the encoder writes them.
TEST(Zip64, RecordsUseZip64ExactlyWhereAValueDoesNotFit)
{
    // Each case sets an entry's sizes and offset and gives the fields expected in both records. A
    // 4 GiB-and-over size or the marker itself can't be stored directly, so its slot holds the
    // marker. Both sizes then go to the local header's ZIP64 field, while the central record moves
    // only the values that don't fit.
    const struct {
        const char *Name;
        quint64 Uncompressed, Compressed, Offset;
        quint8 Kept; // values the records keep in the ZIP64 field anyway
        QByteArray Extra;
        // Expected: the local header's sizes and ZIP64 values, the central record's
        // sizes, offset and ZIP64 values; version needed 45 where a ZIP64 field holds
        // values.
        quint32 LocalUncompressed, LocalCompressed;
        std::optional<QList<quint64>> LocalZip64;
        quint32 CentralUncompressed, CentralCompressed, CentralOffset;
        std::optional<QList<quint64>> CentralZip64;
    } cases[] = {
        {"everything fits",
         5000,
         1200,
         3000,
         0,
         {},
         5000,
         1200,
         std::nullopt,
         5000,
         1200,
         3000,
         std::nullopt},
        {"one below the marker",
         Marker - 1,
         Marker - 1,
         Marker - 1,
         0,
         {},
         Marker - 1,
         Marker - 1,
         std::nullopt,
         Marker - 1,
         Marker - 1,
         Marker - 1,
         std::nullopt},
        {"the marker itself is a value that does not fit",
         Marker,
         100,
         0,
         0,
         {},
         Marker,
         Marker,
         QList<quint64>{Marker, 100},
         Marker,
         100,
         0,
         QList<quint64>{Marker}},
        {"5 GiB that compress well",
         5 * GiB,
         5000000,
         0,
         0,
         {},
         Marker,
         Marker,
         QList<quint64>{5 * GiB, 5000000},
         Marker,
         5000000,
         0,
         QList<quint64>{5 * GiB}},
        {"sizes past 4 GiB both",
         5 * GiB,
         5 * GiB + 300,
         77,
         0,
         {},
         Marker,
         Marker,
         QList<quint64>{5 * GiB, 5 * GiB + 300},
         Marker,
         Marker,
         77,
         QList<quint64>{5 * GiB, 5 * GiB + 300}},
        {"a small entry past 4 GiB in the archive",
         10,
         12,
         4 * GiB,
         0,
         {},
         10,
         12,
         std::nullopt,
         10,
         12,
         Marker,
         QList<quint64>{4 * GiB}},
        {"everything past 4 GiB",
         6 * GiB,
         5 * GiB,
         9 * GiB,
         0,
         {},
         Marker,
         Marker,
         QList<quint64>{6 * GiB, 5 * GiB},
         Marker,
         Marker,
         Marker,
         QList<quint64>{6 * GiB, 5 * GiB, 9 * GiB}},
        {"sizes kept in the field though they fit (a streamed file near 4 GiB)",
         4000,
         3000,
         10,
         zfUncompressed | zfCompressed,
         {},
         Marker,
         Marker,
         QList<quint64>{4000, 3000},
         Marker,
         Marker,
         10,
         QList<quint64>{4000, 3000}},
        {"a ZIP64 field among others is written where it was", 10, 12, 5 * GiB, 0,
         QByteArray("\x34\x12\x01\x00X", 5) + QByteArray("\x01\x00\x00\x00", 4) +
             QByteArray("\x78\x56\x00\x00", 4),
         10, 12, QList<quint64>{}, 10, 12, Marker, QList<quint64>{5 * GiB}},
    };
    for (const auto &c : cases) {
        TLocalFile local;
        local.filename = "big.bin";
        local.extrafield = c.Extra;
        local.CommonFileHeader.Crc32 = 0x12345678;
        local.CommonFileHeader.UncompressedSize = c.Uncompressed;
        local.CommonFileHeader.CompressedSize = c.Compressed;
        // Kept puts the named values in the ZIP64 field even when they fit, as the "streamed file
        // near 4 GiB" case checks.
        local.Zip64Fields = c.Kept;
        TFileHeader central;
        central.filename = local.filename;
        central.extrafield = c.Extra;
        central.CommonFileHeader = local.CommonFileHeader;
        central.RelativeOffsetOfLocalHeader = c.Offset;
        central.Zip64Fields = c.Kept;

        const QByteArray l = EncodeLocalRecord(local, c.Compressed);
        // A local header is 30 fixed bytes, then the name, 7 bytes for "big.bin", then the extra
        // field, whose length sits at offset 28. Compressed size is at 18, uncompressed at 22 and
        // version needed at 4.
        const QByteArray lExtra = l.mid(30 + 7, U16(l, 28));
        EXPECT_EQ(U32(l, 18), c.LocalCompressed) << c.Name;
        EXPECT_EQ(U32(l, 22), c.LocalUncompressed) << c.Name;
        // Locally, 45 is needed only when the ZIP64 field holds values. An empty ZIP64 field, as
        // in the last case, still gives 20.
        EXPECT_EQ(U16(l, 4), c.LocalZip64 && !c.LocalZip64->isEmpty() ? 45 : 20) << c.Name;
        EXPECT_EQ(Zip64Values(lExtra), c.LocalZip64) << c.Name;

        const QByteArray r = EncodeCentralRecord(central, c.Compressed);
        // A central record is 46 fixed bytes before the name, with the extra field's length at 30,
        // sizes at 20 and 24, the local header offset at 42 and version needed at 6. For "5 GiB
        // that compress well", 5000000 stays in the compressed field and only 5 GiB moves to the
        // ZIP64 field.
        const QByteArray cExtra = r.mid(46 + 7, U16(r, 30));
        EXPECT_EQ(U32(r, 20), c.CentralCompressed) << c.Name;
        EXPECT_EQ(U32(r, 24), c.CentralUncompressed) << c.Name;
        EXPECT_EQ(U32(r, 42), c.CentralOffset) << c.Name;
        // In the central record, any ZIP64 field at all means 45, even one written only for the
        // offset.
        EXPECT_EQ(U16(r, 6), c.CentralZip64 ? 45 : 20) << c.Name;
        EXPECT_EQ(Zip64Values(cExtra), c.CentralZip64) << c.Name;
        // The other fields keep their order around the ZIP64 one: the 5-byte field with id 0x1234
        // first, the 4-byte field last, and the ZIP64 field between them, grown to hold the
        // offset.
        if (!c.Extra.isEmpty()) {
            EXPECT_TRUE(cExtra.startsWith(c.Extra.left(5))) << c.Name << ": fields in their order";
            EXPECT_TRUE(cExtra.endsWith(c.Extra.right(4))) << c.Name;
        }
    }
}

// What follows the central directory for a count, start and size.
TEST(Zip64, TheEndTakesAZip64RecordAndLocatorOnlyWhereAValueDoesNotFit)
{
    const struct {
        const char *Name;
        quint64 Count, Start, Size;
        bool Zip64;
        quint16 ClassicCount;
        quint32 ClassicStart, ClassicSize;
    } cases[] = {
        {"classic", 3, 1000, 150, false, 3, 1000, 150},
        {"65,535 entries", 65535, 1000, 150, false, 65535, 1000, 150},
        {"65,536 entries", 65536, 1000, 150, true, 0xFFFF, 1000, 150},
        {"central directory past 4 GiB", 3, 5 * GiB, 150, true, 3, Marker, 150},
        {"central directory at the marker", 3, Marker, 150, true, 3, Marker, 150},
        {"central directory of 4 GiB", 100000000, 1000, 4 * GiB, true, 0xFFFF, 1000, Marker},
    };
    for (const auto &c : cases) {
        // The same count, start, size and comment are given to both calls, so the encoded end
        // reflects exactly the record built here.
        const TEndOfCentralDir end = EndRecordOf(c.Count, c.Start, c.Size, "note");
        const QByteArray b = EncodeArchiveEnd(end, c.Count, c.Start, c.Size, "note");
        EXPECT_EQ(EndNeedsZip64(c.Count, c.Start, c.Size), c.Zip64) << c.Name;
        // With ZIP64, a 56-byte ZIP64 end record and a 20-byte locator come before the 22-byte
        // classic end record, which is followed here by the 4-byte comment "note".
        const qsizetype e = c.Zip64 ? 56 + 20 : 0;
        ASSERT_EQ(b.size(), e + 22 + 4) << c.Name;
        EXPECT_EQ(U32(b, e), 0x06054B50u) << c.Name;
        // Offsets 8 and 10 give the entries on this disk and in total; 65,536 entries don't fit 16
        // bits, so both read 0xFFFF.
        EXPECT_EQ(U16(b, e + 8), c.ClassicCount) << c.Name;
        EXPECT_EQ(U16(b, e + 10), c.ClassicCount) << c.Name;
        EXPECT_EQ(U32(b, e + 12), c.ClassicSize) << c.Name;
        EXPECT_EQ(U32(b, e + 16), c.ClassicStart) << c.Name;
        EXPECT_TRUE(b.endsWith("note")) << c.Name;
        if (!c.Zip64)
            continue;
        const auto u64 = [&](qsizetype At) {
            return qFromLittleEndian<quint64>(b.constData() + At);
        };
        EXPECT_EQ(U32(b, 0), 0x06064B50u) << c.Name;
        // The record's own length field counts what follows its first 12 bytes: 56 - 12 = 44.
        EXPECT_EQ(u64(4), 44u) << c.Name;
        EXPECT_EQ(U16(b, 14), 45) << c.Name;
        EXPECT_EQ(u64(24), c.Count) << c.Name;
        EXPECT_EQ(u64(32), c.Count) << c.Name;
        EXPECT_EQ(u64(40), c.Size) << c.Name;
        EXPECT_EQ(u64(48), c.Start) << c.Name;
        EXPECT_EQ(U32(b, 56), 0x07064B50u) << c.Name;
        // The ZIP64 end record directly follows the central directory, so the locator points at
        // start plus size.
        EXPECT_EQ(u64(64), c.Start + c.Size) << c.Name << ": the ZIP64 end record's place";
        // The locator's total number of disks.
        EXPECT_EQ(U32(b, 72), 1u) << c.Name << ": one disk";
    }
}

// Two entries whose records another writer put in ZIP64 form although nothing needed it.
QByteArray Zip64Everywhere()
{
    // Built through TZipFile, with the same modification stamp set on every entry.
    TZipFile zip = MakeArchive({{"a.txt", "first entry"}, {"b.bin", RandomBytes(3000, 4)}});
    for (int i = 0; i < zip.Count(); ++i) {
        zip.SetModStamp(i, 0x58A16C21);
        // Local records keep both sizes in ZIP64 form; central records also keep the offset.
        zip.Files[size_t(i)].Zip64Fields = zfUncompressed | zfCompressed;
        zip.CentralDirectory[size_t(i)].Zip64Fields = zfUncompressed | zfCompressed | zfOffset;
    }
    return SaveToBytes(zip);
}

// The ZIP64 end record and locator put before the end record of Bytes, saying what the
// end record says, as a writer that always writes them does.
QByteArray WithZip64End(const QByteArray &Bytes, quint16 Version = 45, quint32 Disks = 1)
{
    // The last classic end record signature marks where the ZIP64 pair is inserted.
    const qsizetype end = Bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
    QByteArray zip64(56 + 20, '\0');
    PutU32(zip64, 0, 0x06064B50);
    PutU32(zip64, 4, 44);
    PutU16(zip64, 12, 45);      // made by
    PutU16(zip64, 14, Version); // needed
    // Only 16- and 32-bit values are copied into the 64-bit fields. Their upper bytes stay zero
    // from the buffer's initial fill.
    PutU16(zip64, 24, U16(Bytes, end + 10));
    PutU16(zip64, 32, U16(Bytes, end + 10));
    PutU32(zip64, 40, U32(Bytes, end + 12));
    PutU32(zip64, 48, U32(Bytes, end + 16));
    PutU32(zip64, 56, 0x07064B50);
    // The classic end record's old position becomes the ZIP64 end record's position once the pair
    // is inserted there.
    PutU32(zip64, 64, quint32(end));
    PutU32(zip64, 72, Disks);
    QByteArray out = Bytes;
    out.insert(end, zip64);
    return out;
}

TEST(Zip64, RecordsOtherWritersKeptInZip64FormLoadAndStayAsTheyAre)
{
    const QByteArray plain = SaveToBytes(*std::make_unique<TZipFile>(
        MakeArchive({{"a.txt", "first entry"}, {"b.bin", RandomBytes(3000, 4)}})));
    // The last case puts 7 bytes in front, so every stored offset is off by the length of the
    // stub.
    const struct {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"ZIP64 fields in every record", Zip64Everywhere()},
        {"a ZIP64 end record that was not needed", WithZip64End(plain)},
        {"both", WithZip64End(Zip64Everywhere())},
        {"both, behind a stub put in front", "#!stub\n" + WithZip64End(Zip64Everywhere())},
    };
    for (const auto &c : cases) {
        TZipFile zip;
        ASSERT_NO_THROW(LoadFromBytes(zip, c.Bytes)) << c.Name;
        ASSERT_EQ(zip.Count(), 2) << c.Name;
        EXPECT_EQ(zip.GetUncompressed(0), "first entry") << c.Name;
        EXPECT_EQ(zip.GetUncompressed(1), RandomBytes(3000, 4)) << c.Name;
        EXPECT_EQ(zip.CentralDirectory[1].CommonFileHeader.UncompressedSize, 3000u) << c.Name;

        // Updated, the entries keep their bytes and their records their ZIP64 fields.
        QTemporaryDir dir;
        const QString path = dir.filePath("a.zip");
        WriteFile(path, c.Bytes);
        // The two entries' bytes as found on disk before the update, to be compared afterwards.
        const std::vector<QByteArray> before = EntryBytes(path);
        // true updates the archive at path in place; c.txt is added as a third entry.
        TZipStreamWriter writer(path, true);
        writer.Put("c.txt", DeflateContent("third"), 0x58A16C21, 0100644);
        writer.Commit();
        const std::vector<QByteArray> after = EntryBytes(path);
        ASSERT_EQ(after.size(), 3u) << c.Name;
        EXPECT_TRUE(after[0] == before[0] && after[1] == before[1]) << c.Name;
        TZipFile back;
        back.LoadFromFile(path);
        // The second entry's ZIP64 fields survive the rewrite unchanged.
        EXPECT_EQ(back.CentralDirectory[1].Zip64Fields, zip.CentralDirectory[1].Zip64Fields)
            << c.Name;
        EXPECT_EQ(back.GetUncompressed(2), "third") << c.Name;
        // An external unzip must also accept the updated archive, as its exit code shows.
        const TToolResult unzip = RunTool("unzip", {"-t", path});
        EXPECT_EQ(unzip.ExitCode, 0) << c.Name << ": " << unzip.Output.toStdString();
    }
}

TEST(Zip64, WhatCannotBeWrittenBackIsRefusedByName)
{
    const QByteArray plain = SaveToBytes(*std::make_unique<TZipFile>(
        MakeArchive({{"a.txt", "first entry"}, {"b.bin", RandomBytes(3000, 4)}})));
    // plain has no archive comment, so its end record is its last 22 bytes, and offset 16 in it is
    // where the central directory starts.
    const qsizetype cd = qsizetype(U32(plain, plain.size() - 22 + 16));
    const struct {
        const char *Name;
        QByteArray Bytes;
        const char *Reason;
    } cases[] = {
        {"an encrypted central directory", WithZip64End(plain, 62),
         "its central directory is encrypted, which is not supported."},
        {"a ZIP64 archive on two disks", WithZip64End(plain, 45, 2),
         "split or spanned archives are not supported."},
        {"a size marker with a ZIP64 field too short",
         [&] {
             QByteArray b = plain;
             // Offset 24 of the first central record is its uncompressed size, set to the marker.
             // Offset 30 is its extra field length.
             PutU32(b, cd + 24, Marker);
             PutU16(b, cd + 30, 8); // a ZIP64 field of 4 bytes, too short for the size
             // The new field goes right after the 46 fixed bytes and the 5-byte name "a.txt".
             b.insert(cd + 46 + 5, QByteArray("\x01\x00\x04\x00\x0b\x00\x00\x00", 8));
             // The directory grew by 8 bytes, so the size in the end record grows with it; its
             // start is unchanged.
             PutU32(b, b.size() - 22 + 12, U32(b, b.size() - 22 + 12) + 8);
             return b;
         }(),
         "the ZIP64 field of \"a.txt\" is missing or too short."},
        {"an offset marker without a ZIP64 field",
         [&] {
             QByteArray b = plain;
             // Offset 42 is the local header offset, set to the marker with no ZIP64 field to hold
             // the real value.
             PutU32(b, cd + 42, Marker);
             return b;
         }(),
         "the ZIP64 field of \"a.txt\" is missing or too short."},
    };
    for (const auto &c : cases) {
        // The container starts with one entry, so the final check shows that a refused load leaves
        // it as it was.
        TZipFile zip = MakeArchive({{"kept", "x"}});
        try {
            LoadFromBytes(zip, c.Bytes);
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EZipFileError &e) {
            // The reason must follow the common prefix word for word.
            EXPECT_EQ(e.Message(), "Cannot read the ZIP archive: " + QString::fromUtf8(c.Reason))
                << c.Name;
        }
        EXPECT_EQ(zip.Count(), 1) << c.Name << ": container unchanged";
    }
}

} // namespace

// Loading archives through the end record and central directory: other layouts load
// with every entry, and what cannot be written back faithfully is refused whole.
#include "support/zip_memory_archive.h"
#include "zip/zip_error.h"
#include "zip_test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace
{

using namespace ZipTest;

// The same fixed stamp on both entries, so each call gives the same headers; the tests below also
// compare entry b of two calls, so RandomBytes(2000) must repeat.
TZipFile TwoEntries()
{
    TZipFile zip = MakeArchive({{"a", "first entry"}, {"b", RandomBytes(2000)}});
    zip.SetModStamp(0, 0x58A16C21);
    zip.SetModStamp(1, 0x58A16C21);
    return zip;
}

qsizetype EndRecordAt(const QByteArray &B)
{
    // The last occurrence of the end record signature in the bytes.
    return B.lastIndexOf(QByteArray("PK\x05\x06", 4));
}
qsizetype CentralAt(const QByteArray &B)
{
    // The end record holds the central directory's offset 16 bytes after its signature.
    return qsizetype(U32(B, EndRecordAt(B) + 16));
}

// The same archive as written by a streaming writer: flag bit 3, zero CRC and sizes
// in the local headers, and a signed data descriptor after each entry's data.
QByteArray WithDataDescriptors(const TZipFile &Zip)
{
    // offsets[i] is where entry i's local header starts, written into its central record below.
    QByteArray out;
    QList<quint32> offsets;
    // Each lambda appends the value's in-memory bytes, 2 or 4 at a time, to out.
    const auto u16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    const auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    const auto common = [&](const TCommonFileHeader &h, bool local) {
        u16(h.VersionNeededToExtract);
        // Bit 3 is set in local and central headers alike; the entry's other flag bits are kept.
        u16(h.GeneralPurposeBitFlag | 0x0008);
        u16(h.CompressionMethod);
        u32(h.LastModFileTimeDate);
        // Local headers get zero CRC and sizes; central records keep the real ones, which the
        // descriptor repeats.
        u32(local ? 0 : h.Crc32);
        u32(local ? 0 : h.CompressedSize);
        u32(local ? 0 : h.UncompressedSize);
        u16(h.FilenameLength);
        u16(h.ExtraFieldLength);
    };
    for (const TLocalFile &f : Zip.Files) {
        offsets << quint32(out.size());
        u32(0x04034B50);
        common(f.CommonFileHeader, true);
        out += f.filename + f.extrafield + f.CompressedData;
        // Signature, CRC, compressed and uncompressed size: a 16-byte descriptor right after each
        // entry's data.
        u32(0x08074B50);
        u32(f.CommonFileHeader.Crc32);
        u32(f.CommonFileHeader.CompressedSize);
        u32(f.CommonFileHeader.UncompressedSize);
    }
    const quint32 cdStart = quint32(out.size());
    for (int i = 0; i < Zip.Count(); ++i) {
        const TFileHeader &c = Zip.CentralDirectory[size_t(i)];
        u32(0x02014B50);
        u16(c.VersionMadeBy);
        common(c.CommonFileHeader, false);
        // File comment length, starting disk and internal attributes are all written as zero, so
        // comments and internal attributes are not carried over.
        u16(0);
        u16(0);
        u16(0);
        u32(c.ExternalFileAttributes);
        u32(offsets[i]);
        out += c.filename + c.extrafield;
    }
    const quint32 cdSize = quint32(out.size()) - cdStart;
    // The end record: zero for both disk numbers, the entry count twice, the directory's size and
    // offset, and no archive comment.
    u32(0x06054B50);
    u32(0);
    u16(quint16(Zip.Count()));
    u16(quint16(Zip.Count()));
    u32(cdSize);
    u32(cdStart);
    u16(0);
    return out;
}

// The message of the refusal, or an empty string when Bytes loaded.
QString LoadError(TZipFile &Zip, const QByteArray &Bytes)
{
    // A failed load throws EZipFileError, whose message is returned; nothing else is caught.
    try {
        LoadFromBytes(Zip, Bytes);
        return QString();
    } catch (const EZipFileError &e) {
        return e.Message();
    }
}

TEST(ZipReader, AnEmptyStreamLoadsAsAnEmptyArchive)
{
    // Content loaded before must be dropped by loading empty bytes.
    TZipFile zip = MakeArchive({{"old", "x"}});
    LoadFromBytes(zip, QByteArray());
    EXPECT_EQ(zip.Count(), 0);
    // 22 bytes is the size of an end record alone, the whole of an archive with no entries.
    EXPECT_EQ(SaveToBytes(zip).size(), 22);
}

TEST(ZipReader, DataWithoutAnEndRecordIsNotAnArchive)
{
    // The bare 4-byte signature is shorter than a whole end record, so it must not count as one.
    for (const QByteArray &bytes :
         {QByteArray("just some text, not an archive\n"), QByteArray("PK\x05\x06", 4),
          RandomBytes(70000), QByteArray(5000, '\0')}) {
        TZipFile zip = MakeArchive({{"kept", "x"}});
        const QString error = LoadError(zip, bytes);
        EXPECT_TRUE(error.startsWith("Cannot read the ZIP archive: it is not a ZIP archive"))
            << error.toStdString();
        // A refused load leaves the archive it was called on as it was.
        EXPECT_EQ(zip.Count(), 1) << "container unchanged";
    }
}

TEST(ZipReader, AFileThatIsNotAnArchiveIsRefusedByName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.zip");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("important notes\n");
    f.close();
    TZipFile zip;
    try {
        zip.LoadFromFile(path);
        ADD_FAILURE() << "no error";
    } catch (const EZipFileError &e) {
        // A refusal from a file names the file in the message.
        EXPECT_TRUE(e.Message().startsWith("Cannot read \"" + path + "\""))
            << e.Message().toStdString();
    }
}

TEST(ZipReader, KeepsCommentsExtraFieldsAttributesAndHostOfOtherWriters)
{
    TZipFile zip = TwoEntries();
    // Local and central extra fields differ, and both must be kept as they are.
    zip.Files[0].extrafield =
        QByteArray("\x55\x54\x05\x00\x03\x01\x02\x03\x04", 9); // local differs
    zip.CentralDirectory[0].extrafield = QByteArray("\x55\x54\x01\x00\x03", 5);
    zip.CentralDirectory[0].VersionMadeBy = 0x031E;
    zip.CentralDirectory[0].ExternalFileAttributes = 0x81A40000;
    zip.CentralDirectory[0].fileComment = "entry comment";
    zip.CentralDirectory[1].InternalFileAttributes = 1;
    zip.ZipFileComment = "archive comment";
    const QByteArray bytes = SaveToBytes(zip);

    TZipFile loaded;
    LoadFromBytes(loaded, bytes);
    EXPECT_EQ(loaded.Files[0].extrafield, zip.Files[0].extrafield);
    EXPECT_EQ(loaded.CentralDirectory[0].extrafield, zip.CentralDirectory[0].extrafield);
    EXPECT_EQ(loaded.CentralDirectory[0].fileComment, "entry comment");
    EXPECT_EQ(loaded.ZipFileComment, "archive comment");
    EXPECT_EQ(loaded.GetUncompressed(1), zip.GetUncompressed(1));
    // Written back, the loaded archive must give the same bytes as the one saved.
    EXPECT_EQ(SaveToBytes(loaded), bytes);
}

// The descriptor stays where it was, and the local header as it was: written back, the
// archive is the same bytes.
TEST(ZipReader, DataDescriptorsAreKeptByteForByte)
{
    TZipFile original = TwoEntries();
    const QByteArray streamed = WithDataDescriptors(original);
    TZipFile loaded;
    LoadFromBytes(loaded, streamed);
    ASSERT_EQ(loaded.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        const TLocalFile &l = loaded.Files[size_t(i)];
        EXPECT_EQ(l.CommonFileHeader.GeneralPurposeBitFlag & 0x0008, 0x0008);
        // The local header keeps its zero size as read; the real sizes come from the central
        // record.
        EXPECT_EQ(l.CommonFileHeader.CompressedSize, 0u) << "as the local header holds it";
        EXPECT_EQ(U32(l.DataDescriptor, 0), 0x08074B50u);
        // Signature and three 4-byte fields, as WithDataDescriptors writes them.
        EXPECT_EQ(l.DataDescriptor.size(), 16);
        EXPECT_EQ(loaded.GetUncompressed(i), original.GetUncompressed(i));
    }
    EXPECT_EQ(SaveToBytes(loaded), streamed);

    // New content is written with its sizes in the local header and no descriptor.
    loaded.SetUncompressed(1, "new");
    TZipFile again;
    LoadFromBytes(again, SaveToBytes(loaded));
    EXPECT_EQ(again.Files[1].CommonFileHeader.GeneralPurposeBitFlag & 0x0008, 0);
    EXPECT_TRUE(again.Files[1].DataDescriptor.isEmpty());
    EXPECT_EQ(again.Files[0].DataDescriptor, loaded.Files[0].DataDescriptor);
    EXPECT_EQ(again.GetUncompressed(1), "new");
}

TEST(ZipReader, BytesBeforeTheArchiveAreKeptAndOffsetsMadeRight)
{
    // The archive written on its own, with offsets counting from its first byte.
    const QByteArray archive = SaveToBytes(*std::make_unique<TZipFile>(TwoEntries()));
    for (const QByteArray &stub : {QByteArray("SFX"), RandomBytes(1001)}) {
        TZipFile loaded;
        // Each offset is too small by the stub's length here, so loading must shift them all.
        LoadFromBytes(loaded, stub + archive); // offsets still count from the archive
        ASSERT_EQ(loaded.Count(), 2);
        EXPECT_EQ(loaded.Preamble, stub);
        EXPECT_EQ(loaded.GetUncompressed(1), TwoEntries().GetUncompressed(1));
        // Written back, the stub comes first and the offsets are written to count from the file's
        // first byte.
        const QByteArray resaved = SaveToBytes(loaded);
        EXPECT_TRUE(resaved.startsWith(stub));
        TZipFile again; // now the offsets count from the start of the file
        LoadFromBytes(again, resaved);
        EXPECT_EQ(again.Preamble, stub);
        // The second load sees the stub as preamble again and writes the same bytes.
        EXPECT_EQ(SaveToBytes(again), resaved);
    }
}

TEST(ZipReader, AnArchiveCommentAndZeroPaddingAfterTheEndRecordAreAllowed)
{
    TZipFile zip = TwoEntries();
    for (const QByteArray &comment :
         {QByteArray("archive comment"), QByteArray("comment with PK\x05\x06 inside", 25)}) {
        zip.ZipFileComment = comment;
        const QByteArray bytes = SaveToBytes(zip);
        for (const QByteArray &tail :
             {QByteArray(), QByteArray(10240 - bytes.size() % 10240, '\0')}) {
            TZipFile loaded;
            EXPECT_EQ(LoadError(loaded, bytes + tail).toStdString(), "")
                << "padding " << tail.size();
            EXPECT_EQ(loaded.Count(), 2);
            // The padding length is kept, so it can be written back.
            EXPECT_EQ(loaded.ZeroPadding, tail.size());
            // Other readers would take a signature in the comment for the end record.
            EXPECT_EQ(loaded.ZipFileComment,
                      comment.contains("PK\x05\x06") ? QByteArray() : comment);
        }
    }
    zip.ZipFileComment = "archive comment";
    const QByteArray bytes = SaveToBytes(zip);
    // Other bytes after the end record: the archive lies inside another file, whose rest
    // would be lost if it were written back.
    for (const QByteArray &tail :
         {QByteArray("junk"), QByteArray(100, '\0') + "x" + QByteArray(30, '\0')}) {
        TZipFile kept = MakeArchive({{"kept", "x"}});
        EXPECT_EQ(
            LoadError(kept, bytes + tail),
            QStringLiteral("Cannot update the ZIP archive: %1 bytes follow the end of the archive.")
                .arg(tail.size()));
        EXPECT_EQ(kept.Count(), 1) << "container unchanged";
    }
}

// A named way to damage good bytes and a phrase the refusal message must contain.
struct TRefusal {
    const char *Name;
    std::function<void(QByteArray &)> Damage;
    const char *Reason;
};

TEST(ZipReader, RefusesWhatCannotBeWrittenBackFaithfully)
{
    // An archive with entries "a" and "b" and no comment, which every case damages in its own
    // copy.
    const QByteArray good = SaveToBytes(*std::make_unique<TZipFile>(TwoEntries()));
    const qsizetype end = EndRecordAt(good), cd = CentralAt(good);
    // Central records have 46 fixed bytes, and the first holds the one-byte name "a"; this offset
    // takes it as having no extra field or comment.
    const qsizetype cd2 = cd + 46 + 1; // second central record
    // The second central record holds its local header's offset 42 bytes in.
    const qsizetype local2 = qsizetype(U32(good, cd2 + 42));
    // Offsets follow the ZIP format: in the end record 4 is the disk number, 8 and 10 the entry
    // counts, 12 the directory size and 16 its offset; in central records 20 is the compressed
    // size, 28 the name length, 34 the disk and 42 the local offset; in local headers 8 is the
    // method, 14 the CRC, 18 the compressed size and 30 the name.
    const TRefusal cases[] = {
        {"ZIP64 disk number marker", [&](QByteArray &b) { PutU16(b, end + 4, 0xFFFF); }, "ZIP64"},
        {"ZIP64 size marker without a ZIP64 field",
         [&](QByteArray &b) { PutU32(b, cd2 + 20, 0xFFFFFFFF); },
         "the ZIP64 field of \"b\" is missing or too short"},
        {"ZIP64 offset in the end record", [&](QByteArray &b) { PutU32(b, end + 16, 0xFFFFFFFF); },
         "ZIP64"},
        {"second disk", [&](QByteArray &b) { PutU16(b, end + 4, 1); }, "split"},
        {"entries on other disks", [&](QByteArray &b) { PutU16(b, end + 8, 1); }, "split"},
        {"entry on another disk", [&](QByteArray &b) { PutU16(b, cd2 + 34, 1); }, "split"},
        {"end record counts more entries",
         [&](QByteArray &b) {
             PutU16(b, end + 8, 3);
             PutU16(b, end + 10, 3);
         },
         "fewer records"},
        {"end record counts fewer entries",
         [&](QByteArray &b) {
             PutU16(b, end + 8, 1);
             PutU16(b, end + 10, 1);
         },
         "more records"},
        {"CRC differs", [&](QByteArray &b) { PutU32(b, local2 + 14, U32(b, local2 + 14) ^ 1); },
         "disagree"},
        {"method differs", [&](QByteArray &b) { PutU16(b, local2 + 8, 0); }, "disagree"},
        {"name differs", [&](QByteArray &b) { b[local2 + 30] = 'z'; }, "disagree"},
        {"offset to no local header", [&](QByteArray &b) { PutU32(b, cd2 + 42, 7); },
         "no local header"},
        {"two entries on the same bytes", [&](QByteArray &b) { b.replace(cd2, 47, b.mid(cd, 47)); },
         "same bytes"},
        {"central directory larger than the file",
         [&](QByteArray &b) { PutU32(b, end + 12, 1u << 30); }, "outside the file"},
        {"data running into the central directory",
         [&](QByteArray &b) {
             PutU32(b, local2 + 18, 1u << 30);
             PutU32(b, cd2 + 20, 1u << 30);
         },
         "runs into the central directory"},
        {"name running past the central directory",
         [&](QByteArray &b) { PutU16(b, cd2 + 28, 60000); }, "runs past"},
        {"data descriptor flag without a descriptor",
         [&](QByteArray &b) {
             // Local headers hold the flags at 6 and central records at 8; only bit 3 is set, in
             // both entries' headers, with no descriptor after the data.
             for (qsizetype at : {qsizetype(6), local2 + 6, cd + 8, cd2 + 8})
                 PutU16(b, at, 0x0008);
         },
         "the data descriptor of \"a\" does not match its central record"},
        {"local name differs and no Unicode path field makes them one",
         [&](QByteArray &b) { b[30] = 'A'; }, "disagree"},
    };
    // Each case damages a fresh copy, so no damage carries over to the next.
    for (const TRefusal &c : cases) {
        QByteArray bytes = good;
        c.Damage(bytes);
        TZipFile zip = MakeArchive({{"kept", "x"}});
        const QString error = LoadError(zip, bytes);
        EXPECT_TRUE(error.startsWith("Cannot read the ZIP archive: "))
            << c.Name << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(c.Reason)) << c.Name << ": " << error.toStdString();
        // After each refusal the archive it was called on must still hold its one entry "kept".
        EXPECT_EQ(zip.Count(), 1) << c.Name << ": container unchanged";
        EXPECT_EQ(zip.GetName(0), "kept") << c.Name;
    }
}

// A device that hands out its bytes once, like a pipe.
class TPipe : public QIODevice
{
  public:
    explicit TPipe(const QByteArray &Data) : FData(Data) {}
    bool isSequential() const override { return true; }

  protected:
    // Hands out at most maxlen bytes from the current position and returns 0 once all are read.
    qint64 readData(char *data, qint64 maxlen) override
    {
        const qint64 n = std::min<qint64>(maxlen, FData.size() - FAt);
        memcpy(data, FData.constData() + FAt, size_t(n));
        FAt += n;
        return n;
    }
    // Read-only: any write fails.
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    QByteArray FData;
    qint64 FAt = 0;
};

TEST(ZipReader, LoadsFromASequentialDevice)
{
    TZipFile original = TwoEntries();
    const QByteArray bytes = SaveToBytes(original);
    TPipe pipe(bytes);
    pipe.open(QIODevice::ReadOnly);
    TZipFile loaded;
    // Loading must work without seeking back, reading the bytes once in order.
    loaded.LoadFromStream(pipe);
    EXPECT_EQ(SaveToBytes(loaded), bytes);
}

} // namespace

// Found by fuzzing: inputs read as empty archives behind a preamble that holds end
// records, or a ZIP64 locator signature near the start; what is written must read back
// the same.
TEST(ZipReader, FuzzFoundPreamblesReadBackTheSame)
{
    // Each fixture must load, be written, and give the same bytes when that output is loaded and
    // written again.
    for (const char *name : {"preamble-with-end-records.bin", "locator-at-the-start.bin",
                             "preamble-record-spanning-the-end.bin"}) {
        SCOPED_TRACE(name);
        // BW_FIXTURES is the folder that holds the fixture files.
        QFile fixture(QStringLiteral(BW_FIXTURES "/zip/") + QLatin1String(name));
        ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
        TZipFile first;
        LoadFromBytes(first, fixture.readAll());
        // Only the bytes written from the first load are compared; the fixture itself may differ
        // from them.
        const QByteArray written = SaveToBytes(first);
        TZipFile again;
        LoadFromBytes(again, written);
        EXPECT_EQ(again.Count(), first.Count());
        EXPECT_EQ(SaveToBytes(again), written);
    }
}

// Testing an archive read back from its file before it replaces the old one: each entry
// written comes back whole, and a byte damaged on the way to the disk is caught and
// named, small and large entries, plain and AES alike.
#include "support/damage.h"
#include "support/expect_error.h"
#include "support/files.h"
#include "zip/aes_keys.h"
#include "zip/zip_check.h"
#include "zip/zip_error.h"
#include "zip/zip_stream.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <limits>
#include <ostream>

// Found by ADL: a failure shows the digest, not its bytes.
void PrintTo(const TEntryDigest &Digest, std::ostream *Out)
{
    *Out << "CRC " << std::hex << Digest.Crc32 << std::dec << ", " << Digest.Size << " bytes";
}

namespace
{

using namespace ZipTest;

constexpr qint64 Undamaged = std::numeric_limits<qint64>::min();

// Past the size up to which an entry is read and inflated whole.
constexpr qsizetype Large = 3 * 1024 * 1024;

enum class TPath { Whole, Streamed, Stored };

void PutEntry(TZipStreamWriter &Writer, const QByteArray &Name, const QByteArray &Data, TPath Path,
              TAesEntryKeys *Keys)
{
    if (Path == TPath::Streamed) {
        QByteArray copy = Data;
        QBuffer source(&copy);
        source.open(QIODevice::ReadOnly);
        Writer.PutStreamed(Name, source, Data.size(), "source file", Keys, 0x5A8C6000, 0100644);
        return;
    }
    TZipEntryContent content;
    if (Path == TPath::Stored) {
        content.CompressedData = Data;
        content.Crc32 = ZipCrc32(Data.constData(), Data.size());
        content.UncompressedSize = quint64(Data.size());
        content.CompressionMethod = 0;
    } else {
        content = DeflateContent(Data);
    }
    if (Keys) {
        ASSERT_TRUE(EncryptContent(content, *Keys));
    }
    Writer.Put(Name, std::move(content), 0x5A8C6000, 0100644);
}

// Writes to Writer an entry before the one looked at, then Data as entry Name, both
// under Password (none: plain), finishes the archive and damages Name's data at DamageAt.
void WriteTwoAndDamage(TZipStreamWriter &Writer, const QByteArray &Name, const QByteArray &Data,
                       TPath Path, const QByteArray &Password, qint64 DamageAt)
{
    std::unique_ptr<TAesEntryKeys> keys;
    if (!Password.isEmpty())
        keys = std::make_unique<TAesEntryKeys>(Password);
    PutEntry(Writer, "first.txt", "before the entry looked at", TPath::Whole, keys.get());
    PutEntry(Writer, Name, Data, Path, keys.get());
    Writer.Finish();
    if (DamageAt != Undamaged)
        bwtest::DamageEntry(Writer, Name, DamageAt);
}

TEST(ZipTestAfterWriting, EveryEntryWrittenComesBackAndADamagedByteIsNamed)
{
    // AES data: salt (16), verifier (2), encrypted bytes, code (10).
    struct {
        const char *What;
        QByteArray Data;
        TPath Path;
        QByteArray Password;
        qint64 DamageAt;   // into the entry's stored data; negative: from its end
        const char *Fault; // nullptr: the test passes
        QByteArray TestPassword = {};
        QByteArray Named = "dir/tested.bin"; // the entry the fault names
    } cases[] = {
        {"small text", LogText(5000), TPath::Whole, "", Undamaged, nullptr},
        {"large text in pieces", LogText(Large), TPath::Streamed, "", Undamaged, nullptr},
        {"stored", "stored as it is", TPath::Stored, "", Undamaged, nullptr},
        {"small AES", LogText(5000), TPath::Whole, "pw", Undamaged, nullptr},
        {"large AES in pieces", LogText(Large), TPath::Streamed, "pw", Undamaged, nullptr},
        {"empty file", "", TPath::Whole, "", Undamaged, nullptr},
        // Incompressible data lies in stored deflate blocks: a byte flipped there changes
        // the content and nothing else.
        {"small, damaged", RandomBytes(3000), TPath::Whole, "", 1500, "does not match its CRC-32"},
        {"large in pieces, damaged", RandomBytes(Large, 7), TPath::Streamed, "", Large / 2 + 11,
         "does not match its CRC-32"},
        {"stored, damaged", "stored as it is", TPath::Stored, "", 3, "does not match its CRC-32"},
        {"deflate header damaged", LogText(5000), TPath::Whole, "", 0, "deflate data"},
        {"small AES, damaged", LogText(5000), TPath::Whole, "pw", 40,
         "does not match its authentication code"},
        {"large AES in pieces, damaged", LogText(Large), TPath::Streamed, "pw", 20000,
         "does not match its authentication code"},
        {"AES code damaged", LogText(5000), TPath::Whole, "pw", -3,
         "does not match its authentication code"},
        {"AES verifier damaged", LogText(5000), TPath::Whole, "pw", 16,
         "does not open with the project's password"},
        {"AES under another password", LogText(5000), TPath::Whole, "pw", Undamaged,
         "does not open with the project's password", "other", "first.txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        const QString archive = dir.filePath("a.zip");
        TZipStreamWriter writer(archive, false);
        WriteTwoAndDamage(writer, "dir/tested.bin", c.Data, c.Path, c.Password, c.DamageAt);
        const QByteArray password = c.TestPassword.isEmpty() ? c.Password : c.TestPassword;
        if (!c.Fault) {
            EXPECT_EQ(writer.Test(password, 2), 2);
            continue;
        }
        const QString message = ErrorMessage<EZipFileError>([&] { writer.Test(password, 2); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Test of \"%1\" failed: the entry \"%2\" ")
                                           .arg(archive, QString::fromUtf8(c.Named))))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QLatin1String(c.Fault))) << message.toStdString();
    }
}

// Entries kept from the old archive were tested when they were written; an update tests
// what it wrote, however many entries the archive holds.
TEST(ZipTestAfterWriting, AnUpdateTestsOnlyTheEntriesItWrote)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.zip");
    {
        TZipStreamWriter old(archive, false);
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            PutEntry(old, name, LogText(100), TPath::Whole, nullptr);
        old.Commit();
    }
    TZipStreamWriter writer(archive, true);
    PutEntry(writer, "b.txt", LogText(200), TPath::Whole, nullptr); // replaced in its place
    PutEntry(writer, "d.txt", LogText(300), TPath::Whole, nullptr);
    writer.Finish();
    EXPECT_EQ(writer.Test({}, 2), 2);
    bwtest::DamageEntry(writer, "b.txt", 5);
    EXPECT_TRUE(ErrorMessage<EZipFileError>([&] {
                    writer.Test({}, 2);
                }).contains(QLatin1String("\"b.txt\"")));
}

// Many entries on several threads: the fault reported is the first damaged entry's,
// whichever thread met it.
TEST(ZipTestAfterWriting, OfSeveralDamagedEntriesTheFirstIsNamed)
{
    QTemporaryDir dir;
    TZipStreamWriter writer(dir.filePath("many.zip"), false);
    TAesEntryKeys keys("pw");
    for (int i = 0; i < 100; ++i)
        PutEntry(writer, "f" + QByteArray::number(i), RandomBytes(500, quint32(i)), TPath::Whole,
                 i % 2 ? &keys : nullptr);
    writer.Finish();
    EXPECT_EQ(writer.Test("pw", 4), 100);
    for (int i : {97, 41, 60})
        bwtest::DamageEntry(writer, "f" + QByteArray::number(i), 100);
    for (int threads : {1, 2, 4})
        EXPECT_TRUE(ErrorMessage<EZipFileError>([&] {
                        writer.Test("pw", threads);
                    }).contains(QLatin1String("the entry \"f41\"")))
            << threads;
}

TEST(ZipTestAfterWriting, ADamagedDirectoryFailsTheTestAndNothingReachesTheArchive)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("a.zip");
    {
        TZipStreamWriter writer(archive, false);
        PutEntry(writer, "a.txt", LogText(100), TPath::Whole, nullptr);
        writer.Finish();
        QFile file;
        ASSERT_TRUE(bwtest::OpenTemporary(writer, file));
        bwtest::FlipByte(file, file.size() - 22); // the end record's signature
        const QString message = ErrorMessage<EZipFileError>([&] { writer.Test({}, 1); });
        EXPECT_TRUE(message.startsWith(QStringLiteral("Test of \"%1\" failed: ").arg(archive)))
            << message.toStdString();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The content of one entry, read back as the test reads it: what an unchanged file is
// held against before it is deleted, where an AE-2 entry's records give no CRC. An entry
// that does not come back whole gives nothing, never the digest of damaged data.
TEST(EntryDigest, IsTheContentsCrcAndSizeOnlyWhenTheEntryComesBackWhole)
{
    struct {
        const char *What;
        QByteArray Data;
        TPath Path;
        QByteArray Password;
        qint64 DamageAt = Undamaged; // as in the table above
        bool Whole = true;
        QByteArray ReadPassword = {};
    } cases[] = {
        {"deflated", LogText(5000), TPath::Whole, ""},
        {"stored", "stored as it is", TPath::Stored, ""},
        {"large in pieces", LogText(Large), TPath::Streamed, ""},
        {"AES, no CRC stored", LogText(5000), TPath::Whole, "pw"},
        {"empty AES", "", TPath::Whole, "pw"},
        {"large AES in pieces", LogText(Large), TPath::Streamed, "pw"},
        {"damaged", RandomBytes(3000), TPath::Whole, "", 1500, false},
        {"AES, damaged", LogText(5000), TPath::Whole, "pw", 40, false},
        {"AES code damaged", LogText(5000), TPath::Whole, "pw", -3, false},
        {"large AES in pieces, damaged", LogText(Large), TPath::Streamed, "pw", 20000, false},
        {"AES under another password", LogText(5000), TPath::Whole, "pw", Undamaged, false,
         "other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        TZipStreamWriter writer(dir.filePath("a.zip"), false);
        WriteTwoAndDamage(writer, "read.bin", c.Data, c.Path, c.Password, c.DamageAt);
        QFile file;
        ASSERT_TRUE(bwtest::OpenTemporary(writer, file));
        TZipDirectory directory;
        const std::vector<TZipEntryPlace> places = LoadZipDirectory(file, directory, "a.zip");
        const int i = directory.FindEntry("read.bin");
        ASSERT_GE(i, 0);
        const QByteArray password = c.ReadPassword.isEmpty() ? c.Password : c.ReadPassword;
        const std::optional<TEntryDigest> digest =
            DigestZipEntry(file.handle(), directory, places, i, password);
        if (!c.Whole) {
            EXPECT_EQ(digest, std::nullopt);
            continue;
        }
        EXPECT_EQ(digest, (TEntryDigest{ZipCrc32(c.Data.constData(), c.Data.size()),
                                        quint64(c.Data.size())}));
        EXPECT_EQ(DigestZipEntry(file.handle(), directory, places, int(places.size()), password),
                  std::nullopt);
    }
}

} // namespace

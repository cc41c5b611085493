// AES entries (AE-2, AES-256) and the stream encryptor with its decrypting side.
#include "support/zip_memory_archive.h"
#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/sha1_fast.h"
#include "zip/zip_error.h"
#include "zip_test_support.h"

#include <QBuffer>
#include <QSet>

#include <functional>
#include <iostream>

namespace
{

using namespace ZipTest;

// Extra field expected on every AES entry here whose content was deflated; AesEntry::ExtraField(0)
// gives the one for stored content.
const QByteArray AesExtra("\x01\x99\x07\x00\x02\x00\x41\x45\x03\x08\x00", 11);

TEST(AesEntry, EncryptFileWritesTheAe2LayoutAndHeaderFields)
{
    // Entry 0 is empty and entry 1 has a name with non-ASCII bytes, so both flag values are
    // covered.
    TZipFileEx zip = MakeArchive({{"empty.txt", ""}, {"dir/\xc3\xa9t\xc3\xa9.txt", "summer"}});
    // A copy of the plain entry, kept to compare the time stamp and what decryption gives back.
    const TLocalFile before = zip.Files[0];
    ASSERT_TRUE(zip.EncryptFile(0, "pw"));
    ASSERT_TRUE(zip.EncryptFile(1, "pw"));

    const TLocalFile &l = zip.Files[0];
    // The empty entry's two data bytes are wrapped in 28 bytes of overhead.
    EXPECT_EQ(l.CompressedData.size(), 30) << "16 salt, 2 verifier, 2 data, 10 code";
    for (int i = 0; i < 2; ++i) {
        // The local header and the central directory's copy must agree on every field.
        for (const TCommonFileHeader *h : {&zip.Files[size_t(i)].CommonFileHeader,
                                           &zip.CentralDirectory[size_t(i)].CommonFileHeader}) {
            // Only entry 1, whose name holds non-ASCII bytes, expects bit 0x0800 beside the bit
            // 0x0001.
            EXPECT_EQ(h->GeneralPurposeBitFlag, i == 0 ? 0x0001 : 0x0801) << "entry " << i;
            EXPECT_EQ(h->CompressionMethod, 99);
            // The CRC is expected to be zero once the entry is encrypted.
            EXPECT_EQ(h->Crc32, 0u);
            EXPECT_EQ(h->VersionNeededToExtract, 20);
            EXPECT_EQ(h->ExtraFieldLength, 11);
            // The compressed size counts salt, verifier and code as well as the data.
            EXPECT_EQ(h->CompressedSize, quint32(zip.Files[size_t(i)].CompressedData.size()));
        }
        EXPECT_EQ(zip.Files[size_t(i)].extrafield, AesExtra);
        EXPECT_EQ(zip.CentralDirectory[size_t(i)].extrafield, AesExtra);
        EXPECT_EQ(zip.CentralDirectory[size_t(i)].VersionMadeBy, 20);
    }
    EXPECT_EQ(l.CommonFileHeader.UncompressedSize, 0u);
    // Encryption leaves the time stamp as it was.
    EXPECT_EQ(l.CommonFileHeader.LastModFileTimeDate, before.CommonFileHeader.LastModFileTimeDate);
    // Decrypt gives back the deflated bytes, not the file's content.
    EXPECT_EQ(Decrypt(l.CompressedData, "pw"), before.CompressedData);
}

TEST(AesEntry, TheRightPasswordRestoresTheDataAndAWrongOneFails)
{
    // Random content makes the encrypted data reach well past byte 500, where it is later altered.
    const QByteArray content = RandomBytes(100000);
    TZipFileEx zip = MakeArchive({{"r.bin", content}});
    const QByteArray deflated = zip.Files[0].CompressedData;
    ASSERT_TRUE(zip.EncryptFile(0, "correct horse"));
    EXPECT_EQ(Decrypt(zip.Files[0].CompressedData, "correct horse"), deflated);
    EXPECT_EQ(Decrypt(zip.Files[0].CompressedData, "wrong horse"), std::nullopt);

    QByteArray tampered = zip.Files[0].CompressedData;
    // One bit of the data, past the 18-byte header, is flipped; the password still matches, so
    // only the code can reject it.
    tampered[500] = char(tampered[500] ^ 0x40);
    EXPECT_EQ(Decrypt(tampered, "correct horse"), std::nullopt) << "the code catches changed data";
}

TEST(AesEntry, EveryEntryGetsItsOwnSalt)
{
    // Same content and password for both entries, so any difference comes from the salt.
    TZipFileEx zip = MakeArchive({{"a", "same"}, {"b", "same"}});
    ASSERT_TRUE(zip.EncryptFile(0, "pw"));
    ASSERT_TRUE(zip.EncryptFile(1, "pw"));
    // The first 16 bytes are the salt.
    EXPECT_NE(zip.Files[0].CompressedData.left(16), zip.Files[1].CompressedData.left(16));
    // From byte 18 on, past salt and verifier, the encrypted data and code also differ, since each
    // salt gives its own key.
    EXPECT_NE(zip.Files[0].CompressedData.mid(18), zip.Files[1].CompressedData.mid(18));
}

TEST(AesEntry, RefusedEncryptionLeavesTheEntryExactlyAsItWas)
{
    // Each case makes the archive refuse encryption in its own way; the whole archive is saved
    // before and after to prove nothing changed.
    struct {
        const char *Name;
        QByteArray Password;
        std::function<void(TZipFileEx &)> Prepare;
    } cases[] = {
        {"password of 129 bytes", QByteArray(129, 'p'), [](TZipFileEx &) {}},
        {"entry already encrypted", "pw",
         [](TZipFileEx &z) { ASSERT_TRUE(z.EncryptFile(0, "pw")); }},
        {"traditionally encrypted entry", "pw",
         [](TZipFileEx &z) { z.Files[0].CommonFileHeader.GeneralPurposeBitFlag |= 1; }},
        {"unknown method", "pw",
         [](TZipFileEx &z) { z.Files[0].CommonFileHeader.CompressionMethod = 12; }},
    };
    // Each case starts from a fresh one-entry archive.
    for (const auto &c : cases) {
        TZipFileEx zip = MakeArchive({{"f.txt", "content"}});
        c.Prepare(zip);
        // Comparing the saved bytes covers headers, extra fields and data at once.
        const QByteArray before = SaveToBytes(zip);
        EXPECT_FALSE(zip.EncryptFile(0, c.Password)) << c.Name;
        EXPECT_EQ(SaveToBytes(zip), before) << c.Name;
    }
    TZipFileEx zip = MakeArchive({{"f.txt", "content"}});
    // 128 bytes is the longest password accepted, one below the refused case.
    EXPECT_TRUE(zip.EncryptFile(0, QByteArray(128, 'p'))) << "password of 128 bytes";
    // The archive holds one entry, so index 1 is out of range and throws rather than returning
    // false.
    EXPECT_THROW(zip.EncryptFile(1, "pw"), EZipFileError) << "index out of range";
}

TEST(AesEntry, StoredEntriesKeepTheirMethodInTheExtraField)
{
    TZipFileEx zip = MakeArchive({{"s", "x"}});
    TZipEntryContent stored;
    stored.CompressedData = "raw";
    stored.Crc32 = ZipCrc32("raw", 3);
    stored.UncompressedSize = 3;
    stored.CompressionMethod = 0;
    // SetContent replaces the entry with stored content, method 0, with its own CRC and size.
    zip.SetContent(0, stored);
    ASSERT_TRUE(zip.EncryptFile(0, "pw"));
    // The extra field records method 0, so it differs from AesExtra.
    EXPECT_EQ(zip.Files[0].extrafield, AesEntry::ExtraField(0));
    // Stored data decrypts to the raw bytes themselves.
    EXPECT_EQ(Decrypt(zip.Files[0].CompressedData, "pw"), "raw");
}

TEST(AesEntry, PreparedContentIsEncryptedInPlaceLikeAnEntry)
{
    // One MiB of random bytes deflated, to make the buffer large.
    TZipEntryContent content = DeflateContent(RandomBytes(1 << 20));
    // Building from constData makes a deep copy; a shared copy would make the later write detach
    // into a new buffer and spoil the pointer check.
    const QByteArray deflated(content.CompressedData.constData(),
                              content.CompressedData.size()); // not shared
    // The address of the data before encryption, compared after it.
    const char *buffer = content.CompressedData.constData();
    ASSERT_TRUE(EncryptContent(content, "pw"));
    EXPECT_EQ(content.CompressedData.constData(), buffer) << "no second buffer for the data";
    // 28 more bytes: 16 of salt, 2 of verifier and 10 of code, all in the same buffer.
    EXPECT_EQ(content.CompressedData.size(), deflated.size() + 28);
    EXPECT_EQ(content.CompressionMethod, 99);
    EXPECT_EQ(content.Crc32, 0u);
    EXPECT_EQ(content.ExtraField, AesExtra);
    EXPECT_EQ(Decrypt(content.CompressedData, "pw"), deflated);

    TZipFileEx zip;
    // An empty entry whose name holds non-ASCII bytes, so the expected flag is 0x0801.
    zip.AddFile("\xc3\xbc.bin", 0);
    // SetContent carries the content's method and extra field into both headers.
    zip.SetContent(0, content);
    for (const TCommonFileHeader *h :
         {&zip.Files[0].CommonFileHeader, &zip.CentralDirectory[0].CommonFileHeader}) {
        EXPECT_EQ(h->GeneralPurposeBitFlag, 0x0801);
        EXPECT_EQ(h->CompressionMethod, 99);
        EXPECT_EQ(h->ExtraFieldLength, 11);
    }
    EXPECT_EQ(zip.CentralDirectory[0].extrafield, AesExtra);

    // Refused content keeps its deflated bytes and method 8 unchanged.
    TZipEntryContent refused = DeflateContent("x");
    const TZipEntryContent copy = refused;
    EXPECT_FALSE(EncryptContent(refused, QByteArray(129, 'p')));
    EXPECT_EQ(refused.CompressedData, copy.CompressedData);
    EXPECT_EQ(refused.CompressionMethod, 8);
}

TEST(AesEntry, ARunsKeysServeManyEntriesEachWithItsOwnSaltAndKey)
{
    // Nine entries cross the batches of every engine (one, two or four entries each);
    // libcrypto's own derivation judges the keys.
    for (const TKdfPath path :
         {TKdfPath::kpOpenSsl, TKdfPath::kpShaNi, TKdfPath::kpAvx2, TKdfPath::kpAvx512}) {
        // ForceKdfPath returns false when the CPU cannot run the engine, and that engine is
        // skipped.
        if (!ForceKdfPath(path)) {
            std::cout << "skipped: this CPU cannot run the " << KdfPathName(path) << " engine\n";
            continue;
        }
        TZipFileEx zip;
        {
            // One keys object, made from the password once, serves all nine entries.
            TAesEntryKeys keys("run password");
            for (int i = 0; i < 9; ++i) {
                zip.AddFile("f" + QByteArray::number(i), 0);
                // Each entry gets its own size and seed, from 100 to 108 bytes.
                zip.SetUncompressed(i, RandomBytes(100 + i, quint32(i)));
                const QByteArray plain = zip.Files[size_t(i)].CompressedData;
                ASSERT_TRUE(zip.EncryptFile(i, keys)) << KdfPathName(path) << " entry " << i;
                // Decryption runs on the OpenSSL path so the engine under test does not judge its
                // own keys; the forced path is then restored for the next entry.
                ForceKdfPath(TKdfPath::kpOpenSsl);
                EXPECT_EQ(Decrypt(zip.Files[size_t(i)].CompressedData, "run password"), plain)
                    << KdfPathName(path) << " entry " << i;
                ForceKdfPath(path);
            }
        }
        // Nine distinct salts show the shared keys object still made a fresh salt for every entry.
        QSet<QByteArray> salts;
        for (const TLocalFile &f : zip.Files)
            salts.insert(f.CompressedData.left(16));
        EXPECT_EQ(salts.size(), 9) << KdfPathName(path);
    }
    // Passing nullopt lifts the forced path, so later tests use the default choice.
    ForceKdfPath(std::nullopt);
}

TEST(AesEntry, KeysKnowTheirPassword)
{
    TAesEntryKeys keys("pw");
    // IsFor compares the exact bytes: a changed case, a trailing space and the empty password all
    // fail.
    EXPECT_TRUE(keys.IsFor("pw"));
    EXPECT_FALSE(keys.IsFor("pW"));
    EXPECT_FALSE(keys.IsFor("pw "));
    EXPECT_FALSE(keys.IsFor(""));
}

TEST(AesEntry, SetUncompressedMakesAnAesEntryPlainAgain)
{
    TZipFileEx zip = MakeArchive({{"e", "one"}});
    ASSERT_TRUE(zip.EncryptFile(0, "pw"));
    // Plain content replaces the encrypted entry, so it gets method 8 and flag 0 again.
    zip.SetUncompressed(0, "two");
    EXPECT_EQ(zip.Files[0].CommonFileHeader.CompressionMethod, 8);
    EXPECT_EQ(zip.Files[0].CommonFileHeader.GeneralPurposeBitFlag, 0);
    EXPECT_EQ(zip.GetUncompressed(0), "two");
    ASSERT_TRUE(zip.EncryptFile(0, "pw")) << "and it can be encrypted again";
}

TEST(EncryptStream, ABufferSizedSourceTakesTwoRoundsAndDecryptsBack)
{
    // The source is exactly one buffer long.
    const QByteArray plain = RandomBytes(AesEntry::BufferSize);
    QByteArray source = plain, encrypted;
    QBuffer in(&source), out(&encrypted);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    TEncryption crypt("pw", AesEntry::BufferSize, AesEntry::KeyModeAes256);
    QList<qint64> reports;
    // The callback must name this object and the Encrypt action in every report.
    crypt.SetOnProgress([&](TEncryption *Sender, TFileAction Action, qint64 Count) {
        EXPECT_EQ(Sender, &crypt);
        EXPECT_EQ(Action, TFileAction::Encrypt);
        reports << Count;
    });
    ASSERT_TRUE(crypt.EncryptStream(in, out));
    // A source of one buffer is expected to give two reports of BufferSize each.
    EXPECT_EQ(reports, (QList<qint64>{AesEntry::BufferSize, AesEntry::BufferSize}));
    EXPECT_EQ(encrypted.size(), plain.size() + 28);
    EXPECT_EQ(Decrypt(encrypted, "pw"), plain);
}

TEST(DecryptStream, ReportsCopyThenEachPiece)
{
    TZipEntryContent content = DeflateContent(RandomBytes(300000));
    ASSERT_TRUE(EncryptContent(content, "pw"));
    QBuffer in(&content.CompressedData);
    in.open(QIODevice::ReadOnly);
    TEncryption crypt("pw", AesEntry::BufferSize, AesEntry::KeyModeAes256);
    QList<QPair<TFileAction, qint64>> reports;
    crypt.SetOnProgress([&](TEncryption *, TFileAction Action, qint64 Count) {
        reports << qMakePair(Action, Count);
    });
    // The output is null, so only the reports and the result are checked.
    ASSERT_TRUE(crypt.DecryptStream(in, nullptr, content.CompressedData.size()));
    // The data length leaves out the 18-byte header and the 10-byte code.
    const qint64 data = content.CompressedData.size() - 28;
    // First a Copy report with the whole entry length negated, then one Decrypt report per piece:
    // a full buffer, then the rest.
    EXPECT_EQ(reports, (QList<QPair<TFileAction, qint64>>{
                           {TFileAction::Copy, -content.CompressedData.size()},
                           {TFileAction::Decrypt, AesEntry::BufferSize},
                           {TFileAction::Decrypt, data - AesEntry::BufferSize}}));
}

TEST(DecryptStream, FailsWhenTheSourceEndsEarly)
{
    TZipEntryContent content = DeflateContent(RandomBytes(5000));
    ASSERT_TRUE(EncryptContent(content, "pw"));
    const QByteArray full = content.CompressedData;
    // Cuts fall in the salt (10), one byte short of the header's end (17), just past the header
    // (18), in the data (1000), at the start of the code (size minus 10) and one byte before the
    // end.
    for (qsizetype keep : {qsizetype(0), qsizetype(10), qsizetype(17), qsizetype(18),
                           qsizetype(1000), full.size() - 10, full.size() - 1}) {
        EXPECT_EQ(Decrypt(full.left(keep), "pw"), std::nullopt) << "kept " << keep << " bytes";
        // The stated length still promises the whole entry.
        QByteArray part = full.left(keep);
        QBuffer in(&part);
        in.open(QIODevice::ReadOnly);
        TEncryption crypt("pw", AesEntry::BufferSize, AesEntry::KeyModeAes256);
        EXPECT_FALSE(crypt.DecryptStream(in, nullptr, full.size())) << "kept " << keep << " bytes";
    }
}

TEST(TCrypt, SizesFollowTheKeyMode)
{
    // Modes 1, 2 and 3 give headers of 10, 14 and 18 bytes: 4 times the mode plus 4, plus 2 for
    // the verifier.
    for (quint8 mode : {1, 2, 3}) {
        TEncryption crypt("pw", 16, mode);
        EXPECT_EQ(crypt.GetHeaderSize(), 4 * mode + 4 + 2);
        EXPECT_EQ(crypt.GetTrailerSize(), 10);
        EXPECT_EQ(crypt.GetKeyModeInt(), mode);
    }
    // Mode 4 is outside the range, so writing the header fails.
    TEncryption bad("pw", 16, 4);
    QByteArray sink;
    QBuffer out(&sink);
    out.open(QIODevice::WriteOnly);
    EXPECT_FALSE(bad.WriteHeader(out));
    EXPECT_TRUE(sink.isEmpty()) << "a refused set-up writes nothing";
}

} // namespace

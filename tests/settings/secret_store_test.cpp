/*
 * Tests SecretStore, which encrypts a text with a 32-byte key read from the file given to
 * SetKeyFile and returns ProtectedPrefix followed by Base64. The key file is created with mode
 * 0600 by the first Protect call; Unprotect never creates it, and an existing file that cannot be
 * used is never overwritten. Unprotect returns nullopt for any value it cannot open: one that is
 * altered, cut short, not Base64, has no prefix, or was made with another key or with no key file
 * at all.
 */
#include "settings/file_error.h"
#include "settings/secret_store.h"
#include "support/expect_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// The key file is set through static calls, so it is shared by every test. SetUp points it into
// this test's own temporary folder, and TearDown clears it so that no later test uses a folder
// that has already been deleted.
class SecretStoreTest : public ::testing::Test
{
  protected:
    void SetUp() override { SecretStore::SetKeyFile(Dir.filePath("bw.key")); }
    void TearDown() override { SecretStore::SetKeyFile(QString()); }

    // Reads the key file's raw bytes, or returns an empty array if the file cannot be opened.
    // Tests use it to check that a key was neither rewritten nor replaced.
    QByteArray KeyBytes() const
    {
        QFile F(Dir.filePath("bw.key"));
        return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
    }

    QTemporaryDir Dir;
};

// Flips one bit in the decoded body of a protected value.
QString Tampered(const QString &Stored, int ByteIndex)
{
    // Strips the prefix and decodes the body, flips the lowest bit of the byte at ByteIndex, then
    // encodes it again. ByteIndex must lie inside the decoded body.
    const QString Prefix = SecretStore::ProtectedPrefix;
    QByteArray Body = QByteArray::fromBase64(Stored.mid(Prefix.size()).toLatin1());
    Body[ByteIndex] = char(Body[ByteIndex] ^ 0x01);
    return Prefix + QString::fromLatin1(Body.toBase64());
}

} // namespace

TEST_F(SecretStoreTest, RoundTripsAsciiAndNonAsciiPasswords)
{
    const QStringList Secrets = {
        "p", "correct horse battery staple", QString::fromUtf8("Pässwörd €漢字 \U0001F511"),
        QString(1000, QLatin1Char('x')), QString::fromUtf8("with=equals\tand tab")};
    for (const QString &Plain : Secrets) {
        const QString Stored = SecretStore::Protect(Plain);
        EXPECT_TRUE(SecretStore::IsProtected(Stored));
        if (Plain.size() >= 8) { // shorter ones may turn up in Base64 by chance
            EXPECT_FALSE(Stored.contains(Plain));
        }
        EXPECT_FALSE(Stored.contains('\n'));
        EXPECT_EQ(SecretStore::Unprotect(Stored), Plain);
    }
    // A fresh nonce every time: equal secrets give different texts.
    EXPECT_NE(SecretStore::Protect("same"), SecretStore::Protect("same"));
    // Empty text gives empty text, with no prefix.
    EXPECT_EQ(SecretStore::Protect(""), "");
}

TEST_F(SecretStoreTest, KeyFileIsPrivateAndMadeOnlyOnce)
{
    EXPECT_FALSE(QFile::exists(Dir.filePath("bw.key")));
    EXPECT_EQ(SecretStore::Unprotect("bwp1:AAAA"), std::nullopt); // never creates a key
    EXPECT_FALSE(QFile::exists(Dir.filePath("bw.key")));

    const QString Stored = SecretStore::Protect("secret");
    struct stat St {
    };
    ASSERT_EQ(::stat(QFile::encodeName(Dir.filePath("bw.key")).constData(), &St), 0);
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    const QByteArray Key = KeyBytes();
    // The key file holds only the raw 32 key bytes.
    EXPECT_EQ(Key.size(), 32);

    SecretStore::Protect("another");
    EXPECT_EQ(KeyBytes(), Key);
    // No helper or temporary file is left beside the key after it is created.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"bw.key"}));
}

TEST_F(SecretStoreTest, DamagedValuesCannotBeOpened)
{
    const QString Stored = SecretStore::Protect("secret");
    const QString Prefix = SecretStore::ProtectedPrefix;
    // The body's size is worked out from a real value so that its last byte can be flipped. The
    // case names below treat byte 0 as the nonce, byte 12 as ciphertext and the last byte as the
    // tag.
    const int BodySize = int(QByteArray::fromBase64(Stored.mid(Prefix.size()).toLatin1()).size());
    struct Case {
        const char *Name;
        QString Stored;
    };
    const QList<Case> Cases = {
        {"nonce bit", Tampered(Stored, 0)},
        {"ciphertext bit", Tampered(Stored, 12)},
        {"tag bit", Tampered(Stored, BodySize - 1)},
        {"truncated", Stored.left(Stored.size() - 4)},
        {"not base64", Prefix + "%%%%"},
        {"too short", Prefix + "AAAA"},
        {"prefix only", Prefix},
        {"no prefix", Stored.mid(Prefix.size())},
        {"plain text", "secret"},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(SecretStore::Unprotect(C.Stored), std::nullopt) << C.Name;
}

// The key comes from whichever file is currently set. A missing key and a freshly made different
// key both fail. With no path set, Protect throws, and switching back to the first file opens the
// value again.
TEST_F(SecretStoreTest, MissingOrOtherKeyGivesNothing)
{
    const QString Stored = SecretStore::Protect("secret");

    QTemporaryDir Other;
    SecretStore::SetKeyFile(Other.filePath("bw.key"));
    EXPECT_EQ(SecretStore::Unprotect(Stored), std::nullopt); // missing key
    SecretStore::Protect("makes the other key");
    EXPECT_EQ(SecretStore::Unprotect(Stored), std::nullopt); // another key

    SecretStore::SetKeyFile(QString());
    EXPECT_EQ(SecretStore::Unprotect(Stored), std::nullopt);
    EXPECT_THROW(SecretStore::Protect("x"), EFileError);

    SecretStore::SetKeyFile(Dir.filePath("bw.key"));
    EXPECT_EQ(SecretStore::Unprotect(Stored), "secret");
}

// A five-byte file is not a usable key. Protect must throw an error naming the path and leave the
// file's bytes unchanged.
TEST_F(SecretStoreTest, UnusableKeyFileIsNeverReplaced)
{
    QFile F(Dir.filePath("bw.key"));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("short");
    F.close();
    const QString Message = ErrorMessage<EFileError>([&] { SecretStore::Protect("secret"); });
    EXPECT_TRUE(Message.contains(Dir.filePath("bw.key"))) << Message.toStdString();
    EXPECT_EQ(KeyBytes(), QByteArray("short"));
}

// The missing parent folders are created. The 0x0077 mask covers the group and other permission
// flags, and none of them may be set.
TEST_F(SecretStoreTest, KeyFolderIsMadePrivateWhenFirstNeeded)
{
    const QString Folder = Dir.filePath("new/Bundlewick");
    SecretStore::SetKeyFile(Folder + "/bw.key");
    const QString Stored = SecretStore::Protect("secret");
    EXPECT_EQ(SecretStore::Unprotect(Stored), QString("secret"));
    EXPECT_EQ(QFileInfo(Folder).permissions() & 0x0077, 0) << "folder open to others";
}

// A regular file where a folder should be blocks the folders from being made. The error must name
// the full key path.
TEST_F(SecretStoreTest, KeyFolderThatCannotBeMadeIsAnErrorNamingIt)
{
    QFile Blocker(Dir.filePath("file"));
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
    Blocker.close();
    const QString Path = Dir.filePath("file/gone/bw.key");
    SecretStore::SetKeyFile(Path);
    const QString Message = ErrorMessage<EFileError>([&] { SecretStore::Protect("secret"); });
    EXPECT_TRUE(Message.contains(Path)) << Message.toStdString();
}

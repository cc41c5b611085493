/*
 * Encrypts and decrypts secrets with AES-256-GCM under a key read from the file set by SetKeyFile,
 * with StoreMutex guarding the paths and the notices. Protect reads the key and falls back to the
 * earlier file. It creates a key only when neither file yields one, then stores nonce, ciphertext
 * and tag after the prefix in Base64. Unprotect reverses this but never creates a key, and gives
 * nullopt on any failure. Key bytes sit in TKey, so they are wiped on every return or throw.
 */
#include "settings/secret_store.h"

#include "settings/file_error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SecretStore
{

namespace
{

// With these sizes a stored value decodes to 12 bytes of nonce, then as many bytes as the UTF-8
// plaintext, then 16 bytes of tag.
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

// Guards StoreKeyFile, StoreEarlierKeyFile and StoreNotices; Protect holds it through key
// creation, so two threads of one process never make a key at once.
QMutex StoreMutex;
QString StoreKeyFile;
QString StoreEarlierKeyFile;

// Key bytes that are wiped when they go out of scope.
struct TKey {
    unsigned char Bytes[KeySize];
    ~TKey() { OPENSSL_cleanse(Bytes, sizeof Bytes); }
};

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The owner frees the context on every return or throw; a null context from a failed allocation
// makes the callers' Ok chains fail at their first test.
TCipherCtx NewCtx()
{
    return TCipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

// Missing means no file exists at the path; Unusable means it exists but cannot be opened or does
// not hold exactly KeySize bytes.
enum class TKeyRead { Ok, Missing, Unusable };

QStringList StoreNotices; // under StoreMutex

// A key that other users may read is no secret: it is made its owner's alone, and the
// user is told (once per file and fault).
void KeepPrivate(int Fd, const QString &Path)
{
    struct stat St {
    };
    // Only group or other permission bits lead to a change; a file already private is left as it
    // is, with no notice.
    if (::fstat(Fd, &St) != 0 || (St.st_mode & 077) == 0)
        return;
    const QString Notice =
        ::fchmod(Fd, 0600) == 0
            ? QStringLiteral("The key file \"%1\" was readable by other users; it is now "
                             "readable by its owner only (mode 0600).")
                  .arg(Path)
            : QStringLiteral("The key file \"%1\" is readable by other users, and its mode "
                             "cannot be set to 0600: %2.")
                  .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!StoreNotices.contains(Notice))
        StoreNotices << Notice;
}

TKeyRead ReadKey(const QString &Path, TKey &Key)
{
    QFile File(Path);
    // Telling a missing file from an unreadable one matters: only Missing lets Protect make a new
    // key, so an unreadable key is never replaced.
    if (!File.exists())
        return TKeyRead::Missing;
    if (!File.open(QIODevice::ReadOnly))
        return TKeyRead::Unusable;
    KeepPrivate(File.handle(), Path);
    // Asking for one byte more than a key lets a longer file be refused too: a 33-byte file yields
    // 33 bytes and is Unusable, as is a 31-byte one.
    const QByteArray Bytes = File.read(KeySize + 1);
    if (Bytes.size() != KeySize)
        return TKeyRead::Unusable;
    std::memcpy(Key.Bytes, Bytes.constData(), KeySize);
    return TKeyRead::Ok;
}

[[noreturn]] void KeyError(const QString &Path, const QString &Reason)
{
    throw EFileError(QStringLiteral("Cannot make the key file \"%1\": %2").arg(Path, Reason));
}

// Writes a fresh key to a private temporary file and links it to its name: the
// link fails rather than replace a key that exists, so a key once made is never
// overwritten, and no reader ever sees a half-written key.
void CreateKey(const QString &Path)
{
    TKey Key;
    if (RAND_bytes(Key.Bytes, KeySize) != 1)
        KeyError(Path, QStringLiteral("no random bytes from the system"));
    // The folder is made only now, when a key is really needed, and kept private.
    const QString Folder = QFileInfo(Path).absolutePath();
    if (!QFileInfo(Folder).isDir()) {
        if (!QDir().mkpath(Folder))
            KeyError(Path, QStringLiteral("its folder cannot be made"));
        // Only the innermost folder gets owner-only rights; parent folders that mkpath made keep
        // their default mode.
        QFile::setPermissions(Folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    }

    QByteArray Template =
        QFile::encodeName(QFileInfo(Path).absolutePath() + QStringLiteral("/.bw.key.XXXXXX"));
    const int Fd = ::mkstemp(Template.data()); // mode 0600
    if (Fd < 0)
        KeyError(Path, QString::fromLocal8Bit(std::strerror(errno)));
    // A short write counts as failure; close is always called, so the descriptor is never left
    // open, and its failure also marks the key unwritten.
    bool Written = ::write(Fd, Key.Bytes, KeySize) == KeySize && ::fsync(Fd) == 0;
    Written = (::close(Fd) == 0) && Written;
    int LinkError = 0;
    if (Written && ::link(Template.constData(), QFile::encodeName(Path).constData()) != 0)
        LinkError = errno;
    ::unlink(Template.constData());
    if (!Written)
        KeyError(Path, QStringLiteral("cannot write the key"));
    if (LinkError != 0 && LinkError != EEXIST) // EEXIST: another process made it first
        KeyError(Path, QString::fromLocal8Bit(std::strerror(LinkError)));
}

} // namespace

void SetKeyFile(const QString &Path, const QString &Earlier)
{
    QMutexLocker Lock(&StoreMutex);
    StoreKeyFile = Path;
    StoreEarlierKeyFile = Earlier;
}

QString KeyFile()
{
    QMutexLocker Lock(&StoreMutex);
    return StoreKeyFile;
}

QStringList TakeNotices()
{
    QMutexLocker Lock(&StoreMutex);
    // Hands over the list and empties it in one step under the lock, so each notice is returned to
    // exactly one caller.
    return std::exchange(StoreNotices, QStringList());
}

bool IsProtected(const QString &Stored)
{
    return Stored.startsWith(QLatin1String(ProtectedPrefix));
}

QString Protect(const QString &Plain)
{
    // An empty Plain needs no key, so no key file is made for it.
    if (Plain.isEmpty())
        return QString();
    QMutexLocker Lock(&StoreMutex);
    const QString Path = StoreKeyFile;
    if (Path.isEmpty())
        throw EFileError(QStringLiteral("Cannot protect a password: no key file is set"));

    TKey Key;
    TKeyRead Read = ReadKey(Path, Key);
    // The earlier file is consulted only when the current one is Missing; an Unusable current file
    // leads to the throw below.
    if (Read == TKeyRead::Missing && !StoreEarlierKeyFile.isEmpty() &&
        ReadKey(StoreEarlierKeyFile, Key) == TKeyRead::Ok)
        Read = TKeyRead::Ok;
    if (Read == TKeyRead::Missing) {
        // When another process made the key first, CreateKey returns quietly on EEXIST, and this
        // read picks up that process's key.
        CreateKey(Path);
        Read = ReadKey(Path, Key);
    }
    if (Read != TKeyRead::Ok)
        throw EFileError(QStringLiteral("Cannot read the key file \"%1\"").arg(Path));

    const QByteArray In = Plain.toUtf8();
    // For a 5-byte UTF-8 password Out holds 12 + 5 + 16 = 33 bytes, which Base64 turns into 44
    // characters after the prefix.
    QByteArray Out(NonceSize + In.size() + TagSize, '\0');
    auto *Nonce = reinterpret_cast<unsigned char *>(Out.data());
    auto *Cipher = Nonce + NonceSize;
    // A fresh random nonce for each call, since GCM must never use one nonce twice under the same
    // key.
    if (RAND_bytes(Nonce, NonceSize) != 1)
        throw EFileError(
            QStringLiteral("Cannot protect a password: no random bytes from the system"));

    TCipherCtx Ctx = NewCtx();
    int Len = 0, FinalLen = 0;
    // GCM adds no padding, so FinalLen stays 0 and the ciphertext is exactly In.size() bytes; that
    // is why the tag goes to Cipher + In.size().
    const bool Ok =
        Ctx && EVP_EncryptInit_ex(Ctx.get(), EVP_aes_256_gcm(), nullptr, Key.Bytes, Nonce) == 1 &&
        EVP_EncryptUpdate(Ctx.get(), Cipher, &Len,
                          reinterpret_cast<const unsigned char *>(In.constData()),
                          int(In.size())) == 1 &&
        EVP_EncryptFinal_ex(Ctx.get(), Cipher + Len, &FinalLen) == 1 &&
        EVP_CIPHER_CTX_ctrl(Ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, Cipher + In.size()) == 1;
    if (!Ok)
        throw EFileError(
            QStringLiteral("Cannot protect a password with the key file \"%1\"").arg(Path));
    return QLatin1String(ProtectedPrefix) + QString::fromLatin1(Out.toBase64());
}

std::optional<QString> Unprotect(const QString &Stored)
{
    if (!IsProtected(Stored))
        return std::nullopt;
    // With AbortOnBase64DecodingErrors any character outside Base64 fails the decode rather than
    // being skipped.
    const auto Decoded =
        QByteArray::fromBase64Encoding(Stored.mid(int(std::strlen(ProtectedPrefix))).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // The shortest accepted value is 28 bytes: nonce and tag around an empty ciphertext.
    if (!Decoded || Decoded.decoded.size() < NonceSize + TagSize)
        return std::nullopt;
    const QByteArray &Data = Decoded.decoded;

    TKey Key;
    {
        // The lock covers only the paths and the key read; decryption runs outside it on the local
        // copy of the key.
        QMutexLocker Lock(&StoreMutex);
        if (StoreKeyFile.isEmpty())
            return std::nullopt;
        TKeyRead Read = ReadKey(StoreKeyFile, Key);
        if (Read == TKeyRead::Missing && !StoreEarlierKeyFile.isEmpty())
            Read = ReadKey(StoreEarlierKeyFile, Key);
        if (Read != TKeyRead::Ok)
            return std::nullopt;
    }

    const auto *Nonce = reinterpret_cast<const unsigned char *>(Data.constData());
    const auto *Cipher = Nonce + NonceSize;
    // The ciphertext is what lies between the nonce and the final 16 tag bytes.
    const int CipherLen = int(Data.size()) - NonceSize - TagSize;
    QByteArray Plain(CipherLen, '\0');
    auto *Out = reinterpret_cast<unsigned char *>(Plain.data());
    QByteArray Tag = Data.right(TagSize);

    TCipherCtx Ctx = NewCtx();
    int Len = 0, FinalLen = 0;
    const bool Ok =
        Ctx && EVP_DecryptInit_ex(Ctx.get(), EVP_aes_256_gcm(), nullptr, Key.Bytes, Nonce) == 1 &&
        EVP_DecryptUpdate(Ctx.get(), Out, &Len, Cipher, CipherLen) == 1 &&
        EVP_CIPHER_CTX_ctrl(Ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, Tag.data()) == 1 &&
        EVP_DecryptFinal_ex(Ctx.get(), Out + Len, &FinalLen) == 1; // checks the tag
    if (!Ok) {
        // A failed tag check leaves unauthenticated plaintext in Plain; it is wiped before Plain
        // is freed.
        OPENSSL_cleanse(Plain.data(), size_t(Plain.size()));
        return std::nullopt;
    }
    return QString::fromUtf8(Plain);
}

} // namespace SecretStore

/*
 * Turns entries into WinZip AE-2 form in two ways. EncryptContent rewrites an in-memory deflated
 * or stored entry: EncryptInPlace takes the next pre-derived salt and key from TAesEntryKeys, lays
 * out salt, verifier, ciphertext and 10-byte code, and the entry's method, flags, extra field and
 * CRC are then rewritten. TEncryption works on devices from a password instead: MakeHeader or
 * ReadHeader must run first to set up FCryptCtx, then the block calls, then MakeTrailer or
 * ReadTrailer to produce or check the code. ReadFully and WriteFully loop because a QIODevice may
 * move fewer bytes than asked per call.
 */
#include "zip/aes_entry.h"

#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_file.h"
#include "zip/zip_format.h"

#include <QIODevice>
#include <QScopeGuard>
#include <QtEndian>

#include <openssl/crypto.h>

#include <cstring>

namespace
{

using namespace ZipFormat;

// Reads exactly Len bytes; false when the source ends early or fails.
bool ReadFully(QIODevice &Source, char *Buf, qint64 Len)
{
    qint64 done = 0;
    while (done < Len) {
        const qint64 n = Source.read(Buf + done, Len - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool WriteFully(QIODevice &Dest, const char *Buf, qint64 Len)
{
    qint64 done = 0;
    while (done < Len) {
        const qint64 n = Dest.write(Buf + done, Len - done);
        // A write of zero bytes counts as failure, so a device that stops taking data ends the
        // loop instead of spinning forever.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Only plain deflated or stored data can become an AE-2 entry: anything else (an
// entry already encrypted, another method) would carry a wrong actual method.
bool CanEncrypt(quint16 Method, quint16 Flags)
{
    return (Method == MethodDeflate || Method == MethodStored) && !(Flags & FlagEncrypted);
}

// Encrypts Data in place into its AE-2 form with the next salt and key of Keys: header
// in front, code behind.
bool EncryptInPlace(QByteArray &Data, TAesEntryKeys &Keys)
{
    constexpr int mode = AesEntry::KeyModeAes256;
    constexpr int saltLen = TAesEntryKeys::SaltBytes;
    constexpr int header = saltLen + FileCipher::VerifierLength;
    unsigned char salt[saltLen];
    unsigned char material[TAesEntryKeys::MaterialBytes];
    unsigned char verifier[FileCipher::VerifierLength];
    TFCryptContext ctx;
    const bool started =
        Keys.Next(salt, material) && FileCipherStart(mode, material, verifier, ctx) == 0;
    // The guard wipes the key material on every exit from here on, including the throw at the end,
    // whether or not set-up succeeded.
    const auto wipe = qScopeGuard([&] { OPENSSL_cleanse(material, sizeof material); });
    if (!started)
        return false;
    const qsizetype n = Data.size();
    // Layout for mode 3 with n = 100: salt at 0..15, verifier at 16..17, data at 18..117, code at
    // 118..127, so Data grows by 28 bytes.
    Data.resize(n + header + FileCipher::MacLength); // within DeflateContent's spare room
    auto *p = reinterpret_cast<unsigned char *>(Data.data());
    // memmove, not memcpy: the old and new places of the data overlap whenever n exceeds the
    // header length.
    std::memmove(p + header, p, size_t(n));
    std::memcpy(p, salt, saltLen);
    std::memcpy(p + saltLen, verifier, FileCipher::VerifierLength);
    FileCipherEncrypt(p + header, size_t(n), ctx);
    if (FileCipherFinish(p + header + n, ctx) == FileCipher::MacLength)
        return true;
    // libcrypto failed after the set-up. When every byte went through the keystream
    // (only the code failed), counter mode is its own inverse: run the same keystream
    // over the bytes again to give the caller its data back. Otherwise, or when that
    // fails too, the data is lost, which must not pass for "unchanged".
    if (!ctx.KeystreamFailed) {
        TFCryptContext again;
        // A fresh context from the same material and verifier restarts the keystream at its
        // beginning, so decrypting lines up with the bytes just encrypted.
        if (FileCipherStart(mode, material, verifier, again) == 0) {
            FileCipherDecrypt(p + header, size_t(n), again);
            if (!again.KeystreamFailed) {
                // Shifts the restored bytes back to the front and trims header and code, leaving
                // Data as it came in.
                std::memmove(p, p + header, size_t(n));
                Data.resize(n);
                return false;
            }
        }
    }
    throw EZipFileError(
        QStringLiteral("The cryptographic library failed while encrypting, and the data "
                       "could not be restored."));
}

} // namespace

QByteArray AesEntry::ExtraField(quint16 ActualMethod)
{
    // ActualMethod goes little-endian into the last two bytes, at offset 9, replacing the two zero
    // bytes there.
    QByteArray f("\x01\x99\x07\x00\x02\x00\x41\x45\x03\x00\x00", 11);
    qToLittleEndian<quint16>(ActualMethod, f.data() + 9);
    return f;
}

// CBuffer gets at least one byte so new[] never sees a zero size; CBufSize keeps the value asked
// for, and both stream methods refuse a zero CBufSize.
TCrypt::TCrypt(const QByteArray &Password, quint32 BufSize, quint8 KeyMode)
    : FMode(KeyMode), FPwd(Password.constData(), Password.size()), // a copy of our own, wiped later
      CBufSize(BufSize), CBuffer(new char[BufSize > 0 ? BufSize : 1])
{
}

TCrypt::~TCrypt()
{
    // Overwrites the password bytes before QByteArray frees them; an empty password has nothing to
    // wipe.
    if (!FPwd.isEmpty())
        OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
}

int TCrypt::GetHeaderSize() const
{
    return FileCipher::SaltLength(FMode) + FileCipher::VerifierLength;
}
int TCrypt::GetTrailerSize() const
{
    return FileCipher::MacLength;
}
int TCrypt::GetKeyModeInt() const
{
    return FMode;
}

TEncryption::TEncryption(const QByteArray &Password, quint32 BufSize, quint8 KeyMode)
    : TCrypt(Password, BufSize, KeyMode)
{
    SaltGenInit(QueryEntropy, FPrngCtx);
}

TEncryption::~TEncryption()
{
    SaltGenWipe(FPrngCtx);
}

void TEncryption::Report(TFileAction Action, qint64 Count)
{
    if (FOnProgress)
        FOnProgress(this, Action, Count);
}

void TEncryption::EncryptBlock(char *Buffer, quint64 BLen)
{
    FileCipherEncrypt(reinterpret_cast<unsigned char *>(Buffer), size_t(BLen), FCryptCtx);
}

void TEncryption::DecryptBlock(char *Buffer, quint64 BLen)
{
    FileCipherDecrypt(reinterpret_cast<unsigned char *>(Buffer), size_t(BLen), FCryptCtx);
}

bool TEncryption::MakeHeader(char *Header)
{
    // Modes outside 1..3 are refused before any salt is drawn, so Header stays untouched.
    if (FMode < 1 || FMode > 3)
        return false;
    unsigned char salt[16];
    unsigned char verifier[2];
    const int saltLen = FileCipher::SaltLength(FMode);
    SaltGenRandom(salt, quint32(saltLen), FPrngCtx);
    // FileCipherInit derives the keys from password and salt into FCryptCtx and gives the
    // verifier; on failure nothing has reached Header yet.
    if (FileCipherInit(FMode, reinterpret_cast<const unsigned char *>(FPwd.constData()),
                       quint32(FPwd.size()), salt, verifier, FCryptCtx) != 0)
        return false;
    std::memcpy(Header, salt, size_t(saltLen));
    std::memcpy(Header + saltLen, verifier, 2);
    return true;
}

bool TEncryption::MakeTrailer(char *Trailer)
{
    return FileCipherFinish(reinterpret_cast<unsigned char *>(Trailer), FCryptCtx) ==
           FileCipher::MacLength;
}

bool TEncryption::WriteHeader(QIODevice &Dest)
{
    char header[32];
    return MakeHeader(header) && WriteFully(Dest, header, GetHeaderSize());
}

bool TEncryption::WriteTrailer(QIODevice &Dest)
{
    char code[FileCipher::MacLength] = {};
    return MakeTrailer(code) && WriteFully(Dest, code, FileCipher::MacLength);
}

bool TEncryption::EncryptStream(QIODevice &Source, QIODevice &Dest)
{
    // A zero CBufSize is refused because the read loop would then never take a byte and never end.
    if (CBufSize == 0 || !WriteHeader(Dest))
        return false;
    qint64 total = 0;
    for (;;) {
        qint64 n = 0;
        // Fill the whole buffer unless the source ends, so that the rounds are
        // exactly CBufSize bytes apart whatever the device hands out per read.
        while (n < qint64(CBufSize)) {
            const qint64 got = Source.read(CBuffer.get() + n, qint64(CBufSize) - n);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            n += got;
        }
        total += n;
        Report(TFileAction::Encrypt, total);
        EncryptBlock(CBuffer.get(), quint64(n));
        if (!WriteFully(Dest, CBuffer.get(), n))
            return false;
        // A short round means the source ended; when its length is an exact multiple of CBufSize,
        // one last round reads nothing, encrypts and writes zero bytes, and ends here.
        if (n < qint64(CBufSize))
            break;
    }
    return WriteTrailer(Dest);
}

bool TEncryption::ReadHeader(QIODevice &Source)
{
    if (FMode < 1 || FMode > 3)
        return false;
    const int saltLen = FileCipher::SaltLength(FMode);
    unsigned char salt[16];
    unsigned char derived[2];
    char stored[2];
    if (!ReadFully(Source, reinterpret_cast<char *>(salt), saltLen))
        return false;
    if (FileCipherInit(FMode, reinterpret_cast<const unsigned char *>(FPwd.constData()),
                       quint32(FPwd.size()), salt, derived, FCryptCtx) != 0)
        return false;
    if (!ReadFully(Source, stored, 2))
        return false;
    // The verifier is read only after the keys are derived; a mismatch means a wrong password or a
    // damaged header.
    return std::memcmp(stored, derived, 2) == 0;
}

bool TEncryption::ReadTrailer(QIODevice &Source)
{
    unsigned char computed[FileCipher::MacLength];
    char stored[FileCipher::MacLength];
    if (FileCipherFinish(computed, FCryptCtx) != FileCipher::MacLength)
        return false;
    if (!ReadFully(Source, stored, FileCipher::MacLength))
        return false;
    // CRYPTO_memcmp takes the same time wherever the first differing byte lies.
    return CRYPTO_memcmp(stored, computed, FileCipher::MacLength) == 0;
}

bool TEncryption::DecryptStream(QIODevice &Source, QIODevice *Dest, qint64 SLength)
{
    if (CBufSize == 0)
        return false;
    // The first report carries the negated size of the whole source, marking the start of a
    // decryption.
    Report(TFileAction::Copy, -Source.size());
    if (!ReadHeader(Source))
        return false;
    // For mode 3, SLength 128 leaves 128 - 18 - 10 = 100 data bytes; any SLength below 28 is
    // refused.
    qint64 remaining = SLength - (GetHeaderSize() + GetTrailerSize());
    if (remaining < 0)
        return false;
    while (remaining > 0) {
        // Reads never ask past the data, so the trailer stays in Source for ReadTrailer.
        const qint64 n = Source.read(CBuffer.get(), std::min(remaining, qint64(CBufSize)));
        if (n <= 0)
            return false; // the source ended before SLength bytes
        Report(TFileAction::Decrypt, n);
        DecryptBlock(CBuffer.get(), quint64(n));
        // With a null Dest each piece is still decrypted, because ReadTrailer's code needs every
        // data byte to have passed through FCryptCtx.
        if (Dest && !WriteFully(*Dest, CBuffer.get(), n))
            return false;
        remaining -= n;
    }
    return ReadTrailer(Source);
}

bool EncryptContent(TZipEntryContent &Content, TAesEntryKeys &Keys)
{
    // Checked before anything changes, so a refused entry stays as it was.
    if (!CanEncrypt(Content.CompressionMethod, Content.GeneralPurposeBitFlag))
        return false;
    if (!EncryptInPlace(Content.CompressedData, Keys))
        return false;
    // The extra field records the method before MethodAes overwrites it; the flags become
    // FlagEncrypted alone, dropping any other bits.
    Content.ExtraField = AesEntry::ExtraField(Content.CompressionMethod);
    Content.CompressionMethod = MethodAes;
    Content.GeneralPurposeBitFlag = FlagEncrypted;
    Content.Crc32 = 0; // AE-2 stores no CRC
    return true;
}

bool EncryptContent(TZipEntryContent &Content, const QByteArray &Password)
{
    // Longer passwords are refused here, as TAesEntryKeys requires.
    if (Password.size() > FileCipher::PasswordMax)
        return false;
    // A new key source per call derives a whole batch for this one entry; its unused keys are
    // wiped when keys goes out of scope.
    TAesEntryKeys keys(Password);
    return EncryptContent(Content, keys);
}

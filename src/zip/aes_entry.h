// AES entry encryption in the WinZip AES format (AE-2, AES-256 for entries): the
// stream encryptor that writes salt and password verifier, the encrypted bytes and
// the 10-byte authentication code, and its decrypting and checking side.
//
// The encrypting and decrypting operations report failure by a false result and
// never throw. A TEncryption serves one stream: one EncryptStream (or one
// DecryptStream, or one in-memory MakeHeader / EncryptBlock / MakeTrailer run) after
// construction.
//
// Thread: an encryptor belongs to one thread; there is no shared state.
#pragma once

#include "zip/file_cipher.h"
#include "zip/salt_gen.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class QIODevice;

// What a progress report is about (TProgressEvent).
enum class TFileAction { Copy, Encrypt, Decrypt };

class TEncryption;
// Progress of a stream: TFileAction::Encrypt with the running total, TFileAction::Decrypt with each
// piece, TFileAction::Copy with the negated size of the source at the start of a decryption.
using TProgressEvent = std::function<void(TEncryption *Sender, TFileAction AAction, qint64 ACount)>;

namespace AesEntry
{
inline constexpr quint32 BufferSize = 0x40000; // work buffer of EncryptFile
inline constexpr quint8 KeyModeAes256 = 3;
inline constexpr int Overhead = 16 + 2 + 10; // salt, verifier, code in mode 3
// The 11-byte AES extra field (header 0x9901, AE-2, vendor "AE", AES-256) naming
// ActualMethod, the method of the data before encryption.
QByteArray ExtraField(quint16 ActualMethod = 8);
} // namespace AesEntry

// Password, key mode, cipher context and work buffer. The password is copied and
// wiped again when the object goes.
class TCrypt
{
  public:
    TCrypt(const QByteArray &Password, quint32 BufSize, quint8 KeyMode);
    virtual ~TCrypt();
    TCrypt(const TCrypt &) = delete;
    TCrypt &operator=(const TCrypt &) = delete;

    int GetHeaderSize() const;  // salt length of the mode + 2 (18 for mode 3)
    int GetTrailerSize() const; // 10
    int GetKeyModeInt() const;
    // True once AES failed in the cipher context: bytes from there on were not transformed.
    bool KeystreamFailed() const { return FCryptCtx.KeystreamFailed; }

  protected:
    quint8 FMode;
    TFCryptContext FCryptCtx;
    QByteArray FPwd;
    quint32 CBufSize;
    std::unique_ptr<char[]> CBuffer;
};

class TEncryption : public TCrypt
{
  public:
    // Also starts this encryptor's own salt generator from QueryEntropy.
    TEncryption(const QByteArray &Password, quint32 BufSize, quint8 KeyMode);
    ~TEncryption() override;

    const TProgressEvent &OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent Value) { FOnProgress = std::move(Value); }

    void EncryptBlock(char *Buffer, quint64 BLen);
    void DecryptBlock(char *Buffer, quint64 BLen);

    // In-memory forms: a fresh salt and the cipher set-up, salt + verifier into Header
    // (GetHeaderSize() bytes); false when the password is longer than 128 bytes, the
    // mode is not 1..3 or libcrypto fails (Header untouched then). MakeTrailer writes
    // the 10-byte code; false when the cipher failed.
    bool MakeHeader(char *Header);
    bool MakeTrailer(char *Trailer);

    // Encrypting side: header, all of Source in CBufSize pieces, trailer.
    bool WriteHeader(QIODevice &Dest);
    bool WriteTrailer(QIODevice &Dest);
    bool EncryptStream(QIODevice &Source, QIODevice &Dest);

    // Decrypting side. ReadHeader: true when the stored verifier matches the password.
    // ReadTrailer: true when the stored code matches. DecryptStream: SLength is the
    // length of the whole encrypted form (header, data, trailer); Dest may be null to
    // check only. Each is false as soon as Source ends early.
    bool ReadHeader(QIODevice &Source);
    bool ReadTrailer(QIODevice &Source);
    bool DecryptStream(QIODevice &Source, QIODevice *Dest, qint64 SLength);

  private:
    void Report(TFileAction Action, qint64 Count);
    TPrngContext FPrngCtx;
    TProgressEvent FOnProgress;
};

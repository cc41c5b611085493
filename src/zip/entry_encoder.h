// The data of one entry made from a file's bytes as they are read, for files too large
// to hold whole: raw deflate (RFC 1951) by zlib's streaming deflate at level 6, the
// CRC-32 of the bytes, and with keys the AE-2 encryption (AES-256 in counter mode,
// HMAC-SHA-1) over the deflated bytes, laid out as the whole-entry path lays it out:
// salt and verifier, the encrypted data, the 10-byte code.
//
// Usage: construct, Add the bytes in pieces of any length, Finish once. Every piece of
// output goes to Sink in order as soon as it is made; nothing of the entry is kept
// beyond zlib's window and one output buffer, so memory does not grow with the file.
// Content() then describes the entry for TZipDirectory::SetContent, without data.
//
// Errors: EZipFileError when zlib or libcrypto fails; the output so far is then not a
// valid entry and the caller drops it. Exceptions of Sink pass through.
// Thread: one object belongs to one thread; there is no shared state.
#pragma once

#include "zip/file_cipher.h"
#include "zip/zip_file.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class TAesEntryKeys;
struct z_stream_s;

class TEntryEncoder
{
  public:
    using TSink = std::function<void(const char *Data, qint64 Length)>;

    // Keys: the next salt and key of Keys encrypt the entry; null for a plain entry.
    // Keys must outlive Finish. The salt and verifier go to Sink before the first data.
    TEntryEncoder(TAesEntryKeys *Keys, TSink Sink);
    ~TEntryEncoder();
    TEntryEncoder(const TEntryEncoder &) = delete;
    TEntryEncoder &operator=(const TEntryEncoder &) = delete;

    void Add(const char *Data, qint64 Length);
    // Ends the deflate stream and, encrypted, writes the code.
    void Finish();

    quint64 InputSize() const { return FInputSize; }
    // Bytes given to Sink so far: the entry's compressed size once finished.
    quint64 OutputSize() const { return FOutputSize; }
    // Method, flags, CRC-32, uncompressed size and AES extra field of the finished
    // entry, as the whole-entry path (DeflateContent, EncryptContent) sets them; the
    // data is empty.
    TZipEntryContent Content() const;

  private:
    void Deflate(int FlushMode);
    void Emit(char *Data, qint64 Length);
    void Pass(const char *Data, qint64 Length);

    TSink FSink;
    std::unique_ptr<z_stream_s> FZ;
    bool FZStarted = false;
    QByteArray FOut;
    std::unique_ptr<TFCryptContext> FCipher; // null for a plain entry
    QByteArray FAesHeader;                   // salt and verifier, until passed on
    quint32 FCrc = 0;
    quint64 FInputSize = 0;
    quint64 FOutputSize = 0;
};

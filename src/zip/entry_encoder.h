// The data of one entry made from a file's bytes as they are read, for files too large
// to hold whole: raw deflate (RFC 1951) in chunks on several threads (chunk_deflate.h),
// the CRC-32 of the bytes, and with keys the AE-2 encryption (AES-256 in counter mode,
// HMAC-SHA-1) over the deflated bytes, in order, laid out as the whole-entry path lays
// it out: salt and verifier, the encrypted data, the 10-byte code.
//
// Usage: construct, give the bytes in pieces of any length (Add, or Room and Added to
// read straight into the encoder), Finish once. Output goes to Sink in order, on the
// calling thread, as soon as it is made; only a few chunks per thread are kept, so
// memory does not grow with the file. Content() then describes the entry for
// TZipDirectory::SetContent, without data.
//
// Errors: EZipFileError when the deflate library or libcrypto fails; the output so far
// is then not a valid entry and the caller drops it. Exceptions of Sink pass through.
// Thread: one object belongs to one thread; the threads that deflate are its own.
#pragma once

#include "zip/chunk_deflate.h"
#include "zip/file_cipher.h"
#include "zip/zip_file.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class TAesEntryKeys;

class TEntryEncoder
{
  public:
    using TSink = std::function<void(const char *Data, qint64 Length)>;

    // Keys: the next salt and key of Keys encrypt the entry; null for a plain entry.
    // Keys must outlive Finish. The salt and verifier go to Sink before the first data.
    // Threads: how many threads deflate (chunk_deflate.h); 1 deflates on this thread.
    TEntryEncoder(TAesEntryKeys *Keys, TSink Sink, int Threads = 1);
    ~TEntryEncoder();
    TEntryEncoder(const TEntryEncoder &) = delete;
    TEntryEncoder &operator=(const TEntryEncoder &) = delete;

    void Add(const char *Data, qint64 Length);
    // Room for up to Length (at least one) bytes of input at the pointer returned, to be
    // taken by Added (0 <= Bytes <= Length): the way to read a file without a copy.
    char *Room(qint64 &Length) { return FDeflate.Room(Length); }
    void Added(qint64 Bytes);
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
    void Emit(char *Data, qint64 Length);
    void Pass(const char *Data, qint64 Length);

    TSink FSink;
    std::unique_ptr<TFCryptContext> FCipher; // null for a plain entry
    QByteArray FAesHeader;                   // salt and verifier, until passed on
    quint32 FCrc = 0;
    quint64 FInputSize = 0;
    quint64 FOutputSize = 0;
    TChunkDeflate FDeflate; // last: its threads end before the rest goes
};

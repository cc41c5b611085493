// Testing the entries of an archive as they lie in its file, the way an extracting tool
// reads them: each entry's data is read from the file, decrypted (WinZip AES, AE-1 and
// AE-2) and inflated, and what comes out is held against the entry's records: its size,
// its CRC-32 (not for AE-2, which stores none) and, for an AES entry, the password
// verifier and the 10-byte authentication code over the encrypted bytes.
//
// Memory does not grow with an entry: a large entry is read, decrypted and inflated in
// pieces; a small one is read whole, where libdeflate inflates it faster than a stream.
// Keys of AES entries are derived several at once (pbkdf2.h), as the writer derives them.
//
// The same reading gives the CRC-32 and size of one entry's content (DigestZipEntry), the
// only way to learn what an AE-2 entry holds without extracting it.
//
// Thread: CheckZipEntries runs on the caller's thread and up to Threads - 1 threads of
// its own, which end before it returns; DigestZipEntry on the caller's alone. Both only
// read Fd (pread), so other readers of the same file are not disturbed.
#pragma once

#include "zip/zip_file.h"
#include "zip/zip_reader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// Tests the entries Which (indexes into Directory and Places, as LoadZipDirectory gave
// them for the archive open for reading at Fd), on up to Threads threads; AES entries are
// opened with Password. Returns normally when every one of them is whole.
// Throws EZipFileError on a fault, naming Where and the entry ("Test of <Where> failed:
// the entry \"<name>\" <fault>."): data that does not match its CRC-32 or its size, deflate
// data that zlib or libdeflate refuses or that does not end where the entry ends, a
// password that does not open an AES entry or an authentication code that does not
// match, an AES field missing or unknown, a compression method other than stored and
// deflate, and a read that fails or ends early. Of several faults, the one of the lowest
// index found is reported; the others may not have been looked for.
void CheckZipEntries(int Fd, const TZipDirectory &Directory,
                     const std::vector<TZipEntryPlace> &Places, const std::vector<int> &Which,
                     const QByteArray &Password, int Threads, const QString &Where);

// What an entry's content comes to: its CRC-32 and its size in bytes.
struct TEntryDigest {
    quint32 Crc32 = 0;
    quint64 Size = 0;
    bool operator==(const TEntryDigest &) const = default;
};

// The content of entry Index (of Directory and Places, for the archive open for reading
// at Fd), read and held against its records as CheckZipEntries does: an AES entry opened
// with Password, its verifier and authentication code checked. Nothing when the entry
// does not come back whole (any fault CheckZipEntries reports for it) or Index is out of
// range. Throws std::bad_alloc only.
std::optional<TEntryDigest> DigestZipEntry(int Fd, const TZipDirectory &Directory,
                                           const std::vector<TZipEntryPlace> &Places, int Index,
                                           const QByteArray &Password);

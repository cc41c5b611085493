// Reading an entry of an archive on disk back to the CRC-32 and size of its content:
// decrypted (WinZip AES, its password verifier and authentication code checked) and
// inflated as its records say. Serves a check of an entry against a file when the
// entry's records cannot tell on their own (an AE-2 entry stores no CRC).
//
// Thread: any; no shared state.
#pragma once

#include "zip/zip_file.h"
#include "zip/zip_reader.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class QIODevice;

struct TEntryDigest {
    quint32 Crc32 = 0;
    quint64 Size = 0;
    bool operator==(const TEntryDigest &) const = default;
};

// The content of the entry whose central record is Central and whose bytes lie at Place
// in Archive (a random-access device open for reading, as LoadZipDirectory read it).
// Methods: stored and deflate, each also inside AES (method 99, with Password). Nothing
// when the content cannot be had: another method, a wrong password or authentication
// code, data that does not inflate, a device that ends early or fails.
std::optional<TEntryDigest> ReadEntryDigest(QIODevice &Archive, const TZipEntryPlace &Place,
                                            const TFileHeader &Central, const QByteArray &Password);

// The WinZip AES field (0x9901) of an extra field: its vendor version (1: AE-1, which
// keeps the CRC; 2: AE-2, which stores none), key strength (1 to 3) and the method of
// the data before encryption. Nothing when Extra holds no such field of full length.
struct TAesField {
    quint16 VendorVersion = 0;
    quint8 Strength = 0;
    quint16 ActualMethod = 0;
};
std::optional<TAesField> FindAesField(const QByteArray &Extra);

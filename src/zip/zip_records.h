// The byte form of the format's records (APPNOTE 4.3.7, 4.3.12, 4.3.16), one encoder
// shared by the in-memory container and the archive a run streams to its file, so that
// both write the same bytes for the same entry.
//
// Every function takes the length of the data actually written and writes it, and the
// lengths of the name, extra field and comment actually written, so that a record never
// disagrees with what follows it. The caller has checked the format's limits (lengths of
// at most 65,535 bytes, sizes under 4 GiB); nothing here throws.
// Thread: any; no shared state.
#pragma once

#include "zip/zip_file.h"

#include <QByteArray>

// The local header with its name and extra field, to be followed by the data.
QByteArray EncodeLocalRecord(const TLocalFile &Local, quint32 DataLength);

// A central directory record with its name, extra field and comment.
QByteArray EncodeCentralRecord(const TFileHeader &Central, quint32 DataLength);

// The end record of a single-disk archive of Count entries whose central directory of
// CentralSize bytes starts at CentralStart.
TEndOfCentralDir EndRecordOf(int Count, quint64 CentralStart, quint64 CentralSize,
                             const QByteArray &Comment);

// The end record followed by the archive comment.
QByteArray EncodeEndRecord(const TEndOfCentralDir &End, const QByteArray &Comment);

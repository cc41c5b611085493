// The byte form of the format's records (APPNOTE 4.3.7, 4.3.12, 4.3.14-16), one encoder
// shared by the archive a run streams to its file and the tests' in-memory container,
// so that both write the same bytes for the same entry.
//
// ZIP64 (APPNOTE 4.5.3) only where it is needed: a size or offset of 0xFFFFFFFF or more
// goes into the record's ZIP64 field with the marker in its own place, as do the values
// a record keeps there (its Zip64Fields); a local header holds both sizes there or
// neither. Such a record needs version 4.5 to extract. A record that uses no ZIP64 is
// written exactly as the classic layout has it.
//
// The caller has checked the lengths: a name, an extra field (with the room of a ZIP64
// field, ExtraFields::Zip64Room) and a comment of at most 65,535 bytes. Nothing here
// throws.
// Thread: any; no shared state.
#pragma once

#include "zip/zip_file.h"

#include <QByteArray>

// The local header with its name and extra field, to be followed by the data
// (DataLength bytes) and, with flag bit 3, by Local.DataDescriptor. With flag bit 3 the
// header keeps the CRC and sizes it was read with (zero, most often): the descriptor
// holds them.
QByteArray EncodeLocalRecord(const TLocalFile &Local, quint64 DataLength);

// A central directory record with its name, extra field and comment, for an entry of
// DataLength bytes of stored data whose local header lies at
// Central.RelativeOffsetOfLocalHeader.
QByteArray EncodeCentralRecord(const TFileHeader &Central, quint64 DataLength);

// Whether the end of an archive of Count entries whose central directory of CentralSize
// bytes starts at CentralStart needs the ZIP64 end record and locator: more than 65,535
// entries, or a size or offset that does not fit in 32 bits.
bool EndNeedsZip64(quint64 Count, quint64 CentralStart, quint64 CentralSize);

// The classic end record of such an archive (markers where a value does not fit).
TEndOfCentralDir EndRecordOf(quint64 Count, quint64 CentralStart, quint64 CentralSize,
                             const QByteArray &Comment);

// Everything after the central directory: the ZIP64 end record and its locator where
// EndNeedsZip64 says so, then the end record End (from EndRecordOf) and the comment.
QByteArray EncodeArchiveEnd(const TEndOfCentralDir &End, quint64 Count, quint64 CentralStart,
                            quint64 CentralSize, const QByteArray &Comment);

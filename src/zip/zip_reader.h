// Reading the directory of an archive through its end record and central directory
// (APPNOTE 4.3.12-16), so that archives written by other tools load with every entry:
// the ZIP64 forms, data descriptors, bytes before the archive (a self-extractor stub),
// an archive comment and zero padding after it. What could not be written back
// faithfully is refused as a whole.
//
// Thread: any; no shared state.
#pragma once

#include "zip/zip_file.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;

// Where an entry of a loaded archive lies in its device: its local header, its stored
// data, and the end of all its bytes (its data descriptor included). An entry is kept
// in another archive by copying Start .. End as it is.
struct TZipEntryPlace {
    qint64 Start = 0;
    qint64 DataStart = 0;
    qint64 DataEnd = 0;
    qint64 End = 0;
};

// Reads the records of the archive from the device's current position to its end into
// Into, the entries' data aside (CompressedData stays empty), and returns each entry's
// place, in the order of the central directory. A device with no bytes left loads an
// empty archive. Device must be a random-access device open for reading; nothing is
// read or allocated past its size.
//
// Throws EZipFileError naming Where, and leaves Into unchanged:
// - "Cannot update <Where>: <n> bytes follow the end of the archive." when bytes other
//   than zeros follow the end record and its comment (the archive lies inside another
//   file, whose rest would be lost); zeros are left out and counted in ZeroPadding;
// - "Cannot read <Where>: <reason>" for anything else that is not a single-disk archive
//   this program can write back faithfully: no end record, split or spanned archives,
//   an encrypted central directory, records that disagree (another name, method, CRC,
//   size or place) or overlap, lengths beyond the data, a ZIP64 value missing. The local
//   and central records may differ where the format lets them: zero CRC and sizes before
//   a data descriptor, other extra fields, names that a Unicode path field makes equal.
std::vector<TZipEntryPlace> LoadZipDirectory(QIODevice &Device, TZipDirectory &Into,
                                             const QString &Where);

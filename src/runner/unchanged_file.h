// Adding only new or changed files: whether an entry an archive already holds is the
// file a run would store under its name, so that the run need not read and store it
// again, and, before such a file is deleted as added, whether its content is the entry's.
//
// Thread: any; no shared state.
#pragma once

#include "zip/zip_file.h"
#include "zip/zip_reader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// True when Entry (a central record) holds a file of Size bytes last modified at
// Seconds since the epoch, as far as the entry can tell:
// - the same uncompressed size (for an AES entry too, whose stored size also holds
//   its salt, verifier and code);
// - the same modification time to the second where an extended time stamp field
//   (0x5455) gives it in UTC; otherwise within the two seconds of the MS-DOS stamp,
//   which this program writes from the local time cut down to even seconds and other
//   tools round up: the file's second is that stamp's, or the odd second on either side;
// - encrypted as the run would store it: an AES entry when Encrypted, a plain one
//   otherwise, so that a password set on a project stores its files again rather than
//   leaving them readable, and the content of a file can always be checked.
bool EntryMatchesFile(const TFileHeader &Entry, qint64 Size, qint64 Seconds, bool Encrypted);

// Whether the file's content is that of entry Index of Directory: the file's CRC-32
// against the entry's, or, for an AE-2 entry, which stores no CRC, against the entry's
// content read back from the archive open for reading at ArchiveFd (DigestZipEntry:
// decrypted with Password, its code checked). Throws ERunError naming the file when it
// cannot be read; an entry that cannot be read back counts as different.
bool FileHasEntryContent(const QString &FullPath, int ArchiveFd, const TZipDirectory &Directory,
                         const std::vector<TZipEntryPlace> &Places, int Index,
                         const QByteArray &Password);

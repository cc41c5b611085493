// One source file made ready for an archive, and put into it.
//
// Preparing (read, compressed, encrypted) is kept apart from placing the file in the
// archive, so that preparing files can run on several cores while entries keep their
// order (store_pipeline.h). A large file is only opened when prepared, and read,
// compressed and encrypted when placed: the placing thread reads and encrypts it in
// order, while as many threads as prepare files deflate its chunks.
//
// Thread: PrepareSourceFile may run on any thread; a TPreparedFile then belongs to one
// thread at a time.
#pragma once

#include "settings/save_file.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct stat;
class QFile;
class TFd;
class TAesEntryKeys;
class TZipStreamWriter;
struct TZipEntryContent;

// Files of this size or more are streamed into their archive when placed, never held
// whole, so that a run's memory does not grow with its files.
inline constexpr qint64 DefaultLargeFileSize = 16 * 1024 * 1024;
// The size in force (DefaultLargeFileSize unless set); tests lower it to stream small
// files. Set it only while no run is going.
qint64 LargeFileSize();
void SetLargeFileSize(qint64 Bytes);

// One source file made ready for an archive: read, compressed and, with a password,
// encrypted. A large file is only opened here: Source is set instead of Content.
struct TPreparedFile {
    // As the file was opened, before a byte of it was read: a file whose stamp changed
    // since is no longer the file that was stored (it grew, was rewritten or replaced).
    TFileStamp Stamp;
    quint32 DosStamp = 0xFFFFFFFF;
    quint32 Mode = 0; // st_mode of the file: type and permission bits
    qint64 Size = 0;
    std::shared_ptr<TZipEntryContent> Content;
    std::shared_ptr<QFile> Source;       // open at its start, Size bytes to read
    QString SourcePath;                  // names Source in errors
    std::shared_ptr<TAesEntryKeys> Keys; // the large file's own keys; null for none
};

// Reads, deflates and (with a non-empty password) encrypts one file, with its stamp
// and mode. Keys, when given for the same password, supplies the salt and key (one
// derivation batch serves several files); otherwise the file gets keys of its own.
// Returns nullopt when the file no longer exists or is no longer a regular file, and
// for the temporary file of Writing (the archive being written), if any. Throws
// ERunError naming the file when it cannot be read, grows to 4 GiB while it is read
// whole, or cannot be encrypted. A file of LargeFileSize() or more is only opened (above).
// With Folder (the open folder that holds it), the file is opened as Name inside it,
// which walks no path; FullPath then only names it.
std::optional<TPreparedFile> PrepareSourceFile(const QString &FullPath, const QByteArray &Password,
                                               TAesEntryKeys *Keys = nullptr,
                                               const TZipStreamWriter *Writing = nullptr,
                                               const TFd *Folder = nullptr,
                                               const QByteArray &Name = QByteArray());

// The keys for Password held in Keys, made anew when the password changes: one
// derivation batch serves the files a thread prepares. Null for no password, or one
// too long to use (PrepareSourceFile reports that).
TAesEntryKeys *EntryKeysFor(std::unique_ptr<TAesEntryKeys> &Keys, const QByteArray &Password);

// Puts a prepared file into an open archive under EntryName: an entry of equal name
// ("/" and "\" alike, letter case counts) keeps its place and gets the new content;
// otherwise a new entry goes to the end. The entry records the file's mode.
// The data goes to the archive's file now; a large file is streamed from its source
// (TZipStreamWriter::PutStreamed, whose errors pass out).
void PlacePreparedFile(TZipStreamWriter &Archive, const QByteArray &EntryName,
                       TPreparedFile &&File);

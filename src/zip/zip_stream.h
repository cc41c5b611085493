// An archive that a run writes as a stream: entries go into a temporary file beside
// the archive as they are made, and only the records of the central directory stay in
// memory, so a run's memory does not grow with the archive.
//
// Started on an existing archive, only its directory is read; its entries' data is
// copied from the old file into the new one by the kernel (copy_file_range, or a
// read/write loop where that is not possible) when the archive is committed, never
// through a buffer the size of the archive. An entry that gets new content keeps its
// place in the central directory; its new data goes after the data written so far.
// The bytes written for an entry are those the in-memory container (zip_file.h) writes:
// both use one encoder (zip_records.h), and the same sequence of entries on an empty
// archive gives the same file.
//
// Until Commit succeeds, the file at the archive's name is untouched; a failure, or
// destroying the writer uncommitted, removes the temporary file.
//
// Errors: EZipFileError naming the archive file with the system's reason (a full disk,
// for example), or the limit of the classic format that an entry would pass (65,535
// entries, 4 GiB). After a throw from Put, PutStreamed or Commit the writer can only be
// destroyed.
// Thread: one thread at a time.
#pragma once

#include "zip/zip_file.h"

#include <QSaveFile>
#include <QString>

#include <memory>
#include <vector>

class QFile;
class QIODevice;
class TAesEntryKeys;

// Reads the records of an archive (see TZipFile::LoadFromStream) but not its entries'
// data: each entry's CompressedData stays empty and its data start in Device is
// returned, in the order of the entries. Device must be a random-access file opened for
// reading. Errors name Where; on an error Into is unchanged.
std::vector<qint64> LoadZipDirectory(QIODevice &Device, TZipFile &Into, const QString &Where);

class TZipStreamWriter
{
  public:
    // Starts writing FileName. With KeepOld and an archive at FileName, its entries are
    // kept (its directory is read now); otherwise the archive starts empty. A folder,
    // pipe, socket or device at FileName is refused. Throws when the old archive cannot
    // be read or the temporary file cannot be made.
    TZipStreamWriter(const QString &FileName, bool KeepOld);
    ~TZipStreamWriter();
    TZipStreamWriter(const TZipStreamWriter &) = delete;
    TZipStreamWriter &operator=(const TZipStreamWriter &) = delete;

    const QString &FileName() const { return FFileName; }
    // The records of the entries; their CompressedData is always empty here.
    const TZipFile &Directory() const { return FDirectory; }
    int Count() const { return FDirectory.Count(); }
    // True for the device and inode of the temporary file being written, so that a run
    // whose archive lies among its sources never stores that file.
    bool IsTemporaryFile(quint64 Dev, quint64 Ino) const
    {
        return Dev == FTempDev && Ino == FTempIno;
    }

    // Writes Content as the entry named Name (compared as TZipFile::FindEntry does): an
    // entry of that name gets it in its place, otherwise a new entry is appended.
    // The entry is stamped with DosStamp and, when Mode is not 0, records that Unix mode
    // (TZipFile::SetContent, SetModStamp, SetUnixMode). Throws when the entry would pass
    // a limit of the format (nothing is written then) or a write fails.
    void Put(const QByteArray &Name, TZipEntryContent Content, quint32 DosStamp, quint32 Mode);

    // Writes the entry Name as Put does, from the first Size bytes of Source, read in
    // pieces and deflated (and, with Keys, encrypted) on the way (entry_encoder.h), so
    // that memory does not grow with the file. Source must be open for reading at its
    // start; SourceName names it in errors. The records are those Put writes for the
    // same content; only the deflate bytes may differ. The local header is written
    // first and completed in place once the data is through (no data descriptor).
    // Throws, besides what Put throws: Size of 4 GiB or more (nothing written then);
    // Source failing or ending before Size bytes (a file that shrank while read); the
    // data passing the archive's limit. Bytes appended to Source while it is read are
    // not taken.
    void PutStreamed(const QByteArray &Name, QIODevice &Source, qint64 Size,
                     const QString &SourceName, TAesEntryKeys *Keys, quint32 DosStamp,
                     quint32 Mode);

    // Copies the kept entries, writes the central directory and end record, syncs the
    // file and renames it over FileName, then syncs the folder.
    void Commit();

  private:
    // Places the records of entry Name for Content (its data aside) and returns its
    // index; the local header goes at the current position.
    int BeginEntry(const QByteArray &Name, TZipEntryContent Content, quint64 DataSize,
                   quint32 DosStamp, quint32 Mode);
    void Write(const QByteArray &Bytes) { Write(Bytes.constData(), Bytes.size()); }
    void Write(const char *Bytes, qint64 Length);
    void WriteAt(quint64 Offset, const QByteArray &Bytes);
    void Flush();
    void StartWriteback();
    void CopyOldData(qint64 From, qint64 Length);
    void CheckRoom(quint64 Bytes) const;
    [[noreturn]] void Fail(const QString &What) const;

    QString FFileName;
    QString FWhere;
    TZipFile FDirectory;
    // Per entry: where its data starts in the old archive, or -1 once it is written anew.
    std::vector<qint64> FOldData;
    std::unique_ptr<QFile> FOld;
    QSaveFile FFile;
    quint64 FTempDev = 0;
    quint64 FTempIno = 0;
    quint64 FPosition = 0;    // bytes written so far, gathered ones included
    quint64 FWrittenBack = 0; // bytes the disk was told to start on
    static constexpr quint64 WritebackStep = 8 * 1024 * 1024;
    QByteArray FGathered;
};

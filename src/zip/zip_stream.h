// An archive that a run writes as a stream: entries go into a temporary file beside
// the archive as they are made, and only the records of the central directory stay in
// memory, so a run's memory does not grow with the archive.
//
// The entries' data lies in the order of the central directory. Started on an existing
// archive, only its directory is read. An entry that gets new content keeps its place
// in the directory, and new entries follow the old ones; at Commit the unchanged run of
// entries at the start is copied as it lies (sharing the file system's blocks where it
// can: FICLONERANGE, copy_file_range), and every later entry is placed in turn: copied
// from the old file as it is (data descriptor and ZIP64 field included), or written
// anew. New data that cannot go to its place yet waits in a second, nameless temporary
// file in the same folder, so an update may need room for its new data twice. Only the
// central records of kept entries are written anew (with their new offsets).
//
// ZIP64 (zip_records.h) only where a value does not fit. A streamed file whose size at
// opening comes near 4 GiB gets the ZIP64 field in its local header before its data is
// written (the sizes are known only afterwards).
//
// Until Commit succeeds, the file at the archive's name is untouched; a failure, or
// destroying the writer uncommitted, removes the temporary files.
//
// Errors: EZipFileError naming the archive file with the system's reason (a full disk,
// for example), or the limit of the format that an entry would pass (a name or extra
// field of more than 65,535 bytes). After a throw from Put, PutStreamed or Commit the
// writer can only be destroyed.
// Thread: one thread at a time.
#pragma once

#include "base/replacing_file.h"
#include "zip/zip_file.h"

#include <QString>

#include <memory>
#include <vector>

class QFile;
class QIODevice;
class TAesEntryKeys;

class TZipStreamWriter
{
  public:
    // Starts writing FileName. With KeepOld and an archive at FileName, its entries are
    // kept (its directory is read now: zip_reader.h says what it refuses); otherwise
    // the archive starts empty. A folder, pipe, socket or device at FileName is
    // refused. Throws when the old archive cannot be read or a temporary file cannot be
    // made.
    TZipStreamWriter(const QString &FileName, bool KeepOld);
    ~TZipStreamWriter();
    TZipStreamWriter(const TZipStreamWriter &) = delete;
    TZipStreamWriter &operator=(const TZipStreamWriter &) = delete;

    const QString &FileName() const { return FFileName; }
    // The records of the entries (their CompressedData is always empty here) and what
    // was found when the old archive was read (its ZeroPadding, for one).
    const TZipDirectory &Directory() const { return FDirectory; }
    int Count() const { return FDirectory.Count(); }
    // True for the device and inode of the temporary file being written, so that a run
    // whose archive lies among its sources never stores that file.
    bool IsTemporaryFile(quint64 Dev, quint64 Ino) const
    {
        return Dev == FTempDev && Ino == FTempIno;
    }

    // Writes Content as the entry named Name (compared as TZipDirectory::FindEntry
    // does): every entry of that name is replaced by one that holds Content, in the
    // place of the first; otherwise a new entry is appended. The entry is stamped with
    // DosStamp and, when Mode is not 0, records that Unix mode (TZipDirectory::
    // SetContent, SetModStamp, SetUnixMode). Throws when the entry would pass a limit of
    // the format (nothing is written then) or a write fails.
    void Put(const QByteArray &Name, TZipEntryContent Content, quint32 DosStamp, quint32 Mode);

    // Writes the entry Name as Put does, from the first Size bytes of Source, read in
    // pieces and deflated (and, with Keys, encrypted) on the way (entry_encoder.h), so
    // that memory does not grow with the file. Source must be open for reading at its
    // start; SourceName names it in errors. The records are those Put writes for the
    // same content (only the deflate bytes may differ), except near 4 GiB, where the
    // local header holds a ZIP64 field whether or not the sizes need it. The local
    // header is written first and completed in place once the data is through (no data
    // descriptor). Throws, besides what Put throws: Source failing or ending before Size
    // bytes (a file that shrank while read). Bytes appended to Source while it is read
    // are not taken. Threads: how many threads deflate the data (entry_encoder.h); with
    // 1, this thread does.
    void PutStreamed(const QByteArray &Name, QIODevice &Source, qint64 Size,
                     const QString &SourceName, TAesEntryKeys *Keys, quint32 DosStamp, quint32 Mode,
                     int Threads = 1);

    // Places the entries not placed yet, writes the central directory and end records
    // and syncs the file, leaving the file at FileName alone; after it only Test and
    // Commit may be called. Throws as Commit does.
    void Finish();

    // Reads the finished temporary file back through a descriptor of its own, as any
    // reader of the archive would (LoadZipDirectory), and tests every entry this writer
    // wrote (CheckZipEntries, zip_check.h, on up to Threads threads; AES entries opened
    // with Password); kept entries of the old archive are not read. Returns how many
    // entries were tested. Throws EZipFileError naming the archive (and the entry, where
    // one is at fault) when the file cannot be read back, its directory is not the one
    // written, or an entry is damaged. Precondition: Finish().
    int Test(const QByteArray &Password, int Threads) const;

    // The temporary file being written (open for writing only), so that tests can damage
    // it between Finish and Test as a faulty disk or driver would.
    int TemporaryHandle() const { return FFile.Handle(); }

    // Finishes (when Finish was not called), renames the file over FileName (over the
    // file it names, when FileName is a link), then syncs the folder (replacing_file.h).
    void Commit();

  private:
    class TOutput; // a file written at its end, in gathered pieces
    // Where an entry's bytes (local header, data, data descriptor) lie now.
    enum class TIn : quint8 { None, Old, Main, Spill };
    struct TSpan {
        TIn In = TIn::None;
        quint64 At = 0;
        quint64 Length = 0;
        qint64 OldAt = -1; // where the entry lies in the old archive while it is kept
    };

    // The entry for Name: found (its namesakes removed) or appended, with its place
    // settled; returns its index and the output its bytes go to.
    int TakeEntry(const QByteArray &Name, qsizetype ExtraSize, TOutput *&Out);
    // Places records for new content in entry i (data aside).
    void SetEntry(int i, TZipEntryContent Content, quint32 DosStamp, quint32 Mode);
    void EntryWritten(int i, TOutput &Out, quint64 At);
    // Makes the main file hold entries 0 .. i - 1 in order.
    void PlaceUpTo(int i);
    void StartMain(int Upto);
    // Takes entry i and those after it out of the main file again.
    void RollBack(int i);
    TOutput &Spill();
    [[noreturn]] void Fail(const QString &What) const;

    QString FFileName;
    QString FWhere;
    TZipDirectory FDirectory;
    std::vector<TSpan> FSpans; // per entry
    std::unique_ptr<QFile> FOld;
    TReplacingFile FFile;
    std::unique_ptr<TOutput> FMain;
    std::unique_ptr<TOutput> FSpill; // made when first needed
    int FPlaced = 0;                 // entries 0 .. FPlaced - 1 lie in the main file in order
    bool FStarted = false;           // the main file holds the preamble
    bool FFinished = false;          // the temporary file is whole and synced
    quint64 FTempDev = 0;
    quint64 FTempIno = 0;
};

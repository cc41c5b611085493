// Source selection: turns the lines of a project's source list into archive entries.
//
// One `TSourceScan` serves one project run. It keeps one archive open at a time across
// every folder and recursion level of the run, and saves it when the next file goes to
// another archive or the run ends, so that an archive fed from many folders is read and
// written once. A failure leaves the open archive unsaved (the file on disk stays as it
// was) and passes out to the run.
//
// While an archive is open the scan holds a lock file beside it (".NAME.lock", hidden so
// that no listing meets it), so that runs of other processes that want the same archive
// wait until it is saved; a waiting scan says so in the log and still answers Stop.
//
// Files are read through paths of any length; a name that is not valid UTF-8 cannot
// become an entry name and is logged as skipped and counted (`Skipped`).
//
// Files are prepared (read, compressed, encrypted) by the threads of a TStorePipeline
// (StoreWorkerCount) while the scan goes on; the scan's thread places them into the
// archive in the order a one-file-at-a-time run would, and holds back its own log lines
// until the files before them are placed, so the log reads as that run's would. A file
// that opens an archive, or one of a preview, is handled at once on the scan's thread,
// after every file before it is placed.
//
// Thread: the worker's. Reads the stop request before each listing and after each entry;
// after a stop, files not yet placed are dropped unlogged.
#pragma once

#include "runner/folder_listing.h"
#include "runner/wildcard.h"
#include "runner/worker.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

class QFile;
class QLockFile;
class TAesEntryKeys;
class TStorePipeline;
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
// encrypted. Kept apart from placing it in the archive so that preparing files could
// run on several cores while entries keep their order. A large file is only opened
// here: Source is set instead of Content, and it is read, compressed and encrypted
// when placed, on the placing thread.
struct TPreparedFile {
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
std::optional<TPreparedFile> PrepareSourceFile(const QString &FullPath, const QByteArray &Password,
                                               TAesEntryKeys *Keys = nullptr,
                                               const TZipStreamWriter *Writing = nullptr);

// Puts a prepared file into an open archive under EntryName: an entry of equal name
// ("/" and "\" alike, letter case counts) keeps its place and gets the new content;
// otherwise a new entry goes to the end. The entry records the file's mode.
// The data goes to the archive's file now; a large file is streamed from its source
// (TZipStreamWriter::PutStreamed, whose errors pass out).
void PlacePreparedFile(TZipStreamWriter &Archive, const QByteArray &EntryName,
                       TPreparedFile &&File);

// The parameters of one source line.
struct TSourceLine {
    QString ArchiveTemplate; // archive name, project tags filled in; may hold {Src...} tags
    QString Pattern;         // "/" between parts, relative to BaseFolder
    QString BaseFolder;      // no trailing "/"; may be empty (the working folder)
    QString Rename;          // rename template, empty for none
    bool SubFolders = false;
    bool JunkPath = false;
    bool Overwrite = false;
    TExclusionList Exclusions;
    QByteArray Password; // UTF-8; empty for no encryption
};

// What a preview learns from a scan instead of storing anything.
class TScanPreview
{
  public:
    virtual ~TScanPreview() = default;
    // A file the run would store now: ArchiveName the full archive name, EntryName the
    // entry's name in it (a later call with an equal entry name replaces the entry).
    virtual void WouldStore(const QString &ArchiveName, const QString &EntryName,
                            const QString &FullPath) = 0;
    // A file, or a folder with all below it, that an exclusion pattern drops.
    virtual void Excluded(const QString &Path) = 0;
};

class TSourceScan
{
  public:
    // AddedFiles: receives the full path of every file stored, or null.
    TSourceScan(TBWWorker &AThread, QStringList *AddedFiles);
    ~TSourceScan();

    // With a preview set, the scan selects files and names entries exactly as a run
    // does but reads, writes, locks and creates nothing: each file goes to Preview.
    // Preview stays the caller's and must outlive the scan.
    void SetPreview(TScanPreview *Preview) { FPreview = Preview; }

    // Scans one source line (`AddSourceFiles`).
    void AddSourceFiles(const TSourceLine &Line);

    // Saves the open archive, if any. Call once when the run's lines are done (also
    // after a stop); a failing run simply destroys the scan instead. After a stop, an
    // archive that overwrite started empty is dropped instead (logged), so the old
    // archive stays whole; it leaves the archive list and holds no file.
    void Finish();

    // True when, at this point of the run, an entry of one of its archives holds the
    // content of FullPath: a file whose entry a later file replaced is not held.
    bool HoldsFile(const QString &FullPath) const;

    // Files that matched but could not be stored (each logged with its reason).
    int Skipped() const { return FSkipped; }

    // The full names of every archive the run opened, sorted with letter case ignored.
    const QStringList &ArchiveList() const { return FArchiveList; }

    // True when Path, followed through links, is one of the run's archives.
    bool IsOwnArchive(const QString &Path) const;

    // True when the folder of an archive could not be made, so files that the run was
    // to store were left out.
    bool Incomplete() const { return FIncomplete; }

  private:
    void ScanPattern(const TSourceLine &Line, const QString &Pattern, bool FullPath);
    void ScanWildcardFolder(const TSourceLine &Line, const QString &Folder, const QString &Mask,
                            int StarPos);
    void ScanFolderFiles(const TSourceLine &Line, const QString &Folder, const QString &Mask);
    void DescendInto(const TSourceLine &Line, const QString &Folder, const TListedEntry &Entry,
                     const QString &SubPattern);
    // False when the archive's folder could not be made, or the run was stopped while
    // waiting for the archive: the folder's scan ends.
    bool StoreFile(const TSourceLine &Line, const QString &Folder, const TListedEntry &File);
    // Stores a file whose archive is not the open one: prepared here, after every queued
    // file is placed; opens its archive when it still exists. False as StoreFile.
    bool StoreNow(const TSourceLine &Line, const QString &FullPath, const QString &EntryName,
                  const QString &ArchiveName);
    // Hands a file of the open archive to the pipeline.
    void Queue(const TSourceLine &Line, const QString &FullPath, const QString &EntryName);
    void PlaceFile(const QString &FullPath, const QString &EntryName, TPreparedFile &&File);
    // Places queued files and logs queued lines in order: those whose turn has come, or
    // with All every one, waiting for each. Stops at a stop request. A failure of a file
    // drops the rest of the queue and passes out.
    void PlaceQueued(bool All);
    void DropQueued();
    // Logs Message after the queued files, or now when none is queued.
    void LogInOrder(const QString &Message);
    void NoteHeld(const QString &ArchiveName, const QString &EntryName, const QString &FullPath);
    void Release(const QString &FullPath);
    void Skip(const QString &Shown, const QString &Why);
    // Opens ArchiveName as the current archive, holding its lock from loading to saving.
    bool OpenArchive(const TSourceLine &Line, const QString &ArchiveName);
    std::unique_ptr<QLockFile> LockArchive(const QString &ArchiveName);
    // The real path of a listed file: from its folder's real path, resolved once per
    // folder, unless the entry itself is a link. Empty when it cannot be resolved.
    QString RealPathOf(const QString &Folder, const TListedEntry &File);
    // The real path of a scanned folder: derived from its parent's on the descent, or
    // resolved once. Empty when it cannot be resolved.
    QString RealFolderOf(const QString &Folder);
    // The entries of Folder that match Mask, as ListFolder gives them: one listing of a
    // folder serves the consecutive scans of it (its files, then its folders), until the
    // run makes a file or folder.
    QVector<TListedEntry> List(const QString &Folder, const QString &Mask, bool FoldersToo);
    // ArchiveIdentity, resolved once per archive name (until an archive's folder is made).
    const QString &IdentityOf(const QString &ArchiveName);
    void SaveCurrent();
    // The run's keys for Password (made anew when the password changes); null for no
    // password or one too long to use.
    TAesEntryKeys *KeysFor(const QByteArray &Password);

    TBWWorker &FThread;
    QStringList *FAddedFiles;
    QStringList FArchiveList;
    QSet<QString> FOpened;                      // FArchiveList, for exact look-ups
    QSet<QString> FArchiveIdentities;           // the archives' real paths
    std::unique_ptr<TZipStreamWriter> FCurrent; // written as the run goes
    QString FCurrentName;
    bool FCurrentFresh = false; // started empty by overwrite
    std::unique_ptr<QLockFile> FCurrentLock;
    // archive name -> entry key -> the file whose content the entry holds
    QHash<QString, QHash<QByteArray, QString>> FHeld;
    QHash<QString, int> FHolds; // file -> how many entries hold it
    int FSkipped = 0;
    std::vector<TFolderId> FDescent; // folders on the current descent, against link loops
    bool FIncomplete = false;
    std::unique_ptr<TAesEntryKeys> FKeys;
    TScanPreview *FPreview = nullptr;
    // The lines and files waiting for their turn, in run order: a file's job is in
    // FPipeline, in the same order.
    struct TQueued {
        enum class TKind { qkLine, qkSkip, qkFile } Kind;
        QString Text; // the log line, or the file's full path
        QString EntryName;
    };
    std::deque<TQueued> FQueued;
    const int FWorkers; // threads that prepare files; 1: each is prepared when scanned
    std::unique_ptr<TStorePipeline> FPipeline; // made at the first file it serves
    QHash<QString, QString> FRealFolders;      // scanned folder -> its real path
    std::optional<std::pair<QString, QVector<TListedEntry>>> FListing; // the last full listing
    // The folder whose subfolders a descent starts from, and its identity.
    std::optional<std::pair<QString, std::optional<TFolderId>>> FTopIdentity;
    QHash<QString, QString> FIdentities; // archive name -> ArchiveIdentity
};

// An entry name without empty and "." parts, so that a rename such as "{Dir}/{Name}"
// on a file without folder gives "a.txt", not "/a.txt".
QString CleanEntryName(const QString &Name);

// The real path of an existing file (links resolved); empty when it does not exist.
QString RealPath(const QString &Path);
// The real path an archive has or will have: its folder's real path and its name.
QString ArchiveIdentity(const QString &ArchiveName);

// Compares names with only the letters A to Z folded.
bool SameTextAscii(const QString &A, const QString &B);
bool StartsWithAscii(const QString &Text, const QString &Prefix);

// Source selection: turns the lines of a project's source list into archive entries.
//
// One `TSourceScan` serves one project run. It keeps one archive open at a time across
// every folder and recursion level of the run, and saves it when the next file goes to
// another archive or the run ends, so that an archive fed from many folders is read and
// written once. A failure leaves the open archive unsaved (the file on disk stays as it
// was) and passes out to the run.
//
// The archives themselves (opening, locking, saving, the run's own archives) are the
// scan's TArchiveSession; the scan walks folders, names entries and keeps the run's order.
//
// Files are read through paths of any length; a name that is not valid UTF-8 cannot
// become an entry name and is logged as skipped and counted (`Skipped`).
//
// Files are prepared (read, compressed, encrypted) by the threads of a TStorePipeline
// (StoreWorkerCount; the worker's, kept from project to project) while the scan goes
// on; the scan's thread places them into the archive in the order a one-file-at-a-time
// run would, and holds back its own log lines until the files before them are placed,
// so the log reads as that run's would. A file that opens an archive, or one of a
// preview, is handled at once on the scan's thread, after every file before it is
// placed.
//
// Thread: the worker's. Reads the stop request before each listing and after each entry;
// after a stop, files not yet placed are dropped unlogged.
#pragma once

#include "runner/archive_session.h"
#include "runner/folder_listing.h"
#include "runner/prepared_file.h"
#include "runner/wildcard.h"
#include "runner/worker.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

class TStorePipeline;

// The parameters of one source line.
struct TSourceLine {
    QString ArchiveTemplate; // archive name, project tags filled in; may hold {Src...} tags
    QString Pattern;         // "/" between parts, relative to BaseFolder
    QString BaseFolder;      // no trailing "/"; may be empty (the working folder)
    QString Rename;          // rename template, empty for none
    bool SubFolders = false;
    bool JunkPath = false;
    bool Overwrite = false;
    // Without Overwrite: a file whose entry in the archive already has its size and
    // modification time (unchanged_file.h) is not stored again. Each archive saved logs
    // "Unchanged: " + n + " file(s) already in " + archive; one in which nothing was
    // stored is not written at all.
    bool OnlyChanged = false;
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

    // Scans one source line (`AddSourceFiles`). With SubFolders every folder below is
    // searched, also below a folder that holds no match. A line that meets no file at all
    // (a stop aside) logs "Nothing matched: " + pattern + " in " + its base folder.
    void AddSourceFiles(const TSourceLine &Line);

    // Every archive saved from here on is read back and tested before it replaces the
    // old one (TArchiveSession::TestBeforeReplacing). Call before the first line.
    void TestArchives(const QByteArray &Password) { FArchives.TestBeforeReplacing(Password); }

    // Saves the open archive, if any. Call once when the run's lines are done (also
    // after a stop); a failing run simply destroys the scan instead. After a stop, an
    // archive that overwrite started empty is dropped instead (logged), so the old
    // archive stays whole; it leaves the archive list and holds no file. A failure here
    // or in AddSourceFiles drops the open archive unsaved, logging "Not saved:" with the
    // reason (TArchiveSession::Abandon), and passes out.
    void Finish();

    // Whether, at this point of the run, an entry of one of its archives holds the
    // content of FullPath, whose stamp is Now: None when no entry holds it (a later file
    // replaced its entry), Changed when entries hold it only as it was before it changed
    // (its bytes now are in no archive), AsItIs when one holds it as it is. Kept only
    // for a scan given AddedFiles (the files to delete are checked with it): None else.
    enum class THolding { None, Changed, AsItIs };
    THolding Holding(const QString &FullPath, const TFileStamp &Now) const;

    // Files that matched but could not be stored (each logged with its reason).
    int Skipped() const { return FSkipped; }

    // With OnlyChanged and "delete added files": the files found unchanged whose content
    // is not their entry's after all, with the archive; they were neither stored nor
    // count as held, so they stay.
    struct TDiffering {
        QString Path;
        QString ArchiveName;
    };
    const QList<TDiffering> &Differing() const { return FDiffering; }

    // The full names of every archive the run opened, sorted with letter case ignored.
    const QStringList &ArchiveList() const { return FArchives.ArchiveList(); }

    // True when Path, followed through links, is one of the run's archives.
    bool IsOwnArchive(const QString &Path) const { return FArchives.IsOwnArchive(Path); }

    // True when the folder of an archive could not be made, so files that the run was
    // to store were left out.
    bool Incomplete() const { return FArchives.Incomplete(); }

  private:
    void ScanPattern(const TSourceLine &Line, const QString &Pattern, bool FullPath);
    void ScanWildcardFolder(const TSourceLine &Line, const QString &Folder, const QString &Mask,
                            int StarPos);
    void ScanFolderFiles(const TSourceLine &Line, const QString &Folder, const QString &Mask);
    void DescendInto(const TSourceLine &Line, const QString &Folder, const TListedEntry &Entry,
                     const QString &SubPattern);
    // False when the archive's folder could not be made, or the run was stopped while
    // waiting for the archive: the folder's scan ends.
    // Opened: Folder as it was listed, or null.
    bool StoreFile(const TSourceLine &Line, const QString &Folder, const TListedEntry &File,
                   const std::shared_ptr<const TFd> &Opened);
    // Stores a file whose archive is not the open one: prepared here, after every queued
    // file is placed; opens its archive when it still exists. False as StoreFile.
    bool StoreNow(const TSourceLine &Line, const QString &FullPath, const QString &EntryName,
                  const QString &ArchiveName);
    // The archive that Template names for the file at FullPath, cleaned and complete;
    // empty when it names none.
    QString ArchiveNameFor(const QString &Template, const QString &FullPath);
    // Hands a file of the open archive to the pipeline: opened as Name inside Folder when
    // that is open, else by its full path.
    void Queue(const TSourceLine &Line, const QString &FullPath, const QString &EntryName,
               const std::shared_ptr<const TFd> &Folder, const QByteArray &Name);
    // Saves the open archive and opens ArchiveName. False as TArchiveSession::Open.
    bool OpenArchive(const TSourceLine &Line, const QString &ArchiveName);
    // With Line.OnlyChanged, for a file of the open archive: true when the entry that the
    // archive held of EntryName when it was opened still holds the file, which is then
    // held by it in its turn and not stored; true also for such a file whose content
    // differs (Differing). False when the file is to be stored: changed, new, a name the
    // run has stored or kept before, or a name held twice. Throws ERunError when the
    // content of a file to be deleted cannot be read.
    bool SkipUnchanged(const TSourceLine &Line, const QString &FullPath, const QString &EntryName,
                       const QString &ArchiveName);
    void KeepUnchanged(const QString &FullPath, const QString &EntryName, const TFileStamp &Stamp);
    void PlaceFile(const QString &FullPath, const QString &EntryName, TPreparedFile &&File);
    // Places queued files and logs queued lines in order: those whose turn has come, or
    // with All every one, waiting for each. Stops at a stop request. A failure of a file
    // drops the rest of the queue and passes out.
    void PlaceQueued(bool All);
    void DropQueued();
    // Logs Message after the queued files, or now when none is queued.
    void LogInOrder(const QString &Message);
    struct THeldFile {
        QString Path;
        TFileStamp Stamp;
    };
    void NoteHeld(const QString &ArchiveName, const QString &EntryName, const QString &FullPath,
                  const TFileStamp &Stamp);
    void Release(const THeldFile &Held);
    void Skip(const QString &Shown, const QString &Why);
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
    // Saves the open archive, if any.
    void SaveCurrent();
    // After Failure: drops the open archive, naming it and the reason in the log.
    void Abandon(const std::exception_ptr &Failure);

    TBWWorker &FThread;
    QStringList *FAddedFiles;
    TArchiveSession FArchives;
    // archive name -> entry key -> the file whose content the entry holds
    QHash<QString, QHash<QByteArray, THeldFile>> FHeld;
    // file -> the stamps of the entries holding it; only with FAddedFiles
    QHash<QString, QList<TFileStamp>> FHolds;
    int FSkipped = 0;
    int FUnchangedHere = 0;                    // files found unchanged in the open archive
    QHash<QString, QSet<QByteArray>> FClaimed; // archive -> entry keys the run stored or kept
    QList<TDiffering> FDiffering;
    qsizetype FLineMatches = 0;      // files the current line's masks met, excluded ones too
    std::vector<TFolderId> FDescent; // folders on the current descent, against link loops
    TScanPreview *FPreview = nullptr;
    // The lines and files waiting for their turn, in run order: a file's job is in
    // FPipeline, in the same order.
    struct TQueued {
        enum class TKind { qkLine, qkSkip, qkFile, qkUnchanged } Kind;
        QString Text; // the log line, or the file's full path
        QString EntryName;
        TFileStamp Stamp; // of an unchanged file
    };
    std::deque<TQueued> FQueued;
    const int FWorkers; // threads that prepare files; 1: each is prepared when scanned
    TStorePipeline *FPipeline = nullptr;  // the worker's, taken at the first file it serves
    QHash<QString, QString> FRealFolders; // scanned folder -> its real path
    struct TListing {
        QString Folder;
        QVector<TListedEntry> Entries;
        std::shared_ptr<const TFd> Opened; // the folder as listed, or null
    };
    std::optional<TListing> FListing;          // the last full listing
    std::pair<QString, QString> FFixedArchive; // a template without tags -> its archive
    // The folder whose subfolders a descent starts from, and its identity.
    std::optional<std::pair<QString, std::optional<TFolderId>>> FTopIdentity;
};

// An entry name without empty and "." parts, so that a rename such as "{Dir}/{Name}"
// on a file without folder gives "a.txt", not "/a.txt".
QString CleanEntryName(const QString &Name);

// Compares names with only the letters A to Z folded.
bool SameTextAscii(const QString &A, const QString &B);
bool StartsWithAscii(const QString &Text, const QString &Prefix);

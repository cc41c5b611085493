// The archives of one project run: opening each (its folder made, its lock taken, the
// directory of an existing archive read so that the run adds to it), putting prepared
// files into it, saving it whole, and knowing the run's own archives by name and by
// real path, so that no scan ever stores one of them.
//
// One archive is open at a time. While it is open the session holds a lock file beside
// it (".NAME.lock", hidden so that no listing meets it), so that runs of other processes
// that want the same archive wait until it is saved. A waiting session names the
// holder's process and host in the log, at once and every minute after, and still
// answers Stop. The lock of a holder that died is taken over at once; a lock file that
// names no run (empty, other bytes, a link) once it is 30 seconds old or has been waited
// for that long.
//
// Thread: the worker's.
#pragma once

#include "runner/prepared_file.h"
#include "runner/worker.h"
#include "zip/zip_reader.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLockFile;
class TAesEntryKeys;
class TZipStreamWriter;

class TArchiveSession
{
  public:
    explicit TArchiveSession(TBWWorker &AThread);
    ~TArchiveSession();
    TArchiveSession(const TArchiveSession &) = delete;
    TArchiveSession &operator=(const TArchiveSession &) = delete;

    // True when ArchiveName (the exact text) is the open archive.
    bool IsOpen(const QString &ArchiveName) const
    {
        return HasOpen() && ArchiveName == FCurrentName;
    }
    bool HasOpen() const { return !FCurrentName.isEmpty(); }
    // The open archive's name; empty when none is open.
    const QString &OpenName() const { return FCurrentName; }
    // The archive being written, whose temporary file is never stored; null when none
    // (also while an archive opened with Compare has had nothing placed yet). It stays
    // valid until the archive is saved or dropped.
    const TZipStreamWriter *Writing() const { return FCurrent.get(); }

    // Opens ArchiveName, holding its lock from loading to saving; an open archive must
    // be saved first. The run's first opening of a name puts it in the archive list and,
    // with Overwrite, starts it empty: the old archive stays on disk until the new one
    // is saved whole over it. Returns false when the archive's folder could not be made
    // (logged; Incomplete() is true from then on), or when the run was stopped while
    // another run held the archive. The first opening of an archive that holds entries
    // with unsafe names (IsUnsafeEntryName of the ZIP engine) logs each: "Warning: " + archive + "
    // holds the unsafe name \"" + name + "\"; it is kept as it was." Throws ERunError when a
    // folder, pipe, socket or device lies at the name, or the lock file cannot be made; and what
    // TZipStreamWriter throws when the old archive cannot be read.
    //
    // With Compare, an archive that exists (and is not started empty) keeps the entries
    // it holds now at hand (OldEntries), and nothing is written until the first file is
    // placed: an archive whose files all turn out unchanged is left exactly as it was.
    bool Open(const QString &ArchiveName, bool Overwrite, bool Compare = false);
    // True when the last Open made the archive's folder (or a folder above it).
    bool MadeFolder() const { return FMadeFolder; }

    // The archive's entries as they were when it was opened with Compare, and where each
    // lies in the file at its name (which stays as it was until Save): null when it was
    // opened otherwise, or held no archive then.
    struct TOldEntries {
        std::unique_ptr<QFile> File; // open for reading
        TZipDirectory Directory;
        std::vector<TZipEntryPlace> Places; // per entry of Directory
    };
    const TOldEntries *OldEntries() const { return FOld.get(); }

    // Prepares FullPath for the open archive (or for none) with the run's keys
    // (PrepareSourceFile, whose results and errors pass on).
    std::optional<TPreparedFile> Prepare(const QString &FullPath, const QByteArray &Password);
    // Puts a prepared file into the open archive under EntryName (PlacePreparedFile).
    // Precondition: HasOpen().
    void Place(const QString &EntryName, TPreparedFile &&File);

    // From here on, every archive is read back from its file and tested before it
    // replaces the old one (TZipStreamWriter::Test, with Password for AES entries, on as
    // many threads as store files), and "Tested: " + archive + " (" + n + " entries OK)"
    // is logged.
    void TestBeforeReplacing(const QByteArray &Password) { FTestPassword = Password; }

    // Saves the open archive, if any, whole, and releases its lock. Throws what
    // TZipStreamWriter::Commit (and Test) throws; the archive is dropped unsaved then
    // (the file at its name stays as it was), and the failure line "Not saved: " +
    // archive + " (" + reason + ")" logged. An archive opened with Compare in which
    // nothing was placed is not written at all; unless an earlier opening in this run
    // wrote it, it leaves the archive list (the run made nothing there).
    void Save();
    // After a stop: drops the open archive unsaved when the run's first opening started
    // it empty (overwrite), so the old archive stays whole, and logs "Not saved: " +
    // archive + " (the run was stopped; ...)". The name leaves the archive list.
    // Returns the dropped name, or nullopt when nothing was dropped.
    std::optional<QString> DropFresh();
    // After a failure: drops the open archive, if any, unsaved (the file at its name
    // stays as it was) and logs the failure line "Not saved: " + archive + " (" +
    // Reason + ")".
    void Abandon(const QString &Reason);

    // The full names of every archive the run opened, sorted with letter case ignored.
    const QStringList &ArchiveList() const { return FArchiveList; }
    // True when Path, followed through links, is one of the run's archives.
    bool IsOwnArchive(const QString &Path) const;
    // True when Real (a real path) is one of the run's archives.
    bool IsOwnRealPath(const QString &Real) const { return FArchiveIdentities.contains(Real); }
    // ArchiveIdentity, resolved once per archive name (until an archive's folder is made).
    const QString &IdentityOf(const QString &ArchiveName);
    // Counts ArchiveName as one of the run's own from here on, as opening it does (a
    // preview opens none).
    void CountAsOwn(const QString &ArchiveName);

    // True when the folder of an archive could not be made, so files that the run was
    // to store were left out.
    bool Incomplete() const { return FIncomplete; }

  private:
    std::unique_ptr<QLockFile> Lock(const QString &ArchiveName);
    void WarnOfUnsafeNames(const TZipDirectory &Directory);
    // Starts writing the open archive (its old entries kept unless it started empty).
    void StartWriting();
    void ListArchive(const QString &ArchiveName);
    // Forgets the open archive unsaved and releases its lock; returns its name.
    QString Close();
    void LogNotSaved(const QString &ArchiveName, QString Reason);

    TBWWorker &FThread;
    QStringList FArchiveList;
    QSet<QString> FOpened;                      // FArchiveList, for exact look-ups
    QSet<QString> FArchiveIdentities;           // the archives' real paths
    QHash<QString, QString> FIdentities;        // archive name -> ArchiveIdentity
    std::unique_ptr<TZipStreamWriter> FCurrent; // written as the run goes
    QString FCurrentName;
    bool FCurrentFresh = false; // started empty by overwrite
    std::unique_ptr<TOldEntries> FOld;
    QSet<QString> FWritten; // archives this run has saved
    std::unique_ptr<QLockFile> FCurrentLock;
    bool FIncomplete = false;
    bool FMadeFolder = false;
    std::unique_ptr<TAesEntryKeys> FKeys;
    std::optional<QByteArray> FTestPassword; // set: archives are tested before replacing
};

// For tests: called with each archive that is to be tested, once its temporary file is
// finished and synced and before it is read back, so that a test can damage the file as
// a faulty disk would. Null (the product's case) calls nothing. Set it between runs.
using TWrittenArchiveHook = std::function<void(const TZipStreamWriter &Archive)>;
void SetWrittenArchiveHook(TWrittenArchiveHook Hook);

// True when a part of Name between "/" or "\" is "..": other tools would write such an
// entry outside the folder they extract into, and many take "\" as a separator.
bool HasParentPart(const QString &Name);

// The real path of an existing file (links resolved); empty when it does not exist.
QString RealPath(const QString &Path);
// The real path an archive has or will have: its folder's real path and its name.
QString ArchiveIdentity(const QString &ArchiveName);

#include "runner/archive_session.h"

#include "base/path_join.h"
#include "runner/run_error.h"
#include "runner/store_pipeline.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_stream.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Other runs, of this program or another process, lock an archive by this file; the
// name is hidden so that no scan ever lists it as a source file.
QString LockFileOf(const QString &ArchiveName)
{
    const QFileInfo info(ArchiveName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// A lock file whose holder cannot be read (empty, other bytes, a link: left by a crash
// or a full disk; a run writes its record as it makes the file) counts as stale once it
// is this old, or once it has been seen for this long. The settings files' locks are
// taken over after as long.
constexpr qint64 UnreadableLockSecs = 30;
// A wait for a live holder is logged again this often.
constexpr qint64 WaitLogSecs = 60;

// What a lock file says about its holder.
struct TLockHolder {
    enum class TKind {
        Gone,       // released meanwhile
        Unreadable, // names no run: a candidate for a stale lock
        Private,    // this user may not read it: its holder may well live
        Named,      // names the process that holds it (alive, or QLockFile took it over)
    } Kind = TKind::Gone;
    qint64 Pid = 0;
    QString Host;
    quint64 Dev = 0, Ino = 0;
    qint64 AgeSecs = 0;

    bool SameFile(const TLockHolder &Other) const { return Dev == Other.Dev && Ino == Other.Ino; }
};

TLockHolder InspectLock(const QLockFile &Lock, const QString &LockFile)
{
    TLockHolder holder;
    const QByteArray path = QFile::encodeName(LockFile);
    struct stat st {
    };
    if (::lstat(path.constData(), &st) != 0)
        return holder;
    holder.Dev = quint64(st.st_dev);
    holder.Ino = quint64(st.st_ino);
    holder.AgeSecs = std::abs(QDateTime::currentSecsSinceEpoch() - qint64(st.st_mtim.tv_sec));
    holder.Kind = TLockHolder::TKind::Unreadable;
    if (S_ISLNK(st.st_mode))
        return holder; // no run makes its lock as a link
    if (::access(path.constData(), R_OK) != 0) {
        holder.Kind = TLockHolder::TKind::Private;
        return holder;
    }
    QString app;
    if (Lock.getLockInfo(&holder.Pid, &holder.Host, &app))
        holder.Kind = TLockHolder::TKind::Named;
    return holder;
}

// The holder as the log names it; empty when there is none to name.
QString HolderText(const TLockHolder &Holder, const QString &LockFile)
{
    switch (Holder.Kind) {
    case TLockHolder::TKind::Gone:
        break;
    case TLockHolder::TKind::Unreadable:
        return QStringLiteral("its lock file %1 names no run; it counts as stale after %2 seconds")
            .arg(LockFile)
            .arg(UnreadableLockSecs);
    case TLockHolder::TKind::Private:
        return QStringLiteral("another run is using it (its lock file %1 cannot be read)")
            .arg(LockFile);
    case TLockHolder::TKind::Named:
        return QStringLiteral("another run is using it (process %1 on %2)")
            .arg(Holder.Pid)
            .arg(Holder.Host);
    }
    return {};
}

// Removes the stale lock file Seen when it is still that file and still names no run.
// Under the removal lock that QLockFile uses for stale files too, so that two runs never
// both remove one: the second would remove the lock the first has made since.
bool RemoveStaleLock(const QLockFile &Lock, const QString &LockFile, const TLockHolder &Seen)
{
    QLockFile removing(LockFile + QStringLiteral(".rmlock"));
    if (!removing.tryLock(0))
        return false;
    const TLockHolder now = InspectLock(Lock, LockFile);
    return now.Kind == TLockHolder::TKind::Unreadable && now.SameFile(Seen) &&
           ::unlink(QFile::encodeName(LockFile).constData()) == 0;
}

// The archive list is ordered and searched by the locale's comparison, case ignored.
const QCollator &ArchiveCollator()
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

TWrittenArchiveHook &WrittenArchiveHook()
{
    static TWrittenArchiveHook hook;
    return hook;
}

} // namespace

void SetWrittenArchiveHook(TWrittenArchiveHook Hook)
{
    WrittenArchiveHook() = std::move(Hook);
}

TArchiveSession::TArchiveSession(TBWWorker &AThread) : FThread(AThread) {}

TArchiveSession::~TArchiveSession() = default;

const QString &TArchiveSession::IdentityOf(const QString &ArchiveName)
{
    auto it = FIdentities.find(ArchiveName);
    if (it == FIdentities.end())
        it = FIdentities.insert(ArchiveName, ArchiveIdentity(ArchiveName));
    return it.value();
}

bool TArchiveSession::Open(const QString &ArchiveName, bool Overwrite, bool Compare)
{
    const QString folder = QFileInfo(ArchiveName).absolutePath();
    FMadeFolder = false;
    if (!QDir(folder).exists()) {
        // A folder that did not exist gave its names as they were written.
        FIdentities.clear();
        // Set before trying: a failed attempt may still have made some of the folders.
        FMadeFolder = true;
        if (!QDir().mkpath(folder)) {
            FThread.LogFailure(QStringLiteral("Unable to create zip directory: ") + folder);
            FIncomplete = true;
            return false;
        }
    }
    const QFileInfo info(ArchiveName);
    if (info.exists() && !info.isFile())
        throw ERunError(QStringLiteral("\"%1\" is %2, not an archive; nothing was stored there.")
                            .arg(ArchiveName, info.isDir()
                                                  ? QStringLiteral("a folder")
                                                  : QStringLiteral("a pipe, socket or device")));
    std::unique_ptr<QLockFile> lock = Lock(ArchiveName);
    if (!lock)
        return false; // stopped while another run held the archive

    // Paths are told apart by their exact text (letter case counts on this file system);
    // the list is only ordered with case ignored, for the register.
    const bool first = !FOpened.contains(ArchiveName);
    if (first) {
        FOpened.insert(ArchiveName);
        ListArchive(ArchiveName);
    }
    FArchiveIdentities.insert(IdentityOf(ArchiveName));

    // With overwrite, the run's first opening starts empty; the old archive stays on
    // disk until the new one is saved whole over it.
    const bool fresh = first && Overwrite;
    FCurrentName = ArchiveName;
    FCurrentFresh = fresh;
    FCurrentLock = std::move(lock);
    try {
        if (Compare && !fresh && QFileInfo::exists(ArchiveName)) {
            // Read as the writer reads it, so that it refuses what the writer refuses.
            const QString where = QLatin1Char('"') + ArchiveName + QLatin1Char('"');
            auto old = std::make_unique<TOldEntries>();
            old->File = std::make_unique<QFile>(ArchiveName);
            if (!old->File->open(QIODevice::ReadOnly))
                throw EZipFileError(
                    QStringLiteral("Cannot open %1: %2").arg(where, old->File->errorString()));
            old->Places = LoadZipDirectory(*old->File, old->Directory, where);
            FOld = std::move(old);
            if (first)
                WarnOfUnsafeNames(FOld->Directory);
        } else {
            StartWriting();
            if (first)
                WarnOfUnsafeNames(FCurrent->Directory());
        }
    } catch (...) {
        Close();
        throw;
    }
    return true;
}

void TArchiveSession::StartWriting()
{
    FCurrent = std::make_unique<TZipStreamWriter>(FCurrentName, !FCurrentFresh);
    if (const qint64 zeros = FCurrent->Directory().ZeroPadding)
        FThread.Log(QStringLiteral("Dropped: %1 zero bytes of padding after the end of %2")
                        .arg(zeros)
                        .arg(FCurrentName));
}

void TArchiveSession::ListArchive(const QString &ArchiveName)
{
    const QCollator &collator = ArchiveCollator();
    auto less = [&](const QString &a, const QString &b) {
        const int c = collator.compare(a, b);
        return c != 0 ? c < 0 : a < b;
    };
    const auto at = std::lower_bound(FArchiveList.begin(), FArchiveList.end(), ArchiveName, less);
    if (at == FArchiveList.end() || *at != ArchiveName)
        FArchiveList.insert(at, ArchiveName);
}

QString TArchiveSession::Close()
{
    FCurrent.reset();
    FOld.reset();
    FCurrentLock.reset();
    return std::exchange(FCurrentName, QString());
}

// Waits, answering Stop, while another run holds the archive, naming the holder in the
// log at once and every minute after. A lock file that names no run is taken over once
// it counts as stale. Null when stopped.
std::unique_ptr<QLockFile> TArchiveSession::Lock(const QString &ArchiveName)
{
    const QString lockFile = LockFileOf(ArchiveName);
    auto lock = std::make_unique<QLockFile>(lockFile);
    lock->setStaleLockTime(0); // a run may take long: a live holder's lock never goes stale
    // The lock file that named no run, and since when (the worker's clock) it has.
    std::optional<std::pair<TLockHolder, QDateTime>> unreadable;
    QString told; // the holder the log named last
    QDateTime toldAt;
    while (!lock->tryLock(200)) {
        if (lock->error() != QLockFile::LockFailedError) {
            const int error = errno;
            throw ERunError(
                QStringLiteral("Unable to lock \"%1\": cannot create \"%2\": %3")
                    .arg(ArchiveName, lockFile, QString::fromLocal8Bit(std::strerror(error))));
        }
        const QDateTime now = FThread.Now();
        const TLockHolder holder = InspectLock(*lock, lockFile);
        if (holder.Kind == TLockHolder::TKind::Unreadable) {
            if (!unreadable || !unreadable->first.SameFile(holder))
                unreadable.emplace(holder, now);
            if (holder.AgeSecs >= UnreadableLockSecs ||
                unreadable->second.secsTo(now) >= UnreadableLockSecs) {
                if (RemoveStaleLock(*lock, lockFile, holder)) {
                    FThread.Log(QStringLiteral("Took over the stale lock file %1: it names no run.")
                                    .arg(lockFile));
                    unreadable.reset();
                    continue;
                }
            }
        } else {
            unreadable.reset();
        }
        const QString who = HolderText(holder, lockFile);
        if (!who.isEmpty() && (who != told || toldAt.secsTo(now) >= WaitLogSecs)) {
            FThread.Log(told.isEmpty()
                            ? QStringLiteral("Waiting for %1: %2...").arg(ArchiveName, who)
                            : QStringLiteral("Still waiting for %1: %2.").arg(ArchiveName, who));
            told = who;
            toldAt = now;
        }
        if (FThread.Terminated())
            return nullptr;
    }
    return lock;
}

// Entries of other tools keep their bytes, but a name that would lead another tool out
// of the folder it extracts into is worth a word.
void TArchiveSession::WarnOfUnsafeNames(const TZipDirectory &directory)
{
    for (int i = 0; i < directory.Count(); ++i) {
        const QByteArray name = directory.EntryName(i);
        if (IsUnsafeEntryName(name))
            FThread.Log(QStringLiteral("Warning: %1 holds the unsafe name \"%2\"; it is kept as it "
                                       "was.")
                            .arg(FCurrentName, QString::fromUtf8(name)));
    }
}

std::optional<TPreparedFile> TArchiveSession::Prepare(const QString &FullPath,
                                                      const QByteArray &Password)
{
    return PrepareSourceFile(FullPath, Password, EntryKeysFor(FKeys, Password), FCurrent.get());
}

void TArchiveSession::Place(const QString &EntryName, TPreparedFile &&File)
{
    if (!FCurrent)
        StartWriting();
    PlacePreparedFile(*FCurrent, EntryName.toUtf8(), std::move(File));
}

void TArchiveSession::Save()
{
    if (!HasOpen())
        return;
    if (!FCurrent) {
        // Nothing was placed: the archive stays as it was, and a run that never wrote it
        // made nothing there.
        const QString name = Close();
        if (!FWritten.contains(name))
            FArchiveList.removeOne(name);
        return;
    }
    std::unique_ptr<TZipStreamWriter> archive = std::move(FCurrent);
    FOld.reset();
    const QString name = std::exchange(FCurrentName, QString());
    try {
        if (FTestPassword) {
            archive->Finish();
            if (WrittenArchiveHook())
                WrittenArchiveHook()(*archive);
            FThread.StatusMsg(QStringLiteral("Testing: ") + name);
            const int tested = archive->Test(*FTestPassword, StoreWorkerCount());
            FThread.Log(QStringLiteral("Tested: %1 (%2 entries OK)").arg(name).arg(tested));
        }
        archive->Commit();
    } catch (const std::exception &e) {
        LogNotSaved(name, QString::fromUtf8(e.what()));
        FCurrentLock.reset();
        throw;
    }
    FCurrentLock.reset();
    FWritten.insert(name);
    ListArchive(name);
}

std::optional<QString> TArchiveSession::DropFresh()
{
    if (!HasOpen() || !FCurrentFresh)
        return std::nullopt;
    const QString name = Close();
    FOpened.remove(name);
    FArchiveList.removeOne(name);
    FThread.Log(QStringLiteral("Not saved: %1 (the run was stopped; %2)")
                    .arg(name, QFileInfo::exists(name)
                                   ? QStringLiteral("the old archive is left as it was")
                                   : QStringLiteral("nothing was made there")));
    return name;
}

void TArchiveSession::Abandon(const QString &Reason)
{
    if (!HasOpen())
        return;
    LogNotSaved(Close(), Reason);
}

void TArchiveSession::LogNotSaved(const QString &ArchiveName, QString Reason)
{
    if (Reason.endsWith(QLatin1Char('.')))
        Reason.chop(1);
    FThread.LogException(QStringLiteral("Not saved: %1 (%2)").arg(ArchiveName, Reason));
}

void TArchiveSession::CountAsOwn(const QString &ArchiveName)
{
    FArchiveIdentities.insert(IdentityOf(ArchiveName));
}

bool TArchiveSession::IsOwnArchive(const QString &Path) const
{
    const QString real = RealPath(Path);
    return !real.isEmpty() && FArchiveIdentities.contains(real);
}

bool HasParentPart(const QString &Name)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= Name.size(); ++i) {
        if (i < Name.size() && Name[i] != u'/' && Name[i] != u'\\')
            continue;
        if (i - start == 2 && Name[start] == u'.' && Name[start + 1] == u'.')
            return true;
        start = i + 1;
    }
    return false;
}

QString RealPath(const QString &Path)
{
    return QFileInfo(Path).canonicalFilePath();
}

QString ArchiveIdentity(const QString &ArchiveName)
{
    const QFileInfo info(ArchiveName);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : JoinPath(folder, info.fileName());
}

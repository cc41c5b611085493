#include "runner/archive_session.h"

#include "base/path_join.h"
#include "runner/run_error.h"
#include "zip/aes_keys.h"
#include "zip/zip_stream.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace
{

// Other runs, of this program or another process, lock an archive by this file; the
// name is hidden so that no scan ever lists it as a source file.
QString LockFileOf(const QString &ArchiveName)
{
    const QFileInfo info(ArchiveName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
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

} // namespace

TArchiveSession::TArchiveSession(TBWWorker &AThread) : FThread(AThread) {}

TArchiveSession::~TArchiveSession() = default;

const QString &TArchiveSession::IdentityOf(const QString &ArchiveName)
{
    auto it = FIdentities.find(ArchiveName);
    if (it == FIdentities.end())
        it = FIdentities.insert(ArchiveName, ArchiveIdentity(ArchiveName));
    return it.value();
}

bool TArchiveSession::Open(const QString &ArchiveName, bool Overwrite)
{
    const QString folder = QFileInfo(ArchiveName).absolutePath();
    if (!QDir(folder).exists()) {
        // A folder that did not exist gave its names as they were written.
        FIdentities.clear();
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
        const QCollator &collator = ArchiveCollator();
        auto less = [&](const QString &a, const QString &b) {
            const int c = collator.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        };
        FArchiveList.insert(
            std::lower_bound(FArchiveList.begin(), FArchiveList.end(), ArchiveName, less),
            ArchiveName);
    }
    FArchiveIdentities.insert(IdentityOf(ArchiveName));

    // With overwrite, the run's first opening starts empty; the old archive stays on
    // disk until the new one is saved whole over it.
    const bool fresh = first && Overwrite;
    FCurrent = std::make_unique<TZipStreamWriter>(ArchiveName, !fresh);
    if (const qint64 zeros = FCurrent->Directory().ZeroPadding)
        FThread.Log(QStringLiteral("Dropped: %1 zero bytes of padding after the end of %2")
                        .arg(zeros)
                        .arg(ArchiveName));
    FCurrentName = ArchiveName;
    FCurrentFresh = fresh;
    FCurrentLock = std::move(lock);
    return true;
}

// Waits, answering Stop, while another run holds the archive. Null when stopped.
std::unique_ptr<QLockFile> TArchiveSession::Lock(const QString &ArchiveName)
{
    auto lock = std::make_unique<QLockFile>(LockFileOf(ArchiveName));
    lock->setStaleLockTime(0); // a run may take long; only a dead holder's lock is stale
    bool told = false;
    while (!lock->tryLock(200)) {
        if (lock->error() != QLockFile::LockFailedError) {
            const int error = errno;
            throw ERunError(QStringLiteral("Unable to lock \"%1\": cannot create \"%2\": %3")
                                .arg(ArchiveName, LockFileOf(ArchiveName),
                                     QString::fromLocal8Bit(std::strerror(error))));
        }
        if (!told) {
            FThread.Log(QStringLiteral("Waiting for ") + ArchiveName +
                        QStringLiteral(": another run is using it..."));
            told = true;
        }
        if (FThread.Terminated())
            return nullptr;
    }
    return lock;
}

std::optional<TPreparedFile> TArchiveSession::Prepare(const QString &FullPath,
                                                      const QByteArray &Password)
{
    return PrepareSourceFile(FullPath, Password, EntryKeysFor(FKeys, Password), FCurrent.get());
}

void TArchiveSession::Place(const QString &EntryName, TPreparedFile &&File)
{
    PlacePreparedFile(*FCurrent, EntryName.toUtf8(), std::move(File));
}

void TArchiveSession::Save()
{
    if (!FCurrent)
        return;
    std::unique_ptr<TZipStreamWriter> archive = std::move(FCurrent);
    FCurrentName.clear();
    archive->Commit();
    FCurrentLock.reset();
}

std::optional<QString> TArchiveSession::DropFresh()
{
    if (!FCurrent || !FCurrentFresh)
        return std::nullopt;
    const QString name = FCurrentName;
    FCurrent.reset();
    FCurrentName.clear();
    FCurrentLock.reset();
    FOpened.remove(name);
    FArchiveList.removeOne(name);
    return name;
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

/*
 * Takes the QLockFile beside a state file in the constructor, waiting up to the timeout, and on
 * failure throws EFileError with a reason chosen from the lock's error.
 */
#include "settings/state_lock.h"

#include "settings/file_error.h"

TStateFileLock::TStateFileLock(const QString &FileName, int TimeoutMs)
    : FLock(LockFileName(FileName))
{
    if (FLock.tryLock(TimeoutMs))
        return;
    QString Reason;
    switch (FLock.error()) {
    case QLockFile::LockFailedError: {
        qint64 Pid = 0;
        QString Host, App;
        // Reads the holder's process id and application name from the lock file; when that fails
        // they stay 0 and empty.
        FLock.getLockInfo(&Pid, &Host, &App);
        Reason = QStringLiteral("another process (%1, process %2) holds \"%3\"")
                     .arg(App, QString::number(Pid), LockFileName(FileName));
        break;
    }
    case QLockFile::PermissionError:
        Reason = QStringLiteral("the lock file \"%1\" cannot be made in its folder")
                     .arg(LockFileName(FileName));
        break;
    default:
        Reason = QStringLiteral("the lock file \"%1\" cannot be used").arg(LockFileName(FileName));
        break;
    }
    throw EFileError(QStringLiteral("Cannot lock the file \"%1\": %2").arg(FileName, Reason));
}

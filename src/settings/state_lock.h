// The lock beside a state file ("bw.ini.lock" beside "bw.ini"): whoever holds it may
// read the file, merge what it changed and write it back, one process at a time, so
// that two runs (or a run and the window) never drop what the other saved.
//
// Thread: the owner's. The lock belongs to the process; a lock left by a process that
// died is taken over (QLockFile's stale-lock rules).
#pragma once

#include <QLockFile>
#include <QString>

class TStateFileLock
{
  public:
    // Waits up to TimeoutMs for the lock on FileName. Throws EFileError naming the file
    // when it cannot be had (held by another process all that time, or the lock file
    // cannot be made).
    explicit TStateFileLock(const QString &FileName, int TimeoutMs = 60000);
    ~TStateFileLock() = default; // QLockFile unlocks
    TStateFileLock(const TStateFileLock &) = delete;
    TStateFileLock &operator=(const TStateFileLock &) = delete;

    static QString LockFileName(const QString &FileName)
    {
        return FileName + QStringLiteral(".lock");
    }

  private:
    QLockFile FLock;
};

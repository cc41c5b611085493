// A file written beside the one it replaces and renamed over it once it is whole, so
// that a failed or interrupted save leaves the old file as it was.
//
//   TReplacingFile File(Target);
//   if (int e = File.Open()) ...            // the temporary file, beside Target
//   write to File.Handle(), checking every write
//   if (int e = File.Commit()) ...          // synced, renamed over Target, folder synced
//
// The data is synced exactly once, checked, before the rename: a file whose data did not
// reach the disk never replaces the old one. The folder is synced after the rename, so
// that the new name survives a crash too; that sync is not checked, as the rename has
// happened and the file is whole either way.
//
// A Target that is a symbolic link is followed: the file it names is replaced and the
// link stays. The temporary file gets the old file's permissions, or those of a new file
// (0666 less the umask) when there is none.
//
// Errors are the system's errno values (0 for success); the caller names the file in its
// own error. After a failed Commit, and when the object is destroyed uncommitted, the
// temporary file is closed and removed.
// Thread: one thread at a time.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class TReplacingFile
{
  public:
    explicit TReplacingFile(const QString &Target) : FTarget(Target)
    {
        // As a save through a link is expected to change the file it names.
        QFileInfo info(Target);
        for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        if (!info.isSymLink())
            FTarget = info.filePath();
    }
    ~TReplacingFile() { Discard(); }
    TReplacingFile(const TReplacingFile &) = delete;
    TReplacingFile &operator=(const TReplacingFile &) = delete;

    // Makes the temporary file "TARGET.XXXXXX" beside the target, open for reading and
    // writing. 0, or the reason it cannot be made.
    int Open()
    {
        struct stat old {
        };
        const bool hasOld =
            ::stat(QFile::encodeName(FTarget).constData(), &old) == 0 && S_ISREG(old.st_mode);
        static constexpr char Letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = QFile::encodeName(FTarget) + '.';
            for (int i = 0; i < 6; ++i)
                name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
            // 0666: the umask then gives a new file the permissions any new file gets.
            const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST)
                continue;
            if (fd < 0)
                return errno;
            FFd = fd;
            FName = name;
            if (hasOld && ::fchmod(fd, old.st_mode & 07777) != 0) {
                const int error = errno;
                Discard();
                return error;
            }
            return 0;
        }
        return EEXIST;
    }

    int Handle() const { return FFd; }
    // The file that is renamed over (a link followed).
    const QString &Target() const { return FTarget; }

    // Syncs the data, once; Commit does not sync again. 0 or the system's reason.
    int Sync()
    {
        if (!FSynced) {
            if (::fsync(FFd) != 0)
                return errno;
            FSynced = true;
        }
        return 0;
    }

    // Syncs (unless Sync did), closes and renames the file over the target, then syncs
    // the folder. 0, or the reason; on failure the temporary file is gone and the target
    // untouched.
    int Commit()
    {
        int error = Sync();
        if (error == 0 && ::close(std::exchange(FFd, -1)) != 0)
            error = errno;
        if (error == 0 && ::rename(FName.constData(), QFile::encodeName(FTarget).constData()) != 0)
            error = errno;
        if (error != 0) {
            Discard();
            return error;
        }
        FName.clear();
        const int folder = ::open(QFile::encodeName(QFileInfo(FTarget).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return 0;
    }

  private:
    void Discard()
    {
        if (FFd >= 0)
            ::close(std::exchange(FFd, -1));
        if (!FName.isEmpty())
            ::unlink(FName.constData());
        FName.clear();
    }

    QString FTarget;
    QByteArray FName; // the temporary file's, while it exists
    int FFd = -1;
    bool FSynced = false;
};

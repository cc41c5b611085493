// A small real file system that fills up, for tests of what a save does when the disk
// is full: a tmpfs of a given size mounted on a temporary folder, and a filler file
// that leaves exactly as much room as a test asks for.
//
// Mounting needs root (or CAP_SYS_ADMIN); where it is refused, Mounted() is false and
// SkipReason() says why, so that a test can GTEST_SKIP with that text:
//
//     TSmallDisk Disk(256 * 1024);
//     if (!Disk.Mounted())
//         GTEST_SKIP() << Disk.SkipReason().toStdString();
//     Disk.LeaveFree(3 * Disk.BlockSize());
//
// Header-only, so that every test program can use it without a library of its own.
// Thread: the test's.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

class TSmallDisk
{
  public:
    // Mounts a tmpfs of Bytes (rounded up to whole pages by the kernel).
    explicit TSmallDisk(qint64 Bytes)
    {
        if (!FDir.isValid()) {
            FReason = QStringLiteral("no temporary folder to mount a small disk on");
            return;
        }
        const QByteArray Options = "size=" + QByteArray::number(Bytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV, Options.constData()) != 0) {
            FReason = QStringLiteral("cannot mount a small tmpfs to fill up (%1); the disk-full "
                                     "cases need root or CAP_SYS_ADMIN")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        FMounted = true;
    }
    ~TSmallDisk()
    {
        // Lazily, so that a file a failed test left open never keeps the mount.
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Mounted() const { return FMounted; }
    QString SkipReason() const { return FReason; }
    // The mount point; files made there count against the size.
    QString Path() const { return FDir.path(); }
    QString FilePath(const QString &Name) const { return FDir.filePath(Name); }

    qint64 BlockSize() const
    {
        struct statvfs S {
        };
        return ::statvfs(QFile::encodeName(Path()).constData(), &S) == 0 ? qint64(S.f_frsize)
                                                                         : 4096;
    }
    qint64 FreeBytes() const
    {
        struct statvfs S {
        };
        if (::statvfs(QFile::encodeName(Path()).constData(), &S) != 0)
            return -1;
        return qint64(S.f_bavail) * qint64(S.f_frsize);
    }

    // Grows or shrinks the filler file so that Bytes (rounded up to whole blocks) stay
    // free; false when the disk holds too much else for that. Call again after the
    // files of the test changed to set another level.
    bool LeaveFree(qint64 Bytes)
    {
        const qint64 Block = BlockSize();
        const qint64 Want = (Bytes + Block - 1) / Block * Block;
        QFile Filler(FilePath(QStringLiteral(".filler")));
        if (!Filler.open(QIODevice::ReadWrite))
            return false;
        const qint64 Target = Filler.size() + FreeBytes() - Want;
        if (Target < 0 || !Filler.resize(0))
            return false;
        // Written, not only resized: a sparse file would take no room on the disk.
        const QByteArray Chunk(int(Block), 'f');
        for (qint64 Done = 0; Done < Target; Done += Block)
            if (Filler.write(Chunk.constData(), qMin(Block, Target - Done)) <= 0)
                return false;
        Filler.close();
        return FreeBytes() == Want;
    }

  private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FReason;
};

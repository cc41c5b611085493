// A real, small file system that fills up: a tmpfs mounted on a temporary folder for
// the life of the object. Tests that need one skip with a clear message where
// mounting is refused (not root, no tmpfs, a container without the right).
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
        const QByteArray options = "size=" + QByteArray::number(Bytes);
        if (!FDir.isValid()) {
            FWhyNot = QStringLiteral("no temporary folder");
        } else if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0,
                           options.constData()) != 0) {
            FWhyNot = QStringLiteral("mounting a tmpfs was refused: ") +
                      QString::fromLocal8Bit(std::strerror(errno));
        } else {
            FMounted = true;
        }
    }
    ~TSmallDisk()
    {
        if (FMounted)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;

    bool Mounted() const { return FMounted; }
    QString WhyNot() const { return FWhyNot; }
    QString Path() const { return FDir.path(); }
    QString File(const QString &Name) const { return FDir.path() + QLatin1Char('/') + Name; }

    qint64 FreeBytes() const
    {
        struct statvfs st {
        };
        if (::statvfs(QFile::encodeName(FDir.path()).constData(), &st) != 0)
            return -1;
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }
    qint64 BlockSize() const
    {
        struct statvfs st {
        };
        return ::statvfs(QFile::encodeName(FDir.path()).constData(), &st) == 0 ? qint64(st.f_frsize)
                                                                               : 4096;
    }

    // Fills the disk with a file named "filler" until only Free bytes (whole blocks)
    // are left; returns false when it cannot. Call again to change the level.
    bool LeaveFree(qint64 Free)
    {
        QFile::remove(File(QStringLiteral("filler")));
        const qint64 take = FreeBytes() - Free;
        if (take < 0)
            return false;
        QFile filler(File(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray chunk(qMin<qint64>(take, 1 << 16), 'f');
        for (qint64 done = 0; done < take;) {
            const qint64 n =
                filler.write(chunk.constData(), qMin<qint64>(chunk.size(), take - done));
            if (n <= 0)
                return false;
            done += n;
        }
        return filler.flush();
    }

  private:
    QTemporaryDir FDir;
    bool FMounted = false;
    QString FWhyNot;
};

#define BW_REQUIRE_SMALL_DISK(Disk)                                                                \
    if (!(Disk).Mounted())                                                                         \
    GTEST_SKIP() << "needs a small tmpfs: " << (Disk).WhyNot().toStdString()

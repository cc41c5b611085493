#include "settings/save_file.h"

#include "base/replacing_file.h"
#include "base/write_all.h"
#include "settings/file_error.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

[[noreturn]] void WriteFailed(const QString &FileName, const QString &Reason)
{
    throw EFileError(QStringLiteral("Cannot write the file \"%1\": %2").arg(FileName, Reason));
}

// True when FileName already holds exactly Bytes and, for a private file, no one else
// may read it: rewriting it would change nothing but cost two syncs and a rename, on
// every run that leaves the settings as they were.
bool AlreadyHolds(const QString &FileName, QByteArrayView Bytes, bool PrivateFile)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    struct stat St {
    };
    if (::fstat(File.handle(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size != Bytes.size())
        return false;
    if (PrivateFile && (St.st_mode & 07777) != (S_IRUSR | S_IWUSR))
        return false;
    const QByteArray Held = File.readAll();
    return Held.size() == Bytes.size() &&
           std::memcmp(Held.constData(), Bytes.data(), size_t(Bytes.size())) == 0;
}

} // namespace

void RefuseSpecialFile(const QString &FileName)
{
    struct stat St {
    };
    if (::stat(QFile::encodeName(FileName).constData(), &St) != 0 || S_ISREG(St.st_mode))
        return;
    const char *What = S_ISDIR(St.st_mode)                          ? "a folder"
                       : S_ISFIFO(St.st_mode)                       ? "a FIFO"
                       : S_ISCHR(St.st_mode) || S_ISBLK(St.st_mode) ? "a device"
                                                                    : "not a regular file";
    throw EFileError(QStringLiteral("The file \"%1\" is %2, not a regular file")
                         .arg(FileName, QLatin1String(What)));
}

TFileStamp FileStampOf(const QString &FileName)
{
    struct stat St {
    };
    if (::stat(QFile::encodeName(FileName).constData(), &St) != 0 || !S_ISREG(St.st_mode))
        return {};
    return FileStampOf(St);
}

TFileStamp FileStampOf(const struct stat &St)
{
    return {false,
            quint64(St.st_dev),
            quint64(St.st_ino),
            qint64(St.st_size),
            qint64(St.st_mtim.tv_sec),
            qint64(St.st_mtim.tv_nsec)};
}

void SaveFileWhole(const QString &FileName, QByteArrayView Bytes, bool PrivateFile)
{
    RefuseSpecialFile(FileName);
    if (AlreadyHolds(FileName, Bytes, PrivateFile))
        return;
    // The destructor removes the temporary file whenever we throw.
    TReplacingFile File(FileName);
    if (const int Error = File.Open())
        WriteFailed(FileName, SystemReason(Error));
    if (PrivateFile && ::fchmod(File.Handle(), S_IRUSR | S_IWUSR) != 0)
        WriteFailed(FileName, SystemReason(errno));
    if (!WriteAll(File.Handle(), Bytes.data(), Bytes.size()))
        WriteFailed(FileName, SystemReason(errno));
    if (const int Error = File.Commit())
        WriteFailed(FileName, SystemReason(Error));
}

void AppendToFile(const QString &FileName, QByteArrayView Bytes, qint64 Size, qint64 Keep)
{
    const int Fd = ::open(QFile::encodeName(FileName).constData(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
        WriteFailed(FileName, SystemReason(errno));
    struct stat St {
    };
    int Error = 0;
    if (::fstat(Fd, &St) != 0)
        Error = errno;
    else if (!S_ISREG(St.st_mode) || St.st_size != Size)
        Error = ESTALE; // changed under the lock: never append to what was not checked
    // The cut reaches the disk before the new bytes: the new lines are numbered as the
    // tail's were, and a crash must never leave new bytes run into old ones.
    if (Error == 0 && Keep < Size && (::ftruncate(Fd, off_t(Keep)) != 0 || ::fsync(Fd) != 0))
        Error = errno;
    qint64 Done = 0;
    while (Error == 0 && Done < Bytes.size()) {
        const ssize_t Written =
            ::pwrite(Fd, Bytes.data() + Done, size_t(Bytes.size() - Done), off_t(Keep + Done));
        if (Written < 0 && errno == EINTR)
            continue;
        if (Written <= 0)
            Error = Written < 0 ? errno : ENOSPC;
        else
            Done += Written;
    }
    if (Error == 0 && ::fsync(Fd) != 0)
        Error = errno;
    if (Error != 0 && Done > 0) {
        // Whole or not at all: what reached the file goes again.
        if (::ftruncate(Fd, off_t(Keep)) == 0)
            ::fsync(Fd);
    }
    ::close(Fd);
    if (Error != 0)
        WriteFailed(FileName, SystemReason(Error));
}

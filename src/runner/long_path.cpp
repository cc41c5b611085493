/*
 * Opens, stats and unlinks paths by their encoded file-name bytes. A path shorter than PATH_MAX
 * bytes goes to a single open, stat or unlink. A longer one is split on "/" and walked from "/" or
 * "." one folder at a time with O_PATH descriptors, each closed once the next is open, so the last
 * call is made relative to the final folder.
 */
#include "runner/long_path.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folder that holds the last part of Path, opened by walking it part by part, and
// that last part. -1 when a folder on the way cannot be opened.
int OpenParent(const QByteArray &Path, QByteArray &Last)
{
    const QList<QByteArray> parts = Path.split('/');
    // An absolute path starts at the root, a relative one at the working folder.
    int fd = ::open(Path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        // Empty parts come from a leading "/" or doubled slashes and change no folder.
        if (parts[i].isEmpty())
            continue;
        const int next = ::openat(fd, parts[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // Close may overwrite errno, so the openat error is kept for the caller.
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    Last = parts.last();
    return fd;
}

bool IsLong(const QByteArray &Path)
{
    return Path.size() >= PATH_MAX;
}

} // namespace

int OpenLongPath(const QString &Path, int Flags)
{
    const QByteArray bytes = QFile::encodeName(Path);
    if (!IsLong(bytes))
        return ::open(bytes.constData(), Flags | O_CLOEXEC);
    QByteArray last;
    const int parent = OpenParent(bytes, last);
    if (parent < 0)
        return -1;
    // Example: "a/b/" splits into "a", "b" and an empty last part, so "." opens folder b itself.
    const int fd = ::openat(parent, last.isEmpty() ? "." : last.constData(), Flags | O_CLOEXEC);
    const int error = errno;
    ::close(parent);
    errno = error;
    return fd;
}

bool StatLongPath(const QString &Path, struct stat &St)
{
    const QByteArray bytes = QFile::encodeName(Path);
    if (!IsLong(bytes))
        return ::stat(bytes.constData(), &St) == 0;
    const int fd = OpenLongPath(Path, O_PATH);
    if (fd < 0)
        return false;
    const bool ok = ::fstat(fd, &St) == 0;
    ::close(fd);
    return ok;
}

bool RemoveLongPath(const QString &Path)
{
    const QByteArray bytes = QFile::encodeName(Path);
    if (!IsLong(bytes))
        return ::unlink(bytes.constData()) == 0;
    QByteArray last;
    const int parent = OpenParent(bytes, last);
    if (parent < 0)
        return false;
    const bool ok = ::unlinkat(parent, last.constData(), 0) == 0;
    ::close(parent);
    return ok;
}

#include "runner/folder_listing.h"

#include "runner/wildcard.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

struct TRawEntry {
    QByteArray Bytes;
    bool IsDir;
};

}  // namespace

QVector<TListedEntry> ListFolder(const QString &Folder, const QString &Mask, bool FoldersToo)
{
    QVector<TListedEntry> Result;
    if (Mask.isEmpty())
        return Result;
    const QByteArray Path = QFile::encodeName(Folder.isEmpty() ? QStringLiteral(".") : Folder);
    std::unique_ptr<DIR, int (*)(DIR *)> Dir(opendir(Path.constData()), &closedir);
    if (!Dir)
        return Result;
    const int DirFd = dirfd(Dir.get());

    std::vector<TRawEntry> Raw;
    while (const dirent *E = readdir(Dir.get())) {
        const QByteArray Bytes(E->d_name);
        if (Bytes.startsWith('.'))  // hidden, and "." and ".."
            continue;
        struct stat St;
        if (fstatat(DirFd, E->d_name, &St, 0) != 0)  // follows links; vanished or dangling
            continue;
        const bool IsDir = S_ISDIR(St.st_mode);
        if (!IsDir && !S_ISREG(St.st_mode))
            continue;
        if (IsDir && !FoldersToo)
            continue;
        if (!MatchesMask(QFile::decodeName(Bytes), Mask))
            continue;
        Raw.push_back({Bytes, IsDir});
    }
    std::sort(Raw.begin(), Raw.end(),
              [](const TRawEntry &A, const TRawEntry &B) { return A.Bytes < B.Bytes; });
    Result.reserve(qsizetype(Raw.size()));
    for (const TRawEntry &R : Raw)
        Result.append({QFile::decodeName(R.Bytes), R.IsDir});
    return Result;
}

std::optional<TFolderId> FolderIdentity(const QString &Folder)
{
    struct stat St;
    const QByteArray Path = QFile::encodeName(Folder.isEmpty() ? QStringLiteral(".") : Folder);
    if (stat(Path.constData(), &St) != 0 || !S_ISDIR(St.st_mode))
        return std::nullopt;
    return TFolderId{quint64(St.st_dev), quint64(St.st_ino)};
}

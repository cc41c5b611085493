#include "runner/folder_listing.h"

#include "runner/long_path.h"
#include "runner/wildcard.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct TRawEntry {
    QByteArray Bytes;
    bool IsDir;
};

} // namespace

std::optional<QString> DecodeFileName(const QByteArray &Bytes)
{
    // The default decoder would drop a leading byte-order mark, and the name would no
    // longer lead back to the file.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString Name = Decoder(Bytes);
    if (Decoder.hasError() || QFile::encodeName(Name) != Bytes)
        return std::nullopt;
    return Name;
}

QVector<TListedEntry> ListFolder(const QString &Folder, const QString &Mask, bool FoldersToo)
{
    QVector<TListedEntry> Result;
    if (Mask.isEmpty())
        return Result;
    const int Fd =
        OpenLongPath(Folder.isEmpty() ? QStringLiteral(".") : Folder, O_RDONLY | O_DIRECTORY);
    if (Fd < 0)
        return Result;
    std::unique_ptr<DIR, int (*)(DIR *)> Dir(fdopendir(Fd), &closedir);
    if (!Dir) {
        close(Fd);
        return Result;
    }
    const int DirFd = dirfd(Dir.get());

    std::vector<TRawEntry> Raw;
    while (const dirent *E = readdir(Dir.get())) {
        const QByteArray Bytes(E->d_name);
        if (Bytes.startsWith('.')) // hidden, and "." and ".."
            continue;
        struct stat St;
        if (fstatat(DirFd, E->d_name, &St, 0) != 0) // follows links; vanished or dangling
            continue;
        const bool IsDir = S_ISDIR(St.st_mode);
        if (!IsDir && !S_ISREG(St.st_mode))
            continue;
        if (IsDir && !FoldersToo)
            continue;
        if (!MatchesMask(QString::fromUtf8(Bytes), Mask))
            continue;
        Raw.push_back({Bytes, IsDir});
    }
    std::sort(Raw.begin(), Raw.end(),
              [](const TRawEntry &A, const TRawEntry &B) { return A.Bytes < B.Bytes; });
    Result.reserve(qsizetype(Raw.size()));
    for (const TRawEntry &R : Raw) {
        const std::optional<QString> Name = DecodeFileName(R.Bytes);
        Result.append(
            {Name.value_or(QString::fromUtf8(R.Bytes)), R.IsDir, Name.has_value(), R.Bytes});
    }
    return Result;
}

std::optional<TFolderId> FolderIdentity(const QString &Folder)
{
    struct stat St;
    if (!StatLongPath(Folder.isEmpty() ? QStringLiteral(".") : Folder, St) || !S_ISDIR(St.st_mode))
        return std::nullopt;
    return TFolderId{quint64(St.st_dev), quint64(St.st_ino)};
}

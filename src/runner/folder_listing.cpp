#include "runner/folder_listing.h"

#include "runner/long_path.h"
#include "runner/wildcard.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

struct TRawEntry {
    QByteArray Bytes;
    bool IsDir;
    bool IsLink;
};

enum class TEntryType { File, Folder, Other };

// The type of the entry after following links, from the listing's own record where it
// has one: most entries then need no stat of their own. Other for what vanished or
// dangles.
TEntryType TypeOf(int DirFd, const dirent64 &E, bool &IsLink)
{
    IsLink = E.d_type == DT_LNK;
    if (E.d_type == DT_REG)
        return TEntryType::File;
    if (E.d_type == DT_DIR)
        return TEntryType::Folder;
    if (E.d_type != DT_LNK && E.d_type != DT_UNKNOWN)
        return TEntryType::Other;
    struct stat St {
    };
    if (E.d_type == DT_UNKNOWN) {
        if (fstatat(DirFd, E.d_name, &St, AT_SYMLINK_NOFOLLOW) != 0)
            return TEntryType::Other;
        IsLink = S_ISLNK(St.st_mode);
    }
    if (IsLink && fstatat(DirFd, E.d_name, &St, 0) != 0) // follows links; dangling
        return TEntryType::Other;
    return S_ISDIR(St.st_mode)   ? TEntryType::Folder
           : S_ISREG(St.st_mode) ? TEntryType::File
                                 : TEntryType::Other;
}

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

QVector<TListedEntry> ListFolder(const QString &Folder, const QString &Mask, bool FoldersToo,
                                 std::shared_ptr<const TFd> *Opened)
{
    QVector<TListedEntry> Result;
    if (Opened)
        Opened->reset();
    if (Mask.isEmpty())
        return Result;
    auto Dir = std::make_shared<TFd>(
        OpenLongPath(Folder.isEmpty() ? QStringLiteral(".") : Folder, O_RDONLY | O_DIRECTORY));
    const int Fd = Dir->Get();
    if (Fd < 0)
        return Result;
    if (Opened)
        *Opened = Dir;

    // The folder's records straight from the kernel: a directory stream would first
    // check the descriptor with a stat and two fcntl calls, for every folder of a run.
    std::vector<TRawEntry> Raw;
    alignas(dirent64) char Records[32 * 1024];
    for (;;) {
        const ssize_t Got = getdents64(Fd, Records, sizeof Records);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got <= 0) // the end, or a folder that cannot be read further
            break;
        for (ssize_t At = 0; At < Got;) {
            const auto *E = reinterpret_cast<const dirent64 *>(Records + At);
            At += E->d_reclen;
            const QByteArray Bytes(E->d_name);
            if (Bytes.startsWith('.')) // hidden, and "." and ".."
                continue;
            if (!MatchesMask(QString::fromUtf8(Bytes), Mask))
                continue;
            bool IsLink = false;
            const TEntryType Type = TypeOf(Fd, *E, IsLink);
            if (Type == TEntryType::Other || (Type == TEntryType::Folder && !FoldersToo))
                continue;
            Raw.push_back({Bytes, Type == TEntryType::Folder, IsLink});
        }
    }
    std::sort(Raw.begin(), Raw.end(),
              [](const TRawEntry &A, const TRawEntry &B) { return A.Bytes < B.Bytes; });
    Result.reserve(qsizetype(Raw.size()));
    for (const TRawEntry &R : Raw) {
        const std::optional<QString> Name = DecodeFileName(R.Bytes);
        Result.append({Name.value_or(QString::fromUtf8(R.Bytes)), R.IsDir, R.IsLink,
                       Name.has_value(), R.Bytes});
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

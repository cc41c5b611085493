#include "runner/source_scan.h"

#include "base/path_join.h"
#include "runner/long_path.h"
#include "runner/run_error.h"
#include "runner/shown_name.h"
#include "runner/store_pipeline.h"
#include "runner/tags.h"
#include "zip/aes_keys.h"
#include "zip/dos_time.h"
#include "zip/zip_file.h"
#include "zip/zip_stream.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qint64 MaxEntrySize = 0xFFFFFFFFLL;
constexpr int MaxPasswordBytes = 128;

std::atomic<qint64> LargeFileBytes{DefaultLargeFileSize};

QChar AsciiUpper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

QString ListingFolder(const QString &Folder)
{
    return Folder.isEmpty() ? QStringLiteral(".") : Folder;
}

// Other runs, of this program or another process, lock an archive by this file; the
// name is hidden so that no scan ever lists it as a source file.
QString LockFileOf(const QString &ArchiveName)
{
    const QFileInfo info(ArchiveName);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".lock");
}

// The archive list is ordered and searched by the locale's comparison, case ignored.
const QCollator &ArchiveCollator()
{
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

// All of an open file, read to its end (which may lie past SizeHint if it grows); false
// with errno set when a read fails. A file larger than an entry can hold is read only
// just past that limit, enough for the caller to see it.
bool ReadWhole(int Fd, qint64 SizeHint, QByteArray &Data)
{
    Data.resize(qsizetype(std::min(SizeHint, MaxEntrySize) + 1));
    qsizetype filled = 0;
    for (;;) {
        if (filled == Data.size()) {
            if (filled > MaxEntrySize)
                break;
            Data.resize(std::min<qsizetype>(filled * 2, MaxEntrySize + 1));
        }
        const ssize_t got = ::read(Fd, Data.data() + filled, size_t(Data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += got;
    }
    Data.truncate(filled);
    return true;
}

// True when a part of Name between "/" or "\\" is "..": such an entry would make other
// tools write outside the folder they extract into, and many take "\\" as a separator.
bool HasParentPart(const QString &Name)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= Name.size(); ++i) {
        if (i < Name.size() && Name[i] != u'/' && Name[i] != u'\\')
            continue;
        if (i - start == 2 && Name[start] == u'.' && Name[start + 1] == u'.')
            return true;
        start = i + 1;
    }
    return false;
}

} // namespace

// The name inside the archive: relative to the base folder (or the bare name with junk
// path, or for a file outside the base), then renamed.
static QString EntryNameOf(const TSourceLine &Line, const QString &FullPath, const QString &Name)
{
    QString entryName;
    const QString basePrefix = JoinPath(Line.BaseFolder, QString());
    if (Line.JunkPath)
        entryName = Name;
    else if (Line.BaseFolder.isEmpty() && QDir::isRelativePath(FullPath))
        entryName = FullPath; // relative to the working folder, which is the base
    else if (!basePrefix.isEmpty() && StartsWithAscii(FullPath, basePrefix))
        entryName = FullPath.mid(basePrefix.size());
    else
        entryName = Name;
    if (!Line.Rename.isEmpty())
        entryName = FillRenameTags(Line.Rename, entryName);
    return CleanEntryName(entryName);
}

QString CleanEntryName(const QString &Name)
{
    QStringList parts = Name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    return parts.join(QLatin1Char('/'));
}

bool SameTextAscii(const QString &A, const QString &B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (AsciiUpper(A[i]) != AsciiUpper(B[i]))
            return false;
    return true;
}

bool StartsWithAscii(const QString &Text, const QString &Prefix)
{
    return Text.size() >= Prefix.size() && SameTextAscii(Text.left(Prefix.size()), Prefix);
}

qint64 LargeFileSize()
{
    return LargeFileBytes.load();
}

void SetLargeFileSize(qint64 Bytes)
{
    LargeFileBytes.store(Bytes);
}

std::optional<TPreparedFile> PrepareSourceFile(const QString &FullPath, const QByteArray &Password,
                                               TAesEntryKeys *Keys, const TZipStreamWriter *Writing)
{
    // Opened without waiting (a pipe put in the file's place would block a plain open),
    // and by parts where the path is longer than the system takes at once.
    const int fd = OpenLongPath(FullPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt; // vanished since the listing
        throw ERunError(QStringLiteral("Unable to read \"%1\": %2")
                            .arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // One stat serves type, identity, size, stamp and mode.
    TFd owned(fd);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt; // no longer a file
    if (Writing && Writing->IsTemporaryFile(quint64(st.st_dev), quint64(st.st_ino)))
        return std::nullopt; // the archive being written, under its temporary name
    if (Password.size() > MaxPasswordBytes)
        throw ERunError(
            QStringLiteral("Unable to encrypt \"%1\": the password is longer than %2 bytes.")
                .arg(FullPath)
                .arg(MaxPasswordBytes));

    TPreparedFile prepared;
    // From the system's own record: a time of exactly the epoch is a time (before 1980,
    // so stamp 0), not a missing one.
    prepared.DosStamp = UnixTimeToDosStamp(st.st_mtim.tv_sec);
    prepared.Mode = quint32(st.st_mode);
    if (qint64(st.st_size) >= LargeFileSize()) {
        auto source = std::make_shared<QFile>();
        if (!source->open(owned.Release(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw ERunError(
                QStringLiteral("Unable to read \"%1\": %2").arg(FullPath, source->errorString()));
        }
        // Its own keys: a run's keys belong to the thread that prepares, and this file is
        // encrypted by the one that places it.
        prepared.Size = qint64(st.st_size);
        prepared.Source = std::move(source);
        prepared.SourcePath = FullPath;
        if (!Password.isEmpty())
            prepared.Keys = std::make_shared<TAesEntryKeys>(Password);
        return prepared;
    }

    QByteArray data;
    if (!ReadWhole(fd, qint64(st.st_size), data))
        throw ERunError(QStringLiteral("Unable to read \"%1\": %2")
                            .arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (data.size() > MaxEntrySize) // read whole, as it was small when it was opened
        throw ERunError(
            QStringLiteral("\"%1\" grew to 4 GiB or more while it was read; it was not stored.")
                .arg(FullPath));

    prepared.Size = data.size();
    prepared.Content = std::make_shared<TZipEntryContent>(DeflateContent(data));
    const bool encrypted = Password.isEmpty() ? true
                           : Keys && Keys->IsFor(Password)
                               ? EncryptContent(*prepared.Content, *Keys)
                               : EncryptContent(*prepared.Content, Password);
    if (!encrypted)
        throw ERunError(QStringLiteral("Unable to encrypt \"%1\".").arg(FullPath));
    return prepared;
}

void PlacePreparedFile(TZipStreamWriter &Archive, const QByteArray &EntryName, TPreparedFile &&File)
{
    if (File.Source) {
        Archive.PutStreamed(EntryName, *File.Source, File.Size, File.SourcePath, File.Keys.get(),
                            File.DosStamp, File.Mode);
        File.Source.reset();
        return;
    }
    Archive.Put(EntryName, std::move(*File.Content), File.DosStamp, File.Mode);
}

TSourceScan::TSourceScan(TBWWorker &AThread, QStringList *AddedFiles)
    : FThread(AThread), FAddedFiles(AddedFiles), FWorkers(StoreWorkerCount())
{
}

// The pipeline ends first: its workers may still read the open archive's identity.
TSourceScan::~TSourceScan()
{
    FPipeline.reset();
}

TAesEntryKeys *TSourceScan::KeysFor(const QByteArray &Password)
{
    if (Password.isEmpty() || Password.size() > MaxPasswordBytes)
        return nullptr;
    if (!FKeys || !FKeys->IsFor(Password))
        FKeys = std::make_unique<TAesEntryKeys>(Password);
    return FKeys.get();
}

void TSourceScan::AddSourceFiles(const TSourceLine &Line)
{
    FListing.reset();
    try {
        ScanPattern(Line, Line.Pattern, false);
    } catch (...) {
        // The files queued before the failure were stored before it in run order; one of
        // them failing first is the run's failure instead.
        PlaceQueued(true);
        throw;
    }
}

void TSourceScan::Finish()
{
    PlaceQueued(true);
    DropQueued(); // after a stop: what was not placed yet
    if (FThread.Terminated() && FCurrent && FCurrentFresh) {
        // With overwrite, a stopped run keeps the whole old archive rather than a part
        // of the new one.
        const QString name = FCurrentName;
        FCurrent.reset();
        FCurrentName.clear();
        FCurrentLock.reset();
        for (const QString &path : FHeld.value(name))
            Release(path);
        FHeld.remove(name);
        FOpened.remove(name);
        FArchiveList.removeOne(name);
        FThread.Log(QStringLiteral("Stopped: the partial new archive was not saved; ") + name +
                    (QFileInfo::exists(name) ? QStringLiteral(" is left as it was.")
                                             : QStringLiteral(" was not made.")));
        return;
    }
    SaveCurrent();
}

bool TSourceScan::HoldsFile(const QString &FullPath) const
{
    return FHolds.value(FullPath) > 0;
}

void TSourceScan::Release(const QString &FullPath)
{
    auto it = FHolds.find(FullPath);
    if (it != FHolds.end() && --it.value() == 0)
        FHolds.erase(it);
}

void TSourceScan::Skip(const QString &Shown, const QString &Why)
{
    const QString line =
        QStringLiteral("Skipped: ") + Shown + QStringLiteral(" (") + Why + QLatin1Char(')');
    // Counted when logged: a stop may drop a line still queued, and the count must agree
    // with the lines shown.
    if (!FQueued.empty()) {
        FQueued.push_back({TQueued::TKind::qkSkip, line, QString()});
        return;
    }
    FThread.Log(line);
    ++FSkipped;
}

void TSourceScan::ScanPattern(const TSourceLine &Line, const QString &Pattern, bool FullPath)
{
    QString folder;
    QString mask;
    if (FullPath || QDir::isAbsolutePath(Pattern)) {
        const int slash = Pattern.lastIndexOf(QLatin1Char('/'));
        folder = Pattern.left(slash + 1);
        mask = Pattern.mid(slash + 1);
    } else {
        folder = Line.BaseFolder;
        const QStringList pieces = Pattern.split(QLatin1Char('/'));
        mask = pieces.last();
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            if (!pieces[i].isEmpty())
                folder = JoinPath(folder, pieces[i]);
        if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    if (mask.isEmpty())
        return;

    const int star = folder.indexOf(QLatin1Char('*'));
    if (star < 0)
        ScanFolderFiles(Line, folder, mask);
    else
        ScanWildcardFolder(Line, folder, mask, star);
}

// A folder part with "*" is listed like a mask; "**" at its end also matches every depth
// below, and "**" alone matches zero levels too.
void TSourceScan::ScanWildcardFolder(const TSourceLine &Line, const QString &Folder,
                                     const QString &Mask, int StarPos)
{
    const int partStart = Folder.lastIndexOf(QLatin1Char('/'), StarPos) + 1;
    const int partEnd = Folder.indexOf(QLatin1Char('/'), StarPos);
    const QString head = Folder.left(partStart);
    const QString part = Folder.mid(partStart, partEnd - partStart);
    const QString newMask = Folder.mid(partEnd + 1) + Mask;
    const bool recursive = part.endsWith(QLatin1String("**"));
    const QString folderMask = recursive ? part.chopped(1) : part;

    if (part == QLatin1String("**"))
        ScanPattern(Line, head + newMask, true);

    if (FThread.Terminated())
        return;
    const QVector<TListedEntry> entries = List(head, folderMask, true);
    for (const TListedEntry &entry : entries) {
        if (entry.IsDir) {
            const QString sub = head + entry.Name +
                                (recursive ? QStringLiteral("/**/") : QStringLiteral("/")) +
                                newMask;
            DescendInto(Line, head, entry, sub);
        } else {
            FThread.StatusMsg(QStringLiteral("Scanning: ") + entry.Name);
        }
        if (FThread.Terminated())
            break;
    }
}

void TSourceScan::DescendInto(const TSourceLine &Line, const QString &Folder,
                              const TListedEntry &Entry, const QString &SubPattern)
{
    const QString &Name = Entry.Name;
    if (IsFileExcluded(Name, &Line.Exclusions)) {
        LogInOrder(QStringLiteral("Excluded: ") + SubPattern + QStringLiteral(" (") + Name +
                   QLatin1Char(')'));
        if (FPreview)
            FPreview->Excluded(JoinPath(Folder, Name) + QLatin1Char('/'));
        return;
    }
    if (!Entry.Faithful) {
        Skip(ShownBytes(QFile::encodeName(Folder) + Entry.Raw),
             QStringLiteral("the folder's name is not valid UTF-8; nothing below it was stored"));
        return;
    }
    FThread.StatusMsg(QStringLiteral("Scanning: ") + Name);

    // Folders on the current descent are remembered by identity, so that a symbolic link
    // back to one of them is not followed again.
    bool pushedParent = false;
    if (FDescent.empty()) {
        if (!FTopIdentity || FTopIdentity->first != Folder)
            FTopIdentity.emplace(Folder, FolderIdentity(ListingFolder(Folder)));
        if (const auto parent = FTopIdentity->second) {
            FDescent.push_back(*parent);
            pushedParent = true;
        }
    }
    const auto id = FolderIdentity(JoinPath(ListingFolder(Folder), Name));
    const bool loop = id && std::any_of(FDescent.begin(), FDescent.end(), [&](const TFolderId &d) {
                          return d.Dev == id->Dev && d.Ino == id->Ino;
                      });
    if (loop) {
        LogInOrder(QStringLiteral("Skipped: ") + JoinPath(Folder, Name) +
                   QStringLiteral(" (a link back to a folder above it)"));
    } else {
        if (id)
            FDescent.push_back(*id);
        // A folder that is not a link has its parent's real path and its own name: no
        // folder below the first of a descent is resolved again.
        const QString sub = Folder + Name + QLatin1Char('/');
        if (!Entry.IsLink) {
            const QString parentReal = RealFolderOf(Folder);
            if (!parentReal.isEmpty())
                FRealFolders.insert(sub, JoinPath(parentReal, Name));
        }
        try {
            ScanPattern(Line, SubPattern, true);
        } catch (...) {
            FRealFolders.remove(sub);
            if (id)
                FDescent.pop_back();
            if (pushedParent)
                FDescent.pop_back();
            throw;
        }
        FRealFolders.remove(sub);
        if (id)
            FDescent.pop_back();
    }
    if (pushedParent)
        FDescent.pop_back();
}

void TSourceScan::ScanFolderFiles(const TSourceLine &Line, const QString &Folder,
                                  const QString &Mask)
{
    if (FThread.Terminated())
        return;
    FThread.StatusMsg(QStringLiteral("Scanning: ") + Folder + Mask);
    const QVector<TListedEntry> files = List(Folder, Mask, false);
    if (files.isEmpty())
        return;

    for (const TListedEntry &file : files) {
        if (FThread.Terminated())
            return;
        if (!StoreFile(Line, Folder, file))
            return; // the archive's folder could not be made: this folder ends here
    }

    if (!Line.SubFolders || FThread.Terminated())
        return;
    const QVector<TListedEntry> entries = List(Folder, QStringLiteral("*"), true);
    for (const TListedEntry &entry : entries) {
        if (entry.IsDir)
            DescendInto(Line, Folder, entry, Folder + entry.Name + QLatin1Char('/') + Mask);
        else
            FThread.StatusMsg(QStringLiteral("Scanning: ") + entry.Name);
        if (FThread.Terminated())
            break;
    }
}

bool TSourceScan::StoreFile(const TSourceLine &Line, const QString &Folder,
                            const TListedEntry &File)
{
    const QString &Name = File.Name;
    const QString fullPath = Folder + Name;
    if (IsFileExcluded(Name, &Line.Exclusions)) {
        LogInOrder(QStringLiteral("Excluded: ") + fullPath + QStringLiteral(" (") + Name +
                   QLatin1Char(')'));
        if (FPreview)
            FPreview->Excluded(fullPath);
        return true;
    }
    // An entry name is UTF-8 text: bytes that are not cannot be carried faithfully.
    if (!File.Faithful) {
        Skip(ShownBytes(QFile::encodeName(Folder) + File.Raw),
             QStringLiteral("the name is not valid UTF-8"));
        return true;
    }
    FThread.StatusMsg(QStringLiteral("Scanning: ") + Name);

    QString archiveName = FillSourceFileTags(Line.ArchiveTemplate, fullPath);
    if (archiveName.isEmpty())
        return true;
    // The working folder is asked for only when needed: it costs a system call per file.
    archiveName = QDir::cleanPath(QDir::isAbsolutePath(archiveName)
                                      ? archiveName
                                      : QDir::current().absoluteFilePath(archiveName));

    // An archive inside its own source folder must never swallow itself, also when the
    // folder is reached through a link: files are compared by their real path.
    const QString real = RealPathOf(Folder, File);
    if (!real.isEmpty() && (FArchiveIdentities.contains(real) || real == IdentityOf(archiveName)))
        return true;

    const QString entryName = EntryNameOf(Line, fullPath, Name);
    if (entryName.isEmpty())
        return true;
    // Such a name would make other tools write outside the folder they extract into;
    // many of them take "\" as a separator too.
    if (HasParentPart(entryName)) {
        Skip(fullPath, QStringLiteral("the entry name ") + entryName +
                           QStringLiteral(" leads out of the archive's folder"));
        return true;
    }

    if (FPreview) {
        // The archive counts as the run's own from here on, as it would once opened.
        FArchiveIdentities.insert(IdentityOf(archiveName));
        FPreview->WouldStore(archiveName, entryName, fullPath);
        return true;
    }

    // A file of the open archive can be prepared beside the scan; one that opens an
    // archive is read first, as a file that vanished since the listing must not open,
    // or with overwrite empty, an archive.
    if (FCurrent && archiveName == FCurrentName && FWorkers > 1) {
        Queue(Line, fullPath, entryName);
        return true;
    }
    return StoreNow(Line, fullPath, entryName, archiveName);
}

bool TSourceScan::StoreNow(const TSourceLine &Line, const QString &FullPath,
                           const QString &EntryName, const QString &ArchiveName)
{
    PlaceQueued(true);
    if (!FQueued.empty())
        return true; // stopped while placing: this file is not stored either
    std::optional<TPreparedFile> prepared =
        PrepareSourceFile(FullPath, Line.Password, KeysFor(Line.Password), FCurrent.get());
    if (!prepared)
        return true;
    if (!FCurrent || ArchiveName != FCurrentName) {
        SaveCurrent();
        if (!OpenArchive(Line, ArchiveName))
            return false;
    }
    PlaceFile(FullPath, EntryName, std::move(*prepared));
    return true;
}

void TSourceScan::Queue(const TSourceLine &Line, const QString &FullPath, const QString &EntryName)
{
    // Many jobs may wait, so that while one worker deflates a file of megabytes the
    // others go on with the small files after it; the pipeline's byte bound, not the
    // count, keeps the memory flat.
    if (!FPipeline)
        FPipeline = std::make_unique<TStorePipeline>(FWorkers, 128 * FWorkers);
    FQueued.push_back({TQueued::TKind::qkFile, FullPath, EntryName});
    FPipeline->Submit({FullPath, Line.Password, FCurrent.get()});
    PlaceQueued(false);
}

void TSourceScan::PlaceFile(const QString &FullPath, const QString &EntryName, TPreparedFile &&File)
{
    FThread.Log(QStringLiteral("ZIP: ") + FullPath + QStringLiteral(" (") + EntryName +
                QStringLiteral(" => ") + FCurrentName + QLatin1Char(')'));
    const qint64 size = File.Size;
    PlacePreparedFile(*FCurrent, EntryName.toUtf8(), std::move(File));
    NoteHeld(FCurrentName, EntryName, FullPath);
    if (FAddedFiles)
        FAddedFiles->append(FullPath);
    FThread.CountStoredFile(size);
}

void TSourceScan::PlaceQueued(bool All)
{
    while (!FQueued.empty()) {
        if (FQueued.front().Kind != TQueued::TKind::qkFile) {
            FThread.Log(FQueued.front().Text);
            if (FQueued.front().Kind == TQueued::TKind::qkSkip)
                ++FSkipped;
            FQueued.pop_front();
            continue;
        }
        // Stop ends the run after the file being stored; later ones are dropped.
        if (FThread.Terminated())
            return;
        if (!All && !FPipeline->Full() && !FPipeline->OldestReady())
            return;
        TStoreResult result = FPipeline->TakeOldest();
        const TQueued file = std::move(FQueued.front());
        FQueued.pop_front();
        if (result.Failure) {
            DropQueued();
            std::rethrow_exception(result.Failure);
        }
        if (result.File)
            PlaceFile(file.Text, file.EntryName, std::move(*result.File));
    }
}

void TSourceScan::DropQueued()
{
    if (FPipeline)
        FPipeline->Drop();
    FQueued.clear();
}

void TSourceScan::LogInOrder(const QString &Message)
{
    if (FQueued.empty())
        FThread.Log(Message);
    else
        FQueued.push_back({TQueued::TKind::qkLine, Message, QString()});
}

// The archive's entry now holds this file; a different file it held before in this
// run was replaced, and stays on disk.
void TSourceScan::NoteHeld(const QString &ArchiveName, const QString &EntryName,
                           const QString &FullPath)
{
    QString &holder = FHeld[ArchiveName][ZipEntryKey(EntryName.toUtf8())];
    if (holder == FullPath)
        return;
    if (!holder.isEmpty()) {
        FThread.Log(QStringLiteral("Replaced: ") + holder + QStringLiteral(" by ") + FullPath +
                    QStringLiteral(" (") + EntryName + QStringLiteral(" => ") + ArchiveName +
                    QLatin1Char(')'));
        Release(holder);
    }
    holder = FullPath;
    ++FHolds[FullPath];
}

QString TSourceScan::RealPathOf(const QString &Folder, const TListedEntry &File)
{
    if (File.IsLink)
        return RealPath(JoinPath(ListingFolder(Folder), File.Name));
    const QString folder = RealFolderOf(Folder);
    return folder.isEmpty() ? QString() : JoinPath(folder, File.Name);
}

QString TSourceScan::RealFolderOf(const QString &Folder)
{
    auto it = FRealFolders.constFind(Folder);
    if (it == FRealFolders.constEnd()) {
        // Folders scanned outside a descent (every folder a pattern such as "*/sub/*"
        // reaches) would pile up: what is dropped is resolved again when needed.
        if (FRealFolders.size() >= 4096)
            FRealFolders.clear();
        it = FRealFolders.insert(Folder, RealPath(ListingFolder(Folder)));
    }
    return it.value();
}

QVector<TListedEntry> TSourceScan::List(const QString &Folder, const QString &Mask, bool FoldersToo)
{
    if (Mask.isEmpty())
        return {};
    const QString folder = ListingFolder(Folder);
    if (!FListing || FListing->first != folder)
        FListing.emplace(folder, ListFolder(folder, QStringLiteral("*"), true));
    const QVector<TListedEntry> &all = FListing->second;
    if (FoldersToo && Mask == QLatin1String("*"))
        return all;
    QVector<TListedEntry> result;
    for (const TListedEntry &entry : all)
        if ((FoldersToo || !entry.IsDir) && MatchesMask(QString::fromUtf8(entry.Raw), Mask))
            result.append(entry);
    return result;
}

const QString &TSourceScan::IdentityOf(const QString &ArchiveName)
{
    auto it = FIdentities.find(ArchiveName);
    if (it == FIdentities.end())
        it = FIdentities.insert(ArchiveName, ArchiveIdentity(ArchiveName));
    return it.value();
}

bool TSourceScan::OpenArchive(const TSourceLine &Line, const QString &ArchiveName)
{
    FListing.reset(); // the archive's folder may be made; a saved archive is a new file
    const QString folder = QFileInfo(ArchiveName).absolutePath();
    if (!QDir(folder).exists()) {
        // A folder that did not exist gave its names as they were written.
        FIdentities.clear();
        if (!QDir().mkpath(folder)) {
            FThread.Log(QStringLiteral("Unable to create zip directory: ") + folder);
            FIncomplete = true;
            return false;
        }
    }
    const QFileInfo info(ArchiveName);
    if (info.exists() && !info.isFile())
        throw ERunError(QStringLiteral("\"%1\" is %2, not an archive; nothing was stored there.")
                            .arg(ArchiveName, info.isDir()
                                                  ? QStringLiteral("a folder")
                                                  : QStringLiteral("a pipe, socket or device")));
    std::unique_ptr<QLockFile> lock = LockArchive(ArchiveName);
    if (!lock)
        return false; // stopped while another run held the archive

    // Paths are told apart by their exact text (letter case counts on this file system);
    // the list is only ordered with case ignored, for the register.
    const bool first = !FOpened.contains(ArchiveName);
    if (first) {
        FOpened.insert(ArchiveName);
        const QCollator &collator = ArchiveCollator();
        auto less = [&](const QString &a, const QString &b) {
            const int c = collator.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        };
        FArchiveList.insert(
            std::lower_bound(FArchiveList.begin(), FArchiveList.end(), ArchiveName, less),
            ArchiveName);
    }
    FArchiveIdentities.insert(IdentityOf(ArchiveName));

    // With overwrite, the run's first opening starts empty; the old archive stays on
    // disk until the new one is saved whole over it.
    const bool fresh = first && Line.Overwrite;
    FCurrent = std::make_unique<TZipStreamWriter>(ArchiveName, !fresh);
    if (const qint64 zeros = FCurrent->Directory().ZeroPadding)
        FThread.Log(QStringLiteral("Dropped: %1 zero bytes of padding after the end of %2")
                        .arg(zeros)
                        .arg(ArchiveName));
    FCurrentName = ArchiveName;
    FCurrentFresh = fresh;
    FCurrentLock = std::move(lock);
    return true;
}

// Waits, answering Stop, while another run holds the archive. Null when stopped.
std::unique_ptr<QLockFile> TSourceScan::LockArchive(const QString &ArchiveName)
{
    auto lock = std::make_unique<QLockFile>(LockFileOf(ArchiveName));
    lock->setStaleLockTime(0); // a run may take long; only a dead holder's lock is stale
    bool told = false;
    while (!lock->tryLock(200)) {
        if (lock->error() != QLockFile::LockFailedError) {
            const int error = errno;
            throw ERunError(QStringLiteral("Unable to lock \"%1\": cannot create \"%2\": %3")
                                .arg(ArchiveName, LockFileOf(ArchiveName),
                                     QString::fromLocal8Bit(std::strerror(error))));
        }
        if (!told) {
            FThread.Log(QStringLiteral("Waiting for ") + ArchiveName +
                        QStringLiteral(": another run is using it..."));
            told = true;
        }
        if (FThread.Terminated())
            return nullptr;
    }
    return lock;
}

void TSourceScan::SaveCurrent()
{
    if (!FCurrent)
        return;
    std::unique_ptr<TZipStreamWriter> archive = std::move(FCurrent);
    FCurrentName.clear();
    FListing.reset();
    archive->Commit();
    FCurrentLock.reset();
}

bool TSourceScan::IsOwnArchive(const QString &Path) const
{
    const QString real = RealPath(Path);
    return !real.isEmpty() && FArchiveIdentities.contains(real);
}

QString RealPath(const QString &Path)
{
    return QFileInfo(Path).canonicalFilePath();
}

QString ArchiveIdentity(const QString &ArchiveName)
{
    const QFileInfo info(ArchiveName);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                            : JoinPath(folder, info.fileName());
}

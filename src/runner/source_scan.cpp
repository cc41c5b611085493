#include "runner/source_scan.h"

#include "base/path_join.h"
#include "runner/long_path.h"
#include "runner/shown_name.h"
#include "runner/store_pipeline.h"
#include "runner/tags.h"
#include "runner/unchanged_file.h"
#include "zip/zip_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

namespace
{

QChar AsciiUpper(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

QString ListingFolder(const QString &Folder)
{
    return Folder.isEmpty() ? QStringLiteral(".") : Folder;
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

TSourceScan::TSourceScan(TBWWorker &AThread, QStringList *AddedFiles)
    : FThread(AThread), FAddedFiles(AddedFiles), FArchives(AThread), FWorkers(StoreWorkerCount())
{
}

// The pipeline is emptied first: its workers may still read the open archive's
// identity. It stays with the worker for the next project.
TSourceScan::~TSourceScan()
{
    if (FPipeline)
        FPipeline->Drop();
}

void TSourceScan::AddSourceFiles(const TSourceLine &Line)
{
    FListing.reset();
    FLineMatches = 0;
    try {
        try {
            ScanPattern(Line, Line.Pattern, false);
        } catch (...) {
            // The files queued before the failure were stored before it in run order; one
            // of them failing first is the run's failure instead.
            PlaceQueued(true);
            throw;
        }
    } catch (...) {
        Abandon(std::current_exception());
        throw;
    }
    // A line that stores nothing would otherwise pass unseen (a typing error, a folder
    // that moved). Files it met but excluded or skipped are logged as such instead.
    if (FLineMatches == 0 && !FThread.Terminated())
        LogInOrder(QStringLiteral("Nothing matched: ") + Line.Pattern + QStringLiteral(" in ") +
                   (Line.BaseFolder.isEmpty() ? QDir::currentPath() : Line.BaseFolder));
}

void TSourceScan::Finish()
{
    try {
        PlaceQueued(true);
    } catch (...) {
        Abandon(std::current_exception());
        throw;
    }
    DropQueued(); // after a stop: what was not placed yet
    // With overwrite, a stopped run keeps the whole old archive rather than a part of
    // the new one.
    if (FThread.Terminated()) {
        if (const std::optional<QString> dropped = FArchives.DropFresh()) {
            for (const THeldFile &held : FHeld.value(*dropped))
                Release(held);
            FHeld.remove(*dropped);
            return;
        }
    }
    SaveCurrent();
}

void TSourceScan::Abandon(const std::exception_ptr &Failure)
{
    QString reason;
    try {
        std::rethrow_exception(Failure);
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        reason = QStringLiteral("an unknown failure");
    }
    FUnchangedHere = 0;
    FArchives.Abandon(reason);
}

TSourceScan::THolding TSourceScan::Holding(const QString &FullPath, const TFileStamp &Now) const
{
    const auto it = FHolds.constFind(FullPath);
    if (it == FHolds.constEnd())
        return THolding::None;
    return it->contains(Now) ? THolding::AsItIs : THolding::Changed;
}

void TSourceScan::Release(const THeldFile &Held)
{
    if (!FAddedFiles)
        return;
    auto it = FHolds.find(Held.Path);
    if (it == FHolds.end())
        return;
    it->removeOne(Held.Stamp);
    if (it->isEmpty())
        FHolds.erase(it);
}

void TSourceScan::Skip(const QString &Shown, const QString &Why)
{
    const QString line =
        QStringLiteral("Skipped: ") + Shown + QStringLiteral(" (") + Why + QLatin1Char(')');
    // Counted when logged: a stop may drop a line still queued, and the count must agree
    // with the lines shown.
    if (!FQueued.empty()) {
        FQueued.push_back({TQueued::TKind::qkSkip, line, QString(), {}});
        return;
    }
    FThread.LogFailure(line);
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
    // Held here: storing a file may save an archive, which forgets the listing.
    const std::shared_ptr<const TFd> opened = FListing ? FListing->Opened : nullptr;
    FLineMatches += files.size();
    for (const TListedEntry &file : files) {
        if (FThread.Terminated())
            return;
        if (!StoreFile(Line, Folder, file, opened))
            return; // the archive's folder could not be made: this folder ends here
    }

    // Every sub-folder is searched, also below a folder that holds no match: a user who
    // asks for sub-folders expects every matching file below.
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
                            const TListedEntry &File, const std::shared_ptr<const TFd> &Opened)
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

    const QString archiveName = ArchiveNameFor(Line.ArchiveTemplate, fullPath);
    if (archiveName.isEmpty())
        return true;

    // An archive inside its own source folder must never swallow itself, also when the
    // folder is reached through a link: files are compared by their real path.
    const QString real = RealPathOf(Folder, File);
    if (!real.isEmpty() &&
        (FArchives.IsOwnRealPath(real) || real == FArchives.IdentityOf(archiveName)))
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
        FArchives.CountAsOwn(archiveName);
        FPreview->WouldStore(archiveName, entryName, fullPath);
        return true;
    }

    // A file of the open archive can be prepared beside the scan; one that opens an
    // archive is read first, as a file that vanished since the listing must not open,
    // or with overwrite empty, an archive.
    if (FArchives.IsOpen(archiveName) && FWorkers > 1) {
        if (!SkipUnchanged(Line, fullPath, entryName, archiveName))
            Queue(Line, fullPath, entryName, Opened, File.Raw);
        return true;
    }
    return StoreNow(Line, fullPath, entryName, archiveName);
}

QString TSourceScan::ArchiveNameFor(const QString &Template, const QString &FullPath)
{
    // A complete path without tags names the same archive for every file: it is cleaned
    // once, not for each of thousands of small files.
    const bool fixed = !Template.contains(QLatin1Char('{')) && QDir::isAbsolutePath(Template);
    if (fixed && FFixedArchive.first == Template)
        return FFixedArchive.second;
    QString name = FillSourceFileTags(Template, FullPath);
    if (name.isEmpty())
        return name;
    // The working folder is asked for only when needed: it costs a system call per file.
    name =
        QDir::cleanPath(QDir::isAbsolutePath(name) ? name : QDir::current().absoluteFilePath(name));
    if (fixed)
        FFixedArchive = {Template, name};
    return name;
}

bool TSourceScan::StoreNow(const TSourceLine &Line, const QString &FullPath,
                           const QString &EntryName, const QString &ArchiveName)
{
    PlaceQueued(true);
    if (!FQueued.empty())
        return true; // stopped while placing: this file is not stored either
    if (Line.OnlyChanged && !FArchives.IsOpen(ArchiveName) && QFileInfo::exists(ArchiveName)) {
        // Its entries tell whether the file changed, so the archive is opened first; but
        // only for a file still there, as a vanished one must not open an archive.
        struct stat st {
        };
        if (!StatLongPath(FullPath, st) || !S_ISREG(st.st_mode))
            return true;
        if (!OpenArchive(Line, ArchiveName))
            return false;
    }
    if (SkipUnchanged(Line, FullPath, EntryName, ArchiveName))
        return true;
    std::optional<TPreparedFile> prepared = FArchives.Prepare(FullPath, Line.Password);
    if (!prepared)
        return true;
    if (!FArchives.IsOpen(ArchiveName) && !OpenArchive(Line, ArchiveName))
        return false;
    PlaceFile(FullPath, EntryName, std::move(*prepared));
    return true;
}

bool TSourceScan::OpenArchive(const TSourceLine &Line, const QString &ArchiveName)
{
    SaveCurrent();
    // A folder made for the archive may lie in the folder listed last, whose listing
    // must then show it. Opening adds files too (the hidden lock file, the temporary
    // file that is never stored), but nothing a listing is used for depends on them, so
    // that a folder of many files is not listed again when its archive opens.
    const bool opened = FArchives.Open(ArchiveName, Line.Overwrite, Line.OnlyChanged);
    if (FArchives.MadeFolder())
        FListing.reset();
    return opened;
}

bool TSourceScan::SkipUnchanged(const TSourceLine &Line, const QString &FullPath,
                                const QString &EntryName, const QString &ArchiveName)
{
    if (!Line.OnlyChanged)
        return false;
    // Once the run has stored or kept a file under a name, that entry holds it: a later
    // file of the same name replaces it as in any run.
    const QByteArray name = EntryName.toUtf8();
    QSet<QByteArray> &claimed = FClaimed[ArchiveName];
    const QByteArray key = ZipEntryKey(name);
    if (claimed.contains(key))
        return false;
    claimed.insert(key);
    const TArchiveSession::TOldEntries *old =
        FArchives.IsOpen(ArchiveName) ? FArchives.OldEntries() : nullptr;
    if (!old)
        return false;
    // A name held twice is stored again, which leaves one entry.
    const std::vector<int> same = old->Directory.FindEntries(name);
    if (same.size() != 1)
        return false;
    struct stat st {
    };
    if (!StatLongPath(FullPath, st) || !S_ISREG(st.st_mode))
        return false; // storing it finds out what became of it
    const size_t i = size_t(same.front());
    const TFileHeader &entry = old->Directory.CentralDirectory[i];
    if (!EntryMatchesFile(entry, qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                          !Line.Password.isEmpty()))
        return false;
    // The stamp before the content is read: a file that changes from here on is kept.
    const TFileStamp stamp = FileStampOf(st);
    if (FAddedFiles && !FileHasEntryContent(FullPath, old->File->handle(), old->Directory,
                                            old->Places, int(i), Line.Password)) {
        FDiffering.append({FullPath, ArchiveName});
        return true;
    }
    if (FQueued.empty())
        KeepUnchanged(FullPath, EntryName, stamp);
    else
        FQueued.push_back({TQueued::TKind::qkUnchanged, FullPath, EntryName, stamp});
    return true;
}

// In its turn: the entry goes on holding the file, which counts as added for deleting.
void TSourceScan::KeepUnchanged(const QString &FullPath, const QString &EntryName,
                                const TFileStamp &Stamp)
{
    NoteHeld(FArchives.OpenName(), EntryName, FullPath, Stamp);
    if (FAddedFiles)
        FAddedFiles->append(FullPath);
    ++FUnchangedHere;
}

void TSourceScan::Queue(const TSourceLine &Line, const QString &FullPath, const QString &EntryName,
                        const std::shared_ptr<const TFd> &Folder, const QByteArray &Name)
{
    // Many jobs may wait, so that while one worker deflates a file of megabytes the
    // others go on with the small files after it; the pipeline's byte bound, not the
    // count, keeps the memory flat.
    if (!FPipeline)
        FPipeline = &FThread.StorePipeline(FWorkers, 128 * FWorkers);
    FQueued.push_back({TQueued::TKind::qkFile, FullPath, EntryName, {}});
    FPipeline->Submit({FullPath, Line.Password, FArchives.Writing(), Folder, Name});
    PlaceQueued(false);
}

void TSourceScan::PlaceFile(const QString &FullPath, const QString &EntryName, TPreparedFile &&File)
{
    const QString &archiveName = FArchives.OpenName();
    FThread.Log(QStringLiteral("ZIP: ") + FullPath + QStringLiteral(" (") + EntryName +
                QStringLiteral(" => ") + archiveName + QLatin1Char(')'));
    const qint64 size = File.Size;
    const TFileStamp stamp = File.Stamp;
    FArchives.Place(EntryName, std::move(File));
    NoteHeld(archiveName, EntryName, FullPath, stamp);
    if (FAddedFiles)
        FAddedFiles->append(FullPath);
    FThread.CountStoredFile(size);
}

void TSourceScan::PlaceQueued(bool All)
{
    while (!FQueued.empty()) {
        if (FQueued.front().Kind != TQueued::TKind::qkFile) {
            const TQueued &item = FQueued.front();
            if (item.Kind == TQueued::TKind::qkSkip) {
                FThread.LogFailure(item.Text);
                ++FSkipped;
            } else if (item.Kind == TQueued::TKind::qkUnchanged) {
                KeepUnchanged(item.Text, item.EntryName, item.Stamp);
            } else {
                FThread.Log(FQueued.front().Text);
            }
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
        FQueued.push_back({TQueued::TKind::qkLine, Message, QString(), {}});
}

// The archive's entry now holds this file as Stamp says; a different file it held before
// in this run was replaced, and stays on disk.
void TSourceScan::NoteHeld(const QString &ArchiveName, const QString &EntryName,
                           const QString &FullPath, const TFileStamp &Stamp)
{
    THeldFile &holder = FHeld[ArchiveName][ZipEntryKey(EntryName.toUtf8())];
    if (!holder.Path.isEmpty()) {
        if (holder.Path != FullPath)
            FThread.Log(QStringLiteral("Replaced: ") + holder.Path + QStringLiteral(" by ") +
                        FullPath + QStringLiteral(" (") + EntryName + QStringLiteral(" => ") +
                        ArchiveName + QLatin1Char(')'));
        Release(holder);
    }
    holder = {FullPath, Stamp};
    // Only the files to delete ask who holds them: a run of many files keeps no list
    // per file for nothing.
    if (FAddedFiles)
        FHolds[FullPath].append(Stamp);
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
    if (!FListing || FListing->Folder != folder) {
        FListing.emplace();
        FListing->Folder = folder;
        FListing->Entries = ListFolder(folder, QStringLiteral("*"), true, &FListing->Opened);
    }
    const QVector<TListedEntry> &all = FListing->Entries;
    if (FoldersToo && Mask == QLatin1String("*"))
        return all;
    QVector<TListedEntry> result;
    for (const TListedEntry &entry : all)
        if ((FoldersToo || !entry.IsDir) && MatchesMask(QString::fromUtf8(entry.Raw), Mask))
            result.append(entry);
    return result;
}

void TSourceScan::SaveCurrent()
{
    if (FArchives.HasOpen()) {
        FListing.reset(); // a saved archive is a new file in its folder
        if (FUnchangedHere > 0)
            FThread.Log(QStringLiteral("Unchanged: %1 file(s) already in %2")
                            .arg(FUnchangedHere)
                            .arg(FArchives.OpenName()));
    }
    FUnchangedHere = 0;
    FArchives.Save();
}

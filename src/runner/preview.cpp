#include "runner/preview.h"

#include "records/zip_project.h"
#include "runner/project_run.h"
#include "runner/source_scan.h"
#include "zip/zip_file.h"

#include <QFileInfo>
#include <QHash>

namespace
{

// Collects what the scan would store; an entry name met again in the same archive
// (A to Z folded, "/" and "\" alike, as the archive finds entries) replaces the entry.
class TCollector : public TScanPreview
{
  public:
    explicit TCollector(TProjectPreview &Result) : FResult(Result) {}

    void WouldStore(const QString &ArchiveName, const QString &EntryName,
                    const QString &FullPath) override
    {
        const TPreviewEntry Entry{ArchiveName, EntryName, FullPath, QFileInfo(FullPath).size()};
        const QString Key =
            ArchiveName + QChar(0) + QString::fromUtf8(ZipEntryKey(EntryName.toUtf8()));
        const auto It = FIndex.constFind(Key);
        if (It != FIndex.constEnd()) {
            // The entry keeps its name and place; only its content changes.
            TPreviewEntry &Old = FResult.Entries[*It];
            Old.SourceFile = Entry.SourceFile;
            Old.Size = Entry.Size;
            return;
        }
        FIndex.insert(Key, FResult.Entries.size());
        FResult.Entries.push_back(Entry);
    }
    void Excluded(const QString &Path) override { FResult.Excluded << Path; }

  private:
    TProjectPreview &FResult;
    QHash<QString, size_t> FIndex;
};

} // namespace

TProjectPreview PreviewProject(const TZIPProject &Project, const QString &OutDir,
                               TBWWorker &AThread)
{
    TProjectPreview Result;
    // The version step changes the project it settles: a copy keeps it for the run.
    TZIPProject Copy(Project);
    SettleProjectVersion(Copy, AThread);
    Result.Version = Copy.Version();

    const QString ArchiveName = ProjectArchiveName(Copy, OutDir, AThread);
    if (ArchiveName.isEmpty())
        return Result;
    const std::vector<TSourceLine> Lines = ProjectSourceLines(Copy, ArchiveName);
    TCollector Collector(Result);
    TSourceScan Scan(AThread, nullptr);
    Scan.SetPreview(&Collector);
    for (const TSourceLine &Line : Lines) {
        if (AThread.Terminated())
            break;
        Scan.AddSourceFiles(Line);
    }
    Result.Stopped = AThread.Terminated();
    return Result;
}

TPreviewThread::TPreviewThread(TRunHost &Host, TCompletion AOnTerminate, const TZIPProject &Project,
                               const QString &OutDir)
    : TBWThread(Host, std::move(AOnTerminate)), FProject(std::make_unique<TZIPProject>(Project)),
      FOutDir(OutDir)
{
}

TPreviewThread::~TPreviewThread() = default;

void TPreviewThread::Body()
{
    try {
        FResult = PreviewProject(*FProject, FOutDir, *this);
    } catch (const std::exception &E) {
        FError = QString::fromUtf8(E.what());
        LogException(E);
    }
}

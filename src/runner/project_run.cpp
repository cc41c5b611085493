#include "runner/project_run.h"

#include "base/path_join.h"
#include "records/out_zip_file.h"
#include "records/zip_project.h"
#include "runner/long_path.h"
#include "runner/source_scan.h"
#include "runner/tags.h"
#include "runner/version_info.h"
#include "runner/wildcard.h"
#include "settings/text_lines.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <memory>

namespace
{

// Typed "\" separates folders just as "/" does.
QString Slashed(QString Path)
{
    return Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// A typed path with "/" between its parts. Only a typed "/" at the start makes it
// absolute: a leading "\", as written with Windows habits, is dropped and the path
// stays relative, so such settings never aim at the root folder.
QString TypedPath(QString Path)
{
    if (Path.startsWith(QLatin1Char('\\')))
        Path.remove(0, 1);
    return Slashed(Path);
}

QString WithoutOneTrailingSlash(QString Folder)
{
    if (Folder.size() > 1 && Folder.endsWith(QLatin1Char('/')))
        Folder.chop(1);
    return Folder;
}

bool HoldsFolderTag(const QString &Name)
{
    return Name.contains(QLatin1String("{SrcPath}"), Qt::CaseInsensitive) ||
           Name.contains(QLatin1String("{SrcDir}"), Qt::CaseInsensitive);
}

// The archive name of a run: tags filled in, the output folder in front unless the name
// is absolute or takes its folder from the source file. Empty when nothing is to be made.
QString ArchiveNameOf(const TZIPProject &Project, const QString &OutputFolder,
                      const TBWWorker &AThread)
{
    QString name = ExpandNameTags(Project.ZIPFileName(), Project.ProjectName(), Project.Version(),
                                  [&] { return AThread.Now(); });
    if (name.isEmpty())
        return {};
    name = TypedPath(name);
    // A name of separators alone names no archive.
    if (name.count(QLatin1Char('/')) == name.size())
        return {};
    if (!HoldsFolderTag(name) && !QDir::isAbsolutePath(name))
        name = JoinPath(OutputFolder, name);
    return name;
}

} // namespace

QString UnreadablePasswordMessage(const QString &ProjectName)
{
    return QStringLiteral("Project \"%1\": the stored password cannot be read with this "
                          "user's key; enter it again.")
        .arg(ProjectName);
}

QString GetProjectOutputFolder(const TZIPProject &Project, const QString &OutDir,
                               const TBWWorker::TClock &Clock)
{
    return ExpandOutputFolder(Project.OutputFolder(), OutDir, Project.ProjectName(),
                              Project.Version(), Clock);
}

QString VersionFilePath(const QString &SourceFolder, const QString &VerFileName)
{
    const QString fileName = TypedPath(VerFileName);
    if (QDir::isAbsolutePath(fileName))
        return fileName;
    return JoinPath(WithoutOneTrailingSlash(Slashed(SourceFolder)), fileName);
}

std::optional<QString> ExtractProjectVersion(const TZIPProject &Project, TBWWorker &AThread)
{
    if (Project.VerExtract() && !Project.VerFileName().isEmpty()) {
        const QString path = VersionFilePath(Project.SourceFolder(), Project.VerFileName());
        const QFileInfo info(path);
        if (!info.exists() || info.isDir()) {
            // A folder is no version file: the run goes on as if there were none.
            AThread.Log(QStringLiteral("Version file \"%1\" doesn't exist.").arg(path));
        } else if (!info.isFile()) {
            // Reading a pipe or device could wait for ever.
            throw ERunError(
                QStringLiteral("Version file \"%1\" is a pipe, socket or device, not a file.")
                    .arg(path));
        } else if (Project.VerExtractMode() == TVerExtractMode::ExeFile) {
            if (!Project.VerFormat().isEmpty()) {
                QString version;
                if (GetFileVersion(path, Project.VerFormat(), &version)) {
                    AThread.Log(QStringLiteral("Version has been extracted: ") + version);
                    return version;
                } else {
                    AThread.Log(QStringLiteral("GetFileVersion failed."));
                }
            }
        } else if (!Project.VerRegExp().isEmpty()) {
            QString version;
            if (ExtractVersionByRegExp(ReadVersionText(path), Project.VerRegExp(), &version)) {
                // A match may run over line ends ("\s" matches them); a version is one line.
                QStringList parts = SplitTextLines(version);
                parts.removeAll(QString());
                version = parts.join(QLatin1Char(' '));
                AThread.Log(QStringLiteral("Version has been extracted: ") + version);
                return version;
            } else {
                AThread.Log(QStringLiteral("Unable to extract version from \"%1\".").arg(path));
            }
        }
    }
    return std::nullopt;
}

void SettleProjectVersion(TZIPProject &Project, TBWWorker &AThread)
{
    if (const std::optional<QString> extracted = ExtractProjectVersion(Project, AThread))
        Project.SetVersion(*extracted);
    if (Project.VerAutoInc())
        Project.SetVersion(IncrementVersion(Project.Version()));
}

QString ProjectArchiveName(const TZIPProject &Project, const QString &OutDir,
                           const TBWWorker &AThread)
{
    const QString outputFolder =
        GetProjectOutputFolder(Project, OutDir, [&] { return AThread.Now(); });
    return ArchiveNameOf(Project, outputFolder, AThread);
}

std::vector<TSourceLine> ProjectSourceLines(const TZIPProject &Project, const QString &ArchiveName)
{
    std::vector<TSourceLine> lines;
    TExclusionList projectExclusions;
    projectExclusions.AddPatterns(Project.ExcludeFiles());

    for (const TSourceEntry &source : Project.Sources()) {
        if (source.Pattern.isEmpty())
            continue;
        TSourceLine line;
        line.ArchiveTemplate = ArchiveName;
        line.Rename = Slashed(source.Rename);
        line.Exclusions = projectExclusions;
        line.Exclusions.AddPatterns(source.Excludes);
        line.SubFolders = source.SubFolders;
        line.JunkPath = source.JunkPath;
        line.Overwrite = Project.Overwrite();
        line.OnlyChanged = Project.OnlyChanged() && !Project.Overwrite();
        line.Password = Project.ZIPPassword().toUtf8();

        const QString pattern = TypedPath(source.Pattern);
        if (QDir::isAbsolutePath(pattern)) {
            const int slash = pattern.lastIndexOf(QLatin1Char('/'));
            line.BaseFolder = slash == 0 ? QStringLiteral("/") : pattern.left(slash);
            line.Pattern = pattern.mid(slash + 1);
        } else {
            line.BaseFolder = WithoutOneTrailingSlash(Slashed(Project.SourceFolder()));
            line.Pattern = pattern;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

TProjectRunner::TProjectRunner(TZIPProjectList &Projects, TOutZIPFileList &Register)
    : FProjects(Projects), FRegister(Register)
{
}

bool TProjectRunner::CreateProjectZIPFiles(TZIPProject &Project, const QString &OutDir,
                                           TBWWorker &AThread)
{
    // A stored password that cannot be opened must never lead to an unencrypted archive.
    if (Project.PasswordUnavailable())
        throw ERunError(UnreadablePasswordMessage(Project.ProjectName()));

    SettleVersionAndHandBack(Project, AThread);

    const QString archiveName = ProjectArchiveName(Project, OutDir, AThread);
    if (archiveName.isEmpty())
        return true;

    QStringList addedFiles;
    const bool deleteAdded = Project.DeleteAddedFiles();
    TSourceScan scan(AThread, deleteAdded ? &addedFiles : nullptr);
    // A source file is only deleted once the archive that holds it has been read back
    // whole, so deleting runs the test whatever the project says.
    if (Project.TestArchive() || deleteAdded)
        scan.TestArchives(Project.ZIPPassword().toUtf8());

    for (const TSourceLine &line : ProjectSourceLines(Project, archiveName))
        scan.AddSourceFiles(line);
    scan.Finish();

    const QString today = FileDateToStr(AThread.Now().date());
    std::vector<std::unique_ptr<TOutZIPFile>> entries;
    for (const QString &archive : scan.ArchiveList()) {
        const QFileInfo info(archive);
        // An archive whose folder could not be made was never written: no entry for it.
        if (!info.isFile())
            continue;
        auto entry = std::make_unique<TOutZIPFile>();
        entry->SetProjectName(Project.ProjectName());
        entry->SetVersion(Project.Version());
        entry->SetFileName(info.fileName());
        entry->SetZIPFolder(info.absolutePath());
        entry->SetFileDate(today);
        entries.push_back(std::move(entry));
    }
    // The register entries and the settled version are saved before any source file is
    // deleted: a run killed while deleting then leaves its archive registered and its
    // version stored, so the next run makes an archive of its own instead of replacing
    // this one. A save that fails deletes nothing.
    const bool deleting = !addedFiles.isEmpty() && FHooks.Save;
    if (!entries.empty() || deleting)
        AThread.HandOver([&] {
            for (auto &entry : entries)
                FRegister.AddFile(std::move(entry));
            if (deleting)
                FHooks.Save();
        });

    // A file stored twice is met twice here; the second time it is gone already. A file
    // whose entry a later file replaced is not in the archive: it stays. So does one that
    // changed after it was read (a log file that grew): its new bytes are in no archive.
    for (const TSourceScan::TDiffering &file : scan.Differing())
        AThread.Log(QStringLiteral("Kept: %1 (it differs from its entry in %2)")
                        .arg(file.Path, file.ArchiveName));
    QSet<QString> kept;
    for (const QString &path : addedFiles) {
        struct stat st {
        };
        if (!StatLongPath(path, st) || scan.IsOwnArchive(path))
            continue;
        switch (scan.Holding(path, FileStampOf(st))) {
        case TSourceScan::THolding::None:
            break;
        case TSourceScan::THolding::Changed:
            if (!kept.contains(path)) {
                kept.insert(path);
                AThread.Log(QStringLiteral("Kept: ") + path +
                            QStringLiteral(" (it changed while it was stored)"));
            }
            break;
        case TSourceScan::THolding::AsItIs:
            AThread.Log(QStringLiteral("Removing ") + path);
            RemoveLongPath(path);
            break;
        }
    }

    if (scan.Skipped() > 0)
        AThread.LogFailure(
            QStringLiteral("%1 matching file(s) could not be stored; see \"Skipped:\" above.")
                .arg(scan.Skipped()));
    return !scan.Incomplete() && scan.Skipped() == 0;
}

void TProjectRunner::SettleVersionAndHandBack(TZIPProject &Project, TBWWorker &AThread)
{
    // Project is the worker's copy. The version file is read here, on the worker; the
    // step to the new version is taken on the owner's thread, from the version stored
    // now when the owner keeps its state in step with other processes, and the result
    // goes back to the project the user keeps.
    const std::optional<QString> extracted = ExtractProjectVersion(Project, AThread);
    const bool increment = Project.VerAutoInc();
    if (!extracted && !increment)
        return;
    const auto step = [&](const QString &From) {
        const QString version = extracted.value_or(From);
        return increment ? IncrementVersion(version) : version;
    };
    AThread.HandOver([&] {
        // A project the owner deleted meanwhile settles the copy alone.
        if (FHooks.SettleVersion && FProjects.FindProjectByIdentity(Project.Identity())) {
            Project.SetVersion(FHooks.SettleVersion(Project.Identity(), step));
        } else {
            Project.SetVersion(step(Project.Version()));
            FProjects.ApplyVersion(Project.Identity(), Project.Version());
        }
    });
}

std::vector<TZIPProject> TProjectRunner::TakeBatch(TBWWorker &AThread)
{
    std::vector<TZIPProject> batch;
    AThread.HandOver([&] {
        if (BeforeTakingProjects)
            BeforeTakingProjects();
        batch = FProjects.CheckedVisibleCopies();
    });
    return batch;
}

std::vector<TZIPProject *> TProjectRunner::TakeNamed(const QStringList &Names,
                                                     std::deque<TZIPProject> &Copies,
                                                     TBWWorker &AThread)
{
    std::vector<TZIPProject *> named;
    AThread.HandOver([&] {
        if (BeforeTakingProjects)
            BeforeTakingProjects();
        for (const QString &name : Names) {
            const TZIPProject *project = FProjects.FindProject(name);
            if (!project) {
                named.push_back(nullptr);
                continue;
            }
            // A project named twice runs the same copy again, so that its second run
            // starts from the version its first run settled.
            auto same = std::find_if(Copies.begin(), Copies.end(), [&](const TZIPProject &c) {
                return c.Identity() == project->Identity();
            });
            if (same == Copies.end())
                same = Copies.insert(Copies.end(), *project);
            named.push_back(&*same);
        }
    });
    return named;
}

bool TProjectRunner::RunInBatch(TZIPProject &Project, const QString &StartLine,
                                const QString &OutDir, TBWWorker &AThread, TRunSummary &Summary)
{
    const QString name = Project.ProjectName();
    AThread.Log(StartLine);
    TRunEvent event;
    event.Kind = TRunEvent::TKind::ProjectStarted;
    event.Project = name;
    AThread.Report(event);
    ++Summary.Projects;
    event.Kind = TRunEvent::TKind::ProjectEnded;
    bool ranThrough = true;
    try {
        if (!CreateProjectZIPFiles(Project, OutDir, AThread)) {
            event.Failed = true;
            event.Reason = QStringLiteral("Not every file was stored; the log says why.");
        }
    } catch (const std::exception &e) {
        AThread.LogException(e);
        event.Failed = true;
        event.Reason = FormatFailureMessage(QString::fromUtf8(e.what()));
        ranThrough = false;
    } catch (...) {
        event.Reason = QStringLiteral("Project \"%1\" failed.").arg(name);
        AThread.LogFailure(event.Reason);
        event.Failed = true;
        ranThrough = false;
    }
    event.EndsBatch = !ranThrough;
    if (event.Failed)
        Summary.Failed.append(name);
    AThread.Report(event);
    return ranThrough;
}

void LogClosingLine(const TRunSummary &Summary, TBWWorker &AThread)
{
    if (Summary.HasFailures() && !Summary.Stopped)
        AThread.LogFailure(Summary.ClosingLine());
    else
        AThread.Log(Summary.ClosingLine());
}

void ReportEnd(TRunEvent::TKind Kind, const TRunSummary &Summary, TBWWorker &AThread)
{
    TRunEvent event;
    event.Kind = Kind;
    event.Summary = Summary;
    AThread.Report(event);
}

TRunSummary TProjectRunner::StartProject(const QString &ProjectName, const QString &OutDir,
                                         TBWWorker &AThread)
{
    QStringList names;
    QString rest = ProjectName;
    do {
        const int comma = rest.indexOf(QLatin1Char(','));
        names << (comma < 0 ? rest : rest.left(comma));
        rest = comma < 0 ? QString() : rest.mid(comma + 1);
    } while (!rest.isEmpty());

    TRunEvent batch;
    batch.Kind = TRunEvent::TKind::BatchStarted;
    batch.Time = AThread.Now();
    AThread.Report(batch);
    std::deque<TZIPProject> copies;
    const std::vector<TZIPProject *> projects = TakeNamed(names, copies, AThread);
    TRunSummary summary;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        if (TZIPProject *project = projects[size_t(i)]) {
            RunInBatch(*project, QStringLiteral("Project \"%1\"...").arg(project->ProjectName()),
                       OutDir, AThread, summary);
            continue;
        }
        TRunEvent missing;
        missing.Kind = TRunEvent::TKind::ProjectEnded;
        missing.Project = name;
        missing.Failed = true;
        missing.Reason = QStringLiteral("Project \"%1\" not found.").arg(name);
        AThread.LogFailure(missing.Reason);
        ++summary.Projects;
        summary.Failed.append(name);
        AThread.Report(missing);
    }
    summary.Stopped = AThread.Terminated();
    LogClosingLine(summary, AThread);
    ReportEnd(TRunEvent::TKind::BatchEnded, summary, AThread);
    ReportEnd(TRunEvent::TKind::RunEnded, summary, AThread);
    return summary;
}

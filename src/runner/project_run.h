// One project from its definition to finished archives, and runs of projects by name.
//
// Thread: `CreateProjectZIPFiles`, `StartProject` and `TakeBatch` run on a worker and
// never touch the owner's lists there. The projects a run works on are copies, taken on
// the owner's thread through the blocking hand-over when the run or batch starts; the
// version a run settles is handed back and applied to the listed project with the same
// identity, if it is still listed (TZIPProjectList::ApplyVersion); register entries are
// handed over and added on the owner's thread. So the owner may edit, replace and
// delete projects while a run goes on.
#pragma once

#include "runner/run_error.h"
#include "runner/run_events.h"
#include "runner/source_scan.h"
#include "runner/state_hooks.h"
#include "runner/worker.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class TZIPProject;
class TZIPProjectList;
class TOutZIPFileList;

// Why a run refuses a project whose stored password cannot be read with this user's key.
QString UnreadablePasswordMessage(const QString &ProjectName);

// `ExpandOutputFolder` of the project's output folder template, name and version.
QString GetProjectOutputFolder(const TZIPProject &Project, const QString &OutDir,
                               const TBWWorker::TClock &Clock = {});

// The archive name a run of Project makes now: name tags filled in, with the output
// folder in front unless the name is absolute or takes its folder from the source
// file ({SrcPath}, {SrcDir}). Empty when the project names no archive.
QString ProjectArchiveName(const TZIPProject &Project, const QString &OutDir,
                           const TBWWorker &AThread);

// The source lines of a run into ArchiveName, one per non-empty pattern, in order.
// Throws EWildcardError when an exclusion pattern cannot be compiled.
std::vector<TSourceLine> ProjectSourceLines(const TZIPProject &Project, const QString &ArchiveName);

// Where a version file lies: a relative name (after a typed "\" became "/" and a
// leading one was dropped) is taken from the source folder, less one trailing "/";
// an absolute name is used as it is.
QString VersionFilePath(const QString &SourceFolder, const QString &VerFileName);

// The extraction half of the version step: the version read from the project's version
// file, or nullopt when the project extracts none or none was found (each case logged).
// Throws as SettleProjectVersion does.
std::optional<QString> ExtractProjectVersion(const TZIPProject &Project, TBWWorker &AThread);

// The version step of a run: extraction from a file, then the increment. Changes the
// project's `Version` in place; logs through the worker. Throws on an invalid
// expression, an unreadable version file, or a format that does not fit four numbers.
void SettleProjectVersion(TZIPProject &Project, TBWWorker &AThread);

// Logs the closing line of Summary: a failure line when a project failed and the run
// was not stopped.
void LogClosingLine(const TRunSummary &Summary, TBWWorker &AThread);
// Reports the end of a batch or of the run (Kind BatchEnded or RunEnded) with Summary.
void ReportEnd(TRunEvent::TKind Kind, const TRunSummary &Summary, TBWWorker &AThread);

class TProjectRunner
{
  public:
    // Projects and Register belong to the owner's thread, and are only touched through
    // hand-overs; both must outlive every worker that uses this runner.
    TProjectRunner(TZIPProjectList &Projects, TOutZIPFileList &Register);

    // Runs on the owner's thread just before a batch or a command-line run takes its
    // copies of the projects: the window merges in there what other processes saved
    // (the versions their runs settled), so that this run counts on from them.
    std::function<void()> BeforeTakingProjects;

    // How runs settle versions and save before deleting source files (state_hooks.h);
    // without hooks a version steps from the run's copy and nothing is saved during a
    // run. Set it while no worker uses the runner.
    void SetStateHooks(TRunStateHooks Hooks) { FHooks = std::move(Hooks); }

    // Copies of the checked projects of the visible list, in visible order, taken on the
    // owner's thread (a batch of the schedule).
    std::vector<TZIPProject> TakeBatch(TBWWorker &AThread);

    // One run of Project, a copy that the worker owns (a listed project when called on
    // the owner's thread, as tests do). Throws on failure; the caller logs it. Archives are saved
    // whole or not at all; on failure no source file is deleted and no register entry is made.
    // Returns false when the run went through but an archive's folder could not be
    // made, or a file that matched could not be stored (each logged), so that a
    // command-line run does not report success. With "delete added files", only files
    // whose content an archive holds at the end are deleted.
    bool CreateProjectZIPFiles(TZIPProject &Project, const QString &OutDir, TBWWorker &AThread);

    // One project of a batch or command-line run: logs StartLine, reports its start and
    // end (run_events.h) and counts it in Summary. A failure the run throws is logged as
    // such and reported; the result is then false (a batch ends there, a command-line
    // run goes on).
    bool RunInBatch(TZIPProject &Project, const QString &StartLine, const QString &OutDir,
                    TBWWorker &AThread, TRunSummary &Summary);

    // Runs the ","-separated names in order, on copies taken when it starts; it succeeded
    // when every name was found and every run ended without failure. Ends with the
    // summary's closing line (a failure line when a project failed) and reports the
    // batch and the run as ended.
    TRunSummary StartProject(const QString &ProjectName, const QString &OutDir, TBWWorker &AThread);

  private:
    void SettleVersionAndHandBack(TZIPProject &Project, TBWWorker &AThread);
    // One pointer per name into Copies (null for a name that is not listed).
    std::vector<TZIPProject *> TakeNamed(const QStringList &Names, std::deque<TZIPProject> &Copies,
                                         TBWWorker &AThread);

    TZIPProjectList &FProjects;
    TOutZIPFileList &FRegister;
    TRunStateHooks FHooks;
};

// One project from its definition to finished archives, and runs of projects by name.
//
// Thread: `CreateProjectZIPFiles` and `StartProject` run on a worker; they read the
// project list and change only the running project's `Version`. Register entries are
// handed to the owner's thread and added there.
#pragma once

#include "runner/run_error.h"
#include "runner/worker.h"

#include <QString>

class TZIPProject;
class TZIPProjectList;
class TOutZIPFileList;

// `ExpandOutputFolder` of the project's output folder template, name and version.
QString GetProjectOutputFolder(const TZIPProject &Project, const QString &OutDir,
                               const TBWWorker::TClock &Clock = {});

// Where a version file lies: a relative name (after a typed "\" became "/" and a
// leading one was dropped) is taken from the source folder, less one trailing "/";
// an absolute name is used as it is.
QString VersionFilePath(const QString &SourceFolder, const QString &VerFileName);

// The version step of a run: extraction from a file, then the increment. Changes the
// project's `Version` in place; logs through the worker. Throws on an invalid
// expression, an unreadable version file, or a format that does not fit four numbers.
void SettleProjectVersion(TZIPProject &Project, TBWWorker &AThread);

class TProjectRunner
{
public:
    // Projects and Register belong to the owner's thread; Register is only touched
    // through hand-overs.
    TProjectRunner(TZIPProjectList &Projects, TOutZIPFileList &Register);

    // One run. Throws on failure; the caller logs it. Archives are saved whole or not
    // at all; on failure no source file is deleted and no register entry is made.
    // Returns false when the run went through but an archive's folder could not be
    // made, or a file that matched could not be stored (each logged), so that a
    // command-line run does not report success. With "delete added files", only files
    // whose content an archive holds at the end are deleted.
    bool CreateProjectZIPFiles(TZIPProject &Project, const QString &OutDir, TBWWorker &AThread);

    // Runs the ","-separated names in order; true when every name was found and every
    // run ended without failure. Ends with the log line "Completed.".
    bool StartProject(const QString &ProjectName, const QString &OutDir, TBWWorker &AThread);

    TZIPProjectList &Projects() { return FProjects; }

private:
    TZIPProjectList &FProjects;
    TOutZIPFileList &FRegister;
};

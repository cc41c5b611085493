// Preview: the entries a run of a project would store now, without writing anything.
//
// It runs the run's own steps (the version settled on a copy, the archive name, the
// source lines, the source selection with its exclusions and entry names) and stops
// short of reading, locking or storing files, so that a preview and a run can never
// disagree. Nothing is created, written or bumped: the project is not changed.
//
// Thread: `PreviewProject` runs on a worker (or on the owner's thread, where log lines
// are taken at once); it reports through the worker as a run does (status texts while
// scanning, "Excluded:" log lines) and ends early when the stop request is set.
#pragma once

#include "runner/worker.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TZIPProject;

struct TPreviewEntry {
    QString ArchiveName; // full path of the archive
    QString EntryName;   // name inside the archive, "/" between folders
    QString SourceFile;  // full path of the file stored
    qint64 Size = 0;     // the file's size now
};

struct TProjectPreview {
    QString Version; // the version the run would give the archives
    // In the order the run stores them; a file whose entry name an earlier file had
    // gives that entry (its name and place kept) new content, as in the archive.
    std::vector<TPreviewEntry> Entries;
    QStringList Excluded; // files, and folders ending in "/", that exclusions dropped
    bool Stopped = false; // the stop request ended the scan: the list is partial
};

// Throws what a run would fail on before storing: EVersionError (version step),
// EWildcardError (an exclusion pattern), ERunError. A password that cannot be opened
// does not matter here, since nothing is encrypted.
TProjectPreview PreviewProject(const TZIPProject &Project, const QString &OutDir,
                               TBWWorker &AThread);

// A worker thread that previews a copy of a project; the result is read in the
// completion handler. A failure is logged and leaves Error set.
class TPreviewThread : public TBWThread
{
  public:
    TPreviewThread(TRunHost &Host, TCompletion AOnTerminate, const TZIPProject &Project,
                   const QString &OutDir);
    ~TPreviewThread() override;

    const TProjectPreview &Result() const { return FResult; }
    const QString &Error() const { return FError; }

  protected:
    void Body() override;

  private:
    std::unique_ptr<TZIPProject> FProject;
    QString FOutDir;
    TProjectPreview FResult;
    QString FError;
};

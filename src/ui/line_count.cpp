#include "ui/line_count.h"

#include "records/zip_project.h"
#include "runner/preview.h"
#include "runner/project_run.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <functional>
#include <memory>

QString LineCountText(const TLineCount &Count, const QLocale &Locale)
{
    if (!Count.Error.isEmpty())
        return QStringLiteral("Cannot count: ") + Count.Error;
    return QStringLiteral("%1 %2, %3")
        .arg(Locale.toString(Count.Files),
             Count.Files == 1 ? QStringLiteral("file") : QStringLiteral("files"),
             Locale.formattedDataSize(Count.Bytes, 1, QLocale::DataSizeSIFormat));
}

namespace
{

using TReport = std::function<void(int Line, const TLineCount &Count)>;

class TCountThread : public TBWThread
{
  public:
    TCountThread(TRunHost &Host, TCompletion AOnTerminate, const TZIPProject &Project,
                 const QString &OutDir, TReport Report)
        : TBWThread(Host, std::move(AOnTerminate)),
          FProject(std::make_unique<TZIPProject>(Project)), FOutDir(OutDir),
          FReport(std::move(Report))
    {
    }

  protected:
    void Body() override
    {
        TZIPProject &Copy = *FProject;
        try {
            SettleProjectVersion(Copy, *this);
        } catch (const std::exception &) {
            // The version only names the archive: the files are the same.
        }
        // Settled once: the preview of each line must not settle it again.
        Copy.SetVerExtract(false);
        Copy.SetVerAutoInc(false);
        const QList<TSourceEntry> Lines = Copy.Sources();
        for (int Line = 0; Line < Lines.size() && !Terminated(); ++Line) {
            Copy.Sources() = {Lines[Line]};
            TLineCount Count;
            try {
                const TProjectPreview Preview = PreviewProject(Copy, FOutDir, *this);
                Count.Files = qint64(Preview.Entries.size());
                for (const TPreviewEntry &Entry : Preview.Entries)
                    Count.Bytes += Entry.Size;
            } catch (const std::exception &E) {
                Count.Error = QString::fromUtf8(E.what());
            }
            if (Terminated())
                return; // a partial count is no count
            FReport(Line, Count);
        }
    }

  private:
    std::unique_ptr<TZIPProject> FProject;
    QString FOutDir;
    TReport FReport;
};

} // namespace

// One count: the host of its worker thread (log lines are dropped; the stop request is
// the job's own, so dropping one count never stops the next).
class TLineCounter::TJob : public QObject, public TRunHost
{
  public:
    explicit TJob(TLineCounter &Counter) : QObject(&Counter), FCounter(Counter) {}

    void LogMsg(const QString &) override {}
    QObject *Context() override { return this; }

    void Start(const TZIPProject &Project, const QString &OutDir)
    {
        // Results cross to this object's thread queued: a job deleted meanwhile (the
        // counter went away) takes its pending results with it.
        FThread = new TCountThread(
            *this, [this](TBWThread &) { FCounter.JobEnded(this); }, Project, OutDir,
            [this](int Line, const TLineCount &Count) {
                QMetaObject::invokeMethod(
                    this,
                    [this, Line, Count] {
                        if (!Terminated())
                            Q_EMIT FCounter.LineCounted(Line, Count);
                    },
                    Qt::QueuedConnection);
            });
        FThread->Start();
    }

    // Stops the thread and waits for it; the thread object is then freed here, since
    // its completion, queued to this object, goes with this object. The log is drained
    // meanwhile: a worker waiting for room in the log queue must not wait for ever.
    void StopAndWait()
    {
        SetTerminated(true);
        while (!FThread->wait(QDeadlineTimer(20)))
            DrainLog();
        delete FThread;
    }

  private:
    TLineCounter &FCounter;
    TCountThread *FThread = nullptr;
};

TLineCounter::TLineCounter(QObject *Parent) : QObject(Parent) {}

TLineCounter::~TLineCounter()
{
    for (TJob *Job : FJobs) {
        Job->StopAndWait();
        delete Job;
    }
}

void TLineCounter::Start(const TZIPProject &Project, const QString &OutDir)
{
    Cancel();
    FCurrent = new TJob(*this);
    FJobs.push_back(FCurrent);
    FCurrent->Start(Project, OutDir);
}

void TLineCounter::Cancel()
{
    if (!FCurrent)
        return;
    FCurrent->SetTerminated(true);
    FCurrent = nullptr;
}

void TLineCounter::JobEnded(TJob *Job)
{
    FJobs.erase(std::remove(FJobs.begin(), FJobs.end(), Job), FJobs.end());
    Job->deleteLater();
    if (Job != FCurrent)
        return;
    FCurrent = nullptr;
    Q_EMIT Finished();
}

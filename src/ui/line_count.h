// Counts, off the window thread, what the source lines of a project would store now:
// how many files and their total size, per line. Each line is counted by the run's
// own preview (runner/preview.h) of the project with that line alone, so a count never
// disagrees with a run or with Preview: the same selection, exclusions, entry names
// and skipped files.
//
// One count at a time: Start drops the count going (nothing more of it is reported)
// and starts anew. Results arrive on the window thread, line by line, then Finished.
// Destroying the counter stops its counts and waits for their threads, which end at
// the next file or folder they meet.
//
// Thread: the GUI thread only; each count runs on a worker thread of its own.
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

#include <vector>

class TZIPProject;

struct TLineCount {
    qint64 Files = 0;
    qint64 Bytes = 0;
    QString Error; // why a run would fail on the line; the numbers are 0 then
};

// "1,234 files, 56.7 MB" (sizes in decimal units, digits as the locale writes them),
// or "Cannot count: " and the reason.
QString LineCountText(const TLineCount &Count, const QLocale &Locale = QLocale());

class TLineCounter : public QObject
{
    Q_OBJECT

  public:
    explicit TLineCounter(QObject *Parent = nullptr);
    ~TLineCounter() override;

    // Counts every source line of a copy of Project, in order; OutDir is the value of
    // {OutDir}. The version is settled as a run settles it; when that fails, the
    // typed version names the archive, since the count does not depend on it.
    void Start(const TZIPProject &Project, const QString &OutDir);
    // Drops the count going, if any.
    void Cancel();
    // A count was started and has not finished or been dropped.
    bool Busy() const { return FCurrent != nullptr; }

  Q_SIGNALS:
    // Line: the index among the project's source lines.
    void LineCounted(int Line, const TLineCount &Count);
    void Finished();

  private:
    class TJob;
    void JobEnded(TJob *Job);

    TJob *FCurrent = nullptr;
    std::vector<TJob *> FJobs; // every job whose thread may still run
};

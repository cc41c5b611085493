// Helpers for runner tests: a host that collects log lines on the test's own thread, and
// a worker whose clock is simulated.
#pragma once

#include "runner/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <functional>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}
inline void PrintTo(const QStringList &L, std::ostream *Os)
{
    *Os << '{';
    for (const QString &s : L)
        *Os << " \"" << s.toStdString() << '"';
    *Os << " }";
}

class TTestHost : public TRunHost
{
  public:
    void LogMsg(const QString &AMsg) override
    {
        Lines.append(AMsg);
        if (OnLog)
            OnLog(AMsg);
    }
    void LogFailureMsg(const QString &AMsg) override
    {
        Failures.append(AMsg);
        LogMsg(AMsg);
    }
    QObject *Context() override { return &FContext; }
    QStringList Lines;
    QStringList Failures; // the lines that reported a failure, also in Lines
    // Called after each line is taken, so that a test may press "Stop" at a given line.
    std::function<void(const QString &)> OnLog;

  private:
    QObject FContext;
};

// A worker on the calling thread. With a simulated clock, waiting moves the clock on
// instead of sleeping, the whole wait at once, but never past a midnight: a day's change
// is always looked at. OnWait may press "Stop" or change the scene.
class TTestWorker : public TBWWorker
{
  public:
    explicit TTestWorker(TTestHost &Host) : TBWWorker(Host) {}

    void Simulate(const QDateTime &Start)
    {
        FNow = Start;
        SetClock([this] { return FNow; });
        Wait = [this](int Ms) {
            const QDateTime Midnight(FNow.date().addDays(1), QTime(0, 0), FNow.timeZone());
            FNow = std::min(FNow.addMSecs(Ms), Midnight);
            ++Wakes;
            if (OnWait)
                OnWait(FNow);
        };
    }
    void Advance(qint64 Secs) { FNow = FNow.addSecs(Secs); }
    QDateTime FNow;
    int Wakes = 0; // simulated waits so far
    std::function<void(const QDateTime &)> OnWait;
};

inline void WriteFile(const QString &Path, const QByteArray &Data)
{
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write test file " + Path.toStdString());
    f.write(Data);
}

inline QByteArray ReadFile(const QString &Path)
{
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

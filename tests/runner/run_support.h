// Helpers for runner tests: a host that collects log lines on the test's own thread, and
// a worker whose clock is simulated. Files and printing come from tests/support.
#pragma once

#include "runner/worker.h"
#include "support/files.h"
#include "support/qt_print.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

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
    void RunEvent(const TRunEvent &Event) override { Events.push_back(Event); }
    QObject *Context() override { return &FContext; }
    QStringList Lines;
    std::vector<TRunEvent> Events; // in the order they came, among the lines
    QStringList Failures;          // the lines that reported a failure, also in Lines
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

// Presses "Stop" when it is still alive after a minute, so that a wait that should have
// ended fails the test instead of hanging it.
class TStopGuard
{
  public:
    explicit TStopGuard(TRunHost &Host)
        : FThread([this, &Host](std::stop_token Stop) {
              std::unique_lock<std::mutex> lock(FLock);
              FWake.wait_for(lock, Stop, std::chrono::minutes(1), [] { return false; });
              if (!Stop.stop_requested())
                  Host.SetTerminated(true);
          })
    {
    }

  private:
    std::mutex FLock;
    std::condition_variable_any FWake;
    std::jthread FThread; // last: it uses the two above
};

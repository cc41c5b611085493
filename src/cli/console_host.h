// The headless runner's side of the relay: log lines go to standard output in the
// order the worker hands them over; when standard error is a terminal, a live status
// line (the latest status text, files stored, bytes read) is drawn there and cleared
// before every log line, so it never mixes into the log.
#pragma once

#include "runner/worker.h"

#include <QObject>
#include <QTimer>

#include <cstdio>

class TConsoleHost : public TRunHost
{
  public:
    // Log: where log lines go; Status: where the live status line goes, or null for none.
    TConsoleHost(FILE *Log, FILE *Status);
    ~TConsoleHost() override;

    void LogMsg(const QString &AMsg) override;
    // A batch goes out in one write, after the status line is cleared once.
    void LogLines(const std::vector<TLogLine> &Lines) override;
    QObject *Context() override { return &FContext; }

    // Starts and stops the 200 ms refresh of the status line (owner's thread).
    void StartStatusLine();
    void StopStatusLine();

    // True when the stream is a terminal.
    static bool IsTerminal(FILE *Stream);

  private:
    // Writes Text (lines each ending in a line feed) and makes Last's last line the status.
    void Write(const QByteArray &Text, const QString &Last);
    void DrawStatus();
    void ClearStatus();

    FILE *FLog;
    FILE *FStatus;
    QObject FContext;
    QTimer FTimer;
    bool FStatusShown = false;
};

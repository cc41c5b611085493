/*
 * Relays run output to the console: log text goes to the log stream in batches, and before each
 * write the status line is erased, then the last line written is handed to StatusMsg. A timer tied
 * to FContext redraws the status every 200 ms between StartStatusLine and StopStatusLine, from the
 * current status text, the stored-file count and the bytes read. FStatusShown records whether a
 * status line is on screen, so clearing writes nothing when none is.
 */
#include "cli/console_host.h"

#include "runner/shown_name.h"

#include <QLocale>

#include <unistd.h>

TConsoleHost::TConsoleHost(FILE *Log, FILE *Status) : FLog(Log), FStatus(Status)
{
    FTimer.setInterval(200);
    // With FContext as the connection's context, the redraw runs on FContext's thread and ends
    // when FContext is destroyed.
    QObject::connect(&FTimer, &QTimer::timeout, &FContext, [this] { DrawStatus(); });
}

TConsoleHost::~TConsoleHost()
{
    StopStatusLine();
}

bool TConsoleHost::IsTerminal(FILE *Stream)
{
    return Stream && isatty(fileno(Stream));
}

void TConsoleHost::LogMsg(const QString &AMsg)
{
    if (!AMsg.isEmpty())
        Write(AMsg.toUtf8() + '\n', AMsg);
}

void TConsoleHost::LogLines(const std::vector<TLogLine> &Lines)
{
    QByteArray text;
    QString last;
    for (const TLogLine &line : Lines) {
        // A progress line updates the progress even when it has no text; lines without text are
        // then skipped.
        if (line.Kind == TLogLine::lkProgress)
            SetProgress(line.Progress, line.Min, line.Max);
        if (line.Text.isEmpty())
            continue;
        text += line.Text.toUtf8() + '\n';
        last = line.Text;
    }
    if (!text.isEmpty())
        Write(text, last);
}

void TConsoleHost::Write(const QByteArray &Text, const QString &Last)
{
    ClearStatus();
    std::fwrite(Text.constData(), 1, size_t(Text.size()), FLog);
    std::fflush(FLog);
    // Only the part after the last line feed becomes the status: "a\nb" gives "b".
    const int lastLf = Last.lastIndexOf(QLatin1Char('\n'));
    StatusMsg(lastLf < 0 ? Last : Last.mid(lastLf + 1));
}

void TConsoleHost::StartStatusLine()
{
    if (FStatus)
        FTimer.start();
}

void TConsoleHost::StopStatusLine()
{
    FTimer.stop();
    ClearStatus();
}

void TConsoleHost::DrawStatus()
{
    if (!FStatus)
        return;
    const QString counters = QStringLiteral(" | %1 files, %2")
                                 .arg(StoredFiles())
                                 .arg(QLocale::c().formattedDataSize(BytesRead()));
    QString text = ShownName(CurrentStatus());
    // Keep the line on one row of a typical terminal.
    const int room = 100 - int(counters.size());
    if (text.size() > room)
        text = QStringLiteral("...") + text.right(room - 3);
    const QByteArray bytes = "\r\x1b[K" + (text + counters).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FStatus);
    std::fflush(FStatus);
    FStatusShown = true;
}

void TConsoleHost::ClearStatus()
{
    if (!FStatus || !FStatusShown)
        return;
    std::fputs("\r\x1b[K", FStatus);
    std::fflush(FStatus);
    FStatusShown = false;
}

/*
 * Builds a batch's closing line, where Stop outranks failed projects and failed projects outrank
 * an error outside any project. Also makes event copies whose strings are rebuilt from their
 * characters, so that no text buffer is shared across threads.
 */
#include "runner/run_events.h"

namespace
{

QString Own(const QString &Text)
{
    return QString(Text.constData(), Text.size());
}

} // namespace

QString TRunSummary::ClosingLine() const
{
    if (Stopped)
        return QStringLiteral("Stopped.");
    if (!Failed.isEmpty())
        return QStringLiteral("Completed with failures: %1 of %2 projects failed (%3).")
            .arg(Failed.size())
            .arg(Projects)
            .arg(Failed.join(QStringLiteral(", ")));
    if (!Error.isEmpty())
        return QStringLiteral("Failed.");
    return QStringLiteral("Completed.");
}

TRunEvent TRunEvent::OwnCopy() const
{
    TRunEvent Copy = *this;
    Copy.Project = Own(Project);
    Copy.Reason = Own(Reason);
    Copy.Summary.Error = Own(Summary.Error);
    Copy.Summary.Failed.clear();
    for (const QString &Name : Summary.Failed)
        Copy.Summary.Failed.append(Own(Name));
    return Copy;
}

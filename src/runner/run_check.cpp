/*
 * Applies the start rules in a fixed order and returns the first refusal it meets, so the user
 * sees one message at a time. The first refusal is a batch with no checked visible project, then a
 * missing output folder; a command-line run passes once it has an output folder. A batch then
 * needs a schedule whose texts parse, a valid time of day for EveryDay, a non-negative interval
 * for MinutesPeriod, and no checked visible project with an unreadable password.
 */
#include "runner/run_check.h"

#include "records/zip_project.h"
#include "runner/project_run.h"
#include "runner/schedule.h"

#include <QTime>

namespace
{

TRunCheck Refuse(TRunCheck::TRefusal Refusal, const QString &Message)
{
    TRunCheck check;
    check.Refusal = Refusal;
    check.Message = Message;
    return check;
}

} // namespace

TRunCheck CheckRunStart(const TZIPProjectList &Projects, const TRunRequest &Request)
{
    using R = TRunCheck::TRefusal;
    const bool batch = !Request.Names;
    if (batch && Projects.CheckedVisibleCount() == 0)
        return Refuse(R::NoProject, QStringLiteral("Please, check one or more projects."));
    if (Request.OutDir.isEmpty())
        return Refuse(R::NoOutputFolder, QStringLiteral("Please, enter Output Folder"));
    if (!batch)
        return {};

    QString error;
    const std::optional<TSchedule> schedule =
        ScheduleFrom(Request.Period, Request.HTime, Request.MTime, Request.Minutes, error);
    if (!schedule)
        return Refuse(R::NotANumber, error);
    // QTime(h, m) is invalid when the hour is outside 0-23 or the minute outside 0-59, so 24:00 is
    // refused here.
    if (schedule->Period == TExportPeriod::EveryDay &&
        !QTime(schedule->DayHour, schedule->DayMinute).isValid())
        return Refuse(R::NoSuchTime, NoSuchTimeMessage(schedule->DayHour, schedule->DayMinute));
    if (schedule->Period == TExportPeriod::MinutesPeriod && schedule->MinutesPeriod < 0)
        return Refuse(
            R::NegativeInterval,
            QStringLiteral("%1 is not a valid number of minutes.").arg(schedule->MinutesPeriod));
    for (int i = 0; i < Projects.VisibleCount(); ++i) {
        const TZIPProject *project = Projects.GetVisibleProject(i);
        if (project->Checked() && project->PasswordUnavailable())
            return Refuse(R::PasswordUnreadable, UnreadablePasswordMessage(project->ProjectName()));
    }
    TRunCheck check;
    check.Schedule = *schedule;
    return check;
}

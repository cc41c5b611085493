/*
 * Converts between the stored captions of the schedule options and TExportPeriod, and builds a
 * TSchedule from the texts typed for a period, reporting in Error the first text that is not an
 * integer.
 */
#include "records/run_schedule.h"

namespace
{

bool ToInt(const QString &Text, int &Value, QString &Error)
{
    bool Ok = false;
    // Surrounding blanks are trimmed before parsing, so " 7 " gives 7; an empty or blank text
    // fails.
    Value = Text.trimmed().toInt(&Ok);
    if (!Ok)
        Error = QStringLiteral("'%1' is not a valid integer value").arg(Text);
    return Ok;
}

} // namespace

std::optional<TExportPeriod> ExportPeriodOf(const QString &Caption)
{
    if (Caption == ExportPeriodEveryDay)
        return TExportPeriod::EveryDay;
    if (Caption == ExportPeriodEvery)
        return TExportPeriod::MinutesPeriod;
    if (Caption == ExportPeriodNow)
        return TExportPeriod::Now;
    return std::nullopt;
}

QString ExportPeriodCaption(TExportPeriod Period)
{
    // Now and any value outside the three enumerators both fall through to the Now caption.
    switch (Period) {
    case TExportPeriod::EveryDay:
        return ExportPeriodEveryDay;
    case TExportPeriod::MinutesPeriod:
        return ExportPeriodEvery;
    case TExportPeriod::Now:
        break;
    }
    return ExportPeriodNow;
}

std::optional<TSchedule> ScheduleFrom(TExportPeriod Period, const QString &HTime,
                                      const QString &MTime, const QString &Minutes, QString &Error)
{
    TSchedule Schedule;
    Schedule.Period = Period;
    switch (Period) {
    case TExportPeriod::EveryDay:
        // The hour is parsed first; when it fails the minute is not parsed, so Error names the
        // hour text.
        if (!ToInt(HTime, Schedule.DayHour, Error) || !ToInt(MTime, Schedule.DayMinute, Error))
            return std::nullopt;
        break;
    case TExportPeriod::MinutesPeriod:
        if (!ToInt(Minutes, Schedule.MinutesPeriod, Error))
            return std::nullopt;
        break;
    case TExportPeriod::Now:
        break;
    }
    return Schedule;
}

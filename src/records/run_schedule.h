// The schedule of batch runs as the program uses it: a period and numbers. Its text
// forms (the option captions stored as "ExportPeriod", the hour, minute and interval as
// typed) are converted here, once, where the settings file is read and written and where
// a run is started.
// Thread: any; no shared state.
#pragma once

#include <QString>

#include <optional>

enum class TExportPeriod { EveryDay, MinutesPeriod, Now };

// The captions of the schedule options; each is the stored value of "ExportPeriod".
inline const QString ExportPeriodEveryDay = QStringLiteral("Every day");
inline const QString ExportPeriodEvery = QStringLiteral("Every");
inline const QString ExportPeriodNow = QStringLiteral("Now");

// The period whose caption equals Caption exactly (letter case included); nullopt for
// any other text.
std::optional<TExportPeriod> ExportPeriodOf(const QString &Caption);
QString ExportPeriodCaption(TExportPeriod Period);

struct TSchedule {
    TExportPeriod Period = TExportPeriod::Now;
    int DayHour = 0, DayMinute = 0; // the time of day of EveryDay
    int MinutesPeriod = 0;          // the interval of MinutesPeriod
};

// The schedule of Period from the texts as typed; only the texts Period uses are read
// (surrounding blanks allowed). On a text that is not an integer, returns nullopt and
// sets Error to "'TEXT' is not a valid integer value". Whether the numbers form a time
// of day is the schedule loop's to check.
std::optional<TSchedule> ScheduleFrom(TExportPeriod Period, const QString &HTime,
                                      const QString &MTime, const QString &Minutes, QString &Error);

// The schedule's text forms: the stored captions and the numbers as typed.
#include "records/run_schedule.h"
#include "support/table_rows.h"

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;

// Each of the three periods goes to its caption and back. For any text that is not an exact
// caption, ExportPeriodOf returns an empty optional.
TEST(ExportPeriodCaption, EveryPeriodGoesToItsCaptionAndBack)
{
    for (TExportPeriod Period :
         {TExportPeriod::EveryDay, TExportPeriod::MinutesPeriod, TExportPeriod::Now})
        EXPECT_EQ(ExportPeriodOf(ExportPeriodCaption(Period)), Period);
    // Only the exact caption names a period: a stored text in other letter case, or a
    // caption of no option, leaves the choice to the caller.
    for (const char *Other : {"every day", "NOW", "Every day ", "Weekly", ""})
        EXPECT_FALSE(ExportPeriodOf(QString::fromUtf8(Other))) << Other;
}

// One parameterised row holds the period, the typed hour, minute and interval texts, the expected
// schedule, and the expected error text when the input is refused.
struct ScheduleCase {
    const char *Name;
    TExportPeriod Period;
    const char *HTime, *MTime, *Minutes;
    std::optional<TSchedule> Expected; // nullopt: refused
    const char *Error;
};

class ScheduleFromTexts : public ::testing::TestWithParam<ScheduleCase>
{
};

// ScheduleFrom reads only the texts its period needs. EveryDay reads the hour and the minute and
// ignores the interval. MinutesPeriod reads only the interval. Now reads nothing and gives a
// default TSchedule. Blanks around a number are trimmed, while empty or decimal text is refused
// with a message that quotes it.
TEST_P(ScheduleFromTexts, ReadsOnlyTheTextsOfItsPeriod)
{
    const ScheduleCase &C = GetParam();
    QString Error;
    const std::optional<TSchedule> S =
        ScheduleFrom(C.Period, QString::fromUtf8(C.HTime), QString::fromUtf8(C.MTime),
                     QString::fromUtf8(C.Minutes), Error);
    // Presence is compared first, and the error text is streamed with it, so a row refused by
    // mistake shows why.
    ASSERT_EQ(S.has_value(), C.Expected.has_value()) << Error.toStdString();
    if (S) {
        EXPECT_EQ(S->Period, C.Expected->Period);
        EXPECT_EQ(S->DayHour, C.Expected->DayHour);
        EXPECT_EQ(S->DayMinute, C.Expected->DayMinute);
        EXPECT_EQ(S->MinutesPeriod, C.Expected->MinutesPeriod);
    } else {
        EXPECT_EQ(Error, QString::fromUtf8(C.Error));
    }
}

const ScheduleCase ScheduleCases[] = {
    {"DailyTime", TExportPeriod::EveryDay, "07", "30", "x",
     TSchedule{TExportPeriod::EveryDay, 7, 30, 0}, ""},
    {"BlanksAroundNumbers", TExportPeriod::EveryDay, " 7 ", "5", "",
     TSchedule{TExportPeriod::EveryDay, 7, 5, 0}, ""},
    {"DailyBadHour", TExportPeriod::EveryDay, "ten", "00", "10", std::nullopt,
     "'ten' is not a valid integer value"},
    {"DailyBadMinute", TExportPeriod::EveryDay, "10", "", "10", std::nullopt,
     "'' is not a valid integer value"},
    {"Interval", TExportPeriod::MinutesPeriod, "x", "y", "15",
     TSchedule{TExportPeriod::MinutesPeriod, 0, 0, 15}, ""},
    {"BadInterval", TExportPeriod::MinutesPeriod, "00", "00", "1.5", std::nullopt,
     "'1.5' is not a valid integer value"},
    {"NowReadsNothing", TExportPeriod::Now, "x", "y", "z", TSchedule{}, ""},
};

INSTANTIATE_TEST_SUITE_P(Texts, ScheduleFromTexts, ::testing::ValuesIn(ScheduleCases),
                         TableRows::RowName);

} // namespace

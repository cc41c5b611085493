/*
 * Checks the date filter of a list of ZIP entries, how the list saves and loads, and how it
 * handles files. One set of tests turns filter names and file dates into text and back. Another
 * takes rows of a fixed today, a filter and an entry date, and checks whether each entry shows.
 * The list tests build entries with Entry, set today and a filter, and then compare the visible
 * view (VisibleNames) with the stored order (Names). Today must be set before loading or
 * filtering, because visibility is decided when the filter is applied and when entries are added
 * or loaded.
 */
#include "records/out_zip_file.h"
#include "records/state_text.h"
#include "settings/file_error.h"
#include "support/expect_error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Every saved key starts with this text. The count is written as "ZIPListN" and the fields of the
// first entry as "ZIPList[1].ProjectName".
const QString Prefix = QStringLiteral("ZIPList");

// The date is passed as text, so rows can also hold text that is no date. The file name is always
// the project name plus ".zip". Checked and ZIPFolder keep their defaults, which is why a saved
// entry shows Checked=0.
std::unique_ptr<TOutZIPFile> Entry(const QString &Name, const QString &Date)
{
    auto F = std::make_unique<TOutZIPFile>();
    F->SetProjectName(Name);
    F->SetFileName(Name + ".zip");
    F->SetFileDate(Date);
    return F;
}

// Reads the visible view, whose order is the order in which entries became shown, not the order in
// which they were added.
QStringList VisibleNames(const TOutZIPFileList &List)
{
    QStringList Result;
    for (int I = 0; I < List.VisibleCount(); ++I)
        Result << List.GetVisibleFile(I)->ProjectName();
    return Result;
}

// Reads the stored order, hidden entries included.
QStringList Names(const TOutZIPFileList &List)
{
    QStringList Result;
    for (int I = 0; I < List.Count(); ++I)
        Result << List.GetZIPFile(I)->ProjectName();
    return Result;
}

} // namespace

// The nine stored names map to the enum values 0 to 8 in both directions. Every valid input gives
// its own value, so the fallback dfThisYear never shows up. Any other text or index returns the
// second argument unchanged.
TEST(DateFilterNames, Conversions)
{
    const QStringList Stored = {"dfNone",          "dfToday",        "dfYesterday",
                                "dfThisWeek",      "dfPreviousWeek", "dfThisMonth",
                                "dfPreviousMonth", "dfThisYear",     "dfPreviousYear"};
    for (int I = 0; I < Stored.size(); ++I) {
        EXPECT_EQ(DateFilterToStr(TDateFilter(I)), Stored[I]);
        EXPECT_EQ(StrToDateFilter(Stored[I], dfThisYear), TDateFilter(I));
        EXPECT_EQ(IntToDateFilter(I, dfThisYear), TDateFilter(I));
    }
    // Differs from "dfToday" only in letter case, and that alone is enough to get the fallback.
    EXPECT_EQ(StrToDateFilter("dftoday", dfNone), dfNone) << "letter case counts";
    // A trailing blank is not trimmed, so the fallback dfThisWeek comes back.
    EXPECT_EQ(StrToDateFilter("dfToday ", dfThisWeek), dfThisWeek);
    EXPECT_EQ(StrToDateFilter("", dfNone), dfNone);
    EXPECT_EQ(IntToDateFilter(-1, dfNone), dfNone);
    // 9 is one past dfPreviousYear (index 8), so the fallback dfToday is returned.
    EXPECT_EQ(IntToDateFilter(9, dfToday), dfToday);
}

// Dates are written as yyyy-MM-dd. On reading, a time may follow the date after a space or a "T".
// Other separators, unpadded fields, a day that does not exist (30 February) and trailing letters
// all give an invalid QDate.
TEST(DateFilterNames, FileDateIsIso)
{
    EXPECT_EQ(FileDateToStr(QDate(2026, 1, 2)), "2026-01-02");
    EXPECT_EQ(StrToFileDate("2026-01-02"), QDate(2026, 1, 2));
    EXPECT_EQ(StrToFileDate("2026-01-02 10:30"), QDate(2026, 1, 2));
    EXPECT_EQ(StrToFileDate("2026-01-02T10:30:00"), QDate(2026, 1, 2));
    for (const char *Bad :
         {"", "02.01.2026", "01/02/2026", "2026-1-2", "2026-02-30", "2026-01-02x", "garbage!!!!"})
        EXPECT_FALSE(StrToFileDate(Bad).isValid()) << Bad;
}

// Each row: today, the filter, an entry's date, whether it shows.
TEST(DateFilterPeriods, Table)
{
    struct Row {
        const char *Name;
        QDate Today;
        TDateFilter Filter;
        QString FileDate;
        bool Shown;
    };
    // Friday 2 January 2026 lies in January and in ISO week 1, so it tests how months and weeks
    // roll over the year. Wednesday 15 July 2026 lies in a week from Monday 13 to Sunday 19 July.
    const QDate Fri2Jan26(2026, 1, 2), Wed15Jul26(2026, 7, 15);
    const std::vector<Row> Rows = {
        {"all data shows any date", Wed15Jul26, dfNone, "1999-01-01", true},
        {"all data shows text that is no date", Wed15Jul26, dfNone, "yesterday-ish", true},
        {"today: same day", Wed15Jul26, dfToday, "2026-07-15", true},
        {"today: with a time after the date", Wed15Jul26, dfToday, "2026-07-15 23:59", true},
        {"today: the day before", Wed15Jul26, dfToday, "2026-07-14", false},
        {"yesterday: the day before", Wed15Jul26, dfYesterday, "2026-07-14", true},
        {"yesterday: across the year", Fri2Jan26, dfYesterday, "2026-01-01", true},
        {"yesterday: 1 Jan looks back to 31 Dec", QDate(2026, 1, 1), dfYesterday, "2025-12-31",
         true},
        {"yesterday: today is not", Wed15Jul26, dfYesterday, "2026-07-15", false},
        {"this week: Monday of the week", Wed15Jul26, dfThisWeek, "2026-07-13", true},
        {"this week: Sunday of the week", Wed15Jul26, dfThisWeek, "2026-07-19", true},
        {"this week: Sunday before", Wed15Jul26, dfThisWeek, "2026-07-12", false},
        {"this week: same week a year earlier", Wed15Jul26, dfThisWeek, "2025-07-16", false},
        {"previous week: its Monday", Wed15Jul26, dfPreviousWeek, "2026-07-06", true},
        {"previous week: its Sunday", Wed15Jul26, dfPreviousWeek, "2026-07-12", true},
        {"previous week: this Monday is not", Wed15Jul26, dfPreviousWeek, "2026-07-13", false},
        {"previous week: two weeks back is not", Wed15Jul26, dfPreviousWeek, "2026-07-05", false},
        // Today in ISO week 1 of 2026, which began on Monday 29 December 2025.
        {"week 1: previous week is week 52 of 2025 (22 Dec)", Fri2Jan26, dfPreviousWeek,
         "2025-12-22", true},
        {"week 1: previous week is week 52 of 2025 (28 Dec)", Fri2Jan26, dfPreviousWeek,
         "2025-12-28", true},
        {"week 1: 21 Dec is two weeks back", Fri2Jan26, dfPreviousWeek, "2025-12-21", false},
        {"week 1: 29 Dec is this week, not the previous", Fri2Jan26, dfPreviousWeek, "2025-12-29",
         false},
        {"week 1: 29 Dec is this week", Fri2Jan26, dfThisWeek, "2025-12-29", true},
        {"week 1: 31 Dec is this week", Fri2Jan26, dfThisWeek, "2025-12-31", true},
        {"week 1: 28 Dec is not this week", Fri2Jan26, dfThisWeek, "2025-12-28", false},
        // 1 January 2027 lies in ISO week 53 of 2026.
        {"week 53: 28 Dec 2026 is this week", QDate(2027, 1, 1), dfThisWeek, "2026-12-28", true},
        {"week 53: 21 Dec 2026 is the previous week", QDate(2027, 1, 1), dfPreviousWeek,
         "2026-12-21", true},
        // Monday 30 December 2024 lies in ISO week 1 of 2025.
        {"week 1 in December: 23 Dec is the previous week", QDate(2024, 12, 30), dfPreviousWeek,
         "2024-12-23", true},
        {"week 1 in December: 1 Jan is this week", QDate(2024, 12, 30), dfThisWeek, "2025-01-01",
         true},
        {"this month: first day", Wed15Jul26, dfThisMonth, "2026-07-01", true},
        {"this month: same month last year", Wed15Jul26, dfThisMonth, "2025-07-15", false},
        {"previous month: June", Wed15Jul26, dfPreviousMonth, "2026-06-30", true},
        {"previous month: May", Wed15Jul26, dfPreviousMonth, "2026-05-31", false},
        {"previous month in January: December before", Fri2Jan26, dfPreviousMonth, "2025-12-01",
         true},
        {"previous month in January: December two years back", Fri2Jan26, dfPreviousMonth,
         "2024-12-01", false},
        {"previous month in January: this January", Fri2Jan26, dfPreviousMonth, "2026-01-01",
         false},
        {"this year: 1 Jan", Wed15Jul26, dfThisYear, "2026-01-01", true},
        {"this year: 31 Dec before", Wed15Jul26, dfThisYear, "2025-12-31", false},
        {"previous year: 31 Dec before", Wed15Jul26, dfPreviousYear, "2025-12-31", true},
        {"previous year: two years back", Wed15Jul26, dfPreviousYear, "2024-07-15", false},
        {"a text that is no date shows in no period", Wed15Jul26, dfThisYear, "15.07.2026", false},
        {"an empty date shows in no period", Wed15Jul26, dfPreviousYear, "", false},
    };
    // Each row gets a fresh list, so neither today nor the filter carries over to the next row.
    // MatchesDateFilter judges an entry that was never added to the list. For example, today 15
    // July with dfPreviousWeek accepts 6 to 12 July and refuses 13 July.
    for (const Row &R : Rows) {
        TOutZIPFileList List;
        List.SetToday(R.Today);
        List.SetDateFilter(R.Filter);
        TOutZIPFile F;
        F.SetFileDate(R.FileDate);
        EXPECT_EQ(List.MatchesDateFilter(F), R.Shown) << R.Name;
    }
}

// The filter line comes first, then the count, then each entry's keys, numbered from 1 in a fixed
// field order. A field with no value, such as Version here, gets no line. Visible=1 follows from
// the default filter dfNone.
TEST(OutZIPFileKeys, WritesInOrderAndLeavesOutEmptyValues)
{
    TOutZIPFileList List;
    List.AddFile(Entry("Docs", "2026-01-02"));
    List.GetZIPFile(0)->SetZIPFolder("/out");
    auto Out = ListOf({});
    List.SaveToList(*Out, Prefix);
    EXPECT_EQ(Out->Lines(), QStringList({
                                "ZIPListDateFilter=dfNone",
                                "ZIPListN=1",
                                "ZIPList[1].ProjectName=Docs",
                                "ZIPList[1].FileName=Docs.zip",
                                "ZIPList[1].ZIPFolder=/out",
                                "ZIPList[1].FileDate=2026-01-02",
                                "ZIPList[1].Checked=0",
                                "ZIPList[1].Visible=1",
                            }));
}

// The stored count says 4, but entry 1 has no ProjectName and is dropped, leaving three entries.
// The stored Visible value is ignored: with dfToday and today set to 2 January 2026, only Fresh
// shows. Saving numbers the entries again from 1, so ZIPListN becomes 3, Stale moves to [1] with
// Visible=0, and Fresh moves to [2] with Visible=1.
TEST(OutZIPFileKeys, LoadingRules)
{
    auto In = ListOf({
        "ZIPListDateFilter=dfToday",
        "ZIPListN=4",
        "ZIPList[1].Version=1.0", // no project name: skipped
        "ZIPList[2].ProjectName=Stale",
        "ZIPList[2].FileDate=2020-01-01",
        "ZIPList[2].Checked=1",
        "ZIPList[3].ProjectName=Fresh",
        "ZIPList[3].FileDate=2026-01-02",
        "ZIPList[3].Visible=0",
        "ZIPList[3].Checked=yes",
        "ZIPList[4].ProjectName=Undated",
        "ZIPList[4].FileDate=not a date",
    });
    TOutZIPFileList List;
    // Today has to be set before loading, because the filter read from the text decides visibility
    // during the load.
    List.SetToday(QDate(2026, 1, 2));
    List.LoadFromList(*In, Prefix);
    EXPECT_EQ(List.DateFilter(), dfToday);
    EXPECT_EQ(Names(List), QStringList({"Stale", "Fresh", "Undated"}));
    EXPECT_EQ(VisibleNames(List), QStringList({"Fresh"}))
        << "the filter decides, not the stored Visible";
    // Stale is hidden by the filter, yet its stored Checked=1 survives the load.
    EXPECT_TRUE(List.GetZIPFile(0)->Checked())
        << "a hidden entry read from the file keeps its mark";
    // Entry 1 is Fresh. Its "yes" is not exactly "1", so it stays unchecked.
    EXPECT_FALSE(List.GetZIPFile(1)->Checked()) << "only exact 1 checks";

    auto Out = ListOf({});
    List.SaveToList(*Out, Prefix);
    EXPECT_EQ(Out->GetValue("ZIPListN"), "3");
    EXPECT_EQ(Out->GetValue("ZIPList[1].ProjectName"), "Stale");
    EXPECT_EQ(Out->GetValue("ZIPList[1].Visible"), "0");
    EXPECT_EQ(Out->GetValue("ZIPList[2].Visible"), "1");

    // Stale and Undated become visible only now, so they go behind Fresh in stored order.
    List.SetDateFilter(dfNone);
    EXPECT_EQ(VisibleNames(List), QStringList({"Fresh", "Stale", "Undated"}));
}

// A filter text in the wrong letter case, an empty one and a bare number all give dfNone, since
// numbers are not read as an index. The count "x" cannot be read, so no entry loads, even though
// entry 1 has a ProjectName.
TEST(OutZIPFileKeys, UnknownFilterAndUnreadableCount)
{
    for (const char *Filter : {"dftoday", "", "3"}) {
        TOutZIPFileList List;
        List.LoadFromList(*ListOf({QString("ZIPListDateFilter=") + Filter, "ZIPListN=x",
                                   "ZIPList[1].ProjectName=A"}),
                          Prefix);
        EXPECT_EQ(List.DateFilter(), dfNone) << Filter;
        EXPECT_EQ(List.Count(), 0) << Filter;
    }
    TOutZIPFileList List;
    // A count at the int maximum still reaches the entry with that same number.
    List.LoadFromList(*ListOf({"ZIPListN=2147483647", "ZIPList[2147483647].ProjectName=Far"}),
                      Prefix);
    EXPECT_EQ(Names(List), QStringList{"Far"});
}

// The visible order records when each entry became shown. Under dfToday it is Today1, Today2.
// Switching to dfNone appends Old and Older behind them in stored order. dfThisYear then drops
// Older and keeps the others in place.
TEST(OutZIPFileList, SwitchingFiltersOrdersVisibleByWhenShown)
{
    TOutZIPFileList List;
    List.SetToday(QDate(2026, 7, 15));
    List.AddFile(Entry("Old", "2026-07-01"));
    List.AddFile(Entry("Today1", "2026-07-15"));
    List.AddFile(Entry("Older", "2025-01-01"));
    List.AddFile(Entry("Today2", "2026-07-15"));
    List.SetDateFilter(dfToday);
    EXPECT_EQ(VisibleNames(List), QStringList({"Today1", "Today2"}));
    List.GetZIPFile(0)->SetChecked(true); // hidden yet checked: not possible through the page,
    List.GetZIPFile(1)->SetChecked(true); // but the data allows it
    List.SetDateFilter(dfNone);
    EXPECT_EQ(VisibleNames(List), QStringList({"Today1", "Today2", "Old", "Older"}));
    List.SetDateFilter(dfThisYear);
    EXPECT_EQ(VisibleNames(List), QStringList({"Today1", "Today2", "Old"}));

    // A new entry follows the filter in force.
    EXPECT_EQ(List.AddFile(Entry("Ancient", "2000-01-01")), 4);
    // AddFile returns the index in the stored order. A date in 2000 fails dfThisYear, so the new
    // entry starts hidden and the visible count stays at 3.
    EXPECT_FALSE(List.GetZIPFile(4)->Visible());
    EXPECT_EQ(List.VisibleCount(), 3);
}

// Applying a filter unchecks the entries it hides. UnCheckAll and RemoveCheckedVisible act only on
// visible entries, while Clear empties everything.
TEST(OutZIPFileList, HidingUnchecksAndRemovalRespectsTheFilter)
{
    TOutZIPFileList List;
    List.SetToday(QDate(2026, 7, 15));
    List.AddFile(Entry("A", "2026-07-15"));
    List.AddFile(Entry("B", "2026-01-01"));
    List.AddFile(Entry("C", "2026-07-15"));
    List.CheckAll();
    // Under the default dfNone all three entries are visible, so CheckAll marks all three.
    EXPECT_EQ(List.CheckedCount(), 3);
    List.SetDateFilter(dfToday);
    EXPECT_FALSE(List.GetZIPFile(1)->Checked()) << "hidden by the filter, so unchecked";
    EXPECT_EQ(List.CheckedVisibleCount(), 2);

    // B is hidden and checked directly here, to show that UnCheckAll leaves it alone.
    List.GetZIPFile(1)->SetChecked(true);
    List.UnCheckAll();
    EXPECT_TRUE(List.GetZIPFile(1)->Checked()) << "UnCheckAll leaves hidden entries";
    List.CheckAll();
    List.RemoveCheckedVisible();
    EXPECT_EQ(Names(List), QStringList({"B"})) << "a checked entry the filter hides stays";
    EXPECT_EQ(List.VisibleCount(), 0);

    // RemoveFile takes the entry pointer that GetZIPFile returns. It removes the one entry left,
    // B, which is hidden.
    List.RemoveFile(List.GetZIPFile(0));
    EXPECT_EQ(List.Count(), 0);
    List.AddFile(Entry("D", "2020-01-01"));
    // D's date in 2020 is not today, so D is hidden when Clear runs.
    List.Clear();
    EXPECT_EQ(List.Count(), 0) << "Clear removes hidden entries too";
}

// The saved file starts with the UTF-8 byte order mark and uses CRLF line ends. A failed load
// returns false and leaves the entries already loaded in place. A save into a directory that does
// not exist raises EFileError, and its message names the path.
TEST(OutZIPFileList, FileRoundTripAndErrors)
{
    QTemporaryDir Dir;
    const QString File = Dir.filePath("ziplist.txt");
    TOutZIPFileList List;
    List.AddFile(Entry("Docs", "2026-01-02"));
    List.SetDateFilter(dfThisWeek);
    List.SaveToFile(File, Prefix);
    EXPECT_TRUE(
        ReadFile(File).startsWith("\xEF\xBB\xBFZIPListDateFilter=dfThisWeek\r\nZIPListN=1\r\n"));

    TOutZIPFileList Back;
    // Today matches the entry's date, so dfThisWeek shows it after the load.
    Back.SetToday(QDate(2026, 1, 2));
    ASSERT_TRUE(Back.LoadFromFile(File, Prefix));
    EXPECT_EQ(Back.DateFilter(), dfThisWeek);
    EXPECT_EQ(VisibleNames(Back), QStringList{"Docs"});

    EXPECT_FALSE(Back.LoadFromFile(Dir.filePath("absent.txt"), Prefix));
    // The failed load of absent.txt kept the one entry that was loaded before.
    EXPECT_EQ(Back.Count(), 1);
    const QString Message = ErrorMessage<EFileError>(
        [&] { List.SaveToFile(Dir.filePath("no/such/ziplist.txt"), Prefix); });
    EXPECT_TRUE(Message.contains("no/such/ziplist.txt")) << Message.toStdString();
}

/*
 * Maps date filters to and from their stored names, reads and writes register dates, and loads and
 * saves register entries as keyed fields. The register list keeps each entry's visibility in step
 * with the date filter: it is set when an entry is added, and recomputed for every entry inside a
 * reset scope when the filter changes. Entries of exactly TOutZIPFile's size are allocated from
 * one shared block pool.
 */
#include "records/out_zip_file.h"

#include "records/register_file.h"
#include "records/state_keys.h"
#include "settings/block_pool.h"
#include "settings/hashed_string_list.h"

#include <array>

namespace
{

// The position of each name is the TDateFilter value it stands for; all three conversions below
// index by it.
const std::array<const char *, 9> FilterNames = {
    "dfNone",      "dfToday",         "dfYesterday", "dfThisWeek",    "dfPreviousWeek",
    "dfThisMonth", "dfPreviousMonth", "dfThisYear",  "dfPreviousYear"};

// The ISO 8601 week a date lies in, as (week-numbering year, week).
std::pair<int, int> IsoWeek(const QDate &Date)
{
    int Year = 0;
    // The week-numbering year can differ from Date.year(): 29 December 2025 lies in week 1 of
    // 2026.
    const int Week = Date.weekNumber(&Year);
    return {Year, Week};
}

} // namespace

QString DateFilterToStr(TDateFilter Value)
{
    // at() throws std::out_of_range for a value outside the nine names.
    return QLatin1String(FilterNames.at(size_t(Value)));
}

TDateFilter StrToDateFilter(const QString &Text, TDateFilter Default)
{
    // Case-sensitive exact match; any unknown text gives Default.
    for (size_t I = 0; I < FilterNames.size(); ++I)
        if (Text == QLatin1String(FilterNames[I]))
            return TDateFilter(I);
    return Default;
}

TDateFilter IntToDateFilter(int Ordinal, TDateFilter Default)
{
    return Ordinal >= 0 && Ordinal < int(FilterNames.size()) ? TDateFilter(Ordinal) : Default;
}

QString FileDateToStr(const QDate &Date)
{
    return Date.isValid() ? Date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QDate StrToFileDate(const QString &Text)
{
    // Accepts exactly ten characters, or ten followed by a space or 'T' and anything:
    // "2025-03-04T10:00" gives 4 March 2025, while "2025-03-04x" and any shorter text give an
    // invalid date.
    if (Text.size() < 10 ||
        (Text.size() > 10 && Text.at(10) != QLatin1Char(' ') && Text.at(10) != QLatin1Char('T')))
        return QDate();
    return QDate::fromString(Text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// ---------------------------------------------------------------- TOutZIPFile

namespace
{

// The keys of an entry, in the order they are written.
enum { rkProjectName, rkVersion, rkFileName, rkZIPFolder, rkFileDate, rkChecked, rkVisible };

} // namespace

// The names' order must match the rk enum, which LoadFromKeys uses as field indices.
TRecordSchema RegisterSchema(const QString &Prefix, bool Numbered)
{
    return {Prefix,
            Numbered,
            {QLatin1StringView("ProjectName"), QLatin1StringView("Version"),
             QLatin1StringView("FileName"), QLatin1StringView("ZIPFolder"),
             QLatin1StringView("FileDate"), QLatin1StringView("Checked"),
             QLatin1StringView("Visible")},
            {}};
}

bool TOutZIPFile::LoadFromList(const TVHashedStringList &List, const QString &P)
{
    // Only the first record counts; false when there is none or its project name is empty.
    const TStateKeys Keys = TStateKeys::FromLines(RegisterSchema(P, false), List.Lines());
    return !Keys.Records().empty() && LoadFromKeys(Keys, Keys.Records().front());
}

namespace
{

TBlockPool &EntryPool()
{
    // Never destroyed: entries held by other static objects may go after it.
    static TBlockPool *const Pool = new TBlockPool(sizeof(TOutZIPFile));
    return *Pool;
}

} // namespace

void *TOutZIPFile::operator new(size_t Size)
{
    // Only requests of exactly an entry's size use the pool; any other size goes to the global
    // allocator, and delete tests the same size so each block returns where it came from.
    return Size == sizeof(TOutZIPFile) ? EntryPool().Take() : ::operator new(Size);
}

void TOutZIPFile::operator delete(void *Entry, size_t Size) noexcept
{
    if (Size == sizeof(TOutZIPFile))
        EntryPool().Give(Entry);
    else
        ::operator delete(Entry);
}

bool TOutZIPFile::LoadFromKeys(const TStateKeys &Keys, const TStateKeys::TRecord &Record)
{
    auto Value = [&](int Field) { return Keys.Field(Record, Field); };
    FProjectName = Value(rkProjectName);
    // A record without a project name is rejected, and the entry's other fields are left as they
    // were.
    if (FProjectName.isEmpty())
        return false;
    FVersion = Value(rkVersion);
    FFileName = Value(rkFileName);
    FZIPFolder = Value(rkZIPFolder);
    FFileDate = Value(rkFileDate);
    FChecked = StrIsOne(Value(rkChecked));
    FVisible = StrIsOne(Value(rkVisible));
    return true;
}

void TOutZIPFile::SaveToList(TVHashedStringList &List, const QString &P) const
{
    TKeySink Sink(List, false);
    SaveToKeys(Sink, P);
}

void TOutZIPFile::SaveToKeys(TKeySink &Sink, const QString &P) const
{
    // Keys are written in the schema's order.
    auto Put = [&](const char *Key, const QString &V) { Sink.Put(P, QLatin1StringView(Key), V); };
    Put("ProjectName", FProjectName);
    Put("Version", FVersion);
    Put("FileName", FFileName);
    Put("ZIPFolder", FZIPFolder);
    Put("FileDate", FFileDate);
    Put("Checked", BoolToStr(FChecked));
    Put("Visible", BoolToStr(FVisible));
}

// ---------------------------------------------------------------- TOutZIPFileList

TOutZIPFileList::~TOutZIPFileList() = default;

QDate TOutZIPFileList::Today() const
{
    // A set FToday stands in for the current date in every date-filter test.
    return FToday.isValid() ? FToday : QDate::currentDate();
}

int TOutZIPFileList::AddFile(std::unique_ptr<TOutZIPFile> ZIPFile)
{
    // Null adds nothing and gives -1; the Visible value read from the file is overwritten by the
    // current filter's verdict.
    if (!ZIPFile)
        return -1;
    ZIPFile->FVisible = MatchesDateFilter(*ZIPFile);
    return FFiles.Add(std::move(ZIPFile));
}

bool TOutZIPFileList::MatchesDateFilter(const TOutZIPFile &ZIPFile) const
{
    if (FDateFilter == dfNone)
        return true;
    QDate D = StrToFileDate(ZIPFile.FFileDate);
    if (!D.isValid())
        D = QDate(1899, 12, 30); // takes part in no period
    const QDate T = Today();
    switch (FDateFilter) {
    case dfNone:
        return true;
    case dfToday:
        return D == T;
    case dfYesterday:
        return D == T.addDays(-1);
    // Weeks are ISO 8601 weeks compared as a whole, week-numbering year included, so
    // that the days of a week that spans the turn of the year count as one week: on
    // 2 January 2026 "this week" holds 29 December 2025 to 4 January 2026, and
    // "previous week" is 22 to 28 December 2025.
    case dfThisWeek:
        return IsoWeek(D) == IsoWeek(T);
    case dfPreviousWeek:
        return IsoWeek(D) == IsoWeek(T.addDays(-7));
    case dfThisMonth:
        return D.year() == T.year() && D.month() == T.month();
    case dfPreviousMonth:
        // In January the previous month is December of the year before: on 15 January 2026 any day
        // of December 2025 matches.
        if (T.month() == 1)
            return D.year() + 1 == T.year() && D.month() == 12;
        return D.year() == T.year() && D.month() + 1 == T.month();
    case dfThisYear:
        return D.year() == T.year();
    case dfPreviousYear:
        return D.year() + 1 == T.year();
    }
    // Reached only for a value outside the enum, which matches nothing.
    return false;
}

void TOutZIPFileList::SetDateFilter(TDateFilter Value)
{
    // Setting the same filter again sends no reset to the listeners.
    if (Value == FDateFilter)
        return;
    FDateFilter = Value;
    TOwningVisibleList<TOutZIPFile>::TResetScope Reset(FFiles);
    for (const auto &F : FFiles.Items())
        SetFileVisibility(F.get(), MatchesDateFilter(*F));
}

void TOutZIPFileList::LoadFromList(const TVHashedStringList &List, const QString &Prefix)
{
    LoadFromKeys(TStateKeys::FromLines(RegisterSchema(Prefix), List.Lines()));
}

void TOutZIPFileList::LoadFromKeys(const TStateKeys &Keys)
{
    TOwningVisibleList<TOutZIPFile>::TResetScope Reset(FFiles);
    // A missing or unknown DateFilter value gives dfNone; it is set before the records are added,
    // so that AddFile judges each one by it.
    FDateFilter =
        StrToDateFilter(Keys.Value(Keys.Schema().Prefix + QLatin1String("DateFilter")), dfNone);
    LoadRecords<TOutZIPFile>(
        Keys, [this](std::unique_ptr<TOutZIPFile> ZIPFile) { AddFile(std::move(ZIPFile)); });
}

void TOutZIPFileList::SaveToList(TVHashedStringList &List, const QString &Prefix) const
{
    // Into an empty list every key is new and written once.
    TKeySink Sink(List, List.Count() == 0);
    SaveToKeys(Sink, Prefix);
}

void TOutZIPFileList::SaveToKeys(TKeySink &Sink, const QString &Prefix) const
{
    Sink.Put(Prefix + QLatin1String("DateFilter"), DateFilterToStr(FDateFilter));
    Sink.Put(Prefix + QLatin1Char('N'), QString::number(Count()));
    // Entries start at index 0 and are numbered from 1 in their keys.
    SaveEntriesToKeys(Sink, Prefix, 0, 1);
}

void TOutZIPFileList::SaveEntriesToKeys(TKeySink &Sink, const QString &Prefix, int First,
                                        int FirstNumber) const
{
    // The prefix buffer is reused: with Prefix "Z", First 3 and FirstNumber 1, entry 3 is written
    // under "Z[1]." and entry 4 under "Z[2].".
    QString P = Prefix + QLatin1Char('[');
    const qsizetype Head = P.size();
    for (int I = First; I < Count(); ++I) {
        P.truncate(Head);
        P += QString::number(I - First + FirstNumber);
        P += QLatin1String("].");
        GetZIPFile(I)->SaveToKeys(Sink, P);
    }
}

bool TOutZIPFileList::LoadFromFile(const QString &FileName, const QString &Prefix)
{
    // The result is TRegisterFile::Load's; the keys reach this list only through the callback.
    return TRegisterFile::Load(FileName, Prefix,
                               [&](const TStateKeys &Keys) { LoadFromKeys(Keys); });
}

void TOutZIPFileList::SaveToFile(const QString &FileName, const QString &Prefix) const
{
    SaveStateFile(FileName, false, [&](TKeySink &Sink) { SaveToKeys(Sink, Prefix); });
}

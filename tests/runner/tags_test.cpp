/*
 * Checks the tag helpers against tables of rows. ReplaceTag swaps one brace tag for a value.
 * ExpandNameTags fills the project and date tags, and ExpandOutputFolder adds {OutDir} and slash
 * handling. FillSourceFileTags and FillRenameTags fill per-file tags from a path, and
 * FormatLogTimestamp gives a fixed log stamp. Each table feeds one parameterized test. Date tags
 * read a TClock passed in, so FixedClock makes the expected names exact; one test uses the default
 * clock instead and accepts the date read on either side of the call.
 */
#include "runner/tags.h"
#include "support/table_rows.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;

// One fixed instant for every date tag. The clock lambda returns it on each call, so expected
// strings never depend on when the test runs.
const QDateTime FixedNow(QDate(2026, 3, 4), QTime(5, 6, 7));
const TClock FixedClock = [] { return FixedNow; };

// Tag is the exact tag text searched for, Value is what replaces it, and Expected is the whole
// resulting text.
struct TReplaceRow {
    const char *Name;
    const char *Text;
    const char *Tag;
    const char *Value;
    const char *Expected;
};

// The rows show the matching rules. A tag matches in any letter case, only a whole brace-closed
// tag matches, and an empty value simply deletes each tag. The inserted value is never searched
// again, so a value holding tag text stays literal.
const TReplaceRow ReplaceRows[] = {
    {"EveryOccurrence", "{Ver}-{Ver}", "{Ver}", "1.2", "1.2-1.2"},
    {"LetterCaseIgnored", "{vER}{VER}", "{Ver}", "x", "xx"},
    {"Adjacent", "a{Ver}{Ver}b", "{Ver}", "", "ab"},
    {"NotFound", "{Version}", "{Ver}", "x", "{Version}"},
    {"Unclosed", "{Ver", "{Ver}", "x", "{Ver"},
    {"ValueNotScannedAgain", "{Ver}", "{Ver}", "{Ver}{ver}", "{Ver}{ver}"},
    {"EmptyText", "", "{Ver}", "x", ""},
};

class ReplaceTagTest : public ::testing::TestWithParam<TReplaceRow>
{
};

TEST_P(ReplaceTagTest, Replaces)
{
    const TReplaceRow &R = GetParam();
    EXPECT_EQ(
        ReplaceTag(QString::fromUtf8(R.Text), QString::fromUtf8(R.Tag), QString::fromUtf8(R.Value)),
        QString::fromUtf8(R.Expected));
}

// The fourth argument gives each instantiated test its name from its row.
INSTANTIATE_TEST_SUITE_P(Rows, ReplaceTagTest, ::testing::ValuesIn(ReplaceRows),
                         TableRows::RowName);

// Only A to Z are folded: a long s (U+017F) folds to "s" under full Unicode folding,
// but must not make "{Src...}" look like a tag.
TEST(ReplaceTagTest, OnlyAsciiLettersFolded)
{
    // fromUtf16 keeps the non-ASCII letter as one UTF-16 unit. The text differs from the tag only
    // in that letter, so any replacement would mean it had been folded.
    const QString Text = QString::fromUtf16(u"{\u017FrcName}");
    EXPECT_EQ(ReplaceTag(Text, QStringLiteral("{SrcName}"), QStringLiteral("x")), Text);
}

struct TNameRow {
    const char *Name;
    const char *Template;
    const char *Project;
    const char *Version;
    const char *Expected;
};

// Only project-level tags are filled here. {OutDir}, the per-file {Src...} tags and unknown tags
// are kept for later steps or left as typed. {Date} is year_month_day and {DateTime} adds
// hour_minute_second, each part zero-padded to two digits. A project named "A{Ver}" stays literal
// because filled values are not rescanned.
const TNameRow NameRows[] = {
    {"ProjectAndVersion", "{ProjectName}_{Ver}.zip", "App", "1.2", "App_1.2.zip"},
    {"AnyLetterCase", "{projectname}-{VER}", "App", "1.2", "App-1.2"},
    {"Date", "{Date}", "App", "1", "2026_03_04"},
    {"DateTime", "{DateTime}", "App", "1", "2026_03_04_05_06_07"},
    {"DateAndDateTimeTogether", "{date}/{datetime}", "App", "1", "2026_03_04/2026_03_04_05_06_07"},
    {"OutDirIsNoNameTag", "{OutDir}/{ProjectName}", "App", "1", "{OutDir}/App"},
    {"PerFileTagsStay", "{SrcName}_{Ver}.zip", "App", "1", "{SrcName}_1.zip"},
    {"UnknownTagStays", "{Foo}{Ver}", "App", "1", "{Foo}1"},
    {"ProjectNameWithTagTextStaysLiteral", "{ProjectName}", "A{Ver}", "9", "A{Ver}"},
    {"EmptyVersion", "{ProjectName}{Ver}.zip", "App", "", "App.zip"},
};

class ExpandNameTagsTest : public ::testing::TestWithParam<TNameRow>
{
};

TEST_P(ExpandNameTagsTest, FillsProjectTags)
{
    const TNameRow &R = GetParam();
    EXPECT_EQ(ExpandNameTags(QString::fromUtf8(R.Template), QString::fromUtf8(R.Project),
                             QString::fromUtf8(R.Version), FixedClock),
              QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExpandNameTagsTest, ::testing::ValuesIn(NameRows),
                         TableRows::RowName);

// A clock that moves on at every call: {Date} and {DateTime} of one name must still
// come from one reading, so that a name made across midnight is never self-contradictory.
TEST(ExpandNameTagsTest, ClockReadOncePerName)
{
    // Each call returns one second later than the last, starting at the last second of a day. A
    // second reading would therefore fall on the next day, so the three matching tags plus Calls
    // being 1 prove a single reading.
    int Calls = 0;
    const TClock Ticking = [&Calls] {
        return QDateTime(QDate(2026, 3, 4), QTime(23, 59, 59)).addSecs(Calls++);
    };
    EXPECT_EQ(ExpandNameTags(QStringLiteral("{Date}|{DateTime}|{Date}"), {}, {}, Ticking),
              QStringLiteral("2026_03_04|2026_03_04_23_59_59|2026_03_04"));
    EXPECT_EQ(Calls, 1);
}

TEST(ExpandNameTagsTest, DefaultClockIsNow)
{
    // Sampling the date before and after the call covers a run across midnight: the result must
    // equal one of the two samples.
    const QString Before = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    // No clock argument is given, so the default clock is used.
    const QString Got = ExpandNameTags(QStringLiteral("{Date}"), {}, {});
    const QString After = QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"));
    EXPECT_TRUE(Got == Before || Got == After) << Got.toStdString();
}

struct TFolderRow {
    const char *Name;
    const char *Template;
    const char *OutDir;
    const char *Expected;
};

// A backslash typed in the template becomes a slash, but one inside the {OutDir} value stays as
// given. The {OutDir} value is itself expanded, so a {Date} in it takes the fixed clock's date.
// The other tags are filled with project App and version 1.2 from the test body.
const TFolderRow FolderRows[] = {
    {"OutDirAndProject", "{OutDir}/{ProjectName}", "/srv/out", "/srv/out/App"},
    {"TypedBackslashBecomesSlash", "{OutDir}\\{ProjectName}\\{Ver}", "/srv/out",
     "/srv/out/App/1.2"},
    {"BackslashInsideOutDirStays", "{OutDir}/x", "a\\b", "a\\b/x"},
    {"OutDirCaseIgnored", "{outdir}", "/o", "/o"},
    {"TagsInsideOutDirFilled", "{OutDir}", "/out/{Date}", "/out/2026_03_04"},
    {"NoOutDirTag", "/fixed/{Ver}", "/srv/out", "/fixed/1.2"},
    {"EmptyTemplate", "", "/srv/out", ""},
};

class ExpandOutputFolderTest : public ::testing::TestWithParam<TFolderRow>
{
};

TEST_P(ExpandOutputFolderTest, Expands)
{
    const TFolderRow &R = GetParam();
    EXPECT_EQ(ExpandOutputFolder(QString::fromUtf8(R.Template), QString::fromUtf8(R.OutDir),
                                 QStringLiteral("App"), QStringLiteral("1.2"), FixedClock),
              QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExpandOutputFolderTest, ::testing::ValuesIn(FolderRows),
                         TableRows::RowName);

struct TFileTagRow {
    const char *Name;
    const char *Template;
    const char *FullPath;
    const char *Expected;
};

// The file name splits at its last dot only: "a.tar.gz" gives name "a.tar" and extension ".gz".
// The extension keeps its dot, and a dot in a folder name never counts. {SrcDir} has no trailing
// slash. Tag text inside the path comes out literally, and project tags such as {Ver} are left for
// ExpandNameTags.
const TFileTagRow SourceRows[] = {
    {"OneArchivePerName", "/out/{SrcName}.zip", "/data/a.txt", "/out/a.zip"},
    {"SameNameOtherExtension", "/out/{SrcName}.zip", "/data/a.ini", "/out/a.zip"},
    {"PathDirFile", "{SrcPath}|{SrcDir}|{SrcFile}", "/data/sub/a.txt",
     "/data/sub/a.txt|/data/sub|a.txt"},
    {"Extension", "{SrcName}|{SrcExt}", "/d/a.txt", "a|.txt"},
    {"LastDotSplits", "{SrcName}|{SrcExt}", "/d/a.tar.gz", "a.tar|.gz"},
    {"NoExtension", "{SrcName}|{SrcExt}", "/d/Makefile", "Makefile|"},
    {"DotInFolderOnly", "{SrcName}|{SrcExt}", "/d.x/Makefile", "Makefile|"},
    {"ArchiveBesideSource", "{SrcDir}/{SrcName}.zip", "/d/a.txt", "/d/a.zip"},
    {"AnyLetterCase", "{srcname}{SRCEXT}", "/d/a.txt", "a.txt"},
    {"TagTextInFileName", "{SrcName}", "/d/a{SrcExt}.txt", "a{SrcExt}"},
    {"TagTextInFolder", "{SrcDir}/{SrcFile}", "/d/{SrcName}/x.txt", "/d/{SrcName}/x.txt"},
    {"ProjectTagsStay", "{Ver}{SrcName}", "/d/a.txt", "{Ver}a"},
};

class FillSourceFileTagsTest : public ::testing::TestWithParam<TFileTagRow>
{
};

TEST_P(FillSourceFileTagsTest, Fills)
{
    const TFileTagRow &R = GetParam();
    EXPECT_EQ(FillSourceFileTags(QString::fromUtf8(R.Template), QString::fromUtf8(R.FullPath)),
              QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, FillSourceFileTagsTest, ::testing::ValuesIn(SourceRows),
                         TableRows::RowName);

// These tags work on a relative entry path. {Dir} is everything before the last slash and is empty
// when there is no folder. {Path} is the whole entry path. A backslash in the entry name is an
// ordinary character, while one typed in the template becomes a slash, as DirNameBak shows.
const TFileTagRow RenameRows[] = {
    {"NameOldExt", "{Name}_old{Ext}", "sub/a.txt", "a_old.txt"},
    {"DirNameBak", "{Dir}\\{Name}.bak", "sub/a.txt", "sub/a.bak"},
    {"PathOrig", "{Path}.orig", "sub/a.txt", "sub/a.txt.orig"},
    {"FileIsNameWithExtension", "x/{File}", "sub/a.txt", "x/a.txt"},
    {"DirEmptyWithoutFolder", "{Dir}", "a.txt", ""},
    {"DeepDir", "{Dir}", "a/b/c.txt", "a/b"},
    {"NoExtension", "{Name}|{Ext}", "sub/README", "README|"},
    {"AnyLetterCase", "{NAME}{ext}", "a.txt", "a.txt"},
    {"OtherTextKept", "{Foo}-{Name}", "a.txt", "{Foo}-a"},
    {"TagTextInEntryName", "{Path}", "a{Ext}.txt", "a{Ext}.txt"},
    {"BackslashInEntryNameIsNoSeparator", "{Name}", "a\\b.txt", "a\\b"},
    {"EmptyTemplateGivesEmpty", "", "a.txt", ""},
};

class FillRenameTagsTest : public ::testing::TestWithParam<TFileTagRow>
{
};

TEST_P(FillRenameTagsTest, Fills)
{
    const TFileTagRow &R = GetParam();
    EXPECT_EQ(FillRenameTags(QString::fromUtf8(R.Template), QString::fromUtf8(R.FullPath)),
              QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, FillRenameTagsTest, ::testing::ValuesIn(RenameRows),
                         TableRows::RowName);

struct TStampRow {
    const char *Name;
    QDateTime When;
    const char *Expected;
};

// The stamp is month/day/year with month and day zero-padded, then the hour unpadded and minutes
// and seconds padded. The time is left out only when it is exactly midnight down to the
// millisecond. Half a second past midnight still prints 0:00:00, because the shown seconds are
// truncated.
const TStampRow StampRows[] = {
    {"Example", QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)), "12/14/2026 9:05:07"},
    {"MidnightLeavesTimeOut", QDateTime(QDate(2026, 12, 14), QTime(0, 0, 0)), "12/14/2026"},
    {"OneSecondPastMidnight", QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)), "01/02/2026 0:00:01"},
    {"HalfSecondPastMidnight", QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 500)),
     "01/02/2026 0:00:00"},
    {"LateEvening", QDateTime(QDate(2026, 7, 31), QTime(23, 59, 59)), "07/31/2026 23:59:59"},
};

class FormatLogTimestampTest : public ::testing::TestWithParam<TStampRow>
{
};

TEST_P(FormatLogTimestampTest, FixedForm)
{
    EXPECT_EQ(FormatLogTimestamp(GetParam().When), QString::fromUtf8(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatLogTimestampTest, ::testing::ValuesIn(StampRows),
                         TableRows::RowName);

TEST(FormatLogTimestampTest, LocaleHasNoEffect)
{
    // The default locale is saved, then restored before the expectation, so a failed check cannot
    // leave this locale in place for later tests.
    const QLocale Saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString Text = FormatLogTimestamp(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7)));
    QLocale::setDefault(Saved);
    EXPECT_EQ(Text, QStringLiteral("12/14/2026 9:05:07"));
}

} // namespace

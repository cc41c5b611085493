/*
 * Table-driven tests pin down how wildcard patterns match names. A pattern added to a
 * TExclusionList must match the whole name without regard to case. A doubled star or question mark
 * stands for that character taken literally, and every regular-expression character is literal.
 * AddWildcardPattern and Expressions keep the WildcardToRegExp output in the order it was added.
 * Semicolon lists skip empty pieces, and copies of a list grow on their own. MatchesMask treats
 * the same kinds of masks as plain file masks. Each parameterized suite names its instances with
 * TableRows::RowName, and PrintTo makes failing rows print readably.
 */
#include "runner/wildcard.h"
#include "support/table_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using TableRows::PrintTo;

// What an exclusion pattern's expression matches, through the list that compiles it:
// each row names some whole names it must take and some it must leave.
struct TExpressionRow {
    // Becomes the gtest instance name through RowName, so it must be a valid test name (letters,
    // digits, underscores).
    const char *Name;
    const char16_t *Pattern;
    // Names Matches must accept; Leaves holds names it must reject, each checked as a whole name.
    std::vector<const char16_t *> Takes;
    std::vector<const char16_t *> Leaves;
};

const TExpressionRow ExpressionRows[] = {
    {"PlainName", u"abc", {u"abc", u"ABC"}, {u"abcd", u"xabc", u"ab"}},
    {"StarIsAnyRun", u"*.txt", {u"a.txt", u".txt", u"a.b.txt"}, {u"a.txt.bak", u"atxt"}},
    {"QuestionIsOneChar", u"a?c", {u"abc", u"a.c"}, {u"ac", u"abbc"}},
    {"DoubledQuestionIsLiteral", u"a??.txt", {u"a?.txt"}, {u"ab.txt", u"a.txt"}},
    {"DoubledStarIsLiteral", u"**", {u"*"}, {u"x", u"**", u""}},
    {"TripleStarIsLiteralThenAny", u"***", {u"*", u"*abc"}, {u"abc", u"a*"}},
    {"FourStarsAreTwoLiterals", u"****", {u"**"}, {u"*", u"*x*", u"***"}},
    {"TripleQuestionIsLiteralThenOne", u"???", {u"?a", u"??"}, {u"ab", u"?", u"?ab"}},
    {"RegexCharactersAreLiteral",
     u".[]()+{}^$|\\-&<>",
     {u".[]()+{}^$|\\-&<>"},
     {u"x[]()+{}^$|\\-&<>", u".[]()+{}^$|\\-&<", u"."}},
    {"BlankIsLiteral", u"a b", {u"a b", u"A B"}, {u"ab", u"a  b"}},
    {"NonAsciiLiteral", u"\u00e4\u00df*", {u"\u00e4\u00df", u"\u00c4\u00dfx"}, {u"a\u00dfx"}},
    {"ControlCharacterLiteral", u"a\tb", {u"a\tb"}, {u"a b", u"atb", u"ab"}},
    {"EmptyTakesOnlyEmpty", u"", {u""}, {u"a", u" "}},
};

// Empty fixture, needed only so TEST_P can take rows as parameters.
class WildcardExpressionTest : public ::testing::TestWithParam<TExpressionRow>
{
};

// Each pattern is compiled alone into a fresh list, so a failure belongs to this row only; the
// streamed name tells which entry of the row broke.
TEST_P(WildcardExpressionTest, TakesAndLeavesWholeNames)
{
    const TExpressionRow &Row = GetParam();
    TExclusionList List;
    List.AddPattern(QString::fromUtf16(Row.Pattern));
    for (const char16_t *Name : Row.Takes)
        EXPECT_TRUE(List.Matches(QString::fromUtf16(Name)))
            << QString::fromUtf16(Name).toStdString();
    for (const char16_t *Name : Row.Leaves)
        EXPECT_FALSE(List.Matches(QString::fromUtf16(Name)))
            << QString::fromUtf16(Name).toStdString();
}

// One instance per row, named from the row's Name field.
INSTANTIATE_TEST_SUITE_P(Rows, WildcardExpressionTest, ::testing::ValuesIn(ExpressionRows),
                         TableRows::RowName);

// New expressions go after the existing entry, which is kept as it is. The expected list is built
// with WildcardToRegExp, so the test does not depend on the exact expression text.
TEST(AddWildcardPatternTest, AppendsExpressionsInOrder)
{
    QStringList List{QStringLiteral("^x$")};
    AddWildcardPattern(QStringLiteral("*.bak"), List);
    AddWildcardPattern(QStringLiteral("a??"), List);
    EXPECT_EQ(List, (QStringList{QStringLiteral("^x$"), WildcardToRegExp(QStringLiteral("*.bak")),
                                 WildcardToRegExp(QStringLiteral("a??"))}));
}

// Shared by the exclusion-list rows and the plain-mask rows below; Matches is the expected result
// for Subject against Pattern.
struct TMatchRow {
    const char *Name;
    const char16_t *Pattern;
    const char16_t *Subject;
    bool Matches;
};

// The edge rows fix behaviour a regex engine might not give by default. "a" must reject "a\n", so
// the end anchor accepts no trailing line break. A star runs across "\n". A "?" takes one code
// point even when that point needs two UTF-16 units. Leading blanks belong to the pattern.
const TMatchRow MatchRows[] = {
    {"ExtensionCaseIgnored", u"*.bak", u"old.BAK", true},
    {"WholeNameOnly", u"*.txt", u"a.txt.bak", false},
    {"StarMatchesEmpty", u"*.txt", u".txt", true},
    {"QuestionNeedsOneChar", u"a?c", u"ac", false},
    {"QuestionNotTwo", u"a?c", u"abbc", false},
    {"QuestionOne", u"a?c", u"aXc", true},
    {"DoubledQuestionMatchesLiteralQuestion", u"a??.txt", u"a?.txt", true},
    {"DoubledQuestionNotAnyChar", u"a??.txt", u"ab.txt", false},
    {"DoubledStarMatchesLiteralStar", u"**", u"*", true},
    {"DoubledStarNotAnyName", u"**", u"x", false},
    {"TripleStarNeedsLeadingStar", u"***", u"*abc", true},
    {"TripleStarRefusesPlainName", u"***", u"abc", false},
    {"DotIsLiteral", u"a.b", u"aXb", false},
    {"BracketsAreLiteral", u"[ab]", u"[AB]", true},
    {"BracketsNoClass", u"[ab]", u"a", false},
    {"ParenthesesAndPlus", u"(x)+1", u"(X)+1", true},
    {"Backslash", u"a\\b", u"a\\b", true},
    {"UnicodeCaseFolded", u"\u00c4rger*", u"\u00e4RGER.txt", true},
    {"QuestionIsOneCodePoint", u"?.txt", u"\U0001F600.txt", true},
    {"StarRunsOverLineBreak", u"a*b", u"a\nb", true},
    {"DollarDoesNotStopBeforeLineBreak", u"a", u"a\n", false},
    {"BlanksNotTrimmed", u" *.bak", u"x.bak", false},
    {"BlankKept", u" *.bak", u" x.bak", true},
    {"EmptyNameOnlyByStar", u"*", u"", true},
};

class ExclusionMatchTest : public ::testing::TestWithParam<TMatchRow>
{
};

TEST_P(ExclusionMatchTest, MatchesWholeNameCaseBlind)
{
    const TMatchRow &Row = GetParam();
    TExclusionList List;
    List.AddPattern(QString::fromUtf16(Row.Pattern));
    // Only the boolean result is compared, so each row checks one subject.
    EXPECT_EQ(List.Matches(QString::fromUtf16(Row.Subject)), Row.Matches);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExclusionMatchTest, ::testing::ValuesIn(MatchRows),
                         TableRows::RowName);

// AddPatterns splits on ';' into two patterns. "temp" excludes that whole name in any case but not
// "attempt" or "temp.txt", and "*.bak" rejects "x.bak1" because the match must reach the end.
TEST(ExclusionListTest, SemicolonListDropsFilesAndFolders)
{
    TExclusionList List;
    List.AddPatterns(QStringLiteral("*.bak;temp"));
    EXPECT_EQ(List.Count(), 2);
    for (const char *Name : {"old.BAK", "Temp", "temp", "TEMP"})
        EXPECT_TRUE(IsFileExcluded(QString::fromLatin1(Name), &List)) << Name;
    for (const char *Name : {"temp.txt", "x.bak1", "attempt", "bak"})
        EXPECT_FALSE(IsFileExcluded(QString::fromLatin1(Name), &List)) << Name;
}

// Only empty pieces are dropped: " " counts as a pattern because blanks are not trimmed. IsEmpty
// must agree with Count() == 0 in every row.
TEST(ExclusionListTest, EmptyPiecesAreSkipped)
{
    struct {
        const char *Text;
        int Count;
    } const Rows[] = {{"", 0},   {";", 0},     {";;a;;", 1}, {"a;", 1},
                      {";a", 1}, {"a;b;c", 3}, {" ", 1}};
    for (const auto &Row : Rows) {
        TExclusionList List;
        List.AddPatterns(QString::fromLatin1(Row.Text));
        EXPECT_EQ(List.Count(), Row.Count) << '"' << Row.Text << '"';
        EXPECT_EQ(List.IsEmpty(), Row.Count == 0) << '"' << Row.Text << '"';
    }
}

// Matches succeeds when any expression matches: "abc" through "a*", "xyz" through "*z", and "xyzw"
// through neither.
TEST(ExclusionListTest, PatternsTestedInListOrder)
{
    TExclusionList List;
    List.AddPatterns(QStringLiteral("a*;*z"));
    EXPECT_EQ(List.Expressions(), (QStringList{WildcardToRegExp(QStringLiteral("a*")),
                                               WildcardToRegExp(QStringLiteral("*z"))}));
    EXPECT_TRUE(List.Matches(QStringLiteral("abc")));
    EXPECT_TRUE(List.Matches(QStringLiteral("xyz")));
    EXPECT_FALSE(List.Matches(QStringLiteral("xyzw")));
}

// A source line's list starts as a copy of the project's and grows on its own.
TEST(ExclusionListTest, CopyGrowsWithoutChangingOriginal)
{
    TExclusionList Project;
    Project.AddPatterns(QStringLiteral("*.bak"));
    // Copy, then grow only the copy; the checks below show that the original keeps its single
    // pattern.
    TExclusionList Line = Project;
    Line.AddPatterns(QStringLiteral("*.tmp"));

    EXPECT_EQ(Project.Count(), 1);
    EXPECT_EQ(Line.Count(), 2);
    EXPECT_TRUE(Line.Matches(QStringLiteral("a.bak")));
    EXPECT_TRUE(Line.Matches(QStringLiteral("a.tmp")));
    EXPECT_TRUE(Project.Matches(QStringLiteral("a.bak")));
    EXPECT_FALSE(Project.Matches(QStringLiteral("a.tmp")));

    // The copy must stay usable after the original is gone (shared compiled code).
    TExclusionList Survivor;
    {
        TExclusionList Temporary;
        Temporary.AddPattern(QStringLiteral("x*"));
        // Assigned from a list that is destroyed at the closing brace, so the match below uses
        // only what the assignment carried over.
        Survivor = Temporary;
    }
    EXPECT_TRUE(Survivor.Matches(QStringLiteral("xyz")));
}

// A null list pointer and an empty list both exclude nothing, and so does an empty name.
TEST(IsFileExcludedTest, NoListOrEmptyListExcludesNothing)
{
    EXPECT_FALSE(IsFileExcluded(QStringLiteral("a.bak"), nullptr));
    TExclusionList Empty;
    EXPECT_FALSE(IsFileExcluded(QStringLiteral("a.bak"), &Empty));
    EXPECT_FALSE(IsFileExcluded(QString(), &Empty));
}

// The same masks behave differently here than in the exclusion list. "**" is still a wildcard,
// "*.*" and "a.*" accept names without a dot, and an empty mask matches nothing, not even an empty
// name. The last row has six stars and a "b" that never comes, so a matcher that backtracks
// without limit would stall instead of returning false.
const TMatchRow MaskRows[] = {
    {"ExtensionCaseIgnored", u"*.txt", u"A.TXT", true},
    {"MaskCaseIgnored", u"*.TXT", u"a.txt", true},
    {"PrefixFolderMask", u"abc*", u"ABCdef", true},
    {"PrefixFolderMaskMisses", u"abc*", u"xabc", false},
    {"StarMatchesAll", u"*", u"anything", true},
    {"DoubledStarIsStillWildcard", u"**", u"x", true},
    {"QuestionOneChar", u"?.txt", u"a.txt", true},
    {"QuestionNotZero", u"?.txt", u".txt", false},
    {"QuestionOneCodePoint", u"?", u"\U0001F600", true},
    {"StarDotStarTakesNameWithoutDot", u"*.*", u"README", true},
    {"NameDotStarTakesBareName", u"a.*", u"a", true},
    {"NameDotStarOtherName", u"b.*", u"a", false},
    {"ExactName", u"Makefile", u"makefile", true},
    {"UnicodeCase", u"\u00c4*", u"\u00e4x", true},
    {"EmptyMaskMatchesNothing", u"", u"", false},
    {"BacktrackingStaysLinear", u"*a*a*a*a*a*a*b",
     u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
};

class MatchesMaskTest : public ::testing::TestWithParam<TMatchRow>
{
};

TEST_P(MatchesMaskTest, Matches)
{
    const TMatchRow &Row = GetParam();
    // MatchesMask takes the subject first and the mask second, the reverse of the row's field
    // order.
    EXPECT_EQ(MatchesMask(QString::fromUtf16(Row.Subject), QString::fromUtf16(Row.Pattern)),
              Row.Matches);
}

INSTANTIATE_TEST_SUITE_P(Rows, MatchesMaskTest, ::testing::ValuesIn(MaskRows), TableRows::RowName);

} // namespace

/*
 * Tests how WriteLines stores a text in a TVHashedStringList as numbered keys (prefix plus 1, 2,
 * …) followed by a prefix-plus-N count key, and how ReadLines rebuilds the text. Writing splits at
 * CR LF, a lone CR or a lone LF, and adds no line for a final break. Reading is driven only by the
 * count: each line it returns ends in CR LF, and a numbered key that is absent reads as an empty
 * line unless SkipEmpty is set.
 */
#include "settings/hashed_string_list.h"
#include "settings/numbered_lines.h"

#include <gtest/gtest.h>

TEST(NumberedLines, WriteNumbersLinesAndStoresTheCount)
{
    struct Case {
        const char *Name;
        QString Text;
        bool SkipEmpty;
        QStringList Lines;
    };
    const QList<Case> Cases = {
        {"plain", "a\r\nb", false, {"T1=a", "T2=b", "TN=2"}},
        {"final break adds no line", "a\r\nb\r\n", false, {"T1=a", "T2=b", "TN=2"}},
        {"empty keeps its number", "a\n\nc", false, {"T1=a", "T3=c", "TN=3"}},
        {"skip empty renumbers", "a\n\nc", true, {"T1=a", "T2=c", "TN=2"}},
        {"lone cr", "a\rb", false, {"T1=a", "T2=b", "TN=2"}},
        {"empty text", "", false, {"TN=0"}},
        {"equal signs and blanks kept", " x = y ", false, {"T1= x = y ", "TN=1"}},
    };
    for (const Case &C : Cases) {
        TVHashedStringList List;
        WriteLines(List, "T", C.Text, C.SkipEmpty);
        EXPECT_EQ(List.Lines(), C.Lines) << C.Name;
    }
}

// WriteLines only sets keys and never removes them, so T2 and T3 from the first text stay in the
// list; TN=1 makes ReadLines stop after T1.
TEST(NumberedLines, RewritingAShorterTextLeavesOldKeysThatTheCountHides)
{
    TVHashedStringList List;
    WriteLines(List, "T", "a\nb\nc", false);
    WriteLines(List, "T", "x", false);
    EXPECT_EQ(List.GetValue("T3"), "c");
    EXPECT_EQ(List.GetValue("TN"), "1");
    EXPECT_EQ(ReadLines(List, "T", false), "x\r\n");
}

TEST(NumberedLines, ReadFollowsTheCount)
{
    struct Case {
        const char *Name;
        QByteArray File;
        bool SkipEmpty;
        QString Text;
    };
    const QList<Case> Cases = {
        {"round trip", "T1=a\nT2=b\nTN=2\n", false, "a\r\nb\r\n"},
        {"gap reads as empty line", "T1=a\nT3=c\nTN=3\n", false, "a\r\n\r\nc\r\n"},
        {"gap skipped", "T1=a\nT3=c\nTN=3\n", true, "a\r\nc\r\n"},
        {"trailing empty lines kept", "T1=a\nTN=3\n", false, "a\r\n\r\n\r\n"},
        {"count missing", "T1=a\n", false, ""},
        {"count not a number", "T1=a\nTN=two\n", false, ""},
        {"negative count", "T1=a\nTN=-4\n", false, ""},
        {"lines past the count ignored", "T1=a\nT2=b\nTN=1\n", false, "a\r\n"},
        {"names ignore case, last wins", "t1=a\nT1=b\ntn=1\n", false, "b\r\n"},
    };
    for (const Case &C : Cases) {
        TVHashedStringList List;
        List.SetTextBytes(C.File);
        EXPECT_EQ(ReadLines(List, "T", C.SkipEmpty), C.Text) << C.Name;
    }
}

// The count is the largest int. With SkipEmpty set, every absent number from 2 upward adds
// nothing, so only the one stored line comes back.
TEST(NumberedLines, HugeCountIsBounded)
{
    TVHashedStringList List;
    List.SetTextBytes("T1=a\nTN=2147483647\n");
    const QString Text = ReadLines(List, "T", true);
    EXPECT_EQ(Text, "a\r\n");
}

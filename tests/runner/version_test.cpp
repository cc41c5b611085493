/*
 * Tests the version helpers. IncrementVersion steps the last number of a version string.
 * FormatFileVersion renders four 16-bit numbers through a printf-like format whose ? markers
 * RemoveVersionMarkers then resolves. ExtractVersionByRegExp takes a version out of text,
 * ReadVersionText loads a version file with CRLF line ends, and GetFileVersion reads the numbers
 * from the PE samples in PeFolder. Bad formats, bad expressions and unreadable version files throw
 * EVersionError naming the culprit, while GetFileVersion reports a file without version
 * information by returning false.
 */
#include "runner/version_info.h"
#include "support/fixtures.h"
#include "support/table_rows.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using TableRows::PrintTo;

struct TIncrementRow {
    const char *Name;
    const char *Version;
    const char *Expected;
};

// Only the part after the last dot is stepped, and only when all of it parses as a signed 32-bit
// integer. That means optional leading blanks, an optional sign, then decimal, $ hex or 0x hex
// digits. The result is written in decimal, so "1.$ff" becomes "1.256" and "1.2.007" becomes
// "1.2.8". Anything else leaves the string unchanged, but the sum itself may pass the int range.
const TIncrementRow IncrementRows[] = {
    {"LastPartGrows", "1.2.9", "1.2.10"},
    {"SingleNumber", "7", "8"},
    {"LeadingZerosDropped", "1.2.007", "1.2.8"},
    {"WordStays", "1.2.beta", "1.2.beta"},
    {"TrailingDotStays", "1.2.", "1.2."},
    {"EmptyStays", "", ""},
    {"DigitsThenLetterStay", "1.2.3a", "1.2.3a"},
    {"PrefixWithLetters", "v1.9", "v1.10"},
    {"DollarHex", "1.$ff", "1.256"},
    {"ZeroXHex", "1.0x1F", "1.32"},
    {"ZeroXUpperCase", "0X10", "17"},
    {"DollarAlone", "1.$", "1.$"},
    {"ZeroXAlone", "1.0x", "1.0x"},
    {"BadHexDigit", "1.$fg", "1.$fg"},
    {"LeadingBlanks", "1.  5", "1.6"},
    {"TrailingBlankStays", "1.5 ", "1.5 "},
    {"PlusSign", "1.+4", "1.5"},
    {"MinusSign", "1.-1", "1.0"},
    {"NegativeWhole", "-5", "-4"},
    {"SignAlone", "1.-", "1.-"},
    {"SignBeforeHex", "-$10", "-15"},
    {"NonAsciiDigitStays", "1.\xd9\xa3", "1.\xd9\xa3"},
    {"MaxIntGrowsPastIt", "2147483647", "2147483648"},
    {"BeyondMaxIntStays", "1.2147483648", "1.2147483648"},
    {"MinInt", "-2147483648", "-2147483647"},
    {"BelowMinIntStays", "-2147483649", "-2147483649"},
    {"HexMaxInt", "$7FFFFFFF", "2147483648"},
    {"HexBeyondMaxIntStays", "$80000000", "$80000000"},
    {"HugeNumberStays", "99999999999999999999999", "99999999999999999999999"},
    {"ManyLeadingZerosFine", "0000000000000000000001", "2"},
};

class IncrementVersionTest : public ::testing::TestWithParam<TIncrementRow>
{
};

TEST_P(IncrementVersionTest, Increments)
{
    const TIncrementRow &R = GetParam();
    EXPECT_EQ(IncrementVersion(QString::fromUtf8(R.Version)), QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, IncrementVersionTest, ::testing::ValuesIn(IncrementRows),
                         TableRows::RowName);

struct TFormatRow {
    const char *Name;
    const char *Format;
    // These are the four numbers, taken in order by the format's conversions.
    std::array<quint16, 4> Numbers;
    const char *Expected; // after the "?" markers are removed
};

// A ? before .0 drops that .0 and a ? before 0 drops the 0 and its following dot. For example,
// "%d?.%d?.%d?.%d" on 1,2,0,0 gives "1?.2?.0?.0", and removing each "?.0" leaves "1.2". The
// conversions d, i, u, o, x and X follow printf rules for flags, width and precision.
const TFormatRow FormatRows[] = {
    // The three formats the editor offers, on the three versions of its table.
    {"FullOn1200", "%d.%d.%d.%d", {1, 2, 0, 0}, "1.2.0.0"},
    {"FullOn3007", "%d.%d.%d.%d", {3, 0, 0, 7}, "3.0.0.7"},
    {"FullOn0007", "%d.%d.%d.%d", {0, 0, 0, 7}, "0.0.0.7"},
    {"DropDotZeroOn1200", "%d?.%d?.%d?.%d", {1, 2, 0, 0}, "1.2"},
    {"DropDotZeroOn3007", "%d?.%d?.%d?.%d", {3, 0, 0, 7}, "3.7"},
    {"DropDotZeroOn0007", "%d?.%d?.%d?.%d", {0, 0, 0, 7}, "0.7"},
    {"DropZeroDotOn1200", "?%d.?%d.?%d.%d", {1, 2, 0, 0}, "1.2.0"},
    {"DropZeroDotOn3007", "?%d.?%d.?%d.%d", {3, 0, 0, 7}, "3.7"},
    {"DropZeroDotOn0007", "?%d.?%d.?%d.%d", {0, 0, 0, 7}, "7"},
    // Further directives.
    {"NumbersInOrder", "%d-%d-%d-%d", {1, 2, 3, 4}, "1-2-3-4"},
    {"FewerConversions", "%d.%d", {5, 6, 7, 8}, "5.6"},
    {"NoConversion", "fixed", {5, 6, 7, 8}, "fixed"},
    {"PercentLiteral", "%d%%", {50, 0, 0, 0}, "50%"},
    {"IAndU", "%i.%u", {65535, 65535, 0, 0}, "65535.65535"},
    {"Hex", "%x.%X", {255, 255, 0, 0}, "ff.FF"},
    {"HexAlternate", "%#x.%#X.%#x", {255, 171, 0, 0}, "0xff.0XAB.0"},
    {"Octal", "%o.%#o.%#o", {8, 8, 0, 0}, "10.010.0"},
    {"Width", "[%5d]", {42, 0, 0, 0}, "[   42]"},
    {"LeftJustified", "[%-5d]", {42, 0, 0, 0}, "[42   ]"},
    {"ZeroPadded", "%02d.%02d", {1, 12, 0, 0}, "01.12"},
    {"Precision", "%.3d", {7, 0, 0, 0}, "007"},
    {"ZeroPrecisionOfZero", "[%.0d]", {0, 0, 0, 0}, "[]"},
    {"PrecisionBeatsZeroFlag", "[%06.3d]", {7, 0, 0, 0}, "[   007]"},
    {"PlusSign", "%+d.%+u", {7, 7, 0, 0}, "+7.7"},
    {"SpaceSign", "[% d]", {7, 0, 0, 0}, "[ 7]"},
    {"ZeroPadAfterSign", "%+05d", {7, 0, 0, 0}, "+0007"},
    {"LastQuestionMarkKept", "%d?", {1, 0, 0, 0}, "1?"},
    {"NonAsciiText",
     "v\xc3\xa9%d",
     {1, 0, 0, 0},
     "v\xc3\xa9"
     "1"},
};

class FormatFileVersionTest : public ::testing::TestWithParam<TFormatRow>
{
};

TEST_P(FormatFileVersionTest, Formats)
{
    const TFormatRow &R = GetParam();
    const auto &N = R.Numbers;
    EXPECT_EQ(RemoveVersionMarkers(
                  FormatFileVersion(QString::fromUtf8(R.Format), N[0], N[1], N[2], N[3])),
              QString::fromUtf8(R.Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatFileVersionTest, ::testing::ValuesIn(FormatRows),
                         TableRows::RowName);

struct TBadFormatRow {
    const char *Name;
    const char *Format;
    // Says is a word the error message must contain besides the format itself.
    const char *Says;
};

// The format is user input: nothing but integer conversions of the four numbers may
// pass, and nothing may read a fifth argument.
const TBadFormatRow BadFormatRows[] = {
    {"String", "%s", "does not fit four integers"},
    {"Pointer", "%p", "does not fit four integers"},
    {"WriteBack", "%n", "does not fit four integers"},
    {"Float", "%f", "does not fit four integers"},
    {"FiveConversions", "%d.%d.%d.%d.%d", "does not fit four integers"},
    {"StarWidth", "%*d", "does not fit four integers"},
    {"LengthModifier", "%ld", "does not fit four integers"},
    {"LonePercentAtEnd", "%d%", "does not fit four integers"},
    {"FlagsWithoutConversion", "%-05", "does not fit four integers"},
    {"HugeWidth", "%99999999999d", "width"},
    {"HugePrecision", "%.99999999999d", "precision"},
};

class BadFormatTest : public ::testing::TestWithParam<TBadFormatRow>
{
};

TEST_P(BadFormatTest, Throws)
{
    const TBadFormatRow &R = GetParam();
    // FAIL() ends the test if the format is accepted. Otherwise the catch checks that the message
    // names both the format and the reason.
    try {
        FormatFileVersion(QString::fromUtf8(R.Format), 1, 2, 3, 4);
        FAIL() << "no error for " << R.Format;
    } catch (const EVersionError &E) {
        const QString Message = QString::fromUtf8(E.what());
        EXPECT_TRUE(Message.contains(QString::fromUtf8(R.Format))) << E.what();
        EXPECT_TRUE(Message.contains(QString::fromUtf8(R.Says))) << E.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadFormatTest, ::testing::ValuesIn(BadFormatRows),
                         TableRows::RowName);

TEST(FormatFileVersionTest, LargestFieldsAccepted)
{
    // Width and precision of 1024 are accepted. Each gives exactly 1024 characters here: padding
    // spaces for %1024d, leading zeros for %.1024d.
    EXPECT_EQ(FormatFileVersion(QStringLiteral("%1024d"), 1, 0, 0, 0).size(), 1024);
    EXPECT_EQ(FormatFileVersion(QStringLiteral("%.1024d"), 1, 0, 0, 0).size(), 1024);
}

struct TMarkerRow {
    const char *Name;
    const char *Text;
    const char *Expected;
};

const TMarkerRow MarkerRows[] = {
    {"LoneMarkerKept", "?", "?"},
    {"TrailingMarkerKept", "1.2?", "1.2?"},
    {"DotZeroDroppedEvenBeforeDigits", "1?.05", "15"},
    {"ZeroDotDropped", "?0.5", "5"},
    {"ZeroWithoutDot", "?05", "5"},
    {"ZeroAtEnd", "1.?0", "1."},
    {"DotWithoutZeroKept", "1?.5", "1.5"},
    {"OtherCharacterKept", "a?b", "ab"},
    {"DoubleMarker", "??", "?"},
    {"DotAtEndAfterMarker", "1?.", "1."},
    {"Empty", "", ""},
};

class RemoveVersionMarkersTest : public ::testing::TestWithParam<TMarkerRow>
{
};

TEST_P(RemoveVersionMarkersTest, Removes)
{
    EXPECT_EQ(RemoveVersionMarkers(QString::fromUtf8(GetParam().Text)),
              QString::fromUtf8(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(Rows, RemoveVersionMarkersTest, ::testing::ValuesIn(MarkerRows),
                         TableRows::RowName);

// Extraction first, then the increment: "1.4.0.0" through "%d?.%d?.%d?.%d" gives "1.5".
TEST(VersionStepTest, ExtractedVersionIsIncremented)
{
    // The format gives "1?.4?.0?.0", the markers reduce it to "1.4", and the increment makes
    // "1.5".
    EXPECT_EQ(IncrementVersion(RemoveVersionMarkers(
                  FormatFileVersion(QStringLiteral("%d?.%d?.%d?.%d"), 1, 4, 0, 0))),
              QStringLiteral("1.5"));
}

struct TRegExpRow {
    const char *Name;
    const char *Text;
    const char *RegExp;
    const char *Expected; // nullptr: no match
};

// The whole match is returned, not a capture group. Empty matches are passed over until a
// non-empty one is found, matching is case sensitive, and ^ anchors at the start of the text, not
// at line starts.
const TRegExpRow RegExpRows[] = {
    {"FirstNumberPair", "version 2.13 build 7", "\\d+\\.\\d+", "2.13"},
    {"WholeMatchNotGroup", "version 2.13 build 7", "version (\\d+\\.\\d+)", "version 2.13"},
    {"OnlyEmptyMatchesFail", "version 2.13", "x*", nullptr},
    {"EmptyAlternativeSkipped", "abc", "|b", "b"},
    {"LeftmostWins", "xabc", "bc|abc", "abc"},
    {"CaseSensitive", "BUILD 7", "build \\d", nullptr},
    {"CaretIsTextStartNotLineStart", "name\r\n12\r\n", "^\\d+", nullptr},
    {"CaretAtTextStart", "12\r\nname\r\n", "^\\d+", "12"},
    {"NonAscii",
     "\xc3\xbc"
     "5",
     "\xc3\xbc\\d",
     "\xc3\xbc"
     "5"},
    {"NoMatch", "nothing here", "\\d", nullptr},
};

class ExtractVersionTest : public ::testing::TestWithParam<TRegExpRow>
{
};

TEST_P(ExtractVersionTest, Extracts)
{
    const TRegExpRow &R = GetParam();
    // Version starts as "old" so the test can see it is left untouched when nothing matches.
    QString Version = QStringLiteral("old");
    const bool Found =
        ExtractVersionByRegExp(QString::fromUtf8(R.Text), QString::fromUtf8(R.RegExp), &Version);
    EXPECT_EQ(Found, R.Expected != nullptr);
    EXPECT_EQ(Version, R.Expected ? QString::fromUtf8(R.Expected) : QStringLiteral("old"));
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtractVersionTest, ::testing::ValuesIn(RegExpRows),
                         TableRows::RowName);

TEST(ExtractVersionTest, InvalidExpressionThrowsNamingIt)
{
    // Each pattern fails to compile. The error must name the pattern, and Version must keep its
    // old value.
    for (const char *Bad : {"(", "[a-", "a{2,1}", "\\"}) {
        QString Version = QStringLiteral("old");
        try {
            ExtractVersionByRegExp(QStringLiteral("1.2"), QString::fromUtf8(Bad), &Version);
            ADD_FAILURE() << "no error for " << Bad;
        } catch (const EVersionError &E) {
            EXPECT_TRUE(QString::fromUtf8(E.what()).contains(QString::fromUtf8(Bad))) << E.what();
        }
        EXPECT_EQ(Version, QStringLiteral("old"));
    }
}

// Catastrophic backtracking hits PCRE2's match limit: an error, not a silent "no match".
TEST(ExtractVersionTest, RunawayMatchThrows)
{
    QString Version;
    // Forty a's followed by "cb" give (a+)+ a huge number of ways to split the a's before the
    // match fails.
    EXPECT_THROW(ExtractVersionByRegExp(QString(40, QLatin1Char('a')) + QStringLiteral("cb"),
                                        QStringLiteral("(a+)+b"), &Version),
                 EVersionError);
}

class VersionFileTest : public ::testing::Test
{
  protected:
    // Writes the bytes to version.txt in the temporary folder, replacing earlier content, and
    // returns the path for ReadVersionText.
    QString Write(const QByteArray &Bytes)
    {
        const QString Path = FDir.filePath(QStringLiteral("version.txt"));
        QFile F(Path);
        EXPECT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
        F.write(Bytes);
        return Path;
    }
    // QTemporaryDir removes the folder and its files when the fixture is destroyed.
    QTemporaryDir FDir;
};

TEST_F(VersionFileTest, LinesRejoinedWithCrLf)
{
    // After reading, every line ends in CRLF, the last one included. CR, LF and CRLF each count as
    // one break, so CR followed by CR gives an empty line. An empty file gives an empty string, a
    // leading UTF-8 byte order mark is dropped, and bytes that are not valid UTF-8 become U+FFFD.
    struct {
        const char *Name;
        QByteArray Bytes;
        QString Expected;
    } const Rows[] = {
        {"Lf", "a\nb", QStringLiteral("a\r\nb\r\n")},
        {"CrLf", "a\r\nb\r\n", QStringLiteral("a\r\nb\r\n")},
        {"Cr", "a\rb\r", QStringLiteral("a\r\nb\r\n")},
        {"Mixed", "a\r\rb\n\r\nc", QStringLiteral("a\r\n\r\nb\r\n\r\nc\r\n")},
        {"EmptyFile", "", QString()},
        {"OnlyLineBreaks", "\n\n", QStringLiteral("\r\n\r\n")},
        {"BomSkipped", "\xEF\xBB\xBFv1.2\n", QStringLiteral("v1.2\r\n")},
        {"Utf8Decoded", "\xC3\xA9", QString::fromUtf16(u"\u00e9\r\n")},
        {"InvalidBytesReplaced", "a\xFF", QString::fromUtf16(u"a\ufffd\r\n")},
    };
    for (const auto &Row : Rows)
        EXPECT_EQ(ReadVersionText(Write(Row.Bytes)), Row.Expected) << Row.Name;
}

TEST_F(VersionFileTest, NotMultiLineOverTheFile)
{
    // Since ^ anchors only at the start of the text, the version on the second line is not found.
    // With $ at the very end, the match includes the final CRLF.
    const QString Text = ReadVersionText(Write("name=app\nversion=3.1\n"));
    QString Version;
    EXPECT_FALSE(ExtractVersionByRegExp(Text, QStringLiteral("^\\d+\\.\\d+"), &Version));
    ASSERT_TRUE(ExtractVersionByRegExp(Text, QStringLiteral("\\d+\\.\\d+\\r\\n$"), &Version));
    EXPECT_EQ(Version, QStringLiteral("3.1\r\n"));
}

// A pipe is refused at once: opening it for reading would wait for a writer.
TEST_F(VersionFileTest, FolderPipeOrMissingFileThrowsNamingIt)
{
    // The folder itself, a missing file and a FIFO must each throw with the path in the message.
    const QString Pipe = FDir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
    for (const QString &Path : {FDir.path(), FDir.filePath(QStringLiteral("missing.txt")), Pipe}) {
        try {
            ReadVersionText(Path);
            ADD_FAILURE() << "no error for " << Path.toStdString();
        } catch (const EVersionError &E) {
            EXPECT_TRUE(QString::fromUtf8(E.what()).contains(Path)) << E.what();
        }
    }
}

struct TFileVersionRow {
    const char *Name;
    const char *File;
    const char *Format;
    const char *Expected; // nullptr: no version information
};

// Rows with an Expected value must succeed, even with an empty format and empty result. The others
// (no version resource, not PE, truncated, missing, or the folder itself) return false.
const TFileVersionRow FileVersionRows[] = {
    {"DllFull", "ver64.dll", "%d.%d.%d.%d", "1.2.3.4"},
    {"ExeDropDotZero", "ver64.exe", "%d?.%d?.%d?.%d", "3.7"},
    {"ExeDropZeroDot", "ver64.exe", "?%d.?%d.?%d.%d", "3.7"},
    {"Dll32", "ver32.dll", "%d.%d.%d.%d", "65535.0.1.40000"},
    {"EmptyResultStillTrue", "ver64.dll", "", ""},
    {"NoVersionResource", "nover64.dll", "%d", nullptr},
    {"NotPe", "notpe.dll", "%d", nullptr},
    {"Truncated", "truncated64.dll", "%d", nullptr},
    {"Missing", "missing.dll", "%d", nullptr},
    {"Folder", "", "%d", nullptr},
};

class GetFileVersionTest : public ::testing::TestWithParam<TFileVersionRow>
{
};

TEST_P(GetFileVersionTest, Reads)
{
    const TFileVersionRow &R = GetParam();
    QString Version = QStringLiteral("old");
    const bool Found =
        GetFileVersion(PeFolder + QString::fromUtf8(R.File), QString::fromUtf8(R.Format), &Version);
    EXPECT_EQ(Found, R.Expected != nullptr);
    // On failure Version is emptied, not left as "old".
    EXPECT_EQ(Version, QString::fromUtf8(R.Expected ? R.Expected : ""));
}

INSTANTIATE_TEST_SUITE_P(Rows, GetFileVersionTest, ::testing::ValuesIn(FileVersionRows),
                         TableRows::RowName);

TEST(GetFileVersionTest, PipeHasNoVersion)
{
    QTemporaryDir Dir;
    const QString Pipe = Dir.filePath(QStringLiteral("pipe.dll"));
    ASSERT_EQ(mkfifo(QFile::encodeName(Pipe).constData(), 0600), 0);
    QString Version = QStringLiteral("old");
    // A FIFO returns false at once and leaves Version empty.
    EXPECT_FALSE(GetFileVersion(Pipe, QStringLiteral("%d"), &Version));
    EXPECT_TRUE(Version.isEmpty());
}

TEST(GetFileVersionTest, BadFormatThrowsForFileWithVersion)
{
    // A file that has version information is used, so that the format is reached and its error
    // thrown.
    QString Version;
    EXPECT_THROW(
        GetFileVersion(PeFolder + QStringLiteral("ver64.dll"), QStringLiteral("%s"), &Version),
        EVersionError);
}

} // namespace

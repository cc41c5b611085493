/*
 * Checks ShownName, which escapes control characters in names for display, and ShownBytes, which
 * shows bytes as text where they are valid UTF-8 and as hex where they are not. Each ShownName
 * case also checks that escaping the shown form again changes nothing.
 */
#include "run_support.h"
#include "runner/shown_name.h"
#include "support/table_rows.h"

#include <gtest/gtest.h>

namespace
{

using TableRows::PrintTo;

struct ShownCase {
    const char *Name;
    QString Text;
    QString Shown;
};

class ShownNames : public ::testing::TestWithParam<ShownCase>
{
};

TEST_P(ShownNames, ControlCharactersAreEscaped)
{
    EXPECT_EQ(ShownName(GetParam().Text), GetParam().Shown);
    EXPECT_EQ(ShownName(GetParam().Shown), GetParam().Shown)
        << "escaping twice changes nothing more";
}

const ShownCase ShownCases[] = {
    {"PlainNameUnchanged", QStringLiteral("docs/Gr\u00fc\u00dfe \u20ac.txt"),
     QStringLiteral("docs/Gr\u00fc\u00dfe \u20ac.txt")},
    {"LineBreaks", QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\r\\nb\\tc")},
    {"Escape", QStringLiteral("\x1b[31mred"), QStringLiteral("\\x1B[31mred")},
    {"NulAndDelete", QString(QChar(0)) + QStringLiteral("\x7f"), QStringLiteral("\\x00\\x7F")},
    {"C1Control", QStringLiteral("a\u009bb"), QStringLiteral("a\\u009Bb")},
    {"BackslashKept", QStringLiteral("a\\..\\b"), QStringLiteral("a\\..\\b")},
};

INSTANTIATE_TEST_SUITE_P(Cases, ShownNames, ::testing::ValuesIn(ShownCases), TableRows::RowName);

TEST(ShownBytes, InvalidUtf8BytesAreShownAsHexAndTheRestAsText)
{
    // A stray byte and a sequence cut short at the end (a lone 0xC3) show as hex, while a leading
    // byte order mark stays as U+FEFF.
    EXPECT_EQ(ShownBytes("caf\xe9.txt"), QStringLiteral("caf\\xE9.txt"));
    EXPECT_EQ(ShownBytes("\xc3\xa9t\xc3\xa9\xff\n"), QStringLiteral("\u00e9t\u00e9\\xFF\\n"));
    EXPECT_EQ(ShownBytes("\xef\xbb\xbf"
                         "bom\xc3"),
              QStringLiteral("\uFEFFbom\\xC3"));
    EXPECT_EQ(ShownBytes("\xed\xa0\x80"), QStringLiteral("\\xED\\xA0\\x80"))
        << "an encoded surrogate is no text";
}

} // namespace

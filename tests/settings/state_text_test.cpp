// Splitting a state file's bytes into lines in one pass: lines must end exactly where
// the text reader ends them (CR LF, a lone CR, a lone LF), whatever mix a file holds.
#include "settings/state_text.h"
#include "settings/text_lines.h"

#include <gtest/gtest.h>

#include <random>

namespace
{

QStringList LinesOf(const QByteArray &Bytes)
{
    QStringList Lines;
    const int Count = ForEachStateLine(
        StateTextBody(Bytes), [&](QByteArrayView Line) { Lines << QString::fromUtf8(Line); });
    EXPECT_EQ(Count, Lines.size());
    return Lines;
}

} // namespace

TEST(StateTextLines, EndWhereTheTextReaderEndsThem)
{
    struct Case {
        const char *Name;
        QByteArray Bytes;
        QStringList Lines;
    };
    const QList<Case> Cases = {
        {"bom crlf",
         "\xEF\xBB\xBF"
         "A=1\r\nB=\r\n",
         {"A=1", "B="}},
        {"lf", "A=1\nB=\n", {"A=1", "B="}},
        {"lone cr", "A=1\rB=\r", {"A=1", "B="}},
        {"mixed, no final break", "A\r\nB\nC\rD", {"A", "B", "C", "D"}},
        {"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
        {"lf cr", "A\n\rB", {"A", "", "B"}},
        {"a lone cr inside crlf lines", "A=1\rB=2\r\nC=3\r\n", {"A=1", "B=2", "C=3"}},
        {"empty lines kept", "\r\n\r\nA\r\n", {"", "", "A"}},
        {"zero bytes", "", {}},
        {"bom only", "\xEF\xBB\xBF", {}},
        {"a break only", "\n", {""}},
        {"a cr at the very end", "A\r", {"A"}},
    };
    for (const Case &C : Cases)
        EXPECT_EQ(LinesOf(C.Bytes), C.Lines) << C.Name;

    // Random mixes of short lines and every kind of break, against the text reader.
    std::mt19937 Rng(7);
    const QList<QByteArray> Pieces = {"A", "=", "xyz", "\r", "\n", "\r\n", "\r\r", "\n\n"};
    for (int Round = 0; Round < 500; ++Round) {
        QByteArray Bytes;
        for (int I = int(Rng() % 16); I > 0; --I)
            Bytes += Pieces[int(Rng() % Pieces.size())];
        ASSERT_EQ(LinesOf(Bytes), SplitTextLines(QString::fromUtf8(Bytes)))
            << Bytes.toPercentEncoding().toStdString();
    }
}

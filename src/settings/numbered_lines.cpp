#include "settings/numbered_lines.h"

#include "settings/hashed_string_list.h"

#include <QStringList>

#include <algorithm>

namespace {

QStringList SplitLines(const QString &Text)
{
    QStringList Lines;
    const qsizetype N = Text.size();
    qsizetype Start = 0;
    for (qsizetype I = 0; I < N; ++I) {
        const QChar C = Text[I];
        if (C != QLatin1Char('\r') && C != QLatin1Char('\n'))
            continue;
        Lines.append(Text.mid(Start, I - Start));
        if (C == QLatin1Char('\r') && I + 1 < N && Text[I + 1] == QLatin1Char('\n'))
            ++I;
        Start = I + 1;
    }
    if (Start < N)
        Lines.append(Text.mid(Start));
    return Lines;
}

} // namespace

QString ReadLines(TVHashedStringList &List, const QString &Name, bool SkipEmpty)
{
    bool Ok = false;
    const int Count = std::min(List.GetValue(Name + QLatin1Char('N')).toInt(&Ok), MaxNumberedLines);
    QString Result;
    if (!Ok)
        return Result;
    for (int I = 1; I <= Count; ++I) {
        const QString Line = List.GetValue(Name + QString::number(I));
        if (SkipEmpty && Line.isEmpty())
            continue;
        Result += Line;
        Result += QLatin1String("\r\n");
    }
    return Result;
}

void WriteLines(TVHashedStringList &List, const QString &Name, const QString &Text, bool SkipEmpty)
{
    int Number = 0;
    for (const QString &Line : SplitLines(Text)) {
        if (SkipEmpty && Line.isEmpty())
            continue;
        List.SetValue(Name + QString::number(++Number), Line);
    }
    List.SetValue(Name + QLatin1Char('N'), QString::number(Number));
}

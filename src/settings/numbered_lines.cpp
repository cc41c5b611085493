/*
 * Keeps a multi-line text as numbered keys in a settings list: WriteLines numbers lines from 1 and
 * stores the count after them, and ReadLines reads that count, capped at MaxNumberedLines, then
 * fetches each numbered key.
 */
#include "settings/numbered_lines.h"

#include "settings/hashed_string_list.h"
#include "settings/text_lines.h"

#include <QStringList>

#include <algorithm>

QString ReadLines(TVHashedStringList &List, const QString &Name, bool SkipEmpty)
{
    bool Ok = false;
    // toInt leaves Ok false for a missing or non-numeric count, so nothing is read; a negative
    // count passes but makes the loop run zero times.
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
    for (const QString &Line : SplitTextLines(Text)) {
        if (SkipEmpty && Line.isEmpty())
            continue;
        List.SetValue(Name + QString::number(++Number), Line);
    }
    List.SetValue(Name + QLatin1Char('N'), QString::number(Number));
}

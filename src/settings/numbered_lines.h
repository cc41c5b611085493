// A multi-line text kept in a settings list as numbered keys: Name1, Name2, ...
// and the line count under Name + "N".
#pragma once

#include <QString>

class TVHashedStringList;

// Counts above this are read as this many lines, so that a damaged count cannot
// make a reader build gigabytes of empty lines.
inline constexpr int MaxNumberedLines = 1000000;

// The lines stored under Name, each followed by CR LF. The count comes from
// Name + "N" (no lines when missing or not a number); a missing numbered key reads
// as an empty line, which SkipEmpty passes over.
QString ReadLines(TVHashedStringList &List, const QString &Name, bool SkipEmpty);

// Stores Text split at CR LF, CR or LF (a final line break ends the last line and
// adds none). With SkipEmpty, empty lines are left out and not numbered; without
// it they keep their number but, as every empty value, get no key of their own.
// The count of numbered lines goes under Name + "N".
void WriteLines(TVHashedStringList &List, const QString &Name, const QString &Text, bool SkipEmpty);

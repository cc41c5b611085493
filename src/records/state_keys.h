// Small helpers shared by the readers of numbered collections in the state files.
#pragma once

#include <QString>
#include <QVector>

class TVHashedStringList;

// A stored count or number: the decimal integer the text holds, or Default when it
// holds none (missing, blank, not a number, out of range).
int StrToIntDef(const QString &Text, int Default);

// The item numbers worth reading for a collection stored as Head + i + Tail with the
// stored count Count: 1 to Count in ascending order. A count far above the number of
// lines in the file (a damaged or hand-edited file) would make that loop run for
// minutes; the numbers that actually occur in the file, in ascending order, are then
// returned instead, which reads the same items.
QVector<int> EntryNumbers(TVHashedStringList &List, const QString &Head, const QString &Tail,
                          int Count);

// "1" / "0" for a flag, and the exact-"1" rule for reading one back.
inline QString BoolToStr(bool Value) { return Value ? QStringLiteral("1") : QStringLiteral("0"); }
inline bool StrIsOne(const QString &Text) { return Text == QLatin1String("1"); }

// Reads a whole state file into List. False (List unchanged) when the file does not
// exist. Throws EFileError naming the file when it exists but cannot be read (a
// folder, no permission, an I/O error): treating it as empty would let the next save
// wipe what it holds.
bool ReadStateFile(TVHashedStringList &List, const QString &FileName);

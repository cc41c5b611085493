// Reading and writing the keyed lines of a state file for the records (projects and
// register entries).
//
// Loaders look names up through TKeyIndex, one pass over the loaded lines into a
// general-purpose hash, rather than through the list's own name index: that index
// has a fixed number of buckets and a key hash under which numbered keys such as
// "ZIPList[1234].FileName" collide by the thousand, so lookups in a file of tens of
// thousands of lines would make loading quadratic. The rules are the list's: names
// compare with the list's folding, and the last of equal names wins.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class TVHashedStringList;

class TKeyIndex
{
  public:
    // List must outlive the index and stay unchanged while it is used.
    explicit TKeyIndex(const TVHashedStringList &List);
    // The value of the last line named Name; empty when there is none.
    QString Value(const QString &Name) const;
    bool Contains(const QString &Name) const;
    int LineCount() const { return FLineCount; }
    const TVHashedStringList &List() const { return FList; }
    // Every folded name, with the index (from 0) of its last line.
    const QHash<QString, int> &Names() const { return FLines; }
    // The line number (from 1) of the last line named Name; 0 when there is none.
    int LineOf(const QString &Name) const;
    // The item numbers worth reading for a collection stored as Head + i + Tail with
    // the stored count Count: 1 to Count in ascending order. A count far above the
    // number of lines (a damaged or hand-edited file) would make that loop run for
    // minutes; the numbers that actually occur in the file, in ascending order, are
    // then returned instead, which reads the same items.
    QVector<int> EntryNumbers(const QString &Head, const QString &Tail, int Count) const;

  private:
    const TVHashedStringList &FList;
    QHash<QString, int> FLines; // folded name -> its last line
    int FLineCount = 0;
};

// Where SaveToList puts its keys, with the list's SetValue rules: an empty value
// writes no line (and removes one of that name), a present name is replaced.
// Fresh: the caller promises that the list held none of the names and that no name
// is put twice (a collection written into a new list); each key is then appended
// without a lookup, which gives the same lines.
class TKeySink
{
  public:
    TKeySink(TVHashedStringList &List, bool Fresh) : FList(List), FFresh(Fresh) {}
    void Put(const QString &Name, const QString &Value);

  private:
    TVHashedStringList &FList;
    bool FFresh;
};

// A stored count or number: the decimal integer the text holds, or Default when it
// holds none (missing, blank, not a number, out of range).
int StrToIntDef(const QString &Text, int Default);

// "1" / "0" for a flag, and the exact-"1" rule for reading one back.
inline QString BoolToStr(bool Value)
{
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}
inline bool StrIsOne(const QString &Text)
{
    return Text == QLatin1String("1");
}

// Reads a whole state file into List. False (List unchanged) when the file does not
// exist. Throws EFileError naming the file when it exists but is not a regular file (a
// FIFO or a device would block or never end), cannot be read (no permission, an I/O
// error), or holds bytes that are not UTF-8 (naming the first such line): treating it
// as empty, or its text as replacement characters, would let the next save wipe or
// rewrite what it holds.
bool ReadStateFile(TVHashedStringList &List, const QString &FileName);

// A collection whose count does not fit its numbered keys is damage, not content to
// ignore: loading it as fewer items would let the next save delete the rest. Throws
// EFileError naming FileName, the line and the fault when the count Prefix + "N" is
// not a number, is negative, is missing (or empty) while numbered items
// Prefix + "[" i "]." exist, or is smaller than the highest such i. With ItemLists
// (for example "SourceFiles" and its companions) and ItemCount ("SourceFilesN"), the
// lists numbered inside each item, ItemList + "[" j "]", are checked the same way
// against the item's ItemCount. Numbers written with a leading zero name no item.
void CheckCounts(const TKeyIndex &Keys, const QString &FileName, const QString &Prefix,
                 const QStringList &ItemLists = {}, const QString &ItemCount = {});

// Reads FileName into a new list (the rules of ReadStateFile) and hands its keys to
// Load. False (Load not called) when the file does not exist.
bool LoadStateFile(const QString &FileName, const std::function<void(const TKeyIndex &)> &Load);
// Writes the keys Save puts into a new list to FileName, replacing it atomically
// (mode 0600 when PrivateFile); throws EFileError naming the file when that fails.
void SaveStateFile(const QString &FileName, bool PrivateFile,
                   const std::function<void(TKeySink &)> &Save);

// A collection of records (projects, register entries): Prefix + "N" (the count), then
// each record under Prefix + "[" + i + "]." with i counted from 1.
//
// Loading hands every numbered record that loads (one with a project name) to Add, in
// ascending number; numbers that are missing or hold no record are skipped.
template <typename T, typename AddFn>
void LoadRecords(const TKeyIndex &Keys, const QString &Prefix, AddFn Add)
{
    const int N = StrToIntDef(Keys.Value(Prefix + QLatin1Char('N')), 0);
    const QString Head = Prefix + QLatin1Char('[');
    for (int I : Keys.EntryNumbers(Head, QStringLiteral("].ProjectName"), N)) {
        auto Record = std::make_unique<T>();
        if (Record->LoadFromKeys(Keys, Head + QString::number(I) + QLatin1String("].")))
            Add(std::move(Record));
    }
}

template <typename T>
void SaveRecords(TKeySink &Sink, const QString &Prefix,
                 const std::vector<std::unique_ptr<T>> &Records)
{
    Sink.Put(Prefix + QLatin1Char('N'), QString::number(int(Records.size())));
    for (size_t I = 0; I < Records.size(); ++I)
        Records[I]->SaveToKeys(Sink, Prefix + QLatin1Char('[') + QString::number(I + 1) +
                                         QLatin1String("]."));
}

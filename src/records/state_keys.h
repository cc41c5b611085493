// Reading and writing the keyed lines of a state file for the records (projects and
// register entries).
//
// A state file is read in one pass (TStateKeys): every line that names a field of a
// numbered record, Prefix + "[" i "]." + Field (or a numbered item of a list inside it,
// Prefix + "[" i "]." + List + "[" j "]"), goes straight to that record's slot for the
// field, and only the few other keys (counts, window keys) are kept by name. Nothing is
// hashed per line, so a register of 100,000 entries (700,000 lines) loads in one linear
// pass. The rules are those of the text form: names compare without regard to case (as
// the hashed string list folds them), the last of equal names wins, a line without "="
// names nothing, and numbers are decimal without sign or leading zero, as the program
// writes them ("ZIPList[01].X" names no entry).
//
// Writing goes straight into the bytes of the file (TStateWriter) in the same order.
//
// Thread: one at a time per object; even its const readers fill a cache of values.
#pragma once

#include "settings/large_buffer.h"
#include "settings/state_text.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TVHashedStringList;

// The keys of one collection of records.
struct TRecordSchema {
    QString Prefix; // "ZIPList", "ZIPProjects" (or "X." for one record)
    // True: records are Prefix + "[" i "]." + Field, i from 1. False: one record,
    // number 1, whose keys are Prefix + Field.
    bool Numbered = true;
    std::vector<QLatin1StringView> Fields; // a record's own keys
    std::vector<QLatin1StringView> Lists;  // lists inside a record: List + "[" j "]"
};

class TStateKeys
{
  public:
    // Where a value lies in the text: the bytes of a line after its "=".
    struct TRef {
        qsizetype Offset = -1; // -1: no such line
        int Length = 0;
        int Line = 0; // from 1
        bool IsSet() const { return Offset >= 0; }
    };
    struct TRecord {
        int Number = 0;
        int ItemsSlot = -1;    // where its list items are kept; -1: it has none
        size_t FirstField = 0; // its fields, by the schema's field index, from here on
    };
    // The items of the lists inside a record (kept apart: a register's 100,000 records
    // have none, and each would carry an empty map).
    struct TItems {
        std::map<int, std::vector<TRef>> Items; // item number -> by the list index
        int HighestItem = 0;                    // the highest item number of any list
        TRef HighestItemName;                   // the name of its last line
    };

    // Reads Body (the text without its byte-order mark, UTF-8 already checked).
    // KeepRecords false: only the counts and the highest numbers are gathered (a check
    // of the file without loading it); Records() is then empty.
    TStateKeys(const TRecordSchema &Schema, QByteArray Text, qsizetype BodyOffset,
               bool KeepRecords = true);
    // The lines of a hashed string list, as if read from a file.
    static TStateKeys FromLines(const TRecordSchema &Schema, const QStringList &Lines);

    const TRecordSchema &Schema() const { return FSchema; }
    int LineCount() const { return FLineCount; }
    // How many lines hold the count Prefix + "N" (all but the last are superseded).
    int CountLines() const { return FCountLines; }

    // A key that is not a record field (a count, a window key), by its name: the value
    // of its last line; empty when there is none.
    QString Value(QLatin1StringView Name) const { return Text(Find(Name)); }
    QString Value(const QString &Name) const { return Text(Find(Name)); }
    bool Contains(const QString &Name) const { return Find(Name).IsSet(); }
    // The line (from 1) of the last line named Name; 0 when there is none.
    int LineOf(const QString &Name) const { return Find(Name).Line; }

    // The records in ascending number, each number once.
    const THugeVector<TRecord> &Records() const { return FRecords; }
    // A field's value. Equal values of a field share one string (implicit sharing): a
    // register repeats its project names, folders and dates thousands of times, and one
    // string each saves an allocation per entry and its memory.
    QString Field(const TRecord &Record, int Field) const
    {
        return SharedText(FieldRef(Record, Field), Field);
    }
    const TRef &FieldRef(const TRecord &Record, int Field) const
    {
        return FFields[Record.FirstField + size_t(Field)];
    }
    // A record's list items (none: an empty set).
    const TItems &ItemsOf(const TRecord &Record) const
    {
        static const TItems None;
        return Record.ItemsSlot < 0 ? None : FItems[size_t(Record.ItemsSlot)];
    }
    QString ItemField(const std::vector<TRef> &Item, int List) const
    {
        return SharedText(Item[size_t(List)], int(FSchema.Fields.size()) + List);
    }

    // The highest record number of any key Prefix + "[" i "]." and the name (as
    // written) of its last line; 0 when there is none.
    int HighestRecord() const { return FHighest; }
    int HighestRecordLine() const { return FHighestName.Line; }
    QString HighestRecordName() const { return Name(FHighestName); }
    QString Name(const TRef &NameRef) const;
    QString Text(const TRef &Ref) const;

  private:
    // The last value decoded for each of a fixed number of slots chosen by its bytes'
    // hash: a value met again shares the string made for it.
    struct TShared {
        qsizetype Offset = -1;
        int Length = 0;
        QString Text;
    };
    // How sharing fares for one field (or list) of the schema: a field whose values are
    // all different (versions, file names) stops taking slots from the ones that repeat
    // once it is judged.
    struct TShareTally {
        int Tries = 0;
        int Hits = 0;
    };
    QString SharedText(const TRef &Ref, int Group) const;
    bool CheckLines(QByteArrayView Body);
    void Reserve(QByteArrayView CountValue);
    int FieldIndex(QByteArrayView Name);
    void AddLine(QByteArrayView Line, int Number);
    // Name: folded to ASCII where it was not; NameRef: the name as written.
    void AddName(QByteArrayView Name, const TRef &NameRef, const TRef &Value);
    TRecord &RecordFor(int Number);
    TRef Find(QStringView Name) const;
    TRef Find(QLatin1StringView Name) const;

    TRecordSchema FSchema;
    QByteArray FPrefix; // folded
    QByteArray FText;
    bool FKeepRecords;
    int FLineCount = 0;
    int FCountLines = 0;
    THugeVector<TRecord> FRecords;
    // The fields of every record in one block: a register of 100,000 entries would
    // otherwise make as many small blocks.
    THugeVector<TRef> FFields;
    std::vector<TItems> FItems; // by TRecord::ItemsSlot
    // While records come in ascending number (as the program writes them), FRecords is
    // sorted and a record is found by halving; after the first that does not, by FSlots
    // (record number -> index in FRecords).
    bool FAscending = true;
    QHash<int, size_t> FSlots;
    int FLastNumber = 0;
    size_t FLastSlot = 0;
    QHash<QByteArray, TRef> FOther; // upper-cased name -> its last line
    // Records write their fields in the schema's order: the field after the last one
    // found is tried first.
    int FLastField = -1;
    std::vector<std::vector<int>> FFieldsBySize;    // a name's size -> the fields of that size
    QByteArray FPrefixWritten;                      // the prefix as the program spells it
    mutable std::vector<TShared> FShared;           // made at the first use
    mutable std::vector<TShareTally> FShareTallies; // by field, then by list
    int FHighest = 0;
    TRef FHighestName;
};

// Where SaveToKeys puts its keys: straight into the bytes of a new file, or into a
// hashed string list with its SetValue rules (an empty value writes no line and removes
// one of that name, a present name is replaced). Into a file, or a list marked Fresh
// (the caller promises that the list held none of the names and that no name is put
// twice), each key is appended without a lookup, which gives the same lines.
class TKeySink
{
  public:
    explicit TKeySink(TStateWriter &Writer) : FWriter(&Writer) {}
    TKeySink(TVHashedStringList &List, bool Fresh) : FList(&List), FFresh(Fresh) {}
    void Put(const QString &Name, const QString &Value);
    // Prefix + Key (+ "[" Item "]" when Item > 0) = Value; nothing when Value is empty.
    void Put(const QString &Prefix, QLatin1StringView Key, const QString &Value, int Item = 0);

  private:
    TStateWriter *FWriter = nullptr;
    TVHashedStringList *FList = nullptr;
    bool FFresh = true;
};

// The record number i of a key named Prefix + "[" i "]." + ..., read as TStateKeys reads
// it (letter case ignored, i decimal without sign or leading zero); 0 when Name names no
// numbered record. Name is a key's name as written, without "=" and value.
int RecordNumberOf(QByteArrayView Name, QLatin1StringView Prefix);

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

// The whole file. std::nullopt... : false when the file does not exist. Throws
// EFileError naming the file when it exists but is not a regular file (a FIFO or a
// device would block or never end) or cannot be read (no permission, an I/O error).
bool ReadWholeFile(const QString &FileName, QByteArray &Bytes);

// A collection whose count does not fit its numbered keys is damage, not content to
// ignore: loading it as fewer items would let the next save delete the rest. Throws
// EFileError naming FileName, the line and the fault when the count Prefix + "N" is
// not a number, is negative, is missing (or empty) while numbered records exist, or is
// smaller than the highest record number. With ItemCount (the index of a field such as
// "SourceFilesN"), the lists numbered inside each record are checked the same way
// against that field.
void CheckCounts(const TStateKeys &Keys, const QString &FileName, int ItemCount = -1);
// The same check of one count: CountName's text (empty: no line) on CountLine, against
// the highest number Highest, whose key HighestName lies on HighestLine.
void CheckCount(const QString &FileName, const QString &CountName, const QString &Text,
                int CountLine, int Highest, const QString &HighestName, int HighestLine);

// Reads FileName whole, refuses bytes that are not UTF-8 (naming the first such line),
// and hands its keys under Schema to Load. False (Load not called) when the file does
// not exist. Throws EFileError as ReadWholeFile and CheckStateUtf8 do.
bool LoadStateFile(const QString &FileName, const TRecordSchema &Schema,
                   const std::function<void(const TStateKeys &)> &Load);
// Writes the keys Save puts to FileName, replacing it atomically (mode 0600 when
// PrivateFile); throws EFileError naming the file when that fails.
void SaveStateFile(const QString &FileName, bool PrivateFile,
                   const std::function<void(TKeySink &)> &Save);

// The collection's records that load, in ascending number: those numbered from 1 to
// the stored count Prefix + "N" (missing or not a number: 0) whose Load returns a
// record (one with a project name).
template <typename T, typename AddFn> void LoadRecords(const TStateKeys &Keys, AddFn Add)
{
    const int N = Keys.Schema().Numbered
                      ? StrToIntDef(Keys.Value(Keys.Schema().Prefix + QLatin1Char('N')), 0)
                      : 1;
    for (const TStateKeys::TRecord &R : Keys.Records()) {
        if (R.Number > N)
            break;
        auto Record = std::make_unique<T>();
        if (Record->LoadFromKeys(Keys, R))
            Add(std::move(Record));
    }
}

// Prefix + "N" (the count), then each record under Prefix + "[" + i + "]." with i
// counted from 1.
template <typename T>
void SaveRecords(TKeySink &Sink, const QString &Prefix,
                 const std::vector<std::unique_ptr<T>> &Records, int FirstNumber = 1)
{
    QString P = Prefix + QLatin1Char('[');
    const qsizetype Head = P.size();
    for (size_t I = 0; I < Records.size(); ++I) {
        P.truncate(Head);
        P += QString::number(int(I) + FirstNumber);
        P += QLatin1String("].");
        Records[I]->SaveToKeys(Sink, P);
    }
}

/*
 * Reads the name=value lines of a state file into TStateKeys, which keeps each name and value as a
 * reference (offset, length, line) into its own copy of the text rather than as a string. Numbered
 * keys of the schema prefix ("PREFIX[n].field", "PREFIX[n].LIST[i]") go to per-record field slots
 * and list items; every other key goes to a map under its upper-case name. With records not kept,
 * a check runs through CheckLines, which notes only the count lines and the highest record number.
 * The free functions read a file whole, check its counts against the highest numbered keys
 * (throwing EFileError naming file and line), and load or save a state file; TKeySink routes saved
 * keys to a writer or a string list.
 */
#include "records/state_keys.h"

#include "settings/file_error.h"
#include "settings/hashed_string_list.h"
#include "settings/large_buffer.h"
#include "settings/save_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{

char AsciiUpper(char C)
{
    // Only a to z are changed; bytes above ASCII pass unchanged, so the folding never depends on a
    // locale.
    return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C;
}

// Text starts with Head (ASCII), letter case ignored.
bool StartsWithFolded(QByteArrayView Text, QLatin1StringView Head)
{
    if (Text.size() < Head.size())
        return false;
    for (qsizetype I = 0; I < Head.size(); ++I)
        if (AsciiUpper(Text[I]) != AsciiUpper(Head.data()[I]))
            return false;
    return true;
}

// The program writes names as the schema spells them: comparing the bytes first spares
// folding them.
bool EqualsFolded(QByteArrayView Text, QLatin1StringView Key)
{
    // The sizes must match; the exact byte compare settles the usual spelling, and the folded
    // compare any other letter case.
    return Text.size() == Key.size() &&
           (std::memcmp(Text.data(), Key.data(), size_t(Key.size())) == 0 ||
            StartsWithFolded(Text, Key));
}

// The number at the start of Text up to the first "]": decimal, no sign, no leading
// zero, as the program writes it; 0 when there is none. Rest is what follows "]".
int LeadingNumber(QByteArrayView Text, QByteArrayView *Rest)
{
    // Close <= 0 rejects a missing "]" (-1) and an empty number; more than ten characters before
    // it, or a leading zero ("0]", "07]"), gives 0 too. Example: "12].Name" gives 12 with Rest
    // ".Name". Rest is set only on success.
    const qsizetype Close = Text.indexOf(']');
    if (Close <= 0 || Close > 10 || Text[0] == '0')
        return 0;
    qint64 Number = 0;
    for (qsizetype I = 0; I < Close; ++I) {
        if (Text[I] < '0' || Text[I] > '9')
            return 0;
        Number = Number * 10 + (Text[I] - '0');
    }
    // Ten digits can pass int: "2147483648]" gives 0, so a number is never wrapped.
    if (Number > std::numeric_limits<int>::max())
        return 0;
    *Rest = Text.sliced(Close + 1);
    return int(Number);
}

bool IsAscii(QByteArrayView Text)
{
    const char *P = Text.data();
    const char *End = P + Text.size();
    // Eight bytes at a time; memcpy avoids an unaligned read, and the mask catches a high bit in
    // any of the eight bytes.
    for (; End - P >= 8; P += 8) {
        quint64 Word;
        std::memcpy(&Word, P, 8);
        if (Word & 0x8080808080808080ULL)
            return false;
    }
    // The last bytes, fewer than eight.
    for (; P < End; ++P)
        if (uchar(*P) >= 0x80)
            return false;
    return true;
}

// A hash of a short value from three words of it (head, middle, tail): values that differ
// only elsewhere fall into one slot, which costs a decoding, never a wrong value.
size_t QuickHash(const char *P, int Length)
{
    quint64 Head = 0, Middle = 0, Tail = 0;
    // From eight bytes on, the three words may overlap: at length 8 the middle word starts at
    // 8/2-4 = 0 and all three are the same bytes. Below eight, only Length bytes are copied and
    // Head's other bytes stay zero.
    if (Length >= 8) {
        std::memcpy(&Head, P, 8);
        std::memcpy(&Middle, P + Length / 2 - 4, 8);
        std::memcpy(&Tail, P + Length - 8, 8);
    } else {
        std::memcpy(&Head, P, size_t(Length));
    }
    // The products carry a byte's change only to their higher bits, and a slot is taken
    // from the lowest: the final mix brings every bit down (dates, which differ only in
    // their last bytes, fell into a few slots without it).
    quint64 Mixed = (Head * 0x9E3779B97F4A7C15ULL) ^ (Middle * 0xD6E8FEB86659FD93ULL) ^
                    ((Tail + quint64(Length)) * 0xC2B2AE3D27D4EB4FULL);
    // The shift-multiply-shift steps fold the high bits into the low ones that the slot mask
    // keeps.
    Mixed ^= Mixed >> 33;
    Mixed *= 0xFF51AFD7ED558CCDULL;
    Mixed ^= Mixed >> 33;
    return size_t(Mixed);
}

} // namespace

// ---------------------------------------------------------------- TStateKeys

TStateKeys::TStateKeys(const TRecordSchema &Schema, QByteArray Text, qsizetype BodyOffset,
                       bool KeepRecords)
    : FSchema(Schema), FPrefix(TVHashedStringList::FoldName(Schema.Prefix).toUtf8()),
      FText(std::move(Text)), FKeepRecords(KeepRecords), FPrefixWritten(Schema.Prefix.toUtf8())
{
    // FFieldsBySize[n] lists the indices of the schema fields whose names are n bytes long, so
    // FieldIndex compares a name only with fields of its size.
    for (size_t I = 0; I < Schema.Fields.size(); ++I) {
        const size_t Size = size_t(Schema.Fields[I].size());
        if (Size >= FFieldsBySize.size())
            FFieldsBySize.resize(Size + 1);
        FFieldsBySize[Size].push_back(int(I));
    }
    // The first BodyOffset bytes of the text are not lines of keys and are skipped.
    const QByteArrayView Body = QByteArrayView(FText).sliced(BodyOffset);
    // When records are kept, or CheckLines refuses the body (a lone CR), every line goes through
    // AddLine, numbered from 1. CheckLines refuses before it adds any line, so no line is added
    // twice.
    if (KeepRecords || !CheckLines(Body))
        FLineCount =
            ForEachStateLine(Body, [&](QByteArrayView Line) { AddLine(Line, ++FLineCount); });
    // Records are appended as their numbers first appear; they stay ascending unless a lower
    // number came after a higher one, and only then is the sort paid for.
    const auto ByNumber = [](const TRecord &A, const TRecord &B) { return A.Number < B.Number; };
    if (!std::is_sorted(FRecords.begin(), FRecords.end(), ByNumber))
        std::sort(FRecords.begin(), FRecords.end(), ByNumber);
    // FSlots maps numbers to positions that the sort may have changed; it only serves RecordFor
    // while lines are added.
    FSlots.clear();
}

namespace
{

// True when every CR in Bytes is followed by LF: lines then end at LF alone.
bool NoLoneCr(QByteArrayView Bytes)
{
    // Counts every CR and every CR-LF pair in two branch-free passes; equal counts mean each CR
    // ends a line with its LF. Example: "a\r\nb\r" has 2 CRs and 1 pair, so false.
    const auto *P = reinterpret_cast<const unsigned char *>(Bytes.data());
    const qsizetype N = Bytes.size();
    qsizetype Cr = 0, CrLf = 0;
    for (qsizetype I = 0; I < N; ++I)
        Cr += P[I] == '\r';
    for (qsizetype I = 0; I + 1 < N; ++I)
        CrLf += (P[I] == '\r') & (P[I + 1] == '\n');
    return Cr == CrLf;
}

} // namespace

// A check of the file (KeepRecords off) needs only the count lines and the numbered keys:
// each line is split with memchr and only its first bytes are looked at. A line whose
// name holds bytes above ASCII goes the general way (its name may fold to ASCII), and so
// does a file with a lone CR as a line end.
bool TStateKeys::CheckLines(QByteArrayView Body)
{
    // Lines are split at LF alone here, so a lone CR, which would end a line, sends the whole body
    // the general way.
    if (!NoLoneCr(Body))
        return false;
    const char *P = Body.data();
    const char *End = P + Body.size();
    const qsizetype PrefixSize = FPrefix.size();
    int Line = 0;
    while (P < End) {
        const char *Break = static_cast<const char *>(std::memchr(P, '\n', size_t(End - P)));
        const char *Stop = Break ? Break : End;
        qsizetype Length = Stop - P;
        // The CR of a CR-LF pair belongs to the line end.
        if (Length > 0 && P[Length - 1] == '\r')
            --Length;
        ++Line;
        const QByteArrayView Text(P, Length);
        P = Break ? Break + 1 : End;
        qsizetype I = 0;
        // FPrefix is already folded to upper case, so each ASCII byte is folded and compared; the
        // loop stops at the first mismatch or byte above ASCII.
        for (; I < PrefixSize && I < Length; ++I) {
            if (uchar(Text[I]) >= 0x80 || AsciiUpper(Text[I]) != FPrefix[I])
                break;
        }
        // Not the prefix: only when the mismatch is a byte above ASCII can the name still fold to
        // the prefix, so AddLine decides; plain ASCII lines of other names are skipped, as a check
        // needs nothing from them.
        if (I < PrefixSize) {
            if (I < Length && uchar(Text[I]) >= 0x80)
                AddLine(Text, Line);
            continue;
        }
        QByteArrayView Rest = Text.sliced(PrefixSize);
        // "PREFIXN=" in any letter case is a count line; AddLine records it with its line number.
        if (Rest.size() >= 2 && AsciiUpper(Rest[0]) == 'N' && Rest[1] == '=') {
            AddLine(Text, Line); // a count line
            continue;
        }
        // The number between "[" and "]" of the name counts only when "." follows the "]". With >=
        // a later line of the same highest number replaces an earlier one, so the line reported is
        // the last one carrying it.
        if (Rest.startsWith('[')) {
            const qsizetype Equal = Text.indexOf('=');
            // A line without "=" holds no key.
            if (Equal < 0)
                continue;
            QByteArrayView After;
            const int Number = LeadingNumber(Text.first(Equal).sliced(PrefixSize + 1), &After);
            if (Number > 0 && After.startsWith('.') && Number >= FHighest) {
                FHighest = Number;
                FHighestName = {Text.data() - FText.constData(), int(Equal), Line};
            }
            continue;
        }
        // A byte above ASCII anywhere after the prefix may make the name fold to a key of
        // interest, so the general way decides.
        if (!IsAscii(Rest))
            AddLine(Text, Line);
    }
    FLineCount = Line;
    return true;
}

TStateKeys TStateKeys::FromLines(const TRecordSchema &Schema, const QStringList &Lines)
{
    QByteArray Text;
    // Each line gets its own LF, so line numbers run from 1 in the order of Lines.
    for (const QString &Line : Lines) {
        Text += Line.toUtf8();
        Text += '\n';
    }
    return TStateKeys(Schema, std::move(Text), 0);
}

void TStateKeys::AddLine(QByteArrayView Line, int Number)
{
    // The name is what precedes the first "="; any later "=" stays in the value. An empty line or
    // one without "=" is ignored.
    const char *EqualSign =
        Line.isEmpty()
            ? nullptr
            : static_cast<const char *>(std::memchr(Line.data(), '=', size_t(Line.size())));
    if (!EqualSign)
        return;
    const qsizetype Equal = EqualSign - Line.data();
    const TRef Value{Line.data() + Equal + 1 - FText.constData(), int(Line.size() - Equal - 1),
                     Number};
    const QByteArrayView Name = Line.first(Equal);
    const TRef NameRef{Name.data() - FText.constData(), int(Name.size()), Number};
    // An ASCII name goes on as it stands, since AddName folds case itself. NameRef keeps pointing
    // at the name as written, so a reported name is the file's spelling, even when the folded copy
    // below is what is matched.
    if (IsAscii(Name)) {
        AddName(Name, NameRef, Value);
        return;
    }
    // Folded as the string list folds names: "zıplist" is "ZIPLIST".
    AddName(TVHashedStringList::FoldName(QString::fromUtf8(Name)).toUtf8(), NameRef, Value);
}

int TStateKeys::FieldIndex(QByteArrayView Name)
{
    const std::vector<QLatin1StringView> &Fields = FSchema.Fields;
    // A record's lines usually follow the schema order, so the field after the last one found is
    // tried first, starting over at field 0 after the last; a miss falls back to the fields of the
    // same name length, and -1 means no field.
    const size_t Guess = size_t(FLastField + 1) < Fields.size() ? size_t(FLastField + 1) : 0;
    if (Guess < Fields.size() && EqualsFolded(Name, Fields[Guess]))
        return FLastField = int(Guess);
    if (size_t(Name.size()) >= FFieldsBySize.size())
        return -1;
    for (int I : FFieldsBySize[size_t(Name.size())])
        if (EqualsFolded(Name, Fields[size_t(I)]))
            return FLastField = I;
    return -1;
}

// A count read before the records (a file written whole begins with it) tells how many
// records follow; room for them is made at once rather than by growing step by step.
// It is a hint only: a damaged count reserves no more than a record per 64 bytes of text
// (a stored record takes several times that).
void TStateKeys::Reserve(QByteArrayView CountValue)
{
    // Digits only: a sign, blank or other character reserves nothing, as does a count beyond int.
    qint64 Count = 0;
    for (char C : CountValue) {
        if (C < '0' || C > '9' || Count > std::numeric_limits<int>::max())
            return;
        Count = Count * 10 + (C - '0');
    }
    // Example: with 64 KB of text a count of 1000000 reserves 1024 records, each with one slot per
    // schema field.
    const qint64 Fits = FText.size() / 64;
    const size_t N = size_t(std::min(Count, Fits));
    FRecords.reserve(N);
    FFields.reserve(N * FSchema.Fields.size());
}

TStateKeys::TRecord &TStateKeys::RecordFor(int Number)
{
    // Consecutive lines of one record find it without a search.
    if (Number == FLastNumber)
        return FRecords[FLastSlot];
    const auto Add = [&] {
        TRecord Record;
        Record.Number = Number;
        // Each record owns Fields.size() consecutive slots of FFields starting at FirstField.
        Record.FirstField = FFields.size();
        FFields.resize(FFields.size() + FSchema.Fields.size());
        FRecords.push_back(std::move(Record));
        return FRecords.size() - 1;
    };
    size_t Slot;
    // While ascending, FRecords is sorted by number: a new highest number appends, any other is
    // found by binary search.
    if (FAscending && (FRecords.empty() || Number > FRecords.back().Number)) {
        Slot = Add();
    } else if (FAscending) {
        const auto It = std::lower_bound(
            FRecords.begin(), FRecords.end(), Number,
            [](const TRecord &Record, int Wanted) { return Record.Number < Wanted; });
        if (It != FRecords.end() && It->Number == Number) {
            Slot = size_t(It - FRecords.begin());
        } else {
            // The first number below an existing one ends the ascending mode for good: every
            // existing record is indexed in FSlots, and from then on lookups go through the hash.
            if (It != FRecords.end()) { // a number below the highest: no longer in order
                FAscending = false;
                for (size_t I = 0; I < FRecords.size(); ++I)
                    FSlots.insert(FRecords[I].Number, I);
            }
            Slot = Add();
            if (!FAscending)
                FSlots.insert(Number, Slot);
        }
    } else {
        auto It = FSlots.constFind(Number);
        Slot = It != FSlots.cend() ? *It : Add();
        if (It == FSlots.cend())
            FSlots.insert(Number, Slot);
    }
    FLastNumber = Number;
    FLastSlot = Slot;
    // The reference points into FRecords and lasts only until the next record is added.
    return FRecords[Slot];
}

void TStateKeys::AddName(QByteArrayView Name, const TRef &NameRef, const TRef &Value)
{
    // The prefix as written is tried first with a plain compare; the folded compare covers any
    // other letter case.
    if (Name.startsWith(FPrefixWritten) || StartsWithFolded(Name, QLatin1StringView(FPrefix))) {
        QByteArrayView Rest = Name.sliced(FPrefix.size());
        int Number = 1;
        // In an unnumbered schema every prefixed key belongs to record 1. In a numbered one,
        // "[n]." with n > 0 is required; "PREFIX[0].x" or "PREFIX[3]x" get 0 and are kept among
        // the other keys.
        if (FSchema.Numbered) {
            Number = Rest.startsWith('[') ? LeadingNumber(Rest.sliced(1), &Rest) : 0;
            if (Number > 0 && Rest.startsWith('.')) {
                Rest = Rest.sliced(1);
                if (Number >= FHighest) {
                    FHighest = Number;
                    FHighestName = NameRef;
                }
            } else {
                Number = 0;
            }
        }
        if (Number > 0) {
            // A check needs only the highest number, noted above; the key itself is not kept.
            if (!FKeepRecords)
                return;
            const int Field = FieldIndex(Rest);
            if (Field >= 0) {
                // A later line of the same field overwrites the earlier one's reference.
                FFields[RecordFor(Number).FirstField + size_t(Field)] = Value;
                return;
            }
            for (size_t L = 0; L < FSchema.Lists.size(); ++L) {
                const QLatin1StringView List = FSchema.Lists[L];
                QByteArrayView After;
                // The size test makes sure Rest has a character after the list name to hold the
                // "[".
                if (Rest.size() <= List.size() || Rest[List.size()] != '[' ||
                    !StartsWithFolded(Rest, List))
                    continue;
                const int Item = LeadingNumber(Rest.sliced(List.size() + 1), &After);
                // Only "LIST[i]" with i > 0 and nothing after the "]" is an item; each item number
                // gets one slot per schema list.
                if (Item <= 0 || !After.isEmpty())
                    continue;
                TRecord &Record = RecordFor(Number);
                if (Record.ItemsSlot < 0) {
                    Record.ItemsSlot = int(FItems.size());
                    FItems.emplace_back();
                }
                TItems &Items = FItems[size_t(Record.ItemsSlot)];
                std::vector<TRef> &Slots = Items.Items[Item];
                if (Slots.empty())
                    Slots.resize(FSchema.Lists.size());
                Slots[L] = Value;
                if (Item >= Items.HighestItem) {
                    Items.HighestItem = Item;
                    Items.HighestItemName = NameRef;
                }
                return;
            }
            // A numbered key that names no field and no list is dropped.
            return;
        }
    }
    // Upper-case ASCII folding; a name holding other bytes was already folded by AddLine.
    QByteArray Key(Name.size(), Qt::Uninitialized);
    for (qsizetype I = 0; I < Name.size(); ++I)
        Key[I] = AsciiUpper(Name[I]);
    // Every count line is counted in FCountLines; only the first, met before any record, sizes the
    // reservation.
    if (Key.size() == FPrefix.size() + 1 && Key.endsWith('N') && Key.startsWith(FPrefix)) {
        if (FCountLines++ == 0 && FKeepRecords && FRecords.empty())
            Reserve(QByteArrayView(FText).sliced(Value.Offset, Value.Length));
    }
    FOther.insert(Key, Value);
}

TStateKeys::TRef TStateKeys::Find(QLatin1StringView Name) const
{
    // Folds ASCII only; the QStringView overload folds as the string list does, for names with
    // other letters. Both give a default TRef when the key is absent.
    QByteArray Key(Name.size(), Qt::Uninitialized);
    for (qsizetype I = 0; I < Name.size(); ++I)
        Key[I] = AsciiUpper(Name.data()[I]);
    return FOther.value(Key);
}

TStateKeys::TRef TStateKeys::Find(QStringView Name) const
{
    return FOther.value(TVHashedStringList::FoldName(Name.toString()).toUtf8());
}

QString TStateKeys::Text(const TRef &Ref) const
{
    // An unset reference gives a null QString; a set one of length 0 gives an empty string.
    if (!Ref.IsSet())
        return QString();
    return QString::fromUtf8(FText.constData() + Ref.Offset, Ref.Length);
}

QString TStateKeys::SharedText(const TRef &Ref, int Group) const
{
    // Long values (paths of files) seldom repeat; hashing them would gain nothing.
    constexpr int Longest = 96;
    constexpr size_t Slots = 8192;
    // A field is judged on its first values: when fewer than one in 32 was met
    // before, its values are decoded one by one from then on.
    constexpr int Judged = 8192;
    if (!Ref.IsSet() || Ref.Length == 0 || Ref.Length > Longest)
        return Text(Ref);
    // The slot table and the tallies (one per field and per list, chosen by Group) are made on the
    // first value worth sharing.
    if (FShared.empty()) {
        FShared.resize(Slots);
        FShareTallies.resize(FSchema.Fields.size() + FSchema.Lists.size());
    }
    TShareTally &Tally = FShareTallies[size_t(Group)];
    // A group judged over 8192 tries with fewer than 256 hits skips the table from then on.
    if (Tally.Tries >= Judged && Tally.Hits < Judged / 32)
        return Text(Ref);
    ++Tally.Tries;
    const char *Bytes = FText.constData() + Ref.Offset;
    // Slots is a power of two, so the mask picks the slot. A slot of another length or other
    // bytes, or never used (Offset < 0), takes this value's decoding; a match returns the string
    // already decoded, which Qt shares rather than copies.
    TShared &Slot = FShared[QuickHash(Bytes, Ref.Length) & (Slots - 1)];
    if (Slot.Length != Ref.Length || Slot.Offset < 0 ||
        std::memcmp(FText.constData() + Slot.Offset, Bytes, size_t(Ref.Length)) != 0)
        Slot = {Ref.Offset, Ref.Length, Text(Ref)};
    else
        ++Tally.Hits;
    return Slot.Text;
}

QString TStateKeys::Name(const TRef &NameRef) const
{
    return Text(NameRef);
}

// ---------------------------------------------------------------- TKeySink

void TKeySink::Put(const QString &Name, const QString &Value)
{
    // Empty values are left out when writing a file or filling a fresh list; only an existing list
    // gets them, through SetValue. A fresh list gets "Name=Value" added without a search for the
    // name.
    if (Value.isEmpty() && (FWriter || FFresh))
        return;
    if (FWriter)
        FWriter->Line(Name, Value);
    else if (FFresh)
        FList->Add(Name + QLatin1Char('=') + Value);
    else
        FList->SetValue(Name, Value);
}

void TKeySink::Put(const QString &Prefix, QLatin1StringView Key, const QString &Value, int Item)
{
    if (Value.isEmpty() && (FWriter || FFresh))
        return;
    // Example: Prefix "A[3].", Key "Path" and Item 2 give "A[3].Path[2]"; Item 0 gives
    // "A[3].Path". The empty test above spares building the name.
    QString Name = Prefix + Key;
    if (Item > 0)
        Name += QLatin1Char('[') + QString::number(Item) + QLatin1Char(']');
    Put(Name, Value);
}

// ---------------------------------------------------------------- files and counts

int RecordNumberOf(QByteArrayView Name, QLatin1StringView Prefix)
{
    // Example: with the prefix "ZIPList", "zipList[12].Name" gives 12, while "ZIPList[12]" (no
    // ".") and "ZIPList[012].Name" give 0.
    if (!StartsWithFolded(Name, Prefix) || !Name.sliced(Prefix.size()).startsWith('['))
        return 0;
    QByteArrayView Rest;
    const int Number = LeadingNumber(Name.sliced(Prefix.size() + 1), &Rest);
    return Number > 0 && Rest.startsWith('.') ? Number : 0;
}

int StrToIntDef(const QString &Text, int Default)
{
    // QString::toInt stops at a NUL character; "1\0x" is no number all the same.
    if (Text.contains(QChar(0)))
        return Default;
    bool Ok = false;
    const int Value = Text.toInt(&Ok, 10);
    return Ok ? Value : Default;
}

namespace
{

[[noreturn]] void Damaged(const QString &FileName, int Line, const QString &What)
{
    // The message names the file, the line and what is wrong.
    throw EFileError(QStringLiteral("The file \"%1\" is damaged at line %2: %3")
                         .arg(FileName, QString::number(Line), What));
}

} // namespace

bool ReadWholeFile(const QString &FileName, QByteArray &Bytes)
{
    // False only when the file does not exist; a special file is refused before it is opened, and
    // a failed open or read throws with the system's error text.
    const QFileInfo Info(FileName);
    if (!Info.exists())
        return false;
    RefuseSpecialFile(FileName);
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EFileError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, File.errorString()));
    if (!ReadFileToEnd(File, Bytes))
        throw EFileError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, File.errorString()));
    return true;
}

void CheckCount(const QString &FileName, const QString &CountName, const QString &Text,
                int CountLine, int Highest, const QString &HighestName, int HighestLine)
{
    // An empty text means no count line: allowed only while no numbered key exists.
    if (Text.isEmpty()) {
        if (Highest > 0)
            Damaged(
                FileName, HighestLine,
                QStringLiteral("the numbered key %1 has no count %2").arg(HighestName, CountName));
        return;
    }
    bool Ok = false;
    // A NUL leaves Ok false without parsing, so "1\0" is reported as not a number. Examples: "-1"
    // is negative; "3" with a highest key numbered 5 is too small; a count equal to the highest
    // number passes.
    const int Count = Text.contains(QChar(0)) ? 0 : Text.toInt(&Ok, 10);
    if (!Ok)
        Damaged(FileName, CountLine,
                QStringLiteral("the count %1=%2 is not a number").arg(CountName, Text));
    if (Count < 0)
        Damaged(FileName, CountLine,
                QStringLiteral("the count %1=%2 is negative").arg(CountName, Text));
    if (Count < Highest)
        Damaged(FileName, CountLine,
                QStringLiteral("the count %1=%2 is smaller than the numbered key %3 on line %4")
                    .arg(CountName, Text, HighestName, QString::number(HighestLine)));
}

void CheckCounts(const TStateKeys &Keys, const QString &FileName, int ItemCount)
{
    // The record count is the key PREFIX plus "N", checked against the highest record number.
    const QString CountName = Keys.Schema().Prefix + QLatin1Char('N');
    CheckCount(FileName, CountName, Keys.Value(CountName), Keys.LineOf(CountName),
               Keys.HighestRecord(), Keys.HighestRecordName(), Keys.HighestRecordLine());
    // A negative ItemCount means no field holds a per-record item count; otherwise it is the index
    // of that field, checked against the highest list item of each record.
    if (ItemCount < 0)
        return;
    const QString Field(Keys.Schema().Fields[size_t(ItemCount)]);
    // Records are filled only when they are kept, so in a check the loop finds none; a record with
    // neither an item count nor items is skipped.
    for (const TStateKeys::TRecord &R : Keys.Records()) {
        const TStateKeys::TRef &Count = Keys.FieldRef(R, ItemCount);
        const TStateKeys::TItems &Items = Keys.ItemsOf(R);
        if (!Count.IsSet() && Items.HighestItem == 0)
            continue;
        CheckCount(FileName,
                   Keys.Schema().Prefix + QLatin1Char('[') + QString::number(R.Number) +
                       QLatin1String("].") + Field,
                   Keys.Text(Count), Count.Line, Items.HighestItem,
                   Keys.Name(Items.HighestItemName), Items.HighestItemName.Line);
    }
}

bool LoadStateFile(const QString &FileName, const TRecordSchema &Schema,
                   const std::function<void(const TStateKeys &)> &Load)
{
    QByteArray Bytes;
    if (!ReadWholeFile(FileName, Bytes))
        return false;
    // The whole text is checked for UTF-8 before any key is read.
    CheckStateUtf8(Bytes, FileName);
    const qsizetype Body = Bytes.size() - StateTextBody(Bytes).size();
    // The keys are a temporary owning the bytes; what Load keeps must be copied before it returns.
    Load(TStateKeys(Schema, std::move(Bytes), Body));
    return true;
}

void SaveStateFile(const QString &FileName, bool PrivateFile,
                   const std::function<void(TKeySink &)> &Save)
{
    TStateWriter Writer;
    const QFileInfo Old(FileName);
    // Room for the old size plus an eighth plus 4 KB lets a file of about the last size be built
    // without growing; a missing or non-regular file reserves nothing.
    if (Old.isFile())
        Writer.Reserve(Old.size() + Old.size() / 8 + 4096);
    TKeySink Sink(Writer);
    Save(Sink);
    // The whole text is handed over in one call once Save has put every key.
    SaveFileWhole(FileName, Writer.Bytes(), PrivateFile);
}

#include "records/state_keys.h"

#include "settings/file_error.h"
#include "settings/hashed_string_list.h"
#include "settings/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

TKeyIndex::TKeyIndex(const TVHashedStringList &List) : FList(List), FLineCount(List.Count())
{
    FLines.reserve(FLineCount);
    QString Name;
    for (int I = 0; I < FLineCount; ++I)
        if (List.NameOf(List.Get(I), &Name))
            FLines.insert(List.Fold(Name), I);
}

QString TKeyIndex::Value(const QString &Name) const
{
    const auto It = FLines.constFind(FList.Fold(Name));
    if (It == FLines.constEnd())
        return QString();
    // Folding keeps the length, so the value starts right after the name and "=".
    return FList.Get(*It).mid(Name.size() + 1);
}

bool TKeyIndex::Contains(const QString &Name) const
{
    return FLines.contains(FList.Fold(Name));
}

int TKeyIndex::LineOf(const QString &Name) const
{
    const auto It = FLines.constFind(FList.Fold(Name));
    return It == FLines.constEnd() ? 0 : *It + 1;
}

// The number between Head and Tail in a folded key, when it is written the way the
// program writes numbers (decimal, no sign, no leading zero); 0 otherwise.
static int KeyNumber(const QString &Name, const QString &Head, const QString &Tail)
{
    const qsizetype Digits = Name.size() - Head.size() - Tail.size();
    if (Digits <= 0 || Digits > 10 || !Name.startsWith(Head) || !Name.endsWith(Tail))
        return 0;
    const QStringView Number = QStringView(Name).mid(Head.size(), Digits);
    if (Number.front() == QLatin1Char('0'))
        return 0;
    for (QChar C : Number)
        if (C < QLatin1Char('0') || C > QLatin1Char('9'))
            return 0;
    bool Ok = false;
    const int Value = Number.toInt(&Ok);
    return Ok ? Value : 0;
}

QVector<int> TKeyIndex::EntryNumbers(const QString &Head, const QString &Tail, int Count) const
{
    QVector<int> Numbers;
    if (Count <= 0)
        return Numbers;
    if (Count <= FLineCount) {
        Numbers.reserve(Count);
        for (int I = 1; I <= Count; ++I)
            Numbers.append(I);
        return Numbers;
    }
    const QString FoldedHead = FList.Fold(Head);
    const QString FoldedTail = FList.Fold(Tail);
    for (auto It = FLines.keyBegin(); It != FLines.keyEnd(); ++It) {
        const int Number = KeyNumber(*It, FoldedHead, FoldedTail);
        if (Number > 0 && Number <= Count)
            Numbers.append(Number);
    }
    std::sort(Numbers.begin(), Numbers.end());
    return Numbers;
}

void TKeySink::Put(const QString &Name, const QString &Value)
{
    if (!FFresh)
        FList.SetValue(Name, Value);
    else if (!Value.isEmpty())
        FList.Add(Name + FList.NameValueSeparator() + Value);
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
    throw EFileError(QStringLiteral("The file \"%1\" is damaged at line %2: %3")
                         .arg(FileName, QString::number(Line), What));
}

bool IsUtf8(QByteArrayView Bytes)
{
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString Text = Decoder.decode(Bytes); // decodes only when made a string
    return !Decoder.hasError();
}

// Lines end as SplitTextLines ends them (CR LF, CR, LF), so that the number is the
// one an editor shows.
void CheckUtf8(const QByteArray &Bytes, const QString &FileName)
{
    if (IsUtf8(Bytes))
        return;
    int Line = 1;
    qsizetype Start = 0;
    for (qsizetype I = 0; I <= Bytes.size(); ++I) {
        const bool End = I == Bytes.size();
        if (!End && Bytes[I] != '\r' && Bytes[I] != '\n')
            continue;
        if (!IsUtf8(QByteArrayView(Bytes).sliced(Start, I - Start)))
            Damaged(FileName, Line, QStringLiteral("it holds bytes that are not UTF-8 text"));
        if (!End && Bytes[I] == '\r' && I + 1 < Bytes.size() && Bytes[I + 1] == '\n')
            ++I;
        Start = I + 1;
        ++Line;
    }
    Damaged(FileName, Line, QStringLiteral("it holds bytes that are not UTF-8 text"));
}

// The number at the start of Text up to the first "]": decimal, no sign, no leading
// zero, as the program writes it; 0 when there is none. Rest is what follows "]".
int LeadingNumber(QStringView Text, QStringView *Rest)
{
    const qsizetype Close = Text.indexOf(QLatin1Char(']'));
    if (Close <= 0 || Close > 10 || Text.front() == QLatin1Char('0'))
        return 0;
    for (QChar C : Text.first(Close))
        if (C < QLatin1Char('0') || C > QLatin1Char('9'))
            return 0;
    bool Ok = false;
    const int Number = Text.first(Close).toInt(&Ok);
    *Rest = Text.sliced(Close + 1);
    return Ok ? Number : 0;
}

// The name of a line as it is written in the file.
QString NameAt(const TVHashedStringList &List, int Index)
{
    QString Name;
    List.NameOf(List.Get(Index), &Name);
    return Name;
}

// The highest item number found for one count, and the line that holds it.
struct THighest {
    int Number = 0;
    int Line = 0;
    QString Name;
};

void Note(THighest &Highest, int Number, const TVHashedStringList &List, int LineIndex)
{
    if (Number > Highest.Number)
        Highest = {Number, LineIndex + 1, NameAt(List, LineIndex)};
}

void CheckCount(const TKeyIndex &Keys, const QString &FileName, const QString &CountName,
                const THighest &Highest)
{
    const QString Text = Keys.Value(CountName);
    if (Text.isEmpty()) {
        if (Highest.Number > 0)
            Damaged(
                FileName, Highest.Line,
                QStringLiteral("the numbered key %1 has no count %2").arg(Highest.Name, CountName));
        return;
    }
    const int Line = Keys.LineOf(CountName);
    bool Ok = false;
    const int Count = Text.contains(QChar(0)) ? 0 : Text.toInt(&Ok, 10);
    if (!Ok)
        Damaged(FileName, Line,
                QStringLiteral("the count %1=%2 is not a number").arg(CountName, Text));
    if (Count < 0)
        Damaged(FileName, Line, QStringLiteral("the count %1=%2 is negative").arg(CountName, Text));
    if (Count < Highest.Number)
        Damaged(FileName, Line,
                QStringLiteral("the count %1=%2 is smaller than the numbered key %3 on line %4")
                    .arg(CountName, Text, Highest.Name, QString::number(Highest.Line)));
}

} // namespace

bool ReadStateFile(TVHashedStringList &List, const QString &FileName)
{
    const QFileInfo Info(FileName);
    if (!Info.exists())
        return false;
    RefuseSpecialFile(FileName);
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EFileError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, File.errorString()));
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        throw EFileError(
            QStringLiteral("Cannot read the file \"%1\": %2").arg(FileName, File.errorString()));
    CheckUtf8(Bytes, FileName);
    List.SetTextBytes(Bytes);
    return true;
}

void CheckCounts(const TKeyIndex &Keys, const QString &FileName, const QString &Prefix,
                 const QStringList &ItemLists, const QString &ItemCount)
{
    const TVHashedStringList &List = Keys.List();
    const QString Head = List.Fold(Prefix + QLatin1Char('['));
    QStringList ListHeads;
    for (const QString &L : ItemLists)
        ListHeads << List.Fold(L + QLatin1Char('['));

    THighest Items;
    QHash<int, THighest> Inner; // every item number -> its highest inner number
    for (auto It = Keys.Names().constBegin(); It != Keys.Names().constEnd(); ++It) {
        const QString &Name = It.key();
        if (!Name.startsWith(Head))
            continue;
        QStringView Rest;
        const int I = LeadingNumber(QStringView(Name).sliced(Head.size()), &Rest);
        if (I <= 0 || !Rest.startsWith(QLatin1Char('.')))
            continue;
        Note(Items, I, List, It.value());
        THighest &ItemInner = Inner[I];
        Rest = Rest.sliced(1);
        for (const QString &ListHead : ListHeads) {
            QStringView After;
            if (!Rest.startsWith(ListHead))
                continue;
            const int J = LeadingNumber(Rest.sliced(ListHead.size()), &After);
            if (J > 0 && After.isEmpty())
                Note(ItemInner, J, List, It.value());
        }
    }
    CheckCount(Keys, FileName, Prefix + QLatin1Char('N'), Items);
    if (ItemCount.isEmpty())
        return;
    for (auto It = Inner.constBegin(); It != Inner.constEnd(); ++It)
        CheckCount(Keys, FileName,
                   Prefix + QLatin1Char('[') + QString::number(It.key()) + QLatin1String("].") +
                       ItemCount,
                   *It);
}

bool LoadStateFile(const QString &FileName, const std::function<void(const TKeyIndex &)> &Load)
{
    TVHashedStringList List(256);
    if (!ReadStateFile(List, FileName))
        return false;
    Load(TKeyIndex(List));
    return true;
}

void SaveStateFile(const QString &FileName, bool PrivateFile,
                   const std::function<void(TKeySink &)> &Save)
{
    // Into a new list every key is new and written once.
    TVHashedStringList List(256);
    TKeySink Sink(List, true);
    Save(Sink);
    List.SaveToFile(FileName, PrivateFile);
}

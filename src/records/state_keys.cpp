#include "records/state_keys.h"

#include "settings/file_error.h"
#include "settings/hashed_string_list.h"

#include <QFileInfo>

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

bool ReadStateFile(TVHashedStringList &List, const QString &FileName)
{
    const QFileInfo Info(FileName);
    if (!Info.exists())
        return false;
    if (Info.isDir() || !List.LoadFromFile(FileName))
        throw EFileError(QStringLiteral("Cannot read the file \"%1\"").arg(FileName));
    return true;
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

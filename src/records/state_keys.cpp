#include "records/state_keys.h"

#include "settings/file_error.h"
#include "settings/hashed_string_list.h"

#include <QFileInfo>

#include <algorithm>

int StrToIntDef(const QString &Text, int Default)
{
    // QString::toInt stops at a NUL character; "1\0x" is no number all the same.
    if (Text.contains(QChar(0)))
        return Default;
    bool Ok = false;
    const int Value = Text.toInt(&Ok, 10);
    return Ok ? Value : Default;
}

// The number between Head and Tail in a key, when it is written the way the program
// writes numbers (decimal, no sign, no leading zero); 0 otherwise.
static int KeyNumber(const QString &Name, const QString &Head, const QString &Tail)
{
    const qsizetype Digits = Name.size() - Head.size() - Tail.size();
    if (Digits <= 0 || Digits > 10 || !Name.startsWith(Head, Qt::CaseInsensitive) ||
        !Name.endsWith(Tail, Qt::CaseInsensitive))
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

QVector<int> EntryNumbers(TVHashedStringList &List, const QString &Head, const QString &Tail,
                          int Count)
{
    QVector<int> Numbers;
    if (Count <= 0)
        return Numbers;
    if (Count <= List.Count()) {
        Numbers.reserve(Count);
        for (int I = 1; I <= Count; ++I)
            Numbers.append(I);
        return Numbers;
    }
    QString Name;
    for (int Line = 0; Line < List.Count(); ++Line) {
        if (!List.NameOf(List.Get(Line), &Name))
            continue;
        const int Number = KeyNumber(Name, Head, Tail);
        if (Number > 0 && Number <= Count)
            Numbers.append(Number);
    }
    std::sort(Numbers.begin(), Numbers.end());
    Numbers.erase(std::unique(Numbers.begin(), Numbers.end()), Numbers.end());
    return Numbers;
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

#include "settings/hashed_string_list.h"

#include "settings/save_file.h"
#include "settings/text_lines.h"

#include "settings/file_error.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

// ---------------------------------------------------------------------------
// TVStringHash

struct TVStringHash::Item {
    Item *Next;
    QString Key;
    int Value;
};

TVStringHash::TVStringHash(quint32 Size) : FBuckets(Size == 0 ? 1 : Size, nullptr) {}

TVStringHash::~TVStringHash()
{
    Clear();
}

quint32 TVStringHash::BucketCount() const
{
    return quint32(FBuckets.size());
}

quint32 TVStringHash::KeyHash(const QString &Key) const
{
    quint32 H = 0;
    for (QChar C : Key)
        H = ((H << 2) | (H >> 30)) ^ C.unicode();
    return H;
}

TVStringHash::Item **TVStringHash::Bucket(const QString &Key) const
{
    const quint32 Index = KeyHash(Key) % BucketCount();
    return const_cast<Item **>(&FBuckets[Index]);
}

void TVStringHash::Add(const QString &Key, int Value)
{
    Item **Head = Bucket(Key);
    *Head = new Item{*Head, Key, Value};
}

int TVStringHash::ValueOf(const QString &Key) const
{
    for (const Item *P = *Bucket(Key); P; P = P->Next)
        if (P->Key == Key)
            return P->Value;
    return -1;
}

bool TVStringHash::Delete(const QString &Key, int Value)
{
    for (Item **Link = Bucket(Key); *Link; Link = &(*Link)->Next) {
        Item *P = *Link;
        if (P->Value == Value && P->Key == Key) {
            *Link = P->Next;
            delete P;
            return true;
        }
    }
    return false;
}

void TVStringHash::DecValues(int Value)
{
    for (Item *Head : FBuckets)
        for (Item *P = Head; P; P = P->Next)
            if (P->Value > Value)
                --P->Value;
}

void TVStringHash::IncValues(int Value)
{
    for (Item *Head : FBuckets)
        for (Item *P = Head; P; P = P->Next)
            if (P->Value > Value)
                ++P->Value;
}

void TVStringHash::Clear()
{
    for (Item *&Head : FBuckets) {
        while (Head) {
            Item *Next = Head->Next;
            delete Head;
            Head = Next;
        }
    }
}

// ---------------------------------------------------------------------------
// TVHashedStringList: the base list

TVHashedStringList::TVHashedStringList(quint32 BucketsSize) : FBucketsSize(BucketsSize) {}

TVHashedStringList::~TVHashedStringList()
{
    if (FOwnsObjects)
        for (Line &L : FLines)
            delete L.Object;
}

void TVHashedStringList::CheckIndex(int Index, int Limit) const
{
    if (Index < 0 || Index >= Limit)
        throw std::out_of_range("string list index " + std::to_string(Index) + " out of bounds");
}

int TVHashedStringList::Count() const
{
    return int(FLines.size());
}

QString TVHashedStringList::Get(int Index) const
{
    CheckIndex(Index, Count());
    return FLines[Index].Text;
}

QStringList TVHashedStringList::Lines() const
{
    QStringList Result;
    Result.reserve(FLines.size());
    for (const Line &L : FLines)
        Result.append(L.Text);
    return Result;
}

QObject *TVHashedStringList::GetObject(int Index) const
{
    CheckIndex(Index, Count());
    return FLines[Index].Object;
}

int TVHashedStringList::Add(const QString &S)
{
    return AddObject(S, nullptr);
}

int TVHashedStringList::AddObject(const QString &S, QObject *AObject)
{
    const int Index = Count();
    InsertItem(Index, S, AObject);
    return Index;
}

void TVHashedStringList::Insert(int Index, const QString &S)
{
    InsertObject(Index, S, nullptr);
}

void TVHashedStringList::InsertObject(int Index, const QString &S, QObject *AObject)
{
    CheckIndex(Index, Count() + 1);
    InsertItem(Index, S, AObject);
}

void TVHashedStringList::SetCaseSensitive(bool Value)
{
    if (FCaseSensitive == Value)
        return;
    FCaseSensitive = Value;
    Changed();
}

void TVHashedStringList::SetNameValueSeparator(QChar Value)
{
    if (FSeparator == Value)
        return;
    FSeparator = Value;
    Changed();
}

bool TVHashedStringList::NameOf(const QString &Line, QString *Name) const
{
    const qsizetype Pos = Line.indexOf(FSeparator);
    if (Pos < 0)
        return false;
    if (Name)
        *Name = Line.left(Pos);
    return true;
}

QString TVHashedStringList::Fold(const QString &S) const
{
    if (FCaseSensitive)
        return S;
    QString Upper = S.toUpper();
    if (Upper.size() == S.size())
        return Upper;
    // Full case mapping made something longer (ß -> SS): fold code point by code
    // point with the simple mapping, keeping a character whose upper case would
    // need a different number of code units.
    QString Result;
    Result.reserve(S.size());
    for (qsizetype I = 0; I < S.size(); ++I) {
        const QChar C = S[I];
        if (C.isHighSurrogate() && I + 1 < S.size() && S[I + 1].isLowSurrogate()) {
            const char32_t Code = QChar::surrogateToUcs4(C, S[I + 1]);
            const char32_t Up = QChar::toUpper(Code);
            if (QChar::requiresSurrogates(Up)) {
                Result.append(QChar::highSurrogate(Up));
                Result.append(QChar::lowSurrogate(Up));
            } else {
                Result.append(C);
                Result.append(S[I + 1]);
            }
            ++I;
        } else {
            const char32_t Up = QChar::toUpper(char32_t(C.unicode()));
            Result.append(QChar::requiresSurrogates(Up) ? C : QChar(char16_t(Up)));
        }
    }
    return Result;
}

// ---------------------------------------------------------------------------
// TVHashedStringList: index maintenance

void TVHashedStringList::Changed()
{
    if (OnChange)
        OnChange();
    FValueHashValid = false;
    FNameHashValid = false;
}

TVStringHash &TVHashedStringList::Ensure(std::unique_ptr<TVStringHash> &Hash, quint32 Size)
{
    if (!Hash)
        Hash = std::make_unique<TVStringHash>(Size);
    return *Hash;
}

void TVHashedStringList::InsertItem(int Index, const QString &S, QObject *AObject)
{
    CheckIndex(Index, Count() + 1);
    const bool Append = FAutoUpdateHash && Index == Count();
    const bool ValueValid = FValueHashValid;
    const bool NameValid = FNameHashValid;

    FLines.insert(Index, Line{S, AObject});
    Changed();
    if (!Append)
        return;

    if (ValueValid) {
        Ensure(FValueHash, FBucketsSize).Add(Fold(S), Index);
        FValueHashValid = true;
    }
    if (NameValid) {
        QString Name;
        if (NameOf(S, &Name))
            Ensure(FNameHash, FBucketsSize).Add(Fold(Name), Index);
        FNameHashValid = true;
    }
}

void TVHashedStringList::Put(int Index, const QString &S)
{
    CheckIndex(Index, Count());
    const QString Old = FLines[Index].Text;
    if (Old == S)
        return;
    const bool ValueValid = FValueHashValid;
    const bool NameValid = FNameHashValid;

    FLines[Index].Text = S;
    Changed();
    if (!FAutoUpdateHash)
        return;

    if (ValueValid) {
        FValueHash->Delete(Fold(Old), Index);
        FValueHash->Add(Fold(S), Index);
        FValueHashValid = true;
    }
    if (NameValid) {
        QString Name;
        if (NameOf(Old, &Name))
            FNameHash->Delete(Fold(Name), Index);
        if (NameOf(S, &Name))
            Ensure(FNameHash, FBucketsSize).Add(Fold(Name), Index);
        FNameHashValid = true;
    }
}

void TVHashedStringList::ReleaseObject(int Index)
{
    if (FOwnsObjects && FLines[Index].Object)
        PutObject(Index, nullptr);
}

void TVHashedStringList::PutObject(int Index, QObject *AObject)
{
    CheckIndex(Index, Count());
    QObject *Old = FLines[Index].Object;
    FLines[Index].Object = AObject;
    if (FOwnsObjects && Old && Old != AObject)
        delete Old;
    Changed();
}

void TVHashedStringList::Delete(int Index)
{
    CheckIndex(Index, Count());
    ReleaseObject(Index);
    const QString Old = FLines[Index].Text;
    const bool ValueValid = FValueHashValid;
    const bool NameValid = FNameHashValid;

    FLines.remove(Index);
    Changed();
    if (!FAutoUpdateHash)
        return;

    if (ValueValid) {
        FValueHash->Delete(Fold(Old), Index);
        FValueHash->DecValues(Index);
        FValueHashValid = true;
    }
    if (NameValid) {
        QString Name;
        if (NameOf(Old, &Name))
            FNameHash->Delete(Fold(Name), Index);
        FNameHash->DecValues(Index);
        FNameHashValid = true;
    }
}

void TVHashedStringList::Clear()
{
    for (int I = 0; I < Count(); ++I)
        ReleaseObject(I);
    FLines.clear();
    Changed();
}

void TVHashedStringList::UpdateValueHash()
{
    if (FValueHashValid)
        return;
    TVStringHash &Hash = Ensure(FValueHash, FBucketsSize);
    Hash.Clear();
    for (int I = 0; I < Count(); ++I)
        Hash.Add(Fold(FLines[I].Text), I);
    FValueHashValid = true;
}

void TVHashedStringList::UpdateNameHash()
{
    if (FNameHashValid)
        return;
    TVStringHash &Hash = Ensure(FNameHash, FBucketsSize);
    Hash.Clear();
    QString Name;
    for (int I = 0; I < Count(); ++I)
        if (NameOf(FLines[I].Text, &Name))
            Hash.Add(Fold(Name), I);
    FNameHashValid = true;
}

int TVHashedStringList::IndexOf(const QString &S)
{
    UpdateValueHash();
    return FValueHash->ValueOf(Fold(S));
}

int TVHashedStringList::IndexOfName(const QString &Name)
{
    UpdateNameHash();
    return FNameHash->ValueOf(Fold(Name));
}

// ---------------------------------------------------------------------------
// TVHashedStringList: name=value access

QString TVHashedStringList::GetValue(const QString &Name)
{
    const int I = IndexOfName(Name);
    if (I < 0)
        return QString();
    return FLines[I].Text.mid(Name.size() + 1);
}

void TVHashedStringList::SetValue(const QString &Name, const QString &Value)
{
    const int I = IndexOfName(Name);
    if (!Value.isEmpty() || FKeepEmptyValues) {
        const QString Text = Name + FSeparator + Value;
        if (I < 0)
            Add(Text);
        else
            Put(I, Text);
    } else if (I >= 0) {
        Delete(I);
    }
}

QObject *TVHashedStringList::GetValueObject(const QString &Name)
{
    const int I = IndexOf(Name);
    return I < 0 ? nullptr : FLines[I].Object;
}

void TVHashedStringList::SetValueObject(const QString &Name, QObject *AValue)
{
    const int I = IndexOf(Name);
    if (AValue) {
        if (I < 0)
            AddObject(Name, AValue);
        else
            PutObject(I, AValue);
    } else if (I >= 0) {
        Delete(I);
    }
}

// ---------------------------------------------------------------------------
// TVHashedStringList: text form

namespace
{
const QByteArray Bom("\xEF\xBB\xBF", 3);
}

void TVHashedStringList::SetTextBytes(const QByteArray &Bytes)
{
    QByteArrayView Body(Bytes);
    if (Body.startsWith(Bom))
        Body = Body.sliced(Bom.size());
    // Invalid sequences become U+FFFD, so no line is ever dropped; only the one
    // byte-order mark above is taken off, a second one is text.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    const QString Text = Decoder.decode(Body);

    Clear();
    const QStringList Lines = SplitTextLines(Text);
    FLines.reserve(Lines.size());
    for (const QString &L : Lines)
        FLines.append(Line{L, nullptr});
    Changed();
}

QByteArray TVHashedStringList::TextBytes() const
{
    QByteArray Result = Bom;
    for (const Line &L : FLines) {
        // A line break inside a line would become lines of its own when read back,
        // which could override earlier keys (ZIPProjectsN=0): each is written as a blank.
        if (L.Text.contains(QLatin1Char('\r')) || L.Text.contains(QLatin1Char('\n'))) {
            QString Text = L.Text;
            Text.replace(QLatin1String("\r\n"), QLatin1String(" "));
            Text.replace(QLatin1Char('\r'), QLatin1Char(' '));
            Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            Result += Text.toUtf8();
        } else {
            Result += L.Text.toUtf8();
        }
        Result += "\r\n";
    }
    return Result;
}

bool TVHashedStringList::LoadFromFile(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Bytes = File.readAll();
    if (File.error() != QFileDevice::NoError)
        return false;
    SetTextBytes(Bytes);
    return true;
}

void TVHashedStringList::SaveToFile(const QString &FileName, bool PrivateFile) const
{
    SaveFileWhole(FileName, TextBytes(), PrivateFile);
}

/*
 * Keeps a state file's lines in FLines, with a multi-hash from folded names to line indexes. The
 * hash is built lazily on the first IndexOfName. After that, Add, Put and Delete keep it in step
 * while FNamesValid holds. Clear, and through it SetTextBytes, drop it. GetValue and SetValue find
 * their line through IndexOfName. Loading decodes the bytes as UTF-8 and splits them into lines,
 * and saving writes each line through TStateWriter and hands the bytes to SaveFileWhole.
 */
#include "settings/hashed_string_list.h"

#include "settings/save_file.h"
#include "settings/state_text.h"
#include "settings/text_lines.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

void TVHashedStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("string list index " + std::to_string(Index) + " out of bounds");
}

QString TVHashedStringList::Get(int Index) const
{
    CheckIndex(Index);
    return FLines[Index];
}

bool TVHashedStringList::NameOf(const QString &Line, QString *Name)
{
    const qsizetype Pos = Line.indexOf(QLatin1Char('='));
    if (Pos < 0)
        return false;
    if (Name)
        *Name = Line.left(Pos);
    return true;
}

QString TVHashedStringList::FoldName(const QString &S)
{
    QString Upper = S.toUpper();
    // When full upper-casing changes the length, as with "straße" becoming "STRASSE" (7 units
    // against 6), the loop below is used instead, and it gives "STRAßE".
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
            // A pair is replaced only by another pair, so the result always has the input's
            // length.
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
            // A single unit whose upper case would need a surrogate pair stays as it is.
            Result.append(QChar::requiresSurrogates(Up) ? C : QChar(char16_t(Up)));
        }
    }
    return Result;
}

void TVHashedStringList::IndexName(const QString &Line, int Index)
{
    QString Name;
    if (NameOf(Line, &Name))
        FNames.insert(FoldName(Name), Index);
}

void TVHashedStringList::UnindexName(const QString &Line, int Index)
{
    QString Name;
    if (NameOf(Line, &Name))
        FNames.remove(FoldName(Name), Index);
}

int TVHashedStringList::Add(const QString &S)
{
    FLines.append(S);
    if (FNamesValid)
        IndexName(S, Count() - 1);
    return Count() - 1;
}

void TVHashedStringList::Put(int Index, const QString &S)
{
    CheckIndex(Index);
    // An unchanged line leaves the index alone.
    if (FLines[Index] == S)
        return;
    if (FNamesValid) {
        UnindexName(FLines[Index], Index);
        IndexName(S, Index);
    }
    FLines[Index] = S;
}

void TVHashedStringList::Delete(int Index)
{
    CheckIndex(Index);
    if (FNamesValid) {
        UnindexName(FLines[Index], Index);
        // Every indexed line after the removed one moves up by one, so each entry above Index
        // drops by one; this walks the whole index.
        for (auto It = FNames.begin(); It != FNames.end(); ++It)
            if (*It > Index)
                --*It;
    }
    FLines.removeAt(Index);
}

void TVHashedStringList::Clear()
{
    FLines.clear();
    FNames.clear();
    FNamesValid = false;
}

int TVHashedStringList::IndexOfName(const QString &Name)
{
    // Lines are indexed in ascending order, so for a repeated name the last line's entry is the
    // most recent insert, and that is the one value returns.
    if (!FNamesValid) {
        FNames.clear();
        FNames.reserve(FLines.size());
        for (int I = 0; I < Count(); ++I)
            IndexName(FLines[I], I);
        FNamesValid = true;
    }
    return FNames.value(FoldName(Name), -1);
}

QString TVHashedStringList::GetValue(const QString &Name)
{
    const int I = IndexOfName(Name);
    // FoldName keeps lengths, so a matching name in the line is Name.size() units long, and
    // skipping one more drops the "=": with "path" and the line "Path=C:\x", this gives "C:\x".
    return I < 0 ? QString() : FLines[I].mid(Name.size() + 1);
}

void TVHashedStringList::SetValue(const QString &Name, const QString &Value)
{
    const int I = IndexOfName(Name);
    // An empty value removes the line rather than writing "Name=".
    if (!Value.isEmpty()) {
        const QString Text = Name + QLatin1Char('=') + Value;
        if (I < 0)
            Add(Text);
        else
            Put(I, Text);
    } else if (I >= 0) {
        Delete(I);
    }
}

void TVHashedStringList::SetTextBytes(const QByteArray &Bytes)
{
    // Invalid sequences become U+FFFD, so no line is ever dropped; only the one
    // byte-order mark is taken off, a second one is text.
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                     QStringConverter::Flag::ConvertInitialBom);
    const QString Text = Decoder.decode(StateTextBody(Bytes));
    // Clear drops the index; the new lines are indexed on the next lookup.
    Clear();
    FLines = SplitTextLines(Text);
}

QByteArray TVHashedStringList::TextBytes() const
{
    TStateWriter Writer;
    for (const QString &Line : FLines)
        Writer.Line(Line);
    return Writer.TakeBytes();
}

bool TVHashedStringList::LoadFromFile(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return false;
    const QByteArray Bytes = File.readAll();
    // A read error returns before SetTextBytes, so the list keeps its lines.
    if (File.error() != QFileDevice::NoError)
        return false;
    SetTextBytes(Bytes);
    return true;
}

void TVHashedStringList::SaveToFile(const QString &FileName, bool PrivateFile) const
{
    SaveFileWhole(FileName, TextBytes(), PrivateFile);
}

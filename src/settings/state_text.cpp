#include "settings/state_text.h"

#include "settings/file_error.h"
#include "settings/large_buffer.h"

#include <cstring>

QByteArrayView StateTextBody(QByteArrayView Text)
{
    return Text.startsWith(StateFileBom) ? Text.sliced(StateFileBom.size()) : Text;
}

namespace
{

// The length of the well-formed UTF-8 sequence at P (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when there is none.
int SequenceLength(const unsigned char *P, const unsigned char *End)
{
    const unsigned char B = P[0];
    int Length;
    unsigned char Low = 0x80, High = 0xBF; // the range of the second byte
    if (B >= 0xC2 && B <= 0xDF) {
        Length = 2;
    } else if (B >= 0xE0 && B <= 0xEF) {
        Length = 3;
        if (B == 0xE0)
            Low = 0xA0;
        else if (B == 0xED)
            High = 0x9F;
    } else if (B >= 0xF0 && B <= 0xF4) {
        Length = 4;
        if (B == 0xF0)
            Low = 0x90;
        else if (B == 0xF4)
            High = 0x8F;
    } else {
        return 0;
    }
    if (End - P < Length || P[1] < Low || P[1] > High)
        return 0;
    for (int I = 2; I < Length; ++I)
        if ((P[I] & 0xC0) != 0x80)
            return 0;
    return Length;
}

// The offset of the first byte that does not begin a well-formed sequence; -1 when
// every byte does.
qsizetype FirstFault(QByteArrayView Bytes)
{
    const auto *Start = reinterpret_cast<const unsigned char *>(Bytes.data());
    const unsigned char *P = Start;
    const unsigned char *End = P + Bytes.size();
    while (P < End) {
        // ASCII bytes 32 and 8 at a time: the common case of a state file.
        if (End - P >= 32) {
            quint64 Words[4];
            std::memcpy(Words, P, 32);
            if (((Words[0] | Words[1] | Words[2] | Words[3]) & 0x8080808080808080ULL) == 0) {
                P += 32;
                continue;
            }
        }
        if (End - P >= 8) {
            quint64 Word;
            std::memcpy(&Word, P, 8);
            if ((Word & 0x8080808080808080ULL) == 0) {
                P += 8;
                continue;
            }
        }
        if (*P < 0x80) {
            ++P;
            continue;
        }
        const int Length = SequenceLength(P, End);
        if (Length == 0)
            return P - Start;
        P += Length;
    }
    return -1;
}

} // namespace

void CheckStateUtf8(QByteArrayView Bytes, const QString &FileName, int FirstLine)
{
    const qsizetype Fault = FirstFault(Bytes);
    if (Fault < 0)
        return;
    // Lines end as ForEachStateLine ends them (CR LF, CR, LF).
    int Line = FirstLine;
    for (qsizetype I = 0; I < Fault; ++I) {
        if (Bytes[I] == '\n' ||
            (Bytes[I] == '\r' && (I + 1 >= Bytes.size() || Bytes[I + 1] != '\n')))
            ++Line;
    }
    throw EFileError(QStringLiteral("The file \"%1\" is damaged at line %2: it holds bytes that "
                                    "are not UTF-8 text")
                         .arg(FileName, QString::number(Line)));
}

// ---------------------------------------------------------------- TStateWriter

TStateWriter::TStateWriter(bool WithBom)
{
    if (WithBom)
        FBytes.append(StateFileBom);
}

void TStateWriter::Reserve(qsizetype Size)
{
    FBytes.reserve(Size);
    AdviseHugePages(FBytes.data(), size_t(FBytes.capacity()));
}

void TStateWriter::Append(QStringView Text)
{
    const qsizetype Size = FBytes.size();
    FBytes.resize(Size + Text.size());
    char *Out = FBytes.data() + Size;
    qsizetype I = 0;
    for (; I < Text.size(); ++I) {
        const char16_t C = Text[I].unicode();
        if (C >= 0x80)
            break;
        // A line break inside a line is written as a blank, CR LF as one.
        if (C == '\r' || C == '\n') {
            if (C == '\r' && I + 1 < Text.size() && Text[I + 1] == u'\n')
                break; // the length changes: the slow path below
            *Out++ = ' ';
            continue;
        }
        *Out++ = char(C);
    }
    if (I == Text.size())
        return;
    FBytes.resize(Size + I);
    QString Rest = Text.sliced(I).toString();
    Rest.replace(QLatin1String("\r\n"), QLatin1String(" "));
    Rest.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
    FBytes.append(Rest.toUtf8());
}

void TStateWriter::Line(QStringView Text)
{
    Append(Text);
    FBytes.append("\r\n", 2);
}

void TStateWriter::Line(QStringView Name, QStringView Value)
{
    Append(Name);
    FBytes.append('=');
    Append(Value);
    FBytes.append("\r\n", 2);
}

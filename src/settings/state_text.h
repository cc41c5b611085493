// The text form of a state file, read and written in one pass over its bytes: UTF-8,
// an optional byte-order mark at the start, lines ended by CR LF, a lone CR or a lone LF,
// each meaningful line "name=value" (the name ends at the first "="). Nothing is escaped.
//
// Reading hands out views into the bytes, so that a file of hundreds of thousands of
// lines is split without making a string per line; only the values a caller keeps are
// decoded.
//
// Thread: any; nothing here is shared.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstring>

// The byte-order mark a state file begins with.
inline constexpr QByteArrayView StateFileBom("\xEF\xBB\xBF", 3);

// The bytes of Text after one leading byte-order mark (a second one is text).
QByteArrayView StateTextBody(QByteArrayView Text);

// Throws EFileError naming FileName and the line (from 1, counted from the start of
// Bytes, as an editor shows it) of the first byte sequence that is not UTF-8.
// FirstLine is the number of the line Bytes begin with (a tail read on its own).
void CheckStateUtf8(QByteArrayView Bytes, const QString &FileName, int FirstLine = 1);

// Calls Line(Text) for every line of Body (no byte-order mark), in order; Text holds
// no line break. A break at the very end adds no empty line after it. Returns the
// number of lines.
template <typename F> int ForEachStateLine(QByteArrayView Body, F &&Line)
{
    // Breaks are found with memchr, which scans many bytes at a time. The next LF and
    // the next CR are each looked for again only once passed, so that a file ending its
    // lines with one kind alone is still scanned once.
    const char *P = Body.data();
    const char *End = P + Body.size();
    const auto Next = [End](const char *From, char C) {
        return From < End ? static_cast<const char *>(std::memchr(From, C, size_t(End - From)))
                          : nullptr;
    };
    const char *Lf = Next(P, '\n');
    const char *Cr = Next(P, '\r');
    int Count = 0;
    while (P < End) {
        const char *Stop = Lf ? Lf : End;
        if (Cr && Cr < Stop)
            Stop = Cr;
        Line(QByteArrayView(P, Stop - P));
        ++Count;
        if (Stop < End && *Stop == '\r' && Stop + 1 < End && Stop[1] == '\n')
            ++Stop;
        P = Stop + 1;
        if (Lf && Lf < P)
            Lf = Next(P, '\n');
        if (Cr && Cr < P)
            Cr = Next(P, '\r');
    }
    return Count;
}

// Builds the bytes of a state file: the byte-order mark, then each line followed by
// CR LF. A line break inside a line would become lines of its own when read back,
// which could override earlier keys (ZIPProjectsN=0): each is written as a blank
// (CR LF as one).
class TStateWriter
{
  public:
    // WithBom: false for lines appended to an existing file.
    explicit TStateWriter(bool WithBom = true);
    // Room for Size bytes in all, made at once (a file about to be rewritten will be about
    // as large as it was): growing a buffer of tens of megabytes step by step copies it
    // again and again into fresh memory.
    void Reserve(qsizetype Size);
    void Line(QStringView Text);
    void Line(QStringView Name, QStringView Value); // "Name=Value"
    const QByteArray &Bytes() const { return FBytes; }
    QByteArray TakeBytes() { return std::move(FBytes); }

  private:
    void Append(QStringView Text);
    QByteArray FBytes;
};

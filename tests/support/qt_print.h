// Readable failure messages for Qt strings and byte strings: gtest finds these through
// argument-dependent lookup, so any test that includes this header prints them as text
// instead of as lists of characters.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

inline void PrintTo(const QStringList &L, std::ostream *Os)
{
    *Os << '{';
    for (const QString &S : L)
        *Os << " \"" << S.toStdString() << '"';
    *Os << " }";
}

// Printable ASCII as it is, everything else (line ends, NUL, UTF-8 bytes) as \xNN, so
// that two byte strings that differ in an invisible byte look different.
inline void PrintTo(const QByteArray &B, std::ostream *Os)
{
    static const char Hex[] = "0123456789ABCDEF";
    *Os << '"';
    for (const char C : B) {
        const auto U = static_cast<unsigned char>(C);
        if (U >= 0x20 && U < 0x7F && U != '\\')
            *Os << C;
        else
            *Os << "\\x" << Hex[U >> 4] << Hex[U & 0xF];
    }
    *Os << "\" (" << B.size() << " bytes)";
}

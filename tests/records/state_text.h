// Helpers for tests that build state files from lines of text.
#pragma once

#include "settings/hashed_string_list.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// A hashed list holding the given lines, as if read from a file.
inline std::unique_ptr<TVHashedStringList> ListOf(const QStringList &Lines)
{
    auto List = std::make_unique<TVHashedStringList>(256);
    for (const QString &Line : Lines)
        List->Add(Line);
    return List;
}

inline void WriteBytes(const QString &FileName, const QByteArray &Bytes)
{
    QFile File(FileName);
    if (!File.open(QIODevice::WriteOnly) || File.write(Bytes) != Bytes.size())
        throw std::runtime_error("cannot write test file " + FileName.toStdString());
}

inline QByteArray ReadBytes(const QString &FileName)
{
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return File.readAll();
}

// The lines joined as the program writes a state file: BOM, CR LF after each.
inline QByteArray StateFileBytes(const QStringList &Lines)
{
    QByteArray Bytes("\xEF\xBB\xBF");
    for (const QString &Line : Lines)
        Bytes += Line.toUtf8() + "\r\n";
    return Bytes;
}

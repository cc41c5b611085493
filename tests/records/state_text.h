// Helpers for tests that build state files from lines of text (files themselves are
// read and written with support/files.h).
#pragma once

#include "settings/hashed_string_list.h"
#include "support/files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// A hashed list holding the given lines, as if read from a file.
inline std::unique_ptr<TVHashedStringList> ListOf(const QStringList &Lines)
{
    auto List = std::make_unique<TVHashedStringList>();
    for (const QString &Line : Lines)
        List->Add(Line);
    return List;
}

// The lines joined as the program writes a state file: BOM, CR LF after each.
inline QByteArray StateFileBytes(const QStringList &Lines)
{
    QByteArray Bytes("\xEF\xBB\xBF");
    for (const QString &Line : Lines)
        Bytes += Line.toUtf8() + "\r\n";
    return Bytes;
}

// Joining a folder and a name with "/" separators.
#pragma once

#include <QLatin1Char>
#include <QString>

// Folder and Name joined by one "/": none is added when Folder already ends in one, and
// an empty Folder gives Name alone. Neither side is cleaned or made absolute.
inline QString JoinPath(const QString &Folder, const QString &Name)
{
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')))
        return Folder + Name;
    return Folder + QLatin1Char('/') + Name;
}

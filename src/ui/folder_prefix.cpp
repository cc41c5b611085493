/*
 * Turns the source folder into a "/"-ended prefix and strips it from paths, e.g. "C:\src" gives
 * "C:/src/", so "C:/src/a.txt" becomes "a.txt".
 */
#include "ui/folder_prefix.h"

QString FolderPrefix(const QString &SourceFolder)
{
    QString Prefix = SourceFolder;
    Prefix.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!Prefix.isEmpty() && !Prefix.endsWith(QLatin1Char('/')))
        Prefix += QLatin1Char('/');
    return Prefix;
}

QString WithoutFolderPrefix(const QString &Path, const QString &SourceFolder)
{
    const QString Prefix = FolderPrefix(SourceFolder);
    // Only the folder's backslashes are replaced, so a Path written with "\" never matches.
    if (Prefix.isEmpty() || !Path.startsWith(Prefix, Qt::CaseSensitive))
        return Path;
    return Path.mid(Prefix.size());
}

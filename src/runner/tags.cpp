/*
 * Fills in the curly-brace tags of output folders, archive names and rename templates, and formats
 * log timestamps. Each public tag function builds a list of tag and value pairs and passes it with
 * the template to FillTags, which scans the template once from the left. Date and time parts are
 * zero-padded by TwoDigits and DateTag. Path tags come from SplitFolder and SplitExtension, which
 * cut at the last "/" and the last ".". ExpandOutputFolder runs ReplaceTag for {OutDir} before
 * ExpandNameTags, so the two passes must stay in that order.
 */
#include "runner/tags.h"

#include <utility>
#include <vector>

namespace
{

// One tag with its replacement; FillTags tries the list in order, so where two tags could start at
// the same position the earlier one wins.
struct TTagValue {
    QString Tag;
    QString Value;
};

char16_t FoldAscii(char16_t C)
{
    // Only a to z are raised to upper case, so any non-ASCII letter in a tag must match its code
    // unit exactly.
    return C >= u'a' && C <= u'z' ? char16_t(C - u'a' + u'A') : C;
}

bool TagAt(const QString &Text, qsizetype Pos, const QString &Tag)
{
    // An empty tag never matches; otherwise FillTags would add its value and advance Pos by zero,
    // looping for ever. A tag that would run past the end of Text cannot match either.
    if (Tag.isEmpty() || Pos + Tag.size() > Text.size())
        return false;
    for (qsizetype I = 0; I < Tag.size(); ++I)
        if (FoldAscii(Text[Pos + I].unicode()) != FoldAscii(Tag[I].unicode()))
            return false;
    return true;
}

// One pass from the left; at each position the first tag of the list that stands
// there is replaced.
QString FillTags(const QString &Text, const std::vector<TTagValue> &Tags)
{
    QString Out;
    Out.reserve(Text.size());
    qsizetype Pos = 0;
    while (Pos < Text.size()) {
        const TTagValue *Found = nullptr;
        for (const TTagValue &T : Tags)
            if (TagAt(Text, Pos, T.Tag)) {
                Found = &T;
                break;
            }
        if (Found) {
            Out += Found->Value;
            // TagAt compares unit by unit, so the matched text is exactly Tag.size() long: "{ver}"
            // found at position 3 moves Pos to 8.
            Pos += Found->Tag.size();
        } else {
            // No tag starts here, so one UTF-16 unit is copied as it stands and the scan moves on
            // by one.
            Out += Text[Pos++];
        }
    }
    return Out;
}

QString TwoDigits(int N)
{
    // Pads to width 2 without cutting: 7 gives "07", and 123 stays "123".
    return QStringLiteral("%1").arg(N, 2, 10, QLatin1Char('0'));
}

QString DateTag(const QDate &D)
{
    // The year is padded to four digits, then month and day: year 987, month 3, day 5 give
    // "0987_03_05".
    return QStringLiteral("%1_%2_%3")
        .arg(D.year(), 4, 10, QLatin1Char('0'))
        .arg(TwoDigits(D.month()), TwoDigits(D.day()));
}

// Splits a file name at its last ".": (name, extension with its ".").
std::pair<QString, QString> SplitExtension(const QString &FileName)
{
    // Called only on a file name, so a "." in a folder never counts. "a.tar.gz" gives ("a.tar",
    // ".gz"), and ".profile" gives an empty name with ".profile" as the extension.
    const qsizetype Dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (Dot < 0)
        return {FileName, QString()};
    return {FileName.left(Dot), FileName.mid(Dot)};
}

// Splits a path at its last "/": (folder without trailing "/", file name).
std::pair<QString, QString> SplitFolder(const QString &Path)
{
    const qsizetype Slash = Path.lastIndexOf(QLatin1Char('/'));
    if (Slash < 0)
        return {QString(), Path};
    // The "/" belongs to neither part: "x/y/z.txt" gives ("x/y", "z.txt"), and "/z.txt" gives an
    // empty folder.
    return {Path.left(Slash), Path.mid(Slash + 1)};
}

} // namespace

QString ReplaceTag(const QString &Text, const QString &Tag, const QString &Value)
{
    // A one-entry list gives ReplaceTag the same single left-to-right pass and case rules as the
    // multi-tag functions.
    return FillTags(Text, {{Tag, Value}});
}

QString ExpandNameTags(const QString &Template, const QString &ProjectName, const QString &Version,
                       const TClock &Clock)
{
    const QDateTime Now = Clock ? Clock() : QDateTime::currentDateTime();
    const QTime T = Now.time();
    const QString Date = DateTag(Now.date());
    // DateTime adds "_HH_mm_ss" to Date, so a time of 14:05:09 appends "_14_05_09".
    const QString DateTime =
        Date + QStringLiteral("_%1_%2_%3")
                   .arg(TwoDigits(T.hour()), TwoDigits(T.minute()), TwoDigits(T.second()));
    return FillTags(Template, {{QStringLiteral("{ProjectName}"), ProjectName},
                               {QStringLiteral("{Ver}"), Version},
                               {QStringLiteral("{Date}"), Date},
                               {QStringLiteral("{DateTime}"), DateTime}});
}

QString ExpandOutputFolder(const QString &Template, const QString &OutDir,
                           const QString &ProjectName, const QString &Version, const TClock &Clock)
{
    QString Folder = Template;
    // Only a typed "/" makes the folder absolute; a leading "\" is dropped.
    if (Folder.startsWith(QLatin1Char('\\')))
        Folder.remove(0, 1);
    // Only the template's backslashes are turned here: "\{OutDir}\x" has already lost its leading
    // "\" and becomes "{OutDir}/x" before OutDir is put in.
    Folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    Folder = ReplaceTag(Folder, QStringLiteral("{OutDir}"), OutDir);
    return ExpandNameTags(Folder, ProjectName, Version, Clock);
}

QString FillSourceFileTags(const QString &Template, const QString &FullPath)
{
    const auto [Dir, File] = SplitFolder(FullPath);
    const auto [Name, Ext] = SplitExtension(File);
    return FillTags(Template, {{QStringLiteral("{SrcPath}"), FullPath},
                               {QStringLiteral("{SrcDir}"), Dir},
                               {QStringLiteral("{SrcFile}"), File},
                               {QStringLiteral("{SrcName}"), Name},
                               {QStringLiteral("{SrcExt}"), Ext}});
}

QString FillRenameTags(const QString &Template, const QString &EntryName)
{
    QString Typed = Template;
    Typed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const auto [Dir, File] = SplitFolder(EntryName);
    const auto [Name, Ext] = SplitExtension(File);
    return FillTags(Typed, {{QStringLiteral("{Path}"), EntryName},
                            {QStringLiteral("{Dir}"), Dir},
                            {QStringLiteral("{File}"), File},
                            {QStringLiteral("{Name}"), Name},
                            {QStringLiteral("{Ext}"), Ext}});
}

QString FormatLogTimestamp(const QDateTime &DateTime)
{
    const QDate D = DateTime.date();
    const QTime T = DateTime.time();
    QString Text = QStringLiteral("%1/%2/%3")
                       .arg(TwoDigits(D.month()), TwoDigits(D.day()))
                       .arg(D.year(), 4, 10, QLatin1Char('0'));
    // Any non-zero milliseconds keep the time part, though milliseconds are never printed: half a
    // second past midnight gives " 0:00:00". The hour is not padded, so nine o'clock gives "
    // 9:mm:ss".
    if (T.msecsSinceStartOfDay() != 0)
        Text += QStringLiteral(" %1:%2:%3")
                    .arg(T.hour())
                    .arg(TwoDigits(T.minute()), TwoDigits(T.second()));
    return Text;
}

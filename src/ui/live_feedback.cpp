/*
 * Runs the same core routines a run uses, on throwaway objects, and turns their exceptions into
 * message texts; an empty result means there is nothing to say. SettledVersion and
 * SourceLineProblem work on copies of the project, so the caller's project is not changed.
 */
#include "ui/live_feedback.h"

#include "records/zip_project.h"
#include "runner/archive_session.h"
#include "runner/project_run.h"
#include "runner/quiet_host.h"
#include "runner/source_scan.h"
#include "runner/tags.h"
#include "runner/version_info.h"
#include "runner/wildcard.h"
#include "zip/file_cipher.h"

#include <QFileInfo>
#include <QObject>

namespace
{
// Several ZIP tools read a password into a buffer of 99 or 100 bytes.
constexpr int ShortToolLimit = 99;
} // namespace

QString ExclusionProblem(const QString &Patterns)
{
    try {
        // The list is built only to compile the patterns; AddPatterns throws EWildcardError on a
        // bad one, and its message becomes the result.
        TExclusionList List;
        List.AddPatterns(Patterns);
    } catch (const EWildcardError &E) {
        return QString::fromUtf8(E.what());
    }
    return {};
}

QString RegExpProblem(const QString &RegExp)
{
    if (RegExp.isEmpty())
        return {};
    try {
        // An empty text cannot match with empty matches refused: only compiling counts.
        QString Unused;
        ExtractVersionByRegExp(QString(), RegExp, &Unused);
    } catch (const EVersionError &E) {
        return QString::fromUtf8(E.what());
    }
    return {};
}

QString PasswordNote(const QString &Password)
{
    // The length is counted in UTF-8 bytes, not characters: "é" counts 2.
    const qsizetype Bytes = Password.toUtf8().size();
    // The error is tested before the warning, so a password over PasswordMax gets only the error;
    // one over 99 bytes but within PasswordMax gets the warning.
    if (Bytes > FileCipher::PasswordMax)
        return QStringLiteral("The password is %1 bytes long; encryption takes at most %2, so a "
                              "run with it fails.")
            .arg(Bytes)
            .arg(FileCipher::PasswordMax);
    if (Bytes > ShortToolLimit)
        return QStringLiteral("The password is %1 bytes long; some ZIP tools cannot open archives "
                              "with passwords over %2 bytes.")
            .arg(Bytes)
            .arg(ShortToolLimit);
    return {};
}

QString PasswordProblem(const QString &Password)
{
    const qsizetype Bytes = Password.toUtf8().size();
    if (Bytes <= FileCipher::PasswordMax)
        return {};
    return QStringLiteral("The password is %1 bytes long (in UTF-8); encryption takes at most %2 "
                          "bytes. Please, shorten it.")
        .arg(Bytes)
        .arg(FileCipher::PasswordMax);
}

QString NameProblem(const QString &Name, const QString &Field)
{
    // Each QChar is one UTF-16 unit; only control characters and line or paragraph separators are
    // refused.
    for (const QChar C : Name) {
        const QChar::Category Kind = C.category();
        if (Kind == QChar::Other_Control || Kind == QChar::Separator_Line ||
            Kind == QChar::Separator_Paragraph)
            return QStringLiteral("The %1 holds a line break or another control character; a "
                                  "name is one line of text. Please, remove it.")
                .arg(Field);
    }
    return {};
}

QString SettledVersion(const TZIPProject &Project, QString *Error)
{
    // The version step runs on a copy, through a worker with its own host.
    TZIPProject Copy(Project);
    TQuietHost Host;
    TBWWorker Worker(Host);
    try {
        SettleProjectVersion(Copy, Worker);
    } catch (const std::exception &E) {
        if (Error)
            *Error = QString::fromUtf8(E.what());
        return {};
    }
    // Clears a message left from an earlier call, so an empty Error always goes with a settled
    // version.
    if (Error)
        Error->clear();
    return Copy.Version();
}

QString SourceLineProblem(const TZIPProject &Project, const TSourceEntry &Line)
{
    // The project is cut down to this one line, so ProjectSourceLines yields only what it makes of
    // it.
    TZIPProject One(Project);
    One.Sources() = {Line};
    std::vector<TSourceLine> Lines;
    try {
        Lines = ProjectSourceLines(One, QStringLiteral("archive.zip"));
    } catch (const EWildcardError &) {
        return {}; // the exclusion's own note says why
    }
    // A line that gives no source lines leaves nothing to check.
    if (Lines.empty())
        return {};
    const TSourceLine &Taken = Lines.front();
    QStringList Problems;
    // A relative pattern is read from the source folder; an absolute one names its own
    // folder (a leading "\" is dropped, so only a typed "/" makes it absolute).
    if (!Line.Pattern.startsWith(QLatin1Char('/')) && !Taken.BaseFolder.isEmpty()) {
        const QFileInfo Folder(Taken.BaseFolder);
        if (!Folder.exists())
            Problems
                << QStringLiteral("The source folder \"%1\" does not exist.").arg(Taken.BaseFolder);
        else if (!Folder.isDir())
            Problems << QStringLiteral("The source folder \"%1\" is not a folder.")
                            .arg(Taken.BaseFolder);
    }
    // The entry name of a file the pattern names: its path below the source folder, or
    // its bare name with "Junk Path", then renamed.
    QString Entry = Taken.JunkPath ? Taken.Pattern.section(QLatin1Char('/'), -1) : Taken.Pattern;
    // The rename's tags are filled with the entry name computed above.
    if (!Taken.Rename.isEmpty())
        Entry = FillRenameTags(Taken.Rename, Entry);
    // The ".." test is made on the name after CleanEntryName.
    if (HasParentPart(CleanEntryName(Entry)))
        Problems << QStringLiteral("Files of this line would get entry names with \"..\", which "
                                   "lead out of the archive's folder; a run skips them.");
    return Problems.join(QLatin1Char('\n'));
}

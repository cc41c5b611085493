#include "ui/live_feedback.h"

#include "runner/version_info.h"
#include "runner/wildcard.h"
#include "zip/file_cipher.h"

namespace
{
// Several ZIP tools read a password into a buffer of 99 or 100 bytes.
constexpr int ShortToolLimit = 99;
} // namespace

QString ExclusionProblem(const QString &Patterns)
{
    try {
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
    const qsizetype Bytes = Password.toUtf8().size();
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

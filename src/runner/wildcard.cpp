#include "runner/wildcard.h"

#include "runner/pcre_regex.h"

namespace
{

// Appends one literal character to an expression. ASCII letters and digits stand for
// themselves; every other ASCII character is escaped, because PCRE2 takes a backslash
// before a non-alphanumeric character as that character; control characters go in as
// \x{..} so that no raw NUL or line break reaches the compiler. Non-ASCII characters
// are literal in UTF mode.
void AppendLiteral(QString &Out, QChar C)
{
    const char16_t U = C.unicode();
    if (U < 0x20 || U == 0x7F)
        Out += QStringLiteral("\\x{%1}").arg(uint(U), 0, 16);
    else if (U < 0x80 && !C.isLetterOrNumber())
        Out += QLatin1Char('\\') + C;
    else
        Out += C;
}

} // namespace

QString WildcardToRegExp(const QString &Pattern)
{
    QString Out = QStringLiteral("^");
    for (qsizetype I = 0; I < Pattern.size(); ++I) {
        const QChar C = Pattern[I];
        const bool Doubled = I + 1 < Pattern.size() && Pattern[I + 1] == C;
        if (C == u'*' || C == u'?') {
            if (Doubled) {
                AppendLiteral(Out, C);
                ++I;
            } else {
                Out += C == u'*' ? QStringLiteral(".*") : QStringLiteral(".");
            }
        } else {
            AppendLiteral(Out, C);
        }
    }
    Out += QLatin1Char('$');
    return Out;
}

void AddWildcardPattern(const QString &Pattern, QStringList &List)
{
    List.append(WildcardToRegExp(Pattern));
}

struct TExclusionList::TCode {
    TPcreCode Code;
};

void TExclusionList::AddPatterns(const QString &SemicolonSeparated)
{
    for (const QString &Piece : SemicolonSeparated.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        AddPattern(Piece);
}

void TExclusionList::AddPattern(const QString &Wildcard)
{
    const QString Expression = WildcardToRegExp(Wildcard);
    // DOTALL and DOLLAR_ENDONLY: a file name may hold a line break, and "*" must run
    // over it while "$" must not stop before it.
    TPcreCode Code(Expression, PCRE2_UTF | PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_DOLLAR_ENDONLY);
    if (!Code)
        throw EWildcardError(QStringLiteral("Invalid exclusion pattern \"%1\": %2")
                                 .arg(Wildcard, Code.ErrorMessage()));
    FCodes.push_back(std::make_shared<const TCode>(TCode{std::move(Code)}));
    FExpressions.append(Expression);
}

bool TExclusionList::Matches(const QString &Name) const
{
    if (FCodes.empty())
        return false;
    const QByteArray Utf8 = Name.toUtf8();
    TPcreMatch Data;
    for (const auto &Code : FCodes)
        if (Data.Run(Code->Code, Utf8) >= 0)
            return true;
    return false;
}

bool IsFileExcluded(const QString &Name, const TExclusionList *List)
{
    return List && List->Matches(Name);
}

namespace
{

// Glob match over code points, both sides already case-folded. Greedy "*" with one
// back-tracking point: linear in practice and never recursive.
bool GlobMatch(const QList<uint> &Name, const QList<uint> &Mask)
{
    qsizetype N = 0, M = 0, StarM = -1, StarN = 0;
    while (N < Name.size()) {
        if (M < Mask.size() && (Mask[M] == u'?' || (Mask[M] != u'*' && Mask[M] == Name[N]))) {
            ++N;
            ++M;
        } else if (M < Mask.size() && Mask[M] == u'*') {
            StarM = M++;
            StarN = N;
        } else if (StarM >= 0) {
            M = StarM + 1;
            N = ++StarN;
        } else {
            return false;
        }
    }
    while (M < Mask.size() && Mask[M] == u'*')
        ++M;
    return M == Mask.size();
}

QList<uint> Folded(const QString &Text)
{
    QList<uint> Out = Text.toUcs4();
    for (uint &C : Out)
        C = QChar::toCaseFolded(char32_t(C));
    return Out;
}

} // namespace

bool MatchesMask(const QString &Name, const QString &Mask)
{
    if (Mask.isEmpty())
        return false;
    if (Mask == QLatin1String("*")) // the common case, without folding both texts
        return true;
    const QList<uint> FoldedName = Folded(Name);
    const QList<uint> FoldedMask = Folded(Mask);
    if (GlobMatch(FoldedName, FoldedMask))
        return true;
    // "name.*" also takes a name without an extension.
    if (Mask.endsWith(QLatin1String(".*")) && !Name.contains(QLatin1Char('.')))
        return GlobMatch(FoldedName, FoldedMask.mid(0, FoldedMask.size() - 2));
    return false;
}

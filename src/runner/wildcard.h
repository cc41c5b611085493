// Wildcard patterns of source lines and exclusions, and the masks of folder listings.
//
// Two dialects live here, because the two uses differ:
// - Exclusion patterns become anchored PCRE2 expressions. "*" matches any run of
//   characters (also none), "?" exactly one character; "**" and "??" stand for a
//   literal "*" and "?" (pairs are taken from the left, so "***" is a literal "*"
//   followed by a wildcard). Every other character matches only itself.
// - Listing masks (`MatchesMask`) are the plain folder-listing kind: every "*" and "?"
//   is a wildcard.
// Both ignore letter case (Unicode case folding). Names are bare names, never paths.
//
// Thread: everything here is reentrant; a `TExclusionList` may be read from several
// threads at once once it is built.
#pragma once

#include "base/bw_error.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// A pattern that PCRE2 refused to compile. The message names the pattern.
class EWildcardError : public EBWError
{
  public:
    using EBWError::EBWError;
};

// The anchored expression ("^" ... "$") of a wildcard pattern, in PCRE2 syntax.
QString WildcardToRegExp(const QString &Pattern);

// Appends WildcardToRegExp(Pattern) to List.
void AddWildcardPattern(const QString &Pattern, QStringList &List);

// A list of compiled exclusion expressions, matched with letter case ignored. Copies
// share the compiled code (it is never changed once compiled), so a source line's list
// can start as a copy of the project's and grow on its own.
class TExclusionList
{
  public:
    // Adds every non-empty piece of a ";"-separated text, in text order. Pieces are
    // taken as they stand: blanks are not trimmed. Throws EWildcardError.
    void AddPatterns(const QString &SemicolonSeparated);
    // Adds one wildcard pattern. Throws EWildcardError if it cannot be compiled.
    void AddPattern(const QString &Wildcard);

    // True when one of the expressions matches the whole name.
    bool Matches(const QString &Name) const;
    bool IsEmpty() const { return FCodes.empty(); }
    int Count() const { return int(FCodes.size()); }
    // The expressions, in list order (for messages and tests).
    const QStringList &Expressions() const { return FExpressions; }

  private:
    struct TCode;
    std::vector<std::shared_ptr<const TCode>> FCodes;
    QStringList FExpressions;
};

// True when List is given and one of its expressions matches Name; false for no list
// or an empty one.
bool IsFileExcluded(const QString &Name, const TExclusionList *List);

// True when Name matches the listing mask Mask as a whole, letter case ignored: "*"
// matches any run of characters, "?" exactly one. A mask ending in ".*" also matches a
// name without that extension ("*.*" matches every name), as folder listings have
// always done. An empty mask matches nothing.
bool MatchesMask(const QString &Name, const QString &Mask);

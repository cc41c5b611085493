// Versions: the increment of a version's last number, extraction by a regular
// expression from a text file, and the fixed file version of a DLL or EXE formatted
// with a printf-style format and "?" markers.
//
// Thread: reentrant.
#pragma once

#include "base/bw_error.h"

#include <QString>

// An error of the version step that ends the project's run: an invalid expression, an
// unreadable version file, a format that does not fit four integers. The message
// names the expression, file or format.
class EVersionError : public EBWError
{
  public:
    using EBWError::EBWError;
};

// The version with its last "."-separated part incremented when that part reads as a
// signed 32-bit integer: leading blanks, an optional sign, then decimal digits or a
// hexadecimal number after "$" or "0x". The new number is written in decimal without
// leading zeros; the successor of 2147483647 is 2147483648 (which, no longer a 32-bit
// integer, stays as it is at the next increment). Any other text comes back unchanged.
QString IncrementVersion(const QString &Version);

// Searches Text for the leftmost non-empty match of RegExp (PCRE2, case-sensitive, not
// multi-line, so "^" and "$" refer to the whole text) and gives the whole match (group
// 0). Returns false, leaving *Version alone, when nothing non-empty matches. Throws
// EVersionError naming the expression when it does not compile or the search fails
// (for instance by running past the match limit).
bool ExtractVersionByRegExp(const QString &Text, const QString &RegExp, QString *Version);

// The text of a version file: UTF-8 (invalid bytes become U+FFFD), a byte-order mark
// skipped, lines split at CR LF, CR or LF and joined again each followed by CR LF.
// Throws EVersionError naming the file when it is a folder, a pipe or device, or
// cannot be read.
QString ReadVersionText(const QString &Path);

// Formats the four numbers, in this order, with a printf-style Format: "%%" and the
// conversions d, i, u, x, X and o with flags ("-", "+", " ", "#", "0"), a width and a
// precision (each at most 1024) are understood. Fewer than four conversions is fine.
// Throws EVersionError ("... does not fit four integers") for any other directive, a
// "*" width, a length modifier, or more than four conversions.
QString FormatFileVersion(const QString &Format, quint16 Major, quint16 Minor, quint16 Release,
                          quint16 Build);

// Removes the "?" markers of a formatted version: a "?" that is not the last character
// is dropped and takes with it a following ".0", or else a following "0" and a "."
// right after that zero. So "?" before ".%d" drops a zero part behind it, and "?"
// before "%d" drops a zero part with its ".". The markers act on the text.
QString RemoveVersionMarkers(const QString &Formatted);

// The version resource of a DLL or EXE file formatted with Format and its markers
// removed. Returns true with that text (empty when nothing is left), or false with an
// empty text when the file is not a PE file, has no version resource or cannot be read.
// Throws EVersionError when Format does not fit four integers.
bool GetFileVersion(const QString &FileName, const QString &Format, QString *Version);

// Live checks of what the user types, for the notes shown under the edits. Each asks
// the core code that will later use the text, so a note never disagrees with a run.
//
// Thread: reentrant.
#pragma once

#include <QString>

// Empty when the ";"-separated exclusion patterns all compile; otherwise the reason.
QString ExclusionProblem(const QString &Patterns);
// Empty when the version expression compiles (or is empty); otherwise the reason.
QString RegExpProblem(const QString &RegExp);
// A note on a password's length in UTF-8 bytes: empty up to 99 bytes; a warning that
// some ZIP tools cannot open the archives above that; an error above the 128 bytes
// the encryption takes, since a run with it fails.
QString PasswordNote(const QString &Password);

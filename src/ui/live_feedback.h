// Live checks of what the user types, for the notes shown under the edits and the
// refusals on OK. Each asks the core code that will later use the text, so a note
// never disagrees with a run.
//
// Thread: reentrant, except SettledVersion (the thread that owns the Qt objects it is
// called on: it runs the run's version step there).
#pragma once

#include <QString>

class TZIPProject;
struct TSourceEntry;

// Empty when the ";"-separated exclusion patterns all compile; otherwise the reason.
QString ExclusionProblem(const QString &Patterns);
// Empty when the version expression compiles (or is empty); otherwise the reason.
QString RegExpProblem(const QString &RegExp);
// A note on a password's length in UTF-8 bytes: empty up to 99 bytes; a warning that
// some ZIP tools cannot open the archives above that; an error above the 128 bytes
// the encryption takes, since a run with it fails.
QString PasswordNote(const QString &Password);
// Why OK refuses the password: longer than the encryption takes; empty when it fits.
QString PasswordProblem(const QString &Password);
// Why OK refuses a name (Field: "project name", "group name"): a line break or
// another control character, which a state file cannot keep as typed (a line break
// ends its line); empty when the name can be stored.
QString NameProblem(const QString &Name, const QString &Field);

// The version a run of Project would give its archives now: the run's version step
// (extraction from the version file, then the increment) on a copy. When the step
// fails, as the run would, the result is empty and Error says why.
QString SettledVersion(const TZIPProject &Project, QString *Error);

// What to warn of in source line Line of Project, as a run would take it: the source
// folder it reads does not exist, or its files would get entry names that lead out of
// the archive's folder (".."), which a run skips. Empty when there is nothing to say;
// otherwise one sentence per problem, each on a line of its own.
QString SourceLineProblem(const TZIPProject &Project, const TSourceEntry &Line);

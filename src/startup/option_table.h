// The command line of both programs as one table: the usage that "--help" prints and
// the manual pages (section 1) that the build writes are made from it, so the two never
// disagree.
//
// Thread: any; no shared state.
#pragma once

#include <QString>

enum class TProgram { Window, Cli };

// The name of the program: "bundlewick" or "bundlewick-cli".
QString ProgramName(TProgram Program);
// The usage, options and exit codes as "--help" prints them (lines ending in "\n").
QString UsageText(TProgram Program);
// The manual page in roff (man(7)) for the program, dated Date ("2026-12-14").
QString ManPage(TProgram Program, const QString &Date);

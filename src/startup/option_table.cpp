/*
 * Builds the help text and the man page of both programs from two option tables. Each TOption row
 * holds a name, an optional value placeholder, the program it belongs to and a help sentence. An
 * option that reads differently per program gets one row for each. UsageText and ManPage walk the
 * same rows through Applies, so a row added to Locations or Runs shows up in both texts of each
 * program it applies to. The usage folds at 80 columns with help starting at column 21, and the
 * man page passes its texts through Roff.
 */
#include "startup/option_table.h"

#include <QStringList>

#include <iterator>

namespace
{

// ForBoth rows are shown for both programs; ForCli and ForWindow rows only for that one program.
enum TFor { ForBoth, ForCli, ForWindow };

struct TOption {
    const char *Name;
    // Null when the option takes no argument; Head and ManSection then print the name alone.
    const char *Value; // the option's value, or null
    TFor For;
    const char *Help; // one sentence or two; lines are folded for the usage
};

const TOption Locations[] = {
    {"-usersettingsdir", nullptr, ForBoth, "the per-user folder (the default)"},
    {"-appsettingsdir", nullptr, ForBoth, "the program's folder"},
    {"-settingsdir", "DIR", ForBoth, "the folder DIR"},
    {"-config", "FILE", ForBoth, "the settings file FILE; the register lies beside it"},
};

// "-start" and "-close" have one ForCli and one ForWindow row each; Applies keeps exactly one row
// of each pair per program, so neither is listed twice.
const TOption Runs[] = {
    {"-start", "NAMES", ForCli, "the projects to run, separated by \",\""},
    {"-start", "NAMES", ForWindow,
     "run the projects, separated by \",\", when the window opens; a window already open on "
     "the same settings folder comes to the front and runs them"},
    {"-preview", "NAME", ForCli,
     "list what a run of the project would store now, and write nothing (no archive, no new "
     "version)"},
    {"-list", nullptr, ForCli,
     "print one line per project in the stored order: its name, a tab, its group, a tab, and "
     "\"checked\" or \"-\"; write nothing"},
    {"-close", nullptr, ForCli,
     "accepted for the window's command line; the runner always ends after its run"},
    {"-close", nullptr, ForWindow,
     "close the window after the \"-start\" run when every named project succeeded"},
    {"--help", nullptr, ForBoth, "show this text"},
    {"--version", nullptr, ForBoth, "show the version"},
};

bool Applies(const TOption &Option, TProgram Program)
{
    // A row not ForBoth applies when its being ForCli matches the program being Cli: a ForWindow
    // row under Window gives false == false, true; under Cli, false == true, false.
    return Option.For == ForBoth || (Option.For == ForCli) == (Program == TProgram::Cli);
}

QString Synopsis(TProgram Program)
{
    return Program == TProgram::Cli ? QStringLiteral("[location] -start NAME[,NAME...] [-close]")
                                    : QStringLiteral("[location] [-start NAME[,NAME...] [-close]]");
}

QString Summary(TProgram Program)
{
    return Program == TProgram::Cli
               ? QStringLiteral("Runs the named Bundlewick projects once, in the order given, "
                                "writes the log to standard output, then saves the settings "
                                "(new versions) and the register of created archives.")
               : QStringLiteral("The Bundlewick window: keeps the projects that build ZIP "
                                "archives, runs them now, daily or every N minutes, and shows "
                                "the log and the register of created archives.");
}

QString ExitCodes(TProgram Program)
{
    return Program == TProgram::Cli
               ? QStringLiteral("0 all projects ran, 1 a project was missing or failed, or the "
                                "settings could not be read or saved, 2 usage.")
               : QStringLiteral("0 when the window closed (also after \"-start\" with \"-close\"); "
                                "1 when another window holds the settings folder and does not "
                                "answer.");
}

QString Head(const TOption &Option)
{
    QString Text = QString::fromLatin1(Option.Name);
    if (Option.Value)
        Text += QLatin1Char(' ') + QString::fromLatin1(Option.Value);
    return Text;
}

// Text folded into lines of at most Width characters, the first after Indent of its
// own, the others after Indent blanks.
QString Folded(const QString &Text, int Width, int Indent, int FirstIndent)
{
    QString Out, Line;
    // The caller has already placed the first line's indent, so that line gets only Width -
    // FirstIndent characters and no blanks of its own. With 80 and 21, each line holds at most 59.
    int Room = Width - FirstIndent;
    for (const QString &Word : Text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The test needs a non-empty Line, so a word longer than Room still goes whole on a line
        // of its own rather than being split.
        if (!Line.isEmpty() && Line.size() + 1 + Word.size() > Room) {
            Out += Line + QLatin1Char('\n') + QString(Indent, QLatin1Char(' '));
            Line.clear();
            Room = Width - Indent;
        }
        Line += (Line.isEmpty() ? QString() : QStringLiteral(" ")) + Word;
    }
    // The text always ends in a newline; a text with no words gives just "\n".
    return Out + Line + QLatin1Char('\n');
}

QString UsageSection(const TOption *Begin, const TOption *End, TProgram Program)
{
    QString Text;
    for (const TOption *Option = Begin; Option != End; ++Option) {
        if (!Applies(*Option, Program))
            continue;
        const QString Name = QStringLiteral("  ") + Head(*Option);
        // Pads the name out to column 21, where the help begins. For example, "  -settingsdir DIR"
        // is 18 characters, so 3 blanks follow. A name of 21 or more puts the help on the next
        // line after 21 blanks.
        const QString Pad = Name.size() < 21 ? QString(21 - Name.size(), QLatin1Char(' '))
                                             : QStringLiteral("\n") + QString(21, QLatin1Char(' '));
        Text += Name + Pad + Folded(QString::fromLatin1(Option->Help), 80, 21, 21);
    }
    return Text;
}

// Roff text: a leading "." or "'" would be a request, "\" an escape, "-" a hyphen.
QString Roff(QString Text)
{
    // Backslashes must be escaped first; done after the hyphens, the "\" of each "\-" would itself
    // turn into "\e".
    Text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    Text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    // Roff treats these characters as a request only at the start of a line, and "\&" is a
    // zero-width escape that pushes them off that position.
    if (Text.startsWith(QLatin1Char('.')) || Text.startsWith(QLatin1Char('\'')))
        Text.prepend(QStringLiteral("\\&"));
    return Text;
}

QString ManSection(const TOption *Begin, const TOption *End, TProgram Program)
{
    QString Text;
    for (const TOption *Option = Begin; Option != End; ++Option) {
        if (!Applies(*Option, Program))
            continue;
        // Each row becomes a ".TP" tagged paragraph: the bold name, then an italic value if there
        // is one, as the tag, and the help on the next line as the body.
        Text += QStringLiteral(".TP\n\\fB%1\\fR").arg(Roff(QString::fromLatin1(Option->Name)));
        if (Option->Value)
            Text += QStringLiteral(" \\fI%1\\fR").arg(QString::fromLatin1(Option->Value));
        Text += QLatin1Char('\n') + Roff(QString::fromLatin1(Option->Help)) + QLatin1Char('\n');
    }
    return Text;
}

} // namespace

QString ProgramName(TProgram Program)
{
    return Program == TProgram::Cli ? QStringLiteral("bundlewick-cli")
                                    : QStringLiteral("bundlewick");
}

QString UsageText(TProgram Program)
{
    return QStringLiteral("Usage: %1 %2\n\n").arg(ProgramName(Program), Synopsis(Program)) +
           Folded(Summary(Program), 80, 0, 0) +
           QStringLiteral("\nLocation of the settings (bw.ini) and the register (ziplist.txt):\n") +
           UsageSection(std::begin(Locations), std::end(Locations), Program) +
           QStringLiteral("\n") + UsageSection(std::begin(Runs), std::end(Runs), Program) +
           QStringLiteral("\n") +
           Folded(QStringLiteral("Exit codes: ") + ExitCodes(Program), 80, 0, 0);
}

QString ManPage(TProgram Program, const QString &Date)
{
    const QString Name = ProgramName(Program);
    // Writes the title line: the name upper-cased, section 1, the caller's Date and the BW_VERSION
    // macro, quoted so that blanks stay within one field.
    QString Page = QStringLiteral(".TH %1 1 \"%2\" \"Bundlewick %3\" \"User Commands\"\n")
                       .arg(Name.toUpper(), Date, QStringLiteral(BW_VERSION));
    Page += QStringLiteral(".SH NAME\n%1 \\- %2\n")
                .arg(Roff(Name), Program == TProgram::Cli
                                     ? QStringLiteral("run Bundlewick projects without a window")
                                     : QStringLiteral("build ZIP archives from stored projects"));
    Page +=
        QStringLiteral(".SH SYNOPSIS\n\\fB%1\\fR %2\n").arg(Roff(Name), Roff(Synopsis(Program)));
    Page += QStringLiteral(".SH DESCRIPTION\n") + Roff(Summary(Program)) + QLatin1Char('\n');
    Page += QStringLiteral(".SH OPTIONS\nWhere the settings (bw.ini) and the register "
                           "(ziplist.txt) lie:\n") +
            ManSection(std::begin(Locations), std::end(Locations), Program);
    Page += QStringLiteral(".PP\nWhat to run:\n") +
            ManSection(std::begin(Runs), std::end(Runs), Program);
    Page += QStringLiteral(".SH EXIT STATUS\n") + Roff(ExitCodes(Program)) + QLatin1Char('\n');
    Page += QStringLiteral(".SH FILES\n.TP\n\\fI$XDG_CONFIG_HOME/Bundlewick/bw.ini\\fR\n"
                           "The settings (default \\fI~/.config\\fR).\n"
                           ".TP\n\\fI$XDG_CONFIG_HOME/Bundlewick/ziplist.txt\\fR\n"
                           "The register of created archives.\n");
    // Only the window program keeps window.ini, so only its page lists that file.
    if (Program == TProgram::Window)
        Page += QStringLiteral(".TP\n\\fI$XDG_STATE_HOME/Bundlewick/window.ini\\fR\n"
                               "The window's size, place, page, columns and sort (default "
                               "\\fI~/.local/state\\fR).\n");
    // Each page refers to the other program's page.
    Page +=
        QStringLiteral(".SH SEE ALSO\n\\fB%1\\fR(1)\n")
            .arg(Roff(ProgramName(Program == TProgram::Cli ? TProgram::Window : TProgram::Cli)));
    return Page;
}

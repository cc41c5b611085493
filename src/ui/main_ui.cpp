// bundlewick: the desktop program. It reads the same command line as the headless
// runner ("-settingsdir", "-config", ..., "-start NAMES", "-close"), shows the main
// window, and ends when the window closes: exit code 0, also after "-start ... -close"
// closed it once every named project succeeded.
//
// "--help" and "--version" print the usage (the option table the manual page is made
// from) and the version.
//
// One window runs per settings folder: a second start on the same folder hands its
// arguments to the first window (which comes to the front and runs the "-start" names)
// and ends with exit code 0. TERM, INT and HUP save and close the window.

#include "settings/large_buffer.h"
#include "startup/app_folder.h"
#include "startup/command_line.h"
#include "startup/option_table.h"
#include "ui/bw_main_form.h"
#include "ui/quit_signals.h"
#include "ui/single_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QTabWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    // Answered before any window exists, so that they work without a display too.
    for (int I = 1; I < argc; ++I) {
        const QByteArray Arg(argv[I]);
        if (Arg == "--help" || Arg == "-h") {
            std::fputs(UsageText(TProgram::Window).toUtf8().constData(), stdout);
            return 0;
        }
        if (Arg == "--version") {
            std::printf("bundlewick %s\n", BW_VERSION);
            return 0;
        }
    }
    TuneHeap(THeapUse::LargeState);
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bundlewick"));
    QApplication::setApplicationVersion(QStringLiteral(BW_VERSION));
    // The desktop entry's name, so that the shell groups the window with its launcher
    // and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("bundlewick"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/bundlewick/bundlewick.svg")));
    const QStringList Args = QApplication::arguments().mid(1);

    TSingleWindow Single(QFileInfo(SettingsFileLocation()).absolutePath());
    if (!Single.Claim()) {
        if (Single.PassOn(Args))
            return 0;
        qWarning("bundlewick: another window holds this settings folder and does not answer.");
        return 1;
    }
    TBWMainForm MainForm;
    Single.OnRequest = [&MainForm](const QStringList &Passed) {
        const TSettingsLocation Request(Passed);
        MainForm.Raise(Request.HasStart() ? TBWMainForm::pgLog
                                          : TBWMainForm::TPage(MainForm.Pages().currentIndex()));
        if (Request.HasStart())
            MainForm.StartFromCommandLine(Request.StartNames(), Request.CloseRequested());
    };
    TQuitSignals Signals;
    Signals.OnQuit = [&MainForm](int) { MainForm.QuitForSignal(); };
    MainForm.show();
    return QApplication::exec();
}

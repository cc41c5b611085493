// bundlewick: the desktop program. It reads the same command line as the headless
// runner ("-settingsdir", "-config", ..., "-start NAMES", "-close"), shows the main
// window, and ends when the window closes: exit code 0, also after "-start ... -close"
// closed it once every named project succeeded.

#include "ui/bw_main_form.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication App(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Bundlewick"));
    QApplication::setApplicationVersion(QStringLiteral(BW_VERSION));
    // The desktop entry's name, so that the shell groups the window with its launcher
    // and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("bundlewick"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/bundlewick/bundlewick.svg")));
    TBWMainForm MainForm;
    MainForm.show();
    return QApplication::exec();
}

// The one seam between the windows and everything modal or outside the program:
// message boxes, folder and file pickers, and the desktop's file manager. The
// windows never call QMessageBox, QFileDialog or QDesktopServices themselves, so
// that a test installs a fake that answers at once and no test waits on a modal
// window.
//
// Thread: the GUI thread only.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// A desktop notification: Summary names what failed, Body says why. Critical for a
// schedule that stopped (nothing more will run until the user starts it again).
struct TNotice {
    QString Summary;
    QString Body;
    bool Critical = false;
};

class TUiSeam
{
  public:
    virtual ~TUiSeam() = default;

    // A modal message box owned by Parent, with the given title, text, icon and
    // buttons; returns the button chosen (the escape button when the box is closed).
    // Default is the button that Return presses (a question that destroys something
    // gives the harmless one); NoButton leaves the platform's choice. The text can be
    // selected, so that an error can be copied.
    virtual QMessageBox::StandardButton
    Message(QWidget *Parent, QMessageBox::Icon Icon, const QString &Title, const QString &Text,
            QMessageBox::StandardButtons Buttons,
            QMessageBox::StandardButton Default = QMessageBox::NoButton);
    // A folder picker; an empty string when cancelled.
    virtual QString ExistingDirectory(QWidget *Parent, const QString &Caption, const QString &Dir);
    // An open-file picker with a filter ("Executables (*.exe *.dll);;All files (*)");
    // an empty string when cancelled.
    virtual QString OpenFileName(QWidget *Parent, const QString &Caption, const QString &Dir,
                                 const QString &Filter);
    // Opens a folder in the desktop's file manager; false when nothing could open it.
    virtual bool OpenFolder(const QString &Folder);
    // Shows a file selected in its folder: the file manager's ShowItems over D-Bus
    // where one answers, else the file's folder opened; false when neither worked.
    virtual bool ShowFile(const QString &File);
    // A save-file picker; an empty string when cancelled.
    virtual QString SaveFileName(QWidget *Parent, const QString &Caption, const QString &Dir,
                                 const QString &Filter);
    // Opens a document (the manual) in the desktop's viewer for its type; false when
    // nothing could open it.
    virtual bool OpenDocument(const QString &File);
    // A desktop notification (org.freedesktop.Notifications over D-Bus) where a
    // notification server answers; nothing otherwise. Never waits on a missing server.
    // It names the program's desktop entry and offers the action "Show Log", which
    // calls OnShowLog on the GUI thread.
    virtual void Notify(const TNotice &Notice, std::function<void()> OnShowLog);

    // The seam in force: the real one unless a test set another. Set(nullptr)
    // restores the real one; the caller keeps ownership of what it sets.
    static TUiSeam &Current();
    static void Set(TUiSeam *Seam);
};

// Opens Folder (OpenFolder) or shows File in its folder (ShowFile) or opens the manual
// (OpenDocument); when that cannot be done, a warning owned by Parent says what could not
// be opened and why (it does not exist, or nothing on the desktop opened it).
void OpenFolderOrSay(QWidget *Parent, const QString &Folder);
void ShowFileOrSay(QWidget *Parent, const QString &File);
void OpenDocumentOrSay(QWidget *Parent, const QString &File);

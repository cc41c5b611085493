/*
 * Routes the program's dialogs, message boxes and desktop calls through one replaceable object.
 * TUiSeam::Current gives the object installed with Set, or else a built-in one that uses Qt's file
 * dialogs, QDesktopServices and the session D-Bus. Notify sends a desktop notification with a
 * "Show Log" action. TNotificationActions is a single listener that runs the given callback when
 * the user picks that action. The OrSay helpers at the end warn in a message box when opening
 * fails.
 */
#include "ui/ui_seam.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QUrl>

namespace
{
TUiSeam *GSeam = nullptr;

const QString FileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString NotificationService = QStringLiteral("org.freedesktop.Notifications");

// The session bus, when a service of that name is registered on it; a call to a
// missing service would otherwise start nothing and wait for its time-out.
bool ServiceAnswers(QDBusConnection &Bus, const QString &Service)
{
    // Each part is checked in turn; having no bus connection or no bus interface counts as not
    // registered.
    return Bus.isConnected() && Bus.interface() && Bus.interface()->isServiceRegistered(Service);
}
} // namespace

TUiSeam &TUiSeam::Current()
{
    // Set(nullptr) makes this built-in object current again.
    static TUiSeam Real;
    return GSeam ? *GSeam : Real;
}

void TUiSeam::Set(TUiSeam *Seam)
{
    GSeam = Seam;
}

QMessageBox::StandardButton TUiSeam::Message(QWidget *Parent, QMessageBox::Icon Icon,
                                             const QString &Title, const QString &Text,
                                             QMessageBox::StandardButtons Buttons,
                                             QMessageBox::StandardButton Default)
{
    QMessageBox Box(Icon, Title, Text, Buttons, Parent);
    Box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (Default != QMessageBox::NoButton)
        Box.setDefaultButton(Default);
    // exec gives back the standard button that closed the box.
    return QMessageBox::StandardButton(Box.exec());
}

QString TUiSeam::ExistingDirectory(QWidget *Parent, const QString &Caption, const QString &Dir)
{
    return QFileDialog::getExistingDirectory(Parent, Caption, Dir);
}

QString TUiSeam::OpenFileName(QWidget *Parent, const QString &Caption, const QString &Dir,
                              const QString &Filter)
{
    return QFileDialog::getOpenFileName(Parent, Caption, Dir, Filter);
}

// A launcher that starts a file manager reports success before the manager finds the
// path missing: a path that is not there is not handed on.
bool TUiSeam::OpenFolder(const QString &Folder)
{
    return QFileInfo(Folder).isDir() && QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

bool TUiSeam::ShowFile(const QString &File)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // A file that is not there is not passed to the file manager. ShowItems takes a list of file
    // URLs and a startup id, which is left empty here.
    if (QFileInfo::exists(File) && ServiceAnswers(Bus, FileManagerService)) {
        QDBusMessage Call = QDBusMessage::createMethodCall(
            FileManagerService, QStringLiteral("/org/freedesktop/FileManager1"), FileManagerService,
            QStringLiteral("ShowItems"));
        Call << QStringList{QUrl::fromLocalFile(File).toString()} << QString();
        // The call blocks for up to 3000 ms. An error or a time-out falls through to opening the
        // file's folder, which shows the folder without the file selected.
        if (Bus.call(Call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return OpenFolder(QFileInfo(File).absolutePath());
}

QString TUiSeam::SaveFileName(QWidget *Parent, const QString &Caption, const QString &Dir,
                              const QString &Filter)
{
    return QFileDialog::getSaveFileName(Parent, Caption, Dir, Filter);
}

bool TUiSeam::OpenDocument(const QString &File)
{
    return QFileInfo::exists(File) && QDesktopServices::openUrl(QUrl::fromLocalFile(File));
}

// The notifications this program raised that offer "Show Log", by the server's number,
// and the one listener for the server's answers.
class TNotificationActions : public QObject
{
    Q_OBJECT

  public:
    static TNotificationActions &Instance()
    {
        static TNotificationActions Actions;
        return Actions;
    }

    void Expect(uint Id, std::function<void()> OnShowLog)
    {
        // The two signal connections are made once, on the first notification that got a number.
        // They hear every notification of the server, and the slots pick out this program's
        // notifications by number. The SLOT-style connections need this class's moc code, which is
        // included at the end of the file.
        if (!FListening) {
            QDBusConnection Bus = QDBusConnection::sessionBus();
            const QString Path = QStringLiteral("/org/freedesktop/Notifications");
            Bus.connect(NotificationService, Path, NotificationService,
                        QStringLiteral("ActionInvoked"), this, SLOT(ActionInvoked(uint, QString)));
            Bus.connect(NotificationService, Path, NotificationService,
                        QStringLiteral("NotificationClosed"), this, SLOT(Closed(uint, uint)));
            FListening = true;
        }
        // If the server hands out a number again, its new callback replaces the earlier one.
        FPending.insert(Id, std::move(OnShowLog));
    }

  public Q_SLOTS:
    void ActionInvoked(uint Id, const QString &Action)
    {
        const auto It = FPending.constFind(Id);
        // Other actions, unexpected numbers and empty callbacks are ignored. An entry is dropped
        // only when the server reports its notification closed.
        if (It != FPending.constEnd() && Action == ShowLogAction && *It)
            (*It)();
    }
    void Closed(uint Id, uint) { FPending.remove(Id); }

  public:
    static inline const QString ShowLogAction = QStringLiteral("show-log");

  private:
    bool FListening = false;
    QHash<uint, std::function<void()>> FPending;
};

void TUiSeam::Notify(const TNotice &Notice, std::function<void()> OnShowLog)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // With no notification service, the notice is dropped silently and OnShowLog never runs.
    if (!ServiceAnswers(Bus, NotificationService))
        return;
    // The actions list alternates key and label: ActionInvoked reports the key, and the user sees
    // the label. replaces_id 0 asks for a new notification, and an expire_timeout of -1 leaves the
    // display time to the server.
    QDBusMessage Call = QDBusMessage::createMethodCall(
        NotificationService, QStringLiteral("/org/freedesktop/Notifications"), NotificationService,
        QStringLiteral("Notify"));
    QVariantMap Hints;
    Hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("bundlewick"));
    // 1 normal, 2 critical: the urgency bytes the notification service takes.
    Hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(Notice.Critical ? 2 : 1)));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    Call << QStringLiteral("Bundlewick") << uint(0) << QStringLiteral("bundlewick")
         << Notice.Summary << Notice.Body
         << QStringList{TNotificationActions::ShowLogAction, QStringLiteral("Show Log")} << Hints
         << int(-1);
    // The answer (the notification's number) comes later; nothing waits for it.
    auto *Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call));
    // The watcher has no parent; the handler deletes it once the reply is in. OnShowLog is copied
    // into Expect only when the call succeeded.
    QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Watcher,
                     [OnShowLog = std::move(OnShowLog)](QDBusPendingCallWatcher *Done) {
                         const QDBusPendingReply<uint> Reply = *Done;
                         if (!Reply.isError())
                             TNotificationActions::Instance().Expect(Reply.value(), OnShowLog);
                         Done->deleteLater();
                     });
}

namespace
{

// The warning when something could not be opened: the path, and whether it is missing
// or nothing on the desktop answered.
void SayNotOpened(QWidget *Parent, const QString &What, const QString &Path)
{
    // An existing path means the desktop failed to open it; a missing path is reported as missing.
    const QString Why = QFileInfo::exists(Path)
                            ? QStringLiteral("no file manager or viewer on this desktop opened it")
                            : QStringLiteral("it does not exist");
    // The warning goes through Current, so a seam installed with Set receives it too. The title is
    // the parent window's title, or empty when there is no parent.
    TUiSeam::Current().Message(
        Parent, QMessageBox::Warning, Parent ? Parent->window()->windowTitle() : QString(),
        QStringLiteral("%1 \"%2\" could not be opened: %3.").arg(What, Path, Why), QMessageBox::Ok);
}

} // namespace

void OpenFolderOrSay(QWidget *Parent, const QString &Folder)
{
    if (!TUiSeam::Current().OpenFolder(Folder))
        SayNotOpened(Parent, QStringLiteral("The folder"), Folder);
}

void ShowFileOrSay(QWidget *Parent, const QString &File)
{
    if (!TUiSeam::Current().ShowFile(File))
        SayNotOpened(Parent, QStringLiteral("The archive"), File);
}

void OpenDocumentOrSay(QWidget *Parent, const QString &File)
{
    if (!TUiSeam::Current().OpenDocument(File))
        SayNotOpened(Parent, QStringLiteral("The manual"), File);
}

#include "ui_seam.moc"

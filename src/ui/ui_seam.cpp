#include "ui/ui_seam.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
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
    return Bus.isConnected() && Bus.interface() && Bus.interface()->isServiceRegistered(Service);
}
} // namespace

TUiSeam &TUiSeam::Current()
{
    static TUiSeam Real;
    return GSeam ? *GSeam : Real;
}

void TUiSeam::Set(TUiSeam *Seam)
{
    GSeam = Seam;
}

QMessageBox::StandardButton TUiSeam::Message(QWidget *Parent, QMessageBox::Icon Icon,
                                             const QString &Title, const QString &Text,
                                             QMessageBox::StandardButtons Buttons)
{
    QMessageBox Box(Icon, Title, Text, Buttons, Parent);
    Box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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

void TUiSeam::OpenFolder(const QString &Folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(Folder));
}

void TUiSeam::ShowFile(const QString &File)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (ServiceAnswers(Bus, FileManagerService)) {
        QDBusMessage Call = QDBusMessage::createMethodCall(
            FileManagerService, QStringLiteral("/org/freedesktop/FileManager1"), FileManagerService,
            QStringLiteral("ShowItems"));
        Call << QStringList{QUrl::fromLocalFile(File).toString()} << QString();
        if (Bus.call(Call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage)
            return;
    }
    OpenFolder(QFileInfo(File).absolutePath());
}

QString TUiSeam::SaveFileName(QWidget *Parent, const QString &Caption, const QString &Dir,
                              const QString &Filter)
{
    return QFileDialog::getSaveFileName(Parent, Caption, Dir, Filter);
}

void TUiSeam::OpenDocument(const QString &File)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(File));
}

void TUiSeam::Notify(const QString &Summary, const QString &Body)
{
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!ServiceAnswers(Bus, NotificationService))
        return;
    QDBusMessage Call = QDBusMessage::createMethodCall(
        NotificationService, QStringLiteral("/org/freedesktop/Notifications"), NotificationService,
        QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    Call << QStringLiteral("Bundlewick") << uint(0) << QStringLiteral("bundlewick") << Summary
         << Body << QStringList() << QVariantMap() << int(-1);
    Bus.call(Call, QDBus::NoBlock);
}

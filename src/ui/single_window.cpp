/*
 * Keeps one running window per settings folder. Claim takes the lock file and opens the socket,
 * and Accept reads each later start's request. PassOn is the later start's side of the exchange. A
 * request is one QStringList in QDataStream form, and the answer is the two bytes "ok". The lock
 * is held before the server listens, so PassOn retries its connection for a while.
 */
#include "ui/single_window.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace
{

constexpr int AnswerMs = 5000;

QString RuntimeFolder()
{
    // This is used only when it names an existing folder by an absolute path; otherwise the shared
    // temporary folder is used, which is why ChannelName adds the user's number.
    const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(Runtime) && QFileInfo(Runtime).isDir())
        return Runtime;
    return QDir::tempPath();
}

QByteArray Packed(const QStringList &Args)
{
    QByteArray Bytes;
    QDataStream Out(&Bytes, QIODevice::WriteOnly);
    Out << Args;
    return Bytes;
}

} // namespace

QString TSingleWindow::ChannelName(const QString &Folder)
{
    // A folder that does not exist has no canonical path, so its cleaned absolute path names the
    // channel instead.
    QString Canonical = QFileInfo(Folder).canonicalFilePath();
    if (Canonical.isEmpty())
        Canonical = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    const QByteArray Hash =
        QCryptographicHash::hash(Canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // The user's number too, where the folder for it is the shared temporary folder.
    return RuntimeFolder() +
           QStringLiteral("/bundlewick-%1-%2").arg(getuid()).arg(QString::fromLatin1(Hash));
}

TSingleWindow::TSingleWindow(const QString &Folder)
    : FName(ChannelName(Folder)), FLock(FName + QStringLiteral(".lock"))
{
    FLock.setStaleLockTime(0); // held for the window's life: only a dead holder is stale
}

TSingleWindow::~TSingleWindow()
{
    if (FServer)
        FServer->close();
}

bool TSingleWindow::Claim()
{
    // With a zero time-out, a start whose folder is held by another window returns at once and
    // passes its arguments on instead.
    if (!FLock.tryLock(0))
        return false;
    FServer = std::make_unique<QLocalServer>();
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a window that died (its lock was taken over above).
    QLocalServer::removeServer(FName);
    if (!FServer->listen(FName))
        qWarning("bundlewick: cannot listen on %s: %s", qPrintable(FName),
                 qPrintable(FServer->errorString()));
    QObject::connect(FServer.get(), &QLocalServer::newConnection, FServer.get(),
                     [this] { Accept(); });
    return true;
}

void TSingleWindow::Accept()
{
    while (QLocalSocket *Socket = FServer->nextPendingConnection()) {
        QObject::connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
        QObject::connect(Socket, &QLocalSocket::readyRead, Socket, [this, Socket] {
            QDataStream In(Socket);
            // The transaction rolls the read back while the list is incomplete, leaving the bytes
            // in the socket for the next readyRead.
            In.startTransaction();
            QStringList Args;
            In >> Args;
            if (!In.commitTransaction())
                return; // more to come
            // The answer goes out before OnRequest runs, so the waiting start is released however
            // long the request takes.
            Socket->write("ok");
            Socket->flush();
            if (OnRequest)
                OnRequest(Args);
        });
    }
}

bool TSingleWindow::PassOn(const QStringList &Args)
{
    // The first window may be starting: its lock is held before it listens.
    const QDeadlineTimer Deadline(AnswerMs);
    QLocalSocket Socket;
    while (true) {
        // Each connection attempt waits 500 ms, with a 100 ms pause between attempts, until the
        // deadline. A window that holds the lock but is not listening yet just fails an attempt.
        Socket.connectToServer(FName);
        if (Socket.waitForConnected(500))
            break;
        if (Deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    Socket.write(Packed(Args));
    if (!Socket.waitForBytesWritten(int(Deadline.remainingTime())))
        return false;
    // Waits until both answer bytes are in; once the deadline is spent, the time-out still stays
    // at 1 ms or more.
    while (Socket.bytesAvailable() < 2)
        if (!Socket.waitForReadyRead(int(qMax<qint64>(1, Deadline.remainingTime()))))
            return false;
    return Socket.read(2) == "ok";
}

// One window per settings folder. The first window of a folder holds a lock file and
// listens on a local socket, both named after the folder (in $XDG_RUNTIME_DIR, else the
// temporary folder, readable by this user only); a later start on the same folder finds
// the lock held, passes its "-start" names (and "-close") to the first window over the
// socket, and ends, and the first window comes to the front and runs them. So two
// windows never run the same schedule, nor save the same files against each other.
//
// The lock is a QLockFile: one left by a window that died is taken over.
//
// Thread: the GUI thread only.
#pragma once

#include <QLockFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;

class TSingleWindow
{
  public:
    // Folder: the folder of the settings file (made absolute and canonical here).
    explicit TSingleWindow(const QString &Folder);
    ~TSingleWindow();
    TSingleWindow(const TSingleWindow &) = delete;
    TSingleWindow &operator=(const TSingleWindow &) = delete;

    // True when this is the first window of the folder: it then listens, and
    // OnRequest hears every later start. False when another window holds the folder.
    bool Claim();
    // Hands Args (the later start's arguments after the program name) to the first
    // window and waits (at most a few seconds) until it has taken them; false when no
    // window answered.
    bool PassOn(const QStringList &Args);

    // The arguments of a later start, on the GUI thread.
    std::function<void(const QStringList &Args)> OnRequest;

    // The socket's and lock's name for Folder.
    static QString ChannelName(const QString &Folder);

  private:
    void Accept();

    QString FName;
    QLockFile FLock;
    std::unique_ptr<QLocalServer> FServer;
};

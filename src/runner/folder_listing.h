// Listing one folder for the source scan.
//
// Hidden entries (name begins with ".") and "system" entries (neither a regular file
// nor a folder after following symbolic links: sockets, pipes, devices, dangling links)
// are never listed. Names keep every character, a byte-order mark at their start too;
// names that are not valid UTF-8 are listed as not faithful. Symbolic links are followed, so a link
// to a file lists as a file and a link to a folder as a folder. The order is the code-point order
// of the names (byte order of their UTF-8 form), so that the same tree always gives the same
// archive whatever the file system returns.
//
// Thread: reentrant.
#pragma once

#include "runner/long_path.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

struct TListedEntry {
    QString Name; // bare name, no folder
    bool IsDir;
    // True when the entry itself is a symbolic link: its real path is then not the real
    // path of the folder with Name added.
    bool IsLink = false;
    // False when the name's bytes are not valid UTF-8: Name then holds U+FFFD for the
    // bad bytes (enough to match masks) and cannot name the entry; Raw holds the bytes.
    bool Faithful = true;
    QByteArray Raw;
};

// The text of a file name's bytes, a leading byte-order mark kept; nullopt when the
// bytes are not valid UTF-8 and so have no text that gives them back.
std::optional<QString> DecodeFileName(const QByteArray &Bytes);

// The entries of Folder whose names match Mask (`MatchesMask`: "*" and "?", letter case
// ignored); files only, or files and folders when FoldersToo. "." and ".." are never
// listed. An empty Folder is the working folder. A folder that does not exist or cannot
// be read lists nothing; an entry that vanishes while it is looked at is left out.
// Files and folders that the folder's own listing already types cost no further system
// call; only links and entries of untyped file systems are examined one by one.
// Opened, when given, receives the folder as it was listed (open for reading), or null
// when it could not be opened: files listed can be opened relative to it (Raw), without
// walking their whole path again.
QVector<TListedEntry> ListFolder(const QString &Folder, const QString &Mask, bool FoldersToo,
                                 std::shared_ptr<const TFd> *Opened = nullptr);

// The identity of a folder after following symbolic links: two paths name the same
// folder exactly when their identities are equal. nullopt when Folder is not a folder
// (or cannot be examined).
struct TFolderId {
    quint64 Dev;
    quint64 Ino;
    friend bool operator==(const TFolderId &, const TFolderId &) = default;
};
std::optional<TFolderId> FolderIdentity(const QString &Folder);

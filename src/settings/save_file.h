// Saving a file whole: the bytes go to a temporary file in the same folder, which
// replaces the old file only once every byte of it is on the disk.
//
// Thread: any; nothing here is shared.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Replaces FileName with Bytes. Every write is checked (a short write is retried, so
// that a full disk is reported as such), the data is synced to the disk before the
// rename, and the folder after it. PrivateFile gives the new file mode 0600 before a
// byte is written. A file that already holds exactly Bytes (with mode 0600 when
// PrivateFile) is left as it is.
// Throws EFileError naming the file and the system's reason ("No space left on
// device") when any step fails; the old file is then exactly as it was and the
// temporary file is gone. A path that holds something other than a regular file (a
// folder, a FIFO, a device) is refused without being opened.
void SaveFileWhole(const QString &FileName, QByteArrayView Bytes, bool PrivateFile);

// Throws EFileError naming FileName when it exists and is not a regular file (after
// symbolic links are followed): reading a FIFO or a device would block or never end,
// and saving would replace it.
void RefuseSpecialFile(const QString &FileName);

// Appends Bytes to FileName, which must hold exactly Size bytes (the caller holds the
// file's lock and has checked what it holds), after its first Keep of them: the bytes
// from Keep on (the unfinished tail of an earlier append, Keep < Size) are cut off and
// that cut synced first, then one write at Keep, then a sync. Bytes may be empty (only
// the cut). Throws EFileError naming the file and the system's reason when any step
// fails or the file is no longer Size bytes long; whatever part of Bytes reached the
// file is then cut off again, so the file holds its first Keep bytes (all of them, when
// it was no longer Size bytes long).
void AppendToFile(const QString &FileName, QByteArrayView Bytes, qint64 Size, qint64 Keep);

// What tells one state of a file from another: its device and inode (a file saved whole
// is a new one), its size (an append) and its time of last change. Equal only while no
// byte of the file changed. Missing stands for a path that holds no regular file.
struct TFileStamp {
    bool Missing = true;
    quint64 Device = 0, Inode = 0;
    qint64 Size = 0, Seconds = 0, Nanoseconds = 0;
    bool operator==(const TFileStamp &) const = default;
};
TFileStamp FileStampOf(const QString &FileName);
struct stat;
TFileStamp FileStampOf(const struct stat &St); // of a regular file

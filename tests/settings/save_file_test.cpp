// Saving a state file: on a disk that fills up, and over a file that holds the bytes already.
#include "settings/file_error.h"
#include "settings/hashed_string_list.h"
#include "settings/save_file.h"
#include "support/files.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A list whose text form takes about Bytes.
void FillTo(TVHashedStringList &List, qint64 Bytes)
{
    qint64 Size = 3;
    for (int I = 0; Size < Bytes; ++I) {
        const QString Line =
            QStringLiteral("ZIPProjects[%1].SourceFolder=/home/someone/projects/%1/src").arg(I);
        List.Add(Line);
        Size += Line.size() + 2;
    }
}

// Whatever the room left, a save either puts every byte of the new file in place or
// fails naming the file and the system's reason, leaving the old file as it was and
// no temporary file behind. Small files go out in one write, large ones in several,
// and the disk may fill at the first byte, half way or a few blocks before the end.
TEST(SaveOnAFullDisk, NeverReplacesTheFileWithAPartOfTheNewOne)
{
    TSmallDisk Disk(2 * 1024 * 1024);
    if (!Disk.Mounted())
        GTEST_SKIP() << Disk.SkipReason().toStdString();
    const qint64 Block = Disk.BlockSize();
    const QByteArray Old = "\xEF\xBB\xBFOld=1\r\n";

    struct TCase {
        const char *Name;
        qint64 Size;     // of the new file
        double Room;     // part of the new file's blocks that is free
        int BlocksShort; // then this many blocks fewer
    } Cases[] = {
        {"small, no room", 6000, 0.0, 0},
        {"small, half the room", 6000, 0.5, 0},
        {"small, a block short at the end", 6000, 1.0, 1},
        {"large, no room", 300000, 0.0, 0},
        {"large, half the room", 300000, 0.5, 0},
        {"large, a few blocks short at the end", 300000, 1.0, 3},
        {"large, one block short at the end", 300000, 1.0, 1},
        {"small, room enough", 6000, 1.0, 0},
        {"large, room enough", 300000, 1.0, 0},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        const QString Path = Disk.FilePath(QStringLiteral("bw.ini"));
        QFile::remove(Path);
        {
            QFile F(Path);
            ASSERT_TRUE(F.open(QIODevice::WriteOnly));
            ASSERT_EQ(F.write(Old), Old.size());
        }
        TVHashedStringList List;
        FillTo(List, C.Size);
        const qint64 Need = (List.TextBytes().size() + Block - 1) / Block * Block;
        const qint64 Room =
            qMax<qint64>(0, qint64(Need * C.Room) / Block * Block - C.BlocksShort * Block);
        ASSERT_TRUE(Disk.LeaveFree(Room));

        QString Message;
        try {
            List.SaveToFile(Path, true);
        } catch (const EFileError &E) {
            Message = E.Message();
        }
        if (Room >= Need) {
            EXPECT_EQ(Message, QString());
            EXPECT_EQ(ReadFile(Path), List.TextBytes());
        } else {
            EXPECT_TRUE(Message.contains(Path)) << Message.toStdString();
            EXPECT_TRUE(Message.contains(QStringLiteral("No space left on device")))
                << Message.toStdString();
            EXPECT_EQ(ReadFile(Path), Old);
        }
        EXPECT_EQ(QDir(Disk.Path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({QStringLiteral(".filler"), QStringLiteral("bw.ini")}));
        ASSERT_TRUE(Disk.LeaveFree(Disk.FreeBytes() + 64 * Block)); // room for the next old file
    }
}

// A save that would write what the file already holds leaves the file alone (the same
// inode, no sync, no rename); any difference in bytes, or a private file that others
// may read, is still written anew.
TEST(SaveFileWhole, LeavesAFileThatHoldsTheBytesAloneAndReplacesAnyOther)
{
    const QTemporaryDir Dir;
    const QString Path = Dir.filePath(QStringLiteral("state.ini"));
    const QByteArray Bytes = "A=1\r\nB=2\r\n";
    struct TCase {
        const char *Name;
        QByteArray Old;
        mode_t OldMode;
        bool PrivateFile;
        bool Replaced;
    } Cases[] = {
        {"same bytes, private and 0600", Bytes, 0600, true, false},
        {"same bytes, shared file", Bytes, 0644, false, false},
        {"same bytes, private but readable by others", Bytes, 0644, true, true},
        {"same size, other bytes", "A=1\r\nB=3\r\n", 0600, true, true},
        {"longer", Bytes + "C=3\r\n", 0600, true, true},
        {"empty", "", 0600, true, true},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove(Path);
        WriteFile(Path, C.Old);
        ASSERT_EQ(::chmod(QFile::encodeName(Path).constData(), C.OldMode), 0);
        struct stat Before {
        };
        ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &Before), 0);

        SaveFileWhole(Path, Bytes, C.PrivateFile);

        struct stat After {
        };
        ASSERT_EQ(::stat(QFile::encodeName(Path).constData(), &After), 0);
        EXPECT_EQ(ReadFile(Path), Bytes);
        EXPECT_EQ(After.st_ino != Before.st_ino, C.Replaced);
        if (C.PrivateFile) {
            EXPECT_EQ(After.st_mode & 07777, 0600u);
        }
    }
}

} // namespace

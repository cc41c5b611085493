// Writing the container: local records with their data, the central directory and
// the end record (APPNOTE 4.3), after every limit of the classic format has been
// checked, so that no archive is ever written with truncated values.
#include "zip/zip_file.h"

#include "zip/zip_error.h"
#include "zip/zip_records.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr quint64 Max16 = 0xFFFF;

// Writes through to the device, gathering small records so that an unbuffered file
// is not asked for one system call per header; large data goes straight through.
class TArchiveWriter
{
  public:
    TArchiveWriter(QIODevice &Device, const QString &Where, quint64 Start)
        : FDevice(Device), FWhere(Where), FPosition(Start)
    {
    }
    void Write(const QByteArray &Bytes)
    {
        if (Bytes.size() >= GatherLimit) {
            Flush();
            WriteThrough(Bytes);
        } else {
            FGathered.append(Bytes);
            if (FGathered.size() >= GatherLimit)
                Flush();
        }
        FPosition += quint64(Bytes.size());
    }
    // Must be called after the last Write.
    void Flush()
    {
        WriteThrough(FGathered);
        FGathered.clear();
    }
    quint64 Position() const { return FPosition; }

  private:
    static constexpr qsizetype GatherLimit = 256 * 1024;

    void WriteThrough(const QByteArray &Bytes)
    {
        qint64 done = 0;
        while (done < Bytes.size()) {
            const qint64 n = FDevice.write(Bytes.constData() + done, Bytes.size() - done);
            if (n <= 0)
                throw EZipFileError(
                    QStringLiteral("Cannot write %1: %2").arg(FWhere, FDevice.errorString()));
            done += n;
        }
    }

    QIODevice &FDevice;
    QString FWhere;
    quint64 FPosition;
    QByteArray FGathered;
};

QString Quoted(const QString &FileName)
{
    return QLatin1Char('"') + FileName + QLatin1Char('"');
}

} // namespace

void TZipFile::CheckLimits(quint64 StartPosition, const QString &Where) const
{
    const auto refuse = [&](const QString &Why) {
        throw EZipFileError(QStringLiteral("Cannot save %1: %2").arg(Where, Why));
    };
    if (Files.size() != CentralDirectory.size())
        refuse(QStringLiteral("its local and central records do not match in number."));
    if (Count() > MaxEntries)
        refuse(QStringLiteral(
                   "it would hold %1 entries; a ZIP archive without ZIP64 holds at most 65,535.")
                   .arg(Count()));
    if (quint64(ZipFileComment.size()) > Max16)
        refuse(QStringLiteral("its comment is longer than 65,535 bytes."));

    quint64 total = StartPosition + quint64(Preamble.size());
    for (size_t i = 0; i < Files.size(); ++i) {
        const TLocalFile &l = Files[i];
        const TFileHeader &c = CentralDirectory[i];
        const QString name = QString::fromUtf8(l.filename.left(200));
        if (quint64(l.filename.size()) > Max16 || quint64(c.filename.size()) > Max16)
            refuse(QStringLiteral("the name of entry %1 is longer than 65,535 bytes.").arg(i + 1));
        if (quint64(l.extrafield.size()) > Max16 || quint64(c.extrafield.size()) > Max16 ||
            quint64(c.fileComment.size()) > Max16)
            refuse(
                QStringLiteral("the extra field or comment of \"%1\" is longer than 65,535 bytes.")
                    .arg(name));
        if (quint64(l.CompressedData.size()) >= MaxArchiveSize ||
            quint64(l.CommonFileHeader.UncompressedSize) >= MaxArchiveSize)
            refuse(QStringLiteral("the entry \"%1\" is 4 GiB or larger.").arg(name));
        total += 30 + quint64(l.filename.size()) + quint64(l.extrafield.size()) +
                 quint64(l.CompressedData.size());
        total += 46 + quint64(c.filename.size()) + quint64(c.extrafield.size()) +
                 quint64(c.fileComment.size());
    }
    total += 22 + quint64(ZipFileComment.size());
    // Sizes and offsets of 0xFFFFFFFF would read as ZIP64 markers.
    if (total >= MaxArchiveSize)
        refuse(QStringLiteral("the archive would be 4 GiB or larger, which needs ZIP64."));
}

void TZipFile::WriteArchive(QIODevice &Device, const QString &Where)
{
    // Offsets are stream positions; a sequential device has none, so count from 0.
    const quint64 start = Device.isSequential() ? 0 : quint64(Device.pos());
    CheckLimits(start, Where);
    TArchiveWriter out(Device, Where, start);
    out.Write(Preamble);

    for (size_t i = 0; i < Files.size(); ++i) {
        const TLocalFile &l = Files[i];
        CentralDirectory[i].RelativeOffsetOfLocalHeader = quint32(out.Position());
        out.Write(EncodeLocalRecord(l, quint32(l.CompressedData.size())));
        out.Write(l.CompressedData);
    }

    const quint64 centralStart = out.Position();
    for (size_t i = 0; i < CentralDirectory.size(); ++i)
        out.Write(
            EncodeCentralRecord(CentralDirectory[i], quint32(Files[i].CompressedData.size())));

    EndOfCentralDirectory =
        EndRecordOf(Count(), centralStart, out.Position() - centralStart, ZipFileComment);
    out.Write(EncodeEndRecord(EndOfCentralDirectory, ZipFileComment));
    out.Flush();
}

void TZipFile::SaveToStream(QIODevice &ZipFileStream)
{
    WriteArchive(ZipFileStream, QStringLiteral("the ZIP archive"));
}

void TZipFile::SaveToFile(const QString &FileName)
{
    const QString where = Quoted(FileName);
    CheckLimits(0, where); // before any temporary file exists
    RefuseSpecialFile(FileName, where);
    // Unbuffered, so that every write reports its own failure (a full disk) instead of
    // a buffered flush at close whose error would be lost; the data is synced before
    // the rename, so the old file is only ever replaced by a complete one.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EZipFileError(QStringLiteral("Cannot create %1: %2").arg(where, file.errorString()));
    WriteArchive(file, where); // on a throw, QSaveFile discards the temporary file
    if (::fsync(file.handle()) != 0)
        throw EZipFileError(QStringLiteral("Cannot save %1: %2")
                                .arg(where, QString::fromLocal8Bit(std::strerror(errno))));
    if (!file.commit())
        throw EZipFileError(QStringLiteral("Cannot save %1: %2").arg(where, file.errorString()));
    // The rename itself reaches the disk with the folder; the archive is whole either way.
    const int folder = ::open(QFile::encodeName(QFileInfo(FileName).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void TZipFile::RefuseSpecialFile(const QString &FileName, const QString &Where)
{
    const QFileInfo info(FileName);
    if (info.exists() && !info.isFile())
        throw EZipFileError(QStringLiteral("%1 is %2, not an archive file.")
                                .arg(Where, info.isDir()
                                                ? QStringLiteral("a folder")
                                                : QStringLiteral("a pipe, socket or device")));
}

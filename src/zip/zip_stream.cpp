// Streaming an archive into its temporary file: data as it comes, kept entries copied
// by the kernel, the directory at the end.
#include "zip/zip_stream.h"

#include "zip/entry_encoder.h"
#include "zip/zip_error.h"
#include "zip/zip_records.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qsizetype GatherLimit = 256 * 1024;
constexpr qint64 CopyChunk = 1024 * 1024;
constexpr qint64 ReadPiece = 1024 * 1024; // of a streamed entry's source

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// Writes all of Bytes; false with errno set when the system refuses.
bool WriteAll(int Fd, const char *Bytes, qint64 Length)
{
    while (Length > 0) {
        const ssize_t n = ::write(Fd, Bytes, size_t(Length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        Bytes += n;
        Length -= n;
    }
    return true;
}

// Copies Length bytes at From in In to Out's position through a small buffer, for file
// systems that cannot copy between files themselves. False with errno set on failure.
bool CopyByLoop(int In, qint64 From, int Out, qint64 Length)
{
    QByteArray buffer(qsizetype(std::min(Length, CopyChunk)), Qt::Uninitialized);
    while (Length > 0) {
        const ssize_t n =
            ::pread(In, buffer.data(), size_t(std::min<qint64>(Length, buffer.size())), From);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // the old archive became shorter under its lock
            return false;
        }
        if (!WriteAll(Out, buffer.constData(), n))
            return false;
        From += n;
        Length -= n;
    }
    return true;
}

} // namespace

TZipStreamWriter::TZipStreamWriter(const QString &FileName, bool KeepOld)
    : FFileName(FileName), FWhere(QLatin1Char('"') + FileName + QLatin1Char('"')), FFile(FileName)
{
    const QFileInfo info(FileName);
    if (info.exists() && !info.isFile())
        throw EZipFileError(QStringLiteral("%1 is %2, not an archive file.")
                                .arg(FWhere, info.isDir()
                                                 ? QStringLiteral("a folder")
                                                 : QStringLiteral("a pipe, socket or device")));
    if (KeepOld && info.exists()) {
        FOld = std::make_unique<QFile>(FileName);
        if (!FOld->open(QIODevice::ReadOnly))
            throw EZipFileError(
                QStringLiteral("Cannot open %1: %2").arg(FWhere, FOld->errorString()));
        FOldData = LoadZipDirectory(*FOld, FDirectory, FWhere);
    }
    // Every write is checked where it happens (a full disk), and the data is synced
    // before the rename, so the old file is only ever replaced by a complete one.
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EZipFileError(
            QStringLiteral("Cannot create %1: %2").arg(FWhere, FFile.errorString()));
    struct stat st {
    };
    if (::fstat(FFile.handle(), &st) == 0) {
        FTempDev = quint64(st.st_dev);
        FTempIno = quint64(st.st_ino);
    }
    Write(FDirectory.Preamble);
}

// QSaveFile removes its temporary file when it is not committed.
TZipStreamWriter::~TZipStreamWriter() = default;

void TZipStreamWriter::Fail(const QString &What) const
{
    throw EZipFileError(QStringLiteral("Cannot save %1: %2").arg(FWhere, What));
}

// Sizes and offsets of 0xFFFFFFFF would read as ZIP64 markers.
void TZipStreamWriter::CheckRoom(quint64 Bytes) const
{
    if (FPosition + Bytes >= TZipFile::MaxArchiveSize)
        Fail(QStringLiteral("the archive would be 4 GiB or larger, which needs ZIP64."));
}

void TZipStreamWriter::Write(const char *Bytes, qint64 Length)
{
    // Small records are gathered so that a file of many small entries does not cost a
    // system call per header; large data goes straight through.
    if (Length >= GatherLimit) {
        Flush();
        if (!WriteAll(FFile.handle(), Bytes, Length))
            throw EZipFileError(
                QStringLiteral("Cannot write %1: %2").arg(FWhere, SystemReason(errno)));
    } else {
        FGathered.append(Bytes, Length);
        if (FGathered.size() >= GatherLimit)
            Flush();
    }
    FPosition += quint64(Length);
}

// Rewrites bytes already written; the file's own position stays at its end.
void TZipStreamWriter::WriteAt(quint64 Offset, const QByteArray &Bytes)
{
    Flush();
    const char *p = Bytes.constData();
    qint64 left = Bytes.size();
    off_t at = off_t(Offset);
    while (left > 0) {
        const ssize_t n = ::pwrite(FFile.handle(), p, size_t(left), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw EZipFileError(QStringLiteral("Cannot write %1: %2")
                                    .arg(FWhere, SystemReason(n == 0 ? EIO : errno)));
        p += n;
        at += n;
        left -= n;
    }
}

void TZipStreamWriter::Flush()
{
    if (!WriteAll(FFile.handle(), FGathered.constData(), FGathered.size()))
        throw EZipFileError(QStringLiteral("Cannot write %1: %2").arg(FWhere, SystemReason(errno)));
    FGathered.clear();
    StartWriteback();
}

// The disk starts on the archive while the run goes on, so that the sync before the
// rename waits for the last few megabytes rather than the whole archive. Only a hint:
// the sync still reports every failure. Precondition: nothing gathered, so that the
// file's own position is FPosition.
void TZipStreamWriter::StartWriteback()
{
    if (FPosition - FWrittenBack < WritebackStep)
        return;
    ::sync_file_range(FFile.handle(), off_t(FWrittenBack), off_t(FPosition - FWrittenBack),
                      SYNC_FILE_RANGE_WRITE);
    FWrittenBack = FPosition;
}

int TZipStreamWriter::BeginEntry(const QByteArray &Name, TZipEntryContent Content, quint64 DataSize,
                                 quint32 DosStamp, quint32 Mode)
{
    int i = FDirectory.FindEntry(Name);
    // Checked before the entry changes, so that a refused entry leaves the records alone.
    if (i < 0 && FDirectory.Count() >= TZipFile::MaxEntries)
        Fail(QStringLiteral(
            "it would hold more than 65,535 entries, the most a ZIP archive without ZIP64 holds."));
    CheckRoom(30 + quint64(Name.size()) + quint64(Content.ExtraField.size()) + DataSize);
    if (i < 0) {
        FDirectory.AddFile(Name, 0);
        FOldData.push_back(-1);
        i = FDirectory.Count() - 1;
    }
    FDirectory.SetContent(i, std::move(Content));
    FDirectory.SetModStamp(i, DosStamp);
    if (Mode != 0)
        FDirectory.SetUnixMode(i, Mode);

    const TLocalFile &local = FDirectory.Files[size_t(i)];
    if (quint64(local.extrafield.size()) > 0xFFFF)
        Fail(QStringLiteral("the extra field of \"%1\" is longer than 65,535 bytes.")
                 .arg(QString::fromUtf8(Name.left(200))));
    FOldData[size_t(i)] = -1;
    FDirectory.CentralDirectory[size_t(i)].RelativeOffsetOfLocalHeader = quint32(FPosition);
    return i;
}

void TZipStreamWriter::Put(const QByteArray &Name, TZipEntryContent Content, quint32 DosStamp,
                           quint32 Mode)
{
    const quint64 dataSize = quint64(Content.CompressedData.size());
    const int i = BeginEntry(Name, std::move(Content), dataSize, DosStamp, Mode);
    TLocalFile &local = FDirectory.Files[size_t(i)];
    Write(EncodeLocalRecord(local, quint32(dataSize)));
    Write(local.CompressedData);
    local.CompressedData = QByteArray();
}

void TZipStreamWriter::PutStreamed(const QByteArray &Name, QIODevice &Source, qint64 Size,
                                   const QString &SourceName, TAesEntryKeys *Keys, quint32 DosStamp,
                                   quint32 Mode)
{
    const QString source = QLatin1Char('"') + SourceName + QLatin1Char('"');
    if (Size < 0 || quint64(Size) >= TZipFile::MaxArchiveSize)
        Fail(QStringLiteral("%1 is 4 GiB or larger, more than a ZIP entry can hold.").arg(source));
    const auto sink = [&](const char *Data, qint64 Length) {
        if (FPosition + quint64(Length) >= TZipFile::MaxArchiveSize)
            Fail(QStringLiteral("with %1 the archive would be 4 GiB or larger, which needs ZIP64.")
                     .arg(source));
        Write(Data, Length);
    };
    // Made before the records change: it may fail on its own set-up.
    TEntryEncoder encoder(Keys, sink);
    const quint64 headerAt = FPosition;
    const int i = BeginEntry(Name, encoder.Content(), 0, DosStamp, Mode);
    Write(EncodeLocalRecord(FDirectory.Files[size_t(i)], 0));

    QByteArray piece(qsizetype(std::min<qint64>(Size, ReadPiece)), Qt::Uninitialized);
    for (qint64 left = Size; left > 0;) {
        const qint64 n = Source.read(piece.data(), std::min<qint64>(left, piece.size()));
        if (n < 0)
            Fail(QStringLiteral("cannot read %1: %2").arg(source, Source.errorString()));
        if (n == 0)
            Fail(QStringLiteral("%1 became shorter while it was read.").arg(source));
        encoder.Add(piece.constData(), n);
        left -= n;
    }
    encoder.Finish();

    // The sizes and CRC are known only now: the header written first gets them in place.
    const TZipEntryContent done = encoder.Content();
    TLocalFile &local = FDirectory.Files[size_t(i)];
    for (TCommonFileHeader *h :
         {&local.CommonFileHeader, &FDirectory.CentralDirectory[size_t(i)].CommonFileHeader}) {
        h->Crc32 = done.Crc32;
        h->CompressedSize = quint32(encoder.OutputSize());
        h->UncompressedSize = done.UncompressedSize;
    }
    WriteAt(headerAt, EncodeLocalRecord(local, quint32(encoder.OutputSize())));
}
void TZipStreamWriter::CopyOldData(qint64 From, qint64 Length)
{
    Flush();
    const int in = FOld->handle();
    const int out = FFile.handle();
    off_t offset = From;
    qint64 left = Length;
    while (left > 0) {
        const ssize_t n = ::copy_file_range(in, &offset, out, nullptr, size_t(left), 0);
        if (n > 0) {
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Across file systems, on older kernels and on some file systems the kernel
        // cannot copy; a short file (n == 0) is left for the loop to report.
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            break;
        throw EZipFileError(QStringLiteral("Cannot write %1: %2").arg(FWhere, SystemReason(errno)));
    }
    if (left > 0 && !CopyByLoop(in, offset, out, left))
        throw EZipFileError(QStringLiteral("Cannot write %1: %2").arg(FWhere, SystemReason(errno)));
    FPosition += quint64(Length);
    StartWriteback();
}

void TZipStreamWriter::Commit()
{
    // The whole rest is measured first, so that an archive that would pass 4 GiB fails
    // before the kept entries are copied.
    quint64 rest = 22 + quint64(FDirectory.ZipFileComment.size());
    for (size_t i = 0; i < FDirectory.Files.size(); ++i) {
        const TLocalFile &l = FDirectory.Files[i];
        const TFileHeader &c = FDirectory.CentralDirectory[i];
        if (FOldData[i] >= 0)
            rest += 30 + quint64(l.filename.size() + l.extrafield.size()) +
                    l.CommonFileHeader.CompressedSize;
        rest += 46 + quint64(c.filename.size() + c.extrafield.size() + c.fileComment.size());
    }
    CheckRoom(rest);

    for (size_t i = 0; i < FDirectory.Files.size(); ++i) {
        if (FOldData[i] < 0)
            continue;
        const TLocalFile &l = FDirectory.Files[i];
        const quint32 size = l.CommonFileHeader.CompressedSize;
        FDirectory.CentralDirectory[i].RelativeOffsetOfLocalHeader = quint32(FPosition);
        Write(EncodeLocalRecord(l, size));
        CopyOldData(FOldData[i], size);
    }
    const quint64 centralStart = FPosition;
    for (size_t i = 0; i < FDirectory.Files.size(); ++i)
        Write(EncodeCentralRecord(FDirectory.CentralDirectory[i],
                                  FDirectory.Files[i].CommonFileHeader.CompressedSize));
    FDirectory.EndOfCentralDirectory = EndRecordOf(
        FDirectory.Count(), centralStart, FPosition - centralStart, FDirectory.ZipFileComment);
    Write(EncodeEndRecord(FDirectory.EndOfCentralDirectory, FDirectory.ZipFileComment));
    Flush();

    if (::fsync(FFile.handle()) != 0)
        Fail(SystemReason(errno));
    if (!FFile.commit())
        Fail(FFile.errorString());
    FOld.reset();
    // The rename itself reaches the disk with the folder; the archive is whole either way.
    const int folder = ::open(QFile::encodeName(QFileInfo(FFileName).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

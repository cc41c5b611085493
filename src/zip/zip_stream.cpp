// Streaming an archive into its temporary file: data as it comes, in the order of the
// directory, kept entries copied by the kernel, the directory at the end.
#include "zip/zip_stream.h"

#include "base/write_all.h"
#include "zip/entry_encoder.h"
#include "zip/extra_fields.h"
#include "zip/zip_check.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ZipFormat;

namespace
{

constexpr qsizetype GatherLimit = 256 * 1024;
constexpr qint64 CopyChunk = 1024 * 1024;
constexpr qint64 ReadPiece = 1024 * 1024; // of a streamed entry's source
constexpr quint64 WritebackStep = 8 * 1024 * 1024;
constexpr qsizetype MaxExtra = 0xFFFF;

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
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
                errno = EIO; // the source became shorter under its lock
            return false;
        }
        if (!WriteAll(Out, buffer.constData(), n))
            return false;
        From += n;
        Length -= n;
    }
    return true;
}

// Copies Length bytes at From in In to Out's position by the kernel (copy_file_range,
// which shares blocks itself on some file systems), or through a buffer where it
// cannot. False with errno set on failure.
bool CopyByKernel(int In, qint64 From, int Out, qint64 Length)
{
    off_t offset = From;
    while (Length > 0) {
        const ssize_t n = ::copy_file_range(In, &offset, Out, nullptr, size_t(Length), 0);
        if (n > 0) {
            Length -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Across file systems, on older kernels and on some file systems the kernel
        // cannot copy; a short file (n == 0) is left for the loop to report.
        if (n == 0 || errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)
            break;
        return false;
    }
    return Length == 0 || CopyByLoop(In, offset, Out, Length);
}

// The largest size of a file's stored data that a deflate stream of Size bytes (plus an
// AES header and code) can reach, with room to spare: deflate adds at most a few bytes
// per 16 KiB to data it cannot compress, and the joint after each chunk 5 bytes per MiB.
quint64 StoredBound(quint64 Size)
{
    return Size + Size / 1024 + 65536;
}

} // namespace

class TZipStreamWriter::TOutput
{
  public:
    // Fd is closed with the object when Owned. WriteBack: the disk starts on what is
    // written while the run goes on (see StartWriteback).
    TOutput(int Fd, const QString &Where, bool Owned, bool WriteBack)
        : FFd(Fd), FWhere(Where), FOwned(Owned), FWriteBack(WriteBack)
    {
        struct stat st {
        };
        if (::fstat(Fd, &st) == 0)
            FBlock = quint64(st.st_blksize);
    }
    ~TOutput()
    {
        if (FOwned)
            ::close(FFd);
    }
    TOutput(const TOutput &) = delete;
    TOutput &operator=(const TOutput &) = delete;

    int Fd() const { return FFd; }
    quint64 Position() const { return FPosition; }

    void Write(const QByteArray &Bytes) { Write(Bytes.constData(), Bytes.size()); }
    void Write(const char *Bytes, qint64 Length)
    {
        // Small records are gathered so that a file of many small entries does not cost
        // a system call per header; large data goes straight through.
        if (Length >= GatherLimit) {
            Flush();
            if (!WriteAll(FFd, Bytes, Length))
                Failed(errno);
        } else {
            if (FGathered.capacity() < 2 * GatherLimit)
                FGathered.reserve(2 * GatherLimit); // once: it never holds more
            FGathered.append(Bytes, Length);
            if (FGathered.size() >= GatherLimit)
                Flush();
        }
        FPosition += quint64(Length);
    }

    // Rewrites bytes already written; the file's own position stays at its end.
    void WriteAt(quint64 Offset, const QByteArray &Bytes)
    {
        Flush();
        const char *p = Bytes.constData();
        qint64 left = Bytes.size();
        off_t at = off_t(Offset);
        while (left > 0) {
            const ssize_t n = ::pwrite(FFd, p, size_t(left), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Failed(n == 0 ? EIO : errno);
            p += n;
            at += n;
            left -= n;
        }
    }

    void Flush()
    {
        if (!WriteAll(FFd, FGathered.constData(), FGathered.size()))
            Failed(errno);
        FGathered.resize(0); // keeps its memory for the next records
        StartWriteback();
    }

    // Cuts the file back to At, which becomes its end.
    void Truncate(quint64 At)
    {
        Flush();
        if (::ftruncate(FFd, off_t(At)) != 0 || ::lseek(FFd, off_t(At), SEEK_SET) < 0)
            Failed(errno);
        FPosition = At;
        FWrittenBack = std::min(FWrittenBack, At);
    }

    // Appends Length bytes at From in In. Where both lie at the same place within a
    // block, the whole blocks are shared by the file system (FICLONERANGE: XFS, Btrfs)
    // rather than copied; the rest, and everything where sharing fails, is copied by
    // the kernel.
    void CopyFrom(int In, quint64 From, quint64 Length)
    {
        Flush();
        quint64 done = 0;
        if (FCanClone && FBlock > 0 && From % FBlock == FPosition % FBlock) {
            const quint64 head = (FBlock - FPosition % FBlock) % FBlock;
            const quint64 middle = Length > head ? (Length - head) / FBlock * FBlock : 0;
            if (middle > 0) {
                Copy(In, From, head);
                file_clone_range range{};
                range.src_fd = In;
                range.src_offset = From + head;
                range.src_length = middle;
                range.dest_offset = FPosition;
                if (::ioctl(FFd, FICLONERANGE, &range) == 0 &&
                    ::lseek(FFd, off_t(FPosition + middle), SEEK_SET) >= 0) {
                    FPosition += middle;
                    done = head + middle;
                } else {
                    FCanClone = false; // not on this file system; copying serves
                    done = head;
                }
            }
        }
        Copy(In, From + done, Length - done);
        StartWriteback();
    }

  private:
    void Copy(int In, quint64 From, quint64 Length)
    {
        if (Length > 0 && !CopyByKernel(In, qint64(From), FFd, qint64(Length)))
            Failed(errno);
        FPosition += Length;
    }

    // The disk starts on the archive while the run goes on, so that the sync before the
    // rename waits for the last few megabytes rather than the whole archive. Only a hint:
    // the sync still reports every failure. Precondition: nothing gathered.
    void StartWriteback()
    {
        if (!FWriteBack || FPosition - FWrittenBack < WritebackStep)
            return;
        ::sync_file_range(FFd, off_t(FWrittenBack), off_t(FPosition - FWrittenBack),
                          SYNC_FILE_RANGE_WRITE);
        FWrittenBack = FPosition;
    }

    [[noreturn]] void Failed(int Error) const
    {
        throw EZipFileError(
            QStringLiteral("Cannot write %1: %2").arg(FWhere, SystemReason(Error ? Error : EIO)));
    }

    int FFd;
    QString FWhere;
    bool FOwned;
    bool FWriteBack;
    bool FCanClone = true;
    quint64 FBlock = 0;
    quint64 FPosition = 0;    // bytes written so far, gathered ones included
    quint64 FWrittenBack = 0; // bytes the disk was told to start on
    QByteArray FGathered;
};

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
        for (const TZipEntryPlace &p : LoadZipDirectory(*FOld, FDirectory, FWhere))
            FSpans.push_back(
                {TIn::Old, quint64(p.Start), quint64(p.End - p.Start), qint64(p.Start)});
    }
    // Every write is checked where it happens (a full disk), and the data is synced
    // before the rename, so the old file is only ever replaced by a complete one.
    if (const int error = FFile.Open())
        throw EZipFileError(
            QStringLiteral("Cannot create %1: %2").arg(FWhere, SystemReason(error)));
    struct stat st {
    };
    if (::fstat(FFile.Handle(), &st) == 0) {
        FTempDev = quint64(st.st_dev);
        FTempIno = quint64(st.st_ino);
    }
    FMain = std::make_unique<TOutput>(FFile.Handle(), FWhere, false, true);
    if (FDirectory.Count() == 0)
        StartMain(0); // no entries to keep in order: new ones follow the preamble as they come
}

// The temporary file is removed when it is not committed; the spill file has no name.
TZipStreamWriter::~TZipStreamWriter() = default;

void TZipStreamWriter::Fail(const QString &What) const
{
    throw EZipFileError(QStringLiteral("Cannot save %1: %2").arg(FWhere, What));
}

TZipStreamWriter::TOutput &TZipStreamWriter::Spill()
{
    if (FSpill)
        return *FSpill;
    // In the archive's folder, so that the kernel can copy (or share) its blocks into the
    // archive; nameless, so that no scan ever lists it and nothing is left behind.
    const QFileInfo info(FFile.Target());
    int fd = ::open(QFile::encodeName(info.absolutePath()).constData(),
                    O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // File systems without nameless files: a hidden name, removed at once.
        QByteArray name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") +
                                            info.fileName() + QStringLiteral(".XXXXXX"));
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        throw EZipFileError(QStringLiteral("Cannot create a temporary file beside %1: %2")
                                .arg(FWhere, SystemReason(errno)));
    FSpill = std::make_unique<TOutput>(fd, FWhere, true, false);
    return *FSpill;
}

// The unchanged run of entries at the start, with the bytes in front of them, is copied
// as it lies, so that their offsets and records stay as they were; without one, the
// preamble is written.
void TZipStreamWriter::StartMain(int Upto)
{
    FStarted = true;
    int k = 0;
    quint64 end = quint64(FDirectory.Preamble.size());
    while (k < Upto && FSpans[size_t(k)].In == TIn::Old &&
           (k == 0 ? FSpans[0].At == end : FSpans[size_t(k)].At >= end)) {
        end = FSpans[size_t(k)].At + FSpans[size_t(k)].Length;
        ++k;
    }
    if (k == 0) {
        FMain->Write(FDirectory.Preamble);
        return;
    }
    FMain->CopyFrom(FOld->handle(), 0, end);
    for (int j = 0; j < k; ++j) {
        FSpans[size_t(j)].In = TIn::Main;
        FDirectory.CentralDirectory[size_t(j)].RelativeOffsetOfLocalHeader = FSpans[size_t(j)].At;
    }
    FPlaced = k;
}

void TZipStreamWriter::PlaceUpTo(int i)
{
    if (!FStarted)
        StartMain(i);
    while (FPlaced < i) {
        const TSpan &first = FSpans[size_t(FPlaced)];
        const TIn in = first.In;
        if (in != TIn::Old && in != TIn::Spill)
            Fail(QStringLiteral("an entry has no data.")); // only after an earlier failure
        // Entries that lie back to back in the old file, or in the spill file (the new
        // entries added after the kept ones), are copied at once.
        int j = FPlaced;
        quint64 length = 0;
        while (j < i && FSpans[size_t(j)].In == in && FSpans[size_t(j)].At == first.At + length)
            length += FSpans[size_t(j++)].Length;
        const quint64 from = first.At;
        const quint64 to = FMain->Position();
        if (in == TIn::Spill)
            FSpill->Flush();
        FMain->CopyFrom(in == TIn::Old ? FOld->handle() : FSpill->Fd(), from, length);
        for (; FPlaced < j; ++FPlaced) {
            TSpan &s = FSpans[size_t(FPlaced)];
            s.In = TIn::Main;
            s.At = to + (s.At - from);
            FDirectory.CentralDirectory[size_t(FPlaced)].RelativeOffsetOfLocalHeader = s.At;
        }
    }
}

void TZipStreamWriter::RollBack(int i)
{
    FMain->Flush();
    for (int j = i + 1; j < FPlaced; ++j) {
        TSpan &s = FSpans[size_t(j)];
        if (s.OldAt >= 0) {
            // A kept entry is copied from the old file again when its turn comes.
            s.In = TIn::Old;
            s.At = quint64(s.OldAt);
            continue;
        }
        TOutput &spill = Spill();
        const quint64 to = spill.Position();
        spill.CopyFrom(FMain->Fd(), s.At, s.Length);
        s.In = TIn::Spill;
        s.At = to;
    }
    FMain->Truncate(FSpans[size_t(i)].At);
    FPlaced = i;
}

int TZipStreamWriter::TakeEntry(const QByteArray &Name, qsizetype ExtraSize, TOutput *&Out)
{
    const std::vector<int> same = FDirectory.FindEntries(Name);
    // Checked before anything changes, so that a refused entry leaves the records alone:
    // the kept fields, the new ones and room for a ZIP64 field.
    qsizetype kept = 0;
    if (!same.empty()) {
        const int i = same.front();
        kept = std::max(
            ExtraFields::WithoutOldContentFields(FDirectory.Files[size_t(i)].extrafield).size(),
            ExtraFields::WithoutOldContentFields(FDirectory.CentralDirectory[size_t(i)].extrafield)
                .size());
    }
    if (kept + ExtraSize + ExtraFields::Zip64Room > MaxExtra)
        Fail(QStringLiteral("the extra field of \"%1\" would be longer than 65,535 bytes.")
                 .arg(QString::fromUtf8(Name.left(200))));

    int i;
    if (same.empty()) {
        FDirectory.AddFile(Name, 0);
        FSpans.emplace_back();
        i = FDirectory.Count() - 1;
    } else {
        // A name held more than once (another tool allows it) is replaced as a whole:
        // one entry, in the place of the first, holds the new content.
        i = same.front();
        if (i < FPlaced)
            RollBack(i);
        for (auto it = same.rbegin(); *it != i; ++it) {
            FDirectory.RemoveEntry(*it);
            FSpans.erase(FSpans.begin() + *it);
        }
    }
    TSpan &span = FSpans[size_t(i)];
    if (span.OldAt >= 0) {
        // An entry of the old archive gets its new content in its place: the entries
        // before it are placed first.
        PlaceUpTo(i);
        Out = FMain.get();
    } else if (FStarted && i == FPlaced) {
        Out = FMain.get();
    } else {
        Out = &Spill(); // placed when its turn comes
    }
    span.OldAt = -1;
    return i;
}

void TZipStreamWriter::SetEntry(int i, TZipEntryContent Content, quint32 DosStamp, quint32 Mode)
{
    FDirectory.SetContent(i, std::move(Content));
    FDirectory.SetModStamp(i, DosStamp);
    if (Mode != 0)
        FDirectory.SetUnixMode(i, Mode);
}

void TZipStreamWriter::EntryWritten(int i, TOutput &Out, quint64 At)
{
    TSpan &span = FSpans[size_t(i)];
    span.At = At;
    span.Length = Out.Position() - At;
    if (&Out == FMain.get()) {
        span.In = TIn::Main;
        FDirectory.CentralDirectory[size_t(i)].RelativeOffsetOfLocalHeader = At;
        FPlaced = i + 1;
    } else {
        span.In = TIn::Spill;
    }
}

void TZipStreamWriter::Put(const QByteArray &Name, TZipEntryContent Content, quint32 DosStamp,
                           quint32 Mode)
{
    TOutput *out = nullptr;
    const int i = TakeEntry(Name, Content.ExtraField.size(), out);
    SetEntry(i, std::move(Content), DosStamp, Mode);
    TLocalFile &local = FDirectory.Files[size_t(i)];
    const quint64 at = out->Position();
    out->Write(EncodeLocalRecord(local, quint64(local.CompressedData.size())));
    out->Write(local.CompressedData);
    local.CompressedData = QByteArray();
    EntryWritten(i, *out, at);
}

void TZipStreamWriter::PutStreamed(const QByteArray &Name, QIODevice &Source, qint64 Size,
                                   const QString &SourceName, TAesEntryKeys *Keys, quint32 DosStamp,
                                   quint32 Mode, int Threads)
{
    const QString source = QLatin1Char('"') + SourceName + QLatin1Char('"');
    if (Size < 0)
        Fail(QStringLiteral("%1 has no size.").arg(source));
    TOutput *out = nullptr;
    // Made before the records change: it may fail on its own set-up.
    TEntryEncoder encoder(
        Keys, [&out](const char *Data, qint64 Length) { out->Write(Data, Length); }, Threads);
    const int i = TakeEntry(Name, encoder.Content().ExtraField.size(), out);
    SetEntry(i, encoder.Content(), DosStamp, Mode);
    TLocalFile &local = FDirectory.Files[size_t(i)];
    TFileHeader &central = FDirectory.CentralDirectory[size_t(i)];
    // The sizes are known only once the data is through, and the header written first
    // keeps its length: near 4 GiB it holds the ZIP64 field from the start, as the data
    // may come out larger than the file (deflate adds a little to what it cannot
    // compress, AES its header and code).
    const bool zip64 = StoredBound(quint64(Size)) >= Marker32;
    if (zip64) {
        local.Zip64Fields = zfUncompressed | zfCompressed;
        central.Zip64Fields = local.Zip64Fields;
    }
    const quint64 at = out->Position();
    out->Write(EncodeLocalRecord(local, 0));

    // Read straight into the encoder's chunks, in pieces no larger than a chunk.
    for (qint64 left = Size; left > 0;) {
        qint64 room = 0;
        char *to = encoder.Room(room);
        const qint64 n = Source.read(to, std::min({left, room, ReadPiece}));
        if (n < 0)
            Fail(QStringLiteral("cannot read %1: %2").arg(source, Source.errorString()));
        if (n == 0)
            Fail(QStringLiteral("%1 became shorter while it was read.").arg(source));
        encoder.Added(n);
        left -= n;
    }
    encoder.Finish();

    const TZipEntryContent done = encoder.Content();
    if (!zip64 && (encoder.OutputSize() >= Marker32 || encoder.InputSize() >= Marker32))
        Fail(QStringLiteral("%1 came out at 4 GiB or more, more than its size when it was "
                            "opened left room for in its local header.")
                 .arg(source));
    for (TCommonFileHeader *h : {&local.CommonFileHeader, &central.CommonFileHeader}) {
        h->Crc32 = done.Crc32;
        h->CompressedSize = encoder.OutputSize();
        h->UncompressedSize = done.UncompressedSize;
    }
    out->WriteAt(at, EncodeLocalRecord(local, encoder.OutputSize()));
    EntryWritten(i, *out, at);
}

void TZipStreamWriter::Finish()
{
    PlaceUpTo(FDirectory.Count());
    const quint64 centralStart = FMain->Position();
    for (const TFileHeader &c : FDirectory.CentralDirectory) {
        const QByteArray record = EncodeCentralRecord(c, c.CommonFileHeader.CompressedSize);
        // A kept entry that now lies past 4 GiB gains a ZIP64 field.
        if (record.size() - CentralRecordSize - c.filename.size() - c.fileComment.size() > MaxExtra)
            Fail(QStringLiteral("the extra field of \"%1\" would be longer than 65,535 bytes.")
                     .arg(QString::fromUtf8(c.filename.left(200))));
        FMain->Write(record);
    }
    const quint64 count = quint64(FDirectory.Count());
    const quint64 centralSize = FMain->Position() - centralStart;
    FDirectory.EndOfCentralDirectory =
        EndRecordOf(count, centralStart, centralSize, FDirectory.ZipFileComment);
    FMain->Write(EncodeArchiveEnd(FDirectory.EndOfCentralDirectory, count, centralStart,
                                  centralSize, FDirectory.ZipFileComment));
    FMain->Flush();

    if (const int error = FFile.Sync())
        Fail(SystemReason(error));
    FFinished = true;
}

int TZipStreamWriter::Test(const QByteArray &Password, int Threads) const
{
    const auto failed = [this](const QString &Why) {
        return EZipFileError(QStringLiteral("Test of %1 failed: %2").arg(FWhere, Why));
    };
    // A descriptor of its own, opened read-only through the one being written (which
    // reads nothing): the archive is read as any reader of the file meets it, from the
    // kernel, not from anything this writer still holds.
    QFile file(QStringLiteral("/proc/self/fd/%1").arg(FFile.Handle()));
    if (!file.open(QIODevice::ReadOnly))
        throw failed(QStringLiteral("it cannot be read back: %1").arg(file.errorString()));
    TZipDirectory back;
    std::vector<TZipEntryPlace> places;
    try {
        places = LoadZipDirectory(file, back, FWhere);
    } catch (const EZipFileError &e) {
        throw failed(QString::fromUtf8(e.what()));
    }
    if (back.Count() != FDirectory.Count())
        throw failed(QStringLiteral("it holds %1 entries, not the %2 written.")
                         .arg(back.Count())
                         .arg(FDirectory.Count()));
    std::vector<int> written;
    for (int i = 0; i < FDirectory.Count(); ++i) {
        if (FSpans[size_t(i)].OldAt >= 0)
            continue; // kept as it was in the old archive
        if (back.CentralDirectory[size_t(i)].filename !=
            FDirectory.CentralDirectory[size_t(i)].filename)
            throw failed(QStringLiteral("the entry \"%1\" reads back as \"%2\".")
                             .arg(QString::fromUtf8(FDirectory.EntryName(i)),
                                  QString::fromUtf8(back.EntryName(i))));
        written.push_back(i);
    }
    CheckZipEntries(file.handle(), back, places, written, Password, Threads, FWhere);
    return int(written.size());
}

void TZipStreamWriter::Commit()
{
    if (!FFinished)
        Finish();
    if (const int error = FFile.Commit())
        Fail(SystemReason(error));
    FOld.reset();
    FSpill.reset();
}

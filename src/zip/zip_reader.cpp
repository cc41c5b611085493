// Reading an archive through its end record and central directory (APPNOTE 4.3.16,
// 4.3.12), so that archives written by other tools load with every entry. What could
// not be written back faithfully is refused as a whole, and the container is only
// replaced when everything has been read.
#include "zip/zip_file.h"

#include "zip/zip_error.h"
#include "zip/zip_format.h"
#include "zip/zip_stream.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace
{

using namespace ZipFormat;

// The end record may be followed by its comment (up to 65,535 bytes) and by zero
// padding, as some writers pad their output to whole blocks (10,240 bytes).
constexpr qint64 TailSearch = EndRecordSize + 65535 + 65536;

struct TLoadError {
    QString Reason;
};

[[noreturn]] void Refuse(const QString &Reason)
{
    throw TLoadError{Reason};
}

const QString Zip64Reason = QStringLiteral("ZIP64 archives are not supported.");
const QString SplitReason = QStringLiteral("split or spanned archives are not supported.");

inline quint16 U16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 U32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}

// Bounded reads from the archive: nothing is read or allocated past its size.
class TArchiveBytes
{
  public:
    TArchiveBytes(QIODevice &Device, qint64 Base, qint64 Size)
        : FDevice(Device), FBase(Base), FSize(Size)
    {
    }
    qint64 Size() const { return FSize; }
    QByteArray Read(qint64 Pos, qint64 Len, const QString &What) const
    {
        if (Pos < 0 || Len < 0 || Pos > FSize || Len > FSize - Pos)
            Refuse(QStringLiteral("%1 lies beyond the end of the file.").arg(What));
        if (!FDevice.seek(FBase + Pos))
            Refuse(FDevice.errorString());
        QByteArray bytes = FDevice.read(Len);
        if (bytes.size() != Len)
            Refuse(QStringLiteral("reading %1 failed: %2").arg(What, FDevice.errorString()));
        return bytes;
    }

  private:
    QIODevice &FDevice;
    qint64 FBase;
    qint64 FSize;
};

bool HasZip64Extra(const QByteArray &Extra)
{
    for (qsizetype p = 0; p + 4 <= Extra.size();) {
        const quint16 id = U16(Extra.constData() + p);
        if (id == ExtraZip64)
            return true;
        p += 4 + U16(Extra.constData() + p + 2);
    }
    return false;
}

QString EntryName(const QByteArray &Name)
{
    return QString::fromUtf8(Name.left(200));
}

struct TEnd {
    qint64 Position = 0;
    TEndOfCentralDir Record;
    QByteArray Comment;
};

// A ZIP64 locator right before the end record. The 4 signature bytes alone may be the
// end of an entry's comment, so the locator counts only when its disk fields are sane
// and it points at a ZIP64 end record inside the file.
bool HasZip64Locator(const TArchiveBytes &Bytes, qint64 EndPosition)
{
    if (EndPosition < Zip64LocatorSize)
        return false;
    const qint64 at = EndPosition - Zip64LocatorSize;
    const QByteArray l = Bytes.Read(at, Zip64LocatorSize, QStringLiteral("The end record"));
    const char *p = l.constData();
    if (U32(p) != Zip64LocatorSignature)
        return false;
    const quint32 recordDisk = U32(p + 4), disks = U32(p + 16);
    const quint64 offset = qFromLittleEndian<quint64>(p + 8);
    // The ZIP64 end record must lie wholly before the locator.
    if (disks == 0 || recordDisk >= disks || at < 4 || offset > quint64(at - 4))
        return false;
    const QByteArray sig = Bytes.Read(qint64(offset), 4, QStringLiteral("The ZIP64 end record"));
    return U32(sig.constData()) == Zip64EndSignature;
}

// How far a candidate end record can be trusted. An archive comment (or entry data)
// may hold the signature too, so the candidates are ranked rather than the last taken.
enum class TEndRank {
    None,       // no candidate yet
    Unverified, // ends the file, but nothing confirms its central directory
    Empty,      // ends the file and records no entries and no central directory
    Followed,   // other bytes follow it, but its central directory starts with a central record
    EmptyExact, // ends the file, no entries, and its central directory offset is its own
                // position: an empty archive as written (preamble kept in front of it)
    Verified,   // ends the file, and its central directory starts with a central record
};

// The end record whose comment reaches the end of the file (or zero padding) and whose
// central directory starts with a central record; a record of no entries is taken only
// when none verifies. Other bytes after a verified record (appended by some transfer or
// tool) are ignored, as other readers do, and not written back. A candidate inside the comment of
// another of the same rank loses, so a signature in a comment never hides the record that owns the
// comment.
TEnd FindEnd(const TArchiveBytes &Bytes)
{
    const qint64 tailLen = std::min(Bytes.Size(), TailSearch);
    const qint64 tailPos = Bytes.Size() - tailLen;
    const QByteArray tail = Bytes.Read(tailPos, tailLen, QStringLiteral("The end record"));
    const char *t = tail.constData();
    qint64 zerosFrom = tailLen;
    while (zerosFrom > 0 && t[zerosFrom - 1] == 0)
        --zerosFrom;

    std::optional<TEnd> best;
    TEndRank bestRank = TEndRank::None;
    for (qint64 p = tailLen - EndRecordSize; p >= 0; --p) {
        if (U32(t + p) != EndSignature)
            continue;
        const qint64 end = p + EndRecordSize + U16(t + p + 20);
        if (end > tailLen)
            continue;
        const bool endsFile = end >= zerosFrom;
        TEnd found;
        found.Position = tailPos + p;
        TEndOfCentralDir &e = found.Record;
        e.NumberOfThisDisk = U16(t + p + 4);
        e.NumberOfTheDiskWithTheStart = U16(t + p + 6);
        e.TotalNumberOfEntriesOnThisDisk = U16(t + p + 8);
        e.TotalNumberOfEntries = U16(t + p + 10);
        e.SizeOfTheCentralDirectory = U32(t + p + 12);
        e.OffsetOfStartOfCentralDirectory = U32(t + p + 16);
        e.ZipfileCommentLength = U16(t + p + 20);
        found.Comment = tail.mid(p + EndRecordSize, e.ZipfileCommentLength);

        const qint64 centralStart = found.Position - qint64(e.SizeOfTheCentralDirectory);
        TEndRank rank = TEndRank::Unverified;
        if (centralStart >= 0 && e.TotalNumberOfEntries > 0 &&
            e.SizeOfTheCentralDirectory >= CentralRecordSize) {
            const QByteArray sig =
                Bytes.Read(centralStart, 4, QStringLiteral("The central directory"));
            if (U32(sig.constData()) == CentralSignature)
                rank = endsFile ? TEndRank::Verified : TEndRank::Followed;
        } else if (!endsFile) {
            continue;
        } else if (centralStart >= 0 && e.TotalNumberOfEntries == 0 &&
                   e.SizeOfTheCentralDirectory == 0) {
            rank = (end == tailLen && qint64(e.OffsetOfStartOfCentralDirectory) == found.Position)
                       ? TEndRank::EmptyExact
                       : TEndRank::Empty;
        }
        // Scanning backwards, an earlier candidate of the same rank whose comment spans
        // the one kept so far owns it.
        const qint64 bestAt = best ? best->Position - tailPos : 0;
        const bool spansBest = best && p + EndRecordSize <= bestAt && end > bestAt;
        if (rank > bestRank || (rank == bestRank && spansBest)) {
            best = std::move(found);
            bestRank = rank;
        }
    }
    if (!best)
        Refuse(
            QStringLiteral("it is not a ZIP archive (it has no end of central directory record)."));
    if (HasZip64Locator(Bytes, best->Position))
        Refuse(Zip64Reason);
    return *best;
}

TCommonFileHeader ReadCommon(const char *p)
{
    TCommonFileHeader h;
    h.VersionNeededToExtract = U16(p);
    h.GeneralPurposeBitFlag = U16(p + 2);
    h.CompressionMethod = U16(p + 4);
    h.LastModFileTimeDate = U32(p + 6);
    h.Crc32 = U32(p + 10);
    h.CompressedSize = U32(p + 14);
    h.UncompressedSize = U32(p + 18);
    h.FilenameLength = U16(p + 22);
    h.ExtraFieldLength = U16(p + 24);
    return h;
}

std::vector<TFileHeader> ReadCentralDirectory(const TArchiveBytes &Bytes, const TEnd &End,
                                              qint64 Start)
{
    const TEndOfCentralDir &e = End.Record;
    const QByteArray cd =
        Bytes.Read(Start, e.SizeOfTheCentralDirectory, QStringLiteral("The central directory"));
    std::vector<TFileHeader> records;
    records.reserve(e.TotalNumberOfEntries);
    qint64 p = 0;
    for (int i = 0; i < e.TotalNumberOfEntries; ++i) {
        const char *r = cd.constData() + p;
        if (cd.size() - p < CentralRecordSize || U32(r) != CentralSignature)
            Refuse(QStringLiteral(
                "its central directory holds fewer records than its end record says."));
        TFileHeader c;
        c.VersionMadeBy = U16(r + 4);
        c.CommonFileHeader = ReadCommon(r + 6);
        c.FileCommentLength = U16(r + 32);
        c.DiskNumberStart = U16(r + 34);
        c.InternalFileAttributes = U16(r + 36);
        c.ExternalFileAttributes = U32(r + 38);
        c.RelativeOffsetOfLocalHeader = U32(r + 42);
        const TCommonFileHeader &h = c.CommonFileHeader;
        const qint64 n = h.FilenameLength, m = h.ExtraFieldLength, k = c.FileCommentLength;
        if (cd.size() - p < CentralRecordSize + n + m + k)
            Refuse(QStringLiteral("a central directory record runs past the central directory."));
        c.filename = cd.mid(p + CentralRecordSize, n);
        c.extrafield = cd.mid(p + CentralRecordSize + n, m);
        c.fileComment = cd.mid(p + CentralRecordSize + n + m, k);
        if (h.CompressedSize == 0xFFFFFFFF || h.UncompressedSize == 0xFFFFFFFF ||
            c.RelativeOffsetOfLocalHeader == 0xFFFFFFFF || HasZip64Extra(c.extrafield))
            Refuse(Zip64Reason);
        if (c.DiskNumberStart != 0)
            Refuse(SplitReason);
        if ((h.GeneralPurposeBitFlag & FlagEncrypted) &&
            (h.GeneralPurposeBitFlag & FlagDataDescriptor) && h.CompressionMethod != MethodAes)
            // Traditional encryption checks its password against the time instead of
            // the CRC when bit 3 is set; clearing the bit would break the entry.
            Refuse(QStringLiteral("archives with traditionally encrypted entries written with data "
                                  "descriptors cannot be updated (entry \"%1\").")
                       .arg(EntryName(c.filename)));
        records.push_back(std::move(c));
        p += CentralRecordSize + n + m + k;
    }
    if (p != cd.size())
        Refuse(e.TotalNumberOfEntries == 0xFFFF
                   ? Zip64Reason
                   : QStringLiteral(
                         "its central directory holds more records than its end record says."));
    return records;
}

struct TLocalPlace {
    qint64 Start = 0; // of the local header
    qint64 DataStart = 0;
    qint64 End = 0; // of the stored data
    TCommonFileHeader Header;
};

// Reads the fixed part of every local header and checks it against its central record,
// and that no two entries share bytes, before any name or data is read.
std::vector<TLocalPlace> PlaceLocalRecords(const TArchiveBytes &Bytes,
                                           const std::vector<TFileHeader> &Central, qint64 Shift,
                                           qint64 CentralStart)
{
    std::vector<TLocalPlace> places;
    places.reserve(Central.size());
    for (const TFileHeader &c : Central) {
        const QString name = EntryName(c.filename);
        const TCommonFileHeader &ch = c.CommonFileHeader;
        TLocalPlace place;
        place.Start = Shift + qint64(c.RelativeOffsetOfLocalHeader);
        if (place.Start + LocalRecordSize > CentralStart)
            Refuse(
                QStringLiteral("the local header of \"%1\" lies outside the entries.").arg(name));
        const QByteArray fixed =
            Bytes.Read(place.Start, LocalRecordSize, QStringLiteral("A local header"));
        if (U32(fixed.constData()) != LocalSignature)
            Refuse(QStringLiteral("the central directory points to no local header for \"%1\".")
                       .arg(name));
        const TCommonFileHeader lh = ReadCommon(fixed.constData() + 4);
        if (lh.CompressedSize == 0xFFFFFFFF || lh.UncompressedSize == 0xFFFFFFFF)
            Refuse(Zip64Reason);
        const bool descriptor = ch.GeneralPurposeBitFlag & FlagDataDescriptor;
        const auto agrees = [descriptor](quint32 Local, quint32 Central) {
            // With a data descriptor the local values may be left zero.
            return Local == Central || (descriptor && Local == 0);
        };
        if (lh.FilenameLength != ch.FilenameLength ||
            lh.CompressionMethod != ch.CompressionMethod ||
            (lh.GeneralPurposeBitFlag & (FlagEncrypted | FlagDataDescriptor)) !=
                (ch.GeneralPurposeBitFlag & (FlagEncrypted | FlagDataDescriptor)) ||
            !agrees(lh.Crc32, ch.Crc32) || !agrees(lh.CompressedSize, ch.CompressedSize) ||
            !agrees(lh.UncompressedSize, ch.UncompressedSize))
            Refuse(QStringLiteral("the local and central records of \"%1\" disagree.").arg(name));
        place.Header = lh;
        place.DataStart = place.Start + LocalRecordSize + lh.FilenameLength + lh.ExtraFieldLength;
        place.End = place.DataStart + qint64(ch.CompressedSize);
        if (place.End > CentralStart)
            Refuse(QStringLiteral("the data of \"%1\" runs into the central directory.").arg(name));
        places.push_back(place);
    }

    std::vector<const TLocalPlace *> order;
    order.reserve(places.size());
    for (const TLocalPlace &p : places)
        order.push_back(&p);
    std::sort(order.begin(), order.end(), [](auto *a, auto *b) { return a->Start < b->Start; });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->Start < order[i - 1]->End)
            Refuse(QStringLiteral("two of its entries share the same bytes."));
    return places;
}

// With DataStarts, the entries' data is not read: each entry's data start in the device
// is given there instead, and its CompressedData stays empty.
void LoadArchive(QIODevice &Device, TZipFile &Into, std::vector<qint64> *DataStarts = nullptr)
{
    if (!Device.isOpen() || !Device.isReadable())
        Refuse(QStringLiteral("the device is not open for reading."));
    if (Device.isSequential()) {
        QByteArray all = Device.readAll();
        QBuffer buffer(&all);
        buffer.open(QIODevice::ReadOnly);
        LoadArchive(buffer, Into, DataStarts);
        return;
    }
    const qint64 base = Device.pos();
    const TArchiveBytes bytes(Device, base, Device.size() - base);
    if (bytes.Size() <= 0)
        return; // an empty file is an empty archive
    if (bytes.Size() < EndRecordSize)
        Refuse(QStringLiteral("it is not a ZIP archive (it is too short)."));

    const TEnd end = FindEnd(bytes);
    const TEndOfCentralDir &e = end.Record;
    // A field at its maximum says the real value is in a ZIP64 record. An entry count
    // of 65,535 may be just that; the central directory shows whether there are more.
    if (e.NumberOfThisDisk == 0xFFFF || e.NumberOfTheDiskWithTheStart == 0xFFFF ||
        e.SizeOfTheCentralDirectory == 0xFFFFFFFF ||
        e.OffsetOfStartOfCentralDirectory == 0xFFFFFFFF)
        Refuse(Zip64Reason);
    if (e.NumberOfThisDisk != 0 || e.NumberOfTheDiskWithTheStart != 0 ||
        e.TotalNumberOfEntriesOnThisDisk != e.TotalNumberOfEntries)
        Refuse(SplitReason);
    // The central directory ends at the end record; when the recorded offset is smaller
    // than its real place, bytes were put in front of the archive (a self-extractor
    // stub) and every recorded offset is shifted by as many bytes.
    const qint64 centralStart = end.Position - qint64(e.SizeOfTheCentralDirectory);
    const qint64 shift = centralStart - qint64(e.OffsetOfStartOfCentralDirectory);
    if (centralStart < 0 || shift < 0)
        Refuse(QStringLiteral("its end record points outside the file."));

    std::vector<TFileHeader> central = ReadCentralDirectory(bytes, end, centralStart);
    const std::vector<TLocalPlace> places = PlaceLocalRecords(bytes, central, shift, centralStart);

    qint64 firstEntry = centralStart;
    for (const TLocalPlace &p : places)
        firstEntry = std::min(firstEntry, p.Start);
    Into.Preamble = bytes.Read(0, firstEntry, QStringLiteral("The bytes before the first entry"));

    Into.Files.reserve(central.size());
    for (size_t i = 0; i < central.size(); ++i) {
        const TLocalPlace &place = places[i];
        TFileHeader &c = central[i];
        TLocalFile l;
        l.CommonFileHeader = place.Header;
        TCommonFileHeader &lh = l.CommonFileHeader;
        const QByteArray head =
            bytes.Read(place.Start + LocalRecordSize, lh.FilenameLength + lh.ExtraFieldLength,
                       QStringLiteral("A local header"));
        l.filename = head.left(lh.FilenameLength);
        l.extrafield = head.mid(lh.FilenameLength);
        if (l.filename != c.filename)
            Refuse(QStringLiteral("the local and central records of \"%1\" disagree.")
                       .arg(EntryName(c.filename)));
        if (HasZip64Extra(l.extrafield))
            Refuse(Zip64Reason);
        if (DataStarts)
            DataStarts->push_back(base + place.DataStart);
        else
            l.CompressedData =
                bytes.Read(place.DataStart, place.End - place.DataStart,
                           QStringLiteral("The data of \"%1\"").arg(EntryName(c.filename)));
        if (lh.GeneralPurposeBitFlag & FlagDataDescriptor) {
            // The entry is written back with its CRC and sizes in the local header
            // and without the descriptor (APPNOTE 4.3.9).
            lh.Crc32 = c.CommonFileHeader.Crc32;
            lh.CompressedSize = c.CommonFileHeader.CompressedSize;
            lh.UncompressedSize = c.CommonFileHeader.UncompressedSize;
            lh.GeneralPurposeBitFlag &= quint16(~FlagDataDescriptor);
            c.CommonFileHeader.GeneralPurposeBitFlag &= quint16(~FlagDataDescriptor);
        }
        Into.Files.push_back(std::move(l));
    }
    Into.CentralDirectory = std::move(central);
    Into.EndOfCentralDirectory = e;
    // A comment holding the end record's signature is not written back: other readers
    // take the last signature in the file for the end record and would lose every entry.
    if (!end.Comment.contains(QByteArrayView("PK\x05\x06", 4))) {
        Into.ZipFileComment = end.Comment;
    } else {
        Into.ZipFileComment.clear();
        Into.EndOfCentralDirectory.ZipfileCommentLength = 0;
    }
}

} // namespace

void TZipFile::ReadArchive(QIODevice &Device, const QString &Where)
{
    TZipFile loaded;
    try {
        LoadArchive(Device, loaded);
    } catch (const TLoadError &error) {
        throw EZipFileError(QStringLiteral("Cannot read %1: %2").arg(Where, error.Reason));
    }
    Files = std::move(loaded.Files);
    CentralDirectory = std::move(loaded.CentralDirectory);
    EndOfCentralDirectory = loaded.EndOfCentralDirectory;
    ZipFileComment = std::move(loaded.ZipFileComment);
    Preamble = std::move(loaded.Preamble);
    InvalidateNameIndex();
}

std::vector<qint64> LoadZipDirectory(QIODevice &Device, TZipFile &Into, const QString &Where)
{
    TZipFile loaded;
    std::vector<qint64> dataStarts;
    try {
        LoadArchive(Device, loaded, &dataStarts);
    } catch (const TLoadError &error) {
        throw EZipFileError(QStringLiteral("Cannot read %1: %2").arg(Where, error.Reason));
    }
    Into = std::move(loaded);
    return dataStarts;
}

void TZipFile::LoadFromStream(QIODevice &ZipFileStream)
{
    ReadArchive(ZipFileStream, QStringLiteral("the ZIP archive"));
}

void TZipFile::LoadFromFile(const QString &FileName)
{
    const QString where = QLatin1Char('"') + FileName + QLatin1Char('"');
    RefuseSpecialFile(FileName, where); // opening a pipe would wait for a writer
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZipFileError(QStringLiteral("Cannot open %1: %2").arg(where, file.errorString()));
    ReadArchive(file, where);
}

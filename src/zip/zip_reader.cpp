// Reading an archive through its end records and central directory, so that archives
// written by other tools load with every entry. What could not be written back
// faithfully is refused as a whole, and the directory is only replaced when everything
// has been read.
#include "zip/zip_reader.h"

#include "zip/extra_fields.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <QIODevice>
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

// Bytes other than zeros after the end record: the archive lies inside another file.
struct TFollowedError {
    qint64 Bytes;
};

[[noreturn]] void Refuse(const QString &Reason)
{
    throw TLoadError{Reason};
}

const QString SplitReason = QStringLiteral("split or spanned archives are not supported.");

inline quint16 U16(const char *p)
{
    return qFromLittleEndian<quint16>(p);
}
inline quint32 U32(const char *p)
{
    return qFromLittleEndian<quint32>(p);
}
inline quint64 U64(const char *p)
{
    return qFromLittleEndian<quint64>(p);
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

QString EntryName(const QByteArray &Name)
{
    return QString::fromUtf8(Name.left(200));
}

// The ZIP64 end record (APPNOTE 4.3.14) and what its locator (4.3.15) says.
struct TZip64End {
    qint64 Position = 0;
    quint16 VersionNeeded = 0;
    quint32 Disk = 0;
    quint32 CentralDisk = 0;
    quint64 EntriesOnDisk = 0;
    quint64 Entries = 0;
    quint64 CentralSize = 0;
    quint64 CentralOffset = 0;
    quint16 EncryptionAlgorithm = 0; // of a version 2 record; 0 for none
    quint32 LocatorDisk = 0;
    quint32 Disks = 0;
};

// The ZIP64 end record of the end record at EndPosition, through the locator right
// before it. The locator's signature alone may be the end of an entry's comment, so it
// counts only when a ZIP64 end record lies where it says, or right before it (bytes put
// in front of an archive shift every offset it records).
std::optional<TZip64End> Zip64EndOf(const TArchiveBytes &Bytes, qint64 EndPosition)
{
    if (EndPosition < Zip64LocatorSize + Zip64EndRecordSize)
        return std::nullopt;
    const qint64 at = EndPosition - Zip64LocatorSize;
    const QByteArray l = Bytes.Read(at, Zip64LocatorSize, QStringLiteral("The end record"));
    if (U32(l.constData()) != Zip64LocatorSignature)
        return std::nullopt;
    const quint64 recorded = U64(l.constData() + 8);
    const qint64 right = at - Zip64EndRecordSize;
    for (const quint64 candidate : {recorded, quint64(right)}) {
        if (candidate > quint64(right))
            continue;
        const qint64 pos = qint64(candidate);
        const QByteArray r = Bytes.Read(pos, Zip64EndRecordSize, QStringLiteral("The end record"));
        const char *p = r.constData();
        const quint64 size = U64(p + 4);
        if (U32(p) != Zip64EndSignature || size < quint64(Zip64EndRecordSize - 12) ||
            size > quint64(at - pos - 12))
            continue;
        TZip64End z;
        z.Position = pos;
        z.VersionNeeded = U16(p + 14);
        z.Disk = U32(p + 16);
        z.CentralDisk = U32(p + 20);
        z.EntriesOnDisk = U64(p + 24);
        z.Entries = U64(p + 32);
        z.CentralSize = U64(p + 40);
        z.CentralOffset = U64(p + 48);
        // Version 2 (APPNOTE 7.3.4): method (2), sizes (8, 8), then the algorithm id.
        if (size >= quint64(Zip64EndRecordSize - 12 + 20)) {
            const QByteArray v2 =
                Bytes.Read(pos + Zip64EndRecordSize + 18, 2, QStringLiteral("The end record"));
            z.EncryptionAlgorithm = U16(v2.constData());
        }
        z.LocatorDisk = U32(l.constData() + 4);
        z.Disks = U32(l.constData() + 16);
        return z;
    }
    return std::nullopt;
}

// The end of an archive: its end record and what it and a ZIP64 end record say about
// the central directory.
struct TEnd {
    qint64 Position = 0; // of the end record
    TEndOfCentralDir Record;
    QByteArray Comment;
    qint64 After = 0;       // bytes after the end record and its comment
    bool ZerosAfter = true; // and whether they are all zeros
    std::optional<TZip64End> Zip64;
    quint64 Entries = 0;
    quint64 CentralSize = 0;
    quint64 CentralOffset = 0;
    qint64 CentralEnd = 0; // where the central directory ends: the ZIP64 end record or this
};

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
// when none verifies, and one followed by other bytes only when none ends the file. A
// candidate inside the comment of another of the same rank loses, so a signature in a
// comment never hides the record that owns the comment.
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
        found.After = tailLen - end;
        found.ZerosAfter = endsFile;
        found.Zip64 = Zip64EndOf(Bytes, found.Position);
        if (found.Zip64) {
            found.Entries = found.Zip64->Entries;
            found.CentralSize = found.Zip64->CentralSize;
            found.CentralOffset = found.Zip64->CentralOffset;
            found.CentralEnd = found.Zip64->Position;
        } else {
            found.Entries = e.TotalNumberOfEntries;
            found.CentralSize = e.SizeOfTheCentralDirectory;
            found.CentralOffset = e.OffsetOfStartOfCentralDirectory;
            found.CentralEnd = found.Position;
        }

        const qint64 centralStart = found.CentralSize <= quint64(found.CentralEnd)
                                        ? found.CentralEnd - qint64(found.CentralSize)
                                        : -1;
        TEndRank rank = TEndRank::Unverified;
        if (centralStart >= 0 && found.Entries > 0 &&
            found.CentralSize >= quint64(CentralRecordSize)) {
            const QByteArray sig =
                Bytes.Read(centralStart, 4, QStringLiteral("The central directory"));
            if (U32(sig.constData()) == CentralSignature)
                rank = endsFile ? TEndRank::Verified : TEndRank::Followed;
        } else if (!endsFile) {
            continue;
        } else if (centralStart >= 0 && found.Entries == 0 && found.CentralSize == 0) {
            rank = (end == tailLen && found.CentralOffset == quint64(found.CentralEnd))
                       ? TEndRank::EmptyExact
                       : TEndRank::Empty;
        }
        // Scanning backwards, an earlier candidate of the same rank whose comment spans
        // the one kept so far owns it. Not so for an empty archive as written: that is
        // what a writer appends behind a preamble, and the preamble's own bytes may hold
        // a record of the same form whose comment happens to reach the end.
        const qint64 bestAt = best ? best->Position - tailPos : 0;
        const bool spansBest =
            best && rank != TEndRank::EmptyExact && p + EndRecordSize <= bestAt && end > bestAt;
        if (rank > bestRank || (rank == bestRank && spansBest)) {
            best = std::move(found);
            bestRank = rank;
        }
    }
    if (!best)
        Refuse(
            QStringLiteral("it is not a ZIP archive (it has no end of central directory record)."));
    return *best;
}

// Refuses what the end records say that this program cannot write back: split or
// spanned archives, an encrypted central directory, a ZIP64 marker without its record.
void CheckEnd(const TEnd &End)
{
    const TEndOfCentralDir &e = End.Record;
    if (!End.Zip64) {
        // A field at its maximum says the real value is in a ZIP64 end record. An entry
        // count of 65,535 may be just that; the central directory shows whether there
        // are more.
        if (e.NumberOfThisDisk == Marker16 || e.NumberOfTheDiskWithTheStart == Marker16 ||
            e.SizeOfTheCentralDirectory == Marker32 ||
            e.OffsetOfStartOfCentralDirectory == Marker32)
            Refuse(QStringLiteral("its end record points to a ZIP64 end record that is missing."));
        if (e.NumberOfThisDisk != 0 || e.NumberOfTheDiskWithTheStart != 0 ||
            e.TotalNumberOfEntriesOnThisDisk != e.TotalNumberOfEntries)
            Refuse(SplitReason);
        return;
    }
    const TZip64End &z = *End.Zip64;
    if (z.Disks > 1 || z.LocatorDisk != 0 || z.Disk != 0 || z.CentralDisk != 0 ||
        z.EntriesOnDisk != z.Entries)
        Refuse(SplitReason);
    if (z.VersionNeeded % 256 >= VersionCentralEncryption || z.EncryptionAlgorithm != 0)
        Refuse(QStringLiteral("its central directory is encrypted, which is not supported."));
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

// The values behind the markers of a record (TZip64Field bits in Fields), from its
// ZIP64 field, into H and Offset.
void ReadZip64Values(TCommonFileHeader &H, quint64 *Offset, quint16 *Disk, quint8 Fields,
                     const QByteArray &Extra, const QByteArray &Name)
{
    if (!Fields)
        return;
    ExtraFields::TZip64Values v;
    if (!ExtraFields::ReadZip64(Extra, Fields, v))
        Refuse(QStringLiteral("the ZIP64 field of \"%1\" is missing or too short.")
                   .arg(EntryName(Name)));
    if (Fields & zfUncompressed)
        H.UncompressedSize = v.Uncompressed;
    if (Fields & zfCompressed)
        H.CompressedSize = v.Compressed;
    if (Offset && (Fields & zfOffset))
        *Offset = v.Offset;
    if (Disk && (Fields & zfDisk))
        *Disk = v.Disk > 0xFFFF ? 1 : quint16(v.Disk); // only disk 0 is accepted anyway
}

quint8 MarkedSizes(const TCommonFileHeader &H)
{
    return quint8((H.UncompressedSize == Marker32 ? zfUncompressed : 0) |
                  (H.CompressedSize == Marker32 ? zfCompressed : 0));
}

std::vector<TFileHeader> ReadCentralDirectory(const TArchiveBytes &Bytes, const TEnd &End,
                                              qint64 Start)
{
    const QByteArray cd =
        Bytes.Read(Start, qint64(End.CentralSize), QStringLiteral("The central directory"));
    std::vector<TFileHeader> records;
    records.reserve(size_t(std::min<quint64>(End.Entries, quint64(cd.size()) / CentralRecordSize)));
    qint64 p = 0;
    for (quint64 i = 0; i < End.Entries; ++i) {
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
        TCommonFileHeader &h = c.CommonFileHeader;
        const qint64 n = h.FilenameLength, m = h.ExtraFieldLength, k = c.FileCommentLength;
        if (cd.size() - p < CentralRecordSize + n + m + k)
            Refuse(QStringLiteral("a central directory record runs past the central directory."));
        c.filename = cd.mid(p + CentralRecordSize, n);
        c.extrafield = cd.mid(p + CentralRecordSize + n, m);
        c.fileComment = cd.mid(p + CentralRecordSize + n + m, k);
        c.Zip64Fields =
            quint8(MarkedSizes(h) | (c.RelativeOffsetOfLocalHeader == Marker32 ? zfOffset : 0) |
                   (c.DiskNumberStart == Marker16 ? zfDisk : 0));
        ReadZip64Values(h, &c.RelativeOffsetOfLocalHeader, &c.DiskNumberStart, c.Zip64Fields,
                        c.extrafield, c.filename);
        if (c.DiskNumberStart != 0)
            Refuse(SplitReason);
        records.push_back(std::move(c));
        p += CentralRecordSize + n + m + k;
    }
    if (p != cd.size())
        Refuse(!End.Zip64 && End.Entries == Marker16
                   ? QStringLiteral("its end record counts 65,535 entries, its central directory "
                                    "holds more, and no ZIP64 end record says how many.")
                   : QStringLiteral(
                         "its central directory holds more records than its end record says."));
    return records;
}

// Whether the names of an entry's two records agree: equal bytes, or the same name once
// a Unicode path field (APPNOTE 4.6.9) is read, as tools that write one in a legacy
// code page in the other record leave them.
bool NamesAgree(const TLocalFile &L, const TFileHeader &C)
{
    if (L.filename == C.filename)
        return true;
    const std::optional<QByteArray> lu = ExtraFields::UnicodePath(L.filename, L.extrafield);
    const std::optional<QByteArray> cu = ExtraFields::UnicodePath(C.filename, C.extrafield);
    return lu.value_or(L.filename) == cu.value_or(C.filename);
}

// The length of the data descriptor at At (APPNOTE 4.3.9): with or without its
// signature, with 4- or 8-byte sizes (8 where the local header has a ZIP64 field); the
// form whose values are those of the central record.
qint64 DescriptorLength(const TArchiveBytes &Bytes, qint64 At, qint64 Limit, const TFileHeader &C,
                        bool Wide)
{
    const QByteArray d =
        Bytes.Read(At, std::min<qint64>(24, Limit - At), QStringLiteral("A data descriptor"));
    const TCommonFileHeader &h = C.CommonFileHeader;
    for (const bool signed_ : {true, false}) {
        for (const bool wide : {Wide, !Wide}) {
            const qint64 len = (signed_ ? 4 : 0) + 4 + (wide ? 16 : 8);
            if (len > d.size())
                continue;
            const char *p = d.constData();
            if (signed_ && U32(p) != DataDescriptorSignature)
                continue;
            p += signed_ ? 4 : 0;
            const quint64 compressed = wide ? U64(p + 4) : U32(p + 4);
            const quint64 uncompressed = wide ? U64(p + 12) : U32(p + 8);
            if (U32(p) == h.Crc32 && compressed == h.CompressedSize &&
                uncompressed == h.UncompressedSize)
                return len;
        }
    }
    Refuse(QStringLiteral("the data descriptor of \"%1\" does not match its central record.")
               .arg(EntryName(C.filename)));
}

// Reads every local header and checks it against its central record, and that no two
// entries share bytes, before any data is read.
std::vector<TZipEntryPlace> PlaceLocalRecords(const TArchiveBytes &Bytes,
                                              const std::vector<TFileHeader> &Central, qint64 Shift,
                                              qint64 CentralStart, std::vector<TLocalFile> &Locals)
{
    std::vector<TZipEntryPlace> places;
    places.reserve(Central.size());
    Locals.reserve(Central.size());
    for (const TFileHeader &c : Central) {
        const QString name = EntryName(c.filename);
        const TCommonFileHeader &ch = c.CommonFileHeader;
        TZipEntryPlace place;
        if (c.RelativeOffsetOfLocalHeader > quint64(CentralStart))
            Refuse(
                QStringLiteral("the local header of \"%1\" lies outside the entries.").arg(name));
        place.Start = Shift + qint64(c.RelativeOffsetOfLocalHeader);
        if (place.Start + LocalRecordSize > CentralStart)
            Refuse(
                QStringLiteral("the local header of \"%1\" lies outside the entries.").arg(name));
        const QByteArray fixed =
            Bytes.Read(place.Start, LocalRecordSize, QStringLiteral("A local header"));
        if (U32(fixed.constData()) != LocalSignature)
            Refuse(QStringLiteral("the central directory points to no local header for \"%1\".")
                       .arg(name));
        TLocalFile l;
        l.CommonFileHeader = ReadCommon(fixed.constData() + 4);
        TCommonFileHeader &lh = l.CommonFileHeader;
        place.DataStart = place.Start + LocalRecordSize + lh.FilenameLength + lh.ExtraFieldLength;
        if (place.DataStart > CentralStart)
            Refuse(QStringLiteral("the local header of \"%1\" runs into the central directory.")
                       .arg(name));
        const QByteArray head =
            Bytes.Read(place.Start + LocalRecordSize, lh.FilenameLength + lh.ExtraFieldLength,
                       QStringLiteral("A local header"));
        l.filename = head.left(lh.FilenameLength);
        l.extrafield = head.mid(lh.FilenameLength);
        l.Zip64Fields = MarkedSizes(lh);
        ReadZip64Values(lh, nullptr, nullptr, l.Zip64Fields, l.extrafield, l.filename);

        // With a data descriptor the local values may be left zero (APPNOTE 4.4.4).
        const bool descriptor = lh.GeneralPurposeBitFlag & FlagDataDescriptor;
        const auto agrees = [descriptor](quint64 Local, quint64 Central) {
            return Local == Central || (descriptor && Local == 0);
        };
        if (lh.CompressionMethod != ch.CompressionMethod ||
            (lh.GeneralPurposeBitFlag & (FlagEncrypted | FlagDataDescriptor)) !=
                (ch.GeneralPurposeBitFlag & (FlagEncrypted | FlagDataDescriptor)) ||
            !agrees(lh.Crc32, ch.Crc32) || !agrees(lh.CompressedSize, ch.CompressedSize) ||
            !agrees(lh.UncompressedSize, ch.UncompressedSize) || !NamesAgree(l, c))
            Refuse(QStringLiteral("the local and central records of \"%1\" disagree.").arg(name));
        if (ch.CompressedSize > quint64(CentralStart - place.DataStart))
            Refuse(QStringLiteral("the data of \"%1\" runs into the central directory.").arg(name));
        place.DataEnd = place.DataStart + qint64(ch.CompressedSize);
        place.End = place.DataEnd;
        if (descriptor) {
            const bool wide = ExtraFields::Find(l.extrafield, ExtraZip64).has_value();
            place.End += DescriptorLength(Bytes, place.DataEnd, CentralStart, c, wide);
            l.DataDescriptor = Bytes.Read(place.DataEnd, place.End - place.DataEnd,
                                          QStringLiteral("A data descriptor"));
        }
        places.push_back(place);
        Locals.push_back(std::move(l));
    }

    std::vector<const TZipEntryPlace *> order;
    order.reserve(places.size());
    for (const TZipEntryPlace &p : places)
        order.push_back(&p);
    std::sort(order.begin(), order.end(), [](auto *a, auto *b) { return a->Start < b->Start; });
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->Start < order[i - 1]->End)
            Refuse(QStringLiteral("two of its entries share the same bytes."));
    return places;
}

std::vector<TZipEntryPlace> LoadArchive(QIODevice &Device, TZipDirectory &Into)
{
    if (!Device.isOpen() || !Device.isReadable() || Device.isSequential())
        Refuse(QStringLiteral("the device is not open for reading at any position."));
    const qint64 base = Device.pos();
    const TArchiveBytes bytes(Device, base, Device.size() - base);
    if (bytes.Size() <= 0)
        return {}; // an empty file is an empty archive
    if (bytes.Size() < EndRecordSize)
        Refuse(QStringLiteral("it is not a ZIP archive (it is too short)."));

    const TEnd end = FindEnd(bytes);
    if (!end.ZerosAfter)
        throw TFollowedError{end.After};
    CheckEnd(end);
    // The central directory ends at the (ZIP64) end record; when the recorded offset is
    // smaller than its real place, bytes were put in front of the archive (a
    // self-extractor stub) and every recorded offset is shifted by as many bytes.
    if (end.CentralSize > quint64(end.CentralEnd) || end.CentralOffset > quint64(end.CentralEnd))
        Refuse(QStringLiteral("its end record points outside the file."));
    const qint64 centralStart = end.CentralEnd - qint64(end.CentralSize);
    const qint64 shift = centralStart - qint64(end.CentralOffset);
    if (shift < 0)
        Refuse(QStringLiteral("its end record points outside the file."));

    std::vector<TFileHeader> central = ReadCentralDirectory(bytes, end, centralStart);
    std::vector<TLocalFile> locals;
    std::vector<TZipEntryPlace> places =
        PlaceLocalRecords(bytes, central, shift, centralStart, locals);

    qint64 firstEntry = centralStart;
    for (const TZipEntryPlace &p : places)
        firstEntry = std::min(firstEntry, p.Start);
    Into.Preamble = bytes.Read(0, firstEntry, QStringLiteral("The bytes before the first entry"));
    for (TZipEntryPlace &p : places) {
        p.Start += base;
        p.DataStart += base;
        p.DataEnd += base;
        p.End += base;
    }
    Into.Files = std::move(locals);
    Into.CentralDirectory = std::move(central);
    Into.EndOfCentralDirectory = end.Record;
    Into.ZeroPadding = end.After;
    // A comment holding the end record's signature is not written back: other readers
    // take the last signature in the file for the end record and would lose every entry.
    if (!end.Comment.contains(QByteArrayView("PK\x05\x06", 4))) {
        Into.ZipFileComment = end.Comment;
    } else {
        Into.ZipFileComment.clear();
        Into.EndOfCentralDirectory.ZipfileCommentLength = 0;
    }
    return places;
}

} // namespace

std::vector<TZipEntryPlace> LoadZipDirectory(QIODevice &Device, TZipDirectory &Into,
                                             const QString &Where)
{
    TZipDirectory loaded;
    std::vector<TZipEntryPlace> places;
    try {
        places = LoadArchive(Device, loaded);
    } catch (const TLoadError &error) {
        throw EZipFileError(QStringLiteral("Cannot read %1: %2").arg(Where, error.Reason));
    } catch (const TFollowedError &error) {
        throw EZipFileError(QStringLiteral("Cannot update %1: %2 bytes follow the end of the "
                                           "archive.")
                                .arg(Where)
                                .arg(error.Bytes));
    }
    Into = std::move(loaded);
    return places;
}

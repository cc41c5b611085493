// The byte form of the local, central and end records, little-endian throughout.
#include "zip/zip_records.h"

#include "zip/extra_fields.h"
#include "zip/zip_format.h"

#include <QtEndian>

#include <algorithm>

namespace
{

using namespace ZipFormat;

// Builds one record in a byte array reserved to its expected length. Each value is appended
// little-endian in call order, so the order of the calls is the record's layout.
class THeaderBytes
{
  public:
    explicit THeaderBytes(qsizetype Expected) { FData.reserve(Expected); }
    void U16(quint16 v) { Put(qToLittleEndian(v)); }
    void U32(quint32 v) { Put(qToLittleEndian(v)); }
    void U64(quint64 v) { Put(qToLittleEndian(v)); }
    void Bytes(const QByteArray &b) { FData.append(b); }
    // Moves the bytes out, which leaves the builder empty. Each encoder calls it once, as its last
    // step.
    QByteArray Take() { return std::move(FData); }

  private:
    template <typename T> void Put(T v)
    {
        // The value is already in little-endian order, so its raw sizeof bytes (2, 4 or 8) are the
        // field as stored.
        FData.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    QByteArray FData;
};

// When the field's bit is set, the 32-bit slot holds the marker and the real value goes to the
// ZIP64 field. Otherwise the value is cut to 32 bits. The encoders set the bit for any value of
// Marker32 or more, so that cut loses nothing.
quint32 Field32(quint64 Value, quint8 Fields, quint8 Bit)
{
    return (Fields & Bit) ? quint32(Marker32) : quint32(Value);
}

// A record's fields as written: which values go to the ZIP64 field, the extra field
// that holds them, and the version needed.
struct TWritten {
    quint8 Fields = 0;
    QByteArray Extra;
    quint16 Version = 0;
};

// Combines the chosen ZIP64 bits, the extra field that ExtraFields::WithZip64 builds from Extra,
// Fields and Values, and the version. The version is raised to VersionZip64 only when a field goes
// to ZIP64; std::max keeps a higher version the header already had.
TWritten Written(const TCommonFileHeader &H, quint8 Fields, const QByteArray &Extra,
                 const ExtraFields::TZip64Values &Values)
{
    TWritten w;
    w.Fields = Fields;
    w.Extra = ExtraFields::WithZip64(Extra, Fields, Values);
    w.Version =
        Fields ? std::max(H.VersionNeededToExtract, VersionZip64) : H.VersionNeededToExtract;
    return w;
}

// The 26 common bytes, with the lengths of what is actually written.
void PutCommon(THeaderBytes &Out, const TCommonFileHeader &H, const TWritten &W, qsizetype NameLen,
               quint64 Compressed, quint64 Uncompressed)
{
    Out.U16(W.Version);
    Out.U16(H.GeneralPurposeBitFlag);
    Out.U16(H.CompressionMethod);
    Out.U32(H.LastModFileTimeDate);
    Out.U32(H.Crc32);
    Out.U32(Field32(Compressed, W.Fields, zfCompressed));
    Out.U32(Field32(Uncompressed, W.Fields, zfUncompressed));
    Out.U16(quint16(NameLen));
    Out.U16(quint16(W.Extra.size()));
}

} // namespace

QByteArray EncodeLocalRecord(const TLocalFile &Local, quint64 DataLength)
{
    const TCommonFileHeader &h = Local.CommonFileHeader;
    // With flag bit 3 the header keeps the compressed size it was read with, and the descriptor
    // holds the real one. Without it the header records DataLength. For example, 5 GiB of data
    // with no descriptor gives Compressed >= Marker32, so both size bits are set below and both
    // 32-bit slots carry the marker.
    const bool descriptor = h.GeneralPurposeBitFlag & FlagDataDescriptor;
    ExtraFields::TZip64Values values;
    values.Compressed = descriptor ? h.CompressedSize : DataLength;
    values.Uncompressed = h.UncompressedSize;
    quint8 fields = Local.Zip64Fields;
    // A local ZIP64 field holds both sizes (APPNOTE 4.5.3).
    if (values.Compressed >= Marker32 || values.Uncompressed >= Marker32)
        fields |= zfUncompressed | zfCompressed;
    const TWritten w = Written(h, fields, Local.extrafield, values);

    // 30 is the 4-byte signature plus the 26 common bytes, so the reserve is the exact length.
    THeaderBytes b(30 + Local.filename.size() + w.Extra.size());
    b.U32(LocalSignature);
    PutCommon(b, h, w, Local.filename.size(), values.Compressed, values.Uncompressed);
    b.Bytes(Local.filename);
    b.Bytes(w.Extra);
    return b.Take();
}

QByteArray EncodeCentralRecord(const TFileHeader &Central, quint64 DataLength)
{
    const TFileHeader &c = Central;
    const TCommonFileHeader &h = c.CommonFileHeader;
    ExtraFields::TZip64Values values;
    values.Compressed = DataLength;
    values.Uncompressed = h.UncompressedSize;
    values.Offset = c.RelativeOffsetOfLocalHeader;
    values.Disk = c.DiskNumberStart;
    // Each value moves to ZIP64 on its own. The disk bit comes only from the kept Zip64Fields,
    // since Disk is never tested here.
    quint8 fields = c.Zip64Fields;
    if (values.Uncompressed >= Marker32)
        fields |= zfUncompressed;
    if (values.Compressed >= Marker32)
        fields |= zfCompressed;
    if (values.Offset >= Marker32)
        fields |= zfOffset;
    const TWritten w = Written(h, fields, c.extrafield, values);

    // 46 fixed bytes: signature, made-by version, the 26 common bytes and 16 bytes of comment
    // length, disk, attributes and offset.
    THeaderBytes b(46 + c.filename.size() + w.Extra.size() + c.fileComment.size());
    b.U32(CentralSignature);
    b.U16(c.VersionMadeBy);
    PutCommon(b, h, w, c.filename.size(), values.Compressed, values.Uncompressed);
    b.U16(quint16(c.fileComment.size()));
    b.U16((fields & zfDisk) ? Marker16 : c.DiskNumberStart);
    b.U16(c.InternalFileAttributes);
    b.U32(c.ExternalFileAttributes);
    b.U32(Field32(values.Offset, fields, zfOffset));
    b.Bytes(c.filename);
    b.Bytes(w.Extra);
    b.Bytes(c.fileComment);
    return b.Take();
}

// Offsets and sizes use >= because 0xFFFFFFFF itself is the marker, while the count uses >: 65,535
// entries gives false, 65,536 gives true.
bool EndNeedsZip64(quint64 Count, quint64 CentralStart, quint64 CentralSize)
{
    // 65,535 entries still fit: the classic record has always been written so.
    return Count > Marker16 || CentralStart >= Marker32 || CentralSize >= Marker32;
}

// Caps each value at its marker. For example, Count 70,000 is written as 0xFFFF, and the ZIP64 end
// record carries 70,000.
TEndOfCentralDir EndRecordOf(quint64 Count, quint64 CentralStart, quint64 CentralSize,
                             const QByteArray &Comment)
{
    TEndOfCentralDir e;
    e.TotalNumberOfEntriesOnThisDisk = quint16(std::min<quint64>(Count, Marker16));
    e.TotalNumberOfEntries = e.TotalNumberOfEntriesOnThisDisk;
    e.SizeOfTheCentralDirectory = quint32(std::min<quint64>(CentralSize, Marker32));
    e.OffsetOfStartOfCentralDirectory = quint32(std::min<quint64>(CentralStart, Marker32));
    e.ZipfileCommentLength = quint16(Comment.size());
    return e;
}

QByteArray EncodeArchiveEnd(const TEndOfCentralDir &End, quint64 Count, quint64 CentralStart,
                            quint64 CentralSize, const QByteArray &Comment)
{
    // Reserves for the ZIP64 record and locator even when they are not written, so the buffer
    // never grows.
    THeaderBytes b(Zip64EndRecordSize + Zip64LocatorSize + EndRecordSize + Comment.size());
    if (EndNeedsZip64(Count, CentralStart, CentralSize)) {
        // APPNOTE 4.3.14 (version 1, no extensible data) and 4.3.15.
        const quint64 zip64End = CentralStart + CentralSize;
        b.U32(Zip64EndSignature);
        b.U64(quint64(Zip64EndRecordSize - 12)); // the size of the rest of the record
        b.U16(VersionZip64);                     // made by
        b.U16(VersionZip64);                     // needed
        b.U32(0);                                // this disk
        b.U32(0);                                // the disk where the directory starts
        b.U64(Count);
        b.U64(Count);
        b.U64(CentralSize);
        b.U64(CentralStart);
        b.U32(Zip64LocatorSignature);
        b.U32(0); // the disk of the ZIP64 end record
        b.U64(zip64End);
        b.U32(1); // disks in all
    }
    b.U32(EndSignature);
    // The disk numbers come from End as given. EndRecordOf does not set them.
    b.U16(End.NumberOfThisDisk);
    b.U16(End.NumberOfTheDiskWithTheStart);
    b.U16(End.TotalNumberOfEntriesOnThisDisk);
    b.U16(End.TotalNumberOfEntries);
    b.U32(End.SizeOfTheCentralDirectory);
    b.U32(End.OffsetOfStartOfCentralDirectory);
    b.U16(End.ZipfileCommentLength);
    b.Bytes(Comment);
    return b.Take();
}

// The byte form of the local, central and end records, little-endian throughout.
#include "zip/zip_records.h"

#include "zip/zip_format.h"

#include <QtEndian>

namespace
{

using namespace ZipFormat;

class THeaderBytes
{
  public:
    explicit THeaderBytes(qsizetype Expected) { FData.reserve(Expected); }
    void U16(quint16 v) { Put(qToLittleEndian(v)); }
    void U32(quint32 v) { Put(qToLittleEndian(v)); }
    void Bytes(const QByteArray &b) { FData.append(b); }
    QByteArray Take() { return std::move(FData); }

  private:
    template <typename T> void Put(T v)
    {
        FData.append(reinterpret_cast<const char *>(&v), sizeof v);
    }
    QByteArray FData;
};

// The 26 common bytes, with the lengths of what is actually written.
void PutCommon(THeaderBytes &Out, const TCommonFileHeader &H, qsizetype NameLen, qsizetype ExtraLen,
               quint32 DataLen)
{
    Out.U16(H.VersionNeededToExtract);
    Out.U16(H.GeneralPurposeBitFlag);
    Out.U16(H.CompressionMethod);
    Out.U32(H.LastModFileTimeDate);
    Out.U32(H.Crc32);
    Out.U32(DataLen);
    Out.U32(H.UncompressedSize);
    Out.U16(quint16(NameLen));
    Out.U16(quint16(ExtraLen));
}

} // namespace

QByteArray EncodeLocalRecord(const TLocalFile &Local, quint32 DataLength)
{
    THeaderBytes h(30 + Local.filename.size() + Local.extrafield.size());
    h.U32(LocalSignature);
    PutCommon(h, Local.CommonFileHeader, Local.filename.size(), Local.extrafield.size(),
              DataLength);
    h.Bytes(Local.filename);
    h.Bytes(Local.extrafield);
    return h.Take();
}

QByteArray EncodeCentralRecord(const TFileHeader &Central, quint32 DataLength)
{
    const TFileHeader &c = Central;
    THeaderBytes h(46 + c.filename.size() + c.extrafield.size() + c.fileComment.size());
    h.U32(CentralSignature);
    h.U16(c.VersionMadeBy);
    PutCommon(h, c.CommonFileHeader, c.filename.size(), c.extrafield.size(), DataLength);
    h.U16(quint16(c.fileComment.size()));
    h.U16(c.DiskNumberStart);
    h.U16(c.InternalFileAttributes);
    h.U32(c.ExternalFileAttributes);
    h.U32(c.RelativeOffsetOfLocalHeader);
    h.Bytes(c.filename);
    h.Bytes(c.extrafield);
    h.Bytes(c.fileComment);
    return h.Take();
}

TEndOfCentralDir EndRecordOf(int Count, quint64 CentralStart, quint64 CentralSize,
                             const QByteArray &Comment)
{
    TEndOfCentralDir e;
    e.TotalNumberOfEntriesOnThisDisk = quint16(Count);
    e.TotalNumberOfEntries = quint16(Count);
    e.SizeOfTheCentralDirectory = quint32(CentralSize);
    e.OffsetOfStartOfCentralDirectory = quint32(CentralStart);
    e.ZipfileCommentLength = quint16(Comment.size());
    return e;
}

QByteArray EncodeEndRecord(const TEndOfCentralDir &End, const QByteArray &Comment)
{
    THeaderBytes h(22 + Comment.size());
    h.U32(EndSignature);
    h.U16(End.NumberOfThisDisk);
    h.U16(End.NumberOfTheDiskWithTheStart);
    h.U16(End.TotalNumberOfEntriesOnThisDisk);
    h.U16(End.TotalNumberOfEntries);
    h.U32(End.SizeOfTheCentralDirectory);
    h.U32(End.OffsetOfStartOfCentralDirectory);
    h.U16(End.ZipfileCommentLength);
    h.Bytes(Comment);
    return h.Take();
}

// The container's entries: building, renaming, stamping and looking them up, the
// deflate of their content through libdeflate and the inflate through zlib.
#include "zip/zip_file.h"

#include "zip/dos_time.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace ZipFormat;

namespace
{

// Spare room kept after deflated data: the AES header (16-byte salt, 2-byte
// verifier) and the 10-byte code, so that encrypting in place needs no new buffer.
constexpr qsizetype AesRoom = 28;
constexpr quint64 Max32 = 0xFFFFFFFFull;
constexpr int DeflateLevel = 6;

void CheckNameLength(const QByteArray &Name)
{
    if (Name.size() > TZipFile::MaxNameLength)
        throw EZipFileError(QStringLiteral("The entry name \"%1...\" is longer than 65,535 bytes.")
                                .arg(QString::fromUtf8(Name.left(60))));
}

QString EntryLabel(const QByteArray &Name)
{
    return QString::fromUtf8(Name);
}

// Extra fields (APPNOTE 4.5) that describe the old content and would lie about the
// new one: the times of other tools (extended timestamp 0x5455, NTFS 0x000A, the old
// Info-ZIP Unix field 0x5855), which every tool prefers to the MS-DOS stamp, and an
// AES field (0x9901), which the new content brings itself when it is encrypted.
bool DescribesOldContent(quint16 Id)
{
    return Id == ExtraTimestamp || Id == ExtraNtfsTimes || Id == ExtraUnixOld || Id == ExtraAes;
}

// Extra without the fields of old content; a tail that does not parse as fields is
// kept as it is.
QByteArray WithoutOldContentFields(const QByteArray &Extra)
{
    QByteArray kept;
    qsizetype p = 0;
    while (p + 4 <= Extra.size()) {
        const quint16 id = qFromLittleEndian<quint16>(Extra.constData() + p);
        const qsizetype size = qFromLittleEndian<quint16>(Extra.constData() + p + 2);
        if (p + 4 + size > Extra.size())
            break;
        if (!DescribesOldContent(id))
            kept.append(Extra.mid(p, 4 + size));
        p += 4 + size;
    }
    kept.append(Extra.mid(p));
    return kept;
}

QString TooLargeContent()
{
    return QStringLiteral(
        "Content of 4 GiB or more cannot be stored in a ZIP archive without ZIP64.");
}

struct TCompressorFree {
    void operator()(libdeflate_compressor *C) const { libdeflate_free_compressor(C); }
};

// One compressor per thread, made on first use and kept for the thread's life: its
// tables are large, and making them anew for every entry would cost more than
// compressing a small file.
libdeflate_compressor &ThreadCompressor()
{
    thread_local std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor;
    if (!compressor)
        compressor.reset(libdeflate_alloc_compressor(DeflateLevel));
    if (!compressor)
        throw EZipFileError(QStringLiteral("libdeflate cannot allocate a compressor."));
    return *compressor;
}

// A raw inflate stream (RFC 1951, 15 window bits) that is ended on every way out.
class TInflateStream
{
  public:
    TInflateStream() { FStarted = inflateInit2(&Z, -15) == Z_OK; }
    ~TInflateStream()
    {
        if (FStarted)
            inflateEnd(&Z);
    }
    TInflateStream(const TInflateStream &) = delete;
    TInflateStream &operator=(const TInflateStream &) = delete;
    bool Started() const { return FStarted; }
    z_stream Z{};

  private:
    bool FStarted = false;
};

} // namespace

QByteArray ZipEntryKey(const QByteArray &Name)
{
    QByteArray key = Name;
    for (char &c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return key;
}

quint32 ZipCrc32(const char *Data, qint64 Len)
{
    return Len > 0 ? libdeflate_crc32(0, Data, size_t(Len)) : 0;
}

TZipEntryContent DeflateContent(const QByteArray &Value)
{
    // 0xFFFFFFFF itself would read as the ZIP64 marker.
    if (quint64(Value.size()) >= Max32)
        throw EZipFileError(TooLargeContent());

    TZipEntryContent content;
    content.UncompressedSize = quint32(Value.size());
    if (Value.isEmpty()) {
        // libdeflate writes an empty stored block (5 bytes); the final empty fixed
        // block is 2 bytes and what every earlier archive holds.
        content.CompressedData.reserve(2 + AesRoom);
        content.CompressedData.append("\x03\x00", 2);
        return content;
    }
    libdeflate_compressor &compressor = ThreadCompressor();
    const size_t bound = libdeflate_deflate_compress_bound(&compressor, size_t(Value.size()));
    if (bound >= Max32) {
        // Content within a few MiB of 4 GiB: its deflate data might not fit below the
        // limit, and it is refused before a byte of it is read.
        throw EZipFileError(TooLargeContent());
    }
    QByteArray out;
    out.reserve(qsizetype(bound) + AesRoom);
    out.resize(qsizetype(bound));
    // With the bound's room the one call always completes; 0 would mean it did not.
    const size_t raw = libdeflate_deflate_compress(&compressor, Value.constData(),
                                                   size_t(Value.size()), out.data(), bound);
    if (raw == 0)
        throw EZipFileError(QStringLiteral("libdeflate failed to deflate the content."));
    out.resize(qsizetype(raw));
    if (out.capacity() - out.size() > AesRoom + 65536 + out.size() / 8) {
        // Well compressed content: do not keep the bound's room alive with the entry.
        // (Barely compressible content keeps its small surplus rather than being copied.)
        QByteArray compact;
        compact.reserve(out.size() + AesRoom);
        compact.append(out);
        out = std::move(compact);
    }
    content.CompressedData = std::move(out);
    content.Crc32 = ZipCrc32(Value.constData(), Value.size());
    return content;
}

void TZipFile::CheckIndex(int i) const
{
    if (i < 0 || i >= Count())
        throw EZipFileError(QStringLiteral("Index out of range."));
}

quint16 TZipFile::WithNameFlag(quint16 Flags, const QByteArray &Name)
{
    const bool utf8 = std::any_of(Name.begin(), Name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    return utf8 ? quint16(Flags | FlagUtf8Name) : quint16(Flags & ~FlagUtf8Name);
}

void TZipFile::AddFile(const QByteArray &Name, quint32 FAttribute)
{
    CheckNameLength(Name);
    TLocalFile local;
    TCommonFileHeader &h = local.CommonFileHeader;
    h.GeneralPurposeBitFlag = WithNameFlag(0, Name);
    h.LastModFileTimeDate = CurrentDosStamp();
    h.FilenameLength = quint16(Name.size());
    local.filename = Name;

    TFileHeader central;
    central.CommonFileHeader = h;
    central.ExternalFileAttributes = FAttribute;
    central.filename = Name;

    Files.push_back(std::move(local));
    CentralDirectory.push_back(std::move(central));
    if (FNameIndexValid) {
        const QByteArray key = ZipEntryKey(Name);
        if (!FNameIndex.contains(key)) // an earlier equal name stays the one found
            FNameIndex.insert(key, Count() - 1);
    }
}

void TZipFile::SetUncompressed(int i, const QByteArray &Value)
{
    CheckIndex(i);
    SetContent(i, DeflateContent(Value));
}

void TZipFile::SetContent(int i, TZipEntryContent Content)
{
    CheckIndex(i);
    if (quint64(Content.CompressedData.size()) >= Max32)
        throw EZipFileError(QStringLiteral("The stored data of \"%1\" is 4 GiB or more.")
                                .arg(EntryLabel(Files[size_t(i)].filename)));
    if (Content.UncompressedSize >= Max32)
        throw EZipFileError(TooLargeContent());
    TLocalFile &local = Files[size_t(i)];
    local.extrafield = WithoutOldContentFields(local.extrafield) + Content.ExtraField;
    TCommonFileHeader &h = local.CommonFileHeader;
    h.VersionNeededToExtract = VersionWritten;
    h.GeneralPurposeBitFlag = WithNameFlag(Content.GeneralPurposeBitFlag, local.filename);
    h.CompressionMethod = Content.CompressionMethod;
    h.LastModFileTimeDate = CurrentDosStamp();
    h.Crc32 = Content.Crc32;
    h.CompressedSize = quint32(Content.CompressedData.size());
    h.UncompressedSize = Content.UncompressedSize;
    h.FilenameLength = quint16(local.filename.size());
    h.ExtraFieldLength = quint16(local.extrafield.size());
    local.CompressedData = std::move(Content.CompressedData);

    TFileHeader &central = CentralDirectory[size_t(i)];
    // The host system and the attributes belong together: Unix modes of another tool's
    // entry stay readable as such.
    const quint16 madeBy = central.VersionMadeBy;
    const quint32 attributes = central.ExternalFileAttributes;
    central = TFileHeader();
    central.CommonFileHeader = h;
    central.VersionMadeBy = madeBy;
    central.ExternalFileAttributes = attributes;
    central.filename = local.filename;
    central.extrafield = local.extrafield;
}

QByteArray TZipFile::GetUncompressed(int i) const
{
    CheckIndex(i);
    const TLocalFile &local = Files[size_t(i)];
    const TCommonFileHeader &h = local.CommonFileHeader;
    const QByteArray &in = local.CompressedData;
    const qsizetype want = qsizetype(h.UncompressedSize);
    const auto crcError = [&] {
        return EZipFileCRCError(
            QStringLiteral("CRC Error in \"%1\".").arg(EntryLabel(local.filename)));
    };

    QByteArray out;
    if (h.CompressionMethod == MethodStored) {
        out = in;
    } else if (h.CompressionMethod == MethodDeflate) {
        TInflateStream stream;
        if (!stream.Started())
            throw EZipFileError(QStringLiteral("zlib cannot start an inflate stream."));
        z_stream &zs = stream.Z;
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        zs.avail_in = uInt(in.size());
        // Grow the output as it comes rather than trusting the header's size at once.
        out.resize(std::min<qsizetype>(want, std::max<qsizetype>(65536, 4 * in.size())));
        int rc = Z_OK;
        while (qsizetype(zs.total_out) < want) {
            if (qsizetype(zs.total_out) == out.size())
                out.resize(std::min<qsizetype>(want, 2 * out.size()));
            zs.next_out = reinterpret_cast<Bytef *>(out.data()) + zs.total_out;
            zs.avail_out = uInt(out.size() - qsizetype(zs.total_out));
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK)
                break;
        }
        const qsizetype produced = qsizetype(zs.total_out);
        if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
            throw EZipFileError(
                QStringLiteral("Data error in \"%1\": %2")
                    .arg(EntryLabel(local.filename),
                         QString::fromLatin1(zs.msg ? zs.msg : "invalid deflate data")));
        out.resize(produced);
    } else {
        throw EZipFileError(
            QStringLiteral("\"%1\" uses compression method %2, which cannot be read "
                           "without its password or is not supported.")
                .arg(EntryLabel(local.filename))
                .arg(h.CompressionMethod));
    }
    // Data cut short is an error even when the CRC happens to be 0.
    if (out.size() != want || ZipCrc32(out.constData(), out.size()) != h.Crc32)
        throw crcError();
    return out;
}

QByteArray TZipFile::GetName(int i) const
{
    CheckIndex(i);
    return Files[size_t(i)].filename;
}

void TZipFile::SetName(int i, const QByteArray &Value)
{
    CheckIndex(i);
    CheckNameLength(Value);
    for (auto *pair :
         {&Files[size_t(i)].CommonFileHeader, &CentralDirectory[size_t(i)].CommonFileHeader}) {
        pair->FilenameLength = quint16(Value.size());
        pair->GeneralPurposeBitFlag = WithNameFlag(pair->GeneralPurposeBitFlag, Value);
    }
    Files[size_t(i)].filename = Value;
    CentralDirectory[size_t(i)].filename = Value;
    InvalidateNameIndex();
}

void TZipFile::SetUnixMode(int i, quint32 Mode)
{
    CheckIndex(i);
    TFileHeader &central = CentralDirectory[size_t(i)];
    central.VersionMadeBy = quint16((HostUnix << 8) | (central.VersionMadeBy & 0xFF));
    central.ExternalFileAttributes = (Mode & 0xFFFF) << 16;
}

QDateTime TZipFile::GetDateTime(int i) const
{
    CheckIndex(i);
    return DosStampToDateTime(Files[size_t(i)].CommonFileHeader.LastModFileTimeDate);
}

void TZipFile::SetDateTime(int i, const QDateTime &Value)
{
    CheckIndex(i);
    Files[size_t(i)].CommonFileHeader.LastModFileTimeDate = DateTimeToDosStamp(Value);
}

void TZipFile::SetModStamp(int i, quint32 DosStamp)
{
    CheckIndex(i);
    Files[size_t(i)].CommonFileHeader.LastModFileTimeDate = DosStamp;
    CentralDirectory[size_t(i)].CommonFileHeader.LastModFileTimeDate = DosStamp;
}

int TZipFile::FindEntry(const QByteArray &Name) const
{
    if (!FNameIndexValid) {
        FNameIndex.clear();
        FNameIndex.reserve(Count());
        for (int i = 0; i < Count(); ++i) {
            const QByteArray key = ZipEntryKey(Files[size_t(i)].filename);
            if (!FNameIndex.contains(key))
                FNameIndex.insert(key, i);
        }
        FNameIndexValid = true;
    }
    const auto it = FNameIndex.constFind(ZipEntryKey(Name));
    if (it == FNameIndex.constEnd() || it.value() >= Count())
        return -1;
    return it.value();
}

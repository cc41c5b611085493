// The directory's entries: building, stamping and looking them up, and the deflate of
// their content through libdeflate.
#include "zip/zip_file.h"

#include "zip/dos_time.h"
#include "zip/extra_fields.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <memory>

using namespace ZipFormat;

namespace
{

// Spare room kept after deflated data: the AES header (16-byte salt, 2-byte
// verifier) and the 10-byte code, so that encrypting in place needs no new buffer.
constexpr qsizetype AesRoom = 28;
constexpr quint64 Max32 = 0xFFFFFFFFull;
// The entry count up to which the directory's records grow eightfold, not twofold.
constexpr size_t LargeStepsUpTo = size_t(1) << 18;

void CheckNameLength(const QByteArray &Name)
{
    if (Name.size() > TZipDirectory::MaxNameLength)
        throw EZipFileError(QStringLiteral("The entry name \"%1...\" is longer than 65,535 bytes.")
                                .arg(QString::fromUtf8(Name.left(60))));
}

QString TooLargeContent()
{
    return QStringLiteral("Content of 4 GiB or more is compressed as a stream, not in memory.");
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

} // namespace

QByteArray ZipEntryKey(const QByteArray &Name)
{
    QByteArray key = Name;
    key.replace('\\', '/');
    return key;
}

bool IsUnsafeEntryName(const QByteArray &Name)
{
    const QByteArray name = ZipEntryKey(Name);
    if (name.startsWith('/'))
        return true;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        return true;
    for (qsizetype start = 0; start <= name.size();) {
        qsizetype end = name.indexOf('/', start);
        if (end < 0)
            end = name.size();
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return true;
        start = end + 1;
    }
    return false;
}

quint32 ZipCrc32(const char *Data, qint64 Len)
{
    return Len > 0 ? libdeflate_crc32(0, Data, size_t(Len)) : 0;
}

TZipEntryContent DeflateContent(const QByteArray &Value)
{
    // Content this large is read and compressed piece by piece (entry_encoder.h); a
    // second copy of it in memory is never made.
    if (quint64(Value.size()) >= Max32)
        throw EZipFileError(TooLargeContent());

    TZipEntryContent content;
    content.UncompressedSize = quint64(Value.size());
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
        // Content within a few MiB of 4 GiB: refused before a byte of it is read, like
        // larger content.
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

void TZipDirectory::CheckIndex(int i) const
{
    if (i < 0 || i >= Count())
        throw EZipFileError(QStringLiteral("Index out of range."));
}

quint16 TZipDirectory::WithNameFlag(quint16 Flags, const QByteArray &Name)
{
    const bool utf8 = std::any_of(Name.begin(), Name.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    return utf8 ? quint16(Flags | FlagUtf8Name) : quint16(Flags & ~FlagUtf8Name);
}

void TZipDirectory::AddFile(const QByteArray &Name, quint32 FAttribute)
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

    // Archives of tens of thousands of small files are built one entry at a time, and
    // each step of growth moves every record into memory touched for the first time:
    // the records grow in large steps while that is cheap. Room not yet used is never
    // touched, so it costs no memory.
    const auto grow = [](auto &Records) {
        const size_t n = Records.size();
        if (n == Records.capacity())
            Records.reserve(std::max(size_t(64), std::min(n * 8, std::max(n * 2, LargeStepsUpTo))));
    };
    grow(Files);
    grow(CentralDirectory);
    Files.push_back(std::move(local));
    CentralDirectory.push_back(std::move(central));
    if (FNameIndexValid)
        IndexEntry(ZipEntryKey(Name), Count() - 1);
}

void TZipDirectory::RemoveEntry(int i)
{
    CheckIndex(i);
    Files.erase(Files.begin() + i);
    CentralDirectory.erase(CentralDirectory.begin() + i);
    InvalidateNameIndex();
}

void TZipDirectory::SetContent(int i, TZipEntryContent Content)
{
    CheckIndex(i);
    TLocalFile &local = Files[size_t(i)];
    local.extrafield = ExtraFields::WithoutOldContentFields(local.extrafield) + Content.ExtraField;
    TCommonFileHeader &h = local.CommonFileHeader;
    h.VersionNeededToExtract = VersionWritten;
    h.GeneralPurposeBitFlag = WithNameFlag(Content.GeneralPurposeBitFlag, local.filename);
    h.CompressionMethod = Content.CompressionMethod;
    h.LastModFileTimeDate = CurrentDosStamp();
    h.Crc32 = Content.Crc32;
    h.CompressedSize = quint64(Content.CompressedData.size());
    h.UncompressedSize = Content.UncompressedSize;
    h.FilenameLength = quint16(local.filename.size());
    h.ExtraFieldLength = quint16(local.extrafield.size());
    local.Zip64Fields = 0;
    local.CompressedData = std::move(Content.CompressedData);
    local.DataDescriptor.clear();

    TFileHeader &central = CentralDirectory[size_t(i)];
    // The host system and the attributes belong together: Unix modes of another tool's
    // entry stay readable as such. The central record takes the local one's name and
    // fields, but where another tool wrote the name in two forms (a Unicode path field
    // beside a name in a legacy code page) each record keeps its own.
    TFileHeader fresh;
    fresh.VersionMadeBy = central.VersionMadeBy;
    fresh.ExternalFileAttributes = central.ExternalFileAttributes;
    if (central.filename == local.filename) {
        fresh.filename = local.filename;
        fresh.extrafield = local.extrafield;
    } else {
        fresh.filename = std::move(central.filename);
        fresh.extrafield =
            ExtraFields::WithoutOldContentFields(central.extrafield) + Content.ExtraField;
    }
    fresh.CommonFileHeader = h;
    fresh.CommonFileHeader.GeneralPurposeBitFlag =
        WithNameFlag(Content.GeneralPurposeBitFlag, fresh.filename);
    fresh.CommonFileHeader.FilenameLength = quint16(fresh.filename.size());
    fresh.CommonFileHeader.ExtraFieldLength = quint16(fresh.extrafield.size());
    central = std::move(fresh);
}

void TZipDirectory::SetUnixMode(int i, quint32 Mode)
{
    CheckIndex(i);
    TFileHeader &central = CentralDirectory[size_t(i)];
    central.VersionMadeBy = quint16((HostUnix << 8) | (central.VersionMadeBy & 0xFF));
    central.ExternalFileAttributes = (Mode & 0xFFFF) << 16;
}

void TZipDirectory::SetModStamp(int i, quint32 DosStamp)
{
    CheckIndex(i);
    Files[size_t(i)].CommonFileHeader.LastModFileTimeDate = DosStamp;
    CentralDirectory[size_t(i)].CommonFileHeader.LastModFileTimeDate = DosStamp;
}

QByteArray TZipDirectory::EntryName(int i) const
{
    CheckIndex(i);
    const TFileHeader &c = CentralDirectory[size_t(i)];
    return ExtraFields::UnicodePath(c.filename, c.extrafield).value_or(c.filename);
}

void TZipDirectory::IndexEntry(const QByteArray &Key, int i) const
{
    TNamed &named = FNameIndex[Key];
    if (named.First < 0)
        named.First = i;
    else
        named.More.push_back(i);
}

const TZipDirectory::TNamed *TZipDirectory::EntriesOf(const QByteArray &Name) const
{
    if (!FNameIndexValid) {
        FNameIndex.clear();
        FNameIndex.reserve(Count());
        for (int i = 0; i < Count(); ++i)
            IndexEntry(ZipEntryKey(EntryName(i)), i);
        FNameIndexValid = true;
    }
    const auto it = FNameIndex.constFind(ZipEntryKey(Name));
    return it == FNameIndex.constEnd() ? nullptr : &it.value();
}

int TZipDirectory::FindEntry(const QByteArray &Name) const
{
    const TNamed *named = EntriesOf(Name);
    return named ? named->First : -1;
}

std::vector<int> TZipDirectory::FindEntries(const QByteArray &Name) const
{
    std::vector<int> entries;
    if (const TNamed *named = EntriesOf(Name)) {
        entries.reserve(1 + named->More.size());
        entries.push_back(named->First);
        entries.insert(entries.end(), named->More.begin(), named->More.end());
    }
    return entries;
}

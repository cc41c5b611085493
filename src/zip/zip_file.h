// The records of a ZIP archive as PKWARE's APPNOTE lays them out (local and central
// headers, the end record; ZIP64 where a value does not fit), the directory of an
// archive being written (every entry's records, looked up by name), and the stored
// form of one entry's content. The entries' data is not kept here: the archive a run
// writes streams it to its file (zip_stream.h).
//
// Entry names are UTF-8 bytes with "/" between folder parts. General-purpose flag
// bit 11 (UTF-8 name, APPNOTE 4.4.4) is set on an entry whose name holds a byte above
// 0x7F whenever the directory builds or renames the entry, and cleared otherwise.
//
// Errors: every failure throws EZipFileError (zip_error.h) with a UTF-8 message; an
// index outside 0 .. Count() - 1 throws "Index out of range." and changes nothing.
//
// Thread: a directory belongs to one thread at a time and has no shared state.
// DeflateContent and EncryptContent touch no directory and may run on any thread.
#pragma once

#include "zip/zip_format.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <vector>

class TAesEntryKeys;

// The 26 bytes that the local and the central header share, in this order,
// little-endian. The sizes are the sizes themselves: one of 0xFFFFFFFF or more is
// written as that marker with the value in the record's ZIP64 extra field.
struct TCommonFileHeader {
    quint16 VersionNeededToExtract = ZipFormat::VersionWritten;
    quint16 GeneralPurposeBitFlag = 0;
    quint16 CompressionMethod = ZipFormat::MethodDeflate; // or stored, or AES (AE-2)
    quint32 LastModFileTimeDate = 0; // MS-DOS time low 16 bits, date high 16 bits
    quint32 Crc32 = 0;
    quint64 CompressedSize = 0;
    quint64 UncompressedSize = 0;
    quint16 FilenameLength = 0;
    quint16 ExtraFieldLength = 0;
};

// Which values a record keeps in its ZIP64 extra field even where they would fit (an
// entry another tool made ZIP64, or a streamed entry whose size was not known): a bit
// set of these. Values that do not fit always go there.
enum TZip64Field : quint8 {
    zfUncompressed = 1,
    zfCompressed = 2,
    zfOffset = 4,
    zfDisk = 8,
};

// One entry of the local part: its header, name and extra field as written (the
// extra field with any ZIP64 field in it), and, for an entry with flag bit 3, the data
// descriptor that follows its data, as read. CompressedData is held only where a whole
// archive lives in memory (the tests' container) and while an entry is being placed.
struct TLocalFile {
    quint32 LocalFileHeaderSignature = ZipFormat::LocalSignature;
    TCommonFileHeader CommonFileHeader;
    quint8 Zip64Fields = 0; // TZip64Field bits
    QByteArray filename;
    QByteArray extrafield;
    QByteArray CompressedData;
    QByteArray DataDescriptor;
};

// One central directory record. The offset is the offset itself (see the sizes above).
struct TFileHeader {
    quint32 CentralFileHeaderSignature = ZipFormat::CentralSignature;
    quint16 VersionMadeBy = ZipFormat::VersionWritten;
    TCommonFileHeader CommonFileHeader;
    quint16 FileCommentLength = 0;
    quint16 DiskNumberStart = 0;
    quint16 InternalFileAttributes = 0;
    quint32 ExternalFileAttributes = 0;
    quint64 RelativeOffsetOfLocalHeader = 0;
    quint8 Zip64Fields = 0; // TZip64Field bits
    QByteArray filename;
    QByteArray extrafield;
    QByteArray fileComment;
};

// The 22-byte end of central directory record as written: a count, size or offset that
// does not fit holds its marker, and the ZIP64 end record before it holds the value.
struct TEndOfCentralDir {
    quint32 EndOfCentralDirSignature = ZipFormat::EndSignature;
    quint16 NumberOfThisDisk = 0;
    quint16 NumberOfTheDiskWithTheStart = 0;
    quint16 TotalNumberOfEntriesOnThisDisk = 0;
    quint16 TotalNumberOfEntries = 0;
    quint32 SizeOfTheCentralDirectory = 0;
    quint32 OffsetOfStartOfCentralDirectory = 0;
    quint16 ZipfileCommentLength = 0;
};

// One entry's stored form, made apart from any archive, so that reading, compressing
// and encrypting a file can run on another thread while the archive keeps its order.
struct TZipEntryContent {
    QByteArray CompressedData;
    quint32 Crc32 = 0;
    quint64 UncompressedSize = 0;
    quint16 CompressionMethod = ZipFormat::MethodDeflate; // AES once encrypted
    quint16 GeneralPurposeBitFlag = 0;                    // bit 11 is the directory's business
    QByteArray ExtraField;                                // empty: the entry keeps its extra field
};

// Raw deflate (RFC 1951) of Value by libdeflate at level 6, with the CRC-32 and size of
// Value. Any valid deflate stream serves every reader, so the bytes need not equal
// zlib's. Empty Value gives the two bytes 0x03 0x00 (a final empty fixed block) and
// CRC 0. The data keeps spare capacity for the AES header and code, so that
// EncryptContent does not move it again. Each calling thread keeps one compressor for
// its life (made on first use).
// Throws EZipFileError when Value is 4 GiB or more (content that large is compressed as
// a stream, never whole in memory: entry_encoder.h), or libdeflate fails.
TZipEntryContent DeflateContent(const QByteArray &Value);

// CRC-32 of the ZIP format (libdeflate's), for data of any length.
quint32 ZipCrc32(const char *Data, qint64 Len);

// The key under which an archive finds an entry by name: the name with "\" turned into
// "/", and nothing else changed. Names that differ in letter case are different files
// on Linux, so they are different entries too.
QByteArray ZipEntryKey(const QByteArray &Name);

// Whether extracting an entry of this name as other tools do could write outside the
// folder it is extracted into: after "\" is turned into "/", the name is absolute
// (begins with "/"), begins with a drive letter ("C:"), or has a part that is "..".
bool IsUnsafeEntryName(const QByteArray &Name);

class TZipDirectory
{
  public:
    static constexpr qint64 MaxNameLength = 65535;

    // Files[i] and CentralDirectory[i] describe the same entry. Change names only
    // through AddFile (and RemoveEntry), so that FindEntry stays right.
    std::vector<TLocalFile> Files;
    std::vector<TFileHeader> CentralDirectory;
    TEndOfCentralDir EndOfCentralDirectory; // describes the last save or load
    QByteArray ZipFileComment;              // kept from a loaded archive
    QByteArray Preamble;                    // bytes before the first entry of a loaded
                                            // archive (a self-extractor stub); written first
    // Zero bytes that followed the loaded archive's end record (padding to whole blocks,
    // as some writers leave it). They are not written back.
    qint64 ZeroPadding = 0;

    int Count() const { return int(Files.size()); }

    // Appends an empty deflated entry stamped with the current local time; its index
    // is Count() - 1. Equal names are allowed. Throws when Name is longer than 65,535
    // bytes (nothing added).
    void AddFile(const QByteArray &Name, quint32 FAttribute);

    // Removes entry i from both records.
    void RemoveEntry(int i);

    // Places prepared content in entry i: version 20, method, flags (bit 11 by name),
    // CRC and sizes from Content, the current local time. Keeps the name, the host
    // system ("version made by", high byte), the external attributes and the extra
    // fields, except those that describe the old content (times 0x5455, 0x000A, 0x5855;
    // AES 0x9901; ZIP64 0x0001); Content.ExtraField (the AES field) is appended to the
    // kept ones. The central record takes the local one's name and extra field, unless
    // its name differs (a Unicode path field makes them one): then it keeps its own.
    // Empties the comment and drops a data descriptor.
    void SetContent(int i, TZipEntryContent Content);

    // Records a Unix file mode (type and permission bits of st_mode) for entry i the
    // way Unix ZIP tools do (APPNOTE 4.4.2, 4.4.15): host system 3 in the high byte of
    // "version made by", the mode in the high 16 bits of the external attributes.
    static constexpr quint16 HostUnix = 3;
    void SetUnixMode(int i, quint32 Mode);

    // Writes DosStamp into LastModFileTimeDate of both records.
    void SetModStamp(int i, quint32 DosStamp);

    // The name other tools show for entry i: the UTF-8 name of the central record's
    // Unicode path field (0x7075, APPNOTE 4.6.9) when that field still belongs to the
    // record's name (its CRC matches), otherwise the central record's name.
    QByteArray EntryName(int i) const;

    // Index of the first entry whose EntryName has the ZipEntryKey of Name; -1 when
    // there is none. FindEntries gives every such entry, in order.
    int FindEntry(const QByteArray &Name) const;
    std::vector<int> FindEntries(const QByteArray &Name) const;

  protected:
    void CheckIndex(int i) const;
    // Bit 11 of Name (UTF-8 name) set into Flags or cleared from it.
    static quint16 WithNameFlag(quint16 Flags, const QByteArray &Name);
    void InvalidateNameIndex() { FNameIndexValid = false; }

  private:
    // The entries of one name key: nearly always one, so the rest live apart and a
    // directory of many entries makes no list per name.
    struct TNamed {
        int First = -1;
        std::vector<int> More; // later entries of the same key, in order
    };
    const TNamed *EntriesOf(const QByteArray &Name) const;
    void IndexEntry(const QByteArray &Key, int i) const;

    mutable QHash<QByteArray, TNamed> FNameIndex;
    mutable bool FNameIndexValid = false;
};

// Encrypts prepared content in place (AE-2, AES-256): salt, verifier, encrypted data
// and code; method 99, flag bit 0, CRC 0, the 11-byte AES extra field. False leaves
// Content as it was (a password longer than 128 bytes, content that is not plain
// deflated or stored data, libcrypto failing before a byte changed); a throw means its
// data could not be given back.
bool EncryptContent(TZipEntryContent &Content, const QByteArray &Password);
// The same with the next salt and key of Keys (one password for many entries).
bool EncryptContent(TZipEntryContent &Content, TAesEntryKeys &Keys);

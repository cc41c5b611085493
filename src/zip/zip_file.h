// The in-memory ZIP archive: the classic layout of PKWARE's APPNOTE (version 2.0,
// deflate, no ZIP64, no data descriptors, one disk), read whole into memory, changed
// entry by entry, and written anew.
//
// Entry names are UTF-8 bytes with "/" between folder parts. General-purpose flag
// bit 11 (UTF-8 name, APPNOTE 4.4.4) is set on an entry whose name holds a byte above
// 0x7F whenever the container builds or renames the entry, and cleared otherwise.
//
// Errors: every failure throws EZipFileError (zip_error.h) with a UTF-8 message that
// names the archive file when one is involved; an index outside 0 .. Count() - 1
// throws "Index out of range." and changes nothing.
//
// Thread: a container belongs to one thread at a time and has no shared state.
// DeflateContent and EncryptContent touch no container and may run on any thread.
#pragma once

#include "zip/zip_format.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <vector>

class QIODevice;
class TAesEntryKeys;

// The 26 bytes that the local and the central header share, in this order,
// little-endian.
struct TCommonFileHeader {
    quint16 VersionNeededToExtract = ZipFormat::VersionWritten;
    quint16 GeneralPurposeBitFlag = 0;
    quint16 CompressionMethod = ZipFormat::MethodDeflate; // or stored, or AES (AE-2)
    quint32 LastModFileTimeDate = 0; // MS-DOS time low 16 bits, date high 16 bits
    quint32 Crc32 = 0;
    quint32 CompressedSize = 0;
    quint32 UncompressedSize = 0;
    quint16 FilenameLength = 0;
    quint16 ExtraFieldLength = 0;
};

// One entry of the local part: its header, name, extra field and stored data.
struct TLocalFile {
    quint32 LocalFileHeaderSignature = ZipFormat::LocalSignature;
    TCommonFileHeader CommonFileHeader;
    QByteArray filename;
    QByteArray extrafield;
    QByteArray CompressedData;
};

// One central directory record.
struct TFileHeader {
    quint32 CentralFileHeaderSignature = ZipFormat::CentralSignature;
    quint16 VersionMadeBy = ZipFormat::VersionWritten;
    TCommonFileHeader CommonFileHeader;
    quint16 FileCommentLength = 0;
    quint16 DiskNumberStart = 0;
    quint16 InternalFileAttributes = 0;
    quint32 ExternalFileAttributes = 0;
    quint32 RelativeOffsetOfLocalHeader = 0;
    QByteArray filename;
    QByteArray extrafield;
    QByteArray fileComment;
};

// The 22-byte end of central directory record.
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
    quint32 UncompressedSize = 0;
    quint16 CompressionMethod = ZipFormat::MethodDeflate; // AES once encrypted
    quint16 GeneralPurposeBitFlag = 0;                    // bit 11 is the container's business
    QByteArray ExtraField;                                // empty: the entry keeps its extra field
};

// Raw deflate (RFC 1951) of Value by libdeflate at level 6, with the CRC-32 and size of
// Value. Any valid deflate stream serves every reader, so the bytes need not equal
// zlib's. Empty Value gives the two bytes 0x03 0x00 (a final empty fixed block) and
// CRC 0. The data keeps spare capacity for the AES header and code, so that
// EncryptContent does not move it again. Each calling thread keeps one compressor for
// its life (made on first use).
// Throws EZipFileError when Value is 4 GiB or more, or libdeflate fails.
TZipEntryContent DeflateContent(const QByteArray &Value);

// CRC-32 of the ZIP format (libdeflate's), for data of any length.
quint32 ZipCrc32(const char *Data, qint64 Len);

class TZipFile
{
  public:
    static constexpr int MaxEntries = 65535;
    static constexpr qint64 MaxNameLength = 65535;
    static constexpr quint64 MaxArchiveSize = 0xFFFFFFFFull;

    TZipFile() = default;
    virtual ~TZipFile() = default;
    TZipFile(const TZipFile &) = default;
    TZipFile(TZipFile &&) = default;
    TZipFile &operator=(const TZipFile &) = default;
    TZipFile &operator=(TZipFile &&) = default;

    // The records, public because the project run reads names and stamps directly.
    // Files[i] and CentralDirectory[i] describe the same entry. Change names only
    // through AddFile and SetName, so that FindEntry stays right.
    std::vector<TLocalFile> Files;
    std::vector<TFileHeader> CentralDirectory;
    TEndOfCentralDir EndOfCentralDirectory; // describes the last save or load
    QByteArray ZipFileComment;              // kept from a loaded archive
    QByteArray Preamble;                    // bytes before the first entry of a loaded
                                            // archive (a self-extractor stub); written first

    int Count() const { return int(Files.size()); }

    // Appends an empty deflated entry stamped with the current local time; its index
    // is Count() - 1. Equal names are allowed. Throws when Name is longer than 65,535
    // bytes (nothing added).
    void AddFile(const QByteArray &Name, quint32 FAttribute);

    // Deflates Value into entry i (see DeflateContent) and rebuilds both records:
    // version 20, method 8, flags 0 (bit 11 by name), current local time, CRC and
    // sizes. Keeps the name, the host system ("version made by", high byte), the
    // external attributes and the extra fields, except those that describe the old
    // content (times 0x5455, 0x000A, 0x5855; AES 0x9901); empties the comment.
    void SetUncompressed(int i, const QByteArray &Value);

    // Places prepared content in entry i like SetUncompressed, taking method, flags,
    // CRC, sizes and data from Content; Content.ExtraField (the AES field) is appended
    // to the kept extra fields in both records. Throws when the data is 4 GiB or more.
    void SetContent(int i, TZipEntryContent Content);

    // Records a Unix file mode (type and permission bits of st_mode) for entry i the
    // way Unix ZIP tools do (APPNOTE 4.4.2, 4.4.15): host system 3 in the high byte of
    // "version made by", the mode in the high 16 bits of the external attributes.
    static constexpr quint16 HostUnix = 3;
    void SetUnixMode(int i, quint32 Mode);

    // Entry i's content: inflated (method 8) or as stored (method 0), checked against
    // its CRC-32. Throws EZipFileCRCError "CRC Error in \"<name>\"." on a mismatch or
    // when fewer bytes come out than the header promises; EZipFileError for data that
    // zlib rejects and for other methods (an AES entry needs its password).
    QByteArray GetUncompressed(int i) const;
    QByteArray GetData(int i) const { return GetUncompressed(i); }
    void SetData(int i, const QByteArray &Value) { SetUncompressed(i, Value); }

    QByteArray GetName(int i) const;
    // Renames entry i in both records (lengths and bit 11 follow). Throws when Value is
    // longer than 65,535 bytes.
    void SetName(int i, const QByteArray &Value);

    // The local record's stamp as local time; throws EZipFileError for an invalid stamp.
    QDateTime GetDateTime(int i) const;
    // Writes the stamp of Value into the local record only; the central record keeps
    // its copy (use SetModStamp to change both).
    void SetDateTime(int i, const QDateTime &Value);
    // Writes DosStamp into LastModFileTimeDate of both records.
    void SetModStamp(int i, quint32 DosStamp);

    // Index of the first entry whose name equals Name when "/" and "\\" count as equal
    // and only A-Z and a-z are folded; -1 when there is none.
    int FindEntry(const QByteArray &Name) const;

    // Reads an archive from the device's current position through its end record and
    // central directory; the end record may be followed by an archive comment (and by
    // zero padding). Data descriptors are folded into the local records (bit 3 cleared).
    // Stored bytes, extra fields, comments and bytes before the first entry are kept.
    // A device with no bytes left loads an empty archive. Throws EZipFileError for
    // anything that is not a classic single-disk archive that can be written back
    // faithfully: no end record, ZIP64, split archives, records that disagree or
    // overlap, lengths beyond the data. On any error the container is unchanged.
    // Never allocates more than the device holds.
    void LoadFromStream(QIODevice &ZipFileStream);
    // As LoadFromStream; errors name FileName. A folder, pipe, socket or device at
    // FileName is refused before it is opened, so nothing waits on it.
    void LoadFromFile(const QString &FileName);

    // Writes the whole archive from the device's current position (offsets count from
    // that position, so the archive is meant to start at 0). Checks every limit first
    // (65,535 entries, names of 65,535 bytes, extra fields and comments of 65,535
    // bytes, an archive under 4 GiB) and throws before writing anything when one is
    // passed. Throws when the device refuses a write. Sets the offsets and the end
    // record.
    void SaveToStream(QIODevice &ZipFileStream);
    // Writes the archive to a temporary file beside FileName, checks every write,
    // syncs the data and only then renames it over FileName (QSaveFile). Any failure
    // (a full disk, for example) throws with FileName and the system's reason, removes
    // the temporary file and leaves the old file exactly as it was. A folder, pipe,
    // socket or device at FileName is refused.
    void SaveToFile(const QString &FileName);

  protected:
    void CheckIndex(int i) const;
    // Bit 11 of Name (UTF-8 name) set into Flags or cleared from it.
    static quint16 WithNameFlag(quint16 Flags, const QByteArray &Name);
    void InvalidateNameIndex() { FNameIndexValid = false; }

  private:
    void CheckLimits(quint64 StartPosition, const QString &Where) const;
    static void RefuseSpecialFile(const QString &FileName, const QString &Where);
    void WriteArchive(QIODevice &Device, const QString &Where);
    void ReadArchive(QIODevice &Device, const QString &Where);

    mutable QHash<QByteArray, int> FNameIndex;
    mutable bool FNameIndexValid = false;
};

// A container with AES-256 entry encryption (WinZip AES, AE-2).
class TZipFileEx : public TZipFile
{
  public:
    // Encrypts entry i's stored data with APassword (AE-2, AES-256): salt, verifier,
    // encrypted data and code; flags 1 (bit 11 by name), method 99, CRC 0, the 11-byte
    // AES extra field in both records, sizes updated. The data is encrypted in place.
    // Returns false and leaves the entry exactly as it was when the password is longer
    // than 128 bytes, when the entry is not a plain deflated or stored entry (already
    // encrypted, for example), or when libcrypto fails after encrypting every byte.
    // Throws "Index out of range.", and EZipFileError when libcrypto failed and the
    // data could not be given back (the entry is then damaged, never "unchanged").
    bool EncryptFile(int i, const QByteArray &APassword);
    // The same with the next salt and key of Keys, for a run that encrypts many entries
    // under one password (aes_keys.h).
    bool EncryptFile(int i, TAesEntryKeys &Keys);
};

// The same for prepared content, in place. False leaves Content as it was; a throw
// means its data could not be given back.
bool EncryptContent(TZipEntryContent &Content, const QByteArray &Password);
// The same with the next salt and key of Keys (one password for many entries).
bool EncryptContent(TZipEntryContent &Content, TAesEntryKeys &Keys);

// The key under which an archive finds an entry by name: "/" and "\" alike, and only
// A to Z folded, so that names differing outside ASCII stay apart.
QByteArray ZipEntryKey(const QByteArray &Name);

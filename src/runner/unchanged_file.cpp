/*
 * Decides whether an archive entry still matches a file on disk, so the file need not be stored
 * again, and whether the file's content equals the entry's. EntryMatchesFile checks only metadata:
 * the kind of encryption, the uncompressed size and, through SameTime, the modification time.
 * SameTime prefers the extended time stamp's seconds and falls back to the MS-DOS stamp.
 * FileHasEntryContent reads the whole file once for its CRC-32 and size. It then compares these
 * with the central record, or, for an AE-2 entry, with DigestZipEntry's read-back of the entry.
 */
#include "runner/unchanged_file.h"

#include "runner/long_path.h"
#include "runner/run_error.h"
#include "zip/dos_time.h"
#include "zip/extra_fields.h"
#include "zip/zip_check.h"
#include "zip/zip_format.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

namespace
{

// The modification time of an extended time stamp field: flags, then the times the
// flags name, modification first (bit 0). The central record's field holds only it.
std::optional<quint32> UnixModTime(const QByteArray &Extra)
{
    const std::optional<QByteArray> field = ExtraFields::Find(Extra, ZipFormat::ExtraTimestamp);
    // Five bytes are needed: the flag byte and four bytes of time. A field without bit 0 carries
    // no modification time, and a shorter one is not read past; both fall back to the MS-DOS
    // stamp.
    if (!field || field->size() < 5 || !((*field)[0] & 1))
        return std::nullopt;
    return qFromLittleEndian<quint32>(field->constData() + 1);
}

bool SameTime(const TFileHeader &Entry, qint64 Seconds)
{
    if (const std::optional<quint32> mtime = UnixModTime(Entry.extrafield))
        // Compared in 32 bits: writers differ on whether the field is signed.
        return quint32(Seconds) == *mtime;
    const quint32 stamp = Entry.CommonFileHeader.LastModFileTimeDate;
    // An exact stamp is tried first; only an odd second also gets a second try with the stamp of
    // the second after it.
    if (UnixTimeToDosStamp(Seconds) == stamp)
        return true;
    // An odd second that another tool rounded up to the next stamp.
    return (Seconds & 1) != 0 && UnixTimeToDosStamp(Seconds + 1) == stamp;
}

} // namespace

bool EntryMatchesFile(const TFileHeader &Entry, qint64 Size, qint64 Seconds, bool Encrypted)
{
    const TCommonFileHeader &header = Entry.CommonFileHeader;
    const bool aes = header.CompressionMethod == ZipFormat::MethodAes;
    const bool encrypted = (header.GeneralPurposeBitFlag & ZipFormat::FlagEncrypted) != 0;
    // A mismatch in encryption fails, and so does any encrypted entry that is not AES, whatever
    // its size and time.
    if (encrypted != Encrypted || (encrypted && !aes))
        return false;
    // A negative Size never matches, which also keeps the quint64 cast from turning it into a huge
    // size.
    return Size >= 0 && header.UncompressedSize == quint64(Size) && SameTime(Entry, Seconds);
}

bool FileHasEntryContent(const QString &FullPath, int ArchiveFd, const TZipDirectory &Directory,
                         const std::vector<TZipEntryPlace> &Places, int Index,
                         const QByteArray &Password)
{
    const auto unreadable = [&] {
        return ERunError(QStringLiteral("Unable to read \"%1\": %2")
                             .arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    };
    const int fd = OpenLongPath(FullPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        throw unreadable();
    TFd owned(fd);
    TEntryDigest file;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried instead of being reported as an error.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw unreadable();
        if (got == 0)
            break;
        // The CRC and the byte count build up over 64 KiB chunks, so the file is never held in
        // memory whole.
        file.Crc32 = quint32(libdeflate_crc32(file.Crc32, buffer, size_t(got)));
        file.Size += quint64(got);
    }

    const TFileHeader &record = Directory.CentralDirectory[size_t(Index)];
    const TCommonFileHeader &entry = record.CommonFileHeader;
    const std::optional<ExtraFields::TAesField> aes = ExtraFields::FindAes(record.extrafield);
    // Only an AES entry with vendor version 2 goes the costly way; every other entry is compared
    // on its stored CRC-32 and size.
    if (entry.CompressionMethod != ZipFormat::MethodAes || !aes || aes->VendorVersion != 2)
        return file == TEntryDigest{entry.Crc32, entry.UncompressedSize};
    // The entry is decrypted and read back from the archive to get a digest comparable with the
    // file's.
    return DigestZipEntry(ArchiveFd, Directory, Places, Index, Password) == file;
}

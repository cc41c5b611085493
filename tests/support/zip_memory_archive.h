// The in-memory ZIP archive, kept for the tests as the oracle that the archive a run
// streams (zip/zip_stream.h) is compared with: a whole archive read into memory,
// changed entry by entry, and written anew in one pass with the same record encoder.
// The same entries written by both give the same bytes; an archive it loads and saves
// keeps every entry it did not change byte for byte.
//
// Errors: EZipFileError with a UTF-8 message that names the archive file when one is
// involved; an index outside 0 .. Count() - 1 throws "Index out of range.".
// Header-only, so that every test program can use it without a library of its own.
// Thread: the test's.
#pragma once

#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/dos_time.h"
#include "zip/extra_fields.h"
#include "zip/zip_error.h"
#include "zip/zip_file.h"
#include "zip/zip_format.h"
#include "zip/zip_reader.h"
#include "zip/zip_records.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

class TZipFile : public TZipDirectory
{
  public:
    // The classic layout's limits: beyond them the ZIP64 forms are written.
    static constexpr int MaxEntries = 65535;
    static constexpr quint64 MaxArchiveSize = 0xFFFFFFFFull;

    // Deflates Value into entry i (DeflateContent, SetContent).
    void SetUncompressed(int i, const QByteArray &Value)
    {
        CheckIndex(i);
        SetContent(i, DeflateContent(Value));
    }
    void SetData(int i, const QByteArray &Value) { SetUncompressed(i, Value); }

    // Entry i's content: inflated (method 8) or as stored (method 0), checked against
    // the CRC-32 and size of its local header (its central record's before a data
    // descriptor). Throws EZipFileCRCError "CRC Error in
    // \"<name>\"." on a mismatch or when fewer bytes come out; EZipFileError for data that
    // zlib rejects and for other methods.
    QByteArray GetUncompressed(int i) const
    {
        CheckIndex(i);
        const TLocalFile &local = Files[size_t(i)];
        // A local header followed by a data descriptor holds no sizes (most often).
        const TCommonFileHeader &h =
            (local.CommonFileHeader.GeneralPurposeBitFlag & ZipFormat::FlagDataDescriptor)
                ? CentralDirectory[size_t(i)].CommonFileHeader
                : local.CommonFileHeader;
        const QByteArray &in = local.CompressedData;
        const qsizetype want = qsizetype(h.UncompressedSize);
        const QString name = QString::fromUtf8(local.filename);
        QByteArray out;
        if (h.CompressionMethod == ZipFormat::MethodStored) {
            out = in;
        } else if (h.CompressionMethod == ZipFormat::MethodDeflate) {
            z_stream zs{};
            if (inflateInit2(&zs, -15) != Z_OK)
                throw EZipFileError(QStringLiteral("zlib cannot start an inflate stream."));
            zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
            zs.avail_in = uInt(in.size());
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
            out.resize(qsizetype(zs.total_out));
            const QString message = QString::fromLatin1(zs.msg ? zs.msg : "invalid deflate data");
            inflateEnd(&zs);
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
                throw EZipFileError(QStringLiteral("Data error in \"%1\": %2").arg(name, message));
        } else {
            throw EZipFileError(QStringLiteral("\"%1\" uses compression method %2, which cannot "
                                               "be read without its password or is not "
                                               "supported.")
                                    .arg(name)
                                    .arg(h.CompressionMethod));
        }
        // Data cut short is an error even when the CRC happens to be 0.
        if (out.size() != want || ZipCrc32(out.constData(), out.size()) != h.Crc32)
            throw EZipFileCRCError(QStringLiteral("CRC Error in \"%1\".").arg(name));
        return out;
    }
    QByteArray GetData(int i) const { return GetUncompressed(i); }

    QByteArray GetName(int i) const
    {
        CheckIndex(i);
        return Files[size_t(i)].filename;
    }
    // Renames entry i in both records (lengths and bit 11 follow).
    void SetName(int i, const QByteArray &Value)
    {
        CheckIndex(i);
        if (Value.size() > MaxNameLength)
            throw EZipFileError(QStringLiteral("The entry name is longer than 65,535 bytes."));
        for (auto *pair :
             {&Files[size_t(i)].CommonFileHeader, &CentralDirectory[size_t(i)].CommonFileHeader}) {
            pair->FilenameLength = quint16(Value.size());
            pair->GeneralPurposeBitFlag = WithNameFlag(pair->GeneralPurposeBitFlag, Value);
        }
        Files[size_t(i)].filename = Value;
        CentralDirectory[size_t(i)].filename = Value;
        InvalidateNameIndex();
    }

    // The local record's stamp; the central record keeps its own in SetDateTime.
    QDateTime GetDateTime(int i) const
    {
        CheckIndex(i);
        return DosStampToDateTime(Files[size_t(i)].CommonFileHeader.LastModFileTimeDate);
    }
    void SetDateTime(int i, const QDateTime &Value)
    {
        CheckIndex(i);
        Files[size_t(i)].CommonFileHeader.LastModFileTimeDate = DateTimeToDosStamp(Value);
    }

    // Reads an archive and its entries' data from the device's current position (see
    // LoadZipDirectory); a sequential device is read whole first. On any error the
    // container is unchanged.
    void LoadFromStream(QIODevice &ZipFileStream)
    {
        ReadArchive(ZipFileStream, QStringLiteral("the ZIP archive"));
    }
    void LoadFromFile(const QString &FileName)
    {
        const QString where = Quoted(FileName);
        RefuseSpecialFile(FileName, where);
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZipFileError(
                QStringLiteral("Cannot open %1: %2").arg(where, file.errorString()));
        ReadArchive(file, where);
    }

    // Writes the whole archive from the device's current position (offsets count from
    // it). Checks the lengths first and throws before writing anything when one is too
    // long; throws when the device refuses a write.
    void SaveToStream(QIODevice &ZipFileStream)
    {
        WriteArchive(ZipFileStream, QStringLiteral("the ZIP archive"));
    }
    // Writes to a temporary file beside FileName, syncs it and renames it over FileName;
    // any failure leaves the old file as it was.
    void SaveToFile(const QString &FileName)
    {
        const QString where = Quoted(FileName);
        CheckLimits(where);
        RefuseSpecialFile(FileName, where);
        QSaveFile file(FileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw EZipFileError(
                QStringLiteral("Cannot create %1: %2").arg(where, file.errorString()));
        WriteArchive(file, where);
        if (::fsync(file.handle()) != 0)
            throw EZipFileError(QStringLiteral("Cannot save %1: %2")
                                    .arg(where, QString::fromLocal8Bit(std::strerror(errno))));
        if (!file.commit())
            throw EZipFileError(
                QStringLiteral("Cannot save %1: %2").arg(where, file.errorString()));
    }

  private:
    static QString Quoted(const QString &FileName)
    {
        return QLatin1Char('"') + FileName + QLatin1Char('"');
    }

    static void RefuseSpecialFile(const QString &FileName, const QString &Where)
    {
        const QFileInfo info(FileName);
        if (info.exists() && !info.isFile())
            throw EZipFileError(QStringLiteral("%1 is %2, not an archive file.")
                                    .arg(Where, info.isDir()
                                                    ? QStringLiteral("a folder")
                                                    : QStringLiteral("a pipe, socket or device")));
    }

    void ReadArchive(QIODevice &Device, const QString &Where)
    {
        if (Device.isSequential()) {
            QByteArray all = Device.readAll();
            QBuffer buffer(&all);
            buffer.open(QIODevice::ReadOnly);
            ReadArchive(buffer, Where);
            return;
        }
        TZipFile loaded;
        const std::vector<TZipEntryPlace> places = LoadZipDirectory(Device, loaded, Where);
        for (size_t i = 0; i < places.size(); ++i) {
            const qint64 length = places[i].DataEnd - places[i].DataStart;
            if (!Device.seek(places[i].DataStart) ||
                (loaded.Files[i].CompressedData = Device.read(length)).size() != length)
                throw EZipFileError(
                    QStringLiteral("Cannot read %1: %2").arg(Where, Device.errorString()));
        }
        *this = std::move(loaded);
    }

    void CheckLimits(const QString &Where) const
    {
        const auto refuse = [&](const QString &Why) {
            throw EZipFileError(QStringLiteral("Cannot save %1: %2").arg(Where, Why));
        };
        if (Files.size() != CentralDirectory.size())
            refuse(QStringLiteral("its local and central records do not match in number."));
        if (ZipFileComment.size() > 0xFFFF)
            refuse(QStringLiteral("its comment is longer than 65,535 bytes."));
        for (size_t i = 0; i < Files.size(); ++i) {
            const TLocalFile &l = Files[i];
            const TFileHeader &c = CentralDirectory[i];
            if (l.filename.size() > 0xFFFF || c.filename.size() > 0xFFFF)
                refuse(
                    QStringLiteral("the name of entry %1 is longer than 65,535 bytes.").arg(i + 1));
            if (l.extrafield.size() + ExtraFields::Zip64Room > 0xFFFF ||
                c.extrafield.size() + ExtraFields::Zip64Room > 0xFFFF ||
                c.fileComment.size() > 0xFFFF)
                refuse(QStringLiteral("the extra field or comment of \"%1\" is too long.")
                           .arg(QString::fromUtf8(l.filename.left(200))));
        }
    }

    void WriteArchive(QIODevice &Device, const QString &Where)
    {
        CheckLimits(Where);
        quint64 position = Device.isSequential() ? 0 : quint64(Device.pos());
        // Records are gathered so that an unbuffered file is not asked for one system
        // call per header; every write is checked.
        QByteArray bytes;
        const auto flush = [&] {
            for (qint64 done = 0; done < bytes.size();) {
                const qint64 n = Device.write(bytes.constData() + done, bytes.size() - done);
                if (n <= 0)
                    throw EZipFileError(
                        QStringLiteral("Cannot write %1: %2").arg(Where, Device.errorString()));
                done += n;
            }
            bytes.clear();
        };
        const auto write = [&](const QByteArray &Bytes) {
            bytes += Bytes;
            position += quint64(Bytes.size());
            if (bytes.size() >= (1 << 20))
                flush();
        };
        write(Preamble);
        for (size_t i = 0; i < Files.size(); ++i) {
            const TLocalFile &l = Files[i];
            CentralDirectory[i].RelativeOffsetOfLocalHeader = position;
            write(EncodeLocalRecord(l, quint64(l.CompressedData.size())));
            write(l.CompressedData);
            write(l.DataDescriptor);
        }
        const quint64 centralStart = position;
        for (size_t i = 0; i < CentralDirectory.size(); ++i)
            write(
                EncodeCentralRecord(CentralDirectory[i], quint64(Files[i].CompressedData.size())));
        const quint64 count = quint64(Count()), centralSize = position - centralStart;
        EndOfCentralDirectory = EndRecordOf(count, centralStart, centralSize, ZipFileComment);
        write(EncodeArchiveEnd(EndOfCentralDirectory, count, centralStart, centralSize,
                               ZipFileComment));
        flush();
    }
};

// A container with AES-256 entry encryption (WinZip AES, AE-2).
class TZipFileEx : public TZipFile
{
  public:
    // Encrypts entry i's stored data (EncryptContent): flags 1 (bit 11 by name), method
    // 99, CRC 0, the 11-byte AES extra field in both records. False leaves the entry as
    // it was (a password longer than 128 bytes, an entry that is not plain deflated or
    // stored data, libcrypto failing).
    bool EncryptFile(int i, const QByteArray &APassword)
    {
        CheckIndex(i);
        if (APassword.size() > FileCipher::PasswordMax)
            return false;
        TAesEntryKeys keys(APassword);
        return EncryptFile(i, keys);
    }
    bool EncryptFile(int i, TAesEntryKeys &Keys)
    {
        CheckIndex(i);
        TLocalFile &local = Files[size_t(i)];
        TFileHeader &central = CentralDirectory[size_t(i)];
        TZipEntryContent content;
        content.CompressionMethod = local.CommonFileHeader.CompressionMethod;
        content.GeneralPurposeBitFlag = local.CommonFileHeader.GeneralPurposeBitFlag;
        content.CompressedData = std::move(local.CompressedData);
        const bool done = EncryptContent(content, Keys);
        local.CompressedData = std::move(content.CompressedData);
        if (!done)
            return false;
        for (TCommonFileHeader *h : {&local.CommonFileHeader, &central.CommonFileHeader}) {
            h->GeneralPurposeBitFlag = WithNameFlag(content.GeneralPurposeBitFlag, local.filename);
            h->CompressionMethod = content.CompressionMethod;
            h->Crc32 = 0;
            h->CompressedSize = quint64(local.CompressedData.size());
            h->ExtraFieldLength = quint16(content.ExtraField.size());
        }
        local.extrafield = content.ExtraField;
        central.extrafield = content.ExtraField;
        return true;
    }
};

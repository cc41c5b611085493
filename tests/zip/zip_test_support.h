// Helpers shared by the ZIP engine tests (and the runs that check their archives):
// archives in memory, little-endian field reads, reading AES entries back, and running
// the peer ZIP tools that judge whole archives.
#pragma once

#include "support/zip_memory_archive.h"
#include "zip/aes_entry.h"
#include "zip/chunk_deflate.h"
#include "zip/zip_reader.h"
#include "zip/zip_stream.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

#include <zlib.h>

namespace ZipTest
{

// The DOS time (2025-04-12 12:00) of entries whose time does not matter to a test.
inline constexpr quint32 Stamp = 0x5A8C6000;

inline QByteArray RandomBytes(qsizetype Size, quint32 Seed = 1)
{
    QByteArray b(Size, Qt::Uninitialized);
    QRandomGenerator rng(Seed);
    for (char &c : b)
        c = char(rng.bounded(256));
    return b;
}

// Text that deflates well but not trivially, Size bytes long.
inline QByteArray LogText(qsizetype Size)
{
    QByteArray b;
    b.reserve(Size + 64);
    for (int line = 0; b.size() < Size; ++line)
        b += "line " + QByteArray::number(line) + " of a log that goes on and on\n";
    b.truncate(Size);
    return b;
}

// Large entries are deflated in chunks of SmallChunk bytes while one of these lives, so
// that small data crosses chunk boundaries.
inline constexpr qint64 SmallChunk = 4096;
class TSmallChunks
{
  public:
    TSmallChunks() { SetDeflateChunkSize(SmallChunk); }
    ~TSmallChunks() { SetDeflateChunkSize(0); }
    TSmallChunks(const TSmallChunks &) = delete;
    TSmallChunks &operator=(const TSmallChunks &) = delete;
};

// Contents at the edges of SmallChunk-byte chunks, each with a name that can serve as
// an entry's or a file's.
inline QList<QPair<QByteArray, QByteArray>> ChunkEdgeContents()
{
    QByteArray text;
    for (int line = 0; text.size() < 9 * SmallChunk; ++line)
        text += "line " + QByteArray::number(line) + " of a build log that goes on\n";
    const QByteArray noise = RandomBytes(6 * SmallChunk, 17);
    return {
        {"empty", ""},
        {"one-byte", "x"},
        {"chunk-less-one", text.left(SmallChunk - 1)},
        {"one-chunk", text.left(SmallChunk)},
        {"chunk-and-one", text.left(SmallChunk + 1)},
        {"text-over-chunks", text.left(7 * SmallChunk + 123)},
        // Stored blocks: deflate cannot shrink it.
        {"noise-over-chunks", noise.left(5 * SmallChunk + 7)},
        {"exactly-three-noise-chunks", noise.left(3 * SmallChunk)},
        // Each chunk deflates to a handful of bytes.
        {"one-repeated-byte", QByteArray(9 * SmallChunk + 5, 'a')},
        {"noise-then-text", noise.left(2 * SmallChunk + 100) + text.left(3 * SmallChunk)},
    };
}

// Writes Data as a streamed entry (TZipStreamWriter::PutStreamed) from memory.
inline void PutStreamedBytes(TZipStreamWriter &Writer, const QByteArray &Name,
                             const QByteArray &Data, TAesEntryKeys *Keys, quint32 Stamp,
                             quint32 Mode, int Threads = 1)
{
    QByteArray copy = Data;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    Writer.PutStreamed(Name, source, Data.size(), "source file", Keys, Stamp, Mode, Threads);
}

inline QByteArray SaveToBytes(TZipFile &Zip)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Zip.SaveToStream(buffer);
    return bytes;
}

inline void LoadFromBytes(TZipFile &Zip, const QByteArray &Bytes)
{
    QByteArray copy = Bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    Zip.LoadFromStream(buffer);
}

inline quint16 U16(const QByteArray &B, qsizetype At)
{
    return qFromLittleEndian<quint16>(B.constData() + At);
}
inline quint32 U32(const QByteArray &B, qsizetype At)
{
    return qFromLittleEndian<quint32>(B.constData() + At);
}
inline void PutU16(QByteArray &B, qsizetype At, quint16 V)
{
    qToLittleEndian<quint16>(V, B.data() + At);
}
inline void PutU32(QByteArray &B, qsizetype At, quint32 V)
{
    qToLittleEndian<quint32>(V, B.data() + At);
}

// An archive with one deflated entry per (name, content) pair.
inline TZipFileEx MakeArchive(const QList<QPair<QByteArray, QByteArray>> &Entries)
{
    TZipFileEx zip;
    for (const auto &e : Entries) {
        zip.AddFile(e.first, 0);
        zip.SetUncompressed(zip.Count() - 1, e.second);
    }
    return zip;
}

// Decrypts the stored data of an AES entry with the tree's decrypting side; the
// compressed data on success, nothing when the password or the authentication code
// does not match.
inline std::optional<QByteArray> Decrypt(const QByteArray &Stored, const QByteArray &Password)
{
    QByteArray source = Stored, plain;
    QBuffer in(&source), out(&plain);
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    TEncryption crypt(Password, AesEntry::BufferSize, AesEntry::KeyModeAes256);
    if (!crypt.DecryptStream(in, &out, Stored.size()))
        return std::nullopt;
    return plain;
}

// Raw deflate data inflated; nothing when zlib refuses it.
inline std::optional<QByteArray> Inflate(const QByteArray &Deflated)
{
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray plain;
    char chunk[65536];
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Deflated.constData()));
    z.avail_in = uInt(Deflated.size());
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        plain.append(chunk, qsizetype(sizeof chunk - z.avail_out));
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? std::optional<QByteArray>(plain) : std::nullopt;
}

// The content of entry I of an archive whose entries are AES-encrypted: decrypted, then
// inflated when the AES field names deflate as the real method.
inline std::optional<QByteArray> AesContent(const TZipFile &Zip, int I, const QByteArray &Password)
{
    const TLocalFile &local = Zip.Files[size_t(I)];
    const std::optional<QByteArray> data = Decrypt(local.CompressedData, Password);
    const QByteArray &extra = local.extrafield;
    for (qsizetype at = 0; data && at + 4 <= extra.size(); at += 4 + U16(extra, at + 2)) {
        // The AES field: version (2), "AE" (2), strength (1), real method (2).
        if (U16(extra, at) == 0x9901 && U16(extra, at + 2) >= 7 && at + 11 <= extra.size())
            return U16(extra, at + 9) == 8 ? Inflate(*data) : data;
    }
    return std::nullopt;
}

// The bytes of each entry of the archive at Path (local header, data, data descriptor),
// in the order of its central directory.
inline std::vector<QByteArray> EntryBytes(const QString &Path)
{
    QFile file(Path);
    std::vector<QByteArray> entries;
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << Path.toStdString();
        return entries;
    }
    TZipDirectory directory;
    for (const TZipEntryPlace &p : LoadZipDirectory(file, directory, Path)) {
        file.seek(p.Start);
        entries.push_back(file.read(p.End - p.Start));
    }
    return entries;
}

// Whether the entries' bytes of the archive at Path lie in the order of its central
// directory, each right after the one before (the first right after the preamble), so
// that a reader going through the file sees what the directory lists.
inline bool InDirectoryOrder(const QString &Path)
{
    QFile file(Path);
    TZipDirectory directory;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 end = -1;
    for (const TZipEntryPlace &p : LoadZipDirectory(file, directory, Path)) {
        if (p.Start != (end < 0 ? directory.Preamble.size() : end))
            return false;
        end = p.End;
    }
    return true;
}

struct TToolResult {
    int ExitCode = -1;
    QString Output; // standard output and error together
};

// Runs a peer tool; the test fails (never skips) when the tool is not installed.
inline TToolResult RunTool(const QString &Program, const QStringList &Args,
                           const QString &WorkDir = QString(),
                           const QByteArray &Input = QByteArray())
{
    TToolResult result;
    const QString path = QStandardPaths::findExecutable(Program);
    if (path.isEmpty()) {
        ADD_FAILURE() << "The peer tool " << Program.toStdString() << " is not installed.";
        return result;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!WorkDir.isEmpty())
        p.setWorkingDirectory(WorkDir);
    p.start(path, Args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << Program.toStdString() << " did not start.";
        return result;
    }
    if (!Input.isEmpty())
        p.write(Input);
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << Program.toStdString() << " did not finish.";
        return result;
    }
    result.Output = QString::fromUtf8(p.readAll());
    result.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return result;
}

} // namespace ZipTest

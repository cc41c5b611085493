#include "runner/prepared_file.h"

#include "runner/long_path.h"
#include "runner/run_error.h"
#include "runner/store_pipeline.h"
#include "zip/aes_keys.h"
#include "zip/dos_time.h"
#include "zip/file_cipher.h"
#include "zip/zip_file.h"
#include "zip/zip_stream.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr qint64 MaxEntrySize = 0xFFFFFFFFLL;

std::atomic<qint64> LargeFileBytes{DefaultLargeFileSize};

// A read buffer of this size or less stays with its thread for the next file: small
// files then cost no allocation to read. Larger ones get a buffer of their own, freed
// after, so that no thread keeps megabytes it used once.
constexpr qsizetype KeptReadBuffer = 256 * 1024;

// All of an open file, read to its end (which may lie past SizeHint if it grows) into
// Data; false with errno set when a read fails. A file larger than an entry can hold is
// read only just past that limit, enough for the caller to see it. One byte more than
// SizeHint is asked for, so a file of the size its stat gave is read in one call: a
// short read that ends exactly there is its end, and any other is read on to the end.
bool ReadWhole(int Fd, qint64 SizeHint, QByteArray &Data)
{
    Data.resize(qsizetype(std::min(SizeHint, MaxEntrySize) + 1));
    qsizetype filled = 0;
    for (;;) {
        if (filled == Data.size()) {
            if (filled > MaxEntrySize)
                break;
            Data.resize(std::min<qsizetype>(filled * 2, MaxEntrySize + 1));
        }
        const ssize_t got = ::read(Fd, Data.data() + filled, size_t(Data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        filled += got;
        if (filled == SizeHint && filled < Data.size())
            break; // the size fstat gave, and the kernel had no more at hand
    }
    Data.truncate(filled);
    return true;
}

// The calling thread's read buffer, or Spare when the file is too large to keep one for.
QByteArray &ReadBuffer(qint64 Size, QByteArray &Spare)
{
    thread_local QByteArray kept;
    return Size < KeptReadBuffer ? kept : Spare;
}

// Frees a kept buffer that a file growing while it was read made large, however the
// read ends.
struct TTrimReadBuffer {
    QByteArray &Data;
    ~TTrimReadBuffer()
    {
        if (Data.capacity() > KeptReadBuffer)
            Data = QByteArray();
    }
};

} // namespace

qint64 LargeFileSize()
{
    return LargeFileBytes.load();
}

void SetLargeFileSize(qint64 Bytes)
{
    LargeFileBytes.store(Bytes);
}

std::optional<TPreparedFile> PrepareSourceFile(const QString &FullPath, const QByteArray &Password,
                                               TAesEntryKeys *Keys, const TZipStreamWriter *Writing,
                                               const TFd *Folder, const QByteArray &Name)
{
    // Opened without waiting (a pipe put in the file's place would block a plain open),
    // and by parts where the path is longer than the system takes at once.
    const int fd =
        Folder ? ::openat(Folder->Get(), Name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)
               : OpenLongPath(FullPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt; // vanished since the listing
        throw ERunError(QStringLiteral("Unable to read \"%1\": %2")
                            .arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // One stat serves type, identity, size, stamp and mode.
    TFd owned(fd);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt; // no longer a file
    if (Writing && Writing->IsTemporaryFile(quint64(st.st_dev), quint64(st.st_ino)))
        return std::nullopt; // the archive being written, under its temporary name
    if (Password.size() > FileCipher::PasswordMax)
        throw ERunError(
            QStringLiteral("Unable to encrypt \"%1\": the password is longer than %2 bytes.")
                .arg(FullPath)
                .arg(FileCipher::PasswordMax));

    TPreparedFile prepared;
    prepared.Stamp = FileStampOf(st);
    // From the system's own record: a time of exactly the epoch is a time (before 1980,
    // so stamp 0), not a missing one.
    prepared.DosStamp = UnixTimeToDosStamp(st.st_mtim.tv_sec);
    prepared.Mode = quint32(st.st_mode);
    if (qint64(st.st_size) >= LargeFileSize()) {
        auto source = std::make_shared<QFile>();
        if (!source->open(owned.Release(), QIODevice::ReadOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw ERunError(
                QStringLiteral("Unable to read \"%1\": %2").arg(FullPath, source->errorString()));
        }
        // Its own keys: a run's keys belong to the thread that prepares, and this file is
        // encrypted by the one that places it.
        prepared.Size = qint64(st.st_size);
        prepared.Source = std::move(source);
        prepared.SourcePath = FullPath;
        if (!Password.isEmpty())
            prepared.Keys = std::make_shared<TAesEntryKeys>(Password);
        return prepared;
    }

    QByteArray spare;
    QByteArray &data = ReadBuffer(qint64(st.st_size), spare);
    const TTrimReadBuffer trim{data};
    if (!ReadWhole(fd, qint64(st.st_size), data))
        throw ERunError(QStringLiteral("Unable to read \"%1\": %2")
                            .arg(FullPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (data.size() > MaxEntrySize) // read whole, as it was small when it was opened
        throw ERunError(
            QStringLiteral("\"%1\" grew to 4 GiB or more while it was read; it was not stored.")
                .arg(FullPath));

    prepared.Size = data.size();
    prepared.Content = std::make_shared<TZipEntryContent>(DeflateContent(data));
    const bool encrypted = Password.isEmpty() ? true
                           : Keys && Keys->IsFor(Password)
                               ? EncryptContent(*prepared.Content, *Keys)
                               : EncryptContent(*prepared.Content, Password);
    if (!encrypted)
        throw ERunError(QStringLiteral("Unable to encrypt \"%1\".").arg(FullPath));
    return prepared;
}

void PlacePreparedFile(TZipStreamWriter &Archive, const QByteArray &EntryName, TPreparedFile &&File)
{
    if (File.Source) {
        // Deflated on as many threads as prepare files: the workers of the run wait while
        // the archive is busy with this file, once the files they prepared fill their room.
        Archive.PutStreamed(EntryName, *File.Source, File.Size, File.SourcePath, File.Keys.get(),
                            File.DosStamp, File.Mode, StoreWorkerCount());
        File.Source.reset();
        return;
    }
    Archive.Put(EntryName, std::move(*File.Content), File.DosStamp, File.Mode);
}

TAesEntryKeys *EntryKeysFor(std::unique_ptr<TAesEntryKeys> &Keys, const QByteArray &Password)
{
    if (Password.isEmpty() || Password.size() > FileCipher::PasswordMax)
        return nullptr;
    if (!Keys || !Keys->IsFor(Password))
        Keys = std::make_unique<TAesEntryKeys>(Password);
    return Keys.get();
}

/*
 * Recomputes an archive entry's CRC-32 and uncompressed size from its stored bytes. The bytes
 * first pass through AES decryption when the central record says method 99, then go into a
 * write-only QIODevice that inflates raw deflate data when needed and sums every byte that comes
 * out. ReadEntryDigest checks the method and position, picks the path and asks the sink for its
 * digest at the end. The digest stays empty unless every step succeeded and any deflate stream
 * reached its end.
 */
#include "zip/entry_digest.h"

#include "zip/aes_entry.h"
#include "zip/extra_fields.h"
#include "zip/zip_format.h"

#include <QIODevice>
#include <QtEndian>

#include <libdeflate.h>
#include <zlib.h>

namespace
{

// Takes an entry's data as it comes out of the decryption (or straight from the
// archive), inflates it when it is deflated, and sums up what comes out.
class TDigestSink final : public QIODevice
{
  public:
    explicit TDigestSink(bool Deflated) : FDeflated(Deflated)
    {
        // Negative window bits mean raw deflate with no zlib header, as ZIP stores it; a failed
        // init leaves the sink refusing every write.
        if (FDeflated)
            FReady = inflateInit2(&FZ, -MAX_WBITS) == Z_OK;
        // Opening the device is what lets QIODevice::write reach writeData.
        open(QIODevice::WriteOnly);
    }
    ~TDigestSink() override
    {
        if (FDeflated && FReady)
            inflateEnd(&FZ);
    }

    // Whole only when a deflate stream also came to its end.
    std::optional<TEntryDigest> Digest() const
    {
        if (!FReady || (FDeflated && !FEnded))
            return std::nullopt;
        return FDigest;
    }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Length) override
    {
        if (!FReady)
            return -1;
        if (!FDeflated) {
            Add(Data, Length);
            return Length;
        }
        if (FEnded)
            return Length == 0 ? 0 : -1; // bytes after the end of the stream
        FZ.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data));
        FZ.avail_in = uInt(Length);
        // Each pass refills the 64 KiB output buffer and sums what inflate wrote into it, so
        // output of any size goes through a fixed buffer.
        while (FZ.avail_in > 0 && !FEnded) {
            FZ.next_out = reinterpret_cast<Bytef *>(FOut);
            FZ.avail_out = sizeof FOut;
            const int status = inflate(&FZ, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                FReady = false;
                return -1;
            }
            Add(FOut, qint64(sizeof FOut - FZ.avail_out));
            FEnded = status == Z_STREAM_END;
            // Z_BUF_ERROR with output room left means inflate used all the input it had without
            // progress, so the loop waits for the next write.
            if (status == Z_BUF_ERROR && FZ.avail_out > 0)
                break; // needs more input
        }
        return Length;
    }

  private:
    void Add(const char *Data, qint64 Length)
    {
        if (Length <= 0)
            return;
        // The running CRC is seeded with the previous value, so pieces of any length give the CRC
        // of the whole content.
        FDigest.Crc32 = quint32(libdeflate_crc32(FDigest.Crc32, Data, size_t(Length)));
        FDigest.Size += quint64(Length);
    }

    bool FDeflated;
    bool FReady = true;
    bool FEnded = false;
    z_stream FZ{};
    char FOut[64 * 1024];
    TEntryDigest FDigest;
};

bool KnownMethod(quint16 Method)
{
    return Method == ZipFormat::MethodStored || Method == ZipFormat::MethodDeflate;
}

} // namespace

std::optional<TAesField> FindAesField(const QByteArray &Extra)
{
    const std::optional<QByteArray> data = ExtraFields::Find(Extra, ZipFormat::ExtraAes);
    // Vendor version (2), "AE" (2), strength (1), actual method (2).
    if (!data || data->size() < 7)
        return std::nullopt;
    TAesField field;
    // Bytes 2 and 3, the vendor ID, are not read here.
    field.VendorVersion = qFromLittleEndian<quint16>(data->constData());
    field.Strength = quint8((*data)[4]);
    field.ActualMethod = qFromLittleEndian<quint16>(data->constData() + 5);
    return field;
}

std::optional<TEntryDigest> ReadEntryDigest(QIODevice &Archive, const TZipEntryPlace &Place,
                                            const TFileHeader &Central, const QByteArray &Password)
{
    const TCommonFileHeader &header = Central.CommonFileHeader;
    const qint64 length = Place.DataEnd - Place.DataStart;
    // A negative span or a failed seek gives nothing before any byte is read.
    if (length < 0 || !Archive.seek(Place.DataStart))
        return std::nullopt;

    if (header.CompressionMethod == ZipFormat::MethodAes) {
        const std::optional<TAesField> aes = FindAesField(Central.extrafield);
        // Only key strengths 1 to 3 and a stored or deflated inner method pass; the AES field
        // comes from the central record's extra field.
        if (!aes || !KnownMethod(aes->ActualMethod) || aes->Strength < 1 || aes->Strength > 3)
            return std::nullopt;
        TDigestSink sink(aes->ActualMethod == ZipFormat::MethodDeflate);
        TEncryption crypt(Password, AesEntry::BufferSize, aes->Strength);
        if (!crypt.DecryptStream(Archive, &sink, length))
            return std::nullopt;
        return sink.Digest();
    }
    // An entry that has the encryption flag but not method 99 has no decryption here and gives
    // nothing.
    if ((header.GeneralPurposeBitFlag & ZipFormat::FlagEncrypted) ||
        !KnownMethod(header.CompressionMethod))
        return std::nullopt;
    TDigestSink sink(header.CompressionMethod == ZipFormat::MethodDeflate);
    char buffer[64 * 1024];
    for (qint64 left = length; left > 0;) {
        const qint64 n = Archive.read(buffer, std::min<qint64>(left, sizeof buffer));
        // A read that returns 0 before length bytes means the device ended early.
        if (n <= 0 || sink.write(buffer, n) != n)
            return std::nullopt;
        left -= n;
    }
    return sink.Digest();
}

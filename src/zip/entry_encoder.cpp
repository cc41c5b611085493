// A streamed entry's data: zlib's deflate, the CRC-32 and the AE-2 cipher, piece by piece.
#include "zip/entry_encoder.h"

#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <QScopeGuard>

#include <libdeflate.h>
#include <openssl/crypto.h>
#include <zlib.h>

namespace
{

constexpr qsizetype OutBuffer = 256 * 1024;
using namespace ZipFormat;

[[noreturn]] void Failed(const QString &What)
{
    throw EZipFileError(QStringLiteral("Cannot compress or encrypt an entry: %1").arg(What));
}

} // namespace

TEntryEncoder::TEntryEncoder(TAesEntryKeys *Keys, TSink Sink)
    : FSink(std::move(Sink)), FZ(std::make_unique<z_stream_s>()), FOut(OutBuffer, Qt::Uninitialized)
{
    // Raw deflate (negative window bits): the format carries no zlib header or Adler-32.
    FZStarted =
        deflateInit2(FZ.get(), DeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!FZStarted)
        Failed(QStringLiteral("zlib cannot start a deflate stream."));
    if (!Keys)
        return;

    constexpr int saltLen = TAesEntryKeys::SaltBytes;
    unsigned char header[saltLen + FileCipher::VerifierLength];
    unsigned char material[TAesEntryKeys::MaterialBytes];
    const auto wipe = qScopeGuard([&] { OPENSSL_cleanse(material, sizeof material); });
    FCipher = std::make_unique<TFCryptContext>();
    if (!Keys->Next(header, material) ||
        FileCipherStart(AesEntry::KeyModeAes256, material, header + saltLen, *FCipher) != 0)
        Failed(QStringLiteral("the cryptographic library failed to set up the keys."));
    FAesHeader = QByteArray(reinterpret_cast<const char *>(header), sizeof header);
}

TEntryEncoder::~TEntryEncoder()
{
    if (FZStarted)
        deflateEnd(FZ.get());
}

void TEntryEncoder::Add(const char *Data, qint64 Length)
{
    if (Length <= 0)
        return;
    FCrc = libdeflate_crc32(FCrc, Data, size_t(Length));
    FInputSize += quint64(Length);
    // zlib counts its input in 32 bits; the pieces a caller hands in are far smaller,
    // but nothing here depends on that.
    while (Length > 0) {
        const uInt n = uInt(std::min<qint64>(Length, 1 << 30));
        FZ->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data));
        FZ->avail_in = n;
        Deflate(Z_NO_FLUSH);
        Data += n;
        Length -= n;
    }
}

void TEntryEncoder::Finish()
{
    FZ->next_in = nullptr;
    FZ->avail_in = 0;
    Deflate(Z_FINISH);
    if (!FCipher)
        return;
    unsigned char code[FileCipher::MacLength];
    if (FileCipherFinish(code, *FCipher) != FileCipher::MacLength)
        Failed(QStringLiteral("the cryptographic library failed while encrypting."));
    Pass(reinterpret_cast<const char *>(code), sizeof code);
}

// Runs deflate until it has taken all input (and, finishing, written its last block),
// handing each full or final output buffer on.
void TEntryEncoder::Deflate(int FlushMode)
{
    for (;;) {
        FZ->next_out = reinterpret_cast<Bytef *>(FOut.data());
        FZ->avail_out = uInt(FOut.size());
        const int rc = deflate(FZ.get(), FlushMode);
        if (rc == Z_STREAM_ERROR)
            Failed(QStringLiteral("zlib refused the deflate stream."));
        const qint64 made = FOut.size() - qint64(FZ->avail_out);
        Emit(FOut.data(), made);
        if (FlushMode == Z_FINISH ? rc == Z_STREAM_END : FZ->avail_out != 0)
            return;
    }
}

void TEntryEncoder::Emit(char *Data, qint64 Length)
{
    if (Length <= 0)
        return;
    if (FCipher) {
        FileCipherEncrypt(reinterpret_cast<unsigned char *>(Data), size_t(Length), *FCipher);
        // Bytes that missed the keystream must never reach the archive as if encrypted.
        if (FCipher->KeystreamFailed)
            Failed(QStringLiteral("the cryptographic library failed while encrypting."));
    }
    Pass(Data, Length);
}

void TEntryEncoder::Pass(const char *Data, qint64 Length)
{
    if (!FAesHeader.isEmpty()) {
        FSink(FAesHeader.constData(), FAesHeader.size());
        FOutputSize += quint64(FAesHeader.size());
        FAesHeader.clear();
    }
    FSink(Data, Length);
    FOutputSize += quint64(Length);
}

TZipEntryContent TEntryEncoder::Content() const
{
    TZipEntryContent content;
    content.UncompressedSize = FInputSize;
    if (!FCipher) {
        content.CompressionMethod = MethodDeflate;
        content.Crc32 = FCrc;
        return content;
    }
    content.CompressionMethod = MethodAes;
    content.GeneralPurposeBitFlag = FlagEncrypted;
    content.ExtraField = AesEntry::ExtraField(MethodDeflate);
    content.Crc32 = 0; // AE-2 stores no CRC
    return content;
}

// A streamed entry's data: chunked deflate, the CRC-32 and the AE-2 cipher, in order.
#include "zip/entry_encoder.h"

#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/zip_error.h"
#include "zip/zip_format.h"

#include <QScopeGuard>

#include <openssl/crypto.h>

namespace
{

using namespace ZipFormat;

[[noreturn]] void EncoderFailed(const QString &What)
{
    throw EZipFileError(QStringLiteral("Cannot compress or encrypt an entry: %1").arg(What));
}

} // namespace

TEntryEncoder::TEntryEncoder(TAesEntryKeys *Keys, TSink Sink, int Threads)
    : FSink(std::move(Sink)),
      FDeflate(Threads, [this](char *Data, qint64 Length) { Emit(Data, Length); })
{
    if (!Keys)
        return;

    constexpr int saltLen = TAesEntryKeys::SaltBytes;
    unsigned char header[saltLen + FileCipher::VerifierLength];
    unsigned char material[TAesEntryKeys::MaterialBytes];
    const auto wipe = qScopeGuard([&] { OPENSSL_cleanse(material, sizeof material); });
    FCipher = std::make_unique<TFCryptContext>();
    if (!Keys->Next(header, material) ||
        FileCipherStart(AesEntry::KeyModeAes256, material, header + saltLen, *FCipher) != 0)
        EncoderFailed(QStringLiteral("the cryptographic library failed to set up the keys."));
    FAesHeader = QByteArray(reinterpret_cast<const char *>(header), sizeof header);
}

TEntryEncoder::~TEntryEncoder() = default;

void TEntryEncoder::Add(const char *Data, qint64 Length)
{
    if (Length <= 0)
        return;
    FInputSize += quint64(Length);
    FDeflate.Add(Data, Length);
}

void TEntryEncoder::Added(qint64 Bytes)
{
    FInputSize += quint64(Bytes);
    FDeflate.Added(Bytes);
}

void TEntryEncoder::Finish()
{
    FDeflate.Finish();
    FCrc = FDeflate.Crc();
    if (!FCipher)
        return;
    unsigned char code[FileCipher::MacLength];
    if (FileCipherFinish(code, *FCipher) != FileCipher::MacLength)
        EncoderFailed(QStringLiteral("the cryptographic library failed while encrypting."));
    Pass(reinterpret_cast<const char *>(code), sizeof code);
}

void TEntryEncoder::Emit(char *Data, qint64 Length)
{
    if (Length <= 0)
        return;
    if (FCipher) {
        FileCipherEncrypt(reinterpret_cast<unsigned char *>(Data), size_t(Length), *FCipher);
        // Bytes that missed the keystream must never reach the archive as if encrypted.
        if (FCipher->KeystreamFailed)
            EncoderFailed(QStringLiteral("the cryptographic library failed while encrypting."));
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

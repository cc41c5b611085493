/*
 * Implements the WinZip AES entry cipher: key material from PBKDF2-HMAC-SHA1, AES in counter mode
 * built from ECB blocks, and HMAC-SHA1 over the encrypted bytes. FileCipherInit derives the
 * material and hands it to FileCipherStart, which sets up both library contexts and the two
 * verifier bytes. FileCipherEncrypt or FileCipherDecrypt then runs on pieces of any length, and
 * FileCipherFinish gives the truncated authentication code. A failure in any step sets the
 * context's Failed flag, which FileCipherFinish turns into an error.
 */
#include "zip/file_cipher.h"

#include "zip/pbkdf2.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace
{

void FreeLibraryState(TFCryptContext &Ctx)
{
    Ctx.Aes.reset();
    Ctx.Mac.reset();
}

// Any mode other than 1 or 2 gives AES-256; FileCipherStart rejects modes outside 1 to 3 before
// calling this.
const EVP_CIPHER *AesEcb(int Mode)
{
    switch (Mode) {
    case 1:
        return EVP_aes_128_ecb();
    case 2:
        return EVP_aes_192_ecb();
    default:
        return EVP_aes_256_ecb();
    }
}

// The HMAC implementation is looked up once for the process; each context holds its
// own reference to it.
EVP_MAC *HmacAlgorithm()
{
    // A static local is initialized once, even with concurrent first calls; a failed fetch stays
    // null, and every later NewHmacSha1 then returns nothing.
    static const TEvpMac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    return mac.get();
}

TEvpMacCtx NewHmacSha1(const unsigned char *Key, size_t KeyLen)
{
    EVP_MAC *mac = HmacAlgorithm();
    TEvpMacCtx ctx(mac ? EVP_MAC_CTX_new(mac) : nullptr);
    if (!ctx)
        return nullptr;
    // A writable array is used because the parameter takes a non-const pointer; a length of 0 lets
    // OpenSSL take the string's own length.
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(ctx.get(), Key, KeyLen, params) != 1)
        return nullptr;
    return ctx;
}

// The counter never carries beyond byte 7 (AE-2 counts little-endian in 64 bits).
inline void IncrementCounter(unsigned char *Counter)
{
    // For example, 0xFF 0xFF 0x00 becomes 0x00 0x00 0x01; bytes 8 to 15 stay as FileCipherStart
    // zeroed them.
    for (int j = 0; j < 8; ++j)
        if (++Counter[j] != 0)
            break;
}

bool EncryptBlocks(TFCryptContext &Ctx, const unsigned char *In, unsigned char *Out, int Len)
{
    int outLen = 0;
    // Padding is off, so each call must return exactly as many bytes as it took; anything else
    // counts as failure.
    return EVP_EncryptUpdate(Ctx.Aes.get(), Out, &outLen, In, Len) == 1 && outLen == Len;
}

// On an AES failure no byte is XORed with a keystream libcrypto did not produce: the
// rest of the data is left untouched and the context stays failed.
void KeystreamFailure(TFCryptContext &Ctx, unsigned char *Stream, size_t Len)
{
    std::memset(Stream, 0, Len);
    std::memset(Ctx.Keystream, 0, sizeof Ctx.Keystream);
    Ctx.Position = 16;
    Ctx.Failed = true;
    Ctx.KeystreamFailed = true;
}

// Counter mode over Len bytes, the same in both directions. Whole blocks are
// handled in batches so that libcrypto encrypts many counter blocks per call.
void CounterMode(unsigned char *Data, size_t Len, TFCryptContext &Ctx)
{
    constexpr size_t Batch = 256;
    if (!Ctx.Aes || Ctx.KeystreamFailed) { // the caller must not use this context
        Ctx.Failed = true;
        return;
    }
    size_t i = 0;
    // Keystream left over from a previous call's partial block is used first, so pieces of any
    // length line up with one continuous stream.
    while (i < Len && Ctx.Position < 16)
        Data[i++] ^= Ctx.Keystream[Ctx.Position++];

    unsigned char counters[Batch * 16];
    unsigned char stream[Batch * 16];
    while (Len - i >= 16) {
        // Up to 256 blocks (4096 bytes) go into each libcrypto call; each counter is incremented
        // before use, so the first block uses counter 1.
        const size_t blocks = std::min((Len - i) / 16, Batch);
        for (size_t b = 0; b < blocks; ++b) {
            IncrementCounter(Ctx.Counter);
            std::memcpy(counters + 16 * b, Ctx.Counter, 16);
        }
        if (!EncryptBlocks(Ctx, counters, stream, int(blocks * 16))) {
            KeystreamFailure(Ctx, stream, sizeof stream);
            return;
        }
        for (size_t k = 0; k < blocks * 16; ++k)
            Data[i + k] ^= stream[k];
        i += blocks * 16;
    }
    // A tail under 16 bytes takes a fresh block and keeps its unused keystream. With Position 16
    // and Len 20, one block covers 16 bytes, the tail uses 4 and leaves Position at 4, and the
    // next call starts with the 12 bytes left.
    if (i < Len) {
        IncrementCounter(Ctx.Counter);
        if (!EncryptBlocks(Ctx, Ctx.Counter, Ctx.Keystream, 16)) {
            KeystreamFailure(Ctx, Ctx.Keystream, sizeof Ctx.Keystream);
            return;
        }
        Ctx.Position = 0;
        while (i < Len)
            Data[i++] ^= Ctx.Keystream[Ctx.Position++];
    }
}

void Authenticate(const unsigned char *Data, size_t Len, TFCryptContext &Ctx)
{
    // An empty piece is not an error, even without a MAC context.
    if (Len > 0 && (!Ctx.Mac || EVP_MAC_update(Ctx.Mac.get(), Data, Len) != 1))
        Ctx.Failed = true;
}

} // namespace

TFCryptContext::~TFCryptContext()
{
    FreeLibraryState(*this);
    OPENSSL_cleanse(Keystream, sizeof Keystream);
}

bool DeriveKeyMaterial(const unsigned char *Pwd, quint32 PwdLen, const unsigned char *Salt,
                       quint32 SaltLen, quint32 Iterations, unsigned char *Key, quint32 KeyLen)
{
    const THmacSha1Key key(Pwd, PwdLen);
    TPbkdf2Request request;
    request.Salt = Salt;
    request.SaltLen = SaltLen;
    request.Out = Key;
    request.OutLen = KeyLen;
    return Pbkdf2HmacSha1(key, Iterations, &request, 1);
}

int FileCipherInit(int Mode, const unsigned char *Pwd, quint32 PwdLen, const unsigned char *Salt,
                   unsigned char *PwdVer, TFCryptContext &Ctx)
{
    using namespace FileCipher;
    if (PwdLen > quint32(PasswordMax))
        return ErrPasswordTooLong;
    if (Mode < 1 || Mode > 3)
        return ErrBadMode;

    // The material holds the AES key, then a MAC key of the same length, then the 2 verifier
    // bytes, so 2 * 32 + 2 covers the longest key.
    unsigned char material[2 * 32 + 2];
    const int materialLen = MaterialLength(Mode);
    if (!DeriveKeyMaterial(Pwd, PwdLen, Salt, quint32(SaltLength(Mode)), Iterations, material,
                           quint32(materialLen))) {
        FreeLibraryState(Ctx);
        Ctx.Failed = true;
        return ErrCryptoLibrary;
    }
    const int result = FileCipherStart(Mode, material, PwdVer, Ctx);
    OPENSSL_cleanse(material, sizeof material);
    // This is set after FileCipherStart, which resets it to 0.
    Ctx.PwdLength = PwdLen;
    return result;
}

int FileCipherStart(int Mode, const unsigned char *Material, unsigned char *PwdVer,
                    TFCryptContext &Ctx)
{
    using namespace FileCipher;
    if (Mode < 1 || Mode > 3)
        return ErrBadMode;

    FreeLibraryState(Ctx);
    Ctx.Mode = quint32(Mode);
    Ctx.PwdLength = 0;
    Ctx.Failed = true; // until every step has succeeded
    Ctx.KeystreamFailed = false;
    Ctx.Position = 16;
    std::memset(Ctx.Counter, 0, sizeof Ctx.Counter);

    const int keyLen = KeyLength(Mode);
    Ctx.Aes.reset(EVP_CIPHER_CTX_new());
    bool ok = Ctx.Aes &&
              EVP_EncryptInit_ex(Ctx.Aes.get(), AesEcb(Mode), nullptr, Material, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(Ctx.Aes.get(), 0) == 1;
    if (ok) {
        Ctx.Mac = NewHmacSha1(Material + keyLen, size_t(keyLen));
        ok = Ctx.Mac != nullptr;
    }
    if (ok) {
        PwdVer[0] = Material[2 * keyLen];
        PwdVer[1] = Material[2 * keyLen + 1];
        Ctx.Failed = false;
    } else {
        FreeLibraryState(Ctx);
    }
    return ok ? 0 : ErrCryptoLibrary;
}

void FileCipherEncrypt(unsigned char *Data, size_t Len, TFCryptContext &Ctx)
{
    CounterMode(Data, Len, Ctx);
    // Encryption authenticates the bytes after encrypting them and decryption before decrypting
    // them, so both sides MAC the same ciphertext.
    Authenticate(Data, Len, Ctx);
}

void FileCipherDecrypt(unsigned char *Data, size_t Len, TFCryptContext &Ctx)
{
    Authenticate(Data, Len, Ctx);
    CounterMode(Data, Len, Ctx);
}

int FileCipherFinish(unsigned char *Mac, TFCryptContext &Ctx)
{
    unsigned char full[EVP_MAX_MD_SIZE];
    size_t fullLen = 0;
    // A failure in any earlier step yields a zeroed code and an error instead of a code.
    if (Ctx.Failed || !Ctx.Mac || EVP_MAC_final(Ctx.Mac.get(), full, &fullLen, sizeof full) != 1 ||
        fullLen < size_t(FileCipher::MacLength)) {
        std::memset(Mac, 0, FileCipher::MacLength);
        return FileCipher::ErrCryptoLibrary;
    }
    std::memcpy(Mac, full, FileCipher::MacLength);
    return FileCipher::MacLength;
}

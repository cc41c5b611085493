/*
 * Hands out one salt and key material per entry from a batch derived ahead. Next serves FReady in
 * order through FNext and calls DeriveBatch when it runs out; DeriveBatch wipes the old batch,
 * draws a fresh salt per slot and runs PBKDF2 over all slots in one call. Each slot is wiped once
 * handed out.
 */
#include "zip/aes_keys.h"

#include "zip/sha1_fast.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace
{

// Each entry of mode 3 takes four 20-byte PBKDF2 blocks, one lane each.
constexpr int LanesPerEntry = (TAesEntryKeys::MaterialBytes + 19) / 20;

} // namespace

TAesEntryKeys::TAesEntryKeys(const QByteArray &Password)
    : FKey(reinterpret_cast<const unsigned char *>(Password.constData()), size_t(Password.size()))
{
    SaltGenInit(QueryEntropy, FPrng);
}

TAesEntryKeys::~TAesEntryKeys()
{
    WipeReady();
    SaltGenWipe(FPrng);
}

bool TAesEntryKeys::IsFor(const QByteArray &Password) const
{
    const QByteArray &own = FKey.Password();
    return own.size() == Password.size() &&
           CRYPTO_memcmp(own.constData(), Password.constData(), size_t(own.size())) == 0;
}

void TAesEntryKeys::WipeReady()
{
    if (!FReady.empty())
        OPENSSL_cleanse(FReady.data(), FReady.size() * sizeof(TReady));
    FReady.clear();
    FNext = 0;
}

bool TAesEntryKeys::DeriveBatch()
{
    WipeReady();
    // Lanes divided by LanesPerEntry (4): 8 lanes give 2 entries, and fewer than 4 still give 1.
    const size_t entries = size_t(std::max(1, KdfLanes(KdfPathInUse()) / LanesPerEntry));
    FReady.resize(entries);
    std::vector<TPbkdf2Request> requests(entries);
    for (size_t i = 0; i < entries; ++i) {
        SaltGenRandom(FReady[i].Salt, SaltBytes, FPrng);
        requests[i] = {FReady[i].Salt, SaltBytes, FReady[i].Material, MaterialBytes};
    }
    if (Pbkdf2HmacSha1(FKey, FileCipher::Iterations, requests.data(), entries))
        return true;
    WipeReady();
    return false;
}

bool TAesEntryKeys::Next(unsigned char *Salt, unsigned char *Material)
{
    if (FNext >= FReady.size() && !DeriveBatch())
        return false;
    TReady &ready = FReady[FNext++];
    std::memcpy(Salt, ready.Salt, SaltBytes);
    std::memcpy(Material, ready.Material, MaterialBytes);
    OPENSSL_cleanse(&ready, sizeof ready);
    return true;
}

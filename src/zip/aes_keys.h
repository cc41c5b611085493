// Salts and keys of AES-256 entries (AE-2, key mode 3) under one password, for a run
// that encrypts many entries: the password's HMAC pad states are computed once, and
// keys are derived ahead in batches that fill the lanes of the key-derivation engine
// (four entries at once with AVX-512, two with AVX2), each entry with a salt of its own.
// A batch costs about as much as one entry alone, so the entries a run never asks for
// cost nothing extra; their keys are wiped unused.
//
// Thread: one object belongs to one thread at a time. Nothing throws.
#pragma once

#include "zip/file_cipher.h"
#include "zip/pbkdf2.h"
#include "zip/salt_gen.h"

#include <QByteArray>

#include <vector>

class TAesEntryKeys
{
  public:
    static constexpr int SaltBytes = FileCipher::SaltLength(3);         // 16
    static constexpr int MaterialBytes = FileCipher::MaterialLength(3); // 66

    // Precondition: Password holds at most FileCipher::PasswordMax bytes. Starts this
    // object's salt generator from the operating system's random source.
    explicit TAesEntryKeys(const QByteArray &Password);
    ~TAesEntryKeys();
    TAesEntryKeys(const TAesEntryKeys &) = delete;
    TAesEntryKeys &operator=(const TAesEntryKeys &) = delete;

    // Whether this object derives keys from Password (compared in constant time).
    bool IsFor(const QByteArray &Password) const;

    // The next entry's salt (SaltBytes) and key material (MaterialBytes): AES key, HMAC
    // key and verifier, as FileCipherStart takes them. Derives a batch when none is
    // left. False when libcrypto fails (nothing written then).
    bool Next(unsigned char *Salt, unsigned char *Material);

  private:
    struct TReady {
        unsigned char Salt[SaltBytes];
        unsigned char Material[MaterialBytes];
    };
    bool DeriveBatch();
    void WipeReady();

    THmacSha1Key FKey;
    TPrngContext FPrng;
    std::vector<TReady> FReady;
    size_t FNext = 0;
};

// The password-based file cipher of the WinZip AES format (AE-1/AE-2): PBKDF2-HMAC-SHA-1
// key derivation, AES in counter mode with a 64-bit little-endian counter, and a
// 10-byte HMAC-SHA-1 code over the encrypted bytes.
//
// Usage for one stream: FileCipherInit, then FileCipherEncrypt (or FileCipherDecrypt)
// over consecutive pieces of any length, then FileCipherFinish once. A second stream
// needs a new FileCipherInit, which also resets the counter.
//
// Nothing here throws. AES and HMAC come from OpenSSL libcrypto; the counter handling
// is ours, since no library offers a little-endian counter, and so is PBKDF2 where the
// CPU lets many keys be derived at once (pbkdf2.h), libcrypto's otherwise.
// Thread: a context is used by one thread at a time; there is no shared state.
#pragma once

#include "zip/openssl_handles.h"

#include <QtGlobal>
#include <cstddef>

namespace FileCipher
{
inline constexpr int PasswordMax = 128; // longest password in bytes
inline constexpr int VerifierLength = 2;
inline constexpr int MacLength = 10;
inline constexpr int Iterations = 1000; // PBKDF2 iteration count
inline constexpr int BlockSize = 16;
inline constexpr int ErrPasswordTooLong = -100;
inline constexpr int ErrBadMode = -101;
inline constexpr int ErrCryptoLibrary = -102; // libcrypto refused a set-up step

// Key modes 1, 2, 3 are AES-128, AES-192, AES-256.
constexpr int KeyLength(int Mode)
{
    return 8 * Mode + 8;
}
constexpr int SaltLength(int Mode)
{
    return 4 * Mode + 4;
}
// Key material derived per stream: AES key, HMAC key, verifier (66 bytes in mode 3).
constexpr int MaterialLength(int Mode)
{
    return 2 * KeyLength(Mode) + VerifierLength;
}
} // namespace FileCipher

// State of one stream: counter block, keystream block and its position, the AES key
// schedule and the HMAC state (both held by libcrypto), the password length and mode.
// Owns its libcrypto objects; not copyable.
class TFCryptContext
{
  public:
    TFCryptContext() = default;
    ~TFCryptContext();
    TFCryptContext(const TFCryptContext &) = delete;
    TFCryptContext &operator=(const TFCryptContext &) = delete;

    unsigned char Counter[16] = {}; // bytes 0-7: little-endian counter; 8-15 stay zero
    unsigned char Keystream[16] = {};
    TEvpCipherCtx Aes;
    TEvpMacCtx Mac;
    quint32 Position = 16; // next unused keystream byte; 16: block used up
    quint32 PwdLength = 0;
    quint32 Mode = 0;
    bool Failed = false;          // libcrypto failed after set-up; Finish reports it
    bool KeystreamFailed = false; // AES failed: the bytes from there on were left as they were
};

// Derives the keys for Mode from Pwd and Salt (SaltLength(Mode) bytes) and writes the
// 2-byte password verifier to PwdVer. Returns 0; ErrPasswordTooLong when PwdLen > 128;
// ErrBadMode when Mode is not 1..3 (in both cases Ctx and PwdVer are untouched);
// ErrCryptoLibrary when libcrypto refuses (Ctx is then unusable).
int FileCipherInit(int Mode, const unsigned char *Pwd, quint32 PwdLen, const unsigned char *Salt,
                   unsigned char *PwdVer, TFCryptContext &Ctx);

// The second half of FileCipherInit, for key material derived elsewhere (many entries'
// keys at once, pbkdf2.h): Material holds MaterialLength(Mode) bytes. Returns 0;
// ErrBadMode (Ctx and PwdVer untouched); ErrCryptoLibrary (Ctx unusable). The
// context's password length is 0, as no password is seen here.
int FileCipherStart(int Mode, const unsigned char *Material, unsigned char *PwdVer,
                    TFCryptContext &Ctx);

// Encrypts Len bytes in place and adds the encrypted bytes to the code.
void FileCipherEncrypt(unsigned char *Data, size_t Len, TFCryptContext &Ctx);

// Adds Len encrypted bytes to the code, then decrypts them in place.
void FileCipherDecrypt(unsigned char *Data, size_t Len, TFCryptContext &Ctx);

// Writes the first 10 bytes of the HMAC-SHA-1 over all encrypted bytes to Mac and
// returns 10; ErrCryptoLibrary (Mac zeroed) when the context failed.
int FileCipherFinish(unsigned char *Mac, TFCryptContext &Ctx);

// PBKDF2 with HMAC-SHA-1 (RFC 8018): KeyLen bytes into Key, by the key-derivation
// engine in use (sha1_fast.h). False when Iterations is 0 or libcrypto fails.
bool DeriveKeyMaterial(const unsigned char *Pwd, quint32 PwdLen, const unsigned char *Salt,
                       quint32 SaltLen, quint32 Iterations, unsigned char *Key, quint32 KeyLen);

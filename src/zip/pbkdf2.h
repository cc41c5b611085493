// PBKDF2 with HMAC-SHA-1 (RFC 8018, RFC 2104) for many outputs under one password:
// the password's HMAC pad states are computed once, and the output blocks of every
// request run side by side in the lanes of the key-derivation engine (sha1_fast.h).
//
// Thread: a THmacSha1Key is read-only after construction and may be shared; the
// functions keep no state.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

// The HMAC-SHA-1 key of one password: the SHA-1 states after its inner and outer pad
// blocks, and the password itself for libcrypto's path. Wiped when it goes.
class THmacSha1Key
{
  public:
    // Pwd may be of any length; a key longer than 64 bytes is hashed first (RFC 2104).
    THmacSha1Key(const unsigned char *Pwd, size_t PwdLen);
    ~THmacSha1Key();
    THmacSha1Key(const THmacSha1Key &) = delete;
    THmacSha1Key &operator=(const THmacSha1Key &) = delete;

    const quint32 *Inner() const { return FInner; }
    const quint32 *Outer() const { return FOuter; }
    const QByteArray &Password() const { return FPassword; }

  private:
    quint32 FInner[5];
    quint32 FOuter[5];
    QByteArray FPassword;
};

// One output: SaltLen bytes of Salt in, OutLen bytes to Out.
struct TPbkdf2Request {
    const unsigned char *Salt = nullptr;
    size_t SaltLen = 0;
    unsigned char *Out = nullptr;
    size_t OutLen = 0;
};

// PBKDF2-HMAC-SHA-1 of every request with Key and Iterations, by the engine in use
// (KdfPathInUse). False when Iterations is 0 or libcrypto fails (on its own path);
// the outputs are then not to be used. Allocates the lanes' work space.
bool Pbkdf2HmacSha1(const THmacSha1Key &Key, quint32 Iterations, const TPbkdf2Request *Requests,
                    size_t Count);

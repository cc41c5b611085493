/*
 * Computes PBKDF2-HMAC-SHA-1 for a batch of requests that share one password. THmacSha1Key holds
 * the inner and outer pad states, made once. Pbkdf2HmacSha1 turns each 20-byte output block of
 * each request into a lane, computes that lane's first link U(1) here in scalar code, and hands
 * all lanes to RunKdfLanes for the remaining iterations. It then writes each lane's T back to its
 * request. When the engine in use is kpOpenSsl, each request goes to libcrypto's PKCS5_PBKDF2_HMAC
 * with the stored password instead.
 */
#include "zip/pbkdf2.h"

#include "zip/sha1_fast.h"

#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t BlockBytes = 64;
constexpr size_t DigestBytes = 20;
constexpr quint32 Sha1Iv[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// Hashes Data on from State, which has taken Prefix bytes already (whole blocks), and
// pads: State becomes the digest of the whole message.
void HashTail(quint32 State[5], const unsigned char *Data, size_t Len, quint64 Prefix)
{
    for (; Len >= BlockBytes; Data += BlockBytes, Len -= BlockBytes, Prefix += BlockBytes)
        Sha1Compress(State, Data);
    unsigned char last[2 * BlockBytes] = {};
    std::memcpy(last, Data, Len);
    last[Len] = 0x80;
    // Padding needs the 0x80 byte and 8 length bytes after the data, so a 20-byte tail fits one
    // block (20 + 9 = 29), while a 56-byte tail needs two (56 + 9 = 65 > 64).
    const size_t total = Len + 9 <= BlockBytes ? BlockBytes : 2 * BlockBytes;
    // The bit length counts the Prefix too: a 20-byte message after the 64-byte pad block gives
    // (64 + 20) * 8 = 672.
    qToBigEndian<quint64>((Prefix + Len) * 8, last + total - 8);
    for (size_t at = 0; at < total; at += BlockBytes)
        Sha1Compress(State, last + at);
    OPENSSL_cleanse(last, sizeof last);
}

void PadState(quint32 State[5], const unsigned char (&Key)[BlockBytes], unsigned char Pad)
{
    unsigned char block[BlockBytes];
    for (size_t i = 0; i < BlockBytes; ++i)
        block[i] = Key[i] ^ Pad;
    std::copy_n(Sha1Iv, 5, State);
    Sha1Compress(State, block);
    OPENSSL_cleanse(block, sizeof block);
}

// Len may be below 20 for a request's last block: MaterialLength(3) = 66 bytes makes four blocks,
// and the last one takes 6 bytes.
void PutWords(const quint32 (&Words)[5], unsigned char *Out, size_t Len)
{
    unsigned char bytes[DigestBytes];
    for (int i = 0; i < 5; ++i)
        qToBigEndian<quint32>(Words[i], bytes + 4 * i);
    std::memcpy(Out, bytes, std::min(Len, DigestBytes));
    OPENSSL_cleanse(bytes, sizeof bytes);
}

// U(1) of output block Index (from 1): HMAC(key, Salt || INT(Index)).
void FirstLink(const THmacSha1Key &Key, const TPbkdf2Request &Request, quint32 Index,
               TKdfLane &Lane)
{
    std::vector<unsigned char> message(Request.SaltLen + 4);
    if (Request.SaltLen > 0)
        std::memcpy(message.data(), Request.Salt, Request.SaltLen);
    qToBigEndian<quint32>(Index, message.data() + Request.SaltLen);
    quint32 inner[5];
    std::copy_n(Key.Inner(), 5, inner);
    // The Prefix is 64 because the inner state has already taken the key's ipad block.
    HashTail(inner, message.data(), message.size(), BlockBytes);
    unsigned char innerDigest[DigestBytes];
    PutWords(inner, innerDigest, DigestBytes);
    std::copy_n(Key.Outer(), 5, Lane.U);
    HashTail(Lane.U, innerDigest, DigestBytes, BlockBytes);
    // T starts as U(1), and the lanes XOR in U(2) onward.
    std::copy_n(Lane.U, 5, Lane.T);
    OPENSSL_cleanse(inner, sizeof inner);
    OPENSSL_cleanse(innerDigest, sizeof innerDigest);
}

bool DeriveByOpenSsl(const THmacSha1Key &Key, quint32 Iterations, const TPbkdf2Request &Request)
{
    static const char empty = 0;
    const QByteArray &pwd = Key.Password();
    // Even an empty password reaches libcrypto as a non-null pointer, with length 0.
    const char *pass = pwd.isEmpty() ? &empty : pwd.constData();
    return PKCS5_PBKDF2_HMAC(pass, int(pwd.size()), Request.Salt, int(Request.SaltLen),
                             int(Iterations), EVP_sha1(), int(Request.OutLen), Request.Out) == 1;
}

} // namespace

THmacSha1Key::THmacSha1Key(const unsigned char *Pwd, size_t PwdLen)
    : FPassword(reinterpret_cast<const char *>(Pwd), qsizetype(PwdLen))
{
    unsigned char key[BlockBytes] = {};
    // A key over 64 bytes becomes its 20-byte SHA-1, which is then zero-padded to 64 like a short
    // key (RFC 2104).
    if (PwdLen > BlockBytes)
        SHA1(Pwd, PwdLen, key);
    else if (PwdLen > 0)
        std::memcpy(key, Pwd, PwdLen);
    PadState(FInner, key, 0x36);
    PadState(FOuter, key, 0x5C);
    OPENSSL_cleanse(key, sizeof key);
}

THmacSha1Key::~THmacSha1Key()
{
    OPENSSL_cleanse(FInner, sizeof FInner);
    OPENSSL_cleanse(FOuter, sizeof FOuter);
    if (!FPassword.isEmpty())
        OPENSSL_cleanse(FPassword.data(), size_t(FPassword.size()));
}

bool Pbkdf2HmacSha1(const THmacSha1Key &Key, quint32 Iterations, const TPbkdf2Request *Requests,
                    size_t Count)
{
    // The upper bound keeps the int casts in libcrypto's path from overflowing.
    if (Iterations == 0 || Iterations > quint32(INT32_MAX))
        return false;
    const TKdfPath path = KdfPathInUse();
    if (path == TKdfPath::kpOpenSsl)
        return std::all_of(Requests, Requests + Count, [&](const TPbkdf2Request &r) {
            return DeriveByOpenSsl(Key, Iterations, r);
        });

    size_t blocks = 0;
    for (size_t r = 0; r < Count; ++r)
        blocks += (Requests[r].OutLen + DigestBytes - 1) / DigestBytes;
    std::vector<TKdfLane> lanes;
    lanes.reserve(blocks); // never moved, so that every copy of key material is wiped
    for (size_t r = 0; r < Count; ++r)
        for (size_t done = 0; done < Requests[r].OutLen; done += DigestBytes) {
            TKdfLane &lane = lanes.emplace_back();
            // The lanes point into Key's states, and Key outlives RunKdfLanes.
            lane.Inner = Key.Inner();
            lane.Outer = Key.Outer();
            FirstLink(Key, Requests[r], quint32(done / DigestBytes + 1), lane);
        }
    // FirstLink already made U(1), so Iterations - 1 steps remain; with 1 iteration, none run.
    RunKdfLanes(path, lanes.data(), lanes.size(), Iterations - 1);
    size_t next = 0;
    for (size_t r = 0; r < Count; ++r)
        for (size_t done = 0; done < Requests[r].OutLen; done += DigestBytes)
            PutWords(lanes[next++].T, Requests[r].Out + done, Requests[r].OutLen - done);
    // Wipes every lane's U and T before the vector frees its memory.
    OPENSSL_cleanse(lanes.data(), lanes.size() * sizeof(TKdfLane));
    return true;
}

// The salt generator: a 260-byte pool refreshed from an entropy source and mixed with
// the SHA-1 compression function (Sha1Compress of sha1_fast.h, with the SHA extensions
// where the CPU has them), handing out bytes from a second 260-byte buffer.
// Each encryptor owns one; nothing here allocates or throws.
//
// Thread: a context is used by one thread at a time; there is no shared state.
#pragma once

#include "zip/sha1_fast.h"

#include <QtGlobal>

namespace SaltGen
{
inline constexpr int PoolSize = 260; // 13 blocks of 20 bytes
}

// Writes at most Len bytes to Buf and returns how many (at least 1 when Len > 0).
using TEntropyFunction = int (*)(unsigned char *Buf, quint32 Len);

struct TPrngContext {
    unsigned char Pool[SaltGen::PoolSize];
    unsigned char Output[SaltGen::PoolSize];
    quint32 Position; // next Output byte to hand out; 260: refresh first
    TEntropyFunction Entropy;
};

// Zeroes Ctx, keeps Entropy, refreshes, mixes the pool 20 times and refreshes again.
void SaltGenInit(TEntropyFunction Entropy, TPrngContext &Ctx);

// Len bytes into Buf, refreshing whenever the output buffer is used up.
// Precondition: SaltGenInit has run on Ctx.
void SaltGenRandom(unsigned char *Buf, quint32 Len, TPrngContext &Ctx);

// Zeroes the whole context (not optimised away).
void SaltGenWipe(TPrngContext &Ctx);

// The system's entropy function: Len bytes from the operating system's random source;
// when that fails, up to 8 bytes of the monotonic clock in nanoseconds, little-endian.
int QueryEntropy(unsigned char *Buf, quint32 Len);

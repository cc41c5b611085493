#include "zip/salt_gen.h"

#include "zip/sha1_fast.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

constexpr int Pool = SaltGen::PoolSize;

// Mixes a 260-byte buffer: for each 20-byte block in turn, the 20 bytes before it
// (wrapping to the end for the first) are the SHA-1 state and the 64 bytes from it
// on (wrapping to the start) the message; the new state replaces the block.
void Mix(unsigned char *Buf)
{
    for (int i = 0; i < Pool; i += 20) {
        const int statePos = i == 0 ? Pool - 20 : i - 20;
        quint32 state[5];
        for (int w = 0; w < 5; ++w)
            state[w] = qFromLittleEndian<quint32>(Buf + statePos + 4 * w);
        unsigned char block[64];
        for (int k = 0; k < 64; ++k)
            block[k] = Buf[(i + k) % Pool];
        Sha1Compress(state, block);
        for (int w = 0; w < 5; ++w)
            qToLittleEndian<quint32>(state[w], Buf + i + 4 * w);
    }
}

void Refresh(TPrngContext &Ctx)
{
    std::memcpy(Ctx.Output, Ctx.Pool, Pool);
    for (int i = 0; i < Pool;) {
        // The entropy function promises at least one byte; a faulty one must not
        // hang us, so its count is clamped to 1 .. what was asked.
        const int n = Ctx.Entropy(Ctx.Pool + i, quint32(Pool - i));
        i += std::clamp(n, 1, Pool - i);
    }
    for (int i = 0; i < Pool; ++i)
        Ctx.Pool[i] ^= static_cast<unsigned char>(~Ctx.Output[i]);
    Mix(Ctx.Pool);
    Mix(Ctx.Output);
}

} // namespace

int QueryEntropy(unsigned char *Buf, quint32 Len)
{
    if (Len == 0)
        return 0;
    if (Len <= quint32(INT32_MAX) && RAND_bytes(Buf, int(Len)) == 1)
        return int(Len);
    const quint64 now = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned char bytes[8];
    qToLittleEndian<quint64>(now, bytes);
    const quint32 n = std::min<quint32>(Len, 8);
    std::memcpy(Buf, bytes, n);
    return int(n);
}

void SaltGenInit(TEntropyFunction Entropy, TPrngContext &Ctx)
{
    SaltGenWipe(Ctx);
    Ctx.Entropy = Entropy;
    Refresh(Ctx);
    for (int i = 0; i < 20; ++i)
        Mix(Ctx.Pool);
    Refresh(Ctx);
    Ctx.Position = 0;
}

void SaltGenRandom(unsigned char *Buf, quint32 Len, TPrngContext &Ctx)
{
    while (Len > 0) {
        if (Ctx.Position >= quint32(Pool)) {
            Refresh(Ctx);
            Ctx.Position = 0;
        }
        const quint32 n = std::min(Len, quint32(Pool) - Ctx.Position);
        std::memcpy(Buf, Ctx.Output + Ctx.Position, n);
        Ctx.Position += n;
        Buf += n;
        Len -= n;
    }
}

void SaltGenWipe(TPrngContext &Ctx)
{
    OPENSSL_cleanse(&Ctx, sizeof Ctx);
}

/*
 * Holds the salt generator to its contract. Seeded through an entropy callback, SaltGenRandom must
 * give the same stream for the same entropy however the draws are split. It must keep changing
 * past 260 bytes, differ when the entropy differs, and not hang on a callback that returns
 * nothing; SaltGenWipe must zero the whole context. A counting callback, reset before each run,
 * makes the streams reproducible. Sha1Compress and QueryEntropy are also checked.
 */
#include "zip/salt_gen.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>

#include <gtest/gtest.h>

namespace
{

// A reproducible entropy source: 8 bytes of a step counter per call, like a timer.
quint64 StepCounter = 0;
// The counter is incremented before it is written, so the first call after a reset gives 1. Each
// call fills at most 8 bytes and reports how many it filled.
int CountingEntropy(unsigned char *Buf, quint32 Len)
{
    unsigned char v[8];
    qToLittleEndian<quint64>(++StepCounter, v);
    const quint32 n = std::min<quint32>(Len, 8);
    std::memcpy(Buf, v, n);
    return int(n);
}

int BrokenEntropy(unsigned char *, quint32)
{
    return 0;
}

// Fills Len bytes from Ctx and advances it.
QByteArray Draw(TPrngContext &Ctx, quint32 Len)
{
    QByteArray b(Len, 0);
    SaltGenRandom(reinterpret_cast<unsigned char *>(b.data()), Len, Ctx);
    return b;
}

TEST(Sha1Compress, GivesTheDigestOfAPaddedOneBlockMessage)
{
    // "abc" padded to one block from the SHA-1 initial state (FIPS 180-4 example).
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    // The last byte holds the message length in bits, 3 bytes times 8.
    block[63] = 24;
    quint32 state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    Sha1Compress(state, block);
    const quint32 want[5] = {0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(state[i], want[i]) << "word " << i;
}

TEST(SaltGen, SameEntropyGivesTheSameStreamWhateverThePieces)
{
    StepCounter = 0;
    TPrngContext a;
    SaltGenInit(CountingEntropy, a);
    const QByteArray whole = Draw(a, 700);

    StepCounter = 0;
    TPrngContext b;
    SaltGenInit(CountingEntropy, b);
    QByteArray pieces;
    // The pieces add up to 1 + 16 + 243 + 260 + 180 = 700 bytes, the length of the whole draw.
    for (quint32 n : {1u, 16u, 243u, 260u, 180u})
        pieces += Draw(b, n);
    EXPECT_EQ(pieces, whole);
}

TEST(SaltGen, KeepsProducingFreshBytesPastThe260ByteBoundary)
{
    StepCounter = 0;
    TPrngContext ctx;
    SaltGenInit(CountingEntropy, ctx);
    const QByteArray first = Draw(ctx, 260);
    const QByteArray second = Draw(ctx, 260);
    EXPECT_NE(first, second);
    EXPECT_NE(second, QByteArray(260, 0));
}

TEST(SaltGen, DifferentEntropyGivesDifferentSalts)
{
    StepCounter = 0;
    TPrngContext a;
    SaltGenInit(CountingEntropy, a);
    // StepCounter is not reset, so b's callbacks see higher counter values than a's did.
    TPrngContext b; // the counter has moved on, as a timer would
    SaltGenInit(CountingEntropy, b);
    EXPECT_NE(Draw(a, 16), Draw(b, 16));
}

TEST(SaltGen, AnEntropyFunctionThatReturnsNothingDoesNotHang)
{
    TPrngContext ctx;
    SaltGenInit(BrokenEntropy, ctx);
    EXPECT_EQ(Draw(ctx, 600).size(), 600);
}

TEST(SaltGen, WipeZeroesTheContext)
{
    TPrngContext ctx;
    SaltGenInit(QueryEntropy, ctx);
    SaltGenWipe(ctx);
    const QByteArray raw(reinterpret_cast<const char *>(&ctx), sizeof ctx);
    EXPECT_EQ(raw, QByteArray(sizeof ctx, 0));
}

TEST(QueryEntropy, FillsEveryRequestedByteFromTheSystemSource)
{
    unsigned char a[260] = {}, b[260] = {};
    EXPECT_EQ(QueryEntropy(a, 260), 260);
    EXPECT_EQ(QueryEntropy(b, 260), 260);
    // Two reads of 260 bytes from the system source are expected to differ.
    EXPECT_NE(std::memcmp(a, b, 260), 0);
}

} // namespace

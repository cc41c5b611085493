#include "zip/sha1_fast.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define BW_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#define BW_INLINE inline __attribute__((always_inline))

namespace
{

// A macro, not a function: a function returning a vector type by value would change
// the calling convention between instruction sets.
#define BW_ROTL(X, N) (((X) << (N)) | ((X) >> (32 - (N))))

// The round steps, written once over a value type V that is either one 32-bit word or
// a vector of them (one word per lane): GCC and Clang vector types take the same
// operators, and a vector op with a scalar broadcasts the scalar. Inlined into each
// engine's entry point, the code is compiled for that entry point's instruction set.
template <typename V> BW_INLINE void CompressWords(V (&S)[5], V (&W)[16])
{
    V a = S[0], b = S[1], c = S[2], d = S[3], e = S[4];
#pragma GCC unroll 80
    for (int t = 0; t < 80; ++t) {
        if (t >= 16) {
            const V x = W[(t - 3) & 15] ^ W[(t - 8) & 15] ^ W[(t - 14) & 15] ^ W[t & 15];
            W[t & 15] = BW_ROTL(x, 1);
        }
        V f;
        quint32 k;
        if (t < 20) {
            f = d ^ (b & (c ^ d));
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (d & (b | c));
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const V temp = BW_ROTL(a, 5) + f + e + W[t & 15] + k;
        e = d;
        d = c;
        c = BW_ROTL(b, 30);
        b = a;
        a = temp;
    }
    S[0] += a;
    S[1] += b;
    S[2] += c;
    S[3] += d;
    S[4] += e;
}

// The one block that follows a 64-byte pad block in HMAC-SHA-1 when the message is a
// 20-byte digest: the digest, the 0x80 marker, zeros and the bit length 8 * (64 + 20).
template <typename V> BW_INLINE void DigestBlock(V (&W)[16], const V (&Digest)[5])
{
    for (int i = 0; i < 5; ++i)
        W[i] = Digest[i];
    W[5] = V{} + 0x80000000u;
    for (int i = 6; i < 15; ++i)
        W[i] = V{};
    W[15] = V{} + 672u;
}

// Steps Rounds times: U = HMAC(U) = Outer(Inner(U)), T ^= U.
template <typename V>
BW_INLINE void ChainSteps(const V (&Inner)[5], const V (&Outer)[5], V (&U)[5], V (&T)[5],
                          quint32 Rounds)
{
    for (quint32 r = 0; r < Rounds; ++r) {
        V w[16];
        V inner[5] = {Inner[0], Inner[1], Inner[2], Inner[3], Inner[4]};
        DigestBlock(w, U);
        CompressWords(inner, w);
        V outer[5] = {Outer[0], Outer[1], Outer[2], Outer[3], Outer[4]};
        DigestBlock(w, inner);
        CompressWords(outer, w);
        for (int i = 0; i < 5; ++i) {
            U[i] = outer[i];
            T[i] ^= outer[i];
        }
    }
}

// A group of lanes in vector registers: transposed in, stepped, transposed out. A group
// short of lanes repeats its last lane and drops the copies' results.
template <typename V, int Lanes>
BW_INLINE void ChainGroup(TKdfLane *Group, int Count, quint32 Rounds)
{
    V inner[5] = {}, outer[5] = {}, u[5] = {}, t[5] = {};
    for (int l = 0; l < Lanes; ++l) {
        const TKdfLane &lane = Group[std::min(l, Count - 1)];
        for (int i = 0; i < 5; ++i) {
            inner[i][l] = lane.Inner[i];
            outer[i][l] = lane.Outer[i];
            u[i][l] = lane.U[i];
            t[i][l] = lane.T[i];
        }
    }
    ChainSteps(inner, outer, u, t, Rounds);
    for (int l = 0; l < Count; ++l)
        for (int i = 0; i < 5; ++i) {
            Group[l].U[i] = u[i][l];
            Group[l].T[i] = t[i][l];
        }
}

void ChainPortable(TKdfLane &Lane, quint32 Rounds)
{
    quint32 inner[5], outer[5];
    std::copy_n(Lane.Inner, 5, inner);
    std::copy_n(Lane.Outer, 5, outer);
    ChainSteps(inner, outer, Lane.U, Lane.T, Rounds);
}

#if BW_X86
typedef quint32 TVec8 __attribute__((vector_size(32)));
typedef quint32 TVec16 __attribute__((vector_size(64)));

__attribute__((target("avx2"))) void ChainAvx2(TKdfLane *Group, int Count, quint32 Rounds)
{
    ChainGroup<TVec8, 8>(Group, Count, Rounds);
}

__attribute__((target("avx512f"))) void ChainAvx512(TKdfLane *Group, int Count, quint32 Rounds)
{
    ChainGroup<TVec16, 16>(Group, Count, Rounds);
}

// Four rounds of the SHA extensions; the round function's number must be a constant.
__attribute__((target("sha,sse4.1"))) BW_INLINE __m128i Rounds4(__m128i Abcd, __m128i E,
                                                                int Function)
{
    switch (Function) {
    case 0:
        return _mm_sha1rnds4_epu32(Abcd, E, 0);
    case 1:
        return _mm_sha1rnds4_epu32(Abcd, E, 1);
    case 2:
        return _mm_sha1rnds4_epu32(Abcd, E, 2);
    default:
        return _mm_sha1rnds4_epu32(Abcd, E, 3);
    }
}

// The compression function with the SHA extensions (the flow of Intel's SHA extensions
// reference): 20 groups of four rounds, the message schedule of group g made by
// sha1msg1, XOR and sha1msg2 from the four message registers in rotation. Words are the
// message words as numbers; the registers hold them highest word first. N independent
// blocks go through it interleaved, so that one block's rounds fill the other blocks'
// waits on the rounds instruction.
template <int N>
__attribute__((target("sha,sse4.1"))) BW_INLINE void CompressShaNi(quint32 *const (&States)[N],
                                                                   const quint32 *const (&Words)[N])
{
    __m128i abcdSave[N], eSave[N], abcd[N], e[N][2], msg[N][4];
    for (int n = 0; n < N; ++n) {
        abcdSave[n] =
            _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(States[n])), 0x1B);
        eSave[n] = _mm_set_epi32(int(States[n][4]), 0, 0, 0);
        abcd[n] = abcdSave[n];
        e[n][0] = eSave[n];
        e[n][1] = _mm_setzero_si128();
    }
#pragma GCC unroll 20
    for (int g = 0; g < 20; ++g) {
        const int cur = g & 3;
        const int x = g & 1;
        for (int n = 0; n < N; ++n) {
            if (g < 4)
                msg[n][g] = _mm_shuffle_epi32(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(Words[n] + 4 * g)), 0x1B);
            e[n][x] = g == 0 ? _mm_add_epi32(e[n][x], msg[n][cur])
                             : _mm_sha1nexte_epu32(e[n][x], msg[n][cur]);
            e[n][x ^ 1] = abcd[n];
            if (g >= 3 && g <= 18)
                msg[n][(cur + 1) & 3] = _mm_sha1msg2_epu32(msg[n][(cur + 1) & 3], msg[n][cur]);
            abcd[n] = Rounds4(abcd[n], e[n][x], g / 5);
            if (g >= 1 && g <= 16)
                msg[n][(cur + 3) & 3] = _mm_sha1msg1_epu32(msg[n][(cur + 3) & 3], msg[n][cur]);
            if (g >= 2 && g <= 17)
                msg[n][(cur + 2) & 3] = _mm_xor_si128(msg[n][(cur + 2) & 3], msg[n][cur]);
        }
    }
    for (int n = 0; n < N; ++n) {
        // After group 19, e[0] holds the state that group 19 started from: the next
        // state's E comes from it as from a next group's message.
        const __m128i eNext = _mm_sha1nexte_epu32(e[n][0], eSave[n]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(States[n]),
                         _mm_shuffle_epi32(_mm_add_epi32(abcd[n], abcdSave[n]), 0x1B));
        States[n][4] = quint32(_mm_extract_epi32(eNext, 3));
    }
}

__attribute__((target("sha,sse4.1"))) void CompressShaNi1(quint32 State[5], const quint32 Words[16])
{
    quint32 *const states[1] = {State};
    const quint32 *const words[1] = {Words};
    CompressShaNi<1>(states, words);
}

// Steps N lanes' chains side by side (the PBKDF2 blocks of one entry are four).
template <int N>
__attribute__((target("sha,sse4.1"))) BW_INLINE void ChainShaNi(TKdfLane *Lanes, quint32 Rounds)
{
    quint32 w[N][16] = {};
    quint32 inner[N][5], outer[N][5];
    quint32 *innerPtr[N], *outerPtr[N];
    const quint32 *wPtr[N];
    for (int n = 0; n < N; ++n) {
        w[n][5] = 0x80000000u;
        w[n][15] = 672;
        innerPtr[n] = inner[n];
        outerPtr[n] = outer[n];
        wPtr[n] = w[n];
    }
    for (quint32 r = 0; r < Rounds; ++r) {
        for (int n = 0; n < N; ++n) {
            std::copy_n(Lanes[n].Inner, 5, inner[n]);
            std::copy_n(Lanes[n].U, 5, w[n]);
        }
        CompressShaNi<N>(innerPtr, wPtr);
        for (int n = 0; n < N; ++n) {
            std::copy_n(Lanes[n].Outer, 5, outer[n]);
            std::copy_n(inner[n], 5, w[n]);
        }
        CompressShaNi<N>(outerPtr, wPtr);
        for (int n = 0; n < N; ++n)
            for (int i = 0; i < 5; ++i) {
                Lanes[n].U[i] = outer[n][i];
                Lanes[n].T[i] ^= outer[n][i];
            }
    }
}

__attribute__((target("sha,sse4.1"))) void ChainShaNi4(TKdfLane *Lanes, quint32 Rounds)
{
    ChainShaNi<4>(Lanes, Rounds);
}

__attribute__((target("sha,sse4.1"))) void ChainShaNi1(TKdfLane *Lanes, quint32 Rounds)
{
    ChainShaNi<1>(Lanes, Rounds);
}
#endif

#if BW_X86
// The SHA extensions: CPUID leaf 7, EBX bit 29 (not every compiler's
// __builtin_cpu_supports knows them). They need no operating-system state.
bool CpuHasShaExtensions()
{
    unsigned int a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29)) != 0;
}
#endif

bool CpuHas(TKdfPath Path)
{
#if BW_X86
    switch (Path) {
    case TKdfPath::kpOpenSsl:
        return true;
    case TKdfPath::kpShaNi:
        return CpuHasShaExtensions() && __builtin_cpu_supports("sse4.1");
    case TKdfPath::kpAvx2:
        return __builtin_cpu_supports("avx2");
    case TKdfPath::kpAvx512:
        return __builtin_cpu_supports("avx512f");
    }
    return false;
#else
    return Path == TKdfPath::kpOpenSsl;
#endif
}

TKdfPath CpuChoice()
{
    static const TKdfPath choice = [] {
        for (TKdfPath p : {TKdfPath::kpAvx512, TKdfPath::kpAvx2, TKdfPath::kpShaNi})
            if (CpuHas(p))
                return p;
        return TKdfPath::kpOpenSsl;
    }();
    return choice;
}

// -1: the CPU's choice; otherwise the forced engine.
std::atomic<int> ForcedPath{-1};

} // namespace

bool KdfPathAvailable(TKdfPath Path)
{
    return CpuHas(Path);
}

TKdfPath KdfPathInUse()
{
    const int forced = ForcedPath.load(std::memory_order_relaxed);
    return forced < 0 ? CpuChoice() : TKdfPath(forced);
}

bool ForceKdfPath(std::optional<TKdfPath> Path)
{
    if (Path && !CpuHas(*Path))
        return false;
    ForcedPath.store(Path ? int(*Path) : -1, std::memory_order_relaxed);
    return true;
}

int KdfLanes(TKdfPath Path)
{
    switch (Path) {
    case TKdfPath::kpAvx512:
        return 16;
    case TKdfPath::kpAvx2:
        return 8;
    default:
        return 1;
    }
}

const char *KdfPathName(TKdfPath Path)
{
    switch (Path) {
    case TKdfPath::kpAvx512:
        return "avx512";
    case TKdfPath::kpAvx2:
        return "avx2";
    case TKdfPath::kpShaNi:
        return "sha-ni";
    default:
        return "openssl";
    }
}

void Sha1CompressPortable(quint32 State[5], const quint32 Words[16])
{
    quint32 w[16];
    std::copy_n(Words, 16, w);
    quint32 s[5];
    std::copy_n(State, 5, s);
    CompressWords(s, w);
    std::copy_n(s, 5, State);
}

void Sha1Compress(quint32 State[5], const unsigned char Block[64])
{
    quint32 words[16];
    for (int t = 0; t < 16; ++t)
        words[t] = qFromBigEndian<quint32>(Block + 4 * t);
#if BW_X86
    static const bool shaNi = CpuHas(TKdfPath::kpShaNi);
    if (shaNi && KdfPathInUse() != TKdfPath::kpOpenSsl) {
        CompressShaNi1(State, words);
        return;
    }
#endif
    Sha1CompressPortable(State, words);
}

void RunKdfLanes(TKdfPath Path, TKdfLane *Lanes, size_t Count, quint32 Rounds)
{
#if BW_X86
    if (Path == TKdfPath::kpAvx512 || Path == TKdfPath::kpAvx2) {
        const size_t width = size_t(KdfLanes(Path));
        for (size_t i = 0; i < Count; i += width) {
            const int n = int(std::min(width, Count - i));
            if (Path == TKdfPath::kpAvx512)
                ChainAvx512(Lanes + i, n, Rounds);
            else
                ChainAvx2(Lanes + i, n, Rounds);
        }
        return;
    }
    if (CpuHas(TKdfPath::kpShaNi)) {
        size_t i = 0;
        for (; i + 4 <= Count; i += 4)
            ChainShaNi4(Lanes + i, Rounds);
        for (; i < Count; ++i)
            ChainShaNi1(Lanes + i, Rounds);
        return;
    }
#else
    Q_UNUSED(Path);
#endif
    for (size_t i = 0; i < Count; ++i)
        ChainPortable(Lanes[i], Rounds);
}

// SHA-1 (FIPS 180-4) written for speed where no library offers the needed form: the
// bare compression function on a caller's state (the salt generator's mixing), and the
// PBKDF2-HMAC-SHA-1 iteration chain (RFC 8018) run on many independent lanes at once.
//
// Engines, chosen at run time by what the CPU has (each function carries its own
// target attribute, so the build needs no -mavx2 and runs on any x86-64):
//   kpAvx512  16 lanes in the 512-bit registers of AVX-512F,
//   kpAvx2     8 lanes in the 256-bit registers of AVX2,
//   kpShaNi    one lane at a time with the SHA extensions,
//   kpOpenSsl  no engine of ours: key derivation by libcrypto's PKCS5_PBKDF2_HMAC, and
//              the compression function in portable C++.
//
// Nothing here allocates, throws or keeps state besides the engine choice, which is
// one atomic value: every function may run on any thread.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <optional>

enum class TKdfPath { kpOpenSsl, kpShaNi, kpAvx2, kpAvx512 };

// Whether this CPU can run Path (kpOpenSsl always can).
bool KdfPathAvailable(TKdfPath Path);

// The engine in use: the forced one, or else the fastest this CPU has.
TKdfPath KdfPathInUse();

// Forces Path for every later call on every thread (tests and benchmarks); nullopt
// returns to the CPU's own choice. False, and nothing changed, when the CPU cannot run
// Path. Not meant to be switched while derivations run on other threads.
bool ForceKdfPath(std::optional<TKdfPath> Path);

// Lanes the engine runs at once: 16, 8, or 1.
int KdfLanes(TKdfPath Path);

// A short name for messages and benchmark labels: "openssl", "sha-ni", "avx2", "avx512".
const char *KdfPathName(TKdfPath Path);

// One run of the SHA-1 compression function (80 steps and the final addition) on State
// and one 64-byte block read as big-endian words. No padding. Uses the SHA extensions
// when the CPU has them and the forced engine is not kpOpenSsl.
void Sha1Compress(quint32 State[5], const unsigned char Block[64]);

// The same on 16 message words, in portable C++ whatever the CPU (the reference that
// the tests hold the other engines to).
void Sha1CompressPortable(quint32 State[5], const quint32 Words[16]);

// One lane of the PBKDF2-HMAC-SHA-1 chain of one output block: Inner and Outer are the
// SHA-1 states after the key's inner and outer pad blocks (RFC 2104); U holds U(1) on
// entry; each of Rounds steps makes U(j+1) = HMAC(key, U(j)) and XORs it into T.
struct TKdfLane {
    const quint32 *Inner = nullptr;
    const quint32 *Outer = nullptr;
    quint32 U[5] = {};
    quint32 T[5] = {};
};

// Runs every lane's chain with the engine Path (not kpOpenSsl, which has no lanes of
// ours: it is run as kpShaNi or portably). Precondition: KdfPathAvailable(Path).
void RunKdfLanes(TKdfPath Path, TKdfLane *Lanes, size_t Count, quint32 Rounds);

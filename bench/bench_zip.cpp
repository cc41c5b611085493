// Speed of the ZIP engine: deflate + CRC-32 of 64 MiB (libdeflate, as entries are
// written) against zlib alone at the same level, a large file (half noise, half log
// text) deflated in chunks on 2 threads against the floor of libdeflate + CRC on 2 cores, AES-CTR +
// HMAC-SHA-1 encryption of 64 MiB, the fixed cost of one encrypted entry, PBKDF2 per entry on every
// key-derivation engine this CPU has, and the salt generator's set-up.
#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/chunk_deflate.h"
#include "zip/pbkdf2.h"
#include "zip/sha1_fast.h"
#include "zip/zip_file.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace
{

constexpr qsizetype Size = 64 << 20;

// Text-like content: words drawn at random from a small vocabulary, so that deflate
// has work to do, as with source files and documents.
const QByteArray &Content()
{
    static const QByteArray data = [] {
        static const char *words[] = {"archive ", "entry ",  "project ", "version ",
                                      "folder ",  "name\n",  "the ",     "of ",
                                      "1.34 ",    "source ", "{Ver} ",   "deflate "};
        QRandomGenerator rng(42);
        QByteArray d;
        d.reserve(Size + 16);
        while (d.size() < Size)
            d.append(words[rng.bounded(int(std::size(words)))]);
        d.truncate(Size);
        return d;
    }();
    return data;
}

void BM_DeflateContent(benchmark::State &state)
{
    const QByteArray &data = Content();
    for (auto _ : state) {
        TZipEntryContent c = DeflateContent(data);
        benchmark::DoNotOptimize(c.CompressedData.data());
        state.counters["ratio"] = double(c.CompressedData.size()) / double(data.size());
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_DeflateContent)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflateAndCrcAlone(benchmark::State &state)
{
    const QByteArray &data = Content();
    for (auto _ : state) {
        z_stream zs{};
        deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
        QByteArray out(qsizetype(deflateBound(&zs, uLong(Size))), Qt::Uninitialized);
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zs.avail_in = uInt(Size);
        zs.next_out = reinterpret_cast<Bytef *>(out.data());
        zs.avail_out = uInt(out.size());
        deflate(&zs, Z_FINISH);
        deflateEnd(&zs);
        benchmark::DoNotOptimize(
            crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(Size)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_ZlibDeflateAndCrcAlone)->Unit(benchmark::kMillisecond);

// A large file as bench/compare_peers.sh makes it, in small: its first half noise that
// deflate cannot shrink, its second half lines of a service's log.
const QByteArray &HalfNoiseHalfLog()
{
    static const QByteArray data = [] {
        static const char *levels[] = {"INFO", "DEBUG", "WARN", "ERROR"};
        static const char *events[] = {"request served", "cache miss", "retry scheduled",
                                       "connection closed", "job finished"};
        QRandomGenerator rng(7);
        QByteArray d(Size / 2, Qt::Uninitialized);
        rng.fillRange(reinterpret_cast<quint32 *>(d.data()), d.size() / 4);
        d.reserve(Size + 256);
        char line[256];
        for (quint32 ms = 0; d.size() < Size;) {
            ms += rng.bounded(2000);
            const int n = std::snprintf(
                line, sizeof line,
                "2026-12-16 %02u:%02u:%02u.%03u %-5s [worker-%u] %s id=%u path=/api/v1/items/%u "
                "status=%u took=%ums\n",
                ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000,
                levels[rng.bounded(4)], rng.bounded(8), events[rng.bounded(5)],
                rng.bounded(100000000u), rng.bounded(5000), rng.bounded(5) ? 200u : 404u,
                rng.bounded(300));
            d.append(line, n);
        }
        d.truncate(Size);
        return d;
    }();
    return data;
}

// The floor for deflating a large file on 2 cores: libdeflate at level 6 and the CRC-32
// over 1 MiB pieces, which 2 threads take in turn, with nothing else (no ordering, no
// joining of the pieces, no reading or writing).
void BM_LargeFileFloorTwoCores(benchmark::State &state)
{
    const QByteArray &data = HalfNoiseHalfLog();
    constexpr qsizetype piece = 1 << 20;
    for (auto _ : state) {
        std::atomic<qsizetype> next{0};
        std::atomic<quint64> made{0};
        auto work = [&] {
            libdeflate_compressor *c = libdeflate_alloc_compressor(6);
            std::vector<char> out(libdeflate_deflate_compress_bound(c, piece));
            for (qsizetype at; (at = next.fetch_add(piece)) < data.size();) {
                const size_t n = size_t(std::min(piece, data.size() - at));
                benchmark::DoNotOptimize(libdeflate_crc32(0, data.constData() + at, n));
                made += libdeflate_deflate_compress(c, data.constData() + at, n, out.data(),
                                                    out.size());
            }
            libdeflate_free_compressor(c);
        };
        std::thread other(work);
        work();
        other.join();
        state.counters["ratio"] = double(made) / double(data.size());
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_LargeFileFloorTwoCores)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same file deflated as a large entry is: chunks on 2 threads, each closed on a byte
// boundary, handed on in order with their CRCs combined.
void BM_LargeFileChunkedTwoThreads(benchmark::State &state)
{
    const QByteArray &data = HalfNoiseHalfLog();
    for (auto _ : state) {
        quint64 made = 0;
        TChunkDeflate deflate(2, [&](char *, qint64 Length) { made += quint64(Length); });
        deflate.Add(data.constData(), data.size());
        deflate.Finish();
        benchmark::DoNotOptimize(deflate.Crc());
        state.counters["ratio"] = double(made) / double(data.size());
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_LargeFileChunkedTwoThreads)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_EncryptAesCtrHmac(benchmark::State &state)
{
    QByteArray data = Content();
    data.detach();
    for (auto _ : state) {
        TEncryption crypt("password", 0, AesEntry::KeyModeAes256);
        char header[18], code[10];
        crypt.MakeHeader(header);
        crypt.EncryptBlock(data.data(), quint64(data.size())); // in place, as entries are
        crypt.MakeTrailer(code);
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_EncryptAesCtrHmac)->Unit(benchmark::kMillisecond);

void BM_EncryptedEntryFixedCost(benchmark::State &state)
{
    for (auto _ : state) {
        TEncryption crypt("password", 0, AesEntry::KeyModeAes256); // salt generator set-up
        char header[18], code[10];
        crypt.MakeHeader(header); // salt + key derivation
        crypt.MakeTrailer(code);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_EncryptedEntryFixedCost)->Unit(benchmark::kMicrosecond);

// Runs the benchmark with the engine of its first argument forced, or skips it.
bool ForceEngine(benchmark::State &state)
{
    const auto path = TKdfPath(state.range(0));
    if (!ForceKdfPath(path)) {
        state.SkipWithError("this CPU lacks the engine");
        return false;
    }
    state.SetLabel(KdfPathName(path));
    return true;
}

void EveryEngine(benchmark::internal::Benchmark *b)
{
    for (TKdfPath p :
         {TKdfPath::kpOpenSsl, TKdfPath::kpShaNi, TKdfPath::kpAvx2, TKdfPath::kpAvx512})
        b->Arg(int(p));
}

// PBKDF2 of one entry's 66 bytes (1000 iterations) as a run derives them: a full batch
// of the engine's lanes under one password, timed per entry.
void BM_Pbkdf2PerEntry(benchmark::State &state)
{
    if (!ForceEngine(state))
        return;
    const size_t entries = size_t(std::max(1, KdfLanes(KdfPathInUse()) / 4));
    const THmacSha1Key key(reinterpret_cast<const unsigned char *>("password"), 8);
    std::vector<unsigned char> salts(16 * entries, 7), out(66 * entries);
    std::vector<TPbkdf2Request> requests(entries);
    for (size_t i = 0; i < entries; ++i)
        requests[i] = {&salts[16 * i], 16, &out[66 * i], 66};
    for (auto _ : state) {
        Pbkdf2HmacSha1(key, 1000, requests.data(), entries);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * qint64(entries)); // entries per second
    ForceKdfPath(std::nullopt);
}
BENCHMARK(BM_Pbkdf2PerEntry)->Apply(EveryEngine)->Unit(benchmark::kMicrosecond);

// What every entry paid before: libcrypto's PBKDF2, pad set-up on every iteration.
void BM_Pbkdf2LibcryptoPerEntry(benchmark::State &state)
{
    const unsigned char salt[16] = {7};
    unsigned char out[66];
    for (auto _ : state) {
        PKCS5_PBKDF2_HMAC("password", 8, salt, 16, 1000, EVP_sha1(), 66, out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Pbkdf2LibcryptoPerEntry)->Unit(benchmark::kMicrosecond);

// The per-entry cost of a run's encryption: salt, key and cipher set-up, 1 KiB of data.
void BM_EncryptedEntryInARun(benchmark::State &state)
{
    TAesEntryKeys keys("password");
    const TZipEntryContent content = DeflateContent(Content().left(1024));
    for (auto _ : state) {
        TZipEntryContent c = content;
        EncryptContent(c, keys);
        benchmark::DoNotOptimize(c.CompressedData.data());
    }
}
BENCHMARK(BM_EncryptedEntryInARun)->Unit(benchmark::kMicrosecond);

void BM_SaltGeneratorSetUp(benchmark::State &state)
{
    // kpOpenSsl runs the compression function portably; the others with SHA-NI where
    // the CPU has it.
    if (!ForceEngine(state))
        return;
    for (auto _ : state) {
        TPrngContext ctx;
        SaltGenInit(QueryEntropy, ctx);
        benchmark::DoNotOptimize(ctx.Output);
    }
    ForceKdfPath(std::nullopt);
}
BENCHMARK(BM_SaltGeneratorSetUp)
    ->Arg(int(TKdfPath::kpOpenSsl))
    ->Arg(int(TKdfPath::kpShaNi))
    ->Unit(benchmark::kMicrosecond);

} // namespace

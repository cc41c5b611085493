// Speed of the ZIP engine: deflate + CRC-32 of 64 MiB (libdeflate, as entries are
// written) against zlib alone at the same level, AES-CTR + HMAC-SHA-1 encryption of
// 64 MiB, the fixed cost of one encrypted entry, PBKDF2 per entry on every key-derivation
// engine this CPU has, and the salt generator's set-up.
#include "zip/aes_entry.h"
#include "zip/aes_keys.h"
#include "zip/pbkdf2.h"
#include "zip/sha1_fast.h"
#include "zip/zip_file.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <zlib.h>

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

// Speed of the ZIP engine: deflate + CRC-32 of 64 MiB against zlib alone, AES-CTR +
// HMAC-SHA-1 encryption of 64 MiB, and the fixed cost of one encrypted entry.
#include "zip/aes_entry.h"
#include "zip/zip_file.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <zlib.h>

namespace {

constexpr qsizetype Size = 64 << 20;

// Text-like content: words drawn at random from a small vocabulary, so that deflate
// has work to do, as with source files and documents.
const QByteArray &Content()
{
    static const QByteArray data = [] {
        static const char *words[] = {"archive ", "entry ", "project ", "version ", "folder ", "name\n",
                                      "the ", "of ", "1.34 ", "source ", "{Ver} ", "deflate "};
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
        benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(Size)));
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
        crypt.EncryptBlock(data.data(), quint64(data.size()));   // in place, as entries are
        crypt.MakeTrailer(code);
        benchmark::DoNotOptimize(code);
    }
    state.SetBytesProcessed(state.iterations() * Size);
}
BENCHMARK(BM_EncryptAesCtrHmac)->Unit(benchmark::kMillisecond);

void BM_EncryptedEntryFixedCost(benchmark::State &state)
{
    for (auto _ : state) {
        TEncryption crypt("password", 0, AesEntry::KeyModeAes256);   // salt generator set-up
        char header[18], code[10];
        crypt.MakeHeader(header);                                     // salt + key derivation
        crypt.MakeTrailer(code);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_EncryptedEntryFixedCost)->Unit(benchmark::kMicrosecond);

void BM_SaltGeneratorSetUp(benchmark::State &state)
{
    for (auto _ : state) {
        TPrngContext ctx;
        SaltGenInit(QueryEntropy, ctx);
        benchmark::DoNotOptimize(ctx.Output);
    }
}
BENCHMARK(BM_SaltGeneratorSetUp)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

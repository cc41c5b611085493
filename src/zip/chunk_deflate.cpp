// Large inputs deflated in independent chunks on several threads, joined into one stream.
#include "zip/chunk_deflate.h"

#include "zip/zip_error.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{

constexpr int ChunkDeflateLevel = 6;
constexpr qint64 DefaultChunkBytes = 1024 * 1024;
// What closing a chunk may add past libdeflate's output: the empty stored block's 3
// header bits and the padding to the byte boundary (one byte at most beyond the last
// byte written), then LEN and NLEN.
constexpr qint64 StoredCloseBytes = 5;

std::atomic<qint64> ChunkBytes{DefaultChunkBytes};

[[noreturn]] void ChunkFailed(const QString &What)
{
    throw EZipFileError(QStringLiteral("Cannot compress an entry: %1").arg(What));
}

} // namespace

qint64 DeflateChunkSize()
{
    return ChunkBytes.load();
}

void SetDeflateChunkSize(qint64 Bytes)
{
    ChunkBytes.store(Bytes > 0 ? Bytes : DefaultChunkBytes);
}

// What one thread needs to deflate chunks: a compressor and an inflate stream to find
// the chunk's block boundaries.
struct TChunkTools {
    TChunkTools()
        : Compressor(libdeflate_alloc_compressor(ChunkDeflateLevel)),
          InflateStarted(inflateInit2(&Inflate, -15) == Z_OK)
    {
    }
    ~TChunkTools()
    {
        libdeflate_free_compressor(Compressor);
        if (InflateStarted)
            inflateEnd(&Inflate);
    }
    TChunkTools(const TChunkTools &) = delete;
    TChunkTools &operator=(const TChunkTools &) = delete;

    libdeflate_compressor *Compressor;
    z_stream Inflate{};
    bool InflateStarted;
};

// One chunk's input and output buffers, kept for the next chunk once handed on.
struct TDeflateChunk {
    explicit TDeflateChunk(qint64 Size)
        : In(new char[size_t(Size)]), Capacity(Size),
          OutCapacity(qint64(libdeflate_deflate_compress_bound(nullptr, size_t(Size))) +
                      StoredCloseBytes),
          Out(new char[size_t(OutCapacity)])
    {
    }

    std::unique_ptr<char[]> In;
    qint64 Capacity;
    qint64 Length = 0;
    qint64 OutCapacity;
    std::unique_ptr<char[]> Out;
    qint64 OutLength = 0;
    quint32 Crc = 0;
    bool Last = false;
    bool Done = false;
    const char *Error = nullptr; // set when deflating it failed
};

namespace
{

// Where the last block of a deflate stream starts and where its data ends, in bits
// from the stream's start: zlib's inflate, asked to stop at block boundaries, reports
// in data_type how many bits of the last byte it took are still unused. The stream is
// inflated into Scratch (room for all of it), which checks it on the way.
bool LastBlockBits(z_stream &Z, const char *Deflated, qint64 Length, char *Scratch,
                   qint64 ScratchSize, quint64 &Header, quint64 &End)
{
    if (inflateReset(&Z) != Z_OK)
        return false;
    Z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Deflated));
    Z.avail_in = uInt(Length);
    Z.next_out = reinterpret_cast<Bytef *>(Scratch);
    Z.avail_out = uInt(ScratchSize);
    Header = 0; // a raw stream's first block starts at its first bit
    for (;;) {
        if (inflate(&Z, Z_BLOCK) != Z_OK)
            return false; // not a stream that ends in a final block within Length
        if (!(Z.data_type & 128))
            continue;
        const quint64 at =
            quint64(reinterpret_cast<const char *>(Z.next_in) - Deflated) * 8 - (Z.data_type & 7);
        if (Z.data_type & 64) {
            End = at;
            return true;
        }
        Header = at;
    }
}

// Deflates a chunk into its Out buffer. A chunk that is not the last ends on a byte
// boundary with no final block: its last block's final bit is cleared, and an empty
// stored block follows that block's end-of-block code. The input serves as scratch
// space afterwards.
void DeflateChunk(TChunkTools &Tools, TDeflateChunk &C)
{
    C.Crc = quint32(libdeflate_crc32(0, C.In.get(), size_t(C.Length)));
    if (C.Length == 0) {
        // Only an empty input ends in an empty chunk. libdeflate would write an empty
        // stored block (5 bytes); the final empty fixed block is 2 bytes, as a whole
        // entry holds it.
        std::memcpy(C.Out.get(), "\x03\x00", 2);
        C.OutLength = 2;
        return;
    }
    if (!Tools.Compressor || !Tools.InflateStarted) {
        C.Error = "the compression library cannot start.";
        return;
    }
    const size_t made =
        libdeflate_deflate_compress(Tools.Compressor, C.In.get(), size_t(C.Length), C.Out.get(),
                                    size_t(C.OutCapacity - StoredCloseBytes));
    if (made == 0) {
        C.Error = "the compression library failed.";
        return;
    }
    C.OutLength = qint64(made);
    if (C.Last)
        return;
    quint64 header = 0, end = 0;
    if (!LastBlockBits(Tools.Inflate, C.Out.get(), C.OutLength, C.In.get(), C.Capacity, header,
                       end)) {
        C.Error = "the compressed data did not inflate again.";
        return;
    }
    auto *out = reinterpret_cast<unsigned char *>(C.Out.get());
    out[header / 8] &= ~(1u << (header % 8));
    // The stored block's header (final bit 0, type 00) and the padding are zero bits.
    out[end / 8] = end % 8 ? out[end / 8] & ((1u << (end % 8)) - 1) : 0;
    qint64 at = qint64(end / 8) + 1;
    if (end % 8 > 5) // the 3 header bits run into the next byte
        out[at++] = 0;
    const unsigned char lengths[] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(out + at, lengths, sizeof lengths);
    C.OutLength = at + qint64(sizeof lengths);
}

} // namespace

TChunkDeflate::TChunkDeflate(int Threads, TSink Sink)
    : FSink(std::move(Sink)), FChunkSize(DeflateChunkSize()), FMaxInFlight(2 * std::max(1, Threads))
{
    if (Threads <= 1) {
        FOwnTools = std::make_unique<TChunkTools>();
        return;
    }
    try {
        for (int i = 0; i < Threads; ++i)
            FThreads.emplace_back([this] { Work(); });
    } catch (...) {
        Stop();
        throw;
    }
}

TChunkDeflate::~TChunkDeflate()
{
    Stop();
}

// Ends the threads; a chunk being deflated is finished first, the others are dropped.
void TChunkDeflate::Stop()
{
    {
        const std::lock_guard lock(FLock);
        FQuit = true;
        FWaiting.clear();
    }
    FWorkReady.notify_all();
    for (std::thread &thread : FThreads)
        thread.join();
    FThreads.clear();
}

char *TChunkDeflate::Room(qint64 &Length)
{
    if (FFilling && FFilling->Length == FFilling->Capacity)
        Submit(false); // more input follows, so this chunk is not the last
    if (!FFilling)
        FFilling = SpareChunk();
    Length = FFilling->Capacity - FFilling->Length;
    return FFilling->In.get() + FFilling->Length;
}

void TChunkDeflate::Added(qint64 Bytes)
{
    FFilling->Length += Bytes;
}

void TChunkDeflate::Add(const char *Data, qint64 Length)
{
    while (Length > 0) {
        qint64 room = 0;
        char *to = Room(room);
        const qint64 n = std::min(room, Length);
        std::memcpy(to, Data, size_t(n));
        Added(n);
        Data += n;
        Length -= n;
    }
}

void TChunkDeflate::Finish()
{
    // Empty input still makes a stream: one final block with nothing in it.
    if (!FFilling)
        FFilling = SpareChunk();
    Submit(true);
    while (!FOrder.empty()) // only this thread changes FOrder
        HandOnDone(true);
}

std::unique_ptr<TDeflateChunk> TChunkDeflate::SpareChunk()
{
    if (FSpare.empty())
        return std::make_unique<TDeflateChunk>(FChunkSize);
    std::unique_ptr<TDeflateChunk> chunk = std::move(FSpare.back());
    FSpare.pop_back();
    chunk->Length = 0;
    chunk->OutLength = 0;
    chunk->Last = false;
    chunk->Done = false;
    chunk->Error = nullptr;
    return chunk;
}

void TChunkDeflate::Submit(bool Last)
{
    std::unique_ptr<TDeflateChunk> chunk = std::move(FFilling);
    chunk->Last = Last;
    if (FThreads.empty()) {
        DeflateChunk(*FOwnTools, *chunk);
        chunk->Done = true;
        FOrder.push_back(std::move(chunk));
        HandOnDone(false);
        return;
    }
    bool full = false;
    {
        const std::lock_guard lock(FLock);
        FWaiting.push_back(chunk.get());
        FOrder.push_back(std::move(chunk));
        full = qsizetype(FOrder.size()) >= FMaxInFlight;
    }
    FWorkReady.notify_one();
    // The reader waits here while the threads are behind, which bounds the memory.
    HandOnDone(full);
}

// Hands the done chunks at the front on to Sink, in order; with Wait, the oldest chunk
// in flight is waited for first.
void TChunkDeflate::HandOnDone(bool Wait)
{
    for (;;) {
        std::unique_ptr<TDeflateChunk> chunk;
        {
            std::unique_lock lock(FLock);
            if (FOrder.empty())
                return;
            if (Wait)
                FChunkDone.wait(lock, [&] { return FOrder.front()->Done; });
            else if (!FOrder.front()->Done)
                return;
            chunk = std::move(FOrder.front());
            FOrder.pop_front();
        }
        Wait = false;
        if (chunk->Error)
            ChunkFailed(QString::fromLatin1(chunk->Error));
        FCrc = quint32(crc32_combine(FCrc, chunk->Crc, z_off_t(chunk->Length)));
        FSink(chunk->Out.get(), chunk->OutLength);
        FSpare.push_back(std::move(chunk));
    }
}

void TChunkDeflate::Work()
{
    TChunkTools tools;
    std::unique_lock lock(FLock);
    for (;;) {
        FWorkReady.wait(lock, [&] { return FQuit || !FWaiting.empty(); });
        if (FQuit)
            return;
        TDeflateChunk *chunk = FWaiting.front();
        FWaiting.pop_front();
        lock.unlock();
        DeflateChunk(tools, *chunk);
        lock.lock();
        chunk->Done = true;
        FChunkDone.notify_one();
    }
}

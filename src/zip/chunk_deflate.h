// One raw deflate stream (RFC 1951) made of chunks deflated independently, on several
// threads, so that a large file uses every core the run has.
//
// Each chunk is deflated whole by libdeflate at level 6, as small entries are. A chunk
// that is not the last one then loses its final-block bit and is closed by an empty
// stored block (RFC 1951 3.2.4), which ends it on a byte boundary: the chunks, laid one
// after another, inflate as one stream in every reader. Finding where its last block
// starts and ends takes one inflate pass over the chunk's own output (zlib stops at
// block boundaries and tells the bit position); that pass also proves the chunk sound
// before it goes out. Chunks share no dictionary, which costs a few bytes per chunk.
//
// The CRC-32 of each chunk is taken on the thread that deflates it and the results are
// combined in order.
//
// Usage: fill the input through Room and Added (or Add), then Finish once. Output goes
// to Sink on the calling thread, in order, as soon as the oldest chunk is done; Sink
// may change the bytes it is given (encrypt them in place). Memory stays bounded: at
// most two chunks per thread are in flight, whatever the length of the input.
//
// Errors: EZipFileError when the deflate or inflate library fails; the output so far is
// then not a valid stream. Exceptions of Sink pass through. After a throw the object
// can only be destroyed; the destructor ends the threads and drops their work.
// Thread: the object belongs to the thread that made it; its threads are its own.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TChunkTools;
struct TDeflateChunk;

// Bytes per chunk: 1 MiB unless set. Tests lower it to cross chunk boundaries with small
// data. Set it only while nothing is being deflated.
qint64 DeflateChunkSize();
void SetDeflateChunkSize(qint64 Bytes);

class TChunkDeflate
{
  public:
    using TSink = std::function<void(char *Data, qint64 Length)>;

    // Threads: how many threads of its own deflate chunks; with 1 or less the calling
    // thread deflates each chunk as it fills, and no thread is started.
    TChunkDeflate(int Threads, TSink Sink);
    ~TChunkDeflate();
    TChunkDeflate(const TChunkDeflate &) = delete;
    TChunkDeflate &operator=(const TChunkDeflate &) = delete;

    // Where the next input goes: up to Length bytes (at least one) may be written at the
    // pointer returned; Added then takes the first Bytes of them (0 <= Bytes <= Length).
    char *Room(qint64 &Length);
    void Added(qint64 Bytes);
    // Copies Data into the input.
    void Add(const char *Data, qint64 Length);
    // The input is complete: the last chunk ends the stream, and every chunk has been
    // given to Sink once this returns.
    void Finish();

    // The CRC-32 of all the input; valid after Finish.
    quint32 Crc() const { return FCrc; }

  private:
    void Stop();
    void Submit(bool Last);
    void HandOnDone(bool Wait);
    void Work();
    std::unique_ptr<TDeflateChunk> SpareChunk();

    TSink FSink;
    const qint64 FChunkSize;
    const qsizetype FMaxInFlight;
    std::unique_ptr<TDeflateChunk> FFilling;
    quint32 FCrc = 0;

    std::mutex FLock;
    std::condition_variable FWorkReady;                 // the threads wait here for a chunk
    std::condition_variable FChunkDone;                 // the owner waits here for the oldest chunk
    std::deque<std::unique_ptr<TDeflateChunk>> FOrder;  // in flight, in input order
    std::deque<TDeflateChunk *> FWaiting;               // in flight and not started
    std::vector<std::unique_ptr<TDeflateChunk>> FSpare; // buffers to use again
    bool FQuit = false;
    std::vector<std::thread> FThreads;
    std::unique_ptr<TChunkTools> FOwnTools; // without threads, the owner's
};

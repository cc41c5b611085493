// Memory for the few large blocks of a state file's load (its bytes, the index of its
// keys): the kernel is asked to back them with huge pages where it can, so that touching
// tens of megabytes costs tens of page faults rather than thousands. A register after a
// year of runs is read in a fraction of the time when its pages fault one by one.
//
// Only advice: where the kernel or the block gives no huge pages, nothing changes.
//
// Thread: any.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

class QFile;

// Advises the whole huge pages inside [Data, Data + Size) before their first use. Blocks
// smaller than two huge pages are left alone.
void AdviseHugePages(void *Data, size_t Size);

// Memory for a block that may grow to megabytes (the index of a file's keys, a snapshot
// of the register). From a few huge pages on it is mapped on its own, starting at a huge
// page's boundary and advised throughout: a block carved from the general heap keeps
// up to two huge pages' worth of small pages at its ends, a thousand page faults each.
// Smaller blocks come from the heap. Give takes the Size given to Take.
void *TakeLargeBlock(size_t Size);
void GiveLargeBlock(void *Block, size_t Size) noexcept;

// The same for the elements of a standard container.
template <typename T> struct THugePageAllocator {
    using value_type = T;
    THugePageAllocator() = default;
    template <typename U> THugePageAllocator(const THugePageAllocator<U> &) {}
    T *allocate(size_t N) { return static_cast<T *>(TakeLargeBlock(N * sizeof(T))); }
    void deallocate(T *Block, size_t N) noexcept { GiveLargeBlock(Block, N * sizeof(T)); }
    friend bool operator==(const THugePageAllocator &, const THugePageAllocator &) { return true; }
};

template <typename T> using THugeVector = std::vector<T, THugePageAllocator<T>>;

// How a program tunes the C library's allocator at its start, before its threads exist:
// - Workers (the command-line runner): a run of many small files allocates and frees a
//   little for each on several threads; every thread's heap grows in large steps and
//   keeps what it was given, rather than handing pages back after each file only to
//   fault them in again for the next.
// - LargeState (the window): the state files are read in full on other threads, a
//   register of a year makes hundreds of thousands of small strings and entries, and a
//   thread's own heap grows a page at a time, each a page fault. All threads share the
//   main heap instead, which grows in large steps, its first one advised for huge pages.
// Untouched pages cost nothing, so the peak memory stays what the program used. Nothing
// under the sanitizers, whose allocator it would reach.
enum class THeapUse { Workers, LargeState };
void TuneHeap(THeapUse Use);

// Reads the open File (a regular file) to its end into Bytes, the size it has now read
// into memory advised as above; what was appended meanwhile is read too. False when
// reading fails (File's error says why).
bool ReadFileToEnd(QFile &File, QByteArray &Bytes);

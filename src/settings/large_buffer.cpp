#include "settings/large_buffer.h"

#include "settings/sanitizers.h"

#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

namespace
{

constexpr size_t HugePage = size_t(2) << 20;

} // namespace

void AdviseHugePages(void *Data, size_t Size)
{
    if (!Data || Size < 2 * HugePage)
        return;
    const uintptr_t Begin = (uintptr_t(Data) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t End = (uintptr_t(Data) + Size) & ~(HugePage - 1);
    if (End > Begin)
        ::madvise(reinterpret_cast<void *>(Begin), End - Begin, MADV_HUGEPAGE);
}

namespace
{

// Blocks from here on are mapped on their own.
constexpr size_t LargeBlock = 2 * HugePage;

size_t MappedSize(size_t Size)
{
    return (Size + HugePage - 1) & ~(HugePage - 1);
}

} // namespace

void *TakeLargeBlock(size_t Size)
{
    if (!BW_OWN_ALLOCATOR && Size >= LargeBlock) {
        // Mapped a huge page larger, the unaligned ends given back.
        const size_t Wanted = MappedSize(Size);
        const size_t Mapped = Wanted + HugePage;
        void *Map =
            ::mmap(nullptr, Mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (Map == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t Begin = uintptr_t(Map);
        const uintptr_t Aligned = (Begin + HugePage - 1) & ~(HugePage - 1);
        if (Aligned > Begin)
            ::munmap(Map, Aligned - Begin);
        if (Begin + Mapped > Aligned + Wanted)
            ::munmap(reinterpret_cast<void *>(Aligned + Wanted), Begin + Mapped - Aligned - Wanted);
        ::madvise(reinterpret_cast<void *>(Aligned), Wanted, MADV_HUGEPAGE);
        return reinterpret_cast<void *>(Aligned);
    }
    return ::operator new(Size);
}

void GiveLargeBlock(void *Block, size_t Size) noexcept
{
    if (!Block)
        return;
    if (!BW_OWN_ALLOCATOR && Size >= LargeBlock) {
        ::munmap(Block, MappedSize(Size));
        return;
    }
    ::operator delete(Block);
}

void TuneHeap(THeapUse Use)
{
    if (BW_OWN_ALLOCATOR)
        return;
    constexpr int Step = 64 << 20;
    mallopt(M_TOP_PAD, Step);
    mallopt(M_TRIM_THRESHOLD, 2 * Step);
    if (Use != THeapUse::LargeState)
        return;
    mallopt(M_ARENA_MAX, 1);
    // The heap's next growth takes a whole step; what it adds is advised at once, before
    // anything touches it. Small blocks are taken until the break moves (the first one
    // does, unless the heap still has room), and given back to the heap's top.
    char *const Before = static_cast<char *>(sbrk(0));
    std::vector<void *> Taken;
    while (static_cast<char *>(sbrk(0)) == Before && Taken.size() < 4096)
        Taken.push_back(std::malloc(size_t(64) << 10));
    char *const After = static_cast<char *>(sbrk(0));
    for (auto It = Taken.rbegin(); It != Taken.rend(); ++It)
        std::free(*It);
    if (After > Before)
        AdviseHugePages(Before, size_t(After - Before));
}

bool ReadFileToEnd(QFile &File, QByteArray &Bytes)
{
    const qint64 Size = File.size();
    Bytes = QByteArray(Size, Qt::Uninitialized);
    AdviseHugePages(Bytes.data(), size_t(Size));
    qint64 Got = 0;
    while (Got < Size) {
        const qint64 Read = File.read(Bytes.data() + Got, Size - Got);
        if (Read < 0)
            return false;
        if (Read == 0)
            break; // the file shrank since
        Got += Read;
    }
    Bytes.truncate(Got);
    if (Got == Size)
        Bytes.append(File.readAll()); // the file grew since
    return File.error() == QFileDevice::NoError;
}

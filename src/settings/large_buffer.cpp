#include "settings/large_buffer.h"

#include "settings/sanitizers.h"

#include <QFile>

#include <cstdint>
#include <new>
#include <sys/mman.h>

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

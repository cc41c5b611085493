/*
 * Hands out blocks of one size, rounded up to a multiple of alignof(std::max_align_t) and never
 * smaller than a free-list link. Blocks are cut in order from slabs got through TakeLargeBlock,
 * and a block given back becomes the head of the free list, which Take serves first. When
 * BW_OWN_ALLOCATOR is set, every block goes straight to operator new and operator delete instead.
 */
#include "settings/block_pool.h"

#include "settings/large_buffer.h"
#include "settings/sanitizers.h"

#include <algorithm>
#include <new>

namespace
{

constexpr size_t FirstSlab = size_t(64) << 10;
constexpr size_t LargestSlab = size_t(8) << 20;

} // namespace

// Rounds up to the alignment: with an alignment of 16, a BlockSize of 40 gives 48.
TBlockPool::TBlockPool(size_t BlockSize)
    : FBlockSize(std::max((BlockSize + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                              alignof(std::max_align_t),
                          sizeof(TFree))),
      FSlabSize(FirstSlab)
{
}

void TBlockPool::AddSlab()
{
    // A small installation never needs more than the first slab; a large one reaches
    // slabs of whole huge pages after a few doublings.
    const size_t Size = std::max(FSlabSize, FBlockSize);
    FNext = static_cast<char *>(TakeLargeBlock(Size));
    // Rounds the end down to whole blocks so that FNext meets FEnd exactly: 65536 / 48 gives 1365
    // blocks, and the last 16 bytes stay unused.
    FEnd = FNext + Size / FBlockSize * FBlockSize;
    FSlabSize = std::min(FSlabSize * 2, LargestSlab);
}

void *TBlockPool::Take()
{
    if constexpr (BW_OWN_ALLOCATOR)
        return ::operator new(FBlockSize);
    const std::lock_guard Hold(FLock);
    if (TFree *Block = FFree) {
        FFree = Block->Next;
        return Block;
    }
    if (FNext == FEnd)
        AddSlab();
    void *Block = FNext;
    FNext += FBlockSize;
    return Block;
}

void TBlockPool::Give(void *Block) noexcept
{
    if (!Block)
        return;
    if constexpr (BW_OWN_ALLOCATOR) {
        ::operator delete(Block);
        return;
    }
    const std::lock_guard Hold(FLock);
    FFree = ::new (Block) TFree{FFree};
}

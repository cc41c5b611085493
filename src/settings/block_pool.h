// Blocks of one size for objects made by the hundred thousand (the register's entries),
// cut from large slabs that the kernel is asked to back with huge pages: loading a year
// of entries then touches a few dozen pages rather than thousands, each of which costs
// a page fault. A block handed back goes to a free list for the next object; slabs are
// never returned, so a pool keeps what its objects held at their most.
//
// Under the sanitizers every block is an allocation of its own, so that their checks
// still see each object.
//
// Thread: any (one lock).
#pragma once

#include <cstddef>
#include <mutex>

class TBlockPool
{
  public:
    explicit TBlockPool(size_t BlockSize);
    TBlockPool(const TBlockPool &) = delete;
    TBlockPool &operator=(const TBlockPool &) = delete;

    // Throws std::bad_alloc when no memory is left.
    void *Take();
    // Block came from Take of this pool; nullptr does nothing.
    void Give(void *Block) noexcept;

  private:
    struct TFree {
        TFree *Next;
    };
    void AddSlab();

    const size_t FBlockSize;
    std::mutex FLock;
    TFree *FFree = nullptr;
    char *FNext = nullptr;
    char *FEnd = nullptr;
    size_t FSlabSize;
};

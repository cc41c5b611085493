// Memory of our own for the hundred thousands of register entries and the large blocks
// of a state file's load: blocks must never overlap, come back for reuse, keep their
// alignment, and large vectors must keep their elements whatever size they pass through.
#include "settings/block_pool.h"
#include "settings/large_buffer.h"
#include "settings/sanitizers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{

// Marks a block with its number at its start and, past the number, at its end; true
// when the marks are still there.
void Mark(void *Block, size_t Size, size_t Number)
{
    std::memcpy(Block, &Number, std::min(Size, sizeof Number));
    if (Size > sizeof Number)
        static_cast<char *>(Block)[Size - 1] = char(Number & 0x7F);
}

bool Marked(const void *Block, size_t Size, size_t Number)
{
    size_t Read = 0, Want = 0;
    std::memcpy(&Read, Block, std::min(Size, sizeof Number));
    std::memcpy(&Want, &Number, std::min(Size, sizeof Number));
    return Read == Want && (Size <= sizeof Number ||
                            static_cast<const char *>(Block)[Size - 1] == char(Number & 0x7F));
}

} // namespace

TEST(BlockPool, HandsOutSeparateBlocksAndTakesThemBack)
{
    struct Row {
        size_t Size;
        size_t Count; // enough for slabs of whole huge pages where the size allows
    };
    for (const Row &R : {Row{1, 1000}, Row{24, 10000}, Row{128, 200000}, Row{200, 30000}}) {
        TBlockPool Pool(R.Size);
        std::vector<void *> Blocks;
        for (size_t I = 0; I < R.Count; ++I) {
            Blocks.push_back(Pool.Take());
            ASSERT_EQ(uintptr_t(Blocks.back()) % alignof(std::max_align_t), 0u) << R.Size;
            Mark(Blocks.back(), R.Size, I);
        }
        size_t Overwritten = 0;
        for (size_t I = 0; I < R.Count; ++I)
            Overwritten += !Marked(Blocks[I], R.Size, I);
        EXPECT_EQ(Overwritten, 0u) << "blocks of " << R.Size << " bytes overlap";
        const std::set<void *> Given(Blocks.begin(), Blocks.end());
        EXPECT_EQ(Given.size(), R.Count);
        for (void *Block : Blocks)
            Pool.Give(Block);
        Pool.Give(nullptr);
        if (!BW_OWN_ALLOCATOR) {
            size_t Fresh = 0;
            for (size_t I = 0; I < R.Count; ++I)
                Fresh += !Given.count(Pool.Take());
            EXPECT_EQ(Fresh, 0u) << "blocks given back are taken again before new memory";
        }
    }
}

TEST(BlockPool, ServesThreadsAtOnce)
{
    TBlockPool Pool(48);
    const auto Work = [&](size_t Seed, size_t *Damaged) {
        std::vector<void *> Held;
        for (size_t Round = 0; Round < 20; ++Round) {
            for (size_t I = 0; I < 2000; ++I) {
                Held.push_back(Pool.Take());
                Mark(Held.back(), 48, Seed + I);
            }
            for (size_t I = 0; I < Held.size(); ++I)
                *Damaged += !Marked(Held[I], 48, Seed + I);
            for (void *Block : Held)
                Pool.Give(Block);
            Held.clear();
        }
    };
    size_t Damaged[2] = {0, 0};
    std::thread Other(Work, size_t(1) << 20, &Damaged[1]);
    Work(0, &Damaged[0]);
    Other.join();
    EXPECT_EQ(Damaged[0] + Damaged[1], 0u) << "a block was handed to both threads";
}

TEST(LargeBlocks, VectorsKeepTheirElementsAtEverySize)
{
    // Past the size from which blocks are mapped on their own, and back below it.
    THugeVector<quint32> Values;
    for (quint32 I = 0; I < 3000000; ++I) {
        Values.push_back(I * 2654435761u);
        if ((I & (I - 1)) == 0) {
            ASSERT_EQ(Values[I / 2], (I / 2) * 2654435761u) << "after growing to " << I;
        }
    }
    if (!BW_OWN_ALLOCATOR) {
        EXPECT_EQ(uintptr_t(Values.data()) % (size_t(2) << 20), 0u)
            << "a large block starts at a huge page's boundary";
    }
    const THugeVector<quint32> Copy = Values;
    Values.resize(1000);
    Values.shrink_to_fit();
    for (quint32 I = 0; I < 1000; ++I)
        ASSERT_EQ(Values[I], I * 2654435761u);
    for (quint32 I = 0; I < 3000000; I += 4099)
        ASSERT_EQ(Copy[I], I * 2654435761u);
    EXPECT_EQ(Copy.back(), 2999999u * 2654435761u);

    for (const size_t Size : {size_t(1), size_t(4) << 20, (size_t(4) << 20) + 1, size_t(9) << 20}) {
        char *Block = static_cast<char *>(TakeLargeBlock(Size));
        Block[Size - 1] = 2;
        Block[0] = 1;
        EXPECT_EQ(Block[Size - 1], Size > 1 ? 2 : 1) << Size;
        GiveLargeBlock(Block, Size);
    }
}

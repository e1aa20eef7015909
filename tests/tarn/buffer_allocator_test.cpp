// Aligned heap blocks and the pooled buffer allocator.
#include "tarn/core/buffer_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarn/core/memory.h"

namespace {

using Tarn::BufferAllocator;
using Chunk = BufferAllocator::Chunk;

// Exercises the aligned heap functions and the buffer pool built over such blocks. Chunks are
// pairs of a base pointer and a byte offset, so comparing two pairs shows whether the pool handed
// out the same place again. The scenarios run on a PoolFixture, whose CountingAllocator stands
// between pool and heap: its counts tell a chunk reused from the free list from one newly
// requested. The later tests cover destruction, the default allocator and a pool fed by another
// pool, and end with random steps checked against a model of the live chunks.
TEST(AlignedMemoryTest, BlocksAre64AlignedAndFreeCleanly) {
    for (std::size_t size : {1u, 7u, 8u, 63u, 64u, 65u, 1000u, 4096u}) {
        void* block = TarnMemoryAllocAlign(size, 64);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
        std::memset(block, 0xab, size);  // the whole requested size is usable
        TarnMemoryFreeAlign(block);

        auto* zeroed = static_cast<uint8_t*>(TarnMemoryCallocAlign(size, 64));
        ASSERT_NE(zeroed, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(zeroed) % 64, 0u) << size;
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(zeroed[i], 0) << size << " at " << i;
        }
        TarnMemoryFreeAlign(zeroed);
    }
    TarnMemoryFreeAlign(nullptr);
}

TEST(AlignedMemoryTest, RefusesSizesBeyondInt32AndBadAlignments) {
    // size + alignment + 8 must stay within INT32_MAX.
    EXPECT_EQ(TarnMemoryAllocAlign(INT32_MAX, 64), nullptr);
    // The smallest refused size: INT32_MAX - 71 plus 64 plus 8 is INT32_MAX + 1.
    EXPECT_EQ(TarnMemoryAllocAlign(INT32_MAX - 64 - 7, 64), nullptr);
    EXPECT_EQ(TarnMemoryAllocAlign(SIZE_MAX, 64), nullptr);
    // Here the sum wraps round size_t: SIZE_MAX - 70 + 72 comes out as 1, so a limit tested only
    // on the finished sum would let the request through.
    EXPECT_EQ(TarnMemoryAllocAlign(SIZE_MAX - 70, 64), nullptr);
    EXPECT_EQ(TarnMemoryCallocAlign(INT32_MAX, 64), nullptr);
    EXPECT_EQ(TarnMemoryAllocAlign(16, 0), nullptr);
    // Neither 0 nor 48 is a power of two; 48 is refused although it is a multiple of 16.
    EXPECT_EQ(TarnMemoryAllocAlign(16, 48), nullptr);
    void* other = TarnMemoryAllocAlign(16, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % 16, 0u);
    TarnMemoryFreeAlign(other);
}

// Heap memory that counts what the pool asked for and gave back.
class CountingAllocator : public BufferAllocator::Allocator {
  public:
    // A failed request still raises allocs but leaves nothing in outstanding, so the two can
    // differ after failNext was used.
    Chunk onAlloc(int size) override {
        ++allocs;
        if (failNext) {
            // The failure is for one request only; the next one reaches the heap again.
            failNext = false;
            return {nullptr, 0};
        }
        void* block = TarnMemoryAllocAlign(size, 64);
        // Records the size exactly as the pool asked for it, which lets a scenario check that the
        // pool did not round it.
        outstanding[block] = size;
        return {block, 0};
    }
    // The pool must hand back the base pointer it was given, since that is both the key in
    // outstanding and the address the heap can free.
    void onRelease(Chunk chunk) override {
        ++releases;
        outstanding.erase(chunk.first);
        TarnMemoryFreeAlign(chunk.first);
    }

    int allocs = 0;
    int releases = 0;
    bool failNext = false;
    // Blocks the pool has not given back yet, by base address. Empty means that nothing leaked.
    std::map<void*, int> outstanding;
};

struct PoolFixture {
    // Declared before the pool because members are built in this order and the pool's constructor
    // takes it.
    std::shared_ptr<CountingAllocator> source = std::make_shared<CountingAllocator>();
    BufferAllocator pool{source, 64};

    // A chunk of `size` bytes that waits in the free list.
    Chunk FreeChunk(int size) {
        const Chunk chunk = pool.alloc(size);
        // The chunk goes back before it is returned, so callers may compare the pair with later
        // ones but must not write through it.
        pool.free(chunk);
        return chunk;
    }
};

struct Scenario {
    const char* name;
    std::function<void(PoolFixture&)> run;
};

TEST(BufferAllocatorTest, Scenarios) {
    const std::vector<Scenario> scenarios = {
        {"a smaller request splits at the next 64-byte multiple",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(1000);
             // 100 rounds up to 128, so the rest starts at offset 128 and holds 1000 - 128 = 872
             // bytes, which the next request takes exactly.
             const Chunk first = f.pool.alloc(100);
             EXPECT_EQ(first, Chunk(whole.first, 0));
             const Chunk rest = f.pool.alloc(872);
             EXPECT_EQ(rest, Chunk(whole.first, 128));
             EXPECT_EQ(f.source->allocs, 1);
             // Both pieces back: the chunk is whole again and serves 1,000 bytes.
             EXPECT_TRUE(f.pool.free(first));
             EXPECT_TRUE(f.pool.free(rest));
             EXPECT_EQ(f.pool.alloc(1000), Chunk(whole.first, 0));
             EXPECT_EQ(f.source->allocs, 1);
         }},
        {"a request whose rounding reaches the chunk takes it whole",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(1000);
             // 961 rounds up to 1024, beyond the 1000 bytes there are, so nothing is split off.
             EXPECT_EQ(f.pool.alloc(961), whole);
             // 39 is what 1000 - 961 would leave. Had the tail been kept as a free piece, this
             // request would land in the same block.
             EXPECT_NE(f.pool.alloc(39).first, whole.first);
             EXPECT_EQ(f.source->allocs, 2);
         }},
        {"a request of the chunk's size takes it whole",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(640);
             EXPECT_EQ(f.pool.alloc(640), whole);
             EXPECT_EQ(f.pool.alloc(1).first == whole.first, false);
         }},
        {"the first of equal free chunks wins",
         [](PoolFixture& f) {
             const Chunk a = f.pool.alloc(256);
             const Chunk b = f.pool.alloc(256);
             f.pool.free(a);
             f.pool.free(b);
             // Both chunks fit equally well, so the order in which they were freed decides.
             EXPECT_EQ(f.pool.alloc(256), a);
             EXPECT_EQ(f.pool.alloc(256), b);
         }},
        {"the smallest fitting chunk wins",
         [](PoolFixture& f) {
             const Chunk large = f.pool.alloc(512);
             const Chunk small = f.pool.alloc(256);
             f.pool.free(large);
             f.pool.free(small);
             // Both free chunks can hold 200 bytes. The larger was freed first, so taking the
             // first that fits would give the wrong one.
             EXPECT_EQ(f.pool.alloc(200), small);
             // Only the 512-byte chunk is left to hold 300 bytes; the piece is cut from its front,
             // hence offset 0.
             EXPECT_EQ(f.pool.alloc(300), Chunk(large.first, 0));
         }},
        {"a chunk freed in a group serves only that group until the barrier ends",
         [](PoolFixture& f) {
             f.pool.barrierBegin();
             f.pool.beginGroup();
             const Chunk mine = f.pool.alloc(128);
             f.pool.free(mine);
             // Within the group its own freed chunk is served again at once.
             EXPECT_EQ(f.pool.alloc(128), mine);
             f.pool.free(mine);
             f.pool.endGroup();
             f.pool.beginGroup();
             const Chunk other = f.pool.alloc(128);
             // The first group's chunk is free and of the right size, yet a second group must not
             // see it, so the allocator is asked a second time.
             EXPECT_NE(other.first, mine.first);
             f.pool.free(other);
             f.pool.endGroup();
             f.pool.barrierEnd();
             const Chunk again = f.pool.alloc(128);
             // After the barrier both chunks are in reach and equally good. The test accepts
             // either, and the count of 2 shows that no third was requested.
             EXPECT_TRUE(again == mine || again == other);
             EXPECT_EQ(f.source->allocs, 2);
         }},
        {"the barrier end merges pieces freed in groups",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(1000);
             f.pool.barrierBegin();
             f.pool.beginGroup();
             // The chunk freed before the barrier is open to the group, which splits it: 100
             // rounds to 128, so the pieces start at 0 and 128.
             const Chunk a = f.pool.alloc(100);
             const Chunk b = f.pool.alloc(100);
             EXPECT_EQ(a, Chunk(whole.first, 0));
             EXPECT_EQ(b, Chunk(whole.first, 128));
             f.pool.free(a);
             f.pool.free(b);
             f.pool.endGroup();
             f.pool.barrierEnd();
             // Only works if the barrier's end returned both pieces and joined them with the
             // unused tail into one 1000-byte chunk.
             EXPECT_EQ(f.pool.alloc(1000), Chunk(whole.first, 0));
             EXPECT_EQ(f.source->allocs, 1);
         }},
        {"a separate chunk comes from the allocator, never from the free list",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(1000);
             const Chunk separate = f.pool.alloc(100, true);
             EXPECT_NE(separate.first, whole.first);
             EXPECT_EQ(f.source->allocs, 2);
             // A separate chunk is requested at its plain size, 100 and not 128.
             EXPECT_EQ(f.source->outstanding.at(separate.first), 100);
         }},
        {"a double free answers true then false",
         [](PoolFixture& f) {
             const Chunk chunk = f.pool.alloc(64);
             EXPECT_TRUE(f.pool.free(chunk));
             EXPECT_FALSE(f.pool.free(chunk));
             // A known base with an offset that was never handed out is refused too: the pair as a
             // whole identifies a chunk.
             EXPECT_FALSE(f.pool.free({chunk.first, 8}));
             EXPECT_FALSE(f.pool.free({nullptr, 0}));
         }},
        {"release of the free list keeps chunks in use",
         [](PoolFixture& f) {
             const Chunk a = f.pool.alloc(300);
             const Chunk b = f.pool.alloc(200);
             f.pool.release(false);
             // Nothing is free yet, so release(false) finds nothing to drop and the total stays
             // 300 + 200.
             EXPECT_EQ(f.pool.totalSize(), 500u);
             EXPECT_EQ(f.source->releases, 0);
             f.pool.free(b);
             f.pool.release(false);
             EXPECT_EQ(f.pool.totalSize(), 300u);
             EXPECT_EQ(f.source->releases, 1);
             EXPECT_TRUE(f.pool.free(a));
         }},
        {"a piece dropped by release comes back when its sibling returns",
         [](PoolFixture& f) {
             const Chunk whole = f.FreeChunk(1000);
             const Chunk first = f.pool.alloc(100);
             f.pool.release(false);  // drops the free 872-byte piece
             // The block cannot go back to the allocator while its first 128 bytes are in use, so
             // dropping the piece causes no release.
             EXPECT_EQ(f.source->releases, 0);
             f.pool.free(first);
             EXPECT_EQ(f.pool.alloc(1000), Chunk(whole.first, 0));
             EXPECT_EQ(f.source->allocs, 1);
         }},
        {"release of everything gives all memory back",
         [](PoolFixture& f) {
             f.FreeChunk(1000);
             f.pool.alloc(100);
             f.pool.alloc(5000);
             // With true, chunks still in use go as well, here the 100-byte piece and the
             // 5000-byte block; their pairs must not be used afterwards.
             f.pool.release(true);
             EXPECT_EQ(f.pool.totalSize(), 0u);
             EXPECT_TRUE(f.source->outstanding.empty());
         }},
        {"sizes that are not positive and allocator failures give the null pair",
         [](PoolFixture& f) {
             EXPECT_EQ(f.pool.alloc(0).first, nullptr);
             EXPECT_EQ(f.pool.alloc(-64).first, nullptr);
             f.source->failNext = true;
             EXPECT_EQ(f.pool.alloc(64).first, nullptr);
             // A failed request must leave no trace in the total.
             EXPECT_EQ(f.pool.totalSize(), 0u);
         }},
        {"total size counts what the allocator gave",
         [](PoolFixture& f) {
             f.pool.alloc(100);
             f.pool.alloc(28);
             // The sum is of sizes as requested, 100 + 28; rounded to 64 it would be 128 + 64 =
             // 192.
             EXPECT_EQ(f.pool.totalSize(), 128u);
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // A new pool and source for each scenario, so counts start at zero and no free chunk
        // carries over.
        PoolFixture fixture;
        scenario.run(fixture);
    }
}

TEST(BufferAllocatorTest, DestructionGivesEverythingBack) {
    auto source = std::make_shared<CountingAllocator>();
    {
        // The inner scope ends the pool while the test still holds the source, whose map can then
        // be read.
        BufferAllocator pool(source, 64);
        pool.alloc(100);
        const Chunk piece = pool.alloc(300);
        pool.free(piece);
        pool.alloc(64);
        pool.beginGroup();
        // Leaves a chunk that was freed inside a group, next to the live and the ordinarily freed
        // ones, so destruction has to cover all three.
        pool.free(pool.alloc(512));
        pool.endGroup();
    }
    EXPECT_TRUE(source->outstanding.empty());
}

TEST(BufferAllocatorTest, HeapPoolRefusesRequestsTheHeapCannotAlign) {
    BufferAllocator pool(BufferAllocator::Allocator::createDefault(), 64);
    EXPECT_EQ(pool.alloc(INT32_MAX).first, nullptr);
    EXPECT_EQ(pool.totalSize(), 0u);
    // The refusal must not spoil the pool: an ordinary request right after it succeeds.
    const Chunk chunk = pool.alloc(100);
    ASSERT_NE(chunk.first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk.first) % 64, 0u);
}

TEST(BufferAllocatorTest, PoolOnAPoolTakesChunksFromItsParent) {
    BufferAllocator parent(BufferAllocator::Allocator::createDefault(), 64);
    Chunk chunk;
    {
        // The child works on a pointer to the parent, so it lives in an inner scope and is
        // destroyed first.
        BufferAllocator child(BufferAllocator::Allocator::createRecurse(&parent), 64);
        chunk = child.alloc(256);
        ASSERT_NE(chunk.first, nullptr);
        EXPECT_EQ(parent.totalSize(), 256u);
        EXPECT_EQ(child.totalSize(), 256u);
    }
    // The child gave its chunk back to the parent's free list, which serves it again.
    EXPECT_EQ(parent.alloc(256), chunk);
    // Still 256: the parent served the returned chunk again and did not ask for another 256 bytes.
    EXPECT_EQ(parent.totalSize(), 256u);
}

// Random allocations, frees, groups and releases against a model of the live chunks: no two live
// chunks overlap, and each keeps the bytes written into it.
TEST(BufferAllocatorTest, RandomChurnNeverHandsOutMemoryTwice) {
    BufferAllocator pool(BufferAllocator::Allocator::createDefault(), 64);
    // A fixed seed, so that a failing step can be reproduced.
    std::mt19937 random(1213);
    struct Live {
        Chunk chunk;
        int size;
        uint8_t mark;
    };
    std::vector<Live> live;
    // Chunks cut from one block share the base pointer and differ only in the offset, so overlap
    // has to be judged on the sum.
    auto address = [](const Chunk& c) { return static_cast<uint8_t*>(c.first) + c.second; };
    bool inGroup = false;
    for (int step = 0; step < 20000; ++step) {
        // Of 100 steps about 50 allocate, 40 free, 5 open or close a group and 5 release the free
        // list. An empty model turns any step into an allocation.
        const int action = random() % 100;
        if (action < 50 || live.empty()) {
            // One request in four may reach 4000 bytes, the others at most 300; the leading 1
            // keeps zero out, which the pool answers with null.
            const int size = 1 + random() % (random() % 4 == 0 ? 4000 : 300);
            const bool separate = random() % 16 == 0;
            const Chunk chunk = pool.alloc(size, separate);
            ASSERT_NE(chunk.first, nullptr);
            const uint8_t mark = static_cast<uint8_t>(random());
            uint8_t* begin = address(chunk);
            for (const Live& other : live) {
                uint8_t* otherBegin = address(other.chunk);
                // Two half-open ranges are apart when one ends at or before the start of the
                // other; touching ends are allowed.
                ASSERT_TRUE(begin + size <= otherBegin || otherBegin + other.size <= begin)
                    << "step " << step;
            }
            std::memset(begin, mark, size);
            live.push_back({chunk, size, mark});
        } else if (action < 90) {
            const std::size_t index = random() % live.size();
            const Live chunk = live[index];
            const uint8_t* bytes = address(chunk.chunk);
            for (int i = 0; i < chunk.size; ++i) {
                // Checked just before the free: a byte that changed means that some other chunk's
                // write landed in this one.
                ASSERT_EQ(bytes[i], chunk.mark) << "step " << step;
            }
            ASSERT_TRUE(pool.free(chunk.chunk));
            live.erase(live.begin() + index);
        } else if (action < 95) {
            if (inGroup) {
                pool.endGroup();
                // Half the time the barrier stays open after its group, so chunks freed in that
                // group remain held back while later steps allocate, and the next barrierBegin may
                // come with one still open.
                if (random() % 2 == 0) pool.barrierEnd();
            } else {
                pool.barrierBegin();
                pool.beginGroup();
            }
            inGroup = !inGroup;
        } else if (!inGroup) {
            // Drops free memory only, so the model keeps its live chunks. It is run only between
            // groups.
            pool.release(false);
        }
    }
    // The last step may have left a group or a barrier open; both are closed before the rest is
    // freed.
    if (inGroup) pool.endGroup();
    pool.barrierEnd();
    for (const Live& chunk : live) {
        // Chunks that lived through all the releases and barriers must still be known to the pool.
        EXPECT_TRUE(pool.free(chunk.chunk));
    }
}

}  // namespace

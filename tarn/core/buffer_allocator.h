// A pool of memory chunks identified by (base pointer, offset). Chunks given back wait in a free
// list ordered by size; a larger free chunk is split at multiples of the alignment and becomes
// whole again when all its pieces are back. Groups confine reuse so that work running in parallel
// never shares scratch memory. Not thread-safe: one thread uses a pool at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/core/ref_count.h"

namespace Tarn {

class BufferAllocator {
  public:
    // A chunk as its users see it: usable address = first + second.
    using Chunk = std::pair<void*, int>;

    // Where a pool takes fresh memory: the heap, or another pool.
    class Allocator {
      public:
        virtual ~Allocator() = default;
        // Null pointer on failure.
        virtual Chunk onAlloc(int size) = 0;
        virtual void onRelease(Chunk chunk) = 0;

        // 64-byte-aligned heap blocks.
        static std::shared_ptr<Allocator> createDefault();
        // Chunks of `parent` (not owned), which must outlive the allocator.
        static std::shared_ptr<Allocator> createRecurse(BufferAllocator* parent);
    };

    BufferAllocator(std::shared_ptr<Allocator> allocator, int alignment);
    ~BufferAllocator();
    BufferAllocator(const BufferAllocator&) = delete;
    BufferAllocator& operator=(const BufferAllocator&) = delete;

    // A chunk of at least `size` bytes; a separate chunk always comes straight from the allocator.
    // The null pair when the allocator fails or `size` is not positive.
    Chunk alloc(int size, bool separate = false);
    // False when the pair is not a chunk in use.
    bool free(Chunk chunk);
    // all: drop every chunk; otherwise only the free list, keeping chunks in use.
    void release(bool all = true);
    // Bytes obtained from the allocator and not yet given back to it.
    std::size_t totalSize() const { return mTotalSize; }

    void beginGroup();
    void endGroup();
    void barrierBegin();
    void barrierEnd();

  private:
    struct Node : public RefCount {
        ~Node() override;
        void* pointer = nullptr;
        int offset = 0;
        SharedPtr<Node> parent;
        int size = 0;
        // Pieces cut from this chunk that are in use or wait in a group's free list.
        uint32_t useCount = 0;
        Allocator* outside = nullptr;  // receives the memory of a chunk without parent
    };
    using FreeList = std::multimap<std::size_t, SharedPtr<Node>>;

    Chunk takeFromFreeList(FreeList* list, int size, bool permitSplit);
    void returnToFreeList(FreeList* list, SharedPtr<Node> node, bool merge);

    // Declared first so that it outlives every node that gives memory back to it.
    std::shared_ptr<Allocator> mAllocator;
    std::map<Chunk, SharedPtr<Node>> mUsedList;
    FreeList mFreeList;
    std::size_t mTotalSize = 0;
    FreeList* mCurrentFreeList = nullptr;
    std::vector<std::shared_ptr<FreeList>> mGroups;
    int mAlignment;
};

}  // namespace Tarn

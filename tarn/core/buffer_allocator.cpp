/*
 * Hands out byte ranges as pointer and offset pairs, trying returned ones before asking the
 * underlying allocator for more. Splitting a free chunk makes a tree of nodes: the root owns the
 * memory, pieces share its pointer, and a node's use count says how many of its pieces are out.
 * Chunks returned while a group is open stay in that group's list, without merging, until
 * barrierEnd moves them to the common list.
 */
#include "tarn/core/buffer_allocator.h"

#include <cstdint>

#include "tarn/core/memory.h"

namespace Tarn {
namespace {

class DefaultAllocator : public BufferAllocator::Allocator {
  public:
    BufferAllocator::Chunk onAlloc(int size) override {
        return {TarnMemoryAllocAlign(size, kMemoryAlignment), 0};
    }
    void onRelease(BufferAllocator::Chunk chunk) override { TarnMemoryFreeAlign(chunk.first); }
};

// Draws on another BufferAllocator, so what is released here becomes free in the parent. The
// parent is held by plain pointer and must outlive this object.
class RecurseAllocator : public BufferAllocator::Allocator {
  public:
    explicit RecurseAllocator(BufferAllocator* parent) : mParent(parent) {}
    BufferAllocator::Chunk onAlloc(int size) override { return mParent->alloc(size, false); }
    void onRelease(BufferAllocator::Chunk chunk) override { mParent->free(chunk); }

  private:
    BufferAllocator* mParent;
};

}  // namespace

std::shared_ptr<BufferAllocator::Allocator> BufferAllocator::Allocator::createDefault() {
    return std::make_shared<DefaultAllocator>();
}

std::shared_ptr<BufferAllocator::Allocator> BufferAllocator::Allocator::createRecurse(
    BufferAllocator* parent) {
    return std::make_shared<RecurseAllocator>(parent);
}

BufferAllocator::Node::~Node() {
    // Only a root came from the outside allocator; a piece lies inside its root's memory, which
    // its siblings may still be using.
    if (!parent) {
        outside->onRelease({pointer, offset});
    }
}

BufferAllocator::BufferAllocator(std::shared_ptr<Allocator> allocator, int alignment)
    : mAllocator(std::move(allocator)), mAlignment(alignment) {}

BufferAllocator::~BufferAllocator() {
    // Dying root nodes call their allocator through a plain pointer, so the lists are emptied
    // here, while mAllocator still exists.
    release(true);
    mCurrentFreeList = nullptr;
    mGroups.clear();
}

BufferAllocator::Chunk BufferAllocator::alloc(int size, bool separate) {
    if (size <= 0) {
        return {nullptr, 0};
    }
    if (!separate) {
        if (mCurrentFreeList != nullptr) {
            const Chunk chunk = takeFromFreeList(mCurrentFreeList, size, false);
            if (chunk.first != nullptr) {
                return chunk;
            }
        }
        const Chunk chunk = takeFromFreeList(&mFreeList, size, true);
        if (chunk.first != nullptr) {
            return chunk;
        }
    }
    const Chunk chunk = mAllocator->onAlloc(size);
    if (chunk.first == nullptr) {
        return {nullptr, 0};
    }
    mTotalSize += size;
    SharedPtr<Node> node(new Node);
    node->pointer = chunk.first;
    node->offset = chunk.second;
    node->size = size;
    node->outside = mAllocator.get();
    mUsedList[chunk] = node;
    return chunk;
}

BufferAllocator::Chunk BufferAllocator::takeFromFreeList(FreeList* list, int size,
                                                         bool permitSplit) {
    // The smallest fitting chunk; among equal sizes the one given back first.
    auto found = list->lower_bound(static_cast<std::size_t>(size));
    if (found == list->end()) {
        return {nullptr, 0};
    }
    SharedPtr<Node> node = found->second;
    // A piece leaving the common list counts as in use in its parent. Chunks from a group list
    // skip this, because their return to that list did not lower the count.
    if (permitSplit && node->parent) {
        node->parent->useCount += 1;
    }
    if (permitSplit) {
        // In 64 bits: rounding a size near INT32_MAX up must not wrap.
        const int64_t aligned = (int64_t{size} + mAlignment - 1) / mAlignment * int64_t{mAlignment};
        // With an alignment of 64, a request for 100 bytes rounds to 128: a free 512 splits into
        // 128 at the chunk's own offset and 384 starting 128 further on. A free 128 is not larger
        // than that and goes out whole.
        if (aligned < node->size) {
            SharedPtr<Node> first(new Node);
            first->pointer = node->pointer;
            first->offset = node->offset;
            first->parent = node;
            first->size = static_cast<int>(aligned);
            mUsedList[{first->pointer, first->offset}] = first;
            node->useCount += 1;

            SharedPtr<Node> second(new Node);
            second->pointer = node->pointer;
            second->offset = node->offset + static_cast<int>(aligned);
            second->parent = node;
            second->size = node->size - static_cast<int>(aligned);
            list->erase(found);
            list->insert({static_cast<std::size_t>(second->size), second});
            return {first->pointer, first->offset};
        }
    }
    mUsedList[{node->pointer, node->offset}] = node;
    list->erase(found);
    return {node->pointer, node->offset};
}

bool BufferAllocator::free(Chunk chunk) {
    auto found = mUsedList.find(chunk);
    // Also the answer for a chunk returned twice in a row and for the null chunk of a failed
    // alloc, as neither is in the used list.
    if (found == mUsedList.end()) {
        return false;
    }
    SharedPtr<Node> node = std::move(found->second);
    mUsedList.erase(found);
    if (mCurrentFreeList != nullptr) {
        returnToFreeList(mCurrentFreeList, std::move(node), false);
    } else {
        returnToFreeList(&mFreeList, std::move(node), true);
    }
    return true;
}

void BufferAllocator::returnToFreeList(FreeList* list, SharedPtr<Node> node, bool merge) {
    list->insert({static_cast<std::size_t>(node->size), node});
    if (!merge || !node->parent) {
        return;
    }
    SharedPtr<Node> parent = node->parent;
    parent->useCount -= 1;
    // If a 512 was split into 128 and 384 and only the 128 is out, its return takes the count from
    // 1 to 0: both pieces leave the list and the 512 goes in. A parent that is itself a piece then
    // lowers the count one level up.
    while (parent->useCount == 0) {
        // Every piece of the parent is back: the parent replaces them. Pieces are smaller than
        // their parent, so only that part of the size-ordered list holds them.
        const auto end = list->lower_bound(static_cast<std::size_t>(parent->size));
        for (auto entry = list->begin(); entry != end;) {
            if (entry->second->parent == parent) {
                entry = list->erase(entry);
            } else {
                ++entry;
            }
        }
        list->insert({static_cast<std::size_t>(parent->size), parent});
        if (!parent->parent) {
            break;
        }
        parent = SharedPtr<Node>(parent->parent);
        parent->useCount -= 1;
    }
}

void BufferAllocator::release(bool all) {
    if (all) {
        mUsedList.clear();
        mFreeList.clear();
        mTotalSize = 0;
        return;
    }
    // Pieces leave the total alone, since it was raised once, for the whole root.
    for (const auto& entry : mFreeList) {
        if (!entry.second->parent) {
            mTotalSize -= entry.second->size;
        }
    }
    mFreeList.clear();
}

void BufferAllocator::beginGroup() {
    mGroups.push_back(std::make_shared<FreeList>());
    mCurrentFreeList = mGroups.back().get();
}

void BufferAllocator::endGroup() { mCurrentFreeList = nullptr; }

void BufferAllocator::barrierBegin() {}

void BufferAllocator::barrierEnd() {
    // The merging put off during the groups happens here: each piece lowers its parent's count and
    // may rejoin its siblings.
    for (const auto& group : mGroups) {
        for (const auto& entry : *group) {
            returnToFreeList(&mFreeList, entry.second, true);
        }
    }
    // A group left open would point into the lists dropped here.
    mCurrentFreeList = nullptr;
    mGroups.clear();
}

}  // namespace Tarn

/*
 * Over-allocates from the C heap and hands out an aligned address inside the block. Both
 * allocators size the request first and then store the heap pointer just below the returned
 * address, where the free function reads it, so these blocks must not go to plain free.
 */
#include "tarn/core/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The heap block for (size, alignment) is size + alignment + 8 bytes, computed without overflow
// and refused above INT32_MAX; 0 means refused.
std::size_t HeapBlockSize(std::size_t size, std::size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        return 0;
    }
    const uint64_t total = uint64_t{size} + alignment + sizeof(void*);
    if (size > INT32_MAX || total > INT32_MAX) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

void* AlignInside(void* heap, std::size_t alignment) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(heap) + sizeof(void*);
    // Rounding up after reserving the pointer slot keeps slot and data inside the block: with
    // alignment 64 and heap 0x1010, start is 0x1018, aligned is 0x1040 and the slot is 0x1038.
    const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
    void** slot = reinterpret_cast<void**>(aligned) - 1;
    *slot = heap;
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* TarnMemoryAllocAlign(std::size_t size, std::size_t alignment) {
    const std::size_t total = HeapBlockSize(size, alignment);
    if (total == 0) {
        return nullptr;
    }
    void* heap = std::malloc(total);
    return heap == nullptr ? nullptr : AlignInside(heap, alignment);
}

void* TarnMemoryCallocAlign(std::size_t size, std::size_t alignment) {
    const std::size_t total = HeapBlockSize(size, alignment);
    if (total == 0) {
        return nullptr;
    }
    void* heap = std::calloc(total, 1);
    return heap == nullptr ? nullptr : AlignInside(heap, alignment);
}

void TarnMemoryFreeAlign(void* block) {
    if (block != nullptr) {
        std::free(*(reinterpret_cast<void**>(block) - 1));
    }
}

// Heap blocks at a chosen power-of-two alignment. The 8 bytes before a returned block hold the
// address of the heap block it lies in.
#pragma once

#include <cstddef>

// Null when the heap refuses, the alignment is not a power of two, or size + alignment + 8 would
// exceed INT32_MAX.
void* TarnMemoryAllocAlign(std::size_t size, std::size_t alignment);
// The same with the whole heap block zero-filled.
void* TarnMemoryCallocAlign(std::size_t size, std::size_t alignment);
// Gives a block of the two functions above back; null is ignored.
void TarnMemoryFreeAlign(void* block);

namespace Tarn {
// The alignment of every tensor and pool block.
constexpr std::size_t kMemoryAlignment = 64;
}  // namespace Tarn

/*
 * Turns a file of unknown length into one contiguous block in two steps: read gathers pieces until
 * one comes up short, and merge copies them in order into storage owned by the caller. merge
 * belongs after a read that returned true, since a failed read keeps the pieces it had gathered.
 * The pieces live until the loader is destroyed, so both copies exist for a while.
 */
#include "tarn/core/file_loader.h"

#include <climits>
#include <cstring>

#include "tarn/core/memory.h"
#include "tarn/core/messages.h"

namespace Tarn {

// Releasing first means that each refusal below leaves the storage empty, with the old bytes gone
// as well.
bool AutoStorage::reset(std::size_t size) {
    release();
    if (size > static_cast<std::size_t>(INT32_MAX)) return false;
    mData = static_cast<uint8_t*>(TarnMemoryAllocAlign(size, kMemoryAlignment));
    if (mData == nullptr) return false;
    mSize = static_cast<int32_t>(size);
    return true;
}

void AutoStorage::release() {
    TarnMemoryFreeAlign(mData);
    mData = nullptr;
    mSize = 0;
}

FileLoader::FileLoader(const char* path) {
    if (path != nullptr) mFile = std::fopen(path, "rb");
}

FileLoader::~FileLoader() {
    if (mFile != nullptr) std::fclose(mFile);
    for (auto& block : mBlocks) TarnMemoryFreeAlign(block.second);
}

bool FileLoader::read() {
    if (mFile == nullptr) return false;
    std::size_t lastRead = kBlockSize;
    // A full block may have more behind it, so only a short one ends the loop: 8192 bytes give
    // blocks of 4096, 4096 and 0 bytes.
    while (lastRead == kBlockSize) {
        auto* block = static_cast<uint8_t*>(TarnMemoryAllocAlign(kBlockSize, kMemoryAlignment));
        if (block == nullptr) {
            TARN_PRINT("Memory Alloc Failed\n");
            return false;
        }
        lastRead = std::fread(block, 1, kBlockSize, mFile);
        // A short block is the end of the file, or an error that fread reports only this way.
        if (lastRead > kBlockSize || (lastRead < kBlockSize && std::ferror(mFile))) {
            TARN_PRINT("Read file Error\n");
            TarnMemoryFreeAlign(block);
            return false;
        }
        mBlocks.emplace_back(lastRead, block);
        mTotalSize += lastRead;
        // The joined block carries a 32-bit count: stop before a larger file fills the memory.
        if (mTotalSize > static_cast<std::size_t>(INT32_MAX)) {
            TARN_PRINT("File is larger than %d bytes\n", INT32_MAX);
            return false;
        }
    }
    return std::ferror(mFile) == 0;
}

bool FileLoader::merge(AutoStorage& storage) {
    if (!storage.reset(mTotalSize)) {
        TARN_PRINT("Memory Alloc Failed\n");
        return false;
    }
    std::size_t offset = 0;
    for (const auto& block : mBlocks) {
        if (block.first > 0) std::memcpy(storage.get() + offset, block.second, block.first);
        offset += block.first;
    }
    return true;
}

}  // namespace Tarn

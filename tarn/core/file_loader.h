// Whole files into one 64-byte-aligned block: the model and cache files of the interpreter and the
// model files of the module loaders. Files are read in blocks of 4096 bytes so that nothing needs
// their size in advance, and joined once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace Tarn {

// An owned 64-byte-aligned block of bytes with a 32-bit count, so at most INT32_MAX bytes.
class AutoStorage {
  public:
    AutoStorage() = default;
    ~AutoStorage() { release(); }
    AutoStorage(const AutoStorage&) = delete;
    AutoStorage& operator=(const AutoStorage&) = delete;

    // Frees the old block and allocates `size` bytes; false (and empty) when refused.
    bool reset(std::size_t size);
    void release();

    uint8_t* get() const { return mData; }
    int32_t size() const { return mSize; }
    bool empty() const { return mData == nullptr; }

  private:
    uint8_t* mData = nullptr;
    int32_t mSize = 0;
};

class FileLoader {
  public:
    static constexpr std::size_t kBlockSize = 4096;

    // Opens the file for binary reading; a null path opens nothing.
    explicit FileLoader(const char* path);
    ~FileLoader();
    FileLoader(const FileLoader&) = delete;
    FileLoader& operator=(const FileLoader&) = delete;

    bool valid() const { return mFile != nullptr; }
    // Reads the whole file in blocks; false on an allocation or read error, or for a file of
    // more than INT32_MAX bytes.
    bool read();
    // Joins the blocks into `storage`, replacing what it held.
    bool merge(AutoStorage& storage);
    std::size_t size() const { return mTotalSize; }
    std::size_t blockCount() const { return mBlocks.size(); }

  private:
    std::vector<std::pair<std::size_t, uint8_t*>> mBlocks;
    std::FILE* mFile = nullptr;
    std::size_t mTotalSize = 0;
};

}  // namespace Tarn

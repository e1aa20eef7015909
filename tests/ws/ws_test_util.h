// Helpers of the segmenter tests: the fixtures' folders, a scratch folder, whole-file reads and
// UTF-16 text.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "externals/vived_eviv/src/encode_converter.h"
#include "tests/support/test_paths.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace ws_test {

// What the segmenter's fixtures write: all of it, and the dictionaries.
inline const std::filesystem::path kBuild =
    std::filesystem::path(kelpie_test::BinaryDir()) / "tests/ws";
inline const std::filesystem::path kDicts = kBuild / "dict";

inline std::u16string U16(const std::string& utf8) {
    return ws::EncodeConverter::utf8ToUtf16(utf8);
}

// The units of `text` as the dictionaries take them.
inline const uint16_t* Units(const std::u16string& text) {
    return reinterpret_cast<const uint16_t*>(text.data());
}

// A fresh folder in memory (/dev/shm) where there is one, else under the system's temporary
// folder; removed with the object. The corruption tests write a file per case.
class TempDir {
  public:
    TempDir() {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ws_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `bytes` to the file `name` in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary | std::ios::trunc) << bytes;
        return (path_ / name).string();
    }

  private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Makes the bytes of a buffer past `length` unreadable under the address sanitizer while the
// object lives, so that a reader given the first `length` bytes is caught reading past them
// without a copy of the input for every length.
class PoisonedTail {
  public:
    PoisonedTail(char* buffer, size_t length, size_t size)
        : tail_(buffer + length), size_(size - length) {
        ASAN_POISON_MEMORY_REGION(tail_, size_);
    }
    ~PoisonedTail() { ASAN_UNPOISON_MEMORY_REGION(tail_, size_); }
    PoisonedTail(const PoisonedTail&) = delete;
    PoisonedTail& operator=(const PoisonedTail&) = delete;

  private:
    char* tail_;
    size_t size_;
};

}  // namespace ws_test

#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kelpie_fuzz {

FilePtr MemoryFile(const uint8_t* data, size_t size) {
    // An empty buffer is still a stream that ends at once.
    static uint8_t empty = 0;
    void* buffer = size == 0 ? &empty : const_cast<uint8_t*>(data);
    FilePtr file(fmemopen(buffer, size, "rb"));
    if (!file) {
        std::perror("fmemopen");
        std::abort();
    }
    return file;
}

std::string ProgramDir() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::perror("readlink /proc/self/exe");
        std::abort();
    }
    std::string dir(path, static_cast<size_t>(length));
    return dir.substr(0, dir.rfind('/'));
}

}  // namespace kelpie_fuzz

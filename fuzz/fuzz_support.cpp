#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELPIE_FUZZ_LSAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define KELPIE_FUZZ_LSAN 1
#endif
#ifdef KELPIE_FUZZ_LSAN
#include <sanitizer/lsan_interface.h>
#endif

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

LeaksIgnored::LeaksIgnored() {
#ifdef KELPIE_FUZZ_LSAN
    __lsan_disable();
#endif
}

LeaksIgnored::~LeaksIgnored() {
#ifdef KELPIE_FUZZ_LSAN
    __lsan_enable();
#endif
}

}  // namespace kelpie_fuzz

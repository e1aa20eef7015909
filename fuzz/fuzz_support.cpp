#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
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

std::string InputPath(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0) {
        std::perror("memfd_create");
        std::abort();
    }
    if (ftruncate(fd, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    for (size_t done = 0; done < size;) {
        const ssize_t written = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (written <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        done += static_cast<size_t>(written);
    }
    return "/proc/self/fd/" + std::to_string(fd);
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

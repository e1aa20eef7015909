// The readers that take a path: the input written to one anonymous in-memory file per process,
// rewritten for every input and named through /proc/self/fd, so that nothing is left behind on
// disk however the process ends.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelpie_fuzz {

inline const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
    static const int fd = [] {
        const int made = memfd_create("kelpie_fuzz_input", MFD_CLOEXEC);
        if (made < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return made;
    }();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (ftruncate(fd, 0) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) {
            std::perror(path.c_str());
            std::abort();
        }
        done += static_cast<size_t>(wrote);
    }
    return path;
}

}  // namespace kelpie_fuzz

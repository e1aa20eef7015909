// The word segmenter's readers that take a path: the input written to one scratch file per
// process, in memory where /dev/shm exists, rewritten for every input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kelpie_fuzz {

inline const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kelpie_ws_fuzz_XXXXXX"
                                                            : "/tmp/kelpie_ws_fuzz_XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        return pattern;
    }();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size)) {
        std::perror(path.c_str());
        std::abort();
    }
    std::fclose(file);
    return path;
}

}  // namespace kelpie_fuzz

// Little-endian values at any byte offset of a file image (images are read in place, unaligned).
#pragma once

#include <cstring>

namespace ws {

template <typename T>
T ReadAt(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void WriteAt(char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace ws

// Fixed-width values of the language data, read with short reads reported as bad data (16), and
// the check of a stored count against the bytes that are left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/stored_read.h"

namespace stored {

inline int32_t ReadBytes(std::FILE* file, void* out, std::size_t size) {
    return std::fread(out, 1, size, file) == size ? 0 : 16;
}

inline int32_t ReadInt16(std::FILE* file, int16_t* value) {
    unsigned char b[2];
    if (ReadBytes(file, b, sizeof b) != 0) return 16;
    const uint16_t bits = static_cast<uint16_t>(b[0] | b[1] << 8);
    std::memcpy(value, &bits, sizeof bits);
    return 0;
}

inline int32_t ReadFloat32(std::FILE* file, float* value) {
    int32_t bits = 0;
    if (ReadInt32LE(file, &bits) != 0) return 16;
    std::memcpy(value, &bits, sizeof bits);
    return 0;
}

// True when `count` items of at least `min_item_bytes` bytes each can still be in the file.
inline bool CountFits(std::FILE* file, int64_t count, int64_t min_item_bytes) {
    return count >= 0 && count <= StoredBytesLeft(file) / min_item_bytes;
}

// Reads `length` bytes into `out` after checking them against the bytes left.
inline int32_t ReadSized(std::FILE* file, int64_t length, std::vector<uint8_t>& out) {
    if (!CountFits(file, length, 1)) return 16;
    out.resize(static_cast<std::size_t>(length));
    return ReadBytes(file, out.data(), out.size());
}

// Moves back to a position taken with ftell.
inline void SeekTo(std::FILE* file, long position) { std::fseek(file, position, SEEK_SET); }

}  // namespace stored

#include "common/stored_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/utf8_codec.h"

namespace {

constexpr int kMaxCountBytes = 5;
// Units are read and converted a chunk at a time, so memory grows only with the data read.
constexpr std::size_t kChunkUnits = 1024;
// Longer texts than this cannot be right: their UTF-8 form would not be addressable by an int.
constexpr uint64_t kMaxUnits = (INT_MAX - 1) / 3;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

int32_t ReadInt32LE(std::FILE* file, int32_t* value) {
    if (file == nullptr || value == nullptr) return 1;
    unsigned char b[4];
    if (std::fread(b, 1, sizeof b, file) != sizeof b) return 16;
    const uint32_t bits =
        uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    std::memcpy(value, &bits, sizeof bits);
    return 0;
}

int32_t ReadStoredString(std::FILE* file, std::string& text) {
    text.clear();
    if (file == nullptr) return 1;
    uint64_t count = 0;
    for (int i = 0;; ++i) {
        if (i == kMaxCountBytes) return 16;
        const int byte = std::fgetc(file);
        if (byte == EOF) return 16;
        count |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) break;
    }
    if ((count & 1) != 0) return 16;
    uint64_t left = count >> 1;
    if (left > kMaxUnits) return 16;

    unsigned char bytes[2 * kChunkUnits];
    // At most three bytes a unit, or four for a pair whose first half came in the chunk before.
    char utf8[3 * kChunkUnits + 1];
    char32_t high = 0;    // the first half of a pair, waiting for its second
    bool ended = false;  // a zero unit ends the text; the units after it are read and dropped
    try {
        while (left > 0) {
            const std::size_t chunk = std::min<uint64_t>(left, kChunkUnits);
            if (std::fread(bytes, 1, 2 * chunk, file) != 2 * chunk) return 16;
            left -= chunk;
            if (ended) continue;
            // Each unit goes straight to UTF-8: most stored names and keys are ASCII.
            std::size_t written = 0;
            for (std::size_t k = 0; k < chunk; ++k) {
                const char32_t unit = bytes[2 * k] | char32_t{bytes[2 * k + 1]} << 8;
                if (unit == 0) {
                    ended = true;
                    break;
                }
                if (unit < 0x80 && high == 0) {
                    utf8[written++] = static_cast<char>(unit);
                    continue;
                }
                char32_t cp = unit;
                if (high != 0) {
                    if (!IsLowSurrogate(unit)) return 16;
                    cp = 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00);
                    high = 0;
                } else if (IsLowSurrogate(unit)) {
                    return 16;
                } else if (IsHighSurrogate(unit)) {
                    high = unit;  // a pair cut by the chunk boundary ends in the next chunk
                    continue;
                }
                written += EncodeUtf8(cp, utf8 + written);
            }
            if (high != 0 && (ended || left == 0)) return 16;
            text.append(utf8, written);
        }
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

char* ReadVarString(std::FILE* file, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    std::string text;
    if ((*status = ReadStoredString(file, text)) != 0) return nullptr;
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) {
        *status = 2;
        return nullptr;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

int64_t StoredBytesLeft(std::FILE* file) {
    if (file == nullptr) return -1;
    const long position = std::ftell(file);
    if (position < 0) return -1;
    // A regular file tells its size without disturbing the stream's buffer.
    struct stat info;
    const int descriptor = fileno(file);
    if (descriptor >= 0 && fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        return std::max<int64_t>(0, int64_t{info.st_size} - position);
    }
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    return end < position ? -1 : int64_t{end} - position;
}

int32_t ReadStringList(std::vector<std::string>& list, std::FILE* file, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (file == nullptr) return *status = 1;
    int32_t count = 0;
    if ((*status = ReadInt32LE(file, &count)) != 0) return *status;
    // Every stored string takes at least its one-byte count.
    if (count > StoredBytesLeft(file)) return *status = 16;
    try {
        for (int32_t i = 0; i < count; ++i) {
            if ((*status = ReadStoredString(file, list.emplace_back())) != 0) {
                list.pop_back();
                return *status;
            }
        }
    } catch (const std::bad_alloc&) {
        return *status = 2;
    }
    return *status = 0;
}

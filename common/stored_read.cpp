#include "common/stored_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/utf_buffer.h"

namespace {

constexpr int kMaxCountBytes = 5;
// Units are read and converted a chunk at a time, so memory grows only with the data read.
constexpr std::size_t kChunkUnits = 1024;
// Longer texts than this cannot be right: their UTF-8 form would not be addressable by an int.
constexpr uint64_t kMaxUnits = (INT_MAX - 1) / 3;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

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
    // Room for a high surrogate carried over from the chunk before, and the terminator.
    char16_t units[kChunkUnits + 2];
    char utf8[3 * (kChunkUnits + 1) + 1];
    std::size_t carried = 0;
    bool ended = false;  // a zero unit ends the text; the units after it are read and dropped
    try {
        while (left > 0) {
            const std::size_t chunk = std::min<uint64_t>(left, kChunkUnits);
            if (std::fread(bytes, 1, 2 * chunk, file) != 2 * chunk) return 16;
            left -= chunk;
            if (ended) continue;
            // Names and keys are mostly ASCII: such a chunk is copied as it stands, without the
            // round trip through UTF-16 (a zero unit takes the general path, which ends there).
            std::size_t ascii = 0;
            if (carried == 0) {
                while (ascii < chunk && bytes[2 * ascii + 1] == 0 &&
                       static_cast<unsigned>(bytes[2 * ascii] - 1) < 0x7F) {
                    ++ascii;
                }
            }
            if (ascii == chunk) {
                const std::size_t at = text.size();
                text.resize(at + chunk);
                for (std::size_t k = 0; k < chunk; ++k) text[at + k] = char(bytes[2 * k]);
                continue;
            }
            std::size_t n = carried;
            for (std::size_t k = 0; k < chunk; ++k) {
                const char16_t unit = static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8);
                if (unit == 0) {
                    ended = true;
                    break;
                }
                units[n++] = unit;
            }
            // A pair cut by the chunk boundary is converted with the next chunk.
            carried = !ended && left > 0 && n > 0 && IsHighSurrogate(units[n - 1]) ? 1 : 0;
            const char16_t next_first = carried ? units[n - 1] : 0;
            units[n - carried] = 0;
            int32_t status = 0;
            Utf16ToUtf8Buffer(units, utf8, sizeof utf8, &status);
            if (status != 0) return 16;
            text.append(utf8);
            units[0] = next_first;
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

#include "common/stored_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/utf_buffer.h"

namespace {

constexpr int kMaxCountBytes = 5;
// Units are read in chunks that double, so a false count stops at the end of the data.
constexpr std::size_t kFirstChunkUnits = 4096;
// The conversion sizes its output in an int: three bytes per unit and the terminator.
constexpr uint64_t kMaxUnits = (INT_MAX - 1) / 3;

char* Fail(int32_t* status, int32_t value) {
    *status = value;
    return nullptr;
}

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

char* ReadVarString(std::FILE* file, int32_t* status) {
    int32_t ignored = 0;
    if (status == nullptr) status = &ignored;
    if (file == nullptr) return Fail(status, 1);

    uint64_t count = 0;
    for (int i = 0;; ++i) {
        if (i == kMaxCountBytes) return Fail(status, 16);
        const int byte = std::fgetc(file);
        if (byte == EOF) return Fail(status, 16);
        count |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) break;
    }
    if ((count & 1) != 0) return Fail(status, 16);
    const uint64_t units = count >> 1;
    if (units > kMaxUnits) return Fail(status, 16);

    try {
        std::vector<char16_t> text;
        std::vector<unsigned char> bytes;
        while (text.size() < units) {
            const std::size_t chunk =
                std::min<std::size_t>(units - text.size(), std::max(text.size(), kFirstChunkUnits));
            bytes.resize(2 * chunk);
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                return Fail(status, 16);
            }
            for (std::size_t k = 0; k < chunk; ++k) {
                text.push_back(static_cast<char16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8));
            }
        }
        text.push_back(0);

        const std::size_t size = 3 * units + 1;
        char* out = static_cast<char*>(std::malloc(size));
        if (out == nullptr) return Fail(status, 2);
        Utf16ToUtf8Buffer(text.data(), out, static_cast<int>(size), status);
        if (*status != 0) {
            std::free(out);
            return Fail(status, 16);
        }
        if (char* fitted = static_cast<char*>(std::realloc(out, std::strlen(out) + 1))) {
            out = fitted;
        }
        return out;
    } catch (const std::bad_alloc&) {
        return Fail(status, 2);
    }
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
    for (int32_t i = 0; i < count; ++i) {
        StoredText text(ReadVarString(file, status));
        if (*status != 0) return *status;
        try {
            list.emplace_back(text.get());
        } catch (const std::bad_alloc&) {
            return *status = 2;
        }
    }
    return *status = 0;
}

/*
 * Converts text between UTF-8 and UTF-16, one character or a whole buffer at a time, and adds
 * small helpers for folding, splitting, trimming and matching strings. Buffer decoding goes
 * through decodeCharacter, which turns four-byte sequences into surrogate pairs. The single-unit
 * decoders and the validity walk know only sequences of one to three bytes, so the two paths
 * differ on characters above U+FFFF. Encoding and length counting share one size rule,
 * CharacterBytes. The functions keep no state between calls.
 */
#include "externals/vived_eviv/src/encode_converter.h"

#include "common/utf8_codec.h"

namespace ws {

namespace {

inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
inline bool IsLead2(unsigned char byte) { return byte >= 0xC0 && byte <= 0xDF; }
inline bool IsLead3(unsigned char byte) { return byte >= 0xE0 && byte <= 0xEF; }

// Joins the payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. The caller has to check the
// continuation byte first.
inline uint16_t Decode2(const unsigned char* b) {
    return static_cast<uint16_t>(((b[0] & 0x1F) << 6) | (b[1] & 0x3F));
}
// E4 B8 AD gives 0x4000 | 0x0E00 | 0x2D = 0x4E2D.
inline uint16_t Decode3(const unsigned char* b) {
    return static_cast<uint16_t>(((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F));
}

// Bytes of the character at `units`: a pair is one character of four bytes.
inline int CharacterBytes(const uint16_t* units, int available, int* taken) {
    if (available >= 2 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1])) {
        *taken = 2;
        return 4;
    }
    *taken = 1;
    // A surrogate without its partner lands in the three-byte case.
    return units[0] < 0x80 ? 1 : units[0] < 0x800 ? 2 : 3;
}

}  // namespace

// Returns the bytes used and stores one or two units, so `units` needs room for two. Bad or
// cut-off input gives a single 0 unit and uses one byte, which lets the caller try again at the
// next byte.
int EncodeConverter::decodeCharacter(const char* bytes, int count, uint16_t* units, int* written) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    *written = 1;
    units[0] = 0;
    const int length = count >= 1 ? Utf8SequenceLength(b[0]) : 0;
    if (length == 0 || length > count) return 1;
    if (length > 1 && !Utf8SecondByteAllowed(b[0], b[1])) return 1;
    // The shift leaves only the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3 and
    // 0x07 for 4.
    char32_t cp = length == 1 ? b[0] : b[0] & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        if (!IsUtf8Continuation(b[k])) return 1;
        cp = (cp << 6) | (b[k] & 0x3F);
    }
    if (cp < 0x10000) {
        units[0] = static_cast<uint16_t>(cp);
    } else {
        // U+1F600 becomes D83D DE00. The low half can use `cp` directly, because 0x10000 has no
        // bits among the lowest ten.
        units[0] = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
        units[1] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
        *written = 2;
    }
    return length;
}

// A four-byte sequence is not recognised: each of its bytes yields 0 and a step of one.
int MyUtf8ToUtf16(const char* bytes, int count, uint16_t* unit) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (count >= 3 && IsLead3(b[0]) && IsContinuation(b[1]) && IsContinuation(b[2])) {
        *unit = Decode3(b);
        return 3;
    }
    if (count >= 2 && IsLead2(b[0]) && IsContinuation(b[1])) {
        *unit = Decode2(b);
        return 2;
    }
    *unit = count >= 1 && b[0] < 0x80 ? b[0] : 0;
    return 1;
}

int EncodeConverter::utf8ToUtf16(const char* bytes, int count, uint16_t* units, int capacity) {
    if (count <= 0 || capacity < 1) return 0;
    int read = 0;
    int written = 0;
    while (read < count && written < capacity) {
        uint16_t character[2];
        int made = 0;
        const int used = decodeCharacter(bytes + read, count - read, character, &made);
        // A surrogate pair is not split: if only one unit of room is left, conversion stops and
        // that unit stays unused.
        if (written + made > capacity) break;
        for (int k = 0; k < made; ++k) units[written++] = character[k];
        read += used;
    }
    return written;
}

// Takes no length, so the text must be zero-terminated. A broken sequence yields 0x25A1 but still
// reports the length its lead byte promises, which can reach past the terminator; callers have to
// limit their step, as getqueue does. Stray continuation bytes and lead bytes from F0 up return 0
// and leave `unit` unset.
int EncodeConverter::utf8ToUtf16(const char* bytes, uint16_t* unit) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    if (IsLead3(b[0])) {
        // The continuation test stops at a terminator, so a cut-off sequence reads no further.
        const bool whole = IsContinuation(b[1]) && IsContinuation(b[2]);
        *unit = whole ? Decode3(b) : 0x25A1;
        return 3;
    }
    if (IsLead2(b[0])) {
        *unit = IsContinuation(b[1]) ? Decode2(b) : 0x25A1;
        return 2;
    }
    if (b[0] < 0x80) {
        *unit = b[0];
        return 1;
    }
    return 0;
}

uint16_t EncodeConverter::toUni(const char* text, int* count) {
    uint16_t unit = 0;
    *count = utf8ToUtf16(text, &unit);
    return *count == 0 ? 0 : unit;
}

std::u16string EncodeConverter::utf8ToUtf16(const std::string& bytes) {
    // A sequence never yields more units than it has bytes, so nothing is cut off. The extra unit
    // keeps the buffer non-empty for empty input.
    std::vector<uint16_t> units(bytes.size() + 1);
    const int written = utf8ToUtf16(bytes.data(), static_cast<int>(bytes.size()), units.data(),
                                    static_cast<int>(units.size()));
    return std::u16string(units.begin(), units.begin() + written);
}

int EncodeConverter::utf16ToUtf8(uint16_t unit, char* bytes) { return EncodeUtf8(unit, bytes); }

int MyUtf16ToUtf8(uint16_t unit, char* bytes) { return EncodeConverter::utf16ToUtf8(unit, bytes); }

int EncodeConverter::utf16ToUtf8(const uint16_t* units, int count, char* bytes, int capacity) {
    if (count <= 0 || capacity < 1) return 0;
    int written = 0;
    for (int i = 0; i < count && written < capacity;) {
        int taken = 1;
        const int length = CharacterBytes(units + i, count - i, &taken);
        // A character that does not fit is left out whole, but the loop goes on and a shorter one
        // after it may still be written. No terminator is added.
        if (written + length <= capacity) {
            const char32_t cp = taken == 2 ? 0x10000 + ((char32_t(units[i]) - 0xD800) << 10) +
                                                 (char32_t(units[i + 1]) - 0xDC00)
                                           : units[i];
            written += EncodeUtf8(cp, bytes + written);
        }
        i += taken;
    }
    return written;
}

std::string EncodeConverter::utf16ToUtf8(const std::u16string& units) {
    // Three bytes per unit is the most needed, since a surrogate pair takes four bytes for two
    // units.
    std::string bytes(3 * units.size() + 1, '\0');
    const int written =
        utf16ToUtf8(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int>(units.size()),
                    bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(written);
    return bytes;
}

int EncodeConverter::utf16ToUtf8Len(const uint16_t* units, int count) {
    if (units == nullptr) return 0;
    int length = 0;
    for (int i = 0; i < count;) {
        int taken = 1;
        length += CharacterBytes(units + i, count - i, &taken);
        i += taken;
    }
    return length;
}

namespace {

// Walks whole BMP sequences; returns where the walk stopped and counts the characters passed.
int WalkUtf8(const char* bytes, int count, int* characters) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    int i = 0;
    *characters = 0;
    // Stops at the first byte that does not begin a complete sequence of one to three bytes, which
    // includes any four-byte character.
    while (i < count) {
        int step = 0;
        if (b[i] < 0x80) {
            step = 1;
        } else if (IsLead2(b[i]) && i + 1 < count && IsContinuation(b[i + 1])) {
            step = 2;
        } else if (IsLead3(b[i]) && i + 2 < count && IsContinuation(b[i + 1]) &&
                   IsContinuation(b[i + 2])) {
            step = 3;
        } else {
            break;
        }
        i += step;
        ++*characters;
    }
    return i;
}

}  // namespace

// Empty input counts as valid; text with a character above U+FFFF does not.
bool EncodeConverter::isUTF8(const char* bytes, int count) {
    int characters = 0;
    return WalkUtf8(bytes, count, &characters) == count;
}

// Counts only the characters before the first sequence the walk rejects.
int EncodeConverter::getUTF8Len(const char* bytes, int count) {
    int characters = 0;
    WalkUtf8(bytes, count, &characters);
    return characters;
}

void EncodeConverter::swapEndian(uint16_t* units, int count) {
    for (int i = 0; i < count; ++i) {
        units[i] = static_cast<uint16_t>((units[i] << 8) | (units[i] >> 8));
    }
}

void Utility::normalize(uint16_t* units, int count) {
    for (int i = 0; i < count; ++i) {
        uint16_t u = units[i];
        // Full-width forms are folded first so that the lower-casing below sees them too: 0xFF21
        // becomes 0x41 and then 0x61. The wide space 0x3000 lies outside that block and is handled
        // separately.
        if (u >= 0xFF01 && u <= 0xFF5E) u = static_cast<uint16_t>(u - 0xFF01 + 0x21);
        if (u == 0x3000) {
            units[i] = 0x20;
            continue;
        }
        if (u >= 0x41 && u <= 0x5A) u = static_cast<uint16_t>(u + 0x20);
        units[i] = u;
    }
}

// Each character of `delimiters` separates on its own, and runs of them count as one, so ",a,,b"
// split at "," gives a and b with no empty fields. Without delimiters the whole text is one field.
void Utility::splitLine(const std::string& text, const std::string& delimiters,
                        std::vector<std::string>& fields) {
    fields.clear();
    if (delimiters.empty()) {
        if (!text.empty()) fields.push_back(text);
        return;
    }
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(delimiters, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = text.find_first_not_of(delimiters, end);
    }
}

namespace {
constexpr const char* kBlanks = " \t";
}

// Returns the number of leading blanks removed, which is the full length when the text is all
// blanks.
int stripSpace(const std::string& text, std::string& out) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        out.clear();
        return static_cast<int>(text.size());
    }
    out = text.substr(first);
    return static_cast<int>(first);
}

// Returns the index of the last character kept, or -1 when nothing remains.
int rstripSpace(const std::string& text, std::string& out) {
    const size_t last = text.find_last_not_of(kBlanks);
    if (last == std::string::npos) {
        out.clear();
        return -1;
    }
    out = text.substr(0, last + 1);
    return static_cast<int>(last);
}

// Returns the position of the match or -1. A leading '^' ties the pattern to the start and a
// trailing '$' to the end. The '^' is checked first, so in "^ab$" the '$' is an ordinary
// character.
int match(const std::string& pattern, const std::string& text) {
    if (pattern.empty()) return -1;
    if (pattern[0] == '^') {
        return text.compare(0, pattern.size() - 1, pattern, 1) == 0 ? 0 : -1;
    }
    if (pattern.back() == '$') {
        const std::string rest = pattern.substr(0, pattern.size() - 1);
        const size_t at = text.find(rest);
        return at != std::string::npos && at + rest.size() == text.size() ? static_cast<int>(at)
                                                                          : -1;
    }
    const size_t at = text.find(pattern);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

bool startwith(const std::string& prefix, const std::string& text) {
    return match("^" + prefix, text) != -1;
}

bool endwith(const std::string& suffix, const std::string& text) {
    return match(suffix + "$", text) != -1;
}

}  // namespace ws

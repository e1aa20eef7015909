/*
 * Converts whole strings between UTF-8 and UTF-16, and holds small helpers that copy, compare and
 * lower-case strings. Both conversions walk the input once and build a local result; malformed
 * input throws, while a character cut off at the very end just stops the walk. Case folding
 * touches ASCII letters only, so the bytes of multi-byte characters pass unchanged.
 */
#include "common/text_convert.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/utf8_codec.h"

namespace {

[[noreturn]] void ThrowFromBytes() { throw std::range_error("wstring_convert::from_bytes"); }

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendUtf8(std::string& out, char32_t cp) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

}  // namespace

void Utf8ToUtf16(std::string_view in, std::u16string& out) {
    std::u16string result;
    result.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto lead = static_cast<unsigned char>(in[i]);
        if (lead < 0x80) {
            result += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(lead);
        if (length == 0) ThrowFromBytes();
        // Only the lead byte has been checked by now, so the dropped tail may hold bytes that
        // would throw elsewhere.
        if (in.size() - i < length) break;  // cut off at the end: drop it
        if (!Utf8SecondByteAllowed(lead, static_cast<unsigned char>(in[i + 1]))) ThrowFromBytes();
        // Keeps the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
        char32_t cp = lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(in[i + k]);
            if (!IsUtf8Continuation(byte)) ThrowFromBytes();
            cp = (cp << 6) | (byte & 0x3F);
        }
        if (cp < 0x10000) {
            result += static_cast<char16_t>(cp);
        } else {
            // U+1F600 gives 0xD800 + 0x3D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
            result += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
        i += length;
    }
    // Assigned last, so that a throw above cannot leave a partial result.
    out = std::move(result);
}

std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    // Three bytes a unit is the most needed: a surrogate pair makes four from two units.
    out.reserve(in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char16_t unit = in[i];
        // A low surrogate met here is unpaired, for the pair branch below skips its own.
        if (unit >= 0xDC00 && unit <= 0xDFFF) throw std::range_error("wstring_convert::to_bytes");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == in.size()) break;  // a lone high surrogate at the end is dropped
            const char16_t low = in[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) throw std::range_error("wstring_convert::to_bytes");
            AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

char* DupString(const char* source, int* status) {
    if (status) *status = 0;
    if (source == nullptr) return nullptr;
    const std::size_t size = std::strlen(source) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        if (status) *status = 2;
        return nullptr;
    }
    std::memcpy(copy, source, size);
    return copy;
}

bool PrefixEqualsIgnoreCase(const char* text, std::string_view prefix) {
    if (text == nullptr) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Stops at the terminator, so nothing past it is read even if the prefix holds a zero
        // byte.
        if (text[i] == '\0') return false;  // shorter than the prefix
        if (ToLowerAscii(text[i]) != ToLowerAscii(prefix[i])) return false;
    }
    return true;
}

void AsciiLowerInPlace(std::string& text) {
    for (char& c : text) c = ToLowerAscii(c);
}

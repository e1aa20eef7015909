#include "markup/character_norm.h"

#include <cstring>
#include <string>

#include "markup/pass_text.h"
#include "module/records/record_status.h"

namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The ASCII byte that replaces a BMP code point, or 0 when it stays.
char AsciiFor(char32_t cp) {
    if (cp == 0x3000) return ' ';
    if (cp >= 0x2460 && cp <= 0x2468) return static_cast<char>('1' + (cp - 0x2460));
    if (cp == 0x2012 || cp == 0x2013 || cp == 0x2015) return '-';
    // Full-width ASCII, except ！＂＇（），：；？［＼］＾｀, which the later passes read as they
    // are.
    const bool converted = (cp >= 0xFF03 && cp <= 0xFF06) || (cp >= 0xFF0A && cp <= 0xFF0B) ||
                           (cp >= 0xFF0D && cp <= 0xFF19) || (cp >= 0xFF1C && cp <= 0xFF1E) ||
                           (cp >= 0xFF20 && cp <= 0xFF3A) || cp == 0xFF3F ||
                           (cp >= 0xFF41 && cp <= 0xFF5E);
    return converted ? static_cast<char>(cp - 0xFEE0) : 0;
}

}  // namespace

int32_t FullWidthToAscii(const char* text, char* out, int32_t* status) {
    if (text == nullptr || out == nullptr) return ReportStatus(status, 1);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t written = 0;
    for (std::size_t i = 0; bytes[i] != 0;) {
        const unsigned char lead = bytes[i];
        // Only a complete three-byte sequence is decoded; a lead byte without its two
        // continuation bytes (the text may end there) is copied like any other byte.
        if (lead >= 0xE0 && lead <= 0xEF && IsContinuation(bytes[i + 1]) &&
            IsContinuation(bytes[i + 2])) {
            const char32_t cp = char32_t(lead & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 |
                                char32_t(bytes[i + 2] & 0x3F);
            if (const char ascii = AsciiFor(cp)) {
                out[written++] = ascii;
            } else {
                std::memcpy(out + written, bytes + i, 3);
                written += 3;
            }
            i += 3;
        } else {
            out[written++] = static_cast<char>(lead);
            ++i;
        }
    }
    out[written] = '\0';
    return ReportStatus(status, 0);
}

int32_t DoCharacterNorm(const std::vector<TextSegment*>& segments, int32_t* status) {
    std::string converted;
    for (TextSegment* segment : segments) {
        if (!IsPassText(segment)) continue;
        converted.assign(segment->Text.size() + 1, '\0');
        if (const int32_t failed =
                FullWidthToAscii(segment->Text.c_str(), converted.data(), nullptr);
            failed != 0) {
            return ReportStatus(status, failed);
        }
        converted.resize(std::strlen(converted.c_str()));
        segment->Text = converted;
        segment->SourceText = converted;
    }
    return ReportStatus(status, 0);
}

#include "markup/ssml_helpers.h"

#include <climits>
#include <cstring>
#include <vector>

extern "C" {
#include <b64/cdecode.h>
}

namespace {

bool IsBase64Symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool IsSkippedSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The decoder skips every byte it does not know, so the text is checked here first: only
// base64 symbols and blanks, padding only at the end and only where a group of four allows it.
bool IsWellFormedBase64(std::string_view text) {
    std::size_t symbols = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (IsSkippedSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (IsBase64Symbol(c) && padding == 0) {
            ++symbols;
        } else {
            return false;
        }
    }
    if (symbols % 4 == 1 || padding > 2) return false;
    return padding == 0 || (symbols + padding) % 4 == 0;
}

uint32_t ReadLittleEndian(const unsigned char* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

constexpr std::size_t kWavHeaderBytes = 44;

// The offset after the blanks that the parser skips before an attribute value: those of the C
// locale's isspace, and the byte-order mark U+FEFF with the non-characters U+FFFE and U+FFFF.
std::size_t SkipValueBlanks(std::string_view text, std::size_t at) {
    static constexpr std::string_view kSkippedMarks[] = {"\xEF\xBB\xBF", "\xEF\xBF\xBE",
                                                         "\xEF\xBF\xBF"};
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            ++at;
            continue;
        }
        bool skipped = false;
        for (const std::string_view mark : kSkippedMarks) {
            if (text.substr(at, mark.size()) == mark) {
                at += mark.size();
                skipped = true;
                break;
            }
        }
        if (!skipped) break;
    }
    return at;
}

}  // namespace

bool StartsElementName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
           byte >= 0x7F;
}

MarkupError NotWellFormedXml(std::string_view why) {
    return MarkupError("Invalid Xml", "not well-formed XML: " + std::string(why));
}

std::size_t PastOrEnd(std::string_view text, std::string_view end, std::size_t from) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

TagScan ScanTag(std::string_view text, std::size_t from, bool subset) {
    TagScan scan{std::string_view::npos, 0};
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++scan.equals;
            const std::size_t value = SkipValueBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t end = text.find(text[value], value + 1);
                if (end == std::string_view::npos) return scan;
                i = end;
            }
        } else if (subset && c == '[') {
            ++brackets;
        } else if (subset && c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            scan.close = i;
            return scan;
        }
    }
    return scan;
}

MarkupSpan ScanMarkup(std::string_view text, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::string_view rest = text.substr(at);
    const auto up_to = [&](MarkupKind kind, std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == npos ? MarkupSpan{kind, text.size(), false, npos, 0}
                             : MarkupSpan{kind, found + end.size(), true, npos, 0};
    };
    const auto tag = [&](MarkupKind kind, std::size_t from) {
        const TagScan scan = ScanTag(text, from, kind == MarkupKind::kDeclaration);
        // A quoted value or subset that is never closed ends at the first '>', so that one
        // broken tag does not hide the text after it.
        const std::size_t close = scan.close != npos ? scan.close : text.find('>', from);
        return close == npos ? MarkupSpan{kind, text.size(), false, npos, scan.equals}
                             : MarkupSpan{kind, close + 1, true, scan.close, scan.equals};
    };
    if (rest.size() < 2 || rest[0] != '<') return {MarkupKind::kNone, at + 1, true, npos, 0};
    if (rest.substr(0, 4) == "<!--") return up_to(MarkupKind::kComment, at + 4, "-->");
    if (rest.substr(0, 9) == "<![CDATA[") return up_to(MarkupKind::kCData, at + 9, "]]>");
    if (rest[1] == '?') return up_to(MarkupKind::kProcessingInstruction, at + 2, "?>");
    if (rest[1] == '!') return tag(MarkupKind::kDeclaration, at + 1);
    if (rest[1] == '/') return tag(MarkupKind::kEndTag, at + 1);
    if (StartsElementName(rest[1])) return tag(MarkupKind::kStartTag, at + 1);
    return {MarkupKind::kNone, at + 1, true, npos, 0};
}

void StoreAttribute(std::string& slot, std::string_view value) {
    if (!slot.empty()) {
        throw MarkupError("Attribute Defined Twice: " + std::string(value));
    }
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        slot.clear();
        return;
    }
    const std::size_t last = value.find_last_not_of(' ');
    slot.assign(value.substr(first, last - first + 1));
}

std::optional<WavInfo> CheckWavBase64(std::string_view base64) {
    if (base64.empty() || base64.size() > static_cast<std::size_t>(INT_MAX) ||
        !IsWellFormedBase64(base64)) {
        return std::nullopt;
    }
    // Three bytes per four symbols, and room for the partial byte the decoder writes ahead.
    std::vector<char> decoded(base64.size() / 4 * 3 + 4);
    base64_decodestate state;
    base64_init_decodestate(&state);
    const int length =
        base64_decode_block(base64.data(), static_cast<int>(base64.size()), decoded.data(), &state);
    if (length < 0 || static_cast<std::size_t>(length) <= kWavHeaderBytes) return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.data());
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0 ||
        std::memcmp(bytes + 12, "fmt", 3) != 0) {
        return std::nullopt;
    }
    const uint32_t channels = ReadLittleEndian(bytes + 22, 2);
    const uint32_t sample_rate = ReadLittleEndian(bytes + 24, 4);
    const uint32_t sample_width = ReadLittleEndian(bytes + 34, 2);
    if (channels != 1 || sample_rate != 16000 || sample_width != 16) return std::nullopt;
    return WavInfo{length, static_cast<int32_t>(sample_rate), static_cast<int32_t>(sample_width)};
}

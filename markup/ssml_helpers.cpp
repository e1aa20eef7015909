#include "markup/ssml_helpers.h"

#include <climits>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "common/utf8_codec.h"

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

std::string MarkupError::reason() const {
    if (row_ <= 0) return reason_;
    return reason_ + " (row " + std::to_string(row_) + ", column " + std::to_string(column_) + ")";
}

MarkupError NotWellFormedXml(std::string_view why, int row, int column) {
    return MarkupError("Invalid Xml", "not well-formed XML: " + std::string(why), row, column);
}

std::size_t PastOrEnd(std::string_view text, std::string_view end, std::size_t from) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

TagScan ScanTag(std::string_view text, std::size_t from, bool subset,
                std::vector<std::pair<std::size_t, std::size_t>>* values) {
    constexpr std::size_t npos = std::string_view::npos;
    TagScan scan{npos, 0, npos, npos};
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++scan.equals;
            const std::size_t value = SkipValueBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t end = text.find(text[value], value + 1);
                if (end == npos) {
                    scan.open_quote = value;
                    return scan;
                }
                if (values != nullptr) values->emplace_back(value + 1, end);
                i = end;
            }
        } else if (subset && c == '[') {
            ++brackets;
        } else if (subset && c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            scan.close = i;
            return scan;
        } else if (c == '<' && brackets == 0 && scan.stray == npos) {
            scan.stray = i;
        }
    }
    return scan;
}

namespace {

bool IsNameByte(char c) {
    return !IsSkippedSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '?' &&
           c != '"' && c != '\'';
}

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSkippedSpace(text[at])) ++at;
    return at;
}

// Where the opening of a tag or processing instruction that is not closed ends: after its name
// (from `from`) and the attributes written in full after it.
std::size_t OpeningEnd(std::string_view text, std::size_t from) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t end = from;
    while (end < text.size() && IsNameByte(text[end])) ++end;
    for (;;) {
        std::size_t i = SkipBlanks(text, end);
        const std::size_t name = i;
        while (i < text.size() && IsNameByte(text[i])) ++i;
        if (i == name) return end;
        i = SkipBlanks(text, i);
        if (i == text.size() || text[i] != '=') return end;
        i = SkipValueBlanks(text, i + 1);
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const std::size_t quote = text.find(text[i], i + 1);
            if (quote == npos) {
                // A value never closed takes what comes up to the next mark-up.
                const std::size_t next = text.find('<', i + 1);
                return next == npos ? text.size() : next;
            }
            end = quote + 1;
        } else {
            const std::size_t value = i;
            while (i < text.size() && !IsSkippedSpace(text[i]) && text[i] != '<' &&
                   text[i] != '>') {
                ++i;
            }
            if (i == value) return end;
            end = i;
        }
    }
}

}  // namespace

MarkupSpan ScanMarkup(std::string_view text, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::string_view rest = text.substr(at);
    const std::size_t next_lt = text.find('<', at + 1);
    // Mark-up not closed where it should be ends at its first '>' unless a '<' comes first.
    const auto unclosed = [&](std::size_t opening_end) {
        const std::size_t gt = text.find('>', at + 1);
        return gt != npos && (next_lt == npos || gt < next_lt) ? gt + 1 : opening_end;
    };
    const auto up_to = [&](MarkupKind kind, std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == npos
                   ? MarkupSpan{kind, text.size(), false, npos, 0, text.size()}
                   : MarkupSpan{kind, found + end.size(), true, npos, 0, found + end.size()};
    };
    const auto tag = [&](MarkupKind kind, std::size_t from) {
        const bool declaration = kind == MarkupKind::kDeclaration;
        const TagScan scan = ScanTag(text, from, declaration);
        // A quoted value or subset that is never closed ends at the first '>', so that one
        // broken tag does not hide the text after it.
        const std::size_t close = scan.close != npos ? scan.close : text.find('>', from);
        MarkupSpan span = close == npos
                              ? MarkupSpan{kind, text.size(), false, npos, scan.equals, 0}
                              : MarkupSpan{kind, close + 1, true, scan.close, scan.equals, 0};
        const std::size_t opening = from + (kind == MarkupKind::kEndTag ? 1 : 0);
        if (scan.close != npos && scan.stray == npos) {
            span.text_end = span.end;
        } else if (scan.stray != npos) {
            // A '<' outside quoted values: the tag was never closed before other mark-up.
            span.text_end = declaration ? scan.stray : OpeningEnd(text, opening);
        } else if (declaration) {
            span.text_end = unclosed(next_lt == npos ? text.size() : next_lt);
        } else if (scan.open_quote != npos) {
            const std::size_t gt = text.find('>', scan.open_quote);
            const std::size_t lt = text.find('<', scan.open_quote);
            span.text_end =
                gt != npos && (lt == npos || gt < lt) ? gt + 1 : OpeningEnd(text, opening);
        } else {
            span.text_end = OpeningEnd(text, opening);
        }
        return span;
    };
    if (rest.size() < 2 || rest[0] != '<')
        return {MarkupKind::kNone, at + 1, true, npos, 0, at + 1};
    if (rest.substr(0, 4) == "<!--") {
        MarkupSpan span = up_to(MarkupKind::kComment, at + 4, "-->");
        const std::size_t inner = text.find("<!--", at + 4);
        if (!span.closed || (inner != npos && inner < span.end)) span.text_end = unclosed(at + 4);
        return span;
    }
    if (rest.substr(0, 9) == "<![CDATA[") return up_to(MarkupKind::kCData, at + 9, "]]>");
    if (rest[1] == '?') {
        MarkupSpan span = up_to(MarkupKind::kProcessingInstruction, at + 2, "?>");
        if (!span.closed || (next_lt != npos && next_lt < span.end)) {
            span.text_end = unclosed(OpeningEnd(text, at + 2));
        }
        return span;
    }
    if (rest[1] == '!') return tag(MarkupKind::kDeclaration, at + 1);
    if (rest[1] == '/') return tag(MarkupKind::kEndTag, at + 1);
    if (StartsElementName(rest[1])) return tag(MarkupKind::kStartTag, at + 1);
    return {MarkupKind::kNone, at + 1, true, npos, 0, at + 1};
}

std::string MarkupLine(std::string_view line) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char c = bytes[i];
        const int length = Utf8SequenceLength(c);
        const bool whole = length > 0 && line.size() - i >= static_cast<std::size_t>(length) &&
                           IsStrictUtf8(line.substr(i, static_cast<std::size_t>(length)));
        if (!whole || c < 0x20 || c == 0x7F) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else if (c == '\t') {
                out += "\\t";
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
            ++i;
            continue;
        }
        const std::string_view sequence = line.substr(i, static_cast<std::size_t>(length));
        // U+0085, U+2028 and U+2029 end a line for some readers.
        if (sequence == "\xC2\x85" || sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
            out += sequence == "\xC2\x85"       ? "\\u0085"
                   : sequence == "\xE2\x80\xA8" ? "\\u2028"
                                                : "\\u2029";
        } else {
            out += sequence;
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

void SayMarkupLine(std::string_view line) { PrintErrLine(MarkupLine(line)); }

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

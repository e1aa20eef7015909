#include "markup/ssml_text.h"

#include <utility>

#include "common/utf8_codec.h"
#include "markup/ssml_helpers.h"

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The code point of the digits of a character reference, or 0 when they are not a valid one.
char32_t ReferencedCharacter(std::string_view digits, int base) {
    if (digits.empty()) return 0;
    char32_t value = 0;
    for (const char c : digits) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return 0;
        }
        value = value * base + digit;
        if (value > 0x10FFFF) return 0;
    }
    if (value >= 0xD800 && value <= 0xDFFF) return 0;
    return value;
}

// Appends the character that the reference at `text[at]` ('&') stands for and returns the
// offset after it; returns `at` when there is no reference that can be decoded there.
std::size_t AppendReference(std::string_view text, std::size_t at, std::string& out) {
    // The longest reference is "&#x0010FFFF;" give or take leading zeros: a few bytes suffice.
    constexpr std::size_t kMaxReferenceBytes = 16;
    const std::size_t semicolon = text.substr(at, kMaxReferenceBytes).find(';');
    if (semicolon == std::string_view::npos) return at;
    const std::string_view name = text.substr(at + 1, semicolon - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, character] : kNamed) {
        if (name == entity) {
            out += character;
            return at + semicolon + 1;
        }
    }
    if (name.size() < 2 || name[0] != '#') return at;
    const bool hex = name[1] == 'x';
    const char32_t character = ReferencedCharacter(name.substr(hex ? 2 : 1), hex ? 16 : 10);
    if (character == 0) return at;
    char bytes[4];
    out.append(bytes, EncodeUtf8(character, bytes));
    return at + semicolon + 1;
}

// Collects the pieces of text, with one space where mark-up stood between two of them.
class TextCollector {
  public:
    explicit TextCollector(std::string& out) : out_(out) {}

    void MarkupPassed() { separated_ = true; }

    // Called before each piece of text, with its first byte.
    void StartPiece(char first) {
        if (separated_ && !out_.empty() && !IsXmlBlank(out_.back()) && !IsXmlBlank(first)) {
            out_ += ' ';
        }
        separated_ = false;
    }

  private:
    std::string& out_;
    bool separated_ = false;
};

}  // namespace

std::string MarkupTextOnly(std::string_view document) {
    std::string out;
    out.reserve(document.size());
    TextCollector text(out);
    std::size_t i = 0;
    while (i < document.size()) {
        const MarkupSpan markup = ScanMarkup(document, i);
        if (markup.kind != MarkupKind::kNone) {
            text.MarkupPassed();
            if (markup.kind == MarkupKind::kCData) {
                const std::size_t start = i + 9;
                const std::size_t end = markup.closed ? markup.end - 3 : markup.end;
                if (end > start) {
                    text.StartPiece(document[start]);
                    out.append(document, start, end - start);
                }
                text.MarkupPassed();
            }
            i = markup.end;
            continue;
        }
        // Text, up to the next '<' (whether or not it opens mark-up: that is decided above).
        std::size_t end = document.find('<', i + 1);
        if (end == std::string_view::npos) end = document.size();
        text.StartPiece(document[i]);
        while (i < end) {
            const std::size_t amp = document.substr(0, end).find('&', i);
            if (amp == std::string_view::npos) {
                out.append(document, i, end - i);
                i = end;
                break;
            }
            out.append(document, i, amp - i);
            const std::size_t after = AppendReference(document.substr(0, end), amp, out);
            if (after == amp) {
                out += '&';
                i = amp + 1;
            } else {
                i = after;
            }
        }
    }
    return out;
}

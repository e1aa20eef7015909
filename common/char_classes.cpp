#include "common/char_classes.h"

#include <algorithm>

#include "common/char_class_table.h"
#include "common/string_helpers.h"
#include "common/utf8_codec.h"

CharClass ClassOfCharacter(char32_t code_point) {
    // The first stretch starts at U+0000, so the one found is never before it; the last one, which
    // ends with the noncharacter U+10FFFF, also takes everything beyond.
    const char32_t* const end = kCharClassStarts + kCharClassStretchCount;
    const char32_t* const after = std::upper_bound(kCharClassStarts, end, code_point);
    return kCharClassValues[after - kCharClassStarts - 1];
}

const char* CharClassUnicodeVersion() { return kCharClassUnicodeVersion; }

namespace {

constexpr char16_t kEmojiPresentation = 0xFE0F;

// Variation selectors and the keycap mark are combining marks by category, but they only choose
// or frame the glyph of the character before them (emoji, keycaps, ideograph variants).
constexpr bool IsGlyphSelector(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) || c == 0x20E3;
}

bool IsLeadSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrailSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendRunCharacter(std::string& to, char32_t c) {
    char bytes[4];
    to.append(bytes, static_cast<std::size_t>(EncodeUtf8(c, bytes)));
}

}  // namespace

std::size_t LeftOutRuns::Remove(std::u16string_view text, std::size_t i) {
    const char16_t u = text[i];
    const bool pair = IsLeadSurrogate(u) && i + 1 < text.size() && IsTrailSurrogate(text[i + 1]);
    const std::size_t length = pair ? 2 : 1;
    if (out_ == nullptr) return length;
    const char32_t c =
        pair ? 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00) : u;
    const CharClass kind = IsGlyphSelector(c) ? CharClass::kFormat : ClassOfCharacter(c);
    const bool emoji = i + length < text.size() && text[i + length] == kEmojiPresentation;
    if (kind == CharClass::kWord && !emoji) {
        run_ += joiners_;
        joiners_.clear();
        AppendRunCharacter(run_, c);
    } else if (kind == CharClass::kFormat) {
        // Joiners stay only between two named characters.
        if (!run_.empty()) AppendRunCharacter(joiners_, c);
    } else {
        End();
    }
    return length;
}

void LeftOutRuns::End() {
    if (run_.empty()) return;  // and so are the joiners
    // A lone surrogate would encode as bytes that are not UTF-8; the line carries none.
    *out_ += " \"" + (IsStrictUtf8(run_) ? run_ : EscapedBytes(run_)) + '"';
    run_.clear();
    joiners_.clear();
}

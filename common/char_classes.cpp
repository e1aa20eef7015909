#include "common/char_classes.h"

#include <utf8proc.h>

#include <algorithm>

#include "common/char_class_table.h"
#include "common/string_helpers.h"
#include "common/utf8_codec.h"

namespace {

// The index of the stretch that holds `code_point`. The first stretch starts at U+0000, so the one
// found is never before it; the last one, which ends with the noncharacter U+10FFFF, also takes
// everything beyond.
std::size_t StretchOf(char32_t code_point) {
    const char32_t* const end = kCharClassStarts + kCharClassStretchCount;
    const char32_t* const after = std::upper_bound(kCharClassStarts, end, code_point);
    return static_cast<std::size_t>(after - kCharClassStarts) - 1;
}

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

CharClass ClassOfCharacter(char32_t code_point) { return kCharClassValues[StretchOf(code_point)]; }

int DecimalDigitValueOfTable(char32_t code_point) {
    const char32_t* const end = kDecimalZeros + kDecimalZeroCount;
    const char32_t* const after = std::upper_bound(kDecimalZeros, end, code_point);
    if (after == kDecimalZeros) return -1;
    const char32_t offset = code_point - after[-1];
    return offset <= 9 ? static_cast<int>(offset) : -1;
}

bool HasWordCharacter(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8CharacterLength(text, i);
        const int expected = Utf8SequenceLength(bytes[i]);
        if (expected > 0 && static_cast<std::size_t>(expected) == length) {
            char32_t c = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
            for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
            if (ClassOfCharacter(c) == CharClass::kWord) return true;
        }
        i += length;
    }
    return false;
}

bool IsLowercaseLetter(char32_t code_point) {
    return code_point <= 0x10FFFF &&
           utf8proc_category(static_cast<utf8proc_int32_t>(code_point)) == UTF8PROC_CATEGORY_LL;
}

bool IsUppercaseLetter(char32_t code_point) {
    if (code_point > 0x10FFFF) return false;
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
    return category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LT;
}

bool IsWordLetter(char32_t code_point) {
    if (code_point < 0x80) return (code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z';
    if (code_point > 0x10FFFF || code_point == 0xAA || code_point == 0xBA) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

const char* CharClassUnicodeVersion() { return kCharClassUnicodeVersion; }

bool IsNumberSign(char32_t code_point) {
    switch (code_point) {
        case U'%':
        case U'\u066A':  // Arabic percent sign
        case U'\u2030':  // per mille
        case U'\u2031':  // per ten thousand
        case U'\uFE6A':  // small percent sign
        case U'\uFF05':  // full-width percent sign
        case U'\u00B0':  // degree
        case U'\u2103':  // degree Celsius
        case U'\u2109':  // degree Fahrenheit
        case U'\u2116':  // numero
            return true;
        default:
            return code_point <= 0x10FFFF &&
                   utf8proc_category(static_cast<utf8proc_int32_t>(code_point)) ==
                       UTF8PROC_CATEGORY_SC;
    }
}

std::size_t LeftOutRuns::Remove(std::u16string_view text, std::size_t i, char32_t written) {
    const char16_t u = text[i];
    const bool pair = IsLeadSurrogate(u) && i + 1 < text.size() && IsTrailSurrogate(text[i + 1]);
    const std::size_t length = pair ? 2 : 1;
    if (out_ == nullptr) return length;
    const char32_t c =
        pair ? 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00) : u;
    if (c < stretch_first_ || c >= stretch_end_) {
        // Letters of one script mostly share a stretch: the last one found is kept.
        const std::size_t stretch = StretchOf(c);
        stretch_first_ = kCharClassStarts[stretch];
        stretch_end_ = stretch + 1 < kCharClassStretchCount ? kCharClassStarts[stretch + 1]
                                                            : char32_t{0xFFFFFFFF};
        stretch_class_ = kCharClassValues[stretch];
    }
    const CharClass kind = IsGlyphSelector(c) ? CharClass::kFormat : stretch_class_;
    const bool emoji = i + length < text.size() && text[i + length] == kEmojiPresentation;
    if (name_signs_ && !emoji && IsNumberSign(c)) {
        // A sign is a word of its own.
        End();
        AppendRunCharacter(run_, c);
        End();
    } else if (kind == CharClass::kWord && !emoji) {
        if (!joiners_.empty()) {
            run_ += joiners_;
            joiners_.clear();
        }
        AppendRunCharacter(run_, written != 0 ? written : c);
    } else if (kind == CharClass::kFormat) {
        // Joiners stay only between two named characters.
        if (!run_.empty()) AppendRunCharacter(joiners_, c);
    } else {
        End();
    }
    return length;
}

void LeftOutRuns::Flush() {
    out_->append(" \"");
    // A lone surrogate is never named, so no run should hold bytes that are not UTF-8; if one
    // did, the line would carry them escaped.
    out_->append(IsStrictUtf8(run_) ? run_ : EscapedBytes(run_));
    out_->push_back('"');
    run_.clear();
    joiners_.clear();
}

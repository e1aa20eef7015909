// Strict UTF-8, byte by byte: what every decoder of the front end accepts (no overlong forms, no
// surrogate code points, nothing above U+10FFFF), the one encoder of a code point, and the walk
// of a rewritten text beside the text as written.
#pragma once

#include <cstddef>
#include <string_view>

// Length of the sequence a lead byte begins: 1 to 4, or 0 for a byte that begins none
// (a continuation byte, C0, C1, F5 to FF).
constexpr int Utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return 0;
}

// Whether `second` may follow `lead`: the lead bytes E0, ED, F0 and F4 narrow the usual 80..BF.
constexpr bool Utf8SecondByteAllowed(unsigned char lead, unsigned char second) {
    switch (lead) {
        case 0xE0:
            return second >= 0xA0 && second <= 0xBF;
        case 0xED:
            return second >= 0x80 && second <= 0x9F;
        case 0xF0:
            return second >= 0x90 && second <= 0xBF;
        case 0xF4:
            return second >= 0x80 && second <= 0x8F;
        default:
            return second >= 0x80 && second <= 0xBF;
    }
}

constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Writes the UTF-8 form of `cp` (at most U+10FFFF) to `out` and returns its length, 1 to 4.
inline int EncodeUtf8(char32_t cp, char* out) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        bytes[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// Whether all of `text` is strict UTF-8.
inline bool IsStrictUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const int length = Utf8SequenceLength(bytes[i]);
        if (length == 0 || text.size() - i < static_cast<std::size_t>(length)) return false;
        if (length > 1 && !Utf8SecondByteAllowed(bytes[i], bytes[i + 1])) return false;
        for (int k = 2; k < length; ++k) {
            if (!IsUtf8Continuation(bytes[i + k])) return false;
        }
        i += length;
    }
    return true;
}

// Length of the character at `at` of `text` (within it): the strict UTF-8 sequence that begins
// there, or 1 for a byte that begins none, which then stands for itself. Walking two texts with
// it keeps them in step where one differs from the other only in whole characters.
inline std::size_t Utf8CharacterLength(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + at;
    const int length = Utf8SequenceLength(bytes[0]);
    if (length <= 1 || text.size() - at < static_cast<std::size_t>(length)) return 1;
    if (!Utf8SecondByteAllowed(bytes[0], bytes[1])) return 1;
    for (int k = 2; k < length; ++k) {
        if (!IsUtf8Continuation(bytes[k])) return 1;
    }
    return static_cast<std::size_t>(length);
}

// Steps through two texts side by side, a character of each at a time (Utf8CharacterLength): a
// text that a character map rewrote and the text as written before it.
class Utf8SideBySide {
  public:
    Utf8SideBySide(std::string_view text, std::string_view written)
        : text_(text), written_(written) {}

    // Moves on to byte `end` of the text; false when no character of the text ends there, or
    // either text ends first.
    bool MoveTo(std::size_t end) {
        if (end < at_ || end > text_.size()) return false;
        // Where the two hold the same bytes they hold the same characters, for a rewritten
        // character differs in its bytes and a byte that begins none is the same in both.
        const std::size_t span = end - at_;
        if (span <= written_.size() - written_at_ &&
            text_.compare(at_, span, written_.substr(written_at_, span)) == 0) {
            if (!EndsCharacter(end)) return false;
            at_ = end;
            written_at_ += span;
            return true;
        }
        while (at_ < end) {
            if (written_at_ >= written_.size()) return false;
            at_ += Utf8CharacterLength(text_, at_);
            written_at_ += Utf8CharacterLength(written_, written_at_);
        }
        return at_ == end;
    }
    std::size_t written_at() const { return written_at_; }
    bool AtBothEnds() const { return at_ == text_.size() && written_at_ == written_.size(); }

  private:
    // Whether a character of the text, walked from where the walk stands, ends at `end`. A byte
    // that is no continuation byte always begins a character, so only the last one before `end`
    // needs a look: its character ends at or before `end`, or it stands alone.
    bool EndsCharacter(std::size_t end) const {
        std::size_t last = end;
        while (last > at_ && IsUtf8Continuation(static_cast<unsigned char>(text_[last - 1]))) {
            --last;
        }
        if (last == at_) return true;  // continuation bytes alone, each a character
        --last;
        const std::size_t length = Utf8CharacterLength(text_, last);
        return length == 1 || last + length <= end;
    }

    std::string_view text_;
    std::string_view written_;
    std::size_t at_ = 0;
    std::size_t written_at_ = 0;
};

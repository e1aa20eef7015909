// The character passes of the voice-generation pass: unit classes, punctuation tables and the
// passes that clean a text before it is cut into sentences. Each pass works on single UTF-16 units
// (a character above U+FFFF is two surrogate units and belongs to no class), rewrites its text in
// place and prints nothing (KeepAllowedChars hands back what it removes of words, for the caller
// to name); an empty text stays empty. The UTF-8 forms convert once each way and throw
// std::range_error on malformed text, as Utf8ToUtf16 does; the UTF-16 forms let a chain of passes
// share one conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/hanzi_norm.h"

// Unit classes.
constexpr bool IsAsciiLetterUnit(char16_t u) {
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}
constexpr bool IsCapitalUnit(char16_t u) { return u >= 'A' && u <= 'Z'; }
constexpr bool IsSmallUnit(char16_t u) { return u >= 'a' && u <= 'z'; }
constexpr bool IsDigitUnit(char16_t u) { return u >= '0' && u <= '9'; }
constexpr bool IsKanaUnit(char16_t u) {
    return (u >= 0x3040 && u <= 0x31FF) || (u >= 0xFF66 && u <= 0xFF9F);
}
constexpr bool IsHangul(char16_t u) {
    return (u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) ||
           (u >= 0xA960 && u <= 0xA97F) || (u >= 0xAC00 && u <= 0xD7A3) ||
           (u >= 0xD7B0 && u <= 0xD7FF);
}
constexpr bool IsSpaceUnit(char16_t u) { return u == 0x0020 || u == 0x00A0 || u == 0x3000; }
constexpr bool IsCyrillicUnit(char16_t u) { return u >= 0x0400 && u <= 0x04FF; }

// A set of units; small enough to search in order.
using UnitSet = std::u16string_view;

constexpr bool Contains(UnitSet set, char16_t unit) { return set.find(unit) != UnitSet::npos; }

// A map of units: the key at position i gives the value at position i.
struct UnitMap {
    std::u16string_view keys;
    std::u16string_view values;

    // The value of `unit`, or 0 when it is no key.
    char16_t Find(char16_t unit) const {
        const std::size_t at = keys.find(unit);
        return at == std::u16string_view::npos ? 0 : values[at];
    }
};

inline constexpr UnitSet kZhPunctSet = u"、，。；：！？…~•“”（）《》「」";
inline constexpr UnitSet kEnPunctSet = u",.;:!?…~\uFF65'\"()";
inline constexpr UnitMap kToFullWidthPunctMap = {u"\n\r,.;:!·？|｜～‘’()<>[]『』【】",
                                                 u"。。，。；：！•？，，~“”（）《》「」「」「」"};
inline constexpr UnitMap kToHalfWidthPunctMap = {u"\n\r、，。！：；？•|｜～（）“”‘’",
                                                 u"..,,.!:;?·,,~()\"\"''"};

// True when any unit of the UTF-8 `text` is a Han unit (IsHanziUnit).
bool ContainsChinese(std::string_view text);
bool ContainsChinese(std::u16string_view text);

// One piece of a text cut by SplitMarkupSegments.
struct MarkupSegment {
    enum Kind : int32_t {
        kPlain = 0,
        kTag = 1,           // "<" to the next ">"
        kBackslashTag = 2,  // a tag whose second byte is a backslash
        kBracketSpan = 3,   // "[" to the next "]"
    };
    std::string text;
    int32_t kind = kPlain;
};

// Cuts the UTF-8 `text` into plain text, tags and bracket spans, working on bytes; nesting is not
// recognised, and an opening without its closing byte stays in the plain text. An empty text gives
// one empty piece. Replaces the contents of `out` and returns the number of pieces.
std::size_t SplitMarkupSegments(std::string_view text, std::vector<MarkupSegment>& out);

// Replaces every key of `map` by its value, but a full stop inside a number, a version or an
// address (IsInnerDot) stays as written; with `spacing`, a replaced unit followed by an ASCII
// letter or a digit gets a space after its value.
void MapPunctChars(std::u16string& text, const UnitMap& map, bool spacing);
// Keeps the units of `punctuation`, digits, Han units, ASCII letters, kana, Hangul, Cyrillic,
// space units (written as U+0020) and a full stop inside a number, a version or an address
// (IsInnerDot); removes everything else. With `left_out`, appends to it
// ` "<run>"` for each run of letters, numbers and combining marks removed (LeftOutRuns of
// common/char_classes.h: punctuation, symbols and emoji are not named).
void KeepAllowedChars(std::u16string& text, UnitSet punctuation, std::string* left_out = nullptr);
// Replaces each run of two or more sentence marks and spaces by the strongest mark in it.
void MergePunctRunsZh(std::u16string& text);
// The same for ASCII marks, keeping the spaces that follow the mark kept.
void MergePunctRunsEn(std::u16string& text);
// Decides what each space means from its neighbours: dropped, kept, or "、" between Han units.
void NormalizeSpaces(std::u16string& text);
// Spells runs of capital letters with spaces between them ("ABC" -> "A B C").
void SpellCapitalRuns(std::u16string& text);
// Removes a first unit that is in `punctuation`, unless it opens something ("<", "[", "(", "（").
void StripLeadingPunct(std::u16string& text, UnitSet punctuation);
// Appends `end_mark` after a final letter, digit or ideograph, replaces a final comma by it, and
// drops a final space.
void FixTextEnd(std::u16string& text, char16_t end_mark);

// The UTF-8 forms.
void MapPunctChars(std::string& text, const UnitMap& map, bool spacing);
void KeepAllowedChars(std::string& text, UnitSet punctuation, std::string* left_out = nullptr);
void MergePunctRunsZh(std::string& text);
void MergePunctRunsEn(std::string& text);
void NormalizeSpaces(std::string& text);
void SpellCapitalRuns(std::string& text);
void StripLeadingPunct(std::string& text, UnitSet punctuation);
void FixTextEnd(std::string& text, char16_t end_mark);

// References as HTML reads them, from its definition, for the targets' properties: a reading of
// their own, which calls nothing of the mark-up reader (markup/ssml_references.h) but HTML's list
// of names as generated from Python's html.entities.html5 (markup/html_entity_table.h).
//
// - "&#" and decimal digits, or "&#x" or "&#X" and hexadecimal ones, then ';' or not: the
//   character of that number; U+FFFD for zero, a surrogate and a number beyond U+10FFFF; from 0x80
//   to 0x9F the character of Windows-1252 there; nothing for the other controls (all but tab, LF,
//   FF and CR; the five numbers from 0x80 to 0x9F where Windows-1252 has no character among them)
//   and for the noncharacters.
// - '&' and the longest identifier of HTML's list that the text spells after it (a name with its
//   ';', or a legacy name without it): its characters. In an attribute value an identifier
//   without its ';' before an '=' or an ASCII letter or digit is no reference: it stays as
//   written.
// - "&name;" of an XML name (a letter, '_', ':' or a byte from 0x80 up, then those, digits, '-'
//   and '.') that no identifier begins: a name nobody defines, left out.
// - Anything else: the '&' stands for itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "markup/html_entity_table.h"

namespace kelpie_fuzz {

struct HtmlReading {
    enum class Kind { kCharacters, kUndefined, kNone };
    Kind kind;
    std::size_t end;            // just past the reference; past the '&' alone for kNone
    std::u32string characters;  // kCharacters: what it stands for, perhaps nothing
};

namespace html_references {

inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) {
    return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool IsHighByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// HTML's identifiers as its list writes them (every name with its ';', and the legacy ones
// without it too), each with the characters it stands for.
inline const std::unordered_map<std::string, const HtmlEntity*>& Identifiers() {
    static const auto* const identifiers = [] {
        auto* map = new std::unordered_map<std::string, const HtmlEntity*>();
        for (const HtmlEntity& entity : kHtmlEntities) {
            map->emplace(std::string(entity.name) + ";", &entity);
            if (entity.legacy) map->emplace(std::string(entity.name), &entity);
        }
        return map;
    }();
    return *identifiers;
}

inline std::u32string NumberCharacters(unsigned long long value) {
    // Windows-1252 from 0x80; 0 where it has no character.
    static constexpr char32_t kWindows1252[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U"\uFFFD";
    if (value >= 0x80 && value <= 0x9F) {
        const char32_t c = kWindows1252[value - 0x80];
        return c == 0 ? U"" : std::u32string(1, c);
    }
    const bool control = (value >= 0x01 && value <= 0x08) || value == 0x0B ||
                         (value >= 0x0E && value <= 0x1F) || value == 0x7F;
    const bool noncharacter = (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE;
    if (control || noncharacter) return U"";
    return std::u32string(1, static_cast<char32_t>(value));
}

}  // namespace html_references

// Reads the reference whose '&' is at `text[at]`, within `text`; `in_value` in an attribute value.
inline HtmlReading ReadHtmlReference(std::string_view text, std::size_t at, bool in_value) {
    using namespace html_references;
    const HtmlReading none{HtmlReading::Kind::kNone, at + 1, {}};
    if (at + 1 < text.size() && text[at + 1] == '#') {
        std::size_t i = at + 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        unsigned long long value = 0;
        for (; i < text.size() && (hex ? IsHexDigit(text[i]) : IsAsciiDigit(text[i])); ++i) {
            const int digit = IsAsciiDigit(text[i]) ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10;
            value = std::min<unsigned long long>(value * (hex ? 16 : 10) + digit, 0x110000);
        }
        if (i == digits) return none;
        if (i < text.size() && text[i] == ';') ++i;
        return {HtmlReading::Kind::kCharacters, i, NumberCharacters(value)};
    }
    // The longest identifier of HTML's list that the text spells after the '&'.
    for (std::size_t length = std::min<std::size_t>(text.size() - at - 1, 40); length > 0;
         --length) {
        const std::string identifier(text.substr(at + 1, length));
        const auto found = Identifiers().find(identifier);
        if (found == Identifiers().end()) continue;
        const std::size_t end = at + 1 + length;
        if (in_value && identifier.back() != ';' && end < text.size() &&
            (text[end] == '=' || IsAsciiLetter(text[end]) || IsAsciiDigit(text[end]))) {
            return none;
        }
        std::u32string characters(1, found->second->first);
        if (found->second->second != 0) characters += found->second->second;
        return {HtmlReading::Kind::kCharacters, end, characters};
    }
    std::size_t end = at + 1;
    if (end < text.size() && (IsAsciiLetter(text[end]) || text[end] == '_' || text[end] == ':' ||
                              IsHighByte(text[end]))) {
        while (end < text.size() &&
               (IsAsciiLetter(text[end]) || IsAsciiDigit(text[end]) || IsHighByte(text[end]) ||
                text[end] == '_' || text[end] == ':' || text[end] == '-' || text[end] == '.')) {
            ++end;
        }
        if (end < text.size() && text[end] == ';') {
            return {HtmlReading::Kind::kUndefined, end + 1, {}};
        }
    }
    return none;
}

}  // namespace kelpie_fuzz

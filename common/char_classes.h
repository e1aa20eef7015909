// The classes of Unicode characters that the text passes tell apart by general category: letters,
// numbers and combining marks (what a word is made of), invisible format characters, and the
// rest. The table behind them is generated at build time from Python's unicodedata
// (tools/gen_char_classes.py), so it follows the Unicode version of the build's Python 3.10.
#pragma once

#include <cstdint>

enum class CharClass : uint8_t {
    kOther = 0,   // punctuation, symbols, separators, controls, surrogates, private use, unassigned
    kWord = 1,    // general categories L*, N* and M*
    kFormat = 2,  // general category Cf: joiners, the soft hyphen, direction marks, tags
};

// The class of `code_point`; kOther beyond U+10FFFF.
CharClass ClassOfCharacter(char32_t code_point);

// The Unicode version the table was generated from ("13.0.0").
const char* CharClassUnicodeVersion();

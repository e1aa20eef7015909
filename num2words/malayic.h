// The reading of numbers shared by Indonesian and Malay: the integer in groups of three digits
// closed by scale words, the fraction digit by digit, ordinals with the prefix "ke". Each language
// brings its own words and the longest integer it reads in groups.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "num2words/word_table.h"

namespace num2words {

struct MalayicWords {
    // The words of the digits 0 to 9; that of 0 is empty, so a zero inside a number is silent.
    WordTable digit_words;
    // Entry k closes a group that 3k digits follow ("ribu" at 1); entry 0 is not read.
    WordTable scale_words;
    std::string_view zero;           // a zero standing alone
    std::string_view minus;          // with its trailing blank
    std::string_view decimal_point;  // with its leading blank
    // Longer integers are read digit by digit, without their fraction.
    std::size_t longest_grouped_integer = 0;
    // What a numerator of one is said as before "per" and the denominator: "se" (sepertiga) or
    // "satu " (satu pertiga).
    std::string_view one_part;
};

// The cardinal of `text`: every `group_separator` is removed and the first `decimal_mark`
// separates the fraction. Digits of other scripts (Thai, Arabic-Indic) are read by their value.
std::string malayic_cardinal(const MalayicWords& words, std::string_view text, char group_separator,
                             char decimal_mark);

// The ordinal of the integer part of `text`: "pertama" for one, otherwise "ke" joined to the
// cardinal. A minus sign is not said.
std::string malayic_ordinal(const MalayicWords& words, std::string_view text, char group_separator,
                            char decimal_mark);

// The fraction `numerator`/`denominator` (digits; the numerator may start with "-"): the numerator,
// then "per" joined to the denominator (dua pertiga, tiga perempat), a numerator of one as
// `one_part` says it; one half is "setengah". Anything else throws NotANumber.
std::string malayic_fraction(const MalayicWords& words, std::string numerator,
                             std::string_view denominator);

// Each digit of `text` in order as its word; other bytes are skipped. A text without digits throws
// NumberOutOfRange.
std::string malayic_digits(const MalayicWords& words, std::string_view text);

}  // namespace num2words

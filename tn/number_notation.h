// Numbers written in notations other than a run of digits: Roman numerals and fractions. These
// are facts of the writing, the same in every language; the converters say the numbers.
#pragma once

#include <string>
#include <string_view>

namespace tn_notation {

// The value of a Roman numeral written in its standard form (I to MMMCMXCIX, in capitals, or all
// in small letters), in ASCII letters or the Roman numeral characters U+2160 to U+217F, which may
// be mixed ("ⅩⅣ"); 0 for anything else ("IIII", "VX", "IC", an empty text).
int RomanValue(std::string_view text);

// A fraction written "n/d" or "n⁄d" (U+2044), ASCII digits with an optional minus ("-" or U+2212)
// before the numerator and the denominator's thousands grouped by points, commas or blanks
// ("1/100.000", "1/100 000"), or one vulgar fraction character ("¾"): its numerator (with "-"
// for the minus) and denominator as digits. False, with both untouched, for anything else and
// for a denominator of zero.
bool ParseFraction(std::string_view text, std::string* numerator, std::string* denominator);

}  // namespace tn_notation

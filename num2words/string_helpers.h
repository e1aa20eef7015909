// The text helpers that every converter shares. Number texts and words are UTF-8 handled as bytes:
// lengths and positions count bytes, a digit is one of the bytes "0" to "9", and white space is
// ASCII white space whatever locale the host has set.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace num2words {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Whether `digits` has no digit but 0 (true when empty).
constexpr bool all_zeros(std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
}

constexpr bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Replaces the end `from` of `text` by `to`; false, and `text` unchanged, when it does not end so.
bool replace_ending(std::string& text, std::string_view from, std::string_view to);

// Removes the white space at both ends of `text`, in place.
void trim_string(std::string& text);

// The text before the first `mark` and the text after it; without a mark, the whole text and "".
std::pair<std::string, std::string> split_by_decimal_point(std::string_view text, char mark);

// `text` without any occurrence of `part`, also none that forms where two pieces meet once the
// part between them is gone. `part` is not empty.
std::string remove_substring_in_string(std::string text, std::string_view part);

// Takes "0" bytes off the front while at least two bytes remain: "007" gives "7", "000" gives "0".
std::string remove_leading_zeros(std::string text);

// Trims `text`, then cuts it at every `delimiter`: each piece that ends at a delimiter is kept,
// empty ones included, and the piece after the last one only when it is not empty.
std::vector<std::string> split(std::string text, char delimiter);

// The words of a digit-by-digit reading, made as a blank and a word per digit, without the first
// blank. A text without digits gave no words: that throws NumberOutOfRange.
std::string without_leading_blank(std::string words);

// The decimal integer at the start of `text`, as the C++ library's stoi reads it but without the
// locale: leading white space and one sign are accepted, whatever follows the digits is ignored.
// No digit throws NotANumber; a value outside int throws NumberOutOfRange (num2words/refusal.h).
int parse_int(std::string_view text);

// The value of a digit group. Groups come after the one minus sign has been taken off, so a sign
// left in front of one (as in "--5") is no readable number and throws NotANumber.
int group_value(std::string_view text);

// A number text taken apart for reading.
struct NumberParts {
    bool negative = false;
    std::string integer;  // leading zeros stripped
    std::string fraction;
};

// Takes out the blanks of an integer part written in blank-separated groups of three digits
// ("10 000", "1 234 567"; a space, no-break space, thin space or narrow no-break space, or an
// apostrophe, straight or typographic, as in the Swiss "48'000"), then
// removes every `group_separator`, cuts at the first `decimal_mark`, takes one leading "-" off the
// integer part and strips its leading zeros. The typographic minus sign (U+2212) in front is a
// "-". A second minus sign in front throws NotANumber.
NumberParts prepare_number(std::string_view text, char group_separator, char decimal_mark);

// The common reading of a decimal number: the minus word, the integer in words (digit by digit
// beyond `longest_integer` digits), then the point word and the fraction digit by digit.
template <typename IntegerWords, typename DigitWords>
std::string read_decimal(const NumberParts& parts, std::string_view minus_word,
                         std::string_view point_word, std::size_t longest_integer,
                         IntegerWords integer_words, DigitWords digit_words) {
    std::string words(parts.negative ? minus_word : std::string_view());
    words += parts.integer.size() <= longest_integer ? integer_words(parts.integer)
                                                     : digit_words(parts.integer);
    if (!parts.fraction.empty()) {
        words += point_word;
        words += digit_words(parts.fraction);
    }
    return words;
}

// `text` with the decimal digits of the other scripts that texts on the letters roads write, the
// Arabic-Indic (U+0660 to U+0669), the Extended Arabic-Indic (U+06F0 to U+06F9) and the Thai (U+0E50
// to U+0E59), as the ASCII digits of the same values; every other byte as it is. A number in digits
// that a language does not write is read as that language's number.
std::string ascii_digits(std::string_view text);

}  // namespace num2words

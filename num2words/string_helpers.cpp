/*
 * Takes number texts apart before a converter puts them into words, and holds the small string
 * tools this needs. prepare_number is the main path: it normalises the minus sign, drops grouping
 * blanks and separators, splits off the fraction, then strips the sign and leading zeros, in an
 * order that matters. ascii_digits is a separate step for callers to run first when digits of
 * other scripts must count. Refusals are thrown as the exceptions of refusal.h.
 */
#include "num2words/string_helpers.h"

#include <algorithm>
#include <climits>

#include "num2words/refusal.h"

namespace num2words {

bool replace_ending(std::string& text, std::string_view from, std::string_view to) {
    if (!ends_with(text, from)) return false;
    text.replace(text.size() - from.size(), from.size(), to);
    return true;
}

void trim_string(std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), is_ascii_space);
    const auto last =
        std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), is_ascii_space);
    // The tail goes before the head; erasing the head first would shift the characters and leave
    // `last` at the wrong place.
    text.erase(last.base(), text.end());
    text.erase(text.begin(), first);
}

std::pair<std::string, std::string> split_by_decimal_point(std::string_view text, char mark) {
    const std::size_t at = text.find(mark);
    if (at == std::string_view::npos) return {std::string(text), std::string()};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

// `part` must not be empty: it would match without shortening the text and the loop would not end.
// Taking "ab" out of "aabb" erases at 1, steps back to 0 and then finds the pair that has closed
// up, giving an empty text.
std::string remove_substring_in_string(std::string text, std::string_view part) {
    // An occurrence that an erasure brings together starts at most part.size() - 1 bytes before
    // the seam, and nothing before the erased one matched; searching on from there finds what a
    // search from the start would.
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(part, from)) != std::string::npos;) {
        text.erase(at, part.size());
        from = at >= part.size() - 1 ? at - (part.size() - 1) : 0;
    }
    return text;
}

// The last character is kept, so "007" gives "7" and "000" gives "0", while an empty text stays
// empty.
std::string remove_leading_zeros(std::string text) {
    std::size_t zeros = 0;
    while (text.size() - zeros >= 2 && text[zeros] == '0') ++zeros;
    text.erase(0, zeros);
    return text;
}

std::vector<std::string> split(std::string text, char delimiter) {
    trim_string(text);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(delimiter, start)) != std::string::npos; start = at + 1) {
        pieces.push_back(text.substr(start, at - start));
    }
    // An empty piece between two delimiters is kept, but none is added after a closing one:
    // "a,,b," gives "a", "" and "b".
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string without_leading_blank(std::string words) {
    if (words.empty()) throw NumberOutOfRange("basic_string::substr");
    words.erase(0, 1);
    return words;
}

int parse_int(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_ascii_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size() || !is_ascii_digit(text[i])) throw NotANumber();
    long long value = 0;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // One past INT_MAX is let through, as with a minus sign it is the lowest int; stopping
        // here also keeps `value` far from overflowing on long texts.
        if (value > static_cast<long long>(INT_MAX) + 1) throw NumberOutOfRange("stoi");
    }
    if (negative) value = -value;
    if (value > INT_MAX) throw NumberOutOfRange("stoi");
    return static_cast<int>(value);
}

int group_value(std::string_view text) {
    const int value = parse_int(text);
    // parse_int accepts a minus sign, but a group's value indexes word tables, so "-5" and even
    // "-0" are refused.
    if (text.find('-') < text.find_first_of("0123456789")) {
        throw NotANumber();
    }
    return value;
}

namespace {

// The length of the blank that groups thousands at `at` (a space, a no-break space, a thin space
// or a narrow no-break space), or of the apostrophe that does so in Swiss usage (straight or
// typographic), 0 when there is none.
std::size_t group_blank_at(std::string_view text, std::size_t at) {
    for (const std::string_view blank :
         {" ", "\xC2\xA0", "\xE2\x80\x89", "\xE2\x80\xAF", "'", "\xE2\x80\x99"}) {
        if (text.substr(at, blank.size()) == blank) return blank.size();
    }
    return 0;
}

// `text` without the blanks of an integer part written in blank-separated groups of three digits
// ("10 000", "-1 234 567,5"); any other text unchanged.
std::string remove_group_blanks(std::string_view text, char decimal_mark) {
    const std::size_t end = std::min(text.find(decimal_mark), text.size());
    std::size_t at = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t first = at;
    while (at < end && at - first < 4 && is_ascii_digit(text[at])) ++at;
    if (at == first || at - first > 3) return std::string(text);
    std::string out(text.substr(0, at));
    while (at < end) {
        const std::size_t blank = group_blank_at(text, at);
        // For "10 000" four bytes are left at the blank, just enough for it and three digits; "10
        // 00" has three left and is returned as it is.
        if (blank == 0 || end - at < blank + 3) return std::string(text);
        at += blank;
        const std::string_view group = text.substr(at, 3);
        if (!std::all_of(group.begin(), group.end(), is_ascii_digit)) return std::string(text);
        out += group;
        at += 3;
    }
    out += text.substr(end);
    return out;
}

}  // namespace

NumberParts prepare_number(std::string_view text, char group_separator, char decimal_mark) {
    // The minus sign as typesetters write it (U+2212) is the sign as keyboards write it.
    constexpr std::string_view kTypographicMinus = "\xE2\x88\x92";
    std::string with_hyphen;
    if (text.substr(0, kTypographicMinus.size()) == kTypographicMinus) {
        with_hyphen = "-";
        with_hyphen += text.substr(kTypographicMinus.size());
        text = with_hyphen;
    }
    // Separators go before the split, so with ',' and '.' the text "-1,234.50" becomes "-1234" and
    // "50".
    auto [integer, fraction] = split_by_decimal_point(
        remove_substring_in_string(remove_group_blanks(text, decimal_mark), {&group_separator, 1}),
        decimal_mark);
    NumberParts parts;
    // The sign has to go before the zeros are stripped, or "-007" would keep them.
    if (!integer.empty() && integer[0] == '-') {
        parts.negative = true;
        integer.erase(0, 1);
    }
    parts.integer = remove_leading_zeros(std::move(integer));
    // A sign still in front here is a second one, as in "--5", or stood behind zeros, as in "0-5".
    if (!parts.integer.empty() && parts.integer[0] == '-') throw NotANumber();
    if (parts.integer.substr(0, kTypographicMinus.size()) == kTypographicMinus) throw NotANumber();
    parts.fraction = std::move(fraction);
    return parts;
}

std::string ascii_digits(std::string_view text) {
    std::string ascii;
    ascii.reserve(text.size());
    // Plain char may be signed, and then a byte such as 0xD9 would compare as negative and match
    // none of the ranges.
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        // D9 A0-A9, DB B0-B9 and E0 B9 90-99.
        if (i + 1 < text.size() && byte(i) == 0xD9 && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xA9) {
            ascii += static_cast<char>('0' + (byte(i + 1) - 0xA0));
            i += 2;
        } else if (i + 1 < text.size() && byte(i) == 0xDB && byte(i + 1) >= 0xB0 &&
                   byte(i + 1) <= 0xB9) {
            ascii += static_cast<char>('0' + (byte(i + 1) - 0xB0));
            i += 2;
        } else if (i + 2 < text.size() && byte(i) == 0xE0 && byte(i + 1) == 0xB9 &&
                   byte(i + 2) >= 0x90 && byte(i + 2) <= 0x99) {
            ascii += static_cast<char>('0' + (byte(i + 2) - 0x90));
            i += 3;
        } else {
            // Bytes that match no pattern, a cut-off sequence at the end included, are copied one
            // at a time, so other characters pass through whole.
            ascii += text[i++];
        }
    }
    return ascii;
}

}  // namespace num2words

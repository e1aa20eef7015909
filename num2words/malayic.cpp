/*
 * Spells numbers for Indonesian and Malay with the words each language passes in. A cardinal runs
 * from prepare_number through split_by_3, spell and join: the integer is cut into groups, each
 * group becomes a word list, and the lists are joined with their scale words and the fraction.
 * Integers above the language's limit go digit by digit instead. Ordinals and fractions build on
 * the cardinal, where a byte that is no digit is refused when its word is looked up.
 */
#include "num2words/malayic.h"

#include <vector>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

using WordList = std::vector<std::string_view>;

// prepare_number does not check that the bytes are digits, so this is where a stray letter ends a
// cardinal before it can index the word table.
int digit_value(char c) {
    if (!is_ascii_digit(c)) throw NotANumber();
    return c - '0';
}

// Pushing the empty word of 0 would make join leave a doubled blank.
void add_digit_word(const MalayicWords& words, char digit, WordList& out) {
    const std::string_view word = words.digit_words[digit_value(digit)];
    if (!word.empty()) out.push_back(word);
}

// A group of three digits or, first in a number, of one or two.
struct SpelledGroup {
    // Kept beside the words because join has to know whether the first group is exactly "1".
    std::string_view digits;
    WordList words;
};

// The odd digits go in front: "1234567" gives "1", "234" and "567". An empty text gives one empty
// group, which spell refuses.
std::vector<std::string_view> split_by_3(std::string_view digits) {
    std::vector<std::string_view> groups;
    std::size_t first = digits.size() % 3;
    if (digits.size() < 3) first = digits.size();
    if (first > 0 || digits.empty()) groups.push_back(digits.substr(0, first));
    for (std::size_t at = first; at < digits.size(); at += 3) {
        groups.push_back(digits.substr(at, 3));
    }
    return groups;
}

void ratus(const MalayicWords& words, char digit, WordList& out) {
    if (digit == '1') {
        out.push_back("seratus");
    } else if (digit != '0') {
        add_digit_word(words, digit, out);
        out.push_back("ratus");
    }
}

// 10 and 11 are single words, 12 to 19 put the unit before "belas" (12 is "dua belas"), and from
// 20 the tens come first. Tens of 0 say nothing, so 05 gives the unit alone and 00 no word.
void puluh(const MalayicWords& words, char tens, char unit, WordList& out) {
    if (tens == '1') {
        if (unit == '0') {
            out.push_back("sepuluh");
        } else if (unit == '1') {
            out.push_back("sebelas");
        } else {
            add_digit_word(words, unit, out);
            out.push_back("belas");
        }
        return;
    }
    if (tens != '0') {
        add_digit_word(words, tens, out);
        out.push_back("puluh");
    }
    add_digit_word(words, unit, out);
}

// The cardinal of one byte, as a number of one digit and the digit-by-digit readings say it.
std::string_view single_digit_word(const MalayicWords& words, char c) {
    return c == '0' ? words.zero : words.digit_words[digit_value(c)];
}

// Only the first group can be shorter than three digits.
std::vector<SpelledGroup> spell(const MalayicWords& words,
                                const std::vector<std::string_view>& groups) {
    std::vector<SpelledGroup> spelled;
    spelled.reserve(groups.size());
    for (const std::string_view group : groups) {
        SpelledGroup out{group, {}};
        if (group.empty()) throw NotANumber();  // no integer part
        // A one-digit group must say a zero, as it may be the whole number; puluh would leave it
        // silent.
        if (group.size() == 1) {
            out.words.push_back(single_digit_word(words, group[0]));
        } else if (group.size() == 2) {
            puluh(words, group[0], group[1], out.words);
        } else {
            ratus(words, group[0], out.words);
            puluh(words, group[1], group[2], out.words);
        }
        spelled.push_back(std::move(out));
    }
    return spelled;
}

std::string join(const MalayicWords& words, const std::vector<SpelledGroup>& groups,
                 std::string_view fraction_text) {
    WordList all;
    std::size_t first = 0;
    // Only 1000 to 1999 begin with "seribu"; a thousand inside a larger number is "satu ribu".
    if (groups.size() == 2 && groups[0].digits == "1") {
        all.push_back("seribu");
        first = 1;
    }
    for (std::size_t a = first; a < groups.size(); ++a) {
        // A group of zeros drops its scale word too: in 2000000 the middle group adds no "ribu".
        if (groups[a].words.empty()) continue;
        all.insert(all.end(), groups[a].words.begin(), groups[a].words.end());
        if (a + 1 < groups.size()) {
            // With three groups the first takes entry 2, the second entry 1 and the last none.
            // scale_words must therefore reach as far as the number of groups that
            // longest_grouped_integer lets through, less one.
            all.push_back(words.scale_words[static_cast<long long>(groups.size() - a - 1)]);
        }
    }
    std::string text;
    for (const std::string_view word : all) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    text += fraction_text;
    return text;
}

std::string spell_float(const MalayicWords& words, std::string_view fraction) {
    // A text ending in its decimal mark has an empty fraction and is read as the bare integer.
    if (fraction.empty()) return "";
    std::string text(words.decimal_point);
    for (const char c : fraction) {
        text += ' ';
        text += c == '0' ? words.zero : words.digit_words[digit_value(c)];
    }
    return text;
}

}  // namespace

std::string malayic_cardinal(const MalayicWords& words, std::string_view text, char group_separator,
                             char decimal_mark) {
    const NumberParts parts = prepare_number(ascii_digits(text), group_separator, decimal_mark);
    std::string result = parts.negative ? std::string(words.minus) : "";
    if (parts.integer.size() <= words.longest_grouped_integer) {
        const std::string fraction_text = spell_float(words, parts.fraction);
        result += join(words, spell(words, split_by_3(parts.integer)), fraction_text);
        return result;
    }
    // Too long to read in groups: digit by digit, the fraction after its point as ever.
    for (std::size_t i = 0; i < parts.integer.size(); ++i) {
        if (i > 0) result += ' ';
        result += single_digit_word(words, parts.integer[i]);
    }
    result += spell_float(words, parts.fraction);
    return result;
}

std::string malayic_ordinal(const MalayicWords& words, std::string_view text, char group_separator,
                            char decimal_mark) {
    const NumberParts parts = prepare_number(text, group_separator, decimal_mark);
    // No separator is left in the integer part, so either notation reads it alike.
    const std::string cardinal = malayic_cardinal(words, parts.integer, ',', '.');
    // The fraction and leading zeros are already gone, so "01" counts as one too.
    if (cardinal == words.digit_words[1]) return "pertama";
    if (parts.integer.size() > words.longest_grouped_integer) return cardinal;
    return "ke" + cardinal;
}

std::string malayic_fraction(const MalayicWords& words, std::string numerator,
                             std::string_view denominator) {
    const bool negative = !numerator.empty() && numerator[0] == '-';
    if (negative) numerator.erase(0, 1);
    for (const std::string_view digits : {std::string_view(numerator), denominator}) {
        if (digits.empty()) throw NotANumber();
        // Called only for its refusal: malayic_cardinal below would accept a sign or a separator.
        for (const char c : digits) digit_value(c);
    }
    if (all_zeros(denominator)) throw NotANumber();
    std::string text = negative ? std::string(words.minus) : "";
    // Compared as text and not reduced, so 2/4 is read "dua perempat".
    if (numerator == "1" && denominator == "2") return text + "setengah";
    const std::string under = "per" + malayic_cardinal(words, denominator, ',', '.');
    if (numerator == "1") return text + std::string(words.one_part) + under;
    return text + malayic_cardinal(words, numerator, ',', '.') + " " + under;
}

std::string malayic_digits(const MalayicWords& words, std::string_view text) {
    std::string result;
    for (const char c : text) {
        if (!is_ascii_digit(c)) continue;
        result += ' ';
        // single_digit_word gives zeros a word, where add_digit_word would drop them: "105" yields
        // three words.
        result += single_digit_word(words, c);
    }
    return without_leading_blank(std::move(result));
}

}  // namespace num2words

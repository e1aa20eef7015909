/*
 * Turns numbers, written with points between thousands and a comma before the fraction, into
 * French words. For cardinals and ordinals the sign and fraction are split off first, and the
 * integer digits go to french_number, which picks the scale by their count and hands groups of up
 * to three digits to convert_nnn and convert_nn. Ordinals and the denominators of fractions mostly
 * rework the ending of those cardinal words, so a change to a cardinal's spelling reaches them
 * too. The local cardinal bypasses this parsing and reads a string of digits in pairs. Every
 * reading relies on the word tables that setup fills.
 */
#include "num2words/converter_fr_fr.h"

#include <algorithm>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

// The index is the number itself, so one table serves the single digits and the teens; convert_nn
// also takes ten to nineteen from it for the seventies and nineties.
constexpr std::string_view kFrenchUnits[] = {
    "zéro",     "un",     "deux",  "trois",    "quatre",   "cinq",     "six",
    "sept",     "huit",   "neuf",  "dix",      "onze",     "douze",    "treize",
    "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf",
};
// Only 20 to 60 are read from here; 70 to 99 are composed.
constexpr std::string_view kFrenchTens[] = {
    "",          "dix",      "vingt",        "trente",        "quarante",
    "cinquante", "soixante", "soixante-dix", "quatre-vingts", "quatre-vingt-dix",
};

// "cents" and "quatre-vingts" keep their s only at the end of a number and before the nouns
// "millions" and "milliards"; "mille" and the ordinal ending take it away, as they take away the
// plural of the nouns themselves.
void drop_plural_s(std::string& words) {
    // The endings are listed one by one because other words end in an s of their own: "trois" must
    // stay whole in "trois mille". At most one s is taken, from the very end of the text.
    for (const std::string_view plural : {"cents", "vingts", "millions", "milliards"}) {
        if (ends_with(words, plural)) {
            words.pop_back();
            return;
        }
    }
}

}  // namespace

void Num2WordsConverterFrFR::setup() {
    units_ = kFrenchUnits;
    tens_ = kFrenchTens;
}

std::string Num2WordsConverterFrFR::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    // Twelve is also the length of the longest integer french_number composes with scale words; a
    // longer one it spells digit by digit.
    std::string words = read_decimal(
        parts, "moins ", " virgule ", 12,
        [this](const std::string& digits) { return french_number(digits); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterFrFR::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = french_number(parts.integer);
    // A longer integer has been spelled digit by digit, so no ending is added to it.
    if (parts.integer.size() <= 12) {
        if (words == "un") {
            words = "premier";
        } else {
            // The count of one is not said before the ending, as with "millième": "un
            // millionième" is the fraction.
            if (words == "un million" || words == "un milliard") words.erase(0, 3);
            // The s has to go before the endings are tested: 80 is "quatre-vingts", then
            // "quatre-vingt", then "quatre-vingtième".
            drop_plural_s(words);
            // The final e gives way to the ending, so "quatre" becomes "quatrième" and "mille"
            // becomes "millième".
            if (ends_with(words, "e")) {
                words.back() = 'i';
                words += "ème";
            } else if (words.size() > 3 && ends_with(words, "cinq")) {
                words += "uième";
            } else if (words.size() > 3 && ends_with(words, "neuf")) {
                // The f turns into v before the ending: "dix-neuf" gives "dix-neuvième".
                words.back() = 'v';
                words += "ième";
            } else {
                words += "ième";
            }
        }
    }
    if (parts.negative) words.insert(0, "moins ");
    trim_string(words);
    return words;
}

std::string Num2WordsConverterFrFR::to_cardinal_local(std::string number) {
    // A string with blanks, points or a sign is spelled digit by digit and the other characters
    // are skipped. An empty string counts as all digits, matches none of the lengths below and
    // gives empty words.
    const bool all_digits = std::all_of(number.begin(), number.end(), is_ascii_digit);
    std::string words;
    if (!all_digits) {
        for (const char c : number) {
            if (!is_ascii_digit(c)) continue;
            words += ' ';
            words += units_[c - '0'];
        }
    } else if (number.size() == 1) {
        words = units_[number[0] - '0'];
    } else if (number.size() == 2) {
        // The value of the pair no longer shows a leading zero, so it is said here: "06" gives
        // "zéro six".
        words = number[0] == '0' ? "zéro " + std::string(units_[number[1] - '0'])
                                 : convert_nn(group_value(number));
    } else if (number.size() == 3) {
        if (number[0] != '0') {
            words = convert_nnn(group_value(number));
        } else if (number[1] != '0') {
            words = "zéro " + convert_nn(group_value(number.substr(1)));
        } else {
            words = "zéro zéro " + std::string(units_[number[2] - '0']);
        }
    } else if (number.size() >= 4) {
        // An odd first digit on its own, then pairs.
        std::size_t at = 0;
        if (number.size() % 2 == 1) words = units_[number[at++] - '0'];
        // Each pair goes back through this method and takes the two-digit branch, so the recursion
        // is one level deep and inner zeros are heard: "10605" gives "un zéro six zéro cinq".
        for (; at < number.size(); at += 2) {
            words += ' ';
            words += to_cardinal_local(number.substr(at, 2));
        }
    }
    trim_string(words);
    return words;
}

std::string Num2WordsConverterFrFR::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    trim_string(words);
    return words;
}

// The denominator is "demi", "tiers", "quart", or the ordinal ("cinquième", "centième"), with the
// plural's s from two on ("trois quarts"; "tiers" has it always).
std::string Num2WordsConverterFrFR::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    if (!form.empty()) throw NotANumber();
    // Accepts digits alone, so a signed denominator is refused, and stops at twelve digits, up to
    // which french_number and to_ordinal build real number words. The length is checked after
    // leading zeros are removed, so padding does not count against it.
    const auto digits_of = [](std::string_view text) {
        if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
            throw NotANumber();
        }
        std::string digits = remove_leading_zeros(std::string(text));
        if (digits.size() > 12) throw NumberOutOfRange("fraction");
        return digits;
    };
    const bool negative = !numerator.empty() && numerator.front() == '-';
    // The minus is cut off before the check, which would refuse it, and is said in front of the
    // finished words.
    const std::string top = digits_of(std::string_view(numerator).substr(negative ? 1 : 0));
    const std::string bottom = digits_of(denominator);
    if (all_zeros(bottom)) throw NotANumber();
    std::string words = french_number(top);
    if (bottom == "1") {
        words += " sur un";
    } else {
        // Zero and one take the singular, so 1/4 is "un quart" and 3/4 "trois quarts".
        const bool plural = top != "0" && top != "1";
        std::string noun = bottom == "2" ? "demi" : bottom == "3" ? "tiers" : bottom == "4" ? "quart"
                                                                                    : to_ordinal(bottom);
        if (plural && !ends_with(noun, "s")) noun += 's';
        words += ' ';
        words += noun;
    }
    return negative ? "moins " + words : words;
}

// The number of digits alone picks the branch, so the caller must have removed leading zeros; a
// padded value would be read at the wrong scale.
std::string Num2WordsConverterFrFR::french_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits));
    if (n == 3) return convert_nnn(group_value(digits));
    if (n <= 6) {
        const int high = group_value(digits.substr(0, n - 3));
        const int low = group_value(digits.substr(n - 3));
        std::string words = high == 1 ? "mille" : "";
        // Before "mille" the plural s is dropped, so 80 000 is "quatre-vingt mille"; the nouns
        // further down leave it, as in "deux cents millions".
        if (high > 1) {
            words = convert_nnn(high);
            drop_plural_s(words);
            words += " mille";
        }
        if (low >= 1) {
            words += ' ';
            words += convert_nnn(low);
        }
        return words;
    }
    if (n <= 12) {
        const bool millions = n <= 9;
        const std::size_t rest_size = millions ? 6 : 9;
        const int high = group_value(digits.substr(0, n - rest_size));
        std::string words;
        if (high == 1) words = millions ? "un million" : "un milliard";
        if (high > 1) words = convert_nnn(high) + (millions ? " millions" : " milliards");
        const std::string_view rest = digits.substr(n - rest_size);
        // The rest is read as a number of its own once its zeros are stripped: 2 000 045 passes on
        // "45" and gives "deux millions quarante-cinq". A rest of zeros is skipped, since it would
        // add "zéro".
        if (rest.find_first_not_of('0') != std::string_view::npos) {
            words += ' ';
            words += french_number(remove_leading_zeros(std::string(rest)));
        }
        return words;
    }
    std::string words;
    for (const char c : digits) {
        if (!is_ascii_digit(c)) continue;
        words += units_[c - '0'];
        words += ' ';
    }
    trim_string(words);
    return words;
}

std::string Num2WordsConverterFrFR::convert_nnn(int value) const {
    if (value < 100) return convert_nn(value);
    const int hundreds = value / 100;
    const int rest = value % 100;
    // One hundred is said without "un". From two hundred on, the s stays only when nothing
    // follows: 200 is "deux cents", 203 "deux cent trois".
    if (hundreds == 1) return rest == 0 ? "cent" : "cent-" + convert_nn(rest);
    std::string words(units_[hundreds]);
    words += rest == 0 ? " cents" : " cent " + convert_nn(rest);
    return words;
}

std::string Num2WordsConverterFrFR::convert_nn(int value) const {
    if (value < 20) return std::string(units_[value]);
    // Keeps a larger value from indexing past the end of the tables.
    if (value >= 100) return "";
    const int unit = value % 10;
    if (value < 70) {
        std::string words(tens_[value / 10]);
        if (unit == 1) {
            words += "-et-un";
        } else if (unit != 0) {
            words += '-';
            words += units_[unit];
        }
        return words;
    }
    if (value == 70) return "soixante-dix";
    if (value == 71) return "soixante-et-onze";
    // The seventies count on from sixty with the teens: 75 reads units_[15] and gives
    // "soixante-quinze".
    if (value < 80) return "soixante-" + std::string(units_[value - 60]);
    if (value == 80) return "quatre-vingts";
    // 81 to 89 add the unit, and 90 to 99 count on from eighty: 84 gives "quatre-vingt-quatre", 95
    // reads units_[15] and gives "quatre-vingt-quinze".
    return "quatre-vingt-" + std::string(units_[value < 90 ? unit : value - 80]);
}

}  // namespace num2words

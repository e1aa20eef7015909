#include "num2words/converter_de_de.h"

#include <algorithm>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kGermanUnits[] = {
    "null",     "eins",     "zwei",     "drei",     "vier",     "fünf",     "sechs",
    "sieben",   "acht",     "neun",     "zehn",     "elf",      "zwölf",    "dreizehn",
    "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn",
};
constexpr std::string_view kGermanTens[] = {
    "",        "zehn",    "zwanzig", "dreißig", "vierzig",
    "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig",
};

// Replaces the ending `from` of `words` by `to` when `words` ends with it.
bool replace_end(std::string& words, std::string_view from, std::string_view to) {
    if (!ends_with(words, from)) return false;
    words.replace(words.size() - from.size(), from.size(), to);
    return true;
}

// The ordinal ending follows the last number word: "erste", "dritte", "siebte", "achte"; "te"
// after two to nineteen; "ste" after the tens, "hundert", "tausend" and the scale nouns, whose
// plural goes ("zweimillionste").
void add_ordinal_ending(std::string& words) {
    if (replace_end(words, "eins", "erste") || replace_end(words, "drei", "dritte") ||
        replace_end(words, "sieben", "siebte") || replace_end(words, "acht", "achte") ||
        replace_end(words, "millionen", "millionste") ||
        replace_end(words, "milliarden", "milliardste") ||
        replace_end(words, "milliarde", "milliardste")) {
        return;
    }
    const bool tens_or_scale = ends_with(words, "zig") || ends_with(words, "ßig") ||
                               ends_with(words, "hundert") || ends_with(words, "tausend") ||
                               ends_with(words, "million");
    words += tens_or_scale ? "ste" : "te";
}

// The digits of one term of a fraction, with a minus sign where `signed_ok`; leading zeros
// stripped. Anything else is no term.
std::string fraction_term(std::string_view text, bool signed_ok, bool* negative) {
    *negative = signed_ok && !text.empty() && text.front() == '-';
    if (*negative) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit)) {
        throw NotANumber();
    }
    std::string digits = remove_leading_zeros(std::string(text));
    if (digits.size() > 12) throw NumberOutOfRange("fraction");
    return digits;
}

}  // namespace

void Num2WordsConverterDeDE::setup() {
    units_ = kGermanUnits;
    tens_ = kGermanTens;
}

std::string Num2WordsConverterDeDE::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = read_decimal(
        parts, "minus ", " komma ", 12,
        [this](const std::string& digits) { return german_number(digits, Form::kSpoken); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterDeDE::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words;
    if (parts.integer.size() <= 12) {
        words = german_number(parts.integer, Form::kCompound);
        add_ordinal_ending(words);
    } else {
        words = to_digits(parts.integer);
    }
    trim_string(words);
    return parts.negative ? "minus " + words : words;
}

// A year from 1100 to 1999 is said in hundreds ("neunzehnhundertvierundachtzig"); other years, and
// texts with a sign or a fraction, are read as the cardinal ("zweitausendvierundzwanzig").
std::string Num2WordsConverterDeDE::to_year(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    const std::string& year = parts.integer;
    const bool in_hundreds = !parts.negative && parts.fraction.empty() && year.size() == 4 &&
                             year >= "1100" && year <= "1999" &&
                             std::all_of(year.begin(), year.end(), is_ascii_digit);
    if (!in_hundreds) return to_cardinal(std::move(number));
    const int value = group_value(year);
    std::string words = convert_nn(value / 100) + "hundert";
    if (value % 100 != 0) words += convert_nn(value % 100);
    return words;
}

std::string Num2WordsConverterDeDE::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    words = without_leading_blank(std::move(words));
    trim_string(words);
    return words;
}

std::string Num2WordsConverterDeDE::to_cardinal_form(std::string number, std::string_view form) {
    if (form != "attr") throw NotANumber();
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = to_cardinal(std::move(number));
    if (parts.fraction.empty()) replace_end(words, "eins", "ein");
    return words;
}

// The denominator is the ordinal with "el" for its last "e" ("Drittel", "Zwanzigstel"), a round
// hundred, thousand or million without its "ein" ("Hundertstel"); halves and wholes are words of
// their own. In the form "dat" the noun takes the plural dative's "n" after a preposition that asks
// it; in the forms "m", "f" and "n" the fraction stands before a noun of that gender, its "ein"
// and its half agreeing with it ("ein halber Liter", "eine halbe Stunde", "ein Viertel Liter"),
// and in "f.dat" before a feminine noun in the dative ("nach einer halben Stunde").
std::string Num2WordsConverterDeDE::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    const bool feminine_dative = form == "f.dat";
    const bool dative = form == "dat";
    const bool before_noun = form == "m" || form == "f" || form == "n" || feminine_dative;
    if (!form.empty() && !dative && !before_noun) throw NotANumber();
    bool negative = false, ignored = false;
    const std::string top = fraction_term(numerator, true, &negative);
    const std::string bottom = fraction_term(denominator, false, &ignored);
    if (all_zeros(bottom)) throw NotANumber();
    const bool one = top == "1";
    std::string words;
    if (!one) {
        words = to_cardinal_form(top, "attr");
    } else if (dative) {
        words = "einem";
    } else if (feminine_dative) {
        words = "einer";
    } else {
        words = form == "f" ? "eine" : "ein";
    }
    words += ' ';
    if (bottom == "1") {
        words += one ? (dative ? "Ganzen" : "Ganzes") : (dative ? "Ganzen" : "Ganze");
    } else if (bottom == "2") {
        if (before_noun) {
            words += feminine_dative ? "halben"
                     : !one || form == "f" ? "halbe"
                     : form == "m"         ? "halber"
                                           : "halbes";
        } else {
            words += one ? (dative ? "halben" : "halb") : (dative ? "Halben" : "Halbe");
        }
    } else {
        std::string noun = german_number(bottom, Form::kCompound);
        add_ordinal_ending(noun);
        noun.back() = 'l';
        noun.insert(noun.size() - 1, "e");
        for (const std::string_view round : {"hundert", "tausend", "million", "milliard"}) {
            if (noun.compare(0, 3, "ein") == 0 && noun.compare(3, round.size(), round) == 0) {
                noun.erase(0, 3);
                break;
            }
        }
        // The noun is written with a capital; its first letter is ASCII.
        noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
        words += noun;
        if (dative && !one) words += 'n';
    }
    return negative ? "minus " + words : words;
}

std::string Num2WordsConverterDeDE::german_number(std::string_view digits, Form form) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits));
    if (n == 3) return convert_nnn(group_value(digits));
    if (n <= 6) {
        const int high = group_value(digits.substr(0, n - 3));
        const int low = group_value(digits.substr(n - 3));
        std::string words = high == 1 ? "eintausend" : "";
        if (high > 1) words = scale_count(high, "ein") + "tausend";
        if (low >= 1) words += convert_nnn(low);
        return words;
    }
    // Millions and milliards: nouns with a plural, written apart from the count and the rest
    // ("zwei Millionen fünfhunderttausend"); inside an ordinal, which is one word, the count of
    // one is "ein" as before "tausend" ("einmillionste").
    const bool millions = n <= 9;
    const std::size_t rest_size = millions ? 6 : 9;
    const int high = group_value(digits.substr(0, n - rest_size));
    const bool compound = form == Form::kCompound;
    std::string_view noun;
    if (compound) {
        noun = millions ? (high == 1 ? "million" : "millionen")
                        : (high == 1 ? "milliarde" : "milliarden");
    } else {
        noun = millions ? (high == 1 ? "Million" : "Millionen")
                        : (high == 1 ? "Milliarde" : "Milliarden");
    }
    std::string words = scale_count(high, compound ? "ein" : "eine");
    if (!compound) words += ' ';
    words += noun;
    const std::string_view rest = digits.substr(n - rest_size);
    if (!all_zeros(rest)) {
        if (!compound) words += ' ';
        words += german_number(remove_leading_zeros(std::string(rest)), form);
    }
    return words;
}

std::string Num2WordsConverterDeDE::convert_nnn(int value) const {
    if (value < 100) return convert_nn(value);
    std::string words =
        value / 100 == 1 ? "einhundert" : std::string(units_[value / 100]) + "hundert";
    if (value % 100 != 0) words += convert_nn(value % 100);
    return words;
}

std::string Num2WordsConverterDeDE::convert_nn(int value) const {
    if (value < 20) return std::string(units_[value]);
    const int unit = value % 10;
    const std::string_view tens = tens_[value / 10];
    if (unit == 0) return std::string(tens);
    std::string words = unit == 1 ? "ein" : std::string(units_[unit]);
    words += "und";
    words += tens;
    return words;
}

std::string Num2WordsConverterDeDE::scale_count(int value, std::string_view one) const {
    std::string words = convert_nnn(value);
    replace_end(words, "eins", one);
    return words;
}

}  // namespace num2words

/*
 * Turns digit strings into Spanish words: cardinals, ordinals, fractions and plain digit
 * sequences, in masculine and feminine forms. prepare_number first splits the text into sign,
 * integer and fraction. Cardinals then go through spanish_number and ordinals through
 * spanish_ordinal, both of which choose a branch by the length of the digit string and call
 * themselves on what is left. The word tables are filled by setup, which has to run before any
 * reading. Fractions are put together from the cardinal and ordinal readings.
 */
#include "num2words/converter_es_es.h"

#include <utility>
#include <vector>

#include "num2words/string_helpers.h"

namespace num2words {
namespace {

// Indexed by value from 0 to 29, since Spanish writes these as one word; from 30 on convert_nn
// joins a ten and a unit with "y".
constexpr std::string_view kSpanishUnits[] = {
    "cero",         "uno",         "dos",        "tres",        "cuatro",     "cinco",
    "seis",         "siete",       "ocho",       "nueve",       "diez",       "once",
    "doce",         "trece",       "catorce",    "quince",      "dieciséis",  "diecisiete",
    "dieciocho",    "diecinueve",  "veinte",     "veintiuno",   "veintidós",  "veintitrés",
    "veinticuatro", "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve",
};
// Indexed by the tens digit. convert_nn turns to it from 30 on, so its lower entries just keep the
// index equal to the digit.
constexpr std::string_view kSpanishTens[] = {
    "",          "diez",    "veinte",  "treinta", "cuarenta",
    "cincuenta", "sesenta", "setenta", "ochenta", "noventa",
};

// Keyed 0 to 19, then 20 to 90 by tens, then 100 to 900 by hundreds (see ordinal_word).
constexpr std::string_view kSpanishOrdinals[] = {
    "cero",           "primero",       "segundo",         "tercero",
    "cuarto",         "quinto",        "sexto",           "séptimo",
    "octavo",         "noveno",        "décimo",          "undécimo",
    "duodécimo",      "decimotercero", "decimocuarto",    "decimoquinto",
    "decimosexto",    "decimoséptimo", "decimoctavo",     "decimonoveno",
    "vigésimo",       "trigésimo",     "cuadragésimo",    "quincuagésimo",
    "sexagésimo",     "septuagésimo",  "octogésimo",      "nonagésimo",
    "centésimo",      "ducentésimo",   "tricentésimo",    "cuadringentésimo",
    "quingentésimo",  "sexcentésimo",  "septingentésimo", "octingentésimo",
    "noningentésimo",
};
// Has to keep the order of kSpanishOrdinals entry by entry, because ordinal_word computes one
// index and uses it with either table.
constexpr std::string_view kSpanishFeminineOrdinals[] = {
    "cero",           "primera",       "segunda",         "tercera",
    "cuarta",         "quinta",        "sexta",           "séptima",
    "octava",         "novena",        "décima",          "undécima",
    "duodécima",      "decimotercera", "decimocuarta",    "decimoquinta",
    "decimosexta",    "decimoséptima", "decimoctava",     "decimonovena",
    "vigésima",       "trigésima",     "cuadragésima",    "quincuagésima",
    "sexagésima",     "septuagésima",  "octogésima",      "nonagésima",
    "centésima",      "ducentésima",   "tricentésima",    "cuadringentésima",
    "quingentésima",  "sexcentésima",  "septingentésima", "octingentésima",
    "noningentésima",
};

// "uno" and "veintiuno" shorten before a noun: "veintiún mil", "treinta y un millones".
void shorten_last_word(std::string& words) {
    // Tested apart from "uno" because the shortened form gains an accent. The match also covers
    // compounds such as "ciento veintiuno".
    if (ends_with(words, "veintiuno")) {
        // Sizes are in bytes: "veintiuno" takes 9, and "veintiún" takes 9 too, as its "ú" is two
        // bytes in UTF-8.
        words.replace(words.size() - 9, 9, "veintiún");
    } else if (words == "uno" || ends_with(words, " uno")) {
        words.pop_back();
    }
}

}  // namespace

void Num2WordsConverterEsES::setup() {
    units_ = kSpanishUnits;
    tens_ = kSpanishTens;
    // The step words stand beside the table because spanish_ordinal glues a multiplier to them, as
    // in "dosmilésimo", instead of looking them up by key.
    ordinal_words_ = {kSpanishOrdinals, "milésimo", "millonésimo", "milmillonésimo", "billonésimo"};
    feminine_ordinal_words_ = {kSpanishFeminineOrdinals, "milésima", "millonésima",
                               "milmillonésima", "billonésima"};
}

std::string Num2WordsConverterEsES::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    // The limit of 15 digits matches spanish_number, whose longest branch leaves at most three
    // digits for the count of "billones".
    std::string words = read_decimal(
        parts, "menos ", " coma ", 15,
        [this](const std::string& digits) { return spanish_number(digits); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterEsES::to_cardinal_quantity(std::string number) {
    // Shortens just the last word, the one that touches the noun: 31 gives "treinta y un". Split
    // from the others, a final "uno" stands alone and matches the whole-word test of
    // shorten_last_word.
    std::vector<std::string> words = split(to_cardinal(std::move(number)), ' ');
    std::string result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + 1 == words.size()) shorten_last_word(words[i]);
        if (i > 0) result += ' ';
        result += words[i];
    }
    return result;
}

std::string Num2WordsConverterEsES::feminine_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    // A number with a fraction is read in the masculine, so the gender applies to whole numbers
    // alone.
    if (!parts.fraction.empty()) return to_cardinal(std::move(number));
    std::string words = read_decimal(
        parts, "menos ", " coma ", 15,
        [this](const std::string& digits) { return spanish_number(digits, true); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterEsES::to_cardinal_form(std::string number, std::string_view form) {
    // "f" is the one form a cardinal has here; any other, the empty one included, is refused.
    if (form != "f") throw NotANumber();
    return feminine_cardinal(std::move(number));
}

std::string Num2WordsConverterEsES::to_ordinal_form(std::string number, std::string_view form) {
    if (form == "f") return read_ordinal(std::move(number), feminine_ordinal_words_);
    if (form != "apoc") throw NotANumber();
    // Before a masculine noun "primero" and "tercero" lose their last vowel, alone or ending a
    // compound: primer piso, vigésimo primer puesto, decimotercer aniversario.
    std::string words = read_ordinal(std::move(number), ordinal_words_);
    if (ends_with(words, "primero") || ends_with(words, "tercero")) words.pop_back();
    return words;
}

std::string Num2WordsConverterEsES::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    // The feminine form changes a single result, one half, which becomes "media"; the other
    // fractions read the same with or without it.
    if (!form.empty() && form != "f") throw NotANumber();
    const NumberParts top = prepare_number(numerator, '.', ',');
    const NumberParts bottom = prepare_number(denominator, '.', ',');
    // Both terms must be whole and the sign may stand on the numerator alone, so that "menos" is
    // said once, at the front.
    if (!top.fraction.empty() || !bottom.fraction.empty() || bottom.negative) throw NotANumber();
    const bool one = top.integer == "1";
    std::string count = top.negative ? "menos " : "";
    if (one && bottom.integer == "2") return count + (form == "f" ? "media" : "un medio");
    // The count stands before a noun, hence the shortened reading: 1/3 gives "un tercio", 21/4
    // "veintiún cuartos". The integer part carries no sign, which was already put in front.
    count += to_cardinal_quantity(top.integer);
    std::string part;
    static constexpr std::string_view kParts[] = {"", "", "medio", "tercio", "cuarto"};
    const std::string& d = bottom.integer;
    // Checking the length first makes the character comparison a test of the value, and the range
    // keeps the index within the named entries of kParts.
    if (d.size() == 1 && d[0] >= '2' && d[0] <= '4') {
        part = kParts[d[0] - '0'];
    } else if ((d.size() == 1 && d[0] >= '5') || d == "10" || d == "100" || d == "1000") {
        // Fifths to tenths, hundredths and thousandths share their word with the ordinal: 3/5 is
        // "tres quintos", 1/1000 "un milésimo".
        part = to_ordinal(d);
    } else {
        std::string words = to_cardinal(d);
        // The ending "avo" is left to denominators of two digits whose cardinal is one word, such
        // as 12 ("doceavo"). Those of several words, longer ones and 1 are spoken as a division:
        // 3/31 gives "tres partido por treinta y uno".
        if (words.find(' ') != std::string::npos || d.size() > 2 || d == "1") {
            // Divided by, the numerator is a number of its own: uno partido por treinta y uno.
            return (top.negative ? "menos " : "") + to_cardinal(top.integer) + " partido por " +
                   words;
        }
        // Accents fall with the new stress: "dieciséis" gives "dieciseisavo".
        for (const auto& [accented, plain] : {std::pair<std::string_view, std::string_view>{"é", "e"},
                                              {"ó", "o"}, {"ú", "u"}}) {
            // Ends because the replacement holds no accented letter, so each pass leaves one match
            // fewer.
            for (std::size_t at = words.find(accented); at != std::string::npos;
                 at = words.find(accented)) {
                words.replace(at, accented.size(), plain);
            }
        }
        if (ends_with(words, "uno")) {
            words.pop_back();  // "veintiunavo"
        } else if (words.back() == 'a') {
            words.pop_back();  // "treintavo"
        }
        part = words + "avo";
    }
    if (part == "cero") throw NotANumber();
    // The plural follows the numerator: 1/4 is "un cuarto", 3/4 "tres cuartos".
    return count + ' ' + part + (one ? "" : "s");
}

std::string Num2WordsConverterEsES::to_ordinal(std::string number) {
    return read_ordinal(std::move(number), ordinal_words_);
}

std::string Num2WordsConverterEsES::to_ordinal_local(std::string number) {
    return read_ordinal(std::move(number), feminine_ordinal_words_);
}

std::string Num2WordsConverterEsES::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        // Signs, separators and other characters are skipped, so "3,14" gives "tres uno cuatro"
        // and a text without digits gives no words.
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

// Shared by the ordinal readings; the forms passed in decide the gender of the table and of the
// step words together, so the two cannot disagree.
std::string Num2WordsConverterEsES::read_ordinal(std::string number, const OrdinalForms& forms) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "menos " : "";
    words += spanish_ordinal(parts.integer, forms);
    trim_string(words);
    return words;
}

// Expects digits without leading zeros, at most 15 of them, since the length alone picks the
// branch. The gender reaches the thousands and the last group but not the counts of "millones" and
// "billones", which are masculine nouns: 200000200 in the feminine gives "doscientos millones
// doscientas".
std::string Num2WordsConverterEsES::spanish_number(std::string_view digits, bool feminine) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits), feminine);
    if (n == 3) return convert_nnn(group_value(digits), feminine);
    if (n <= 6) {
        const int high = group_value(digits.substr(0, n - 3));
        const int low = group_value(digits.substr(n - 3));
        std::string words;
        // A single thousand is a bare "mil", without "un"; 2000 gives "dos mil".
        if (high > 1) {
            // A feminine count keeps its full form before "mil": "veintiuna mil personas".
            words = convert_nnn(high, feminine);
            if (!feminine) shorten_last_word(words);
            words += ' ';
        }
        words += "mil";
        // Without this test 2000 would end in "cero", the word convert_nn has for zero.
        if (low >= 1) {
            words += ' ';
            words += convert_nnn(low, feminine);
        }
        return words;
    }
    std::string words;
    std::string_view rest;
    if (n <= 12) {
        // The count of millions can itself run to six digits and is read by the same method, which
        // yields the Spanish thousand millions: 2000000000 has the count 2000 and gives "dos mil
        // millones".
        const std::string millions = remove_leading_zeros(std::string(digits.substr(0, n - 6)));
        if (millions == "1") {
            words = "un millón";
        } else {
            words = spanish_number(millions);
            shorten_last_word(words);
            words += " millones";
        }
        rest = digits.substr(n - 6);
    } else {
        // Here a "billón" is a million millions, so twelve digits follow the count, and those may
        // hold millions of their own.
        const int high = group_value(digits.substr(0, n - 12));
        if (high == 1) {
            words = "un billón";
        } else {
            words = convert_nnn(high);
            shorten_last_word(words);
            words += " billones";
        }
        rest = digits.substr(n - 12);
    }
    if (!all_zeros(rest)) {
        words += ' ';
        // The zeros must go before the next call: in 2000005 the rest "000005" would otherwise
        // enter the six-digit branch and gain a "mil", whereas "5" gives "dos millones cinco".
        words += spanish_number(remove_leading_zeros(std::string(rest)), feminine);
    }
    return words;
}

std::string Num2WordsConverterEsES::convert_nnn(int value, bool feminine) const {
    if (value < 100) return convert_nn(value, feminine);
    const int hundreds = value / 100;
    const int rest = value % 100;
    // Exactly 100 is "cien", and 101 to 199 start with "ciento". Neither changes with gender,
    // though the rest after it does: "ciento una".
    if (hundreds == 1) return rest == 0 ? "cien" : "ciento " + convert_nn(rest, feminine);
    std::string words;
    // 500, 700 and 900 have irregular stems; the others join the unit to "cient", as in
    // "doscient". The gender ending is added once for both kinds.
    switch (hundreds) {
        case 5:
            words = "quinient";
            break;
        case 7:
            words = "setecient";
            break;
        case 9:
            words = "novecient";
            break;
        default:
            words = std::string(units_[hundreds]) + "cient";
    }
    words += feminine ? "as" : "os";
    if (rest != 0) {
        words += ' ';
        words += convert_nn(rest, feminine);
    }
    return words;
}

std::string Num2WordsConverterEsES::convert_nn(int value, bool feminine) const {
    std::string words;
    if (value < 30) {
        words = units_[value];
    } else {
        words = tens_[value / 10];
        if (value % 10 != 0) {
            words += " y ";
            words += units_[value % 10];
        }
    }
    // "uno", "veintiuno", "treinta y uno" end in "a" before a feminine noun.
    if (feminine && value % 10 == 1 && value != 11) words.back() = 'a';
    return words;
}

// Accepts keys that have an entry of their own: 0 to 19, round tens and round hundreds. 20 maps to
// index 20, 90 to 27, 100 to 28 and 900 to 36. Other keys keep the index -1, so callers must split
// a number such as 21 into 20 and 1 first.
std::string_view Num2WordsConverterEsES::ordinal_word(int key, const OrdinalForms& forms) const {
    int index = -1;
    if (key >= 0 && key < 20) {
        index = key;
    } else if (key >= 20 && key < 100 && key % 10 == 0) {
        index = 18 + key / 10;
    } else if (key >= 100 && key < 1000 && key % 100 == 0) {
        index = 27 + key / 100;
    }
    return forms.words[index];
}

// Up to 999 each place has its own ordinal word, joined by blanks: 121 gives "centésimo vigésimo
// primero". From 1000 on a step word carries its multiplier: 2345 gives "dosmilésimo tricentésimo
// cuadragésimo quinto".
std::string Num2WordsConverterEsES::spanish_ordinal(std::string_view digits,
                                                    const OrdinalForms& forms) {
    const std::size_t n = digits.size();
    if (n <= 2) {
        const int value = group_value(digits);
        if (value < 20) return std::string(ordinal_word(value, forms));
        std::string words(ordinal_word(value / 10 * 10, forms));
        if (value % 10 != 0) {
            words += ' ';
            words += ordinal_word(value % 10, forms);
        }
        return words;
    }
    if (n == 3) {
        const int value = group_value(digits);
        std::string words(ordinal_word(value / 100 * 100, forms));
        if (value % 100 >= 1) {
            words += ' ';
            // Going through an integer drops the leading zeros, so 105 continues with "5" and not
            // "05".
            words += spanish_ordinal(std::to_string(value % 100), forms);
        }
        return words;
    }
    // The largest step leaves twelve digits and its multiplier has up to three, so fifteen digits
    // is the limit; longer numbers take the cardinal reading.
    if (n >= 16) return to_cardinal(std::string(digits));

    // Each step: the multiplier of the leading digits joined to the step word, then the rest.
    std::size_t rest_size = 3;
    std::string_view step = forms.thousandth;
    if (n >= 13) {
        rest_size = 12;
        step = forms.billionth;
    } else if (n >= 10) {
        rest_size = 9;
        step = forms.thousand_millionth;
    } else if (n >= 7) {
        rest_size = 6;
        step = forms.millionth;
    }
    // The steps lie three digits apart, so the multiplier has one to three digits, the range
    // ordinal_multiplier handles.
    std::string words = ordinal_multiplier(group_value(digits.substr(0, n - rest_size)), forms);
    words += step;
    const std::string_view rest = digits.substr(n - rest_size);
    if (!all_zeros(rest)) {
        words += ' ';
        words += spanish_ordinal(remove_leading_zeros(std::string(rest)), forms);
    }
    return words;
}

std::string Num2WordsConverterEsES::ordinal_multiplier(int value, const OrdinalForms& forms) {
    // Written without the accent of "veintiún" because the step word is glued on:
    // "veintiunmilésimo".
    if (value == 21) return "veintiun";
    const bool cardinal = (value >= 2 && value <= 29) ||
                          (value >= 30 && value < 100 && value % 10 == 0) ||
                          (value >= 100 && value % 100 == 0);
    // These multipliers are cardinals returned without a blank, so they fuse with the step word:
    // 30000 gives "treintamilésimo".
    if (cardinal) return convert_nnn(value);
    // A multiplier of one is left unsaid: 1000 is plain "milésimo".
    if (value < 2) return "";
    // The remaining multipliers are ordinals set apart by the blank and agree in gender: 31000
    // gives "trigésimo primero milésimo", or "trigésima primera milésima" in the feminine.
    return spanish_ordinal(std::to_string(value), forms) + ' ';
}

}  // namespace num2words

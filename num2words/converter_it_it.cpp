/*
 * Turns numbers into Italian words, with the point grouping thousands and the comma marking the
 * fraction. The integer digits go to italian_number, which splits them by length into a count and
 * a rest, calls itself for the rest of the large scales and leaves groups of three digits to
 * convert_nnn and convert_nn. The accent of a final "tre" is added afterwards, over the whole
 * text. Ordinals are built on the finished cardinal and fractions on the ordinal, so both depend
 * on its exact spelling, accent included.
 */
#include "num2words/converter_it_it.h"

#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kItalianUnits[] = {
    "zero",        "uno",      "due",    "tre",         "quattro",  "cinque",     "sei",
    "sette",       "otto",     "nove",   "dieci",       "undici",   "dodici",     "tredici",
    "quattordici", "quindici", "sedici", "diciassette", "diciotto", "diciannove",
};
constexpr std::string_view kItalianTens[] = {
    "",          "dieci",    "venti",    "trenta",  "quaranta",
    "cinquanta", "sessanta", "settanta", "ottanta", "novanta",
};
// Zero to ten are looked up here; from eleven on, to_ordinal derives the word from the cardinal.
constexpr std::string_view kItalianOrdinals[] = {
    "zeresimo", "primo",   "secondo", "terzo", "quarto", "quinto",
    "sesto",    "settimo", "ottavo",  "nono",  "decimo",
};

// A word longer than "tre" that ends in it is written with the accent ("ventitré",
// "trentatré milioni"); the word "tre" itself never is.
void accent_final_tre(std::string& words) {
    // Words are visited from last to first because "é" takes two bytes in UTF-8 where "e" takes
    // one: the text grows behind the part still to be searched, whose positions stay valid.
    std::size_t end = words.size();
    while (end > 0) {
        const std::size_t blank = words.rfind(' ', end - 1);
        const std::size_t start = blank == std::string::npos ? 0 : blank + 1;
        const std::string_view word = std::string_view(words).substr(start, end - start);
        if (word.size() > 3 && ends_with(word, "tre")) words.replace(end - 1, 1, "é");
        if (blank == std::string::npos) break;
        end = blank;
    }
}

}  // namespace

void Num2WordsConverterItIT::setup() {
    units_ = kItalianUnits;
    tens_ = kItalianTens;
    ordinals_ = kItalianOrdinals;
}

std::string Num2WordsConverterItIT::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "meno " : "";
    if (parts.integer.size() > 15) {
        // Longer integers are read digit by digit.
        words += to_digits(parts.integer);
        if (!parts.fraction.empty()) {
            words += " virgola ";
            words += to_digits(parts.fraction);
        }
        return words;
    }
    words += italian_number(parts.integer);
    trim_string(words);
    // The accent waits until the words are composed, when it is known which "tre" ends a word: 23
    // gives "ventitré", but 23 000 stays "ventitremila".
    accent_final_tre(words);
    if (!parts.fraction.empty()) {
        words += " virgola ";
        words += to_digits(parts.fraction);
    }
    return words;
}

std::string Num2WordsConverterItIT::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "meno " : "";
    const std::size_t n = parts.integer.size();
    if (n == 0) return words;
    if (n == 1 || parts.integer == "10") {
        return words + std::string(ordinals_[group_value(parts.integer)]);
    }
    // The integer is passed without its sign, which already stands in words. The cardinal comes
    // back with its accent, and the tests below rely on that.
    std::string cardinal = to_cardinal(parts.integer);
    // One million, milliard or billion has no "un" before the ending, as one thousand: "un
    // milionesimo" is the fraction.
    if (cardinal == "un milione" || cardinal == "un miliardo" || cardinal == "un bilione") {
        cardinal.erase(0, 3);
    }
    words += cardinal;
    // Sixteen digits and more are read digit by digit, without an ending.
    if (n > 15) return words;
    // This case must come before the general cut of one byte, which would leave half of the
    // two-byte "é".
    if (ends_with(words, "é")) {
        words.replace(words.size() - 2, 2, "e");  // "ventitré" gives "ventitreesimo"
    } else if (ends_with(words, " tre")) {
        // the word "tre" keeps its vowel as well: "un milione treesimo"
    } else if (words.size() > 4 && ends_with(words, "mila")) {
        words.back() = 'l';  // "duemila" gives "duemillesimo"
    } else if (words.size() > 3 && !ends_with(words, "sei")) {
        // "sei" is kept out of this cut and holds its vowel: 26 gives "ventiseiesimo".
        words.pop_back();  // "venti" gives "ventesimo", "mille" "millesimo"
    }
    return words + "esimo";
}

std::string Num2WordsConverterItIT::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    if (!form.empty()) throw NotANumber();
    const NumberParts top = prepare_number(numerator, '.', ',');
    const NumberParts bottom = prepare_number(denominator, '.', ',');
    // Both parts must be whole and any minus must stand on the numerator. Denominators of more
    // than fifteen digits are refused below because to_ordinal gives them no ending.
    if (!top.fraction.empty() || !bottom.fraction.empty() || bottom.negative) throw NotANumber();
    if (bottom.integer.size() > 15 || bottom.integer == "1" || bottom.integer == "0") {
        throw NotANumber();
    }
    const bool one = top.integer == "1";
    std::string words = top.negative ? "meno " : "";
    // A count of one is "un" before the noun, not the "uno" of the cardinal, and leaves the noun
    // singular: 1/3 is "un terzo", 2/3 "due terzi".
    words += one ? "un" : to_cardinal(top.integer);
    std::string part = bottom.integer == "2" ? "mezzo" : to_ordinal(bottom.integer);
    if (!one && part.back() == 'o') part.back() = 'i';
    return words + ' ' + part;
}

// Gives the plural ordinal, "primi" for "primo". Long numbers leave early because a digit reading
// may itself end in o, and "otto" would come out as "otti".
std::string Num2WordsConverterItIT::to_ordinal_local(std::string number) {
    // A digit-by-digit reading has no ordinal ending to put in the plural.
    if (prepare_number(number, '.', ',').integer.size() > 15) return to_ordinal(std::move(number));
    std::string words = to_ordinal(std::move(number));
    if (!words.empty() && words.back() == 'o') words.back() = 'i';
    return words;
}

std::string Num2WordsConverterItIT::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

// Expects at most fifteen digits, a limit to_cardinal keeps, and no leading zeros, since the
// length alone picks the scale.
std::string Num2WordsConverterItIT::italian_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n == 1 || n == 2) return convert_nn(group_value(digits));
    if (n == 0 || n == 3) return convert_nnn(group_value(digits));
    if (n <= 6) {
        const int high = group_value(digits.substr(0, n - 3));
        const int low = group_value(digits.substr(n - 3));
        std::string words = high == 1 ? "mille" : "";
        if (high > 1) words = convert_nnn(high) + "mila";
        if (low > 0) {
            // Thousands and rest are written as one word unless the thousands exceed 199 and are
            // not full hundreds: 200 005 is "duecentomilacinque", 201 005 "duecentounomila
            // cinque".
            if (high > 199 && high % 100 != 0) words += ' ';
            words += convert_nnn(low);
        }
        return words;
    }
    // Millions, milliards and billions: the count, the scale word in the singular after one and
    // in the plural after more, then the rest.
    struct Scale {
        std::size_t rest_size;
        std::string_view one;
        std::string_view many;
    };
    // rest_size is how many digits stand below the scale word: with 8 digits the first 2 are the
    // count of millions and the other 6 the rest.
    const Scale scale = n <= 9    ? Scale{6, "un milione", " milioni"}
                        : n <= 12 ? Scale{9, "un miliardo", " miliardi"}
                                  : Scale{12, "un bilione", " bilioni"};
    const int high = group_value(digits.substr(0, n - scale.rest_size));
    std::string words;
    if (high == 1) words = scale.one;
    if (high > 1) words = convert_nnn(high) + std::string(scale.many);
    const std::string_view rest = digits.substr(n - scale.rest_size);
    if (rest.find_first_not_of('0') != std::string_view::npos) {
        words += ' ';
        // Stripping the zeros lets the length pick the right branch again: 2 000 045 passes on
        // "45" and gives "due milioni quarantacinque".
        words += italian_number(remove_leading_zeros(std::string(rest)));
    }
    return words;
}

std::string Num2WordsConverterItIT::convert_nnn(int value) const {
    if (value < 100) return convert_nn(value);
    // One hundred is plain "cento"; from two hundred on the digit is joined in front, as in
    // "duecento".
    std::string words = value >= 200 ? std::string(units_[value / 100]) : "";
    words += "cento";
    if (value % 100 != 0) words += convert_nn(value % 100);
    return words;
}

// The value must be below 100, the end of the tens table; convert_nnn passes on what is left after
// the hundreds.
std::string Num2WordsConverterItIT::convert_nn(int value) const {
    if (value < 20) return std::string(units_[value]);
    const std::string_view tens = tens_[value / 10];
    const int unit = value % 10;
    if (unit == 0) return std::string(tens);
    // "venti" and "uno" or "otto" meet without the double vowel: "ventuno", "ventotto".
    std::string words(unit == 1 || unit == 8 ? tens.substr(0, tens.size() - 1) : tens);
    words += units_[unit];
    return words;
}

}  // namespace num2words

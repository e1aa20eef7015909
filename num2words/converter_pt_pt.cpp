/*
 * Reads numbers in European Portuguese, as cardinals, ordinals and fractions, in either gender.
 * Each entry point splits its text with `prepare_number` and passes the integer to
 * `portuguese_number` or `portuguese_ordinal`, which cut it at thousands, millions and above and
 * call themselves on the rest. Gender travels as a flag for cardinals and as a whole
 * `OrdinalWords` set for ordinals, so one algorithm serves both. `setup` must have filled the
 * tables before any of this runs.
 */
#include "num2words/converter_pt_pt.h"

#include <vector>

#include "num2words/string_helpers.h"

namespace num2words {
namespace {

// Runs to nineteen because the words below twenty are not built from tens and units, so
// `convert_nn` can index it directly.
constexpr std::string_view kPortugueseUnits[] = {
    "zero",    "um",     "dois",      "três",      "quatro",  "cinco",    "seis",
    "sete",    "oito",   "nove",      "dez",       "onze",    "doze",     "treze",
    "catorze", "quinze", "dezasseis", "dezassete", "dezoito", "dezanove",
};
// Only 1 and 2 differ from the masculine table.
constexpr std::string_view kFeminineUnits[] = {
    "zero",    "uma",    "duas",      "três",      "quatro",  "cinco",    "seis",
    "sete",    "oito",   "nove",      "dez",       "onze",    "doze",     "treze",
    "catorze", "quinze", "dezasseis", "dezassete", "dezoito", "dezanove",
};
constexpr std::string_view kPortugueseTens[] = {
    "",          "dez",      "vinte",   "trinta",  "quarenta",
    "cinquenta", "sessenta", "setenta", "oitenta", "noventa",
};
// Entry 1 serves 101 to 199; exactly 100 is "cem", which `convert_nnn` handles itself.
constexpr std::string_view kPortugueseHundreds[] = {
    "",           "cento",      "duzentos",   "trezentos",  "quatrocentos",
    "quinhentos", "seiscentos", "setecentos", "oitocentos", "novecentos",
};

// The feminine shows from 200 on; "cento" has one form for both genders.
constexpr std::string_view kFeminineHundreds[] = {
    "",           "cento",      "duzentas",   "trezentas",  "quatrocentas",
    "quinhentas", "seiscentas", "setecentas", "oitocentas", "novecentas",
};

constexpr std::string_view kPortugueseOrdinalUnits[] = {
    "zero",   "primeiro", "segundo", "terceiro", "quarto",
    "quinto", "sexto",    "sétimo",  "oitavo",   "nono",
};
constexpr std::string_view kPortugueseOrdinalTens[] = {
    "",           "décimo",      "vigésimo",   "trigésimo",  "quadragésimo", "quinquagésimo",
    "sexagésimo", "setuagésimo", "octogésimo", "nonagésimo",
};
constexpr std::string_view kPortugueseOrdinalHundreds[] = {
    "",
    "centésimo",
    "ducentésimo",
    "tricentésimo",
    "quadringentésimo",
    "quingentésimo",
    "sexcentésimo",
    "septingentésimo",
    "octingentésimo",
    "noningentésimo",
};
constexpr std::string_view kFeminineOrdinalUnits[] = {
    "zero",   "primeira", "segunda", "terceira", "quarta",
    "quinta", "sexta",    "sétima",  "oitava",   "nona",
};
constexpr std::string_view kFeminineOrdinalTens[] = {
    "",           "décima",      "vigésima",   "trigésima",  "quadragésima", "quinquagésima",
    "sexagésima", "setuagésima", "octogésima", "nonagésima",
};
constexpr std::string_view kFeminineOrdinalHundreds[] = {
    "",
    "centésima",
    "ducentésima",
    "tricentésima",
    "quadringentésima",
    "quingentésima",
    "sexcentésima",
    "septingentésima",
    "octingentésima",
    "noningentésima",
};

// Every ASCII digit of `text` as its cardinal, one blank between words; other bytes are skipped.
std::string digit_by_digit(const WordTable& units, std::string_view text) {
    std::string words;
    for (const char c : text) {
        if (!is_ascii_digit(c)) continue;
        // Every word gets a blank in front, and the single surplus one at the start is removed on
        // return.
        words += ' ';
        words += units[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

}  // namespace

void Num2WordsConverterPtPT::setup() {
    units_ = kPortugueseUnits;
    feminine_units_ = kFeminineUnits;
    tens_ = kPortugueseTens;
    hundreds_ = kPortugueseHundreds;
    feminine_hundreds_ = kFeminineHundreds;
    // Units, tens, hundreds, then the words for a thousandth, a millionth and a billionth. The
    // feminine set keeps the same order, which lets the ordinal methods take either one.
    ordinals_ = {
        kPortugueseOrdinalUnits, kPortugueseOrdinalTens, kPortugueseOrdinalHundreds, "milésimo",
        "milionésimo",           "bilionésimo"};
    feminine_ordinals_ = {
        kFeminineOrdinalUnits, kFeminineOrdinalTens, kFeminineOrdinalHundreds, "milésima",
        "milionésima",         "bilionésima"};
}

std::string Num2WordsConverterPtPT::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    // No length limit is set here, because `portuguese_number` itself turns to single digits past
    // fifteen.
    std::string words = read_decimal(
        parts, "negativo ", " vírgula ", std::string::npos,
        [this](const std::string& digits) { return portuguese_number(digits); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterPtPT::feminine_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    // A number with a fraction has no feminine reading here: "2,5" stays "dois vírgula cinco",
    // while "2" becomes "duas".
    if (!parts.fraction.empty()) return to_cardinal(std::move(number));
    std::string words = read_decimal(
        parts, "negativo ", " vírgula ", std::string::npos,
        [this](const std::string& digits) { return portuguese_number(digits, true); },
        [this](const std::string& digits) { return to_digits(digits); });
    trim_string(words);
    return words;
}

std::string Num2WordsConverterPtPT::to_cardinal_form(std::string number, std::string_view form) {
    // "f" is the one form known; an empty form is refused too, as the plain cardinal has its own
    // method.
    if (form != "f") throw NotANumber();
    return feminine_cardinal(std::move(number));
}

std::string Num2WordsConverterPtPT::to_ordinal_form(std::string number, std::string_view form) {
    if (form != "f") throw NotANumber();
    return ordinal(std::move(number), feminine_ordinals_);
}

std::string Num2WordsConverterPtPT::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    if (!form.empty() && form != "f") throw NotANumber();
    const NumberParts top = prepare_number(numerator, '.', ',');
    const NumberParts bottom = prepare_number(denominator, '.', ',');
    // Both terms must be whole, and a minus sign is accepted on the numerator only.
    if (!top.fraction.empty() || !bottom.fraction.empty() || bottom.negative) throw NotANumber();
    const std::string& d = bottom.integer;
    // Zero and one make no denominator, and past fifteen digits `portuguese_number` would merely
    // list the digits.
    if (d == "0" || d == "1" || d.size() > 15) throw NotANumber();
    // The sign is held apart from the integer, so -1 counts as one and also takes the singular.
    const bool one = top.integer == "1";
    std::string words = top.negative ? "menos " : "";
    // One half is the only case where `form` changes the words: "meia" for "f", otherwise "um
    // meio". Three halves are "três meios" either way.
    if (one && d == "2") return words + (form == "f" ? "meia" : "um meio");
    // Only the unsigned integer is passed on, since the sign has already been said as "menos".
    words += to_cardinal(top.integer);
    // Indexed by the denominator digit, which is 2 or 3 when it is used; the two empty entries
    // just keep the index direct.
    static constexpr std::string_view kParts[] = {"", "", "meio", "terço"};
    if (d == "2" || d == "3") {
        words += ' ';
        words += kParts[d[0] - '0'];
    } else if (d.size() == 1 || d == "10" || d == "100" || d == "1000") {
        words += ' ';
        // The denominators 4 to 9, 10, 100 and 1000 use the masculine ordinal: 3/4 is "três
        // quartos".
        words += to_ordinal(d);
    } else {
        // Returns before the plural step below, because "avos" is already plural: 3/20 is "três
        // vinte avos".
        return words + ' ' + to_cardinal(d) + " avos";  // "um onze avos"
    }
    // Everything but one takes the plural "s", zero included: 0/3 is "zero terços".
    return one ? words : words + 's';
}

std::string Num2WordsConverterPtPT::to_ordinal(std::string number) {
    return ordinal(std::move(number), ordinals_);
}

// The local ordinal is the feminine one: "2" gives "segunda".
std::string Num2WordsConverterPtPT::to_ordinal_local(std::string number) {
    return ordinal(std::move(number), feminine_ordinals_);
}

std::string Num2WordsConverterPtPT::to_digits(std::string number) {
    return digit_by_digit(units_, number);
}

// Shared by both genders; the caller's choice of `words` is the only difference between them.
std::string Num2WordsConverterPtPT::ordinal(std::string number, const OrdinalWords& words) const {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string result = parts.negative ? "negativo " : "";
    result += portuguese_ordinal(parts.integer, words);
    trim_string(result);
    return result;
}

// Expects digits without leading zeros, as the length alone picks the branch. `feminine` reaches
// the units, hundreds and thousands ("duas mil") but not the count of millions or "biliões", which
// are masculine nouns: 2000002 in the feminine is "dois milhões e duas".
std::string Num2WordsConverterPtPT::portuguese_number(std::string_view digits,
                                                      bool feminine) const {
    const std::size_t n = digits.size();
    if (n > 15) return digit_by_digit(units_, digits);
    if (n <= 2) return convert_nn(group_value(digits), feminine);
    if (n == 3) return convert_nnn(group_value(digits), feminine);
    if (n <= 6) {
        const int low = group_value(digits.substr(n - 3));
        const int high = group_value(digits.substr(0, n - 3));
        if (high == 0) return convert_nnn(low, feminine);
        // A thousand alone is "mil", never "um mil".
        std::string words = high > 1 ? convert_nnn(high, feminine) + " mil" : "mil";
        if (low > 0) {
            // The joiner gets all three digits, zeros included: 1200 gives "mil e duzentos", 1250
            // "mil duzentos e cinquenta".
            words += joiner(digits.substr(n - 3));
            words += convert_nnn(low, feminine);
        }
        return words;
    }
    std::string words;
    std::string_view rest;
    if (n <= 12) {
        // Thousands of millions are counted in millions: "mil milhões".
        const std::string head = remove_leading_zeros(std::string(digits.substr(0, n - 6)));
        // The head can have six digits and so goes through this same method: 2500000000 has head
        // "2500" and starts "dois mil e quinhentos milhões". It is read without the gender flag.
        words = head == "1" ? "um milhão" : portuguese_number(head) + " milhões";
        rest = digits.substr(n - 6);
    } else {
        // With 13 to 15 digits the count before the last twelve is at most 999, so one
        // `convert_nnn` is enough. A "bilião" here is a million millions.
        const int high = group_value(digits.substr(0, n - 12));
        words = high == 1 ? "um bilião" : convert_nnn(high) + " biliões";
        rest = digits.substr(n - 12);
    }
    // When only zeros follow, the scale word ends the number, with no joiner and no "zero".
    if (!all_zeros(rest)) {
        words += joiner(rest);
        // Zeros are stripped only for the reading: "000005" must arrive as "5" to take the
        // two-digit branch.
        words += portuguese_number(remove_leading_zeros(std::string(rest)), feminine);
    }
    return words;
}

// "e" joins a scale word to what follows only when that is one group of three digits below one
// hundred or a whole number of hundreds ("mil e duzentos", "mil e cinquenta", "um milhão e
// duzentos mil"); otherwise a blank does, the "e" going inside the group ("mil duzentos e
// cinquenta", "um milhão duzentos mil e trezentos").
std::string_view Num2WordsConverterPtPT::joiner(std::string_view rest) {
    int groups = 0;
    int value = 0;
    // Walks from the right in threes. The step goes to 0 explicitly when three or fewer digits
    // remain, as subtracting 3 from a smaller unsigned value would wrap around.
    for (std::size_t end = rest.size(); end > 0; end = end > 3 ? end - 3 : 0) {
        const std::size_t begin = end > 3 ? end - 3 : 0;
        const std::string_view group = rest.substr(begin, end - begin);
        if (all_zeros(group)) continue;
        ++groups;
        // Holds the last non-zero group seen, which matters only if it is the sole one: "200000"
        // has one group, 200, and takes " e "; "200300" has two and takes a blank.
        value = group_value(group);
    }
    return groups == 1 && (value < 100 || value % 100 == 0) ? " e " : " ";
}

std::string Num2WordsConverterPtPT::portuguese_ordinal(std::string_view digits,
                                                       const OrdinalWords& words) const {
    // As in the cardinal, the length decides the branch, so leading zeros must be gone.
    const std::size_t n = digits.size();
    // Beyond the billionths there is no ordinal word: the cardinal stands.
    if (n >= 13) return portuguese_number(digits);
    if (n <= 3) return ordinal_nnn(group_value(digits), words);
    if (n <= 6) {
        const int low = group_value(digits.substr(n - 3));
        const int high = group_value(digits.substr(0, n - 3));
        if (high == 0) return ordinal_nnn(low, words);
        // The count before the thousandth is a masculine cardinal and is left out when it is one:
        // 1001 is "milésimo primeiro", 2000 "dois milésimo".
        std::string result = high > 1 ? convert_nnn(high) + " " : "";
        result += words.thousandth;
        if (low > 0) result += " " + ordinal_nnn(low, words);
        return result;
    }
    // Unlike the cardinal, the ordinal has a word for a thousand millions, so it cuts at nine
    // digits from the tenth digit on, and the head is never longer than three digits.
    const std::size_t rest_size = n <= 9 ? 6 : 9;
    const std::string head = remove_leading_zeros(std::string(digits.substr(0, n - rest_size)));
    std::string result = head != "1" ? portuguese_number(head) + " " : "";
    result += rest_size == 6 ? words.millionth : words.billionth;
    const std::string_view rest = digits.substr(n - rest_size);
    // The rest continues as an ordinal in the same word set: 2000003 gives "dois milionésimo
    // terceiro".
    if (!all_zeros(rest)) {
        result += ' ';
        result += portuguese_ordinal(remove_leading_zeros(std::string(rest)), words);
    }
    return result;
}

// Each digit that is not zero gives an ordinal of its own, joined by blanks without "e": 342 is
// "tricentésimo quadragésimo segundo".
std::string Num2WordsConverterPtPT::ordinal_nnn(int value, const OrdinalWords& words) const {
    std::string result;
    if (value >= 100) {
        result = words.hundreds[value / 100];
        value %= 100;
        // Stops at whole hundreds; going on would add the "zero" of the units table after
        // "centésimo".
        if (value == 0) return result;
        result += ' ';
    }
    if (value <= 9) return result + std::string(words.units[value]);
    // Ten to nineteen need no special words: 11 is "décimo primeiro".
    result += words.tens[value / 10];
    if (value % 10 != 0) {
        result += ' ';
        result += words.units[value % 10];
    }
    return result;
}

std::string Num2WordsConverterPtPT::convert_nnn(int value, bool feminine) const {
    if (value <= 99) return convert_nn(value, feminine);
    // Only the exact hundred is "cem"; 101 falls through to "cento e um".
    if (value == 100) return "cem";
    std::string words((feminine ? feminine_hundreds_ : hundreds_)[value / 100]);
    if (value % 100 != 0) words += " e " + convert_nn(value % 100, feminine);
    return words;
}

// Takes 0 to 99. Zero gives "zero", so callers leave out a zero remainder. The tens have no
// gender, only the unit does: 21 is "vinte e um" or "vinte e uma".
std::string Num2WordsConverterPtPT::convert_nn(int value, bool feminine) const {
    const WordTable& units = feminine ? feminine_units_ : units_;
    if (value <= 19) return std::string(units[value]);
    std::string words(tens_[value / 10]);
    if (value % 10 != 0) {
        words += " e ";
        words += units[value % 10];
    }
    return words;
}

}  // namespace num2words

#include "num2words/converter_ru_ru.h"

#include <iterator>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kRussianUnits[] = {
    "ноль",       "один",        "два",        "три",          "четыре",
    "пять",       "шесть",       "семь",       "восемь",       "девять",
    "десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
    "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать",
};
constexpr std::string_view kRussianTens[] = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто",
};
constexpr std::string_view kRussianHundreds[] = {
    "",        "сто",      "двести",  "триста",    "четыреста",
    "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот",
};

constexpr std::string_view kRussianOrdinalUnits[] = {
    "нулевой",     "первый",       "второй",      "третий",        "четвёртый",
    "пятый",       "шестой",       "седьмой",     "восьмой",       "девятый",
    "десятый",     "одиннадцатый", "двенадцатый", "тринадцатый",   "четырнадцатый",
    "пятнадцатый", "шестнадцатый", "семнадцатый", "восемнадцатый", "девятнадцатый",
};
constexpr std::string_view kRussianOrdinalTens[] = {
    "",
    "",
    "двадцатый",
    "тридцатый",
    "сороковой",
    "пятидесятый",
    "шестидесятый",
    "семидесятый",
    "восьмидесятый",
    "девяностый",
};
constexpr std::string_view kRussianOrdinalHundreds[] = {
    "",          "сотый",      "двухсотый", "трёхсотый",   "четырёхсотый",
    "пятисотый", "шестисотый", "семисотый", "восьмисотый", "девятисотый",
};

// The genitive stems that join a count to "тысячный", "миллионный" and the like.
constexpr std::string_view kCombiningUnits[] = {
    "",           "одно",        "двух",       "трёх",         "четырёх",
    "пяти",       "шести",       "семи",       "восьми",       "девяти",
    "десяти",     "одиннадцати", "двенадцати", "тринадцати",   "четырнадцати",
    "пятнадцати", "шестнадцати", "семнадцати", "восемнадцати", "девятнадцати",
};
constexpr std::string_view kCombiningTens[] = {
    "",
    "",
    "двадцати",
    "тридцати",
    "сорока",
    "пятидесяти",
    "шестидесяти",
    "семидесяти",
    "восьмидесяти",
    "девяносто",
};
constexpr std::string_view kCombiningHundreds[] = {
    "",        "сто",      "двухсот", "трёхсот",   "четырёхсот",
    "пятисот", "шестисот", "семисот", "восьмисот", "девятисот",
};

// The forms of a noun after a count ending in 1, in 2 to 4, and in anything else, as in
// "одна тысяча", "две тысячи", "пять тысяч"; 11 to 14 take the last.
struct NounForms {
    std::string_view one;
    std::string_view few;
    std::string_view many;
};

constexpr NounForms kThousand = {"тысяча", "тысячи", "тысяч"};
// Indexed by the number of groups of three digits that follow.
constexpr NounForms kRussianScales[] = {
    {},
    kThousand,
    {"миллион", "миллиона", "миллионов"},
    {"миллиард", "миллиарда", "миллиардов"},
    {"триллион", "триллиона", "триллионов"},
};
constexpr std::string_view kOrdinalScales[] = {
    "", "тысячный", "миллионный", "миллиардный", "триллионный",
};

std::string_view noun_form(int count, const NounForms& forms) {
    const int last_two = count % 100;
    if (last_two >= 11 && last_two <= 14) return forms.many;
    if (count % 10 == 1) return forms.one;
    if (count % 10 >= 2 && count % 10 <= 4) return forms.few;
    return forms.many;
}

// "один" and "два" that end the words become feminine.
void make_feminine(std::string& words) {
    if (!replace_ending(words, "два", "две")) replace_ending(words, "один", "одна");
}

// An adjective ending ("ый", "ой", and "третий") in another case or gender.
std::string rewrite_ordinal_ending(std::string words, std::string_view ending,
                                   std::string_view third) {
    for (const std::string_view adjective : {"ый", "ой"}) {
        if (replace_ending(words, adjective, ending)) return words;
    }
    replace_ending(words, "третий", third);
    return words;
}

}  // namespace

void Num2WordsConverterRuRU::setup() {
    units_ = kRussianUnits;
    tens_ = kRussianTens;
    hundreds_ = kRussianHundreds;
    ordinal_units_ = kRussianOrdinalUnits;
    ordinal_tens_ = kRussianOrdinalTens;
    ordinal_hundreds_ = kRussianOrdinalHundreds;
    combining_units_ = kCombiningUnits;
    combining_tens_ = kCombiningTens;
    combining_hundreds_ = kCombiningHundreds;
}

std::string Num2WordsConverterRuRU::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "минус " : "";
    if (parts.integer.size() <= 15) {
        std::string integer_words = russian_number(parts.integer);
        words += parts.fraction.empty() ? integer_words
                                        : as_decimals(std::move(integer_words), parts.fraction);
    } else {
        words += to_digits(parts.integer);
        if (!parts.fraction.empty()) {
            words += " целых ";
            words += to_digits(parts.fraction);
        }
    }
    trim_string(words);
    return words;
}

std::string Num2WordsConverterRuRU::to_cardinal_local(std::string number) {
    std::string words = to_cardinal(std::move(number));
    make_feminine(words);
    return words;
}

std::string Num2WordsConverterRuRU::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, '.', ',');
    std::string words = parts.negative ? "минус " : "";
    words += russian_ordinal(parts.integer);
    trim_string(words);
    return words;
}

std::string Num2WordsConverterRuRU::to_ordinal_local(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ая", "третья");
}

std::string Num2WordsConverterRuRU::to_year(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ого", "третьего");
}

std::string Num2WordsConverterRuRU::to_digits_local(std::string number) {
    return rewrite_ordinal_ending(to_ordinal(std::move(number)), "ых", "третьих");
}

std::string Num2WordsConverterRuRU::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

std::string Num2WordsConverterRuRU::as_decimals(std::string integer_words,
                                                std::string_view fraction) {
    if (fraction.size() > 3) return integer_words + " и " + to_digits(std::string(fraction));
    // The fraction's length names the parts; a byte that is no digit would name them wrongly.
    for (const char c : fraction) {
        if (!is_ascii_digit(c)) throw NotANumber();
    }
    constexpr NounForms kParts[] = {
        {"десятая", "десятых", "десятых"},
        {"сотая", "сотых", "сотых"},
        {"тысячная", "тысячных", "тысячных"},
    };
    // Both counts are feminine, of "целая" and of the parts; a count ending in one takes the
    // singular, any other the genitive plural.
    const bool one_whole = ends_with(integer_words, "один");
    make_feminine(integer_words);
    std::string numerator = russian_number(remove_leading_zeros(std::string(fraction)));
    const bool one_part = ends_with(numerator, "один");
    make_feminine(numerator);
    std::string words = std::move(integer_words);
    words += one_whole ? " целая " : " целых ";
    words += numerator;
    words += ' ';
    words += one_part ? kParts[fraction.size() - 1].one : kParts[fraction.size() - 1].many;
    return words;
}

std::string Num2WordsConverterRuRU::russian_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 3) return convert_nnn(group_value(digits));
    const std::size_t scale = (n - 1) / 3;
    if (scale >= std::size(kRussianScales))
        throw NumberOutOfRange("stoi");  // callers pass 15 at most
    const std::size_t rest_size = 3 * scale;
    const int high = group_value(digits.substr(0, n - rest_size));
    const std::string_view rest = digits.substr(n - rest_size);
    std::string words;
    if (high > 0) {
        words = convert_nnn(high);
        // Thousands are feminine: "одна тысяча", "две тысячи".
        if (scale == 1) make_feminine(words);
        words += ' ';
        words += noun_form(high, kRussianScales[scale]);
    }
    if (!all_zeros(rest)) {
        if (!words.empty()) words += ' ';
        words += russian_number(remove_leading_zeros(std::string(rest)));
    }
    return words;
}

std::string Num2WordsConverterRuRU::russian_ordinal(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n > 15) {
        // Read digit by digit; the last digit becomes its ordinal.
        const std::size_t last = digits.find_last_of("0123456789");
        if (last == std::string_view::npos) throw NumberOutOfRange("stoi");
        std::string words;
        for (std::size_t i = 0; i < last; ++i) {
            if (!is_ascii_digit(digits[i])) continue;
            words += units_[digits[i] - '0'];
            words += ' ';
        }
        words += ordinal_units_[digits[last] - '0'];
        return words;
    }
    if (n <= 3) return ordinal_nnn(group_value(digits));
    // The last group of three that is not zero takes the ordinal; those before it stay cardinal.
    std::size_t end = n;
    std::size_t scale = 0;
    while (end > 3 && group_value(digits.substr(end - 3, 3)) == 0) {
        end -= 3;
        ++scale;
    }
    const std::size_t start = end > 3 ? end - 3 : 0;
    const int value = group_value(digits.substr(start, end - start));
    std::string words;
    if (start > 0) {
        words = russian_number(std::string(digits.substr(0, start)) + std::string(n - start, '0'));
        words += ' ';
    }
    if (scale == 0) {
        words += ordinal_nnn(value);
    } else {
        // A round count of a scale word is one compound word; a count of one is not said.
        if (value > 1) words += combining_nnn(value);
        words += kOrdinalScales[scale];
    }
    return words;
}

std::string Num2WordsConverterRuRU::ordinal_nnn(int value) const {
    std::string words;
    if (value >= 100) {
        if (value % 100 == 0) return std::string(ordinal_hundreds_[value / 100]);
        words = hundreds_[value / 100];
        words += ' ';
        value %= 100;
    }
    if (value < 20) return words + std::string(ordinal_units_[value]);
    if (value % 10 == 0) return words + std::string(ordinal_tens_[value / 10]);
    words += tens_[value / 10];
    words += ' ';
    words += ordinal_units_[value % 10];
    return words;
}

std::string Num2WordsConverterRuRU::combining_nnn(int value) const {
    std::string words(combining_hundreds_[value / 100]);
    const int rest = value % 100;
    if (rest < 20) {
        words += combining_units_[rest];
    } else {
        words += combining_tens_[rest / 10];
        words += combining_units_[rest % 10];
    }
    return words;
}

std::string Num2WordsConverterRuRU::convert_nnn(int value) const {
    if (value <= 99) return convert_nn(value);
    std::string words(hundreds_[value / 100]);
    if (value % 100 != 0) {
        words += ' ';
        words += convert_nn(value % 100);
    }
    return words;
}

std::string Num2WordsConverterRuRU::convert_nn(int value) const {
    if (value <= 19) return std::string(units_[value]);
    std::string words(tens_[value / 10]);
    if (value % 10 != 0) {
        words += ' ';
        words += units_[value % 10];
    }
    return words;
}

}  // namespace num2words

/*
 * Reads a digit string from its largest group down. `setup` fills the word tables, which every
 * reader depends on, and `to_cardinal` splits off sign and fraction before passing the integer to
 * `japanese_number`. That method names the leading group, then calls itself on the remainder;
 * `convert_nnnn`, `convert_nnn` and `convert_nn` each say one leading digit and hand the rest
 * down.
 */
#include "num2words/converter_ja_jp.h"

#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kJapaneseDigitWords[] = {
    "れい", "いち", "に", "さん", "よん", "ご", "ろく", "なな", "はち", "きゅう",
};
constexpr std::string_view kJapaneseHundreds[] = {
    "",         "ひゃく",     "にひゃく",   "さんびゃく", "よんひゃく",
    "ごひゃく", "ろっぴゃく", "ななひゃく", "はっぴゃく", "きゅうひゃく",
};
// Entry 0 only fills the slot, so that the thousands digit can be the index directly;
// `convert_nnnn` reads this table from 1000 on.
constexpr std::string_view kJapaneseThousands[] = {
    "",       "せん",     "にせん",   "さんぜん", "よんせん",
    "ごせん", "ろくせん", "ななせん", "はっせん", "きゅうせん",
};

// Before "ちょう" a final "いち", "はち" or "じゅう" closes into a geminate: "いっちょう",
// "はっちょう", "じゅっちょう".
void geminate_before_chou(std::string& words) {
    constexpr std::string_view kClosings[][2] = {
        {"いち", "いっ"}, {"はち", "はっ"}, {"じゅう", "じゅっ"}};
    // At most one ending changes, so the loop stops at the first match: 11 gives "じゅういち" and
    // becomes "じゅういっ", while "に" matches nothing and stays.
    for (const auto& [plain, closed] : kClosings) {
        if (replace_ending(words, plain, closed)) return;
    }
}

}  // namespace

void Num2WordsConverterJaJP::setup() {
    digit_words_ = kJapaneseDigitWords;
    hundreds_ = kJapaneseHundreds;
    thousands_ = kJapaneseThousands;
}

std::string Num2WordsConverterJaJP::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    std::string words = parts.negative ? "マイナス" : "";
    // Sixteen digits are the most `japanese_number` can split, a group of up to four before "ちょう"
    // and twelve digits after it.
    if (parts.integer.size() > 16) {
        words += to_digits(parts.integer);
    } else if (parts.integer == "0" && parts.fraction.empty()) {
        // Zero said alone takes the loanword; before a fraction it is "れい".
        words += "ゼロ";
    } else {
        words += japanese_number(parts.integer);
    }
    if (!parts.fraction.empty()) {
        words += "てん";
        words += to_digits(parts.fraction);
    }
    return words;
}

std::string Num2WordsConverterJaJP::to_ordinal(std::string number) {
    return to_cardinal(std::move(number)) + "ばんめ";
}

std::string Num2WordsConverterJaJP::to_digits(std::string number) {
    std::string words;
    // "105" gives "いちれいご". Separators need no removal beforehand, since anything but a digit adds
    // nothing.
    for (const char c : number) {
        if (is_ascii_digit(c)) words += digit_words_[c - '0'];
    }
    return words;
}

std::string Num2WordsConverterJaJP::japanese_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits));
    if (n == 3) return convert_nnn(group_value(digits));
    if (n == 4) return convert_nnnn(group_value(digits));
    if (n <= 8) {
        // The last four digits are the low group and the one to four before them count "まん":
        // 120005 splits into 12 and 5, "じゅうにまんご".
        const int high = group_value(digits.substr(0, n - 4));
        const int low = group_value(digits.substr(n - 4));
        std::string words;
        if (high > 0) words = convert_nnnn(high) + "まん";
        if (low > 0) words += convert_nnnn(low);
        return words;
    }
    // Above ten to the eighth: the count of the group word, then the rest read again.
    const std::size_t rest_size = n <= 12 ? 8 : 12;
    const int high = group_value(digits.substr(0, n - rest_size));
    std::string words;
    if (high > 0) {
        words = convert_nnnn(high);
        if (rest_size == 8) {
            words += "おく";
        } else {
            // The sound change has to come before "ちょう" is added, because it looks at the ending
            // of the count.
            geminate_before_chou(words);
            words += "ちょう";
        }
    }
    const std::string_view rest = digits.substr(n - rest_size);
    // An all-zero rest adds nothing. Otherwise its leading zeros must go, as the branch is chosen
    // by length: 100000005 leaves "00000005", read as "5", giving "いちおくご".
    if (rest.find_first_not_of('0') != std::string_view::npos) {
        words += japanese_number(remove_leading_zeros(std::string(rest)));
    }
    return words;
}

std::string Num2WordsConverterJaJP::convert_nnnn(int value) const {
    if (value <= 999) return convert_nnn(value);
    std::string words(thousands_[value / 1000]);
    if (value % 1000 != 0) words += convert_nnn(value % 1000);
    return words;
}

std::string Num2WordsConverterJaJP::convert_nnn(int value) const {
    if (value <= 99) return convert_nn(value);
    std::string words(hundreds_[value / 100]);
    if (value % 100 != 0) words += convert_nn(value % 100);
    return words;
}

// Ten is plain "じゅう" and 25 is "にじゅうご". Zero yields "れい", which is why callers test a remainder
// before passing it on.
std::string Num2WordsConverterJaJP::convert_nn(int value) const {
    if (value <= 9) return std::string(digit_words_[value]);
    std::string words = value >= 20 ? std::string(digit_words_[value / 10]) : "";
    words += "じゅう";
    if (value % 10 != 0) words += digit_words_[value % 10];
    return words;
}

}  // namespace num2words

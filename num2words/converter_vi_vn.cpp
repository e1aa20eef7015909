/*
 * Turns Vietnamese number texts into words. For cardinals and ordinals the text is first cut into
 * sign, integer and fraction, and the integer is then read in three-digit groups from the highest
 * down by vietnam_number, with convert_nnn and convert_nn reading one group. These can leave
 * doubled blanks and a spoken zero hundreds in front, so integer_words and remove_redundant_space
 * finish their result. The digit and tens words come from two tables that setup must have filled.
 */
#include "num2words/converter_vi_vn.h"

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kVietnameseUnits[] = {
    "không",    "một",      "hai",      "ba",       "bốn",      "năm",       "sáu",
    "bảy",      "tám",      "chín",     "mười",     "mười một", "mười hai",  "mười ba",
    "mười bốn", "mười lăm", "mười sáu", "mười bảy", "mười tám", "mười chín",
};
constexpr std::string_view kVietnameseTens[] = {
    "",         "mươi",     "hai mươi", "ba mươi",  "bốn mươi",
    "năm mươi", "sáu mươi", "bảy mươi", "tám mươi", "chín mươi",
};

bool is_digit_run(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

}  // namespace

// Doubled blanks arise where vietnam_number puts a blank before a lower part that itself begins
// with " lẻ ": 1000005 is joined as "triệu", two blanks, "lẻ năm".
std::string remove_redundant_space(std::string_view text) {
    std::string collapsed;
    collapsed.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed += c;
    }
    return collapsed;
}

void Num2WordsConverterViVN::setup() {
    units_ = kVietnameseUnits;
    tens_ = kVietnameseTens;
}

std::string Num2WordsConverterViVN::cardinal(std::string_view number, char group_separator,
                                             char decimal_mark) {
    // Digits are brought to ASCII first, because prepare_number strips leading zeros only in that
    // form.
    const NumberParts parts = prepare_number(ascii_digits(number), group_separator, decimal_mark);
    return remove_redundant_space(read_decimal(
        parts, "âm ", " phẩy ", 15,
        [this](const std::string& digits) { return integer_words(digits); },
        [this](const std::string& digits) { return to_digits(digits); }));
}

std::string Num2WordsConverterViVN::ordinal(std::string_view number, char group_separator,
                                            char decimal_mark) {
    const NumberParts parts = prepare_number(number, group_separator, decimal_mark);
    // vietnam_number takes at most 15 digits, so a longer integer is read digit by digit, without
    // "thứ".
    if (parts.integer.size() > 15) return remove_redundant_space(to_digits(parts.integer));
    std::string words = remove_redundant_space(integer_words(parts.integer));
    // Compared as a whole, so only one itself changes: 21 is "hai mươi mốt" and becomes "thứ hai
    // mươi mốt".
    if (words == "một") return "thứ nhất";
    // Four is "tư" in the ordinal, alone and as the last word.
    if (words == "bốn" || ends_with(words, " bốn")) replace_ending(words, "bốn", "tư");
    return "thứ " + words;
}

std::string Num2WordsConverterViVN::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    if (!form.empty() || !is_digit_run(denominator) || all_zeros(denominator)) {
        throw NotANumber();
    }
    const bool negative = !numerator.empty() && numerator[0] == '-';
    // The sign is cut off before the digit test, so a lone "-" leaves an empty text and is
    // refused.
    if (negative) numerator.erase(0, 1);
    if (!is_digit_run(numerator)) throw NotANumber();
    std::string under = to_cardinal(denominator);
    // Only a denominator of exactly four changes here; 14 keeps "mười bốn", and 24 already ends in
    // "tư" from convert_nn.
    if (under == "bốn") under = "tư";
    return (negative ? "âm " : "") + to_cardinal(numerator) + " phần " + under;
}

// Each word is added with a blank before it and the first blank is cut at the end; a text without
// digits leaves nothing to cut and throws NumberOutOfRange.
std::string Num2WordsConverterViVN::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += units_[c - '0'];
    }
    return without_leading_blank(std::move(words));
}

std::string Num2WordsConverterViVN::integer_words(std::string_view digits) const {
    // A first group below one hundred is said without its zero hundreds: "năm nghìn".
    std::string words = vietnam_number(digits);
    // The longer opening must be tried first: for 5000 the words are "không trăm lẻ năm nghìn",
    // and cutting only "không trăm " would leave "lẻ năm nghìn".
    for (const std::string_view zero_hundreds : {"không trăm lẻ ", "không trăm "}) {
        if (starts_with(words, zero_hundreds)) return words.substr(zero_hundreds.size());
    }
    return words;
}

// The length of the string, zeros included, picks the scale, and from seven digits on the part
// below the highest group is read by a further call. Past 15 digits the highest group could exceed
// 999, which convert_nnn cannot look up.
std::string Num2WordsConverterViVN::vietnam_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits));
    if (n == 3) return convert_nnn(group_value(digits));
    if (n <= 6) {
        const int low = group_value(digits.substr(n - 3));
        const int high = group_value(digits.substr(0, n - 3));
        std::string words;
        if (high > 0) words = convert_nnn(high) + " nghìn";
        // A last group below ten joins with "lẻ" alone: "một nghìn lẻ năm".
        if (low >= 1 && low <= 9) {
            words += " lẻ " + convert_nn(low);
        } else if (low >= 10) {
            words += " " + convert_nnn(low);
        }
        return words;
    }
    struct Scale {
        std::size_t rest_size;
        std::string_view word;
    };
    const Scale scale = n <= 9    ? Scale{6, " triệu"}
                        : n <= 12 ? Scale{9, " tỷ"}
                                  : Scale{12, " nghìn tỷ"};
    const int high = group_value(digits.substr(0, n - scale.rest_size));
    std::string words;
    if (high > 0) words = convert_nnn(high) + std::string(scale.word);
    const std::string_view rest = digits.substr(n - scale.rest_size);
    if (rest.find_first_not_of('0') != std::string_view::npos) {
        words += ' ';
        words += vietnam_number(rest);
    }
    return words;
}

std::string Num2WordsConverterViVN::convert_nnn(int value) const {
    if (value == 0) return "";
    std::string words(units_[value / 100]);
    words += " trăm";
    const int rest = value % 100;
    if (rest >= 1 && rest <= 9) {
        words += " lẻ ";
        words += convert_nn(rest);
    } else if (rest >= 10) {
        words += ' ';
        words += convert_nn(rest);
    }
    return words;
}

// Below 20 the table holds whole words, so the changed unit words start at 21: 21 is "hai mươi
// mốt", 24 "hai mươi tư", 25 "hai mươi lăm".
std::string Num2WordsConverterViVN::convert_nn(int value) const {
    if (value <= 19) return std::string(units_[value]);
    std::string words(tens_[value / 10]);
    switch (value % 10) {
        case 0:
            break;
        case 1:
            words += " mốt";
            break;
        case 4:
            words += " tư";
            break;
        case 5:
            words += " lăm";
            break;
        default:
            words += ' ';
            words += units_[value % 10];
    }
    return words;
}

}  // namespace num2words

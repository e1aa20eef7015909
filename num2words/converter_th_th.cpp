/*
 * Builds Thai number words from digit strings, with one shared path for whole numbers: thai_number
 * cuts the text into six-digit groups and below_million words each group. The plain readings first
 * split sign, integer and fraction with prepare_number, while the local ones convert digits to
 * ASCII and go straight to thai_number. Digit words come from digit_words_, which setup must fill
 * before any reading; the constructor does so.
 */
#include "num2words/converter_th_th.h"

#include <algorithm>

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kThaiDigitWords[] = {
    "ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่", "ห้า", "หก", "เจ็ด", "แปด", "เก้า",
};
// The place words of the first of three to six digits.
constexpr std::string_view kPlaceWords[] = {"", "", "", "ร้อย", "พัน", "หมื่น", "แสน"};

// True for an empty text as well, so to_fraction tests for empty parts separately.
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_ascii_digit);
}

}  // namespace

void Num2WordsConverterThTH::setup() { digit_words_ = kThaiDigitWords; }

std::string Num2WordsConverterThTH::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    std::string words = parts.negative ? "ลบ" : "";
    if (parts.integer.size() <= 12) {
        words += thai_number(parts.integer);
        if (!parts.fraction.empty()) {
            words += "จุด";
            for (const char c : parts.fraction) {
                // The fraction is said digit by digit with no blanks, so "2.50" ends in
                // "จุดห้าศูนย์", the trailing zero included.
                if (is_ascii_digit(c)) words += digit_word(c);
            }
        }
    } else {
        words += to_digits(parts.integer);
        if (!parts.fraction.empty()) {
            words += "จุด";
            words += to_digits(parts.fraction);
        }
    }
    return words;
}

std::string Num2WordsConverterThTH::to_ordinal(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    // Past twelve digits the result is the digit words alone, without "ที่" in front.
    if (parts.integer.size() > 12) return to_digits(parts.integer);
    return "ที่" + thai_number(parts.integer);
}

std::string Num2WordsConverterThTH::to_cardinal_local(std::string number) {
    const std::string digits = ascii_digits(number);
    // One sign or separator is enough to get the argument back as it came, not its ASCII
    // conversion: "1,234" stays "1,234".
    return all_digits(digits) ? thai_number(digits) : number;
}

std::string Num2WordsConverterThTH::to_ordinal_local(std::string number) {
    const std::string digits = ascii_digits(number);
    return all_digits(digits) ? "ที่" + thai_number(digits) : number;
}

std::string Num2WordsConverterThTH::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    const bool negative = !numerator.empty() && numerator[0] == '-';
    if (negative) numerator.erase(0, 1);
    // A lone "-" is empty once its sign is removed and is refused here. A sign in the denominator
    // fails the digit test.
    if (!form.empty() || numerator.empty() || denominator.empty() || !all_digits(numerator) ||
        !all_digits(denominator) || all_zeros(denominator)) {
        throw NotANumber();
    }
    return std::string(negative ? "ลบ" : "") + "เศษ" + thai_number(numerator) + "ส่วน" +
           thai_number(denominator);
}

std::string Num2WordsConverterThTH::to_digits_local(std::string number) {
    const std::string digits = ascii_digits(number);
    return all_digits(digits) ? to_digits(digits) : number;
}

std::string Num2WordsConverterThTH::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) continue;
        words += ' ';
        words += digit_word(c);
    }
    return without_leading_blank(std::move(words));
}

std::string Num2WordsConverterThTH::thai_number(std::string_view digits) const {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.empty()) return "";
    // Groups of six digits from the right; "ล้าน" follows every group but the last, also a group
    // of zeros, so 10^12 is "หนึ่งล้านล้าน". Read in a loop: a number may be very long.
    std::size_t group = digits.size() % 6;
    // A length divisible by six starts with a full group; a first group of size 0 would make
    // below_million index an empty view. For 1234567 the first group is "1", then "ล้าน", then
    // "234567".
    if (group == 0) group = 6;
    std::string words = below_million(digits.substr(0, group));
    for (std::size_t at = group; at < digits.size(); at += 6) {
        words += "ล้าน";
        const std::string_view six = digits.substr(at, 6);
        // below_million reduces "000000" to "0" and would say "ศูนย์" in the middle of the number.
        if (!all_zeros(six)) words += below_million(six);
    }
    return words;
}

std::string Num2WordsConverterThTH::below_million(std::string_view digits) const {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    const std::size_t n = digits.size();
    // The only path that says zero, reached for a group that is "0" after stripping.
    if (n == 1) return std::string(digit_word(digits[0]));
    if (n == 2) {
        std::string words;
        if (digits[0] == '1') {
            words = "สิบ";
        } else if (digits[0] == '2') {
            words = "ยี่สิบ";
        } else {
            words = digit_word(digits[0]);
            words += "สิบ";
        }
        // "เอ็ด" is one only after a tens word: 11, 21, ..., 91.
        if (digits[1] == '1') {
            words += "เอ็ด";
        } else if (digits[1] != '0') {
            words += digit_word(digits[1]);
        }
        return words;
    }
    std::string words(digit_word(digits[0]));
    // The index is the count of digits left, 3 to 6 here, so callers must not pass more than six.
    words += kPlaceWords[n];
    const std::string_view rest = digits.substr(1);
    // The recursive call strips zeros inside the rest: 305 gives "สามร้อย", then "05" becomes "5",
    // "ห้า". Likewise 101 ends in "หนึ่ง", since its rest has one digit.
    if (!all_zeros(rest)) words += below_million(rest);
    return words;
}

std::string_view Num2WordsConverterThTH::digit_word(char digit) const {
    // Guards the table index: to_cardinal and to_ordinal pass on the integer part without testing
    // its characters themselves.
    if (!is_ascii_digit(digit)) throw NotANumber();
    return digit_words_[digit - '0'];
}

}  // namespace num2words

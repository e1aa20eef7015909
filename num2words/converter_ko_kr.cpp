/*
 * Reads numbers in two numeral systems, chosen by the entry point and by the size of the number.
 * `korean_number` and its `convert_` helpers build Sino-Korean words group by group, while
 * `native_number` covers 0 to 99 from its own tables. The local cardinal picks between them by
 * digit count, and the quantity and ordinal forms build on it. `setup` has to fill the four tables
 * before any reading.
 */
#include "num2words/converter_ko_kr.h"

#include "num2words/refusal.h"
#include "num2words/string_helpers.h"

namespace num2words {
namespace {

constexpr std::string_view kKoreanDigitWords[] = {
    "영", "일", "이", "삼", "사", "오", "육", "칠", "팔", "구",
};
constexpr std::string_view kNativeDigitWords[] = {
    "공", "하나", "둘", "셋", "넷", "다섯", "여섯", "일곱", "여덟", "아홉",
};
// Differs from the plain native words only at 1 to 4.
constexpr std::string_view kNativeCountingWords[] = {
    "공", "한", "두", "세", "네", "다섯", "여섯", "일곱", "여덟", "아홉",
};
constexpr std::string_view kNativeTensWords[] = {
    "", "열", "스물", "서른", "마흔", "쉰", "예순", "일흔", "여든", "아흔",
};

// The native cardinal endings that change before a counter, with their counting forms.
constexpr std::string_view kCountingEndings[][2] = {
    {"하나", "한"}, {"둘", "두"}, {"셋", "세"}, {"넷", "네"}, {"스물", "스무"},
};

}  // namespace

void Num2WordsConverterKoKR::setup() {
    digit_words_ = kKoreanDigitWords;
    native_digit_words_ = kNativeDigitWords;
    native_counting_words_ = kNativeCountingWords;
    native_tens_words_ = kNativeTensWords;
}

std::string Num2WordsConverterKoKR::to_cardinal(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    // The 16 matches the longest integer `korean_number` accepts, up to four digits before "조" and
    // twelve after.
    std::string words = read_decimal(
        parts, "마이너스", "점", 16,
        [this](const std::string& digits) { return korean_number(digits); },
        [this](const std::string& digits) { return to_digits(digits); });
    return words;
}

std::string Num2WordsConverterKoKR::to_fraction(std::string numerator, std::string denominator,
                                                std::string_view form) {
    // No alternative form exists here, so any non-empty `form` is refused.
    if (!form.empty()) throw NotANumber();
    std::string sign;
    // Only the numerator may carry a sign. It is cut off before the digit check, so a lone "-"
    // becomes empty and is refused, as is a "-" in the denominator.
    if (!numerator.empty() && numerator[0] == '-') {
        sign = "마이너스 ";
        numerator.erase(0, 1);
    }
    // `korean_number` turns characters straight into table indexes and handles at most 16 digits,
    // so both texts are checked before it is called.
    for (const std::string* digits : {&numerator, &denominator}) {
        if (digits->empty() || digits->size() > 16) throw NotANumber();
        for (const char c : *digits) {
            if (!is_ascii_digit(c)) throw NotANumber();
        }
    }
    const std::string parts = remove_leading_zeros(denominator);
    // Compared after the leading zeros are gone, so "000" is refused as well as "0".
    if (parts == "0") throw NotANumber();
    return sign + korean_number(parts) + "분의 " + korean_number(remove_leading_zeros(numerator));
}

std::string Num2WordsConverterKoKR::to_cardinal_local(std::string number) {
    const NumberParts parts = prepare_number(number, ',', '.');
    std::string words = parts.negative ? "마이너스" : "";
    const std::size_t n = parts.integer.size();
    // The digit count selects the numerals: 42 is native "마흔둘", 100 is Sino-Korean "백", and past
    // 16 digits each digit is read alone.
    if (n <= 2) {
        words += native_number(group_value(parts.integer), false);
    } else if (n <= 16) {
        words += korean_number(parts.integer);
    } else {
        words += to_digits_local(parts.integer);
    }
    if (!parts.fraction.empty()) {
        words += "점";
        // The fraction takes the local digit reading, with "공" for zero: "3.05" gives "셋점공오".
        words += to_digits_local(parts.fraction);
    }
    return words;
}

std::string Num2WordsConverterKoKR::to_cardinal_quantity(std::string number) {
    // The length test is on the raw text, so two characters such as "-5" also get here; the range
    // test then sends them, like zero, to the local cardinal. "21" becomes "스물한".
    if (number.size() <= 2) {
        const int value = parse_int(number);
        if (value >= 1 && value <= 99) return native_number(value, true);
    }
    return to_cardinal_local(std::move(number));
}

std::string Num2WordsConverterKoKR::to_ordinal(std::string number) {
    std::string words = to_cardinal_local(std::move(number));
    // Zero and one have ordinals of their own and are matched as whole words. In 11, "열하나", the
    // one is only an ending, so the loop below makes it "열한번째".
    if (words == "공") return "영번째";
    if (words == "하나") return "첫번째";
    // One replacement is enough, since only the last word stands before "번째": 20 turns "스물" into
    // "스무", but 21 changes just "하나" and gives "스물한번째". Sino-Korean readings from 100 on end in
    // none of these words and pass unchanged.
    for (const auto& [plain, counting] : kCountingEndings) {
        if (replace_ending(words, plain, counting)) break;
    }
    return words + "번째";
}

std::string Num2WordsConverterKoKR::to_digits(std::string number) {
    std::string words;
    for (const char c : number) {
        if (is_ascii_digit(c)) words += digit_words_[c - '0'];
    }
    return words;
}

std::string Num2WordsConverterKoKR::to_digits_local(std::string number) {
    std::string words;
    for (const char c : number) {
        if (!is_ascii_digit(c)) throw NotANumber();
        // Only zero comes from the native table; the other digits stay Sino-Korean, so "010" is
        // "공일공".
        words += c == '0' ? native_digit_words_[0] : digit_words_[c - '0'];
    }
    return words;
}

// Picks the branch by length, so the text must have no leading zeros. Up to four digits go to one
// helper; longer texts are cut at "만", "억" or "조".
std::string Num2WordsConverterKoKR::korean_number(std::string_view digits) const {
    const std::size_t n = digits.size();
    if (n <= 2) return convert_nn(group_value(digits));
    if (n == 3) return convert_nnn(group_value(digits));
    if (n == 4) return convert_nnnn(group_value(digits));
    if (n <= 8) {
        const int high = group_value(digits.substr(0, n - 4));
        const int low = group_value(digits.substr(n - 4));
        std::string words;
        // One is not said before "만" ("만", "만천"), but it is before "억" and "조".
        if (high > 1) words = convert_nnnn(high);
        if (high > 0) words += "만";
        if (low > 0) words += convert_nnnn(low);
        return words;
    }
    const std::size_t rest_size = n <= 12 ? 8 : 12;
    const int high = group_value(digits.substr(0, n - rest_size));
    std::string words;
    if (high > 0) {
        // The count is spoken even when it is one: 100000000 is "일억".
        words = convert_nnnn(high);
        words += rest_size == 8 ? "억" : "조";
    }
    const std::string_view rest = digits.substr(n - rest_size);
    // A rest of zeros only is left unsaid. Otherwise it is stripped and read by the same method,
    // so 300000020 gives "삼억" and then "이십".
    if (rest.find_first_not_of('0') != std::string_view::npos) {
        words += korean_number(remove_leading_zeros(std::string(rest)));
    }
    return words;
}

// A leading one is left out before "천", as it is before "백" and "십" in the helpers below: 1234 is
// "천이백삼십사", 2000 is "이천".
std::string Num2WordsConverterKoKR::convert_nnnn(int value) const {
    if (value <= 999) return convert_nnn(value);
    std::string words = value >= 2000 ? std::string(digit_words_[value / 1000]) : "";
    words += "천";
    if (value % 1000 != 0) words += convert_nnn(value % 1000);
    return words;
}

std::string Num2WordsConverterKoKR::convert_nnn(int value) const {
    if (value <= 99) return convert_nn(value);
    std::string words = value >= 200 ? std::string(digit_words_[value / 100]) : "";
    words += "백";
    if (value % 100 != 0) words += convert_nn(value % 100);
    return words;
}

// Zero returns "영", so callers skip a zero remainder instead of passing it here.
std::string Num2WordsConverterKoKR::convert_nn(int value) const {
    if (value <= 9) return std::string(digit_words_[value]);
    std::string words = value >= 20 ? std::string(digit_words_[value / 10]) : "";
    words += "십";
    if (value % 10 != 0) words += digit_words_[value % 10];
    return words;
}

// `value` must lie within 0 to 99, since its tens digit indexes a table of ten entries.
std::string Num2WordsConverterKoKR::native_number(int value, bool counting) const {
    const WordTable& units = counting ? native_counting_words_ : native_digit_words_;
    if (value <= 9) return std::string(units[value]);
    // Twenty changes only when it stands alone; with a unit after it the tens word stays "스물", as
    // in "스물한".
    if (counting && value == 20) return "스무";
    std::string words(native_tens_words_[value / 10]);
    if (value % 10 != 0) words += units[value % 10];
    return words;
}

}  // namespace num2words

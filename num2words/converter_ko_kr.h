// Korean, in Hangul, the words written together. The cardinal and the digit reading use the
// Sino-Korean numerals in groups of four digits under "만", "억" and "조"; the local cardinal, the
// counting forms and the ordinal use the native numerals up to 99 and the Sino-Korean ones from
// 100 on. "," groups thousands and "." marks the fraction, which is read digit by digit.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterKoKR final : public INum2WordsConverter {
  public:
    Num2WordsConverterKoKR() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    // The form said before a counter: "한", "두", "세", "네", "스무" and their compounds.
    std::string to_cardinal_quantity(std::string number) override;
    // "첫번째", "두번째", ... on the native numerals up to 99, "백번째" from 100 on.
    std::string to_ordinal(std::string number) override;
    // The native numerals up to 99.
    std::string to_cardinal_local(std::string number) override;
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
    }
    std::string to_digits(std::string number) override;
    // As `to_digits` but zero is "공", as in telephone numbers; any byte other than a digit is
    // no readable number.
    std::string to_digits_local(std::string number) override;
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // "삼분의 이": the denominator, "분의", then the numerator, in Sino-Korean words; no forms.
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // Sino-Korean words of an integer text of 1 to 16 digits without leading zeros.
    std::string korean_number(std::string_view digits) const;
    std::string convert_nnnn(int value) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;
    // Native words of 0 to 99; `counting` takes the forms said before a counter.
    std::string native_number(int value, bool counting) const;

    WordTable digit_words_;            // Sino-Korean, 0 to 9
    WordTable native_digit_words_;     // 0 to 9
    WordTable native_counting_words_;  // 0 to 9 before a counter
    WordTable native_tens_words_;      // by the tens digit
};

}  // namespace num2words

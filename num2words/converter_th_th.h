// Thai: the words written together, "ล้าน" repeated for every further six digits. The cardinal
// and the ordinal take ASCII digits with "," grouping thousands and "." marking the fraction, and
// read integer parts longer than twelve digits digit by digit; the local readings take numbers
// written in Thai digits (or ASCII ones, the Arabic-Indic ones, or a mix) with no sign or
// separator, of any length.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterThTH final : public INum2WordsConverter {
  public:
    Num2WordsConverterThTH() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    // "ที่" and the cardinal of the integer part; a minus sign is not said.
    std::string to_ordinal(std::string number) override;
    // The local readings give back a text that is not made of digits unchanged.
    std::string to_cardinal_local(std::string number) override;
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override;
    // Every ASCII digit as its word, one blank between words.
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override;
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // "เศษสองส่วนสาม": เศษ, the numerator, ส่วน, the denominator (ASCII digits); "ลบ" before a
    // negative numerator. No form is known.
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // Words of a string of ASCII digits of any length; "" for the empty string.
    std::string thai_number(std::string_view digits) const;
    // Words of up to six digits, leading zeros allowed.
    std::string below_million(std::string_view digits) const;
    std::string_view digit_word(char digit) const;

    WordTable digit_words_;
};

}  // namespace num2words

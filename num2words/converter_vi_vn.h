// Vietnamese: groups of three digits under "nghìn", "triệu", "tỷ" and "nghìn tỷ", an inner group
// keeping its hundreds ("không trăm năm mươi"). The plain readings group thousands with "," and
// mark the fraction with "."; the local ones the other way round. Integer parts longer than
// fifteen digits and every fraction are read digit by digit. The cardinals read digits of other
// scripts (Thai, Arabic-Indic) by their value.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterViVN final : public INum2WordsConverter {
  public:
    Num2WordsConverterViVN() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override { return cardinal(number, ',', '.'); }
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    // "thứ" and the cardinal of the integer part, with "nhất" for one and "tư" for a last four;
    // a minus sign is not said.
    std::string to_ordinal(std::string number) override { return ordinal(number, ',', '.'); }
    std::string to_cardinal_local(std::string number) override {
        return cardinal(number, '.', ',');
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override { return ordinal(number, '.', ','); }
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // "hai phần ba": the numerator, "phần", the denominator (four is "tư": "ba phần tư"); "âm"
    // before a negative numerator. No form is known.
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    std::string cardinal(std::string_view number, char group_separator, char decimal_mark);
    std::string ordinal(std::string_view number, char group_separator, char decimal_mark);
    // Words of an integer part of up to 15 digits without leading zeros, its first group read
    // without "không trăm".
    std::string integer_words(std::string_view digits) const;
    // Words of a digit string of up to 15 digits; every group keeps its hundreds.
    std::string vietnam_number(std::string_view digits) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;

    WordTable units_;  // 0 to 19
    WordTable tens_;   // by the tens digit
};

// `text` with every run of blanks made one blank.
std::string remove_redundant_space(std::string_view text);

}  // namespace num2words

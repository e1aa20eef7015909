// French: the point grouping thousands and the comma marking the fraction; cardinals up to
// milliards, ordinals in "ième", and a local reading of digit strings two digits at a time, as
// telephone numbers are said.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterFrFR final : public INum2WordsConverter {
  public:
    Num2WordsConverterFrFR() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal(std::string number) override;
    std::string to_cardinal_local(std::string number) override;
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
    }
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // "un demi", "deux tiers", "trois quarts", "un cinquième", "sept centièmes".
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // Words of a digit string without leading zeros; 13 digits and more are read one by one.
    std::string french_number(std::string_view digits) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;

    WordTable units_;
    WordTable tens_;
};

}  // namespace num2words

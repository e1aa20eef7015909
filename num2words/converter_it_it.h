// Italian: cardinals written together ("duemilacinquecento") up to fifteen digits, the point
// grouping thousands and the comma marking the fraction; ordinals from a table up to ten and in
// "esimo" beyond, and, as the local ordinal, their masculine plural.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterItIT final : public INum2WordsConverter {
  public:
    Num2WordsConverterItIT() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal(std::string number) override;
    std::string to_cardinal_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override;
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }

    // "un mezzo", "due terzi", "tre quarti", "un quinto", "tre ventesimi": the numerator, then the
    // ordinal of the denominator, in the plural after more than one.
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // Words of a digit string of up to 15 digits without leading zeros.
    std::string italian_number(std::string_view digits) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;

    WordTable units_;
    WordTable tens_;
    WordTable ordinals_;
};

}  // namespace num2words

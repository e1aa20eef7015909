// Indonesian: groups of three digits up to "desiliun" (ten to the power 33). The plain notation
// groups thousands with "," and marks the fraction with "."; the local one the other way round.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/malayic.h"

namespace num2words {

class Num2WordsConverterIdID final : public INum2WordsConverter {
  public:
    Num2WordsConverterIdID() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override {
        return malayic_cardinal(words_, number, ',', '.');
    }
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal(std::string number) override {
        return malayic_ordinal(words_, number, ',', '.');
    }
    std::string to_cardinal_local(std::string number) override {
        return malayic_cardinal(words_, number, '.', ',');
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_quantity(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return malayic_ordinal(words_, number, '.', ',');
    }
    std::string to_digits(std::string number) override { return malayic_digits(words_, number); }
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // No form is known.
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override {
        if (!form.empty()) throw NotANumber();
        return malayic_fraction(words_, std::move(numerator), denominator);
    }

  private:
    MalayicWords words_;
};

}  // namespace num2words

// Malay: the reading shared with Indonesian, in Malay words, up to "trilion" (fifteen digits). The
// cardinal and the ordinal group thousands with "," and mark the fraction with "."; there is no
// second notation.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/malayic.h"

namespace num2words {

class Num2WordsConverterMsMY final : public INum2WordsConverter {
  public:
    Num2WordsConverterMsMY() { setup(); }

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
        return to_cardinal(std::move(number));
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_quantity(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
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

// European Portuguese: "." groups thousands and "," marks the fraction. Cardinals up to fifteen
// digits in groups of three under "mil", "milhão" and "bilião" (ten to the twelfth), "e" joining
// tens to units, hundreds to the rest, and a scale word to a last group below one hundred or of
// whole hundreds; longer integer parts are read digit by digit. Ordinals in "-ésimo", masculine
// and feminine; the form "f" (and the local readings) is the feminine.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterPtPT final : public INum2WordsConverter {
  public:
    Num2WordsConverterPtPT() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal(std::string number) override;
    // The feminine cardinal, as to_cardinal_form(number, "f").
    std::string to_cardinal_local(std::string number) override {
        return feminine_cardinal(std::move(number));
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    // The feminine ordinal.
    std::string to_ordinal_local(std::string number) override;
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // The one form is the feminine "f": the cardinal that a feminine noun asks, "uma", "duas",
    // "duzentas mil" (the millions, masculine nouns, a number with a fraction and one read digit
    // by digit stay as the cardinal reads them), and the ordinal "primeira".
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    std::string to_ordinal_form(std::string number, std::string_view form) override;
    // "um meio", "dois terços", "três quartos", "um quinto" to "um décimo", "um centésimo", "um
    // milésimo", other denominators with "avos" ("três onze avos"); the form "f" gives the
    // feminine half ("meia hora").
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    std::string feminine_cardinal(std::string number);
    // The ordinal words of one gender.
    struct OrdinalWords {
        WordTable units;     // 0 to 9
        WordTable tens;      // by the tens digit
        WordTable hundreds;  // by the hundreds digit
        std::string_view thousandth;
        std::string_view millionth;
        std::string_view billionth;  // ten to the ninth
    };

    std::string ordinal(std::string number, const OrdinalWords& words) const;
    // Words of an integer text without leading zeros; up to 15 digits in words, longer ones digit
    // by digit; `feminine` gives the ones, twos and hundreds below the millions their feminine.
    std::string portuguese_number(std::string_view digits, bool feminine = false) const;
    // What joins a scale word to the digits `rest` after it: " e " or a blank.
    static std::string_view joiner(std::string_view rest);
    std::string portuguese_ordinal(std::string_view digits, const OrdinalWords& words) const;
    std::string ordinal_nnn(int value, const OrdinalWords& words) const;
    std::string convert_nnn(int value, bool feminine = false) const;
    std::string convert_nn(int value, bool feminine = false) const;

    WordTable units_;
    WordTable feminine_units_;
    WordTable tens_;
    WordTable hundreds_;
    WordTable feminine_hundreds_;
    OrdinalWords ordinals_;
    OrdinalWords feminine_ordinals_;
};

}  // namespace num2words

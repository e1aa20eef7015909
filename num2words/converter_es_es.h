// Spanish: cardinals with the shortened "un" and "veintiún" before counted nouns, and, as the form
// "f" (and the local cardinal), the feminine that a feminine noun asks ("veintiuna",
// "doscientas"); masculine and feminine ordinals, the point grouping thousands and the comma
// marking the fraction.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterEsES final : public INum2WordsConverter {
  public:
    Num2WordsConverterEsES() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override;
    std::string to_ordinal(std::string number) override;
    // The feminine cardinal, as to_cardinal_form(number, "f").
    std::string to_cardinal_local(std::string number) override {
        return feminine_cardinal(std::move(number));
    }
    // A feminine count keeps its full form before its noun ("veintiuna personas").
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override;
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return number; }
    // The one form is the feminine "f": the cardinal "una", "veintiuna", "doscientas mil" (the
    // millions, a masculine noun, a number with a fraction and one read digit by digit stay as the
    // cardinal reads them) and the ordinal "primera".
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    std::string to_ordinal_form(std::string number, std::string_view form) override;
    // "un medio", "dos tercios", "tres cuartos", "un quinto" to "un décimo", then "onceavos",
    // "veinteavos", "treintavos", "un centésimo", "un milésimo"; a denominator of several words is
    // read "partido por". The form "f" gives the feminine half ("media hora").
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    std::string feminine_cardinal(std::string number);
    // The ordinal words of one gender, keyed 0 to 19, the tens and the hundreds, and the words of
    // the thousandth, millionth, thousand-millionth and billionth steps.
    struct OrdinalForms {
        WordTable words;
        std::string_view thousandth;
        std::string_view millionth;
        std::string_view thousand_millionth;
        std::string_view billionth;
    };

    // Cardinal words of a digit string of up to 15 digits without leading zeros; `feminine` gives
    // the ones and hundreds below the millions their feminine.
    std::string spanish_number(std::string_view digits, bool feminine = false) const;
    std::string convert_nnn(int value, bool feminine = false) const;
    std::string convert_nn(int value, bool feminine = false) const;
    std::string spanish_ordinal(std::string_view digits, const OrdinalForms& forms);
    // The multiplier written in front of an ordinal step word ("dos" in "dosmilésimo").
    std::string ordinal_multiplier(int value, const OrdinalForms& forms);
    std::string_view ordinal_word(int key, const OrdinalForms& forms) const;
    std::string read_ordinal(std::string number, const OrdinalForms& forms);

    WordTable units_;
    WordTable tens_;
    OrdinalForms ordinal_words_;
    OrdinalForms feminine_ordinal_words_;
};

}  // namespace num2words

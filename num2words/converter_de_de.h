// German: numbers below a million written as one word ("zweitausenddreihundertvierundfünfzig"),
// Million and Milliarde as nouns apart from them ("zwei Millionen dreihunderttausend"), the point
// grouping thousands and the comma marking the fraction.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterDeDE final : public INum2WordsConverter {
  public:
    Num2WordsConverterDeDE() { setup(); }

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
    std::string to_ordinal_local(std::string number) override {
        return to_ordinal(std::move(number));
    }
    std::string to_digits(std::string number) override;
    std::string to_digits_local(std::string number) override {
        return to_digits(std::move(number));
    }
    std::string to_year(std::string number) override;
    std::string to_verbatim(std::string number) override { return number; }
    // "attr": the cardinal as it stands before a noun or another number word, its last "eins"
    // made "ein" ("einhundertein", "eineinhalb").
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    // "zwei Drittel", "ein Viertel", "ein halb", "drei Halbe", "fünf Ganze"; in the form "dat",
    // as a preposition that asks the dative says it ("mit zwei Dritteln", "nach einem Viertel");
    // in the forms "m", "f" and "n", before a noun of that gender ("ein halber Liter", "eine
    // halbe Stunde", "ein halbes Kilogramm", "eine Viertel Stunde").
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // How millions and milliards are written: apart, as a cardinal says them, or in the one word
    // of an ordinal.
    enum class Form { kSpoken, kCompound };
    // Words of a digit string of up to 12 digits without leading zeros.
    std::string german_number(std::string_view digits, Form form) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;
    // The count in front of a scale word, its last "eins" made to agree with the scale noun.
    std::string scale_count(int value, std::string_view one) const;

    WordTable units_;
    WordTable tens_;
};

}  // namespace num2words

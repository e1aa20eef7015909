// Russian: "." groups thousands and "," marks the fraction. Cardinals up to fifteen digits in
// groups of three under "тысяча", "миллион", "миллиард" and "триллион", the scale words agreeing
// with their counts; longer integer parts are read digit by digit. Fractions of up to three digits
// are read as tenths, hundredths or thousandths. Ordinals change the last word, or make one
// compound word of a round count of thousands or more ("двухтысячный"); the local and year
// readings rewrite the ending of the cardinal or the ordinal.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterRuRU final : public INum2WordsConverter {
  public:
    Num2WordsConverterRuRU() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override;
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    // Masculine nominative ordinal of the integer part.
    std::string to_ordinal(std::string number) override;
    // Feminine cardinal.
    std::string to_cardinal_local(std::string number) override;
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal(std::move(number));
    }
    // Feminine ordinal.
    std::string to_ordinal_local(std::string number) override;
    std::string to_digits(std::string number) override;
    // Genitive plural ordinal ("первых").
    std::string to_digits_local(std::string number) override;
    // Genitive ordinal, as years are said ("двухтысячного").
    std::string to_year(std::string number) override;
    std::string to_verbatim(std::string number) override { return number; }
    // The forms are a case ("nom", "gen", "dat", "acc", "ins", "prep") and, for the words that
    // show it, a gender or the plural ("m", "f", "n", "pl"), joined by dots in any order: "gen",
    // "f.prep". Without a case the form is the nominative, without a gender the masculine; the
    // accusative is that of things, not of living beings.
    // The cardinal in a case: every word of it declines ("двух тысяч пятисот"), and a scale noun
    // after a count in another case than the nominative and accusative takes that case, singular
    // after a count ending in one and plural otherwise ("двадцати одной тысячи", "пяти тысячам").
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    // The ordinal of the integer part with the ending of the form ("второго", "третьей",
    // "сорок первом").
    std::string to_ordinal_form(std::string number, std::string_view form) override;
    // A fraction in a case (the gender of a form is the fraction's own, feminine): the numerator
    // counts feminine parts, and the parts are the nouns половина, треть, четверть or the ordinal
    // of the denominator, singular after a count ending in one and plural otherwise ("две трети",
    // "пяти восьмых", "одна пятая").
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;

  private:
    // Words of an integer text of up to 15 digits without leading zeros, in a case; `gender` is
    // that of the counted noun, which the last group agrees with.
    std::string russian_number_in(std::string_view digits, int grammatical_case, int gender) const;
    std::string nnn_in(int value, int grammatical_case, int gender) const;
    // Words of an integer text of up to 15 digits without leading zeros.
    std::string russian_number(std::string_view digits) const;
    std::string russian_ordinal(std::string_view digits) const;
    // The fraction after "," read as tenths, hundredths or thousandths, or digit by digit.
    std::string as_decimals(std::string integer_words, std::string_view fraction);
    std::string ordinal_nnn(int value) const;
    // The count of a compound ordinal ("двадцатиодно" in "двадцатиоднотысячный").
    std::string combining_nnn(int value) const;
    std::string convert_nnn(int value) const;
    std::string convert_nn(int value) const;

    WordTable units_;     // 0 to 19
    WordTable tens_;      // by the tens digit
    WordTable hundreds_;  // by the hundreds digit
    WordTable ordinal_units_;
    WordTable ordinal_tens_;
    WordTable ordinal_hundreds_;
    WordTable combining_units_;
    WordTable combining_tens_;
    WordTable combining_hundreds_;
};

}  // namespace num2words

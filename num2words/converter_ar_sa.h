// Arabic: masculine and feminine cardinals and ordinals (the `_local` readings give the feminine),
// read from ASCII or Arabic-Indic digits; "," or the Arabic thousands separator groups thousands
// and "." or the Arabic decimal separator marks the fraction.
#pragma once

#include <string>
#include <string_view>

#include "num2words/converter.h"
#include "num2words/word_table.h"

namespace num2words {

class Num2WordsConverterArSA final : public INum2WordsConverter {
  public:
    Num2WordsConverterArSA() { setup(); }

    void setup() override;

    std::string to_cardinal(std::string number) override {
        return read_cardinal(number, Gender::kMasculine);
    }
    std::string to_cardinal_quantity(std::string number) override {
        return to_cardinal(std::move(number));
    }
    std::string to_ordinal(std::string number) override {
        return read_ordinal(number, Gender::kMasculine);
    }
    std::string to_cardinal_local(std::string number) override {
        return read_cardinal(number, Gender::kFeminine);
    }
    std::string to_cardinal_quantity_local(std::string number) override {
        return to_cardinal_local(std::move(number));
    }
    std::string to_ordinal_local(std::string number) override {
        return read_ordinal(number, Gender::kFeminine);
    }
    std::string to_digits(std::string number) override {
        return read_digits(number, Gender::kMasculine);
    }
    std::string to_digits_local(std::string number) override {
        return read_digits(number, Gender::kFeminine);
    }
    // A form names, joined by dots, the feminine "f", the oblique case "gen" that prepositions,
    // nouns before the number and إلى ask for (اثنين, عشرين, ألفين: also the accusative), and the
    // construct state "cons" of a number before the noun it counts, whose last dual drops its nūn
    // (مائتا ريال); "f.gen.cons" has all three.
    std::string to_cardinal_form(std::string number, std::string_view form) override;
    std::string to_ordinal_form(std::string number, std::string_view form) override;
    // A fraction: one to ten parts of two to ten by their nouns (نصف, ثلثان, ثلاثة أرباع),
    // others as "N على D"; the form as above ("gen": ثلثين).
    std::string to_fraction(std::string numerator, std::string denominator,
                            std::string_view form) override;
    std::string to_year(std::string number) override { return to_cardinal(std::move(number)); }
    std::string to_verbatim(std::string number) override { return to_digits(std::move(number)); }

    enum class Gender { kMasculine, kFeminine };

    // The words of a scale (thousands, millions, billions) by the count in front of it.
    struct ScaleWords {
        std::string_view one;            // the count 1
        std::string_view two;            // the count 2
        std::string_view ends_in_01;     // after the hundreds of a count ending in 01
        std::string_view ends_in_02;     // after the hundreds of a count ending in 02
        std::string_view ends_in_11_99;  // after a count ending in 11 to 99
        std::string_view singular;       // after a count ending in 00
        std::string_view plural;         // after a count ending in 03 to 10
    };

  private:
    std::string read_cardinal(std::string_view number, Gender gender) const;
    std::string read_ordinal(std::string_view number, Gender gender) const;
    std::string read_digits(std::string_view number, Gender gender) const;

    // Words of a digit string of up to 12 digits without leading zeros.
    std::string arabic_number(std::string_view digits, Gender gender) const;
    std::string arabic_ordinal(std::string_view digits, Gender gender) const;
    std::string convert_nnn(int value, Gender gender) const;
    std::string convert_nn(int value, Gender gender) const;
    std::string convert_ordinal_nnn(int value, Gender gender) const;
    std::string convert_ordinal_nn(int value, Gender gender) const;
    std::string scale_group(int count, const ScaleWords& scale) const;

    const WordTable& units(Gender gender) const {
        return gender == Gender::kMasculine ? masculine_units_ : feminine_units_;
    }
    const WordTable& ordinals(Gender gender) const {
        return gender == Gender::kMasculine ? masculine_ordinals_ : feminine_ordinals_;
    }

    WordTable masculine_units_;
    WordTable feminine_units_;
    WordTable tens_;
    WordTable hundreds_;
    WordTable masculine_ordinals_;
    WordTable feminine_ordinals_;
    WordTable ordinal_tens_;
};

}  // namespace num2words

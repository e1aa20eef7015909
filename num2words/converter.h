// The interface of the number-to-words converters. Each reading takes the number text (UTF-8) and
// returns its words (UTF-8). A text that a converter cannot read raises one of the refusals of
// num2words/refusal.h; converters never catch, log or print.
#pragma once

#include <string>
#include <string_view>

#include "num2words/refusal.h"

namespace num2words {

class INum2WordsConverter {
  public:
    virtual ~INum2WordsConverter() = default;

    // Fills the word tables; the constructor of every converter calls it.
    virtual void setup() = 0;

    virtual std::string to_cardinal(std::string number) = 0;
    // The cardinal as said before a counted noun.
    virtual std::string to_cardinal_quantity(std::string number) = 0;
    virtual std::string to_ordinal(std::string number) = 0;
    // The `_local` readings are each language's second reading of the same kind: another notation,
    // gender or script.
    virtual std::string to_cardinal_local(std::string number) = 0;
    virtual std::string to_cardinal_quantity_local(std::string number) = 0;
    virtual std::string to_ordinal_local(std::string number) = 0;
    virtual std::string to_digits(std::string number) = 0;
    virtual std::string to_digits_local(std::string number) = 0;
    virtual std::string to_year(std::string number) = 0;
    virtual std::string to_verbatim(std::string number) = 0;
    // The cardinal and the ordinal in a grammatical form that the words around the number ask
    // for, named by the language's own tags (Russian "gen", "f.prep"). A language without forms,
    // or a form it does not know, refuses the number.
    virtual std::string to_cardinal_form(std::string number, std::string_view form) {
        throw NotANumber();
    }
    virtual std::string to_ordinal_form(std::string number, std::string_view form) {
        throw NotANumber();
    }
    // A fraction, numerator over denominator (digits; the numerator may have a leading "-"), as
    // the language says it ("two thirds"), in a form as above or with an empty form. A language
    // that has no reading of fractions refuses it.
    virtual std::string to_fraction(std::string numerator, std::string denominator,
                                    std::string_view form) {
        throw NotANumber();
    }
};

}  // namespace num2words

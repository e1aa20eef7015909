// Numbers read out in words by English language name, for the text normaliser. Each function asks
// the converter of `language` (compared exactly: same bytes, same case; made once per thread, as
// it keeps nothing of one call for the next) for one reading of `number`; a name without a
// converter gives `number` back unchanged.
// The converter's refusal of a text it cannot read (num2words/refusal.h) passes through.
#pragma once

#include <string>

namespace num2words {

std::string number2Cardinal(std::string number, std::string language);
std::string number2CardinalQuantity(std::string number, std::string language);
std::string number2Ordinal(std::string number, std::string language);
std::string number2Cardinal_local(std::string number, std::string language);
std::string number2CardinalQuantity_local(std::string number, std::string language);
std::string number2Ordinal_local(std::string number, std::string language);
std::string number2Digits(std::string number, std::string language);
std::string number2Digits_local(std::string number, std::string language);
std::string number2Year(std::string number, std::string language);
std::string number2Verbatim(std::string number, std::string language);
// The readings in a grammatical form (INum2WordsConverter::to_cardinal_form); a language without a
// converter gives `number` back unchanged.
std::string number2CardinalForm(std::string number, std::string language, std::string form);
std::string number2OrdinalForm(std::string number, std::string language, std::string form);
// A fraction (INum2WordsConverter::to_fraction); a language without a converter gives
// "numerator/denominator".
std::string number2Fraction(std::string numerator, std::string denominator, std::string language,
                            std::string form);

}  // namespace num2words

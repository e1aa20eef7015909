// Numbers read out by the converters of the TN's language. The argument goes to the converter as
// the rule captured it; a converter that cannot read it refuses it, and Function::call then keeps
// it.
#include "num2words/dispatch.h"
#include "num2words/refusal.h"
#include "tn/action_bodies.h"
#include "tn/number_notation.h"

namespace tn_actions {
namespace {

using Reading = std::string (*)(std::string number, std::string language);

// Shared path for the converters that take just a number and a language. A converter passed here
// must match Reading exactly, so those that also take a form are called directly instead.
std::string Read(Reading reading, const TN& tn, std::string_view argument) {
    // The view is copied explicitly because std::string_view does not convert to std::string by
    // itself.
    return reading(std::string(argument), tn.LanguageName());
}

}  // namespace

std::string Num2Cardinal(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Cardinal, tn, argument);
}
std::string Num2Ordinal(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Ordinal, tn, argument);
}
std::string Num2Digits(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Digits, tn, argument);
}
std::string LocalNum2Cardinal(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Cardinal_local, tn, argument);
}
std::string LocalNum2Ordinal(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Ordinal_local, tn, argument);
}
std::string LocalNum2Digits(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Digits_local, tn, argument);
}
std::string Num2CardinalQuantity(const TN& tn, std::string_view argument) {
    return Read(num2words::number2CardinalQuantity, tn, argument);
}
std::string Num2Year(const TN& tn, std::string_view argument) {
    return Read(num2words::number2Year, tn, argument);
}

// The form is handed on as it came; nothing at this level checks it.
std::string Num2CardinalForm(const TN& tn, std::string_view argument, std::string_view form) {
    return num2words::number2CardinalForm(std::string(argument), tn.LanguageName(),
                                          std::string(form));
}
std::string Num2OrdinalForm(const TN& tn, std::string_view argument, std::string_view form) {
    return num2words::number2OrdinalForm(std::string(argument), tn.LanguageName(),
                                         std::string(form));
}

// Splits the text first, so the converter gets two runs of digits: "¾" gives "3" and "4", and
// "-1/100.000" gives "-1" and "100000". The minus travels with the numerator.
std::string Num2FractionForm(const TN& tn, std::string_view argument, std::string_view form) {
    std::string numerator, denominator;
    if (!tn_notation::ParseFraction(argument, &numerator, &denominator)) {
        // Refused before the converter runs, which covers "1/0" as well as text that is no
        // fraction.
        throw num2words::NotANumber();
    }
    return num2words::number2Fraction(std::move(numerator), std::move(denominator),
                                      tn.LanguageName(), std::string(form));
}
// Goes through the form version with an empty form, so both accept and refuse the same spellings.
std::string Num2Fraction(const TN& tn, std::string_view argument) {
    return Num2FractionForm(tn, argument, {});
}

namespace {

// The digits of a Roman numeral, refused when it is none.
std::string RomanDigits(std::string_view argument) {
    const int value = tn_notation::RomanValue(argument);
    // Zero can mark failure because no standard numeral has that value. Without this check,
    // unreadable text would be read out as the number 0.
    if (value == 0) throw num2words::NotANumber();
    return std::to_string(value);
}

}  // namespace

std::string Roman2Cardinal(const TN& tn, std::string_view argument) {
    return num2words::number2Cardinal(RomanDigits(argument), tn.LanguageName());
}
std::string Roman2CardinalForm(const TN& tn, std::string_view argument, std::string_view form) {
    return num2words::number2CardinalForm(RomanDigits(argument), tn.LanguageName(),
                                          std::string(form));
}
// RomanDigits throws while the arguments are being evaluated, so the converter sees nothing but
// plain digits from 1 to 3999.
std::string Roman2Ordinal(const TN& tn, std::string_view argument) {
    return num2words::number2Ordinal(RomanDigits(argument), tn.LanguageName());
}
std::string Roman2OrdinalForm(const TN& tn, std::string_view argument, std::string_view form) {
    return num2words::number2OrdinalForm(RomanDigits(argument), tn.LanguageName(),
                                         std::string(form));
}

}  // namespace tn_actions

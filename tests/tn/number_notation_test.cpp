// Roman numerals and fractions as written, and the actions that hand them to the converters.
#include "tn/number_notation.h"

#include <gtest/gtest.h>

#include <string>

#include "tn/tn_actions.h"
#include "tn_util.h"

namespace {

// The value 0 doubles as the answer for text that is no numeral. MCMXCIX is read as 1000 + 900 +
// 90 + 9 = 1999, while IC and XM give 0 because those subtractions are not standard. Letter case
// may be upper or lower but not mixed: "xiv" is 14 and "XiV" is 0.
TEST(RomanNumeralTest, StandardFormsHaveTheirValueAndOthersNone) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"I", 1},
        {"IV", 4},
        {"IX", 9},
        {"XIV", 14},
        {"XIX", 19},
        {"XL", 40},
        {"XC", 90},
        {"CD", 400},
        {"CM", 900},
        {"MCMXCIX", 1999},
        {"MMXXVII", 2027},
        {"MMMCMXCIX", 3999},
        {"xiv", 14},
        {"mix", 1009},
        // The Roman numeral characters, alone and mixed with each other.
        {"\u216B", 12},
        {"\u2169\u2163", 14},
        {"\u217F\u217D\u217F", 1900},
        {"", 0},
        {"IIII", 0},
        {"VX", 0},
        {"IC", 0},
        {"IIV", 0},
        {"MMMM", 0},
        {"XXXX", 0},
        {"VV", 0},
        {"LL", 0},
        {"DD", 0},
        {"IL", 0},
        {"XM", 0},
        {"XiV", 0},
        {"A", 0},
        {"I I", 0},
        {"\u2160\u2160\u2160\u2160", 0},
        {"\u2182", 0},
        {"\xE2\x85", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(tn_notation::RomanValue(c.text), c.value) << c.text;
}

// The results are digit strings and are not reduced, so "10/100" stays 10 and 100. Separators in
// the denominator must form whole groups of three and be of one kind: "1/100.000" gives 100000,
// but "1/100.00" and "1/100.000,000" are refused. A sign moves to the numerator as an ASCII
// hyphen. A numerator of zero is accepted, a denominator of zero is not.
TEST(FractionTest, WrittenFractionsGiveTheirNumeratorAndDenominator) {
    const struct {
        const char* text;
        const char* numerator;  // null: no fraction
        const char* denominator;
    } cases[] = {
        {"2/3", "2", "3"},
        {"2\u20443", "2", "3"},
        {"\u2154", "2", "3"},
        {"\u00BD", "1", "2"},
        {"\u215E", "7", "8"},
        {"10/100", "10", "100"},
        {"1/100.000", "1", "100000"},
        {"3/1,000,000", "3", "1000000"},
        {"1/100.00", nullptr, nullptr},
        {"1/1000.000", nullptr, nullptr},
        {"1/100.000,000", nullptr, nullptr},
        {"1/10 000", "1", "10000"},
        {"1/1\u202F000\u202F000", "1", "1000000"},
        {"1/10 00", nullptr, nullptr},
        {"1/10 000\u00A0000", nullptr, nullptr},
        {"1/10 ", nullptr, nullptr},
        {"1/100.", nullptr, nullptr},
        {"-1/2", "-1", "2"},
        {"\u22123/4", "-3", "4"},
        {"0/5", "0", "5"},
        {"1/0", nullptr, nullptr},
        {"1/00", nullptr, nullptr},
        {"/3", nullptr, nullptr},
        {"1/", nullptr, nullptr},
        {"1//2", nullptr, nullptr},
        {"1/2/3", nullptr, nullptr},
        {"1 / 2", nullptr, nullptr},
        {"a/b", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"\u00BD\u00BD", nullptr, nullptr},
        {"--1/2", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The start values "n" and "d" can't come from a fraction. For a refused row such as "1/0"
        // they must still be there afterwards, which shows that a failed parse leaves both outputs
        // untouched.
        std::string numerator = "n", denominator = "d";
        const bool parsed = tn_notation::ParseFraction(c.text, &numerator, &denominator);
        EXPECT_EQ(parsed, c.numerator != nullptr) << c.text;
        EXPECT_EQ(numerator, c.numerator ? c.numerator : "n") << c.text;
        EXPECT_EQ(denominator, c.denominator ? c.denominator : "d") << c.text;
    }
}

TEST(NotationActionsTest, RomanNumeralsReadAsTheirNumbers) {
    const auto spanish = LoadTn({}, {}, "Spanish");
    EXPECT_EQ(Function::call(*spanish, "Roman2Cardinal", "XIII"), "trece");
    EXPECT_EQ(Function::call(*spanish, "Roman2Ordinal", "II"), "segundo");
    // What is no standard numeral stays as written.
    EXPECT_EQ(Function::call(*spanish, "Roman2Cardinal", "IIII"), "IIII");
    const auto russian = LoadTn({}, {}, "Russian");
    // The suffixes after the action name select the grammatical form, here feminine and genitive.
    EXPECT_EQ(Function::call(*russian, "Roman2Ordinal.f.gen", "\u2161"), "второй");
    // The genitive differs from the plain cardinal "восемнадцать" in its last letter, so this
    // result depends on the suffix reaching the converter.
    EXPECT_EQ(Function::call(*russian, "Roman2Cardinal.gen", "XVIII"), "восемнадцати");
    // A language without a converter gets the number in digits.
    EXPECT_EQ(Function::call(*LoadTn({}, {}, "Chinese"), "Roman2Cardinal", "\u2163"), "4");
}

TEST(NotationActionsTest, FractionsGoToTheConverterOrStayAsWritten) {
    // A language without a converter gets the fraction with a slash.
    const auto chinese = LoadTn({}, {}, "Chinese");
    // The single character is split into "2" and "3" and joined again, so the output differs from
    // the input even without a converter.
    EXPECT_EQ(Function::call(*chinese, "Num2Fraction", "\u2154"), "2/3");
    // A zero denominator is no fraction to ParseFraction, so the action returns its argument.
    EXPECT_EQ(Function::call(*chinese, "Num2Fraction", "1/0"), "1/0");
}

}  // namespace

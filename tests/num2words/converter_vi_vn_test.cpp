/*
 * Holds the Vietnamese converter to fixed tables of number texts and the words or refusal each
 * must give. A row pairs a kind of reading with a text and its outcome, and the shared table
 * helpers run the rows against the converter. Fractions and the collapsing of blanks are called
 * directly. The rows also pin how separators, stray characters and long numbers are treated, so a
 * change in parsing shows up here as well as one in wording.
 */
#include "num2words/converter_vi_vn.h"

#include <gtest/gtest.h>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterViVN;

// Plain readings drop commas and take the first point as the decimal mark, so "1,5" is fifteen.
// Local readings swap the two marks, so "1.000" is one thousand there but one point zero zero zero
// here.
TEST(VietnameseConverterTest, ReadsCardinalsInBothNotations) {
    // The 15-digit row is still read in groups, the 16-digit one digit by digit. A last group
    // below ten drops its zero hundreds ("1005" ends in "lẻ năm"), while one from ten on keeps
    // them ("1010" ends in "không trăm mười"). A final four is "tư" in 24 but "bốn" in 14.
    ExpectReadings<Num2WordsConverterViVN>({
        {kCardinal, "0", "không"},
        {kCardinal, "007", "bảy"},
        {kCardinal, "000", "không"},
        {kCardinal, "10", "mười"},
        {kCardinal, "15", "mười lăm"},
        {kCardinal, "21", "hai mươi mốt"},
        {kCardinal, "24", "hai mươi tư"},
        {kCardinal, "25", "hai mươi lăm"},
        {kCardinal, "55", "năm mươi lăm"},
        {kCardinal, "101", "một trăm lẻ một"},
        {kCardinal, "110", "một trăm mười"},
        {kCardinal, "114", "một trăm mười bốn"},
        {kCardinal, "124", "một trăm hai mươi tư"},
        {kCardinal, "1000", "một nghìn"},
        {kCardinal, "1005", "một nghìn lẻ năm"},
        {kCardinal, "1010", "một nghìn không trăm mười"},
        {kCardinal, "1234", "một nghìn hai trăm ba mươi tư"},
        {kCardinal, "2024", "hai nghìn không trăm hai mươi tư"},
        {kCardinal, "5000", "năm nghìn"},
        {kCardinal, "50000", "năm mươi nghìn"},
        {kCardinal, "105000", "một trăm lẻ năm nghìn"},
        {kCardinal, "1000005", "một triệu lẻ năm"},
        {kCardinal, "1000050", "một triệu không trăm năm mươi"},
        {kCardinal, "1005000", "một triệu không trăm lẻ năm nghìn"},
        {kCardinal, "1000000001", "một tỷ lẻ một"},
        {kCardinal, "1000000000000", "một nghìn tỷ"},
        {kCardinal, "123456789012345",
         "một trăm hai mươi ba nghìn tỷ bốn trăm năm mươi sáu tỷ bảy trăm tám mươi chín triệu "
         "không trăm mười hai nghìn ba trăm bốn mươi lăm"},
        {kCardinal, "1234567890123456",
         "một hai ba bốn năm sáu bảy tám chín không một hai ba bốn năm sáu"},
        {kCardinal, "-7", "âm bảy"},
        {kCardinal, "-0.05", "âm không phẩy không năm"},
        {kCardinal, "1,234,567.89",
         "một triệu hai trăm ba mươi tư nghìn năm trăm sáu mươi bảy phẩy tám chín"},
        {kCardinal, "1,5", "mười lăm"},
        {kCardinal, "1.2.3", "một phẩy hai ba"},
        {kCardinal, "1.000", "một phẩy không không không"},
        {kCardinal, "1a000", "một nghìn"},
        {kCardinalQuantity, "2024", "hai nghìn không trăm hai mươi tư"},
        {kYear, "2024", "hai nghìn không trăm hai mươi tư"},
        {kCardinalLocal, "1.234.567,89",
         "một triệu hai trăm ba mươi tư nghìn năm trăm sáu mươi bảy phẩy tám chín"},
        {kCardinalLocal, "1.000", "một nghìn"},
        {kCardinalLocal, "0,5", "không phẩy năm"},
        {kCardinal, "0,5", "năm"},
        {kCardinalQuantityLocal, "1.000", "một nghìn"},
        {kVerbatim, "12,5", "12,5"},
    });
}

// One alone becomes "nhất", and a last four becomes "tư" even after ten, where the cardinal of 14
// has "bốn". In 4000 the four is not last and stays "bốn".
TEST(VietnameseConverterTest, OrdinalsAndDigits) {
    // Ordinals ignore the sign and the fraction, so "-3" is third and "1.5" first; the 16-digit
    // row loses its "thứ" too. Digit readings pass over whatever is no digit, the minus included.
    ExpectReadings<Num2WordsConverterViVN>({
        {kOrdinal, "1", "thứ nhất"},
        {kOrdinal, "2", "thứ hai"},
        {kOrdinal, "4", "thứ tư"},
        {kOrdinal, "11", "thứ mười một"},
        {kOrdinal, "14", "thứ mười tư"},
        {kOrdinal, "21", "thứ hai mươi mốt"},
        {kOrdinal, "24", "thứ hai mươi tư"},
        {kOrdinal, "104", "thứ một trăm lẻ tư"},
        {kOrdinal, "4000", "thứ bốn nghìn"},
        {kOrdinal, "0", "thứ không"},
        {kOrdinal, "-3", "thứ ba"},
        {kOrdinal, "1.5", "thứ nhất"},
        {kOrdinal, "1000005", "thứ một triệu lẻ năm"},
        {kOrdinal, "1234567890123456",
         "một hai ba bốn năm sáu bảy tám chín không một hai ba bốn năm sáu"},
        {kOrdinalLocal, "1.004", "thứ một nghìn lẻ tư"},
        {kOrdinalLocal, "4", "thứ tư"},
        {kDigits, "12a3", "một hai ba"},
        {kDigits, "-42", "bốn hai"},
        {kDigits, "0.5", "không năm"},
        {kDigitsLocal, "0.5", "không năm"},
    });
}

TEST(VietnameseConverterTest, RemoveRedundantSpaceCollapsesRunsOfBlanks) {
    // Only runs of spaces shrink, to one space each. A space at either end is kept, and tabs stay
    // as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"a  b", "a b"}, {"  a", " a"}, {"a   ", "a "}, {"a\t\tb", "a\t\tb"}, {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(num2words::remove_redundant_space(text), expected) << text;
    }
}

// The two kinds of error are not interchangeable: a cardinal or ordinal that does not open with a
// digit is an invalid argument, while "3.a", with no digit after the point, and a digit reading
// that finds no digit are out of range.
TEST(VietnameseConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterViVN>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "1000a00", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "3.a", Error::kOutOfRange},
        {kCardinalLocal, ",5", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinalLocal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// Fractions: the numerator, "phần", the denominator; four under the line is "tư".
TEST(VietnameseConverterTest, ReadsFractions) {
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"2", "3", "hai phần ba"},
        {"1", "4", "một phần tư"},
        {"3", "4", "ba phần tư"},
        {"1", "2", "một phần hai"},
        {"-5", "8", "âm năm phần tám"},
        {"14", "24", "mười bốn phần hai mươi tư"},
        {"1", "1000", "một phần một nghìn"},
        {"0", "3", "không phần ba"},
    };
    // One converter serves all the rows and refusals, so state left behind by one call could spoil
    // a later one.
    num2words::Num2WordsConverterViVN converter;
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // Zero is refused only below the line; above it, it reads as "không phần ba".
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("a", "2", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "", ""), num2words::NotANumber);
    // A sign needs digits after it: "-5" over 8 reads, a lone minus does not.
    EXPECT_THROW(converter.to_fraction("-", "2", ""), num2words::NotANumber);
}

// A number in the digits of another script (Thai, Arabic-Indic, Extended Arabic-Indic) is read by
// their values, as the language reads the number.
TEST(VietnameseConverterTest, ReadsDigitsOfOtherScriptsByTheirValue) {
    // Each of these digits takes several bytes in UTF-8, nine bytes for the three of the first
    // row, so they have to be matched as whole sequences.
    ExpectReadings<Num2WordsConverterViVN>({
        {kCardinal, "\xE0\xB9\x92\xE0\xB9\x95\xE0\xB9\x96", "hai trăm năm mươi sáu"},
        {kCardinalLocal, "\xD9\xA2\xD9\xA5\xD9\xA6", "hai trăm năm mươi sáu"},
        {kCardinalLocal, "\xDB\xB1\xDB\xB0", "mười"},
    });
}

}  // namespace

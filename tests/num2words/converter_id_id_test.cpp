/*
 * Checks how numbers given as text are read in Indonesian: cardinals in groups of three digits,
 * ordinals with a prefix, digit strings, fractions and digits of other scripts. The plain modes
 * take the dot as the decimal point and the comma as grouping, and the local cardinal and ordinal
 * modes swap the two, so the same text can mean different numbers. Table rows drive most tests,
 * while fractions call one converter directly. Bad input must raise an error even where the text
 * starts with a valid number.
 */
#include "num2words/converter_id_id.h"

#include <gtest/gtest.h>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterIdID;

// The separators decide the value. "1.000" is "satu koma nol nol nol" in the plain mode and
// "seribu" in the local one, and "-1,5" loses its comma and is read as minus fifteen. The local
// quantity mode does not swap them: "1.000" keeps its decimals there. A point with nothing after
// it, as in "1.", adds no "koma".
TEST(IndonesianConverterTest, ReadsCardinalsInGroupsOfThree) {
    // The number is cut into threes from the right, and each group that is not zero is read and
    // followed by its scale word: 12345678 becomes 12 "juta", 345 "ribu" and 678. A one becomes
    // the prefix "se" in "sepuluh", "sebelas", "seratus" and "seribu", but not before "juta" or
    // "miliar". After a million, one thousand is "satu ribu", so the short "seribu" depends on
    // what stands before it. Thirty-six digits make twelve groups, of which the highest takes
    // "desiliun".
    ExpectReadings<Num2WordsConverterIdID>({
        {kCardinal, "0", "nol"},
        {kCardinal, "00", "nol"},
        {kCardinal, "007", "tujuh"},
        {kCardinal, "-0.5", "minus nol koma lima"},
        {kCardinal, "-5", "minus lima"},
        {kCardinal, "10", "sepuluh"},
        {kCardinal, "11", "sebelas"},
        {kCardinal, "12", "dua belas"},
        {kCardinal, "19", "sembilan belas"},
        {kCardinal, "20", "dua puluh"},
        {kCardinal, "21", "dua puluh satu"},
        {kCardinal, "99", "sembilan puluh sembilan"},
        {kCardinal, "100", "seratus"},
        {kCardinal, "101", "seratus satu"},
        {kCardinal, "110", "seratus sepuluh"},
        {kCardinal, "111", "seratus sebelas"},
        {kCardinal, "115", "seratus lima belas"},
        {kCardinal, "999", "sembilan ratus sembilan puluh sembilan"},
        {kCardinal, "1000", "seribu"},
        {kCardinal, "1001", "seribu satu"},
        {kCardinal, "1100", "seribu seratus"},
        {kCardinal, "1999", "seribu sembilan ratus sembilan puluh sembilan"},
        {kCardinal, "2000", "dua ribu"},
        {kCardinal, "2024", "dua ribu dua puluh empat"},
        {kCardinal, "10000", "sepuluh ribu"},
        {kCardinal, "11000", "sebelas ribu"},
        {kCardinal, "21000", "dua puluh satu ribu"},
        {kCardinal, "100000", "seratus ribu"},
        {kCardinal, "1000000", "satu juta"},
        {kCardinal, "1001000", "satu juta satu ribu"},
        {kCardinal, "1000001", "satu juta satu"},
        {kCardinal, "1000000000", "satu miliar"},
        {kCardinal, "12345678",
         "dua belas juta tiga ratus empat puluh lima ribu enam ratus tujuh puluh delapan"},
        {kCardinal, "1,234.5", "seribu dua ratus tiga puluh empat koma lima"},
        {kCardinal, "1,000", "seribu"},
        {kCardinal, "1.000", "satu koma nol nol nol"},
        {kCardinal, "3.14", "tiga koma satu empat"},
        {kCardinal, "0.05", "nol koma nol lima"},
        {kCardinal, "1.", "satu"},
        {kCardinal, "-1,5", "minus lima belas"},
        {kCardinal, "123456789012345678901234567890123456",
         "seratus dua puluh tiga desiliun empat ratus lima puluh enam noniliun tujuh ratus delapan "
         "puluh sembilan oktiliun dua belas septiliun tiga ratus empat puluh lima sekstiliun enam "
         "ratus tujuh puluh delapan kuantiliun sembilan ratus satu kuadriliun dua ratus tiga puluh "
         "empat triliun lima ratus enam puluh tujuh miliar delapan ratus sembilan puluh juta "
         "seratus dua puluh tiga ribu empat ratus lima puluh enam"},
        // Thirty-seven digits and more are read digit by digit, the fraction after its point.
        {kCardinal, "1234567890123456789012345678901234567.5",
         "satu dua tiga empat lima enam tujuh delapan sembilan nol satu dua tiga empat lima enam "
         "tujuh delapan sembilan nol satu dua tiga empat lima enam tujuh delapan sembilan nol "
         "satu dua tiga empat lima enam tujuh koma lima"},
        {kCardinal, "-1000000000000000000000000000000000000",
         "minus satu nol nol nol nol nol nol "
         "nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol "
         "nol nol nol nol nol nol nol nol"},
        {kCardinalLocal, "1.000", "seribu"},
        {kCardinalLocal, "1.234,5", "seribu dua ratus tiga puluh empat koma lima"},
        {kCardinalLocal, "12.345.678",
         "dua belas juta tiga ratus empat puluh lima ribu enam ratus tujuh puluh delapan"},
        {kCardinalLocal, "1,5", "satu koma lima"},
        {kCardinalLocal, "1,000", "satu koma nol nol nol"},
        {kCardinalLocal, "-2,75", "minus dua koma tujuh lima"},
        {kCardinalQuantity, "1945", "seribu sembilan ratus empat puluh lima"},
        {kCardinalQuantityLocal, "1.000", "satu koma nol nol nol"},
        {kYear, "1945", "seribu sembilan ratus empat puluh lima"},
        {kDigits, "2024", "dua nol dua empat"},
        {kDigits, "12-34", "satu dua tiga empat"},
        {kDigits, "3.14", "tiga satu empat"},
        {kDigits, "0", "nol"},
        {kVerbatim, "12,5", "12,5"},
    });
}

// The prefix is joined to the first word and the rest is left alone, so 21 is "kedua puluh satu".
// One is the exception, "pertama", and is found by value: "01" and "-1" give it too. The sign is
// dropped here, unlike in the cardinals. A number read digit by digit gets no prefix.
TEST(IndonesianConverterTest, OrdinalsTakeThePrefixKe) {
    // Whatever follows the decimal mark is cut off before the check, so "1.5a" is "pertama"
    // although the same text is refused as a cardinal. The local mode cuts at the comma instead:
    // "2,5" gives "kedua", while in the plain mode the comma of "2,000" is grouping and the value
    // is two thousand.
    ExpectReadings<Num2WordsConverterIdID>({
        {kOrdinal, "1", "pertama"},
        {kOrdinal, "01", "pertama"},
        {kOrdinal, "-1", "pertama"},
        {kOrdinal, "1.5", "pertama"},
        {kOrdinal, "1.5a", "pertama"},
        {kOrdinal, "2", "kedua"},
        {kOrdinal, "0", "kenol"},
        {kOrdinal, "10", "kesepuluh"},
        {kOrdinal, "11", "kesebelas"},
        {kOrdinal, "21", "kedua puluh satu"},
        {kOrdinal, "100", "keseratus"},
        {kOrdinal, "1000", "keseribu"},
        {kOrdinal, "-3", "ketiga"},
        {kOrdinal, "2,000", "kedua ribu"},
        {kOrdinal, "1000000000000000000000000000000000000",
         "satu nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol "
         "nol nol nol nol nol nol nol nol nol nol nol nol nol nol nol"},
        {kOrdinalLocal, "1.000", "keseribu"},
        {kOrdinalLocal, "2,5", "kedua"},
    });
}

// A cardinal is checked to its last character, decimals included, so "12a" and "1.5a" fail, as do
// a second decimal mark, a plus sign and a leading blank. The longest row has thirty-six digits
// and a letter: its length must not lead it past the check into the digit-by-digit reading.
// kDigits skips other characters and fails just when no digit is found, with kOutOfRange.
TEST(IndonesianConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterIdID>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "12a", Error::kInvalidArgument},
        {kCardinal, "1.2.3", Error::kInvalidArgument},
        {kCardinal, "1.5a", Error::kInvalidArgument},
        {kCardinal, "+5", Error::kInvalidArgument},
        {kCardinal, " 5", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "123456789012345678901234567890123456a", Error::kInvalidArgument},
        {kCardinalLocal, "1,2,3", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// Fractions: "per" joined to the denominator, a numerator of one as "se"; one half is setengah.
TEST(IndonesianConverterTest, ReadsFractions) {
    // The denominator is the cardinal with "per" in front, and a numerator of one shrinks to "se"
    // before it: 1/10 is "se", "per" and "sepuluh" in one word, "sepersepuluh". The special word
    // "setengah" belongs to 1/2 alone, so 3/2 is the regular "tiga perdua". With a denominator of
    // several words just the first is joined, as in "perdua belas".
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"2", "3", "dua pertiga"},
        {"1", "3", "sepertiga"},
        {"1", "2", "setengah"},
        {"1", "4", "seperempat"},
        {"3", "4", "tiga perempat"},
        {"5", "8", "lima perdelapan"},
        {"1", "10", "sepersepuluh"},
        {"1", "100", "seperseratus"},
        {"7", "12", "tujuh perdua belas"},
        {"3", "2", "tiga perdua"},
        {"-2", "3", "minus dua pertiga"},
        {"11", "1000", "sebelas perseribu"},
    };
    num2words::Num2WordsConverterIdID converter;
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    // Zero is recognised by value, so a denominator written with two zeros is refused like "0".
    EXPECT_THROW(converter.to_fraction("1", "00", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
    // The numerator is checked as a whole: a digit at its start is not enough.
    EXPECT_THROW(converter.to_fraction("1x", "2", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("", "2", ""), num2words::NotANumber);
}

// A number in the digits of another script (Thai, Arabic-Indic, Extended Arabic-Indic) is read by
// their values, as the language reads the number.
TEST(IndonesianConverterTest, ReadsDigitsOfOtherScriptsByTheirValue) {
    // The first row passes nine bytes for a number of three digits, so one digit takes several
    // bytes. A check that looks at single bytes for "0" to "9" would find no digit here; the
    // digits have to be converted before the usual reading starts. The rows cover both the plain
    // and the local cardinal.
    ExpectReadings<Num2WordsConverterIdID>({
        {kCardinal, "\xE0\xB9\x92\xE0\xB9\x95\xE0\xB9\x96", "dua ratus lima puluh enam"},
        {kCardinalLocal, "\xD9\xA2\xD9\xA5\xD9\xA6", "dua ratus lima puluh enam"},
        {kCardinalLocal, "\xDB\xB1\xDB\xB0", "sepuluh"},
    });
}

}  // namespace

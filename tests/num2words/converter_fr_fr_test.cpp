/*
 * Checks how numbers given as text are read in French: cardinals, ordinals, digit strings taken in
 * pairs, and fractions, together with the inputs that must raise an error. The readings go through
 * the shared table helpers as rows of mode, input and expected result, and fractions call the
 * converter directly because they need two numbers. Dots and blanks group thousands and the comma
 * starts the decimals. Spelling depends on position, so many rows differ just in what follows a
 * word.
 */
#include "num2words/converter_fr_fr.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterFrFR;

// Dots are removed wherever they stand, so "12.5" is read as 125. The first comma splits the text,
// and later characters that are not digits are skipped: "1,2,3" gives "un virgule deux trois". A
// bare final comma adds nothing, but "12,x" still gets its "virgule". Leading zeros vanish in
// "007", and "-0" keeps its sign.
TEST(FrenchConverterTest, ReadsCardinals) {
    // Hyphens depend on the hundreds: after a single "cent" the rest is joined, as in
    // "cent-vingt-et-un", but after "deux cent" it follows a blank. The link "et" appears in 21,
    // 61 and 71, not in 81 or 91. "mille" takes no "un", even after a million, whereas "million"
    // and "milliard" do. Numbers are read as a whole up to the milliards; the thirteen digits of
    // 1000000000000 are read one by one.
    ExpectReadings<Num2WordsConverterFrFR>({
        {kCardinal, "0", "zéro"},
        {kCardinal, "1", "un"},
        {kCardinal, "16", "seize"},
        {kCardinal, "17", "dix-sept"},
        {kCardinal, "21", "vingt-et-un"},
        {kCardinal, "61", "soixante-et-un"},
        {kCardinal, "70", "soixante-dix"},
        {kCardinal, "71", "soixante-et-onze"},
        {kCardinal, "77", "soixante-dix-sept"},
        {kCardinal, "80", "quatre-vingts"},
        {kCardinal, "81", "quatre-vingt-un"},
        {kCardinal, "91", "quatre-vingt-onze"},
        {kCardinal, "99", "quatre-vingt-dix-neuf"},
        {kCardinal, "100", "cent"},
        {kCardinal, "101", "cent-un"},
        {kCardinal, "121", "cent-vingt-et-un"},
        {kCardinal, "180", "cent-quatre-vingts"},
        {kCardinal, "200", "deux cents"},
        // "cents" and "vingts" keep their s only at the end and before million(s) and milliard(s).
        {kCardinal, "234", "deux cent trente-quatre"},
        {kCardinal, "280", "deux cent quatre-vingts"},
        {kCardinal, "999", "neuf cent quatre-vingt-dix-neuf"},
        {kCardinal, "80000", "quatre-vingt mille"},
        {kCardinal, "200000", "deux cent mille"},
        {kCardinal, "200000000", "deux cents millions"},
        {kCardinal, "80000000000", "quatre-vingts milliards"},
        {kCardinal, "1000", "mille"},
        {kCardinal, "1001", "mille un"},
        {kCardinal, "1999", "mille neuf cent quatre-vingt-dix-neuf"},
        {kCardinal, "2000", "deux mille"},
        {kCardinal, "21000", "vingt-et-un mille"},
        {kCardinal, "1000000", "un million"},
        {kCardinal, "1000001", "un million un"},
        {kCardinal, "1001000", "un million mille"},
        {kCardinal, "2000000", "deux millions"},
        {kCardinal, "2500000", "deux millions cinq cent mille"},
        {kCardinal, "1000000000", "un milliard"},
        {kCardinal, "2000000000", "deux milliards"},
        {kCardinal, "1234567890",
         "un milliard deux cent trente-quatre millions cinq cent soixante-sept mille huit cent "
         "quatre-vingt-dix"},
        {kCardinal, "1000000000000",
         "un zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro"},
        {kCardinal, "1.234", "mille deux cent trente-quatre"},
        {kCardinal, "12.5", "cent-vingt-cinq"},
        {kCardinal, "3,14", "trois virgule un quatre"},
        {kCardinal, "0,5", "zéro virgule cinq"},
        {kCardinal, "21,07", "vingt-et-un virgule zéro sept"},
        {kCardinal, "12,", "douze"},
        {kCardinal, "12,x", "douze virgule"},
        {kCardinal, "1,2,3", "un virgule deux trois"},
        {kCardinal, "-5", "moins cinq"},
        {kCardinal, "-0", "moins zéro"},
        {kCardinal, "007", "sept"},
        {kCardinal, "0000", "zéro"},
        // Thousands grouped by blanks, as French writes them.
        {kCardinal, "10 000", "dix mille"},
        {kCardinal, "123 456", "cent-vingt-trois mille quatre cent cinquante-six"},
        {kCardinal, "1 000 000,5", "un million virgule cinq"},
        {kCardinalQuantity, "200", "deux cents"},
        {kYear, "1999", "mille neuf cent quatre-vingt-dix-neuf"},
        {kDigits, "10", "un zéro"},
        {kDigits, "06.12", "zéro six un deux"},
        {kDigits, "abc", ""},
        {kDigits, "", ""},
        {kVerbatim, "1,5", "1,5"},
    });
}

// The ending goes on the last word of the cardinal, which is first adapted: "quatre" and "onze"
// lose their e, "cinq" gains a u, "neuf" turns its f into v, and the plural s of "quatre-vingts"
// and "deux cents" goes. "premier" is used when the whole number is one, so 21 and 1000001 end in
// "unième". Decimals are cut off first, which makes "1,5" "premier".
TEST(FrenchConverterTest, ReadsOrdinals) {
    ExpectReadings<Num2WordsConverterFrFR>({
        {kOrdinal, "1", "premier"},
        {kOrdinal, "-1", "moins premier"},
        {kOrdinal, "2", "deuxième"},
        {kOrdinal, "4", "quatrième"},
        {kOrdinal, "5", "cinquième"},
        {kOrdinal, "9", "neuvième"},
        {kOrdinal, "11", "onzième"},
        {kOrdinal, "19", "dix-neuvième"},
        {kOrdinal, "21", "vingt-et-unième"},
        {kOrdinal, "25", "vingt-cinquième"},
        {kOrdinal, "29", "vingt-neuvième"},
        {kOrdinal, "80", "quatre-vingtième"},
        {kOrdinal, "100", "centième"},
        {kOrdinal, "200", "deux centième"},
        {kOrdinal, "1000", "millième"},
        {kOrdinal, "2000", "deux millième"},
        // One million or milliard has no "un" before the ending, as one thousand.
        {kOrdinal, "1000000", "millionième"},
        {kOrdinal, "1000000000", "milliardième"},
        {kOrdinal, "1000001", "un million unième"},
        {kOrdinal, "2000000", "deux millionième"},
        {kOrdinal, "2000000000", "deux milliardième"},
        {kOrdinal, "0", "zéroième"},
        {kOrdinal, "3,14", "troisième"},
        {kOrdinal, "1,5", "premier"},
        {kOrdinal, "1000000000000",
         "un zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro zéro"},
        {kOrdinalLocal, "2", "deuxième"},
    });
}

// Here the text is a string of digits, such as a telephone number, so zeros count. Up to three
// digits are read as one number after any leading zeros: "012" is "zéro douze". Longer strings are
// cut into pairs from the right, so "12345" becomes 1, 23, 45 and "1000" becomes 10, 00. A pair
// that starts with zero is read digit by digit. Dots between the digits turn pairing off, and a
// minus sign is not spoken.
TEST(FrenchConverterTest, LocalCardinalReadsDigitStringsInPairs) {
    ExpectReadings<Num2WordsConverterFrFR>({
        {kCardinalLocal, "7", "sept"},
        {kCardinalLocal, "07", "zéro sept"},
        {kCardinalLocal, "42", "quarante-deux"},
        {kCardinalLocal, "007", "zéro zéro sept"},
        {kCardinalLocal, "012", "zéro douze"},
        {kCardinalLocal, "123", "cent-vingt-trois"},
        {kCardinalLocal, "1000", "dix zéro zéro"},
        {kCardinalLocal, "12345", "un vingt-trois quarante-cinq"},
        {kCardinalLocal, "0612345678",
         "zéro six douze trente-quatre cinquante-six soixante-dix-huit"},
        {kCardinalLocal, "", ""},
        {kCardinalLocal, "06.12.34", "zéro six un deux trois quatre"},
        {kCardinalLocal, "-5", "cinq"},
        {kCardinalQuantityLocal, "200", "deux cents"},
    });
}

// These inputs have no readable whole part. Blanks are accepted as grouping between digits, as in
// "10 000", but not before a sign, so " -5" is refused. Text after the comma raises no error in
// French: "12,x" is among the readings above, not here.
TEST(FrenchConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterFrFR>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, " -5", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "-", Error::kInvalidArgument},
        {kOrdinal, ",5", Error::kInvalidArgument},
    });
}

TEST(FrenchConverterTest, FractionsNameTheDenominator) {
    Num2WordsConverterFrFR converter;
    // Denominators 2, 3 and 4 have words of their own and the others use the ordinal, with an s
    // when the numerator is more than one. "tiers" already ends in s and stays as it is: 1/3 and
    // 2/3 share the word. Zero takes the singular, "zéro quart", and the denominator one is read
    // as a division, "cinq sur un".
    const struct {
        const char* numerator;
        const char* denominator;
        const char* words;
    } cases[] = {
        {"1", "2", "un demi"},
        {"3", "2", "trois demis"},
        {"1", "3", "un tiers"},
        {"2", "3", "deux tiers"},
        {"1", "4", "un quart"},
        {"3", "4", "trois quarts"},
        {"1", "5", "un cinquième"},
        {"3", "8", "trois huitièmes"},
        {"9", "10", "neuf dixièmes"},
        {"21", "100", "vingt-et-un centièmes"},
        {"1", "1000", "un millième"},
        {"1", "21", "un vingt-et-unième"},
        {"0", "4", "zéro quart"},
        {"-1", "4", "moins un quart"},
        {"5", "1", "cinq sur un"},
    };
    // One converter serves all rows, so a reading that left something behind in it would show up
    // in a later row.
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // The first row names std::tuple, from which the type of the list is deduced, so the later
    // rows can be bare braces. They cover a zero denominator, a numerator that is no number or has
    // decimals, and the form "f", which Spanish fractions accept but French ones do not.
    for (const auto& [numerator, denominator, form] :
         {std::tuple{"1", "0", ""}, {"a", "3", ""}, {"1", "", ""}, {"1", "3", "f"},
          {"1,5", "3", ""}}) {
        EXPECT_THROW(converter.to_fraction(numerator, denominator, form), num2words::NotANumber)
            << numerator << "/" << denominator << " " << form;
    }
}

}  // namespace

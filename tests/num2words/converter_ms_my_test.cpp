/*
 * Verifies Malay readings of cardinals, ordinals, digits and fractions, together with the inputs
 * that must be refused. The notation is fixed throughout: a comma only groups digits and a point
 * starts the fraction, also in the local readings. Table rows go through a shared helper, while
 * fractions, which need two numbers and a form, call the converter directly. A last table checks
 * that digits of other scripts lead to the same words as ordinary ones.
 */
#include "num2words/converter_ms_my.h"

#include <gtest/gtest.h>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterMsMY;

// Cardinals are built from groups of three digits: "1234567890" splits into 1, 234, 567 and 890,
// which take bilion, juta, ribu and no scale word. Fifteen digits fill the highest group, trilion,
// and a sixteenth switches to single digits.
TEST(MalayConverterTest, ReadsCardinalsUpToTrilion) {
    // The prefix "se" stands for one in sepuluh, sebelas, seratus and seribu, but not before juta
    // and above. A thousand after a higher group is "satu ribu", as "1001000" shows, so seribu is
    // right only at the head of the number. Zeros after the point are all spoken: "1.000" is one
    // with three times kosong, whereas "1,000" is seribu.
    ExpectReadings<Num2WordsConverterMsMY>({
        {kCardinal, "0", "kosong"},
        {kCardinal, "00", "kosong"},
        {kCardinal, "-5", "negatif lima"},
        {kCardinal, "-0.5", "negatif kosong perpuluhan lima"},
        {kCardinal, "8", "lapan"},
        {kCardinal, "18", "lapan belas"},
        {kCardinal, "80", "lapan puluh"},
        {kCardinal, "88", "lapan puluh lapan"},
        {kCardinal, "800", "lapan ratus"},
        {kCardinal, "10", "sepuluh"},
        {kCardinal, "11", "sebelas"},
        {kCardinal, "12", "dua belas"},
        {kCardinal, "21", "dua puluh satu"},
        {kCardinal, "100", "seratus"},
        {kCardinal, "111", "seratus sebelas"},
        {kCardinal, "1000", "seribu"},
        {kCardinal, "1008", "seribu lapan"},
        {kCardinal, "2024", "dua ribu dua puluh empat"},
        {kCardinal, "10000", "sepuluh ribu"},
        {kCardinal, "100000", "seratus ribu"},
        {kCardinal, "1000000", "satu juta"},
        {kCardinal, "1001000", "satu juta satu ribu"},
        {kCardinal, "1000000000", "satu bilion"},
        {kCardinal, "1000000000000", "satu trilion"},
        {kCardinal, "1234567890",
         "satu bilion dua ratus tiga puluh empat juta lima ratus enam puluh tujuh ribu lapan "
         "ratus sembilan puluh"},
        {kCardinal, "123456789012345",
         "seratus dua puluh tiga trilion empat ratus lima puluh enam bilion tujuh ratus lapan "
         "puluh sembilan juta dua belas ribu tiga ratus empat puluh lima"},
        {kCardinal, "999999999999999",
         "sembilan ratus sembilan puluh sembilan trilion sembilan ratus sembilan puluh sembilan "
         "bilion sembilan ratus sembilan puluh sembilan juta sembilan ratus sembilan puluh "
         "sembilan ribu sembilan ratus sembilan puluh sembilan"},
        // Sixteen digits and more are read digit by digit, the fraction after its point.
        {kCardinal, "1234567890123456",
         "satu dua tiga empat lima enam tujuh lapan sembilan kosong satu dua tiga empat lima "
         "enam"},
        {kCardinal, "-1234567890123456.5",
         "negatif satu dua tiga empat lima enam tujuh lapan sembilan kosong satu dua tiga empat "
         "lima enam perpuluhan lima"},
        {kCardinal, "1000000000000000",
         "satu kosong kosong kosong kosong kosong kosong kosong kosong kosong kosong kosong "
         "kosong kosong kosong kosong"},
        {kCardinal, "1,234.5", "seribu dua ratus tiga puluh empat perpuluhan lima"},
        {kCardinal, "3.14", "tiga perpuluhan satu empat"},
        {kCardinal, "0.05", "kosong perpuluhan kosong lima"},
        {kCardinal, "1,000", "seribu"},
        {kCardinal, "1.000", "satu perpuluhan kosong kosong kosong"},
        // There is no second notation: the local cardinal is the cardinal.
        {kCardinalLocal, "1.000", "satu perpuluhan kosong kosong kosong"},
        {kCardinalLocal, "1,5", "lima belas"},
        {kCardinalQuantity, "1945", "seribu sembilan ratus empat puluh lima"},
        {kCardinalQuantityLocal, "1,5", "lima belas"},
        {kYear, "1945", "seribu sembilan ratus empat puluh lima"},
        {kVerbatim, "12,5", "12,5"},
    });
}

// An ordinal joins "ke" to the first word of the cardinal and leaves the others alone: 21 is
// "kedua puluh satu". One is irregular, pertama.
TEST(MalayConverterTest, OrdinalsAndDigits) {
    // The fraction is dropped before the ordinal is chosen, so "1.000" is pertama, while the comma
    // in "2,5" only groups and yields the ordinal of 25. A sixteen-digit number gets no "ke",
    // because it is read as single digits. The digit readings pass over the point: "8.08" gives
    // three words.
    ExpectReadings<Num2WordsConverterMsMY>({
        {kOrdinal, "1", "pertama"},
        {kOrdinal, "-1", "pertama"},
        {kOrdinal, "1.000", "pertama"},
        {kOrdinal, "2", "kedua"},
        {kOrdinal, "8", "kelapan"},
        {kOrdinal, "0", "kekosong"},
        {kOrdinal, "11", "kesebelas"},
        {kOrdinal, "21", "kedua puluh satu"},
        {kOrdinal, "1000", "keseribu"},
        {kOrdinal, "123456789012345",
         "keseratus dua puluh tiga trilion empat ratus lima puluh enam bilion tujuh ratus lapan "
         "puluh sembilan juta dua belas ribu tiga ratus empat puluh lima"},
        {kOrdinal, "1234567890123456",
         "satu dua tiga empat lima enam tujuh lapan sembilan kosong satu dua tiga empat lima "
         "enam"},
        {kOrdinalLocal, "2,5", "kedua puluh lima"},
        {kDigits, "2024", "dua kosong dua empat"},
        {kDigits, "8.08", "lapan kosong lapan"},
        {kDigitsLocal, "8.08", "lapan kosong lapan"},
    });
}

// Two error kinds are kept apart: cardinals and ordinals report an invalid argument, and a digit
// reading that finds no digit reports out of range.
TEST(MalayConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    // A cardinal must be readable to its end: "12a" and "1.2.3" fail although both start with good
    // digits. An empty text appears twice on purpose of contrast, with a different error for
    // kCardinal and kDigits.
    ExpectFailures<Num2WordsConverterMsMY>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "12a", Error::kInvalidArgument},
        {kCardinal, "1.2.3", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kOrdinal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// Fractions: "per" joined to the denominator, a numerator of one as "satu"; one half is setengah.
TEST(MalayConverterTest, ReadsFractions) {
    // The denominator keeps its own cardinal, so 10 gives "per" plus sepuluh, persepuluh. Setengah
    // replaces the whole phrase for 1/2, numerator included; 1/3 and 1/4 keep satu. A negative
    // numerator puts negatif in front.
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"2", "3", "dua pertiga"},
        {"1", "3", "satu pertiga"},
        {"1", "2", "setengah"},
        {"1", "4", "satu perempat"},
        {"3", "4", "tiga perempat"},
        {"5", "8", "lima perlapan"},
        {"-1", "5", "negatif satu perlima"},
        {"9", "10", "sembilan persepuluh"},
    };
    // One converter serves all the rows and the refusals after them, so a fraction must not depend
    // on what the object read before.
    num2words::Num2WordsConverterMsMY converter;
    for (const auto& c : cases) {
        // Both numbers are streamed on failure, since neither alone identifies the row.
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // A zero denominator has no reading, even though zero itself is kosong.
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    // 1/2 reads as setengah with an empty form, so only the form "gen" can be what is refused.
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
    // The sign is accepted on the numerator only; "-1" over "5" reads, but a negative denominator
    // throws.
    EXPECT_THROW(converter.to_fraction("1", "-2", ""), num2words::NotANumber);
}

// A number in the digits of another script (Thai, Arabic-Indic, Extended Arabic-Indic) is read by
// their values, as the language reads the number.
TEST(MalayConverterTest, ReadsDigitsOfOtherScriptsByTheirValue) {
    // Each digit here takes several UTF-8 bytes, three in the first row and two in the others.
    // Length must therefore be counted in digits: the nine bytes of the first row and the six of
    // the second both make the three-digit number 256.
    ExpectReadings<Num2WordsConverterMsMY>({
        {kCardinal, "\xE0\xB9\x92\xE0\xB9\x95\xE0\xB9\x96", "dua ratus lima puluh enam"},
        {kCardinal, "\xD9\xA2\xD9\xA5\xD9\xA6", "dua ratus lima puluh enam"},
        {kCardinal, "\xDB\xB1\xDB\xB0", "sepuluh"},
    });
}

}  // namespace

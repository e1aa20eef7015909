/*
 * Checks how numbers given as text are read in Italian, where the words below a million are
 * largely written together and change where they meet. Cardinals, ordinals and errors go through
 * the shared table helpers as rows of mode, input and expected outcome; fractions call the
 * converter directly. Dots group thousands and the comma starts the decimals. For ordinals the
 * local mode means the plural, while for cardinals it gives the same words as the plain mode.
 */
#include "num2words/converter_it_it.h"

#include <gtest/gtest.h>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterItIT;

// Joining drops the last vowel of the tens before "uno" and "otto": "venti" gives "ventuno" and
// "ventotto". "cento" keeps its vowel, hence "centootto" and "centoottanta". A "tre" that ends a
// longer word takes an accent, as in "ventitré", but loses it once something follows in the same
// word: 23000 is "ventitremila". The accent therefore depends on the finished word, not on the
// digit.
TEST(ItalianConverterTest, ReadsCardinalsWrittenTogether) {
    // One thousand is "mille" and several are "mila". What follows the thousands is not always
    // joined to them: 200500 is one word, while 250500 has a blank after "mila". Millions and
    // above are separate nouns with a plural, "un milione" but "due milioni". From sixteen digits
    // on, the whole part is read digit by digit, and decimals still follow after "virgola".
    ExpectReadings<Num2WordsConverterItIT>({
        {kCardinal, "0", "zero"},
        {kCardinal, "3", "tre"},
        {kCardinal, "11", "undici"},
        {kCardinal, "20", "venti"},
        {kCardinal, "21", "ventuno"},
        {kCardinal, "23", "ventitré"},
        {kCardinal, "28", "ventotto"},
        {kCardinal, "33", "trentatré"},
        {kCardinal, "88", "ottantotto"},
        {kCardinal, "99", "novantanove"},
        {kCardinal, "100", "cento"},
        {kCardinal, "101", "centouno"},
        {kCardinal, "103", "centotré"},
        {kCardinal, "108", "centootto"},
        {kCardinal, "180", "centoottanta"},
        {kCardinal, "200", "duecento"},
        {kCardinal, "203", "duecentotré"},
        {kCardinal, "999", "novecentonovantanove"},
        {kCardinal, "1000", "mille"},
        {kCardinal, "1001", "milleuno"},
        {kCardinal, "1003", "milletré"},
        {kCardinal, "1500", "millecinquecento"},
        {kCardinal, "2000", "duemila"},
        {kCardinal, "2500", "duemilacinquecento"},
        {kCardinal, "3000", "tremila"},
        {kCardinal, "21000", "ventunomila"},
        {kCardinal, "23000", "ventitremila"},
        {kCardinal, "100000", "centomila"},
        {kCardinal, "200500", "duecentomilacinquecento"},
        {kCardinal, "250500", "duecentocinquantamila cinquecento"},
        {kCardinal, "999999", "novecentonovantanovemila novecentonovantanove"},
        {kCardinal, "1000000", "un milione"},
        {kCardinal, "1000001", "un milione uno"},
        // "tre" alone keeps its plain form; a longer word ending in it takes the accent wherever
        // it stands.
        {kCardinal, "1000003", "un milione tre"},
        {kCardinal, "23000000", "ventitré milioni"},
        {kCardinal, "23,5", "ventitré virgola cinque"},
        {kCardinal, "-3", "meno tre"},
        {kCardinal, "-23", "meno ventitré"},
        {kCardinal, "2000000", "due milioni"},
        {kCardinal, "2500000", "due milioni cinquecentomila"},
        {kCardinal, "1000000000", "un miliardo"},
        {kCardinal, "2000000000", "due miliardi"},
        {kCardinal, "1234567890",
         "un miliardo duecentotrentaquattro milioni cinquecentosessantasettemila ottocentonovanta"},
        {kCardinal, "1000000000000", "un bilione"},
        {kCardinal, "2000000000000", "due bilioni"},
        {kCardinal, "123456789012345",
         "centoventitré bilioni quattrocentocinquantasei miliardi settecentoottantanove milioni "
         "dodicimilatrecentoquarantacinque"},
        {kCardinal, "1000000000000000",
         "uno zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero"},
        {kCardinal, "1000000000000000,5",
         "uno zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero virgola "
         "cinque"},
        {kCardinal, "1.234", "milleduecentotrentaquattro"},
        {kCardinal, "1.000.000", "un milione"},
        {kCardinal, "3,14", "tre virgola uno quattro"},
        {kCardinal, "0,5", "zero virgola cinque"},
        {kCardinal, "100,01", "cento virgola zero uno"},
        {kCardinal, "12,", "dodici"},
        {kCardinal, "-1", "meno uno"},
        {kCardinal, "-0", "meno zero"},
        {kCardinal, "007", "sette"},
        {kCardinal, "0000", "zero"},
        {kCardinalLocal, "1999", "millenovecentonovantanove"},
        {kYear, "1999", "millenovecentonovantanove"},
        {kDigits, "10", "uno zero"},
        {kDigits, "06.12", "zero sei uno due"},
        {kVerbatim, "1,5", "1,5"},
    });
}

// One, three, eight and ten have ordinals of their own, used when they are the whole number.
// Elsewhere the ending "esimo" replaces the last vowel of the cardinal, as in "undicesimo", while
// "tre" and "sei" keep theirs: "ventitreesimo" without the accent, and "ventiseiesimo". So 1000001
// ends in "unesimo", not "primo", and 1000003 in "treesimo".
TEST(ItalianConverterTest, ReadsOrdinalsAndTheirPlural) {
    // Several thousands go from "mila" to "millesimo", as in "duemillesimo". Decimals are cut off
    // first, so "3,14" is "terzo", and the minus sign is kept as "meno". The local rows change
    // just the final vowel, from "primo" to "primi", and a number read digit by digit is the same
    // in both modes.
    ExpectReadings<Num2WordsConverterItIT>({
        {kOrdinal, "0", "zeresimo"},
        {kOrdinal, "1", "primo"},
        {kOrdinal, "3", "terzo"},
        {kOrdinal, "8", "ottavo"},
        {kOrdinal, "10", "decimo"},
        {kOrdinal, "-10", "meno decimo"},
        {kOrdinal, "11", "undicesimo"},
        {kOrdinal, "16", "sedicesimo"},
        {kOrdinal, "20", "ventesimo"},
        {kOrdinal, "21", "ventunesimo"},
        {kOrdinal, "23", "ventitreesimo"},
        {kOrdinal, "-23", "meno ventitreesimo"},
        {kOrdinal, "26", "ventiseiesimo"},
        {kOrdinal, "28", "ventottesimo"},
        {kOrdinal, "100", "centesimo"},
        {kOrdinal, "106", "centoseiesimo"},
        {kOrdinal, "1000", "millesimo"},
        {kOrdinal, "2000", "duemillesimo"},
        // One million has no "un" before the ending, as one thousand.
        {kOrdinal, "1000000", "milionesimo"},
        {kOrdinal, "1000000000", "miliardesimo"},
        {kOrdinal, "1000000000000", "bilionesimo"},
        {kOrdinal, "1000001", "un milione unesimo"},
        {kOrdinal, "2000000", "due milionesimo"},
        {kOrdinal, "1000003", "un milione treesimo"},
        {kOrdinal, "1,5", "primo"},
        {kOrdinal, "3,14", "terzo"},
        {kOrdinal, "", ""},
        {kOrdinal, "-", "meno "},
        // Sixteen digits and more are read digit by digit, with no ending.
        {kOrdinal, "1000000000000001",
         "uno zero zero zero zero zero zero zero zero zero zero zero zero zero zero uno"},
        {kOrdinalLocal, "1", "primi"},
        {kOrdinalLocal, "3", "terzi"},
        {kOrdinalLocal, "23", "ventitreesimi"},
        {kOrdinalLocal, "1000", "millesimi"},
        {kOrdinalLocal, "-", "meno "},
        {kOrdinalLocal, "1000000000000001",
         "uno zero zero zero zero zero zero zero zero zero zero zero zero zero zero uno"},
    });
}

// A missing or unreadable whole part gives kInvalidArgument. In "1,abc" the whole part can be read
// and the decimals hold no digit, which gives kOutOfRange; "12," with nothing after its comma is a
// valid reading instead. Text without digits is kOutOfRange for kDigits but kInvalidArgument for
// cardinals and ordinals, so callers can tell the two apart.
TEST(ItalianConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterItIT>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, " -5", Error::kInvalidArgument},
        {kCardinal, "1,abc", Error::kOutOfRange},
        {kOrdinal, "abc", Error::kInvalidArgument},
        {kOrdinal, "a", Error::kInvalidArgument},
        {kOrdinal, "--5", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// A fraction: the numerator counts the parts that the denominator names, in the plural after
// more than one.
TEST(ItalianConverterTest, ReadsFractions) {
    struct Case {
        // Kept as text because the sign belongs to it: "-1" over "3" is read "meno un terzo".
        const char* numerator;
        const char* denominator;
        const char* form;
        const char* words;
    };
    // Apart from "mezzo" for two, the denominator is the ordinal, and its last vowel becomes "i"
    // after a numerator above one: 3/20 is "tre ventesimi", but 1/100 is "un centesimo". A
    // numerator of one is "un", not the "uno" of plain counting.
    const Case cases[] = {
        {"1", "2", "", "un mezzo"},
        {"2", "3", "", "due terzi"},
        {"3", "4", "", "tre quarti"},
        {"1", "5", "", "un quinto"},
        {"3", "20", "", "tre ventesimi"},
        {"1", "100", "", "un centesimo"},
        {"-1", "3", "", "meno un terzo"},
    };
    for (const Case& c : cases) {
        // A new converter for each row keeps the rows independent of their order.
        Num2WordsConverterItIT converter;
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    Num2WordsConverterItIT converter;
    // A form name that the converter does not know is refused, not ignored, although the numbers
    // themselves could be read.
    EXPECT_THROW(converter.to_fraction("1", "3", "gen"), num2words::NotANumber);
    // Decimals in the denominator raise the error as well: unlike an ordinal, a fraction does not
    // cut them off.
    EXPECT_THROW(converter.to_fraction("1", "1,5", ""), num2words::NotANumber);
}

}  // namespace

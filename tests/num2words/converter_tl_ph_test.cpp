/*
 * Checks the Filipino converter, where most of the difficulty lies in how words join: the linker
 * before a noun or scale word, and "'t" between the parts of a number. The first tables run
 * through ExpectReadings by kind of reading, and a table of numerals then puts each value through
 * the cardinal, quantity and ordinal methods. The later tests call to_cardinal_form,
 * to_ordinal_form and to_fraction directly, with "linked" as the one form they accept besides the
 * empty form of a fraction. Refusals are checked beside them.
 */
#include "num2words/converter_tl_ph.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterTlPH;

TEST(FilipinoConverterTest, ReadsCardinalsJoinedByTheLinker) {
    // After a vowel the linker is "ng" ("isang libo"), a final n turns into it ("daang libo"), and
    // after another consonant it is a separate "na", which also changes "daan" to "raan" in 400.
    // Between parts "'t" is added to a vowel and takes the place of a final n: 101 is "isang daa't
    // isa" and 1000001 "isang milyo't isa". Commas are dropped and the point is "punto", so ",5"
    // is plain five. Sixteen digits are named one by one.
    ExpectReadings<Num2WordsConverterTlPH>({
        {kCardinal, "0", "sero"},
        {kCardinal, "007", "pito"},
        {kCardinal, "-0", "minus sero"},
        {kCardinal, "-5", "minus lima"},
        {kCardinal, "10", "sampu"},
        {kCardinal, "11", "labing-isa"},
        {kCardinal, "14", "labing-apat"},
        {kCardinal, "20", "dalawampu"},
        {kCardinal, "21", "dalawampu't isa"},
        {kCardinal, "99", "siyamnapu't siyam"},
        {kCardinal, "100", "isang daan"},
        {kCardinal, "101", "isang daa't isa"},
        {kCardinal, "111", "isang daa't labing-isa"},
        {kCardinal, "120", "isang daa't dalawampu"},
        {kCardinal, "400", "apat na raan"},
        {kCardinal, "401", "apat na raa't isa"},
        {kCardinal, "999", "siyam na raa't siyamnapu't siyam"},
        {kCardinal, "1000", "isang libo"},
        {kCardinal, "1001", "isang libo't isa"},
        {kCardinal, "1100", "isang libo't isang daan"},
        {kCardinal, "2024", "dalawang libo't dalawampu't apat"},
        {kCardinal, "10000", "sampung libo"},
        {kCardinal, "14000", "labing-apat na libo"},
        {kCardinal, "21000", "dalawampu't isang libo"},
        {kCardinal, "100000", "isang daang libo"},
        {kCardinal, "101000", "isang daa't isang libo"},
        {kCardinal, "1000000", "isang milyon"},
        {kCardinal, "1000001", "isang milyo't isa"},
        {kCardinal, "1001000", "isang milyo't isang libo"},
        {kCardinal, "1234567",
         "isang milyo't dalawang daa't tatlumpu't apat na libo't limang daa't animnapu't pito"},
        {kCardinal, "1000000000", "isang bilyon"},
        {kCardinal, "1000000000001", "isang trilyo't isa"},
        {kCardinal, "1000000001", "isang bilyo't isa"},
        {kCardinal, "1000000000000", "isang trilyon"},
        {kCardinal, "1,234.56", "isang libo't dalawang daa't tatlumpu't apat punto lima anim"},
        {kCardinal, "3.14", "tatlo punto isa apat"},
        {kCardinal, "0.05", "sero punto sero lima"},
        {kCardinal, "1.", "isa"},
        {kCardinal, ",5", "lima"},  // "," only groups digits
        {kCardinal, "1.2.3", "isa punto dalawa tatlo"},
        {kCardinal, "1000000000000000",
         "isa sero sero sero sero sero sero sero sero sero sero sero sero sero sero sero"},
        {kCardinal, "-1234567890123456",
         "minus isa dalawa tatlo apat lima anim pito walo siyam sero isa dalawa tatlo apat lima "
         "anim"},
        {kCardinalLocal, "2024", "dalawang libo't dalawampu't apat"},
        {kYear, "1898", "isang libo't walong daa't siyamnapu't walo"},
        {kVerbatim, "", ""},
        {kVerbatim, "12,5", "12,5"},
    });
}

TEST(FilipinoConverterTest, QuantityFormsOrdinalsAndDigits) {
    // The quantity form links just the last word: 21 becomes "dalawampu't isang" and 24 ends in
    // "apat na". It leaves out a fraction, so "2.5" is "dalawang", and zero stays unlinked. The
    // ordinal of 1 is "una" and the others put "ika" before the cardinal, again without sign or
    // fraction. A number of sixteen digits is named digit by digit in both kinds, with neither
    // linker nor prefix.
    ExpectReadings<Num2WordsConverterTlPH>({
        {kCardinalQuantity, "0", "sero"},
        {kCardinalQuantity, "1", "isang"},
        {kCardinalQuantity, "4", "apat na"},
        {kCardinalQuantity, "10", "sampung"},
        {kCardinalQuantity, "19", "labinsiyam na"},
        {kCardinalQuantity, "20", "dalawampung"},
        {kCardinalQuantity, "21", "dalawampu't isang"},
        {kCardinalQuantity, "24", "dalawampu't apat na"},
        {kCardinalQuantity, "100", "isang daang"},
        {kCardinalQuantity, "101", "isang daa't isang"},
        {kCardinalQuantity, "120", "isang daa't dalawampung"},
        {kCardinalQuantity, "1000", "isang libong"},
        {kCardinalQuantity, "1001", "isang libo't isang"},
        {kCardinalQuantity, "1000000", "isang milyong"},
        {kCardinalQuantity, "1000001", "isang milyo't isang"},
        {kCardinalQuantity, "1000000000", "isang bilyong"},
        {kCardinalQuantity, "1000000000000", "isang trilyong"},
        {kCardinalQuantity, "2.5", "dalawang"},
        {kCardinalQuantity, "-3", "minus tatlong"},
        {kCardinalQuantity, "1,000", "isang libong"},
        {kCardinalQuantity, "1000000000000000",
         "isa sero sero sero sero sero sero sero sero sero sero sero sero sero sero sero"},
        {kCardinalQuantityLocal, "2", "dalawang"},
        {kOrdinal, "1", "una"},
        {kOrdinal, "01", "una"},
        {kOrdinal, "-1", "una"},
        {kOrdinal, "1.5", "una"},
        {kOrdinal, "2", "ikalawa"},
        {kOrdinal, "3", "ikatlo"},
        {kOrdinal, "4", "ikaapat"},
        {kOrdinal, "0", "ikasero"},
        {kOrdinal, "11", "ikalabing-isa"},
        {kOrdinal, "21", "ikadalawampu't isa"},
        {kOrdinal, "100", "ikaisang daan"},
        {kOrdinal, "1,000", "ikaisang libo"},
        {kOrdinal, "1234567890123456",
         "isa dalawa tatlo apat lima anim pito walo siyam sero isa dalawa tatlo apat lima anim"},
        {kOrdinalLocal, "2", "ikalawa"},
        {kDigits, "2024", "dalawa sero dalawa apat"},
        {kDigits, "12-34", "isa dalawa tatlo apat"},
        {kDigits, "0.5", "sero lima"},
        {kDigitsLocal, "0.5", "sero lima"},
    });
}

// Standard numerals, linked forms and ordinals as grammars of Filipino list them.
TEST(FilipinoConverterTest, AgreesWithPublishedNumeralTables) {
    // One value with the three readings it must give, so a row shows the plain, linked and ordinal
    // forms side by side.
    struct Row {
        int value;
        const char* cardinal;
        // Expected from to_cardinal_quantity.
        const char* linked;  // before a noun
        // Expected from to_ordinal; the row for 1 is the one without "ika".
        const char* ordinal;
    };
    // The teens change their prefix with the sound that follows: "labing-" with a hyphen before a
    // vowel, "labin" before d, t, l and s, "labim" before p and "labing" before w. The tens end in
    // "mpu" after a vowel and in "napu" after a consonant, and the o of "tatlo", "pito" and "walo"
    // becomes u, as in "tatlumpu". The hundreds show "daan" after "ng" and "raan" after "na".
    const Row table[] = {
        {1, "isa", "isang", "una"},
        {2, "dalawa", "dalawang", "ikalawa"},
        {3, "tatlo", "tatlong", "ikatlo"},
        {4, "apat", "apat na", "ikaapat"},
        {5, "lima", "limang", "ikalima"},
        {6, "anim", "anim na", "ikaanim"},
        {7, "pito", "pitong", "ikapito"},
        {8, "walo", "walong", "ikawalo"},
        {9, "siyam", "siyam na", "ikasiyam"},
        {10, "sampu", "sampung", "ikasampu"},
        {11, "labing-isa", "labing-isang", "ikalabing-isa"},
        {12, "labindalawa", "labindalawang", "ikalabindalawa"},
        {13, "labintatlo", "labintatlong", "ikalabintatlo"},
        {15, "labinlima", "labinlimang", "ikalabinlima"},
        {16, "labing-anim", "labing-anim na", "ikalabing-anim"},
        {17, "labimpito", "labimpitong", "ikalabimpito"},
        {18, "labingwalo", "labingwalong", "ikalabingwalo"},
        {19, "labinsiyam", "labinsiyam na", "ikalabinsiyam"},
        {20, "dalawampu", "dalawampung", "ikadalawampu"},
        {30, "tatlumpu", "tatlumpung", "ikatatlumpu"},
        {40, "apatnapu", "apatnapung", "ikaapatnapu"},
        {50, "limampu", "limampung", "ikalimampu"},
        {60, "animnapu", "animnapung", "ikaanimnapu"},
        {70, "pitumpu", "pitumpung", "ikapitumpu"},
        {80, "walumpu", "walumpung", "ikawalumpu"},
        {90, "siyamnapu", "siyamnapung", "ikasiyamnapu"},
        {200, "dalawang daan", "dalawang daang", "ikadalawang daan"},
        {300, "tatlong daan", "tatlong daang", "ikatatlong daan"},
        {500, "limang daan", "limang daang", "ikalimang daan"},
        {600, "anim na raan", "anim na raang", "ikaanim na raan"},
        {700, "pitong daan", "pitong daang", "ikapitong daan"},
        {800, "walong daan", "walong daang", "ikawalong daan"},
        {900, "siyam na raan", "siyam na raang", "ikasiyam na raan"},
    };
    for (const Row& row : table) {
        // The methods take text, so the value is turned into plain decimal digits without grouping
        // commas.
        const std::string number = std::to_string(row.value);
        // Each call has a converter of its own, so the three readings of a row cannot influence
        // one another.
        EXPECT_EQ(Num2WordsConverterTlPH().to_cardinal(number), row.cardinal) << number;
        EXPECT_EQ(Num2WordsConverterTlPH().to_cardinal_quantity(number), row.linked) << number;
        EXPECT_EQ(Num2WordsConverterTlPH().to_ordinal(number), row.ordinal) << number;
    }
}

// The linked form before a noun: the linker joins the last word, a fraction and the hundreds too;
// the ordinal likewise. No other form is known.
TEST(FilipinoConverterTest, LinksTheCardinalAndTheOrdinalToTheNounAfterThem) {
    // A single converter serves the whole test, so its readings must not depend on the calls made
    // before.
    Num2WordsConverterTlPH converter;
    // Unlike the quantity kind, this form keeps the fraction and links its last digit: "2.5" is
    // "dalawa punto limang" here but "dalawang" there. Commas and the minus sign are handled as in
    // the plain cardinal.
    const std::pair<const char*, const char*> cardinals[] = {
        {"3", "tatlong"},
        {"4", "apat na"},
        {"6", "anim na"},
        {"10", "sampung"},
        {"21", "dalawampu't isang"},
        {"400", "apat na raang"},
        {"150", "isang daa't limampung"},
        {"1000", "isang libong"},
        {"2000000", "dalawang milyong"},
        {"2.5", "dalawa punto limang"},
        {"1,250", "isang libo't dalawang daa't limampung"},
        {"-2", "minus dalawang"},
    };
    for (const auto& [number, words] : cardinals) {
        EXPECT_EQ(converter.to_cardinal_form(number, "linked"), words) << number;
    }
    // The ordinal is built first and then linked by its last sound: "ikalawa" takes "ng",
    // "ikaapat" takes "na", and the irregular "una" becomes "unang".
    EXPECT_EQ(converter.to_ordinal_form("2", "linked"), "ikalawang");
    EXPECT_EQ(converter.to_ordinal_form("4", "linked"), "ikaapat na");
    EXPECT_EQ(converter.to_ordinal_form("1", "linked"), "unang");
    // The number is readable in this call and the next, so the refusal must come from the form. An
    // empty form is refused here, although to_fraction takes it as the plain reading.
    EXPECT_THROW(converter.to_cardinal_form("3", "gen"), num2words::NotANumber);
    EXPECT_THROW(converter.to_ordinal_form("3", ""), num2words::NotANumber);
    // The reverse case: the form is known and the number cannot be read.
    EXPECT_THROW(converter.to_cardinal_form("abc", "linked"), num2words::NotANumber);
}

TEST(FilipinoConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    // A whole part that cannot be read is kInvalidArgument, and that includes ".5", where nothing
    // stands before the point. "1.x" has a good whole but no digit in its fraction, which is
    // kOutOfRange, as is a digit reading that finds no digit. The long row with a final "a" shows
    // that the reading by single digits does not skip letters in the whole.
    ExpectFailures<Num2WordsConverterTlPH>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "1.x", Error::kOutOfRange},
        // A sign inside the number is no readable number, not a silent group.
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "1-23", Error::kInvalidArgument},
        {kCardinal, "1234567890123456a", Error::kInvalidArgument},
        {kCardinalQuantity, "", Error::kInvalidArgument},
        {kCardinalQuantity, "1-23", Error::kInvalidArgument},
        {kOrdinal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// Fractions: kalahati; the numerator linked to the part's word up to tenths; "sa" beyond.
TEST(FilipinoConverterTest, ReadsFractions) {
    // One half is the bare "kalahati", while three halves count it: "tatlong-kalahati". A
    // numerator linked with "ng" is joined to the part by a hyphen, but one that takes "na" is
    // followed by a space, as in "apat na kalima". Past tenths, and over 1, both numbers are plain
    // cardinals around "sa". The denominator goes by its value, so "02" is a half.
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"1", "2", "kalahati"},
        {"2", "3", "dalawang-katlo"},
        {"1", "3", "isang-katlo"},
        {"3", "4", "tatlong-kapat"},
        {"4", "5", "apat na kalima"},
        {"3", "2", "tatlong-kalahati"},
        {"7", "10", "pitong-kasampu"},
        {"1", "16", "isa sa labing-anim"},
        {"1", "02", "kalahati"},
        {"5", "1", "lima sa isa"},
        {"-2", "3", "minus dalawang-katlo"},
    };
    num2words::Num2WordsConverterTlPH converter;
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // "linked" adds a second linker, for the noun after the fraction, to the last word:
    // "dalawang-katlo" becomes "dalawang-katlong". With "sa" the denominator's cardinal takes it,
    // giving "labing-anim na".
    const struct {
        const char *numerator, *denominator, *words;
    } linked_cases[] = {
        {"1", "2", "kalahating"},
        {"2", "3", "dalawang-katlong"},
        {"4", "5", "apat na kalimang"},
        {"1", "16", "isa sa labing-anim na"},
    };
    for (const auto& c : linked_cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, "linked"), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // A zero denominator, a case tag that Filipino does not have, and a numerator that is no
    // number are refused.
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("x", "2", ""), num2words::NotANumber);
}

// A number in the digits of another script (Thai, Arabic-Indic, Extended Arabic-Indic) is read by
// their values, as the language reads the number.
TEST(FilipinoConverterTest, ReadsDigitsOfOtherScriptsByTheirValue) {
    // The first three rows write 256 in three scripts and must give the same words. The last shows
    // that the quantity form still adds its linker to a number written this way.
    ExpectReadings<Num2WordsConverterTlPH>({
        {kCardinal, "\xE0\xB9\x92\xE0\xB9\x95\xE0\xB9\x96", "dalawang daa't limampu't anim"},
        {kCardinal, "\xD9\xA2\xD9\xA5\xD9\xA6", "dalawang daa't limampu't anim"},
        {kCardinal, "\xDB\xB2\xDB\xB5\xDB\xB6", "dalawang daa't limampu't anim"},
        {kCardinalQuantity, "\xE0\xB9\x93", "tatlong"},
    });
}

}  // namespace

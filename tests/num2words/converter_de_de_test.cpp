/*
 * Pins the German wording of numbers: cardinals, years, ordinals, the cardinal before a word, and
 * fractions, along with the inputs that must be refused. The first four tests pass tables of
 * reading kind, input text and expected words or error to the shared ExpectReadings and
 * ExpectFailures helpers. The last two call the converter directly, because their readings also
 * depend on a form string that the tables have no column for. Each of those two keeps one
 * converter for all its rows, so a result that leaned on an earlier call could show up as a
 * failing row.
 */
#include "num2words/converter_de_de.h"

#include <gtest/gtest.h>

#include <tuple>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterDeDE;

// Input follows German notation: the dot groups thousands and the comma starts the fraction, so
// "1.234" is 1234 while "3,14" is three and the digits one, four. Leading zeros fall away ("007"
// is sieben), but a minus survives even on zero. Above a million only the scale nouns stand apart:
// 1234567 splits into "eine Million" and 234567, and the latter stays a single word.
TEST(GermanConverterTest, ReadsNumbersBelowAMillionAsOneWord) {
    // The kinds treat stray characters differently: kDigits skips the letter in "12a3" and reads
    // the three digits, whereas kVerbatim gives "1,5" back as it came.
    ExpectReadings<Num2WordsConverterDeDE>({
        {kCardinal, "0", "null"},
        {kCardinal, "-0", "minus null"},
        {kCardinal, "007", "sieben"},
        {kCardinal, "1", "eins"},
        {kCardinal, "16", "sechzehn"},
        {kCardinal, "21", "einundzwanzig"},
        {kCardinal, "30", "dreißig"},
        {kCardinal, "99", "neunundneunzig"},
        {kCardinal, "100", "einhundert"},
        {kCardinal, "101", "einhunderteins"},
        {kCardinal, "999", "neunhundertneunundneunzig"},
        {kCardinal, "1000", "eintausend"},
        {kCardinal, "1001", "eintausendeins"},
        {kCardinal, "21000", "einundzwanzigtausend"},
        {kCardinal, "100000", "einhunderttausend"},
        // A count ending in one agrees with the scale noun after it.
        {kCardinal, "101000", "einhunderteintausend"},
        // Million and Milliarde are nouns: written apart and capitalised, the count of one
        // agreeing with them, the plural from two on.
        {kCardinal, "1000000", "eine Million"},
        {kCardinal, "1000001", "eine Million eins"},
        {kCardinal, "1001000", "eine Million eintausend"},
        {kCardinal, "101000000", "einhunderteine Millionen"},
        {kCardinal, "1000000000", "eine Milliarde"},
        {kCardinal, "2000000", "zwei Millionen"},
        {kCardinal, "3500000", "drei Millionen fünfhunderttausend"},
        {kCardinal, "21000000", "einundzwanzig Millionen"},
        {kCardinal, "2000000000", "zwei Milliarden"},
        {kCardinal, "2001000000", "zwei Milliarden eine Million"},
        {kCardinal, "1200000300", "eine Milliarde zweihundert Millionen dreihundert"},
        {kCardinal, "1234567",
         "eine Million zweihundertvierunddreißigtausendfünfhundertsiebenundsechzig"},
        {kCardinal, "999999999999",
         "neunhundertneunundneunzig Milliarden neunhundertneunundneunzig Millionen "
         "neunhundertneunundneunzigtausendneunhundertneunundneunzig"},
        {kCardinal, "-2.000.000,5", "minus zwei Millionen komma fünf"},
        {kCardinal, "2300", "zweitausenddreihundert"},
        // Thirteen digits and more are read digit by digit.
        {kCardinal, "1000000000000",
         "eins null null null null null null null null null null null null"},
        {kCardinal, "1.234", "eintausendzweihundertvierunddreißig"},
        {kCardinal, "3,14", "drei komma eins vier"},
        {kCardinal, "3,0", "drei komma null"},
        {kCardinal, "-2,5", "minus zwei komma fünf"},
        {kDigits, "12a3", "eins zwei drei"},
        {kDigits, "0", "null"},
        {kVerbatim, "1,5", "1,5"},
    });
}

// A year in range is split into its hundreds and the rest: 1984 gives 19 and 84, so neunzehn,
// hundert, vierundachtzig, and a rest of zero adds nothing (1900). The range goes by value and not
// by text length, as "01984" still reads in hundreds. 1099 and 2000 are the nearest neighbours
// outside it.
TEST(GermanConverterTest, YearsFrom1100To1999AreSaidInHundreds) {
    ExpectReadings<Num2WordsConverterDeDE>({
        {kYear, "1984", "neunzehnhundertvierundachtzig"},
        {kYear, "1990", "neunzehnhundertneunzig"},
        {kYear, "1100", "elfhundert"},
        {kYear, "1101", "elfhunderteins"},
        {kYear, "1900", "neunzehnhundert"},
        {kYear, "1999", "neunzehnhundertneunundneunzig"},
        // Outside those years, and with a sign or a fraction, the cardinal.
        {kYear, "1099", "eintausendneunundneunzig"},
        {kYear, "2000", "zweitausend"},
        {kYear, "2024", "zweitausendvierundzwanzig"},
        {kYear, "800", "achthundert"},
        {kYear, "-1984", "minus eintausendneunhundertvierundachtzig"},
        {kYear, "1984,5", "eintausendneunhundertvierundachtzig komma fünf"},
        {kYear, "01984", "neunzehnhundertvierundachtzig"},
    });
}

// The ending is -te up to nineteen and -ste from twenty on, chosen by the final word and not by
// the size of the number: 111 ends in elfte, 100 in hundertste. One, three, seven and eight have
// irregular stems that must also appear at the end of compounds, as in 101 and 107. A closing
// Million loses its plural (zweimillionste), but one with more after it keeps it
// (dreimillionenfünfhunderttausendste). A fraction is dropped, and thirteen digits get no ordinal
// ending.
TEST(GermanConverterTest, OrdinalEndingFollowsTheLastNumberWord) {
    ExpectReadings<Num2WordsConverterDeDE>({
        {kOrdinal, "0", "nullte"},
        {kOrdinal, "1", "erste"},
        {kOrdinal, "2", "zweite"},
        {kOrdinal, "3", "dritte"},
        {kOrdinal, "7", "siebte"},
        {kOrdinal, "8", "achte"},
        {kOrdinal, "12", "zwölfte"},
        {kOrdinal, "19", "neunzehnte"},
        {kOrdinal, "20", "zwanzigste"},
        {kOrdinal, "21", "einundzwanzigste"},
        {kOrdinal, "30", "dreißigste"},
        {kOrdinal, "100", "einhundertste"},
        {kOrdinal, "101", "einhunderterste"},
        {kOrdinal, "103", "einhundertdritte"},
        {kOrdinal, "107", "einhundertsiebte"},
        {kOrdinal, "108", "einhundertachte"},
        {kOrdinal, "111", "einhundertelfte"},
        {kOrdinal, "1000", "eintausendste"},
        // An ordinal is one word, also with a million in it.
        {kOrdinal, "1000000", "einmillionste"},
        {kOrdinal, "1000001", "einmillionerste"},
        {kOrdinal, "2000000", "zweimillionste"},
        {kOrdinal, "101000000", "einhunderteinmillionste"},
        {kOrdinal, "3500000", "dreimillionenfünfhunderttausendste"},
        {kOrdinal, "1000000000", "einmilliardste"},
        {kOrdinal, "2000000000", "zweimilliardste"},
        {kOrdinal, "-1", "minus erste"},
        {kOrdinal, "2,5", "zweite"},
        {kOrdinal, "1.000", "eintausendste"},
        {kOrdinal, "1000000000000",
         "eins null null null null null null null null null null null null"},
        {kOrdinalLocal, "3", "dritte"},
    });
}

// The error kind tells which part failed. A whole part that is empty, only a sign, or holds a
// letter, a space or a misplaced minus gives kInvalidArgument; a bad character after the comma
// gives kOutOfRange. The digit reading fails with kOutOfRange only when no digit is left to read,
// since "12a3" is accepted above.
TEST(GermanConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterDeDE>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "0-5", Error::kInvalidArgument},
        {kCardinal, " -5", Error::kInvalidArgument},
        {kCardinal, "5,x", Error::kOutOfRange},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "-", Error::kInvalidArgument},
        {kOrdinal, ",5", Error::kInvalidArgument},
        {kOrdinal, "--1", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// Only a final "eins" changes, losing its s: 101 becomes einhundertein, while 21 already ends in
// zwanzig and stays as it is. With a fraction the whole part keeps "eins" too.
TEST(GermanConverterTest, AttributiveCardinalEndsInEinBeforeAWord) {
    Num2WordsConverterDeDE converter;
    const struct {
        const char* number;
        const char* words;
    } cases[] = {
        {"1", "ein"},
        {"101", "einhundertein"},
        {"-1", "minus ein"},
        {"21", "einundzwanzig"},
        {"2", "zwei"},
        // A fraction keeps its digit words.
        {"1,1", "eins komma eins"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_cardinal_form(c.number, "attr"), c.words) << c.number;
    }
    // The number is readable here, so the form alone causes the throw. Forms belong to their
    // method: to_fraction accepts both the empty form and "dat".
    EXPECT_THROW(converter.to_cardinal_form("1", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_cardinal_form("1", "dat"), num2words::NotANumber);
}

// The noun matches the ordinal plus l, capitalised: siebte gives Siebtel, einundzwanzigste gives
// Einundzwanzigstel. A leading "ein" before hundred, thousand or million goes, so 100 is
// Hundertstel. Denominators one and two have words of their own, and the numerator is worded like
// the attributive cardinal (einhundertein).
TEST(GermanConverterTest, FractionsNameTheDenominatorAsANoun) {
    Num2WordsConverterDeDE converter;
    const struct {
        const char* numerator;
        const char* denominator;
        // Holds a gender, a case, or both joined by a dot. For 1/2, "f" gives "eine halbe" and
        // "f.dat" gives "einer halben".
        const char* form;
        const char* words;
    } cases[] = {
        {"1", "2", "", "ein halb"},
        {"3", "2", "", "drei Halbe"},
        {"1", "3", "", "ein Drittel"},
        {"2", "3", "", "zwei Drittel"},
        {"3", "4", "", "drei Viertel"},
        {"1", "7", "", "ein Siebtel"},
        {"5", "8", "", "fünf Achtel"},
        {"1", "11", "", "ein Elftel"},
        {"7", "20", "", "sieben Zwanzigstel"},
        {"1", "21", "", "ein Einundzwanzigstel"},
        {"21", "100", "", "einundzwanzig Hundertstel"},
        {"101", "1000", "", "einhundertein Tausendstel"},
        {"1", "1000000", "", "ein Millionstel"},
        {"0", "3", "", "null Drittel"},
        {"-2", "3", "", "minus zwei Drittel"},
        {"007", "08", "", "sieben Achtel"},
        {"5", "1", "", "fünf Ganze"},
        {"1", "1", "", "ein Ganzes"},
        // After a preposition that asks the dative: the article's dative, the plural's n.
        {"2", "3", "dat", "zwei Dritteln"},
        {"1", "4", "dat", "einem Viertel"},
        {"1", "2", "dat", "einem halben"},
        {"3", "2", "dat", "drei Halben"},
        // Before a noun of each gender: "ein" and the half agree with it.
        {"1", "2", "m", "ein halber"},
        {"1", "2", "f", "eine halbe"},
        {"1", "2", "n", "ein halbes"},
        {"3", "2", "m", "drei halbe"},
        {"1", "4", "f", "eine Viertel"},
        {"1", "4", "m", "ein Viertel"},
        {"3", "4", "f", "drei Viertel"},
        {"1", "2", "f.dat", "einer halben"},
        {"1", "4", "f.dat", "einer Viertel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    // The first entry has to name std::tuple: a bare brace list offers no type to deduce, so the
    // other entries convert to the type the first one sets.
    for (const auto& [numerator, denominator, form] :
         {std::tuple{"1", "0", ""}, {"1", "00", ""}, {"a", "3", ""}, {"1", "-3", ""},
          {"", "3", ""}, {"1", "", ""}, {"1", "3", "gen"}, {"1,5", "3", ""}}) {
        // Zero is refused however it is spelled, and a minus is refused in the denominator
        // although the numerator may carry one.
        EXPECT_THROW(converter.to_fraction(numerator, denominator, form), num2words::NotANumber)
            << numerator << "/" << denominator << " " << form;
    }
    // A thirteen-digit denominator is a well-formed number, so it is reported as too large and not
    // as unreadable.
    EXPECT_THROW(converter.to_fraction("1", "1000000000000", ""), num2words::NumberOutOfRange);
}

}  // namespace

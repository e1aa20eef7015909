/*
 * Checks how numbers given as text are read in Spanish: counts, years, digit strings, ordinals and
 * fractions, in the masculine and the feminine. Most tests hand rows of mode, input and expected
 * result to the shared table helpers, which take the converter class as a template argument.
 * Readings that also need a form name or a denominator do not fit those rows, so they call the
 * converter directly. The input follows Spanish writing, where a dot groups thousands and a comma
 * starts the decimals.
 */
#include "num2words/converter_es_es.h"

#include <gtest/gtest.h>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterEsES;

// The dot is dropped and the comma splits the text: "1.000" is one thousand, while "3,5" reads its
// whole part, then "coma", then the decimals digit by digit. That is why "0,05" keeps its inner
// zero as "cero coma cero cinco". kDigits passes over the comma without a word, so "2,05" becomes
// "dos cero cinco", and kVerbatim hands the text back unchanged.
TEST(SpanishConverterTest, ReadsCardinals) {
    // The feminine reaches the ones, the hundreds and the count of thousands, but not the count of
    // millions, since "millones" is itself masculine: 200000001 gives "doscientos millones una". A
    // number with decimals stays masculine as a whole, so "1,5" is "uno coma cinco" even in the
    // feminine mode. Words with no gender, such as "once", come out the same in both.
    ExpectReadings<Num2WordsConverterEsES>({
        {kCardinal, "0", "cero"},
        {kCardinal, "16", "dieciséis"},
        {kCardinal, "21", "veintiuno"},
        {kCardinal, "30", "treinta"},
        {kCardinal, "31", "treinta y uno"},
        {kCardinal, "99", "noventa y nueve"},
        {kCardinal, "100", "cien"},
        {kCardinal, "101", "ciento uno"},
        {kCardinal, "200", "doscientos"},
        {kCardinal, "500", "quinientos"},
        {kCardinal, "700", "setecientos"},
        {kCardinal, "999", "novecientos noventa y nueve"},
        {kCardinal, "1000", "mil"},
        {kCardinal, "1001", "mil uno"},
        {kCardinal, "2000", "dos mil"},
        // "uno" and "veintiuno" shorten before "mil" and the scale nouns.
        {kCardinal, "21000", "veintiún mil"},
        {kCardinal, "31000", "treinta y un mil"},
        {kCardinal, "101000", "ciento un mil"},
        {kCardinal, "21000000", "veintiún millones"},
        {kCardinal, "1001000000", "mil un millones"},
        {kCardinal, "21000000000000", "veintiún billones"},
        {kCardinal, "100000", "cien mil"},
        {kCardinal, "1000000", "un millón"},
        {kCardinal, "2000000", "dos millones"},
        {kCardinal, "2500000", "dos millones quinientos mil"},
        {kCardinal, "1000000000", "mil millones"},
        {kCardinal, "1000000000000", "un billón"},
        {kCardinal, "1000001000001", "un billón un millón uno"},
        // Fifteen digits are read as a number, sixteen digit by digit.
        {kCardinal, "999999999999999",
         "novecientos noventa y nueve billones novecientos noventa y nueve mil novecientos "
         "noventa y nueve millones novecientos noventa y nueve mil novecientos noventa y nueve"},
        {kCardinal, "1000000000000000",
         "uno cero cero cero cero cero cero cero cero cero cero cero cero cero cero cero"},
        {kCardinal, "1.000", "mil"},
        {kCardinal, "3,5", "tres coma cinco"},
        {kCardinal, "-3", "menos tres"},
        {kCardinal, "0,05", "cero coma cero cinco"},
        // The feminine, as a feminine noun asks it: its ones and hundreds, up to the millions.
        {kCardinalLocal, "1", "una"},
        {kCardinalLocal, "21", "veintiuna"},
        {kCardinalLocal, "31", "treinta y una"},
        {kCardinalLocal, "11", "once"},
        {kCardinalLocal, "200", "doscientas"},
        {kCardinalLocal, "501", "quinientas una"},
        {kCardinalLocal, "1.900", "mil novecientas"},
        {kCardinalLocal, "21000", "veintiuna mil"},
        {kCardinalLocal, "300.000", "trescientas mil"},
        {kCardinalLocal, "-1", "menos una"},
        {kCardinalLocal, "200000001", "doscientos millones una"},
        {kCardinalLocal, "1,5", "uno coma cinco"},
        {kCardinalQuantityLocal, "1", "una"},
        {kCardinalQuantityLocal, "21", "veintiuna"},
        {kYear, "1984", "mil novecientos ochenta y cuatro"},
        {kDigits, "2,05", "dos cero cinco"},
        {kVerbatim, "1,5", "1,5"},
    });
}

// The quantity mode gives the form that stands before a masculine noun. It differs from kCardinal
// just where the last word ends in "uno": 31 turns from "treinta y uno" into "treinta y un", and
// 21 gains an accent as "veintiún". Other endings pass through, as "dos" shows, and 21000 is
// already short inside the number.
TEST(SpanishConverterTest, QuantitiesShortenTheLastWord) {
    ExpectReadings<Num2WordsConverterEsES>({
        {kCardinalQuantity, "1", "un"},
        {kCardinalQuantity, "21", "veintiún"},
        {kCardinalQuantity, "31", "treinta y un"},
        {kCardinalQuantity, "101", "ciento un"},
        {kCardinalQuantity, "-1", "menos un"},
        {kCardinalQuantity, "21000", "veintiún mil"},
        {kCardinalQuantity, "2", "dos"},
    });
}

// Each decimal step has its own ordinal word, so 123 is put together as "centésimo", "vigésimo"
// and "tercero". Zero has no ordinal and keeps "cero". Decimals are cut off before reading, which
// makes "1,5" the same as "1", while a minus sign stays as "menos".
TEST(SpanishConverterTest, ReadsMasculineAndFeminineOrdinals) {
    // The count of thousands or more is a cardinal joined to the step: 2000 is "dosmilésimo" and
    // 21000 "veintiunmilésimo". The row for 35000 differs, with an ordinal count in separate
    // words. A count of one is left out, so 1000 is plain "milésimo". In the feminine each
    // separate ordinal word changes its ending, as in "trigésima quinta milésima".
    ExpectReadings<Num2WordsConverterEsES>({
        {kOrdinal, "0", "cero"},
        {kOrdinal, "1", "primero"},
        {kOrdinal, "10", "décimo"},
        {kOrdinal, "21", "vigésimo primero"},
        {kOrdinal, "40", "cuadragésimo"},
        {kOrdinal, "123", "centésimo vigésimo tercero"},
        {kOrdinal, "400", "cuadringentésimo"},
        {kOrdinal, "700", "septingentésimo"},
        {kOrdinal, "800", "octingentésimo"},
        {kOrdinal, "1000", "milésimo"},
        {kOrdinal, "1005", "milésimo quinto"},
        {kOrdinal, "2000", "dosmilésimo"},
        {kOrdinal, "21000", "veintiunmilésimo"},
        {kOrdinal, "35000", "trigésimo quinto milésimo"},
        {kOrdinal, "700000", "setecientosmilésimo"},
        {kOrdinal, "3000000", "tresmillonésimo"},
        {kOrdinal, "1000000000", "milmillonésimo"},
        // The rest after the largest steps is an ordinal too, and no tab enters the words.
        {kOrdinal, "5000000003", "cincomilmillonésimo tercero"},
        {kOrdinal, "2000000000000", "dosbillonésimo"},
        {kOrdinal, "1000000000000", "billonésimo"},
        {kOrdinal, "2000000000005", "dosbillonésimo quinto"},
        {kOrdinal, "1000000000000000",
         "uno cero cero cero cero cero cero cero cero cero cero cero cero cero cero cero"},
        {kOrdinal, "-1", "menos primero"},
        {kOrdinal, "1,5", "primero"},
        {kOrdinalLocal, "0", "cero"},
        {kOrdinalLocal, "1", "primera"},
        {kOrdinalLocal, "21", "vigésima primera"},
        {kOrdinalLocal, "40", "cuadragésima"},
        {kOrdinalLocal, "2000", "dosmilésima"},
        {kOrdinalLocal, "35000", "trigésima quinta milésima"},
        {kOrdinalLocal, "1000000", "millonésima"},
        {kOrdinalLocal, "5000000003", "cincomilmillonésima tercera"},
        {kOrdinalLocal, "2000000000000", "dosbillonésima"},
    });
}

// The feminine is the form "f" that the converter builds, so that a number read digit by digit
// (longer than fifteen digits) keeps the digits' own words.
TEST(SpanishConverterTest, TheFeminineFormIsBuiltWhereTheWordsAre) {
    struct Case {
        const char* number;
        const char* words;
    };
    // The rows cover the places where the feminine must stop. In 201000000000 the words
    // "doscientos un mil" count millions and stay masculine, while in 2000201 the part after the
    // millions changes to "doscientas una". Swapping endings on the finished text would also turn
    // the "uno" of a digit-by-digit reading into "una", which the two longest inputs rule out.
    const Case cases[] = {
        {"1", "una"},
        {"21", "veintiuna"},
        {"41", "cuarenta y una"},
        {"11", "once"},
        {"101", "ciento una"},
        {"900", "novecientas"},
        {"21000", "veintiuna mil"},
        {"2000201", "dos millones doscientas una"},
        {"201000000000", "doscientos un mil millones"},
        {"1,5", "uno coma cinco"},
        {"1000000000000000",
         "uno cero cero cero cero cero cero cero cero cero cero cero cero cero cero cero"},
        {"12345678901234567890",
         "uno dos tres cuatro cinco seis siete ocho nueve cero uno dos tres cuatro cinco seis "
         "siete ocho nueve cero"},
    };
    for (const Case& c : cases) {
        // Each row gets a new converter, so its result cannot depend on the rows before it. The
        // two calls below share that converter, so the second also runs on an object that has
        // already been used.
        Num2WordsConverterEsES converter;
        EXPECT_EQ(converter.to_cardinal_form(c.number, "f"), c.words) << c.number;
        // The local cardinal must agree with the form "f" for every row; a change to one path
        // without the other fails here.
        EXPECT_EQ(converter.to_cardinal_local(c.number), c.words) << c.number;
    }
    Num2WordsConverterEsES converter;
    // Both words of the compound change, not just the last one.
    EXPECT_EQ(converter.to_ordinal_form("21", "f"), "vigésima primera");
    // Before a masculine noun primero and tercero lose their last vowel, alone or in a compound.
    for (const auto& [number, words] : {std::pair<const char*, const char*>{"1", "primer"},
                                        {"3", "tercer"},
                                        {"21", "vigésimo primer"},
                                        {"13", "decimotercer"},
                                        {"2", "segundo"},
                                        {"1.000", "milésimo"}}) {
        // Just the last word is shortened: 21 keeps the "o" of "vigésimo" before "primer".
        // Ordinals that do not end in "primero" or "tercero", such as "segundo" and "milésimo",
        // must come back whole.
        EXPECT_EQ(converter.to_ordinal_form(number, "apoc"), words) << number;
    }
    // A form name has to match as a whole. "f.gen" begins with the accepted "f" and is still
    // refused, and "m" is refused although the masculine is what the plain modes give.
    for (const char* form : {"m", "gen", "", "f.gen"}) {
        EXPECT_THROW(converter.to_cardinal_form("5", form), num2words::NotANumber) << form;
        EXPECT_THROW(converter.to_ordinal_form("5", form), num2words::NotANumber) << form;
    }
}

// The two error kinds tell how far the reading came. Without a readable whole part, as in ",5" or
// "--5", the result is kInvalidArgument. In "5,x" the whole part is fine and the decimals hold no
// digit, which gives kOutOfRange. kDigits looks for digits alone, so "abc" is kOutOfRange there
// but kInvalidArgument as an ordinal.
TEST(SpanishConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterEsES>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "5,x", Error::kOutOfRange},
        {kCardinalQuantity, "", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "-", Error::kInvalidArgument},
        {kOrdinal, ",5", Error::kInvalidArgument},
        {kOrdinal, "0-5", Error::kInvalidArgument},
        {kOrdinalLocal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// A fraction: the numerator counts the parts that the denominator names, in the plural after
// more than one.
TEST(SpanishConverterTest, ReadsFractions) {
    struct Case {
        const char* numerator;
        const char* denominator;
        // The gender of the part named: "f" turns one half from "un medio" into "media", which
        // also drops the count.
        const char* form;
        const char* words;
    };
    // The denominator picks the pattern. Small ones and 100 use a word of their own or the
    // ordinal, as in "tercios" and "centésimos"; 12, 16 and 30 take "avo" on the cardinal; 31, 32
    // and 101 are read as a division with "partido por". A numerator that counts parts is
    // shortened, so 21/100 starts with "veintiún".
    const Case cases[] = {
        {"1", "2", "", "un medio"},
        {"1", "2", "f", "media"},
        {"2", "3", "", "dos tercios"},
        {"3", "4", "", "tres cuartos"},
        {"1", "5", "", "un quinto"},
        {"7", "10", "", "siete décimos"},
        {"1", "12", "", "un doceavo"},
        {"5", "16", "", "cinco dieciseisavos"},
        {"3", "30", "", "tres treintavos"},
        {"21", "100", "", "veintiún centésimos"},
        {"3", "32", "", "tres partido por treinta y dos"},
        // (divided by, the numerator is no count: uno, veintiuno)
        {"1", "31", "", "uno partido por treinta y uno"},
        {"21", "101", "", "veintiuno partido por ciento uno"},
        {"-1", "4", "", "menos un cuarto"},
    };
    for (const Case& c : cases) {
        Num2WordsConverterEsES converter;
        // The streamed values name the failing row, since all rows report the same source line.
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    Num2WordsConverterEsES converter;
    EXPECT_THROW(converter.to_fraction("1", "3", "gen"), num2words::NotANumber);
    // A denominator must be a whole number, so decimals are refused here, while the ordinals above
    // just cut them off.
    EXPECT_THROW(converter.to_fraction("1", "1,5", ""), num2words::NotANumber);
}

}  // namespace

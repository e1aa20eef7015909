/*
 * Covers European Portuguese readings: cardinals and ordinals in both genders, single digits,
 * fractions and refused inputs. A point groups digits and a comma starts the fraction. The local
 * readings are the feminine ones, and the same feminine can be requested by passing the form "f",
 * so a change to one route has to hold for the other. Tables run through a shared helper where a
 * number and a kind of reading are enough; readings that take a form are called directly.
 */
#include "num2words/converter_pt_pt.h"

#include <gtest/gtest.h>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterPtPT;

// Numbers are read in groups of three on the long scale: 10^9 is "mil milhões" and bilião begins
// at 10^12. Fifteen digits is the longest number read this way; the sixteen-digit row is spelled
// out digit by digit.
TEST(PortugueseConverterTest, ReadsCardinalsJoinedByE) {
    // The rule for "e" looks at everything that follows the scale word. In "1200" the rest is 200,
    // whole hundreds, so it is "mil e duzentos"; in "1250" it is 250, so no "e" follows mil. In
    // "1200300" two groups follow milhão, which therefore takes none, while mil is followed by 300
    // alone and does. One is silent before mil but spoken before milhão, and cem becomes cento
    // once anything follows within its group.
    ExpectReadings<Num2WordsConverterPtPT>({
        {kCardinal, "0", "zero"},
        {kCardinal, "16", "dezasseis"},
        {kCardinal, "21", "vinte e um"},
        {kCardinal, "100", "cem"},
        {kCardinal, "101", "cento e um"},
        {kCardinal, "116", "cento e dezasseis"},
        {kCardinal, "1000", "mil"},
        {kCardinal, "1001", "mil e um"},
        {kCardinal, "1100", "mil e cem"},
        {kCardinal, "1999", "mil novecentos e noventa e nove"},
        {kCardinal, "2000", "dois mil"},
        {kCardinal, "2024", "dois mil e vinte e quatro"},
        {kCardinal, "21000", "vinte e um mil"},
        {kCardinal, "100000", "cem mil"},
        {kCardinal, "1000000", "um milhão"},
        {kCardinal, "1000100", "um milhão e cem"},
        {kCardinal, "1001000", "um milhão e mil"},
        {kCardinal, "2000000", "dois milhões"},
        // "e" after a scale word only before one group below one hundred or of whole hundreds.
        {kCardinal, "1200", "mil e duzentos"},
        {kCardinal, "1050", "mil e cinquenta"},
        {kCardinal, "1250", "mil duzentos e cinquenta"},
        {kCardinal, "1340", "mil trezentos e quarenta"},
        {kCardinal, "2300", "dois mil e trezentos"},
        {kCardinal, "100001", "cem mil e um"},
        {kCardinal, "101000", "cento e um mil"},
        {kCardinal, "1200000", "um milhão e duzentos mil"},
        {kCardinal, "1250000", "um milhão duzentos e cinquenta mil"},
        {kCardinal, "1200300", "um milhão duzentos mil e trezentos"},
        {kCardinal, "1000200000", "mil milhões e duzentos mil"},
        {kCardinal, "1000000001", "mil milhões e um"},
        {kCardinal, "2500000000", "dois mil e quinhentos milhões"},
        {kCardinal, "123456789",
         "cento e vinte e três milhões quatrocentos e cinquenta e seis mil setecentos e oitenta "
         "e nove"},
        {kCardinal, "1000000000", "mil milhões"},
        {kCardinal, "1000000000000", "um bilião"},
        {kCardinal, "1000000000001", "um bilião e um"},
        {kCardinal, "2000000000000", "dois biliões"},
        {kCardinal, "2000000000300", "dois biliões e trezentos"},
        {kCardinal, "999999999999999",
         "novecentos e noventa e nove biliões novecentos e noventa e nove mil novecentos e "
         "noventa e nove milhões novecentos e noventa e nove mil novecentos e noventa e nove"},
        {kCardinal, "1000000000000000",
         "um zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero"},
        {kCardinal, "-5", "negativo cinco"},
        {kCardinal, "-0", "negativo zero"},
        {kCardinal, "007", "sete"},
        {kCardinal, "0007", "sete"},
        {kCardinal, "0000", "zero"},
        {kCardinal, "1.234,5", "mil duzentos e trinta e quatro vírgula cinco"},
        {kCardinal, "1.5", "quinze"},
        {kCardinal, "1,05", "um vírgula zero cinco"},
        {kCardinal, "0,5", "zero vírgula cinco"},
        {kCardinal, "1,", "um"},
        {kCardinal, "1,2,3", "um vírgula dois três"},
        {kCardinal, "12a", "doze"},
        {kCardinalQuantity, "2024", "dois mil e vinte e quatro"},
        // The feminine, as a feminine noun asks it: its ones, twos and hundreds, up to the
        // millions.
        {kCardinalLocal, "2024", "duas mil e vinte e quatro"},
        {kCardinalLocal, "1", "uma"},
        {kCardinalLocal, "22", "vinte e duas"},
        {kCardinalLocal, "12", "doze"},
        {kCardinalLocal, "100", "cem"},
        {kCardinalLocal, "101", "cento e uma"},
        {kCardinalLocal, "200", "duzentas"},
        {kCardinalLocal, "500.000", "quinhentas mil"},
        {kCardinalLocal, "2000000", "dois milhões"},
        {kCardinalLocal, "2000002", "dois milhões e duas"},
        {kCardinalLocal, "2,5", "dois vírgula cinco"},
        {kCardinalQuantityLocal, "2024", "duas mil e vinte e quatro"},
        {kYear, "1999", "mil novecentos e noventa e nove"},
        {kDigits, "2024", "dois zero dois quatro"},
        {kDigits, "a1b2", "um dois"},
        {kDigits, "1,5", "um cinco"},
        {kDigitsLocal, "2024", "dois zero dois quatro"},
        {kVerbatim, "12,5", "12,5"},
    });
}

// Ordinals turn hundreds, tens and ones into ordinal words one by one, so 123 gives three of them.
// A scale word becomes ordinal too, but the count before it stays cardinal: "2345" starts with
// "dois milésimo".
TEST(PortugueseConverterTest, ReadsMasculineAndFeminineOrdinals) {
    // A count of one is dropped, giving milésimo and milionésimo. The ordinal of 10^9 is the
    // single word bilionésimo, although the cardinal says "mil milhões". Digits after the comma
    // are ignored, so "1,5" is primeiro, while the point in "1.000" groups and gives milésimo. In
    // the feminine only the ordinal words change: "2000" is "dois milésima", with the count still
    // masculine.
    ExpectReadings<Num2WordsConverterPtPT>({
        {kOrdinal, "0", "zero"},
        {kOrdinal, "1", "primeiro"},
        {kOrdinal, "11", "décimo primeiro"},
        {kOrdinal, "21", "vigésimo primeiro"},
        {kOrdinal, "100", "centésimo"},
        {kOrdinal, "110", "centésimo décimo"},
        {kOrdinal, "123", "centésimo vigésimo terceiro"},
        {kOrdinal, "400", "quadringentésimo"},
        {kOrdinal, "700", "septingentésimo"},
        {kOrdinal, "800", "octingentésimo"},
        {kOrdinal, "999", "noningentésimo nonagésimo nono"},
        {kOrdinal, "1000", "milésimo"},
        {kOrdinal, "1001", "milésimo primeiro"},
        {kOrdinal, "2000", "dois milésimo"},
        {kOrdinal, "2345", "dois milésimo tricentésimo quadragésimo quinto"},
        {kOrdinal, "21000", "vinte e um milésimo"},
        {kOrdinal, "1000000", "milionésimo"},
        {kOrdinal, "1001000", "milionésimo milésimo"},
        {kOrdinal, "2500000", "dois milionésimo quinhentos milésimo"},
        {kOrdinal, "1000000000", "bilionésimo"},
        {kOrdinal, "2000000000", "dois bilionésimo"},
        // No ordinal word above the billionths: the cardinal stands.
        {kOrdinal, "1000000000000", "um bilião"},
        {kOrdinal, "1000000000000000",
         "um zero zero zero zero zero zero zero zero zero zero zero zero zero zero zero"},
        {kOrdinal, "-1", "negativo primeiro"},
        {kOrdinal, "-21", "negativo vigésimo primeiro"},
        {kOrdinal, "1,5", "primeiro"},
        {kOrdinal, "1.000", "milésimo"},
        {kOrdinalLocal, "1", "primeira"},
        {kOrdinalLocal, "12", "décima segunda"},
        {kOrdinalLocal, "21", "vigésima primeira"},
        {kOrdinalLocal, "101", "centésima primeira"},
        {kOrdinalLocal, "400", "quadringentésima"},
        {kOrdinalLocal, "2000", "dois milésima"},
        {kOrdinalLocal, "1000000", "milionésima"},
        {kOrdinalLocal, "-3", "negativo terceira"},
    });
}

// The feminine is the form "f" that the converter builds, so that a number read digit by digit
// (longer than fifteen digits) keeps the digits' own words.
TEST(PortugueseConverterTest, TheFeminineFormIsBuiltWhereTheWordsAre) {
    // Only a number and its words are stored, because the form is "f" in every row.
    struct Case {
        const char* number;
        const char* words;
    };
    // Gender reaches the ones, twos and hundreds of the last group and of the thousands, but not
    // the count of milhões: "202000000" keeps "duzentos e dois". In "1000000000201" bilião stays
    // with um while the final 201 becomes "duzentas e uma", with no "e" before it as 201 is
    // neither below one hundred nor whole hundreds. A number with a fraction stays masculine, as
    // "2,5" shows.
    const Case cases[] = {
        {"1", "uma"},
        {"2", "duas"},
        {"32", "trinta e duas"},
        {"12", "doze"},
        {"102", "cento e duas"},
        {"900", "novecentas"},
        {"2002", "duas mil e duas"},
        {"202000000", "duzentos e dois milhões"},
        {"1000000000201", "um bilião duzentas e uma"},
        {"2,5", "dois vírgula cinco"},
        {"1212121212121212",
         "um dois um dois um dois um dois um dois um dois um dois um dois"},
    };
    for (const Case& c : cases) {
        Num2WordsConverterPtPT converter;
        // The explicit form and the local reading are compared with the same words, so neither can
        // drift from the other.
        EXPECT_EQ(converter.to_cardinal_form(c.number, "f"), c.words) << c.number;
        EXPECT_EQ(converter.to_cardinal_local(c.number), c.words) << c.number;
    }
    Num2WordsConverterPtPT converter;
    // For ordinals too, "f" selects the feminine.
    EXPECT_EQ(converter.to_ordinal_form("2", "f"), "segunda");
    // "f" is matched as a whole: "f.gen" is refused although it begins with it. The masculine has
    // no form name here, so "m" and the empty form throw as well; it is reached through the plain
    // cardinal and ordinal.
    for (const char* form : {"m", "gen", "", "f.gen"}) {
        EXPECT_THROW(converter.to_cardinal_form("5", form), num2words::NotANumber) << form;
        EXPECT_THROW(converter.to_ordinal_form("5", form), num2words::NotANumber) << form;
    }
}

// The error kind tells what was wanting: an unreadable whole number is an invalid argument, and a
// digit reading without any digit is out of range.
TEST(PortugueseConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    // "1,a" has a good whole part but no digit after the comma, and reports out of range; "1,"
    // with nothing after the comma reads as um in the cardinal table. Letters are not refused
    // everywhere either: "12a" reads as doze there, "1abc" fails here.
    ExpectFailures<Num2WordsConverterPtPT>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "1abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "1000-12", Error::kInvalidArgument},
        {kCardinal, "1,a", Error::kOutOfRange},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "0-5", Error::kInvalidArgument},
        {kOrdinalLocal, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

// A fraction: the numerator counts the parts that the denominator names, in the plural after
// more than one.
TEST(PortugueseConverterTest, ReadsFractions) {
    // The form is part of the case because it can change the words for the same two numbers, as
    // the two rows for 1/2 show.
    struct Case {
        const char* numerator;
        const char* denominator;
        const char* form;
        const char* words;
    };
    // Denominators have three patterns: own words for 2 to 4 (meio, terço, quarto), ordinals for
    // 5, 10 and 1000, and the cardinal with avos for 11 and 12. Avos stays plural even after um,
    // while the others take their plural from the numerator. A negative fraction starts with
    // menos, not with the negativo of cardinals and ordinals.
    const Case cases[] = {
        {"1", "2", "", "um meio"},
        {"1", "2", "f", "meia"},
        {"2", "3", "", "dois terços"},
        {"3", "4", "", "três quartos"},
        {"1", "10", "", "um décimo"},
        {"3", "11", "", "três onze avos"},
        {"1", "12", "", "um doze avos"},
        {"2", "1000", "", "dois milésimos"},
        {"-2", "5", "", "menos dois quintos"},
    };
    // Here the empty form is valid and means the ordinary reading, unlike in the cardinal and
    // ordinal form calls.
    for (const Case& c : cases) {
        Num2WordsConverterPtPT converter;
        // The form is streamed as well, since the numbers alone would not tell the two rows for
        // 1/2 apart.
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    Num2WordsConverterPtPT converter;
    // 1/3 is an ordinary fraction, so the throw comes from the form.
    EXPECT_THROW(converter.to_fraction("1", "3", "gen"), num2words::NotANumber);
    // A denominator must be a whole number: "1,5" reads as a cardinal but cannot name parts.
    EXPECT_THROW(converter.to_fraction("1", "1,5", ""), num2words::NotANumber);
}

}  // namespace

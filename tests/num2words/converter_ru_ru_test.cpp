/*
 * Holds the Russian converter to tables of written numbers and the exact words expected for them.
 * Readings that need only the text go through ExpectReadings and ExpectFailures, where a row names
 * the kind of reading. Readings with a further argument, a form or a denominator, are called on a
 * converter directly, and the failure message names the arguments. A form is a string of tags
 * joined by dots, such as "f.gen". The tables compare whole strings, apart from the scale noun
 * test, which looks at the last word alone.
 */
#include "num2words/converter_ru_ru.h"

#include <gtest/gtest.h>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterRuRU;

// Scale words agree with their counts: "одна тысяча", "две тысячи", "пять тысяч", "два
// миллиона"; thousands are counted in the feminine.
TEST(RussianConverterTest, ReadsCardinalsWithAgreeingScaleWords) {
    // Digits are grouped in threes from the right: 1234567 splits into 1, 234 and 567. A group of
    // zeros is silent, so 1000000000001 is "один триллион один". The comma is the decimal mark,
    // while dots and spaces only group digits, which is why "1.5" reads as fifteen. Fifteen digits
    // are the longest whole read by groups; with sixteen the digits are named one by one, and so
    // is a fraction after them, joined by "целых".
    ExpectReadings<Num2WordsConverterRuRU>({
        {kCardinal, "0", "ноль"},
        {kCardinal, "007", "семь"},
        {kCardinal, "-0", "минус ноль"},
        {kCardinal, "21", "двадцать один"},
        {kCardinal, "101", "сто один"},
        {kCardinal, "1000", "одна тысяча"},
        {kCardinal, "2000", "две тысячи"},
        {kCardinal, "3000", "три тысячи"},
        {kCardinal, "5000", "пять тысяч"},
        {kCardinal, "11000", "одиннадцать тысяч"},
        {kCardinal, "12000", "двенадцать тысяч"},
        {kCardinal, "21000", "двадцать одна тысяча"},
        {kCardinal, "22000", "двадцать две тысячи"},
        {kCardinal, "1234567",
         "один миллион двести тридцать четыре тысячи пятьсот шестьдесят семь"},
        {kCardinal, "1000000", "один миллион"},
        {kCardinal, "2000000", "два миллиона"},
        {kCardinal, "5000000", "пять миллионов"},
        {kCardinal, "11000000", "одиннадцать миллионов"},
        {kCardinal, "21000000", "двадцать один миллион"},
        {kCardinal, "1001000", "один миллион одна тысяча"},
        {kCardinal, "3000000000", "три миллиарда"},
        {kCardinal, "1000000000001", "один триллион один"},
        {kCardinal, "999999999999999",
         "девятьсот девяносто девять триллионов девятьсот девяносто девять миллиардов девятьсот "
         "девяносто девять миллионов девятьсот девяносто девять тысяч девятьсот девяносто "
         "девять"},
        {kCardinal, "1234567890123456",
         "один два три четыре пять шесть семь восемь девять ноль один два три четыре пять шесть"},
        {kCardinal, "1234567890123456,25",
         "один два три четыре пять шесть семь восемь девять ноль один два три четыре пять шесть "
         "целых два пять"},
        {kCardinal, "1.000.000", "один миллион"},
        {kCardinal, "2 500 000", "два миллиона пятьсот тысяч"},
        {kCardinal, "1.5", "пятнадцать"},
        {kCardinal, "1a", "один"},
        {kCardinal, "-5", "минус пять"},
        {kCardinalQuantity, "2000", "две тысячи"},
        {kCardinalQuantityLocal, "2", "два"},
        {kVerbatim, "12,5", "12,5"},
    });
}

// Up to three fraction digits are tenths, hundredths or thousandths; the whole and the parts
// are feminine and agree with their counts.
TEST(RussianConverterTest, ReadsFractionsAsParts) {
    // The number of digits after the comma picks the part and their value is the numerator: "1,05"
    // has two digits worth 5, so five hundredths, and "1,000" is zero thousandths rather than a
    // bare one. The word for the whole follows its count: 21 takes "целая", 1000 takes "целых".
    // From four digits on the whole turns masculine and "и" stands for the comma, so "1,0005"
    // starts with "один и". With nothing after the comma only the whole is read.
    ExpectReadings<Num2WordsConverterRuRU>({
        {kCardinal, "1,5", "одна целая пять десятых"},
        {kCardinal, "1,05", "одна целая пять сотых"},
        {kCardinal, "1,005", "одна целая пять тысячных"},
        {kCardinal, "1,000", "одна целая ноль тысячных"},
        {kCardinal, "0,5", "ноль целых пять десятых"},
        {kCardinal, "2,01", "две целых одна сотая"},
        {kCardinal, "3,14", "три целых четырнадцать сотых"},
        {kCardinal, "11,11", "одиннадцать целых одиннадцать сотых"},
        {kCardinal, "21,21", "двадцать одна целая двадцать одна сотая"},
        {kCardinal, "1000,5", "одна тысяча целых пять десятых"},
        {kCardinal, "-1,5", "минус одна целая пять десятых"},
        {kCardinal, "1,", "один"},
        // Four digits and more are read one by one.
        {kCardinal, "1,0005", "один и ноль ноль ноль пять"},
        {kCardinal, "3,1415", "три и один четыре один пять"},
    });
}

// Covers the ordinals together with the readings that borrow other genders and cases: the local
// cardinal and ordinal are feminine, a year is an ordinal in the genitive, and kDigitsLocal gives
// the genitive plural of the ordinal, as in "первых".
TEST(RussianConverterTest, ReadsOrdinalsAndTheirCases) {
    // In a compound the last word alone turns ordinal: 1941 ends in "первый" and the words before
    // it stay cardinal. A round scale fuses with its count, so 21000 is the single word
    // "двадцатиоднотысячный". A leading thousand drops its "одна" (1001 is "тысяча первый"), but a
    // leading million keeps "один", as 1001000 shows. A fraction is ignored, so "1,5" is "первый".
    // With sixteen digits the digits are named singly and the last one is ordinal.
    ExpectReadings<Num2WordsConverterRuRU>({
        {kOrdinal, "0", "нулевой"},
        {kOrdinal, "3", "третий"},
        {kOrdinal, "21", "двадцать первый"},
        {kOrdinal, "40", "сороковой"},
        {kOrdinal, "80", "восьмидесятый"},
        {kOrdinal, "80000", "восьмидесятитысячный"},
        {kOrdinal, "100", "сотый"},
        {kOrdinal, "101", "сто первый"},
        {kOrdinal, "1001", "тысяча первый"},
        {kOrdinal, "1941", "тысяча девятьсот сорок первый"},
        {kOrdinal, "1000", "тысячный"},
        {kOrdinal, "2000", "двухтысячный"},
        {kOrdinal, "3000", "трёхтысячный"},
        {kOrdinal, "21000", "двадцатиоднотысячный"},
        {kOrdinal, "25000", "двадцатипятитысячный"},
        {kOrdinal, "90000", "девяностотысячный"},
        {kOrdinal, "100000", "стотысячный"},
        {kOrdinal, "250000", "двухсотпятидесятитысячный"},
        {kOrdinal, "1000000", "миллионный"},
        {kOrdinal, "2000000", "двухмиллионный"},
        {kOrdinal, "1001000", "один миллион тысячный"},
        {kOrdinal, "5000000000000", "пятитриллионный"},
        {kOrdinal, "2000001", "два миллиона первый"},
        {kOrdinal, "1,5", "первый"},
        {kOrdinal, "-5", "минус пятый"},
        {kOrdinal, "12a", "двенадцатый"},
        {kOrdinal, "1234567890123456",
         "один два три четыре пять шесть семь восемь девять ноль один два три четыре пять "
         "шестой"},
        {kCardinalLocal, "2", "две"},
        {kCardinalLocal, "21", "двадцать одна"},
        {kCardinalLocal, "2002", "две тысячи две"},
        {kCardinalLocal, "-1", "минус одна"},
        {kCardinalLocal, "12", "двенадцать"},
        {kCardinalLocal, "2,1", "две целых одна десятая"},
        {kOrdinalLocal, "3", "третья"},
        {kOrdinalLocal, "40", "сороковая"},
        {kOrdinalLocal, "2000", "двухтысячная"},
        {kYear, "1999", "тысяча девятьсот девяносто девятого"},
        {kYear, "2003", "две тысячи третьего"},
        {kYear, "2024", "две тысячи двадцать четвёртого"},
        {kYear, "2000", "двухтысячного"},
        {kDigitsLocal, "1", "первых"},
        {kDigitsLocal, "3", "третьих"},
        {kDigits, "123", "один два три"},
        {kDigits, "a1b2", "один два"},
        {kDigits, "-7", "семь"},
    });
}

// One row of the form table in the next test: a number, the form asked for and the words that must
// come back.
struct FormCase {
    // Picks the method under test: true calls to_ordinal_form, false calls to_cardinal_form.
    bool ordinal;
    const char* number;
    // Tags for gender or plural and for case, in either order: "f.gen" and "gen.f" both give
    // "одной". Without a gender tag the masculine is used, and without a case tag the nominative,
    // so "f" alone turns 2 into "вторая".
    const char* form;
    const char* words;
};

// The cases that prepositions and nouns ask for: every word of a cardinal declines, the scale
// nouns take the case after a count in an oblique case, and an ordinal changes its last word.
TEST(RussianConverterTest, ReadsNumbersInTheFormsThatTheWordsAroundAskFor) {
    // For 2500 in the genitive the count becomes "двух", the scale noun goes to the plural "тысяч"
    // and the rest declines to "пятисот". For 21000 the count ends in one, so the noun stays
    // singular: "двадцати одной тысячи". The accusative differs from the nominative only where the
    // gender shows it: 1000 gives "одну тысячу", but 5000 stays "пять тысяч". In a decimal
    // fraction the whole, the word "целых", the numerator and the part all decline.
    const FormCase cases[] = {
        {false, "9", "gen", "девяти"},
        {false, "18", "gen", "восемнадцати"},
        {false, "0", "gen", "нуля"},
        {false, "1", "gen", "одного"},
        {false, "1", "f.gen", "одной"},
        {false, "1", "gen.f", "одной"},
        {false, "2", "f.acc", "две"},
        {false, "1", "f.acc", "одну"},
        {false, "1", "n", "одно"},
        {false, "40", "gen", "сорока"},
        {false, "90", "dat", "девяноста"},
        {false, "100", "gen", "ста"},
        {false, "300", "gen", "трёхсот"},
        {false, "248", "ins", "двумястами сорока восемью"},
        {false, "548", "prep", "пятистах сорока восьми"},
        {false, "80", "ins", "восемьюдесятью"},
        {false, "2500", "gen", "двух тысяч пятисот"},
        {false, "21000", "gen", "двадцати одной тысячи"},
        {false, "5000", "dat", "пяти тысячам"},
        {false, "1000", "ins", "одной тысячей"},
        {false, "3000000", "prep", "трёх миллионах"},
        {false, "1000000", "gen", "одного миллиона"},
        {false, "2000", "nom", "две тысячи"},
        {false, "5000", "acc", "пять тысяч"},
        {false, "1000", "acc", "одну тысячу"},
        {false, "10 000", "gen", "десяти тысяч"},
        {false, "-5", "gen", "минус пяти"},
        {false, "2,5", "gen", "двух целых пяти десятых"},
        {false, "1,25", "dat", "одной целой двадцати пяти сотым"},
        {false, "0,1", "ins", "нулём целых одной десятой"},
        // A fraction read digit by digit stays in the nominative.
        {false, "1,2345", "gen", "один и два три четыре пять"},
        {true, "2", "f", "вторая"},
        {true, "2", "m.gen", "второго"},
        {true, "2", "n", "второе"},
        {true, "1941", "prep", "тысяча девятьсот сорок первом"},
        {true, "2030", "dat", "две тысячи тридцатому"},
        {true, "3", "f.gen", "третьей"},
        {true, "3", "prep", "третьем"},
        {true, "3", "pl.ins", "третьими"},
        {true, "3", "nom", "третий"},
        {true, "2", "nom", "второй"},
        {true, "2", "f.acc", "вторую"},
        {true, "90", "pl.gen", "девяностых"},
        {true, "1", "n.nom", "первое"},
        {true, "31", "n.gen", "тридцать первого"},
        {true, "2000", "prep", "двухтысячном"},
    };
    for (const FormCase& c : cases) {
        // Each row gets its own converter, so nothing an object might keep from one reading can
        // reach the next row.
        Num2WordsConverterRuRU converter;
        const std::string words = c.ordinal ? converter.to_ordinal_form(c.number, c.form)
                                            : converter.to_cardinal_form(c.number, c.form);
        // The message names the method, the number and the form, since a failed comparison by
        // itself would not tell which row of the loop it came from.
        EXPECT_EQ(words, c.words) << (c.ordinal ? "ordinal " : "cardinal ") << c.number << " "
                                  << c.form;
    }
}

// The form a scale noun takes after its count, for counts that end in 1 to 4 and in 11 to 14
// (which take the form of five), in every case and under every scale: each row a count and the
// class of its noun, each class the nouns written out in full.
TEST(RussianConverterTest, ScaleNounsTakeTheFormTheirCountAsks) {
    // The values double as indexes into Scale::nominative, so their order must stay that of its
    // columns: 0 for one, 1 for few, 2 for many.
    enum Class { kOne, kFew, kMany };
    // The last two digits decide before the last one does: 112 ends in 2 but belongs to kMany
    // because of its 12, while 22 is kFew. The counts above one hundred check that the hundreds do
    // not hide this, as with 111 against 101.
    const std::pair<const char*, Class> counts[] = {
        {"1", kOne},    {"2", kFew},    {"3", kFew},    {"4", kFew},    {"5", kMany},
        {"10", kMany},  {"11", kMany},  {"12", kMany},  {"13", kMany},  {"14", kMany},
        {"20", kMany},  {"21", kOne},   {"22", kFew},   {"24", kFew},   {"101", kOne},
        {"104", kFew},  {"111", kMany}, {"112", kMany}, {"114", kMany}, {"211", kMany},
        {"214", kMany}, {"221", kOne},  {"234", kFew},  {"313", kMany}, {"999", kMany},
    };
    // By scale: the nominative after a count of each class, then the singular and the plural in
    // the genitive, dative, instrumental and prepositional.
    struct Scale {
        // Appended to the count as text to make the number: "21" and "000" give "21000". With
        // "999" and the twelve zeros of the last scale the number has fifteen digits, the longest
        // that is still read with scale words.
        const char* zeros;
        // Indexed by Class: the forms after one, after two to four, and after the other counts.
        const char* nominative[3];
        // Used after a count of class kOne. The columns follow the order of the oblique array
        // below.
        const char* singular[4];
        // Used after kFew and kMany alike, with the same column order as the singular.
        const char* plural[4];
    };
    const Scale scales[] = {
        {"000",
         {"тысяча", "тысячи", "тысяч"},
         {"тысячи", "тысяче", "тысячей", "тысяче"},
         {"тысяч", "тысячам", "тысячами", "тысячах"}},
        {"000000",
         {"миллион", "миллиона", "миллионов"},
         {"миллиона", "миллиону", "миллионом", "миллионе"},
         {"миллионов", "миллионам", "миллионами", "миллионах"}},
        {"000000000",
         {"миллиард", "миллиарда", "миллиардов"},
         {"миллиарда", "миллиарду", "миллиардом", "миллиарде"},
         {"миллиардов", "миллиардам", "миллиардами", "миллиардах"}},
        {"000000000000",
         {"триллион", "триллиона", "триллионов"},
         {"триллиона", "триллиону", "триллионом", "триллионе"},
         {"триллионов", "триллионам", "триллионами", "триллионах"}},
    };
    // The position of a tag here selects the column in singular and plural, so a change of order
    // must be made in both places.
    const char* const oblique[] = {"gen", "dat", "ins", "prep"};
    // Looks for the noun as a whole last word. The space put before it keeps a longer word that
    // merely ends in the same letters from passing, and comparing through to the end of the text
    // keeps "тысячи" from passing for "тысяч".
    const auto ends_with_word = [](const std::string& words, const std::string& noun) {
        // Strictly longer, because the position in the next line is unsigned: for equal sizes the
        // subtraction would wrap around to a huge value and compare would throw. It also makes a
        // noun standing alone, with no count before it, fail the check.
        return words.size() > noun.size() &&
               words.compare(words.size() - noun.size() - 1, std::string::npos, " " + noun) == 0;
    };
    for (const Scale& scale : scales) {
        // Pairs each of the 25 counts with each of the 4 scales, 100 numbers in all, and reads
        // each number once in the nominative and once in each of the four oblique cases, which
        // makes 500 checks.
        for (const auto& [count, kind] : counts) {
            const std::string number = std::string(count) + scale.zeros;
            Num2WordsConverterRuRU converter;
            const std::string nominative = converter.to_cardinal(number);
            // The enum value is used directly as the index, so 21000 is held to "тысяча", 22000 to
            // "тысячи" and 11000 to "тысяч".
            EXPECT_TRUE(ends_with_word(nominative, scale.nominative[kind]))
                << number << ": " << nominative;
            for (int c = 0; c < 4; ++c) {
                const std::string words = converter.to_cardinal_form(number, oblique[c]);
                // In the oblique cases few and many fall together and only a count ending in one
                // keeps the singular: in the genitive 21000 ends in "тысячи", while 22000 and
                // 11000 both end in "тысяч".
                const char* noun = kind == kOne ? scale.singular[c] : scale.plural[c];
                EXPECT_TRUE(ends_with_word(words, noun))
                    << number << " " << oblique[c] << ": " << words;
            }
        }
    }
}

// Fractions: the numerator counts feminine parts; a half, a third and a quarter are nouns, the
// others the ordinal of the denominator, singular after a count ending in one and in the genitive
// plural after the others in the nominative; every word takes the case asked for.
TEST(RussianConverterTest, ReadsFractionsInTheirCases) {
    // A half is a noun without a count word, "половина", only in the rows with numerator 1; three
    // halves are "три вторых", built from the ordinal. A minus sign is read before the count, and
    // a leading zero is dropped, so "07" over "10" is "семь десятых". An empty form means the
    // nominative here, whereas to_cardinal_form and to_ordinal_form refuse it.
    const struct {
        const char *numerator, *denominator, *form, *words;
    } cases[] = {
        {"2", "3", "", "две трети"},
        {"1", "3", "", "одна треть"},
        {"3", "4", "", "три четверти"},
        {"5", "4", "", "пять четвертей"},
        {"1", "2", "", "половина"},
        {"1", "2", "gen", "половины"},
        {"3", "2", "", "три вторых"},
        {"1", "5", "", "одна пятая"},
        {"2", "5", "", "две пятых"},
        {"21", "100", "", "двадцать одна сотая"},
        {"11", "20", "", "одиннадцать двадцатых"},
        {"2", "3", "gen", "двух третей"},
        {"1", "3", "gen", "одной трети"},
        {"2", "3", "dat", "двум третям"},
        {"1", "4", "acc", "одну четверть"},
        {"5", "8", "gen", "пяти восьмых"},
        {"1", "8", "ins", "одной восьмой"},
        {"3", "8", "ins", "тремя восьмыми"},
        {"-1", "3", "", "минус одна треть"},
        {"07", "10", "", "семь десятых"},
    };
    for (const auto& c : cases) {
        Num2WordsConverterRuRU converter;
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    // Declared outside the loop because the refusals share it: a throw from one call must not keep
    // the next call from being refused as well.
    Num2WordsConverterRuRU converter;
    // The vector type is spelled out because a bare nested braced list gives a range-for no type
    // to deduce; the temporary lives until the loop ends. The rows are a zero denominator, an
    // empty numerator, a letter in either place and a denominator of sixteen digits. Note "1a":
    // the plain cardinal reads it as one, but a fraction refuses it.
    for (const auto& [numerator, denominator] : std::vector<std::pair<const char*, const char*>>{
             {"1", "0"}, {"", "3"}, {"1", "a"}, {"1a", "2"}, {"1", "1234567890123456"}}) {
        EXPECT_THROW(converter.to_fraction(numerator, denominator, ""), num2words::NotANumber)
            << numerator << "/" << denominator;
    }
    // The fraction itself is readable, so the refusal can come only from the form: the tag is
    // "gen", not the full word.
    EXPECT_THROW(converter.to_fraction("1", "2", "genitive"), num2words::NotANumber);
}

// A number written with a hyphen and its case ending is read as the ending says, whichever
// reading is asked for.
TEST(RussianConverterTest, ReadsTheWrittenEndingOfANumber) {
    // The same ending can mean different things after different numbers. "-е" is the neuter
    // singular after 1 and 10 but the plural after 90 and 1990, as for decades. "-х" makes a
    // cardinal of 2 and 22 ("двух", "двадцати двух") but an ordinal of 12, 90 and 1980. The
    // endings "-ти", "-ми" and "-ех" mark declined cardinals: "5-ти" is "пяти" and "7-ми" is
    // "семью".
    const std::pair<const char*, const char*> cases[] = {
        {"2-я", "вторая"},
        {"2-ая", "вторая"},
        {"1-й", "первый"},
        {"3-й", "третий"},
        {"3-го", "третьего"},
        {"10-му", "десятому"},
        {"5-м", "пятом"},
        {"3-им", "третьим"},
        {"1-е", "первое"},
        {"10-е", "десятое"},
        {"90-е", "девяностые"},
        {"1990-е", "тысяча девятьсот девяностые"},
        {"2-ю", "вторую"},
        {"90-х", "девяностых"},
        {"1980-х", "тысяча девятьсот восьмидесятых"},
        {"2-х", "двух"},
        {"22-х", "двадцати двух"},
        {"12-х", "двенадцатых"},
        {"3-ех", "трёх"},
        {"5-ти", "пяти"},
        {"7-ми", "семью"},
        {"1-ые", "первые"},
        {"2-ыми", "вторыми"},
    };
    for (const auto& [written, words] : cases) {
        // The ending outranks the method called: to_ordinal must return "двух" for "2-х", and
        // to_cardinal must return "вторая" for "2-я".
        Num2WordsConverterRuRU ordinal;
        EXPECT_EQ(ordinal.to_ordinal(written), words) << written;
        Num2WordsConverterRuRU cardinal;
        EXPECT_EQ(cardinal.to_cardinal(written), words) << written;
    }
    // Any other ending is no number of a known form: refused, as a text that is no number is.
    Num2WordsConverterRuRU converter;
    // EXPECT_THROW passes for the named type or one derived from it, so these two lines ask for
    // UnreadableNumber, where the tests of forms ask for NotANumber.
    EXPECT_THROW(converter.to_cardinal("5-abc"), num2words::UnreadableNumber);
    EXPECT_THROW(converter.to_ordinal("5-ка"), num2words::UnreadableNumber);
}

// A form is made of known tags, each kind at most once; anything else is refused, as a number
// that cannot be read is.
TEST(RussianConverterTest, RefusesFormsItDoesNotKnow) {
    // Each string breaks the syntax in its own way: no tag at all, an unknown tag, the case given
    // twice, two genders, an empty tag after or before the dot, a capital letter, and a space in
    // place of the dot. The number 5 is readable, so the form alone must cause the refusal.
    for (const char* form : {"", "genitive", "gen.gen", "m.f", "gen.", ".gen", "Gen", "gen f"}) {
        Num2WordsConverterRuRU converter;
        EXPECT_THROW(converter.to_cardinal_form("5", form), num2words::NotANumber) << form;
        EXPECT_THROW(converter.to_ordinal_form("5", form), num2words::NotANumber) << form;
    }
    Num2WordsConverterRuRU converter;
    // Here the form is good and the number is at fault, so both arguments are shown to be checked.
    EXPECT_THROW(converter.to_cardinal_form("", "gen"), num2words::NotANumber);
    EXPECT_THROW(converter.to_cardinal_form("1,5a", "gen"), num2words::NotANumber);
}

TEST(RussianConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    // The error kind depends on where the reading stops. With no readable whole it is
    // kInvalidArgument. Up to three characters after the comma are read as parts and must be
    // digits, so "1,ab" is kInvalidArgument too. Four or more are read one by one, and "1,abcd"
    // yields no digit, hence kOutOfRange. After a whole of sixteen digits even a short fraction is
    // read one by one, so its "a" is kOutOfRange as well.
    ExpectFailures<Num2WordsConverterRuRU>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, ",5", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "12a45", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "0-5", Error::kInvalidArgument},
        // A fraction read as parts must be digits: its length names the parts.
        {kCardinal, "1,ab", Error::kInvalidArgument},
        {kCardinal, "1,5a", Error::kInvalidArgument},
        {kCardinal, "1,2,3", Error::kInvalidArgument},
        {kCardinal, "1,abcd", Error::kOutOfRange},
        {kCardinal, "1234567890123456,a", Error::kOutOfRange},
        {kOrdinal, "", Error::kInvalidArgument},
        {kYear, "abc", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
    });
}

}  // namespace

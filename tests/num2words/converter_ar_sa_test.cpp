#include "num2words/converter_ar_sa.h"

#include <gtest/gtest.h>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterArSA;

TEST(ArabicConverterTest, ReadsMasculineAndFeminineCardinals) {
    ExpectReadings<Num2WordsConverterArSA>({
        {kCardinal, "0", "صفر"},
        {kCardinalLocal, "0", "صفر"},
        {kCardinal, "007", "سبعة"},
        {kCardinal, "12", "اثنا عشر"},
        {kCardinalLocal, "12", "اثنتا عشرة"},
        {kCardinal, "13", "ثلاثة عشر"},
        {kCardinalLocal, "13", "ثلاث عشرة"},
        {kCardinal, "21", "واحد وعشرون"},
        {kCardinalLocal, "21", "واحدة وعشرون"},
        {kCardinal, "40", "أربعون"},
        {kCardinal, "99", "تسعة وتسعون"},
        {kCardinalLocal, "99", "تسع وتسعون"},
        {kCardinal, "105", "مائة وخمسة"},
        {kCardinalLocal, "105", "مائة وخمس"},
        {kCardinal, "250", "مائتان وخمسون"},
        {kCardinal, "1001", "ألف وواحد"},
        {kCardinal, "1,234", "ألف ومائتان وأربعة وثلاثون"},
        {kCardinalLocal, "1,234", "ألف ومائتان وأربع وثلاثون"},
        {kCardinal, "2000", "ألفان"},
        {kCardinal, "2500", "ألفان وخمسمائة"},
        {kCardinal, "3000", "ثلاثة آلاف"},
        {kCardinal, "11000", "أحد عشر ألفًا"},
        {kCardinalLocal, "11000", "أحد عشر ألفًا"},
        {kCardinal, "15000", "خمسة عشر ألفًا"},
        // A count ending in 00 takes the singular of the scale word.
        {kCardinal, "100000", "مائة ألف"},
        {kCardinal, "300000", "ثلاثمائة ألف"},
        // Two hundred before the scale noun drops its nūn; not when a ten comes between them.
        {kCardinal, "200000", "مائتا ألف"},
        {kCardinal, "201000", "مائتا ألف وألف"},
        {kCardinal, "200000000", "مائتا مليون"},
        {kCardinal, "250000", "مائتان وخمسون ألفًا"},
        {kCardinal, "100000000", "مائة مليون"},
        {kCardinal, "101000", "مائة ألف وألف"},
        {kCardinal, "102000", "مائة ألف وألفان"},
        {kCardinal, "103000", "مائة وثلاثة آلاف"},
        {kCardinal, "1000005", "مليون وخمسة"},
        {kCardinalLocal, "1000005", "مليون وخمس"},
        {kCardinal, "1005000", "مليون وخمسة آلاف"},
        {kCardinal, "2000000", "مليونان"},
        {kCardinal, "3000000", "ثلاثة ملايين"},
        {kCardinal, "11000000", "أحد عشر مليونًا"},
        {kCardinal, "101000000", "مائة مليون ومليون"},
        {kCardinal, "1000000000", "بليون"},
        {kCardinal, "2000000000", "بليونان"},
        {kCardinal, "3000000000", "ثلاثة بلايين"},
        {kCardinal, "102000000000", "مائة بليون وبليونان"},
        {kCardinal, "-5", "ناقص خمسة"},
        {kCardinalLocal, "-5", "ناقص خمس"},
        // Hundredths and thousandths are counted in the feminine, other fractions digit by digit.
        {kCardinal, "3.5", "ثلاثة فاصلة خمسة"},
        {kCardinalLocal, "3.5", "ثلاث فاصلة خمس"},
        {kCardinal, "3.25", "ثلاثة فاصلة خمس وعشرون من المائة"},
        {kCardinalLocal, "3.25", "ثلاث فاصلة خمس وعشرون من المائة"},
        {kCardinal, "3.05", "ثلاثة فاصلة خمس من المائة"},
        {kCardinal, "3.125", "ثلاثة فاصلة مائة وخمس وعشرون من الألف"},
        {kCardinal, "3.1415", "ثلاثة فاصلة واحد أربعة واحد خمسة"},
        // Thirteen digits and more are read digit by digit, and so is their fraction.
        {kCardinal, "1000000000000.25",
         "واحد صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر فاصلة اثنان خمسة"},
        {kCardinalLocal, "1000000000000", "واحدة صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر"},
        // Arabic-Indic digits read as their ASCII twins, also mixed with them.
        {kCardinal, "١٢", "اثنا عشر"},
        {kCardinal, "٢0٢٤", "ألفان وأربعة وعشرون"},
        {kCardinalQuantity, "12", "اثنا عشر"},
        {kCardinalQuantityLocal, "12", "اثنتا عشرة"},
        {kYear, "2000", "ألفان"},
    });
}

TEST(ArabicConverterTest, ReadsMasculineAndFeminineOrdinals) {
    ExpectReadings<Num2WordsConverterArSA>({
        {kOrdinal, "0", "صفر"},
        {kOrdinal, "1", "الأول"},
        {kOrdinalLocal, "1", "الأولى"},
        {kOrdinal, "11", "الحادي عشر"},
        {kOrdinalLocal, "11", "الحادية عشرة"},
        {kOrdinal, "19", "التاسع عشر"},
        {kOrdinalLocal, "19", "التاسعة عشرة"},
        {kOrdinal, "20", "العشرون"},
        {kOrdinal, "21", "الحادي والعشرون"},
        {kOrdinalLocal, "21", "الحادية والعشرون"},
        {kOrdinal, "22", "الثاني والعشرون"},
        {kOrdinalLocal, "22", "الثانية والعشرون"},
        {kOrdinal, "100", "المائة"},
        {kOrdinal, "101", "المائة والأول"},
        {kOrdinalLocal, "101", "المائة والأولى"},
        {kOrdinal, "1000", "الأول والألف"},
        {kOrdinalLocal, "1000", "الأولى والألف"},
        {kOrdinal, "1005", "الأول والألف والخامس"},
        {kOrdinal, "5000", "الخامس والألف"},
        {kOrdinal, "2000003", "الثاني والمليون والثالث"},
        {kOrdinal, "3000000000", "الثالث والبليون"},
        {kOrdinalLocal, "3000000000", "الثالثة والبليون"},
        {kOrdinal, "1.5", "الأول"},
        {kOrdinal, "-3", "ناقص الثالث"},
        {kOrdinalLocal, "-3", "ناقص الثالثة"},
        {kOrdinal, "1000000000000", "واحد صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر صفر"},
    });
}

TEST(ArabicConverterTest, ReadsDigitsInBothGendersAndVerbatim) {
    ExpectReadings<Num2WordsConverterArSA>({
        {kDigits, "2024", "اثنان صفر اثنان أربعة"},
        {kDigits, "٢٠٢٤", "اثنان صفر اثنان أربعة"},
        {kDigitsLocal, "2024", "اثنتان صفر اثنتان أربع"},
        {kDigits, "1-2", "واحد اثنان"},
        {kVerbatim, "2024", "اثنان صفر اثنان أربعة"},
    });
}

// The forms: the feminine, the oblique case of the duals and the tens, and the construct state
// of a number ending in a dual or in a scale word that counts eleven to ninety-nine; the Arabic separators group thousands and mark the fraction.
TEST(ArabicConverterTest, ReadsTheFormsThatTheWordsAroundAskFor) {
    Num2WordsConverterArSA converter;
    const struct {
        const char *number, *form, *words;
    } cardinals[] = {
        {"2", "gen", "اثنين"},
        {"2", "f.gen", "اثنتين"},
        {"12", "gen", "اثني عشر"},
        {"12", "f.gen", "اثنتي عشرة"},
        {"25", "gen", "خمسة وعشرين"},
        {"25", "f.gen", "خمس وعشرين"},
        {"25", "f", "خمس وعشرون"},
        {"٢٠٢٥", "gen", "ألفين وخمسة وعشرين"},
        {"1950", "gen", "ألف وتسعمائة وخمسين"},
        {"200", "cons", "مائتا"},
        {"200", "gen.cons", "مائتي"},
        {"2000", "cons", "ألفا"},
        {"2000000", "gen.cons", "مليوني"},
        {"2500", "cons", "ألفان وخمسمائة"},
        // eleven to ninety-nine thousands or millions: the scale word without its accusative
        {"65000", "cons", "خمسة وستون ألف"},
        {"65000", "gen.cons", "خمسة وستين ألف"},
        {"11000000", "cons", "أحد عشر مليون"},
        {"65500", "cons", "خمسة وستون ألفًا وخمسمائة"},
        {"-3", "f.gen", "ناقص ثلاث"},
        {"٢٬٥٠٠", "gen", "ألفين وخمسمائة"},
        {"٣٫٥", "", "ثلاثة فاصلة خمسة"},
        {"1001", "gen", "ألف وواحد"},
    };
    for (const auto& c : cardinals) {
        EXPECT_EQ(converter.to_cardinal_form(c.number, c.form), c.words) << c.number << c.form;
    }
    EXPECT_EQ(converter.to_ordinal_form("21", "gen"), "الحادي والعشرين");
    EXPECT_EQ(converter.to_ordinal_form("30", "f.gen"), "الثلاثين");
    EXPECT_EQ(converter.to_cardinal("٣٫٥"), "ثلاثة فاصلة خمسة");
    // A comma before other than three digits is a decimal comma; before three it groups.
    EXPECT_EQ(converter.to_cardinal("3,75"), "ثلاثة فاصلة خمس وسبعون من المائة");
    EXPECT_EQ(converter.to_cardinal("2,5"), "اثنان فاصلة خمسة");
    EXPECT_EQ(converter.to_cardinal("3,750"), "ثلاثة آلاف وسبعمائة وخمسون");
    for (const char* form : {"acc", "m", "gen.", "f.f.x"}) {
        EXPECT_THROW(converter.to_cardinal_form("5", form), num2words::NotANumber) << form;
    }
}

// The form a scale noun takes after its count: one and two are the noun alone and its dual,
// three to ten its plural, eleven to ninety-nine its accusative singular, and a count ending in
// two zeros its genitive singular; the last two digits decide (103: آلاف, 111: ألفًا).
TEST(ArabicConverterTest, ScaleNounsTakeTheFormTheirCountAsks) {
    enum Class { kOne, kTwo, kThreeToTen, kElevenTo99, kHundreds };
    const std::pair<const char*, Class> counts[] = {
        {"1", kOne},          {"2", kTwo},          {"3", kThreeToTen},   {"4", kThreeToTen},
        {"10", kThreeToTen},  {"11", kElevenTo99},  {"12", kElevenTo99},  {"13", kElevenTo99},
        {"14", kElevenTo99},  {"21", kElevenTo99},  {"22", kElevenTo99},  {"99", kElevenTo99},
        {"100", kHundreds},   {"103", kThreeToTen}, {"110", kThreeToTen}, {"111", kElevenTo99},
        {"114", kElevenTo99}, {"200", kHundreds},   {"214", kElevenTo99}, {"300", kHundreds},
        {"904", kThreeToTen}, {"999", kElevenTo99},
    };
    struct Scale {
        const char* zeros;
        const char* words[5];
    };
    const Scale scales[] = {
        {"000", {"ألف", "ألفان", "آلاف", "ألفًا", "ألف"}},
        {"000000", {"مليون", "مليونان", "ملايين", "مليونًا", "مليون"}},
        {"000000000", {"بليون", "بليونان", "بلايين", "بليونًا", "بليون"}},
    };
    for (const Scale& scale : scales) {
        for (const auto& [count, kind] : counts) {
            const std::string number = std::string(count) + scale.zeros;
            Num2WordsConverterArSA converter;
            const std::string words = converter.to_cardinal(number);
            const std::string noun = scale.words[kind];
            // One and two are the noun alone; the other counts stand before it.
            const std::string expected_end = kind <= kTwo ? noun : " " + noun;
            EXPECT_TRUE(words.size() >= expected_end.size() &&
                        words.compare(words.size() - expected_end.size(), std::string::npos,
                                      expected_end) == 0 &&
                        (kind > kTwo || words == noun))
                << number << ": " << words;
        }
    }
}

// Fractions: the parts of two to ten by their nouns (alone, dual, plural after three to ten),
// the dual in its case; any other as "N على D".
TEST(ArabicConverterTest, ReadsFractions) {
    const struct {
        const char *numerator, *denominator, *form, *words;
    } cases[] = {
        {"1", "2", "", "نصف"},
        {"2", "3", "", "ثلثان"},
        {"2", "3", "gen", "ثلثين"},
        {"2", "3", "cons", "ثلثا"},
        {"3", "4", "", "ثلاثة أرباع"},
        {"1", "4", "", "ربع"},
        {"7", "10", "", "سبعة أعشار"},
        {"5", "8", "", "خمسة أثمان"},
        {"5", "12", "", "خمسة على اثني عشر"},
        {"12", "25", "gen", "اثني عشر على خمسة وعشرين"},
        {"-1", "3", "", "ناقص ثلث"},
    };
    for (const auto& c : cases) {
        Num2WordsConverterArSA converter;
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, c.form), c.words)
            << c.numerator << "/" << c.denominator << " " << c.form;
    }
    Num2WordsConverterArSA converter;
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "x", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2", "acc"), num2words::NotANumber);
}

TEST(ArabicConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    ExpectFailures<Num2WordsConverterArSA>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "3.x", Error::kOutOfRange},
        {kCardinal, "3.ab", Error::kInvalidArgument},
        {kCardinalLocal, "", Error::kInvalidArgument},
        {kOrdinal, "", Error::kInvalidArgument},
        {kOrdinal, "-", Error::kInvalidArgument},
        {kOrdinalLocal, ".5", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
        {kDigitsLocal, "abc", Error::kOutOfRange},
        {kVerbatim, "abc", Error::kOutOfRange},
    });
}

}  // namespace

/*
 * Checks a Korean number converter that works with two numeral systems: Sino-Korean words for
 * plain cardinals, years and fractions, native words for local cardinals, counting forms and small
 * ordinals. Tables of input and expected words cover the readings, and a further table lists
 * inputs that must raise an error. Fractions take two numbers and a form, so they are tested by
 * direct calls. The same number often appears under several kinds of reading, and the differences
 * between those rows are what the tests protect.
 */
#include "num2words/converter_ko_kr.h"

#include <gtest/gtest.h>

#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterKoKR;

// Grouping is by four digits: "12345" splits into 1 and 2345, giving 만 and then 이천삼백사십오. From
// seventeen digits on, the number is read digit by digit.
TEST(KoreanConverterTest, ReadsSinoKoreanCardinals) {
    // The silent one before 만 holds only when the group is exactly one, also after a higher group:
    // "100010000" is 일억만, but "110000" is 십일만. Zero is 영 in cardinals and kDigits but 공 in
    // kDigitsLocal, so the two digit readings of 2024 differ.
    ExpectReadings<Num2WordsConverterKoKR>({
        {kCardinal, "0", "영"},
        {kCardinal, "000", "영"},
        {kCardinal, "-0", "마이너스영"},
        {kCardinal, "0.5", "영점오"},
        {kCardinal, "10", "십"},
        {kCardinal, "11", "십일"},
        {kCardinal, "20", "이십"},
        {kCardinal, "99", "구십구"},
        {kCardinal, "100", "백"},
        {kCardinal, "101", "백일"},
        {kCardinal, "110", "백십"},
        {kCardinal, "250", "이백오십"},
        {kCardinal, "1000", "천"},
        {kCardinal, "1001", "천일"},
        {kCardinal, "2000", "이천"},
        {kCardinal, "9999", "구천구백구십구"},
        {kCardinal, "1,000", "천"},
        {kCardinal, "10000", "만"},
        {kCardinal, "12345", "만이천삼백사십오"},
        {kCardinal, "20000", "이만"},
        {kCardinal, "100000", "십만"},
        {kCardinal, "110000", "십일만"},
        {kCardinal, "10000000", "천만"},
        // One is said before "억" and "조", not before "만".
        {kCardinal, "100000000", "일억"},
        {kCardinal, "100000001", "일억일"},
        {kCardinal, "100010000", "일억만"},
        {kCardinal, "101000000", "일억백만"},
        {kCardinal, "200000000", "이억"},
        {kCardinal, "1000000000000", "일조"},
        {kCardinal, "1000100000000", "일조일억"},
        {kCardinal, "1234567890123456", "천이백삼십사조오천육백칠십팔억구천십이만삼천사백오십육"},
        {kCardinal, "12345678901234567", "일이삼사오육칠팔구영일이삼사오육칠"},
        {kCardinal, "-5", "마이너스오"},
        // "," only groups digits, wherever it stands.
        {kCardinal, ",5", "오"},
        {kCardinal, "3.14", "삼점일사"},
        {kCardinal, "1.2.3", "일점이삼"},
        {kCardinal, "12a4", "십이"},
        {kYear, "2024", "이천이십사"},
        {kDigits, "2024", "이영이사"},
        {kDigits, "1-2", "일이"},
        {kDigits, "", ""},
        {kDigitsLocal, "2024", "이공이사"},
        {kDigitsLocal, "", ""},
        {kVerbatim, "2024", "2024"},
    });
}

// Native words exist here for 1 to 99 only. Zero is 공, and from 100 on the Sino-Korean words
// return.
TEST(KoreanConverterTest, ReadsNativeNumeralsUpToNinetyNine) {
    // In "3.05" only the whole part is native; the digits after the point are Sino-Korean, with 공
    // for zero. The seventeen-digit row falls back to single digits, again with 공 and not the 영 of
    // the plain cardinal.
    ExpectReadings<Num2WordsConverterKoKR>({
        {kCardinalLocal, "0", "공"},
        {kCardinalLocal, "1", "하나"},
        {kCardinalLocal, "05", "다섯"},
        {kCardinalLocal, "10", "열"},
        {kCardinalLocal, "11", "열하나"},
        {kCardinalLocal, "20", "스물"},
        {kCardinalLocal, "21", "스물하나"},
        {kCardinalLocal, "99", "아흔아홉"},
        {kCardinalLocal, "100", "백"},
        {kCardinalLocal, "-2", "마이너스둘"},
        {kCardinalLocal, "3.05", "셋점공오"},
        {kCardinalLocal, "10000000000000000", "일공공공공공공공공공공공공공공공공"},
        {kCardinalQuantityLocal, "3", "셋"},
    });
}

// Before a counter the native numerals ending in one to four, and twenty, take short forms:
// "한 개", "열두 시", "스무 살".
TEST(KoreanConverterTest, CountingFormsAndOrdinals) {
    // The short form depends on the last native word: 21 ends in 한, but 20 becomes 스무 only when it
    // stands alone. A sign switches the short form off, so "-1" keeps 하나. Ordinals add 번째 to the
    // counting form, with exceptions: 1 is 첫, not 한, and 0 is 영 where the quantity says 공. "101"
    // takes the Sino-Korean 백일.
    ExpectReadings<Num2WordsConverterKoKR>({
        {kCardinalQuantity, "1", "한"},
        {kCardinalQuantity, "2", "두"},
        {kCardinalQuantity, "3", "세"},
        {kCardinalQuantity, "4", "네"},
        {kCardinalQuantity, "20", "스무"},
        {kCardinalQuantity, "01", "한"},
        {kCardinalQuantity, "5", "다섯"},
        {kCardinalQuantity, "11", "열한"},
        {kCardinalQuantity, "12", "열두"},
        {kCardinalQuantity, "21", "스물한"},
        {kCardinalQuantity, "24", "스물네"},
        {kCardinalQuantity, "30", "서른"},
        {kCardinalQuantity, "99", "아흔아홉"},
        {kCardinalQuantity, "0", "공"},
        {kCardinalQuantity, "100", "백"},
        {kCardinalQuantity, "-1", "마이너스하나"},
        {kOrdinal, "0", "영번째"},
        {kOrdinal, "1", "첫번째"},
        {kOrdinal, "2", "두번째"},
        {kOrdinal, "3", "세번째"},
        {kOrdinal, "4", "네번째"},
        {kOrdinal, "20", "스무번째"},
        {kOrdinal, "5", "다섯번째"},
        {kOrdinal, "10", "열번째"},
        {kOrdinal, "11", "열한번째"},
        {kOrdinal, "21", "스물한번째"},
        {kOrdinal, "22", "스물두번째"},
        {kOrdinal, "100", "백번째"},
        {kOrdinal, "101", "백일번째"},
        {kOrdinalLocal, "1", "첫번째"},
    });
}

// Refusals differ between readings of the same text, so a row for one kind says nothing about
// another.
TEST(KoreanConverterTest, UnreadableTextsRaiseTheConversionError) {
    // "1.2.3" fails as a local cardinal although the plain cardinal reads it as 일점이삼. Likewise
    // "1-2" fails for kDigitsLocal, while kDigits skips the hyphen. Empty text is an error for the
    // cardinal kinds but gives empty words in both digit readings.
    ExpectFailures<Num2WordsConverterKoKR>({
        {kCardinal, "", Error::kInvalidArgument},
        {kCardinal, "-", Error::kInvalidArgument},
        {kCardinal, ".5", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "100000000a", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, "0-5", Error::kInvalidArgument},
        {kCardinalLocal, "", Error::kInvalidArgument},
        {kCardinalLocal, "-.5", Error::kInvalidArgument},
        {kCardinalLocal, "1.2.3", Error::kInvalidArgument},
        {kCardinalQuantity, "", Error::kInvalidArgument},
        {kCardinalQuantity, ".5", Error::kInvalidArgument},
        {kCardinalQuantity, "a", Error::kInvalidArgument},
        {kOrdinal, "abc", Error::kInvalidArgument},
        {kDigitsLocal, "1-2", Error::kInvalidArgument},
    });
}

// Fractions: the denominator, 분의, the numerator, in Sino-Korean words.
TEST(KoreanConverterTest, ReadsFractions) {
    // The words come in the reverse order of the arguments: "2", "3" gives 삼분의 이. A minus on the
    // numerator moves to the front of the whole phrase and is followed by a space, unlike the
    // cardinal 마이너스오.
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"2", "3", "삼분의 이"},           {"1", "2", "이분의 일"},       {"3", "100", "백분의 삼"},
        {"-1", "4", "마이너스 사분의 일"}, {"15", "16", "십육분의 십오"},
    };
    for (const auto& c : cases) {
        num2words::Num2WordsConverterKoKR converter;
        // The third argument is the grammatical form; empty text asks for the ordinary reading.
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words);
    }
    num2words::Num2WordsConverterKoKR converter;
    // A zero denominator must throw, although "0" is a valid cardinal.
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    // The numbers here are readable, so the unknown form alone causes the refusal.
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
}

}  // namespace

/*
 * Checks the Thai converter against tables of exact readings, refusals and very long inputs. The
 * plain kinds take ASCII numbers with sign, commas and point, and change to naming single digits
 * at thirteen digits. The local kinds take whole numbers in Thai or ASCII digits with no such
 * limit, and hand back a text they cannot read as it stands. Repeat and ThaiDigits build the
 * inputs and expected words that would be too long or too uniform to write out.
 */
#include "num2words/converter_th_th.h"

#include <gtest/gtest.h>

#include <string>

#include "num2words/refusal.h"
#include "tests/num2words/reading_table.h"

namespace {

using namespace num2words_test;
using num2words::Num2WordsConverterThTH;

// Joins the given number of copies of piece; with times at zero the result is the empty string.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(ThaiConverterTest, ReadsCardinalsWithRepeatedMillions) {
    // Each copy starts with its own space, so the text can follow the first digit word directly:
    // 1000000000000 has thirteen digits, one "หนึ่ง" and twelve zeros.
    const std::string twelve_zeros = Repeat(" ศูนย์", 12);
    // A final 1 is "เอ็ด" when the tens are not zero, so 21 ends in it but 101 ends in "หนึ่ง"; 2
    // in the tens is "ยี่". What stands before "ล้าน" is read by the same rules, as 21000000
    // shows. Leading zeros go before the length is judged, so "0000000000001" is just one. The
    // pointer from c_str() stays valid because the joined string lives until the whole call ends.
    ExpectReadings<Num2WordsConverterThTH>({
        {kCardinal, "0", "ศูนย์"},
        {kCardinal, "007", "เจ็ด"},
        {kCardinal, "10", "สิบ"},
        {kCardinal, "11", "สิบเอ็ด"},
        {kCardinal, "20", "ยี่สิบ"},
        {kCardinal, "21", "ยี่สิบเอ็ด"},
        {kCardinal, "31", "สามสิบเอ็ด"},
        {kCardinal, "101", "หนึ่งร้อยหนึ่ง"},
        {kCardinal, "111", "หนึ่งร้อยสิบเอ็ด"},
        {kCardinal, "1001", "หนึ่งพันหนึ่ง"},
        {kCardinal, "1021", "หนึ่งพันยี่สิบเอ็ด"},
        {kCardinal, "1100", "หนึ่งพันหนึ่งร้อย"},
        {kCardinal, "123456", "หนึ่งแสนสองหมื่นสามพันสี่ร้อยห้าสิบหก"},
        {kCardinal, "1000000", "หนึ่งล้าน"},
        {kCardinal, "1000001", "หนึ่งล้านหนึ่ง"},
        {kCardinal, "2000000", "สองล้าน"},
        {kCardinal, "2500000", "สองล้านห้าแสน"},
        {kCardinal, "3000000", "สามล้าน"},
        {kCardinal, "21000000", "ยี่สิบเอ็ดล้าน"},
        {kCardinal, "1000000000", "หนึ่งพันล้าน"},
        {kCardinal, "999999999999",
         "เก้าแสนเก้าหมื่นเก้าพันเก้าร้อยเก้าสิบเก้าล้านเก้าแสนเก้าหมื่นเก้าพันเก้าร้อยเก้าสิบเก้า"},
        // Thirteen digits and more are read digit by digit.
        {kCardinal, "1000000000000", ("หนึ่ง" + twelve_zeros).c_str()},
        {kCardinal, "-1234567890123", "ลบหนึ่ง สอง สาม สี่ ห้า หก เจ็ด แปด เก้า ศูนย์ หนึ่ง สอง สาม"},
        {kCardinal, "1234567890123.5", "หนึ่ง สอง สาม สี่ ห้า หก เจ็ด แปด เก้า ศูนย์ หนึ่ง สอง สามจุดห้า"},
        {kCardinal, "0000000000001", "หนึ่ง"},
        {kCardinal, "-5", "ลบห้า"},
        {kCardinal, "-0", "ลบศูนย์"},
        {kCardinal, "-", "ลบ"},
        {kCardinal, "", ""},
        {kCardinal, "1,234", "หนึ่งพันสองร้อยสามสิบสี่"},
        {kCardinal, "1,000,000", "หนึ่งล้าน"},
        {kCardinal, "3.14", "สามจุดหนึ่งสี่"},
        {kCardinal, "12.05", "สิบสองจุดศูนย์ห้า"},
        {kCardinal, "0.5", "ศูนย์จุดห้า"},
        {kCardinal, ".5", "จุดห้า"},
        {kCardinal, "5.", "ห้า"},
        {kCardinal, "1.2.3", "หนึ่งจุดสองสาม"},
        {kCardinal, "1.a", "หนึ่งจุด"},
        {kCardinalQuantity, "21", "ยี่สิบเอ็ด"},
        {kYear, "2567", "สองพันห้าร้อยหกสิบเจ็ด"},
        {kVerbatim, "12,5", "12,5"},
    });
}

TEST(ThaiConverterTest, OrdinalsAndDigits) {
    // The ordinal is "ที่" before the cardinal, with sign and fraction left out: "-3" is "ที่สาม"
    // and "1.5" is "ที่หนึ่ง". A number of thirteen digits is named digit by digit without the
    // prefix. kDigits keeps leading zeros and skips what is not a digit.
    ExpectReadings<Num2WordsConverterThTH>({
        {kOrdinal, "1", "ที่หนึ่ง"},
        {kOrdinal, "21", "ที่ยี่สิบเอ็ด"},
        {kOrdinal, "007", "ที่เจ็ด"},
        {kOrdinal, "100,000", "ที่หนึ่งแสน"},
        {kOrdinal, "2000000", "ที่สองล้าน"},
        {kOrdinal, "-3", "ที่สาม"},
        {kOrdinal, "1.5", "ที่หนึ่ง"},
        {kOrdinal, "", "ที่"},
        {kOrdinal, "1234567890123", "หนึ่ง สอง สาม สี่ ห้า หก เจ็ด แปด เก้า ศูนย์ หนึ่ง สอง สาม"},
        {kDigits, "007", "ศูนย์ ศูนย์ เจ็ด"},
        {kDigits, "1-2", "หนึ่ง สอง"},
    });
}

// The number written in Thai digits, U+0E50 to U+0E59.
std::string ThaiDigits(const std::string& ascii) {
    std::string thai;
    // The argument must hold ASCII digits only, because the value is added to the last byte
    // unchecked. In UTF-8 a Thai digit takes three bytes, the last being 0x90 plus the value: '7'
    // gives E0 B9 97.
    for (const char c : ascii)
        thai += std::string("\xE0\xB9") + static_cast<char>('\x90' + (c - '0'));
    return thai;
}

// The local readings take numbers written in Thai digits, ASCII digits or a mix, of any length.
TEST(ThaiConverterTest, LocalReadingsTakeThaiDigits) {
    // Six digits form a group and "ล้าน" follows each group but the last, even when the group is
    // silent. So 1000000000000 splits into 1, 000000 and 000000 and reads "หนึ่งล้านล้าน", and
    // 1000001000000 has a one in its middle group and reads "หนึ่งล้านหนึ่งล้าน".
    const std::pair<std::string, std::string> cardinals[] = {
        {"123", "หนึ่งร้อยยี่สิบสาม"},
        {"1000", "หนึ่งพัน"},
        {"2000000", "สองล้าน"},
        {"007", "เจ็ด"},
        {"1000000000000", "หนึ่งล้านล้าน"},
        {"1000000000000000000", "หนึ่งล้านล้านล้าน"},
        {"1000000000000000001", "หนึ่งล้านล้านล้านหนึ่ง"},
        {"1000001000000", "หนึ่งล้านหนึ่งล้าน"},
        {"20000000000000", "ยี่สิบล้านล้าน"},
        {"", ""},
    };
    for (const auto& [ascii, words] : cardinals) {
        const std::string thai = ThaiDigits(ascii);
        EXPECT_EQ(Num2WordsConverterThTH().to_cardinal_local(thai), words) << ascii;
        EXPECT_EQ(Num2WordsConverterThTH().to_cardinal_quantity_local(thai), words) << ascii;
        // The same number in ASCII digits must give the same words, which ties the two ways of
        // writing together.
        EXPECT_EQ(Num2WordsConverterThTH().to_cardinal_local(ascii), words) << ascii;
    }
    // Checks the helper itself against digits written by hand, so that a mistake in it could not
    // pass unnoticed through the rows above.
    EXPECT_EQ(ThaiDigits("123"), "๑๒๓");
    // These readings accept nothing but digits: a comma, a sign or a letter makes the whole text
    // come back unchanged, without even the ordinal prefix. The empty text counts as readable for
    // the ordinal and gives the bare "ที่".
    ExpectReadings<Num2WordsConverterThTH>({
        {kCardinalLocal, "๑2", "สิบสอง"},
        {kCardinalLocal, "1234", "หนึ่งพันสองร้อยสามสิบสี่"},
        // Any other text comes back as it is.
        {kCardinalLocal, "๑abc", "๑abc"},
        {kCardinalLocal, "๑,๒๓๔", "๑,๒๓๔"},
        {kCardinalLocal, "-๕", "-๕"},
        {kCardinalLocal, "๑\xE0\xB9", "๑\xE0\xB9"},  // a cut Thai digit is no digit
        {kOrdinalLocal, "๕", "ที่ห้า"},
        {kOrdinalLocal, "๐๐๗", "ที่เจ็ด"},
        {kOrdinalLocal, "123", "ที่หนึ่งร้อยยี่สิบสาม"},
        {kOrdinalLocal, "", "ที่"},
        {kOrdinalLocal, "-๕", "-๕"},
        {kDigitsLocal, "๐๐๗", "ศูนย์ ศูนย์ เจ็ด"},
        {kDigitsLocal, "123", "หนึ่ง สอง สาม"},
        {kDigitsLocal, "๑,๒", "๑,๒"},
    });
}

// A number of any length in Thai digits is read in a loop, with one "ล้าน" per six digits.
TEST(ThaiConverterTest, ReadsVeryLongThaiDigitStrings) {
    // Makes a one followed by 300000 zeros, so a reading that called itself once per group would
    // go 50000 calls deep.
    const int groups = 50000;
    const std::string number = "๑" + Repeat("๐๐๐๐๐๐", groups);
    EXPECT_EQ(Num2WordsConverterThTH().to_cardinal_local(number), "หนึ่ง" + Repeat("ล้าน", groups));

    const std::string nines = Repeat("๙", 6 * groups);
    const std::string group_words = "เก้าแสนเก้าหมื่นเก้าพันเก้าร้อยเก้าสิบเก้า";
    // With 50000 groups there are 49999 joints, so the first group stands alone and each later one
    // is preceded by "ล้าน".
    EXPECT_EQ(Num2WordsConverterThTH().to_ordinal_local(nines),
              "ที่" + group_words + Repeat("ล้าน" + group_words, groups - 1));

    // The first word has no space before it and the other 99999 do, 100000 words in all.
    const std::string digits = Num2WordsConverterThTH().to_digits_local(Repeat("๗", 100000));
    EXPECT_EQ(digits, "เจ็ด" + Repeat(" เจ็ด", 99999));
}

TEST(ThaiConverterTest, UnreadableTextsRaiseTheConversionErrors) {
    // A letter, second sign, inner dash or leading space in the whole is kInvalidArgument. In the
    // thirteen-digit reading a fraction without digits is kOutOfRange, although the short "1.a"
    // reads as "หนึ่งจุด". An empty text is refused by the digit kinds, while the cardinal returns
    // it empty.
    ExpectFailures<Num2WordsConverterThTH>({
        {kCardinal, "12a", Error::kInvalidArgument},
        {kCardinal, "abc", Error::kInvalidArgument},
        {kCardinal, "--5", Error::kInvalidArgument},
        {kCardinal, " 5", Error::kInvalidArgument},
        {kCardinal, "1-2", Error::kInvalidArgument},
        {kCardinal, "1234567890123.a", Error::kOutOfRange},
        {kOrdinal, "12a", Error::kInvalidArgument},
        {kDigits, "", Error::kOutOfRange},
        {kDigits, "abc", Error::kOutOfRange},
        {kDigitsLocal, "", Error::kOutOfRange},
    });
}

// Fractions: เศษ, the numerator, ส่วน, the denominator.
TEST(ThaiConverterTest, ReadsFractions) {
    // A minus sign is read before "เศษ", not before the numerator's own words. Both numbers are
    // read as ordinary cardinals, so 11 over 21 has "เอ็ด" in each.
    const struct {
        const char *numerator, *denominator, *words;
    } cases[] = {
        {"2", "3", "เศษสองส่วนสาม"},
        {"1", "2", "เศษหนึ่งส่วนสอง"},
        {"3", "4", "เศษสามส่วนสี่"},
        {"-1", "8", "ลบเศษหนึ่งส่วนแปด"},
        {"11", "21", "เศษสิบเอ็ดส่วนยี่สิบเอ็ด"},
        {"1", "1000000", "เศษหนึ่งส่วนหนึ่งล้าน"},
    };
    num2words::Num2WordsConverterThTH converter;
    for (const auto& c : cases) {
        EXPECT_EQ(converter.to_fraction(c.numerator, c.denominator, ""), c.words)
            << c.numerator << "/" << c.denominator;
    }
    // Refused in turn: a zero denominator, a case tag, a letter after the denominator, and an
    // empty numerator, which to_cardinal by contrast accepts.
    EXPECT_THROW(converter.to_fraction("1", "0", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2", "gen"), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("1", "2x", ""), num2words::NotANumber);
    EXPECT_THROW(converter.to_fraction("", "2", ""), num2words::NotANumber);
}

// A number in the digits of another script (Thai, Arabic-Indic, Extended Arabic-Indic) is read by
// their values, as the language reads the number.
TEST(ThaiConverterTest, ReadsDigitsOfOtherScriptsByTheirValue) {
    // The rows give 256, 10 and 12. The last one mixes two scripts within one number, so each
    // digit has to be valued by itself.
    ExpectReadings<Num2WordsConverterThTH>({
        {kCardinalLocal, "\xD9\xA2\xD9\xA5\xD9\xA6", "สองร้อยห้าสิบหก"},
        {kCardinalLocal, "\xDB\xB1\xDB\xB0", "สิบ"},
        {kCardinalLocal, "\xE0\xB9\x91\xD9\xA2", "สิบสอง"},
    });
}

}  // namespace

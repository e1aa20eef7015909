#include "common/char_classes.h"

#include "common/char_class_table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"

namespace {

// The class a general category belongs to.
CharClass ClassOfCategory(const std::string& category) {
    if (category[0] == 'L' || category[0] == 'N' || category[0] == 'M') return CharClass::kWord;
    return category == "Cf" ? CharClass::kFormat : CharClass::kOther;
}

char32_t HexCodePoint(const std::string& field) {
    std::uint32_t code = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), code, 16);
    EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
    return static_cast<char32_t>(code);
}

// The stretches of one general category that Python's unicodedata gives, written by
// tests/fixtures/general_categories.py into the build tree, in rising order, and its Unicode
// version.
struct CategoryStretch {
    char32_t first;
    char32_t last;
    std::string category;
};

std::vector<CategoryStretch> ReadGeneralCategories(std::string* version) {
    std::ifstream in(kelpie_test::BinaryDir() + "/tests/voicegen/general_categories.txt");
    EXPECT_TRUE(in) << "general_categories.txt is missing";
    std::string word;
    EXPECT_TRUE(in >> word >> *version);
    std::vector<CategoryStretch> stretches;
    std::string first;
    std::string last;
    std::string category;
    while (in >> first >> last >> category) {
        stretches.push_back({HexCodePoint(first), HexCodePoint(last), category});
    }
    return stretches;
}

// Every code point against the reference's general categories.
TEST(CharClasses, EveryCodePointHasTheClassOfItsGeneralCategory) {
    std::string version;
    const std::vector<CategoryStretch> stretches = ReadGeneralCategories(&version);
    ASSERT_FALSE(stretches.empty());
    EXPECT_EQ(version, CharClassUnicodeVersion());
    char32_t next = 0;  // the stretches must cover every code point once
    for (const CategoryStretch& stretch : stretches) {
        ASSERT_EQ(stretch.first, next) << std::hex << stretch.first;
        const CharClass expected = ClassOfCategory(stretch.category);
        for (char32_t code = stretch.first; code <= stretch.last; ++code) {
            ASSERT_EQ(ClassOfCharacter(code), expected)
                << std::hex << code << " " << stretch.category;
        }
        next = stretch.last + 1;
    }
    EXPECT_EQ(next, char32_t{0x110000});
}

// Against the same reference: every currency sign (Sc) is a number sign, and of the other
// categories only punctuation and symbols hold any (% ‰ ° № ...). Code points the reference leaves
// unassigned are skipped: a later Unicode may have given them a currency sign.
TEST(CharClasses, NumberSignsAreTheCurrencySignsAndAFewOthers) {
    std::string version;
    int currency_signs = 0;
    for (const CategoryStretch& stretch : ReadGeneralCategories(&version)) {
        if (stretch.category == "Cn") continue;
        for (char32_t code = stretch.first; code <= stretch.last; ++code) {
            if (stretch.category == "Sc") {
                ++currency_signs;
                ASSERT_TRUE(IsNumberSign(code)) << std::hex << code;
            } else if (stretch.category != "Po" && stretch.category != "So") {
                ASSERT_FALSE(IsNumberSign(code)) << std::hex << code << " " << stretch.category;
            }
        }
    }
    EXPECT_GT(currency_signs, 50);
    for (const char32_t sign : {U'%', U'‰', U'‱', U'°', U'℃', U'№', U'％'}) {
        EXPECT_TRUE(IsNumberSign(sign)) << std::hex << sign;
    }
    for (const char32_t other : {U'#', U'&', U'@', U'*', U'©', U'§', U'→', U'\U0001F600'}) {
        EXPECT_FALSE(IsNumberSign(other)) << std::hex << other;
    }
    EXPECT_FALSE(IsNumberSign(0x110000));
}

// Against the same reference: the letters of words are the letters but the modifier letters (the
// raised letters of 2ᵉ) and the ordinal indicators ª and º, which mark a number. Code points the
// reference leaves unassigned are skipped, as above.
TEST(CharClasses, WordLettersAreTheLettersButTheMarksOfNumbers) {
    std::string version;
    for (const CategoryStretch& stretch : ReadGeneralCategories(&version)) {
        if (stretch.category == "Cn") continue;
        const bool letter = stretch.category == "Lu" || stretch.category == "Ll" ||
                            stretch.category == "Lt" || stretch.category == "Lo";
        for (char32_t code = stretch.first; code <= stretch.last; ++code) {
            ASSERT_EQ(IsWordLetter(code), letter && code != U'ª' && code != U'º')
                << std::hex << code << " " << stretch.category;
        }
    }
    EXPECT_FALSE(IsWordLetter(0x110000));
}

struct ClassCase {
    const char* name;
    char32_t code_point;
    CharClass expected;
};

// Rows that do not depend on the reference file: the table's first and last stretches and
// characters the voice-generation filter meets.
const ClassCase kClassCases[] = {
    {"Null", 0x0000, CharClass::kOther},
    {"AsciiDigit", U'7', CharClass::kWord},
    {"AccentedLetter", U'é', CharClass::kWord},
    {"CombiningAcute", 0x0301, CharClass::kWord},
    {"VulgarFraction", U'½', CharClass::kWord},
    {"CompatibilityIdeograph", 0xFA0E, CharClass::kWord},
    {"ExtensionB", 0x20000, CharClass::kWord},
    {"ZeroWidthNonJoiner", 0x200C, CharClass::kFormat},
    {"SoftHyphen", 0x00AD, CharClass::kFormat},
    {"EmDash", 0x2014, CharClass::kOther},
    {"Emoji", 0x1F600, CharClass::kOther},
    {"LoneSurrogate", 0xD800, CharClass::kOther},
    {"LastCodePoint", 0x10FFFF, CharClass::kOther},
    {"BeyondUnicode", 0x110000, CharClass::kOther},
};

void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }

class CharClassRow : public testing::TestWithParam<ClassCase> {};

TEST_P(CharClassRow, HasItsClass) {
    EXPECT_EQ(ClassOfCharacter(GetParam().code_point), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharClassRow, testing::ValuesIn(kClassCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each script writes its ten digits in a row, zero first; numbers that are no decimal digit
// (superscripts, circled, fractions, Roman numerals) have no value.
TEST(DecimalDigits, EveryScriptsDigitsHaveTheirValue) {
    const struct {
        char32_t code_point;
        int value;
    } cases[] = {
        {U'0', 0},     {U'7', 7},     {U'9', 9},      {0x0660, 0},    {0x0667, 7},  {0x06F9, 9},
        {0x0966, 0},   {0x0E57, 7},   {0x0ED0, 0},    {0xFF17, 7},    {0x1D7CE, 0}, {0x1D7D8, 0},
        {0x1D7FF, 9},  {U'/', -1},    {U':', -1},     {U'a', -1},     {0x00B2, -1}, {0x00BD, -1},
        {0x2460, -1},  {0x2167, -1},  {0x065F, -1},   {0x0669 + 1, -1}, {0x0E5A, -1}, {0x110000, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalDigitValue(c.code_point), c.value) << std::hex << c.code_point;
    }
}

// Every code point, against the runs of ten that the table starts: the quick answers for ASCII
// and for the stretches without a digit agree with the table everywhere.
TEST(DecimalDigits, EveryCodePointAgreesWithTheTable) {
    std::vector<int> expected(0x110000 + 1, -1);
    for (std::size_t i = 0; i < kDecimalZeroCount; ++i) {
        for (int value = 0; value <= 9; ++value) expected[kDecimalZeros[i] + value] = value;
    }
    int wrong = 0;
    for (char32_t c = 0; c <= 0x110000; ++c) {
        if (DecimalDigitValue(c) != expected[c] && ++wrong <= 5) {
            ADD_FAILURE() << std::hex << static_cast<unsigned>(c) << ": "
                          << DecimalDigitValue(c) << " not " << expected[c];
        }
    }
}

}  // namespace

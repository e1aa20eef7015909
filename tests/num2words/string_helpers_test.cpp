/*
 * Pins down how the text helpers for numbers treat their input, byte by byte, with tables of
 * inputs and expected results. Each test loops over its own cases and shares no state with the
 * others, and a failing row of a table is named by its input text. The smaller rules tested first,
 * cutting at the decimal mark, dropping leading zeros and removing separators, meet again in the
 * rows for prepare_number. Bad text must raise NotANumber, while a well-formed value too large for
 * an int must raise NumberOutOfRange. trim_string and replace_ending change the string they are
 * given, so their tests work on copies.
 */
#include "num2words/string_helpers.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "num2words/refusal.h"

namespace {

using namespace num2words;

TEST(StringHelpersTest, SplitByDecimalPointCutsAtTheFirstMark) {
    struct Case {
        const char* text;
        const char* integer;
        const char* fraction;
    };
    // Without a mark the whole text is the integer part. "12" and "12," therefore give the same
    // pair, and the result does not tell whether a mark was there.
    const Case cases[] = {
        {"12,5", "12", "5"}, {"12", "12", ""},      {",5", "", "5"},
        {"12,", "12", ""},   {"1,2,3", "1", "2,3"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        const auto [integer, fraction] = split_by_decimal_point(c.text, ',');
        EXPECT_EQ(integer, c.integer) << c.text;
        EXPECT_EQ(fraction, c.fraction) << c.text;
    }
    EXPECT_EQ(split_by_decimal_point("3.14.15", '.'),
              std::make_pair(std::string("3"), std::string("14.15")));
}

TEST(StringHelpersTest, RemoveLeadingZerosKeepsOneByte) {
    // The last byte survives even when it is a zero, so "000" gives "0". A zero before another
    // byte goes, even if no digit follows: "00.5" gives ".5". A sign or blank in front stops the
    // removal at once.
    const std::pair<const char*, const char*> cases[] = {
        {"0", "0"},     {"000", "0"},   {"", ""},     {"0012", "12"},
        {"-01", "-01"}, {"00.5", ".5"}, {"007", "7"}, {" 07", " 07"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(remove_leading_zeros(text), expected) << text;
}

// The reference searches from the start again after every erasure, as the operation is defined.
std::string RemoveRestartingFromTheStart(std::string text, const std::string& part) {
    // The part must not be empty: find would report it at 0 forever and erase nothing.
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

TEST(StringHelpersTest, RemoveSubstringAlsoRemovesOccurrencesThatErasuresBringTogether) {
    EXPECT_EQ(remove_substring_in_string("1.234.567", "."), "1234567");
    EXPECT_EQ(remove_substring_in_string("1,,2", ","), "12");
    EXPECT_EQ(remove_substring_in_string("1234", "."), "1234");
    EXPECT_EQ(remove_substring_in_string("aabb", "ab"), "");
    EXPECT_EQ(remove_substring_in_string("aaabbb", "ab"), "");
    // Erasing the first "abc" leaves "abcc", erasing the next leaves "c".
    EXPECT_EQ(remove_substring_in_string("abcabcc", "abc"), "c");

    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Parts that overlap themselves make the order of erasure visible: "ababa" without "aba" is
    // "ba" when the leftmost match goes first, but "ab" when the last one does.
    for (const std::string part : {"a", "ab", "aab", "aba", "abab"}) {
        for (int round = 0; round < 2000; ++round) {
            // Lengths run from 0 to 15, and an alphabet of two letters makes matches frequent.
            std::string text(random() % 16, 'a');
            for (char& c : text) c = "ab"[random() % 2];
            EXPECT_EQ(remove_substring_in_string(text, part),
                      RemoveRestartingFromTheStart(text, part))
                << text << " without " << part;
        }
    }
}

TEST(StringHelpersTest, TrimRemovesAsciiWhiteSpaceOnlyAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"  deux \t", "deux"},
        {"   ", ""},
        {"un deux", "un deux"},
        {"\n\v\f\rx\r", "x"},
        {"", ""},
        // A no-break space (C2 A0) and the bytes of other characters are not white space.
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
        {"\xC3\xA9 ", "\xC3\xA9"},
    };
    for (auto [text, expected] : cases) {
        std::string trimmed = text;
        trim_string(trimmed);
        EXPECT_EQ(trimmed, expected) << text;
    }
}

TEST(StringHelpersTest, SplitTrimsAndKeepsOnlyANonEmptyLastPiece) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(split("a b c", ' '), (Pieces{"a", "b", "c"}));
    // The outer blanks go before the cut, leaving "a  b", whose double blank yields the empty
    // middle piece.
    EXPECT_EQ(split("  a  b ", ' '), (Pieces{"a", "", "b"}));
    EXPECT_EQ(split("abc", ' '), (Pieces{"abc"}));
    EXPECT_EQ(split("", ' '), Pieces{});
    EXPECT_EQ(split("a,", ','), (Pieces{"a"}));
    EXPECT_EQ(split(",a", ','), (Pieces{"", "a"}));
}

TEST(StringHelpersTest, ParseIntReadsLikeStoiWithoutTheLocale) {
    // Reading stops at the first byte that is no digit, so "12ab" gives 12. The lowest int is
    // written as a difference because 2147483648 alone does not fit an int.
    const std::pair<const char*, int> values[] = {
        {"42", 42},   {" 42", 42},
        {"+42", 42},  {"-7", -7},
        {"12ab", 12}, {"007", 7},
        {"\t\n5", 5}, {"2147483647", 2147483647},
        {"0", 0},     {"-2147483648", -2147483647 - 1},
    };
    for (const auto& [text, value] : values) EXPECT_EQ(parse_int(text), value) << text;

    // The last literal is split because a hex escape takes in every hex digit after it, and would
    // swallow the 5.
    for (const char* text : {"", "-", "abc", ",5", "+", " ", "- 5",
                             "\xC2\xA0"
                             "5"}) {
        try {
            parse_int(text);
            ADD_FAILURE() << "no error for \"" << text << "\"";
        } catch (const NotANumber& e) {
            EXPECT_STREQ(e.what(), "stoi") << text;
        }
    }
    // The last value exceeds 64 bits too, so a wider accumulator alone would not catch it.
    for (const char* text : {"2147483648", "-2147483649", "99999999999999999999"}) {
        EXPECT_THROW(parse_int(text), NumberOutOfRange) << text;
    }
}

TEST(StringHelpersTest, GroupValueRefusesAMinusSign) {
    EXPECT_EQ(group_value("12"), 12);
    EXPECT_EQ(group_value(" 12"), 12);
    EXPECT_EQ(group_value("1-5"), 1);
    // "-0" shows that the sign itself is refused, not a negative value. In "1-5" above, the minus
    // comes after the digits and merely ends the reading.
    for (const char* text : {"-5", "-0", " -5", ""}) {
        EXPECT_THROW(group_value(text), NotANumber) << text;
    }
}

TEST(StringHelpersTest, PrepareNumberTakesTheTextApart) {
    struct Case {
        const char* text;
        bool negative;
        const char* integer;
        const char* fraction;
    };
    // For "-007,25" the sign sets the flag, the comma cuts off "25" and the zeros go, leaving "7".
    // Blanks and apostrophes count as grouping only if exactly three digits follow each one, and
    // different kinds may be mixed in one number.
    const Case cases[] = {
        {"1.234,5", false, "1234", "5"},
        {"-007,25", true, "7", "25"},
        {"-", true, "", ""},
        {",5", false, "", "5"},
        {"000", false, "0", ""},
        {"1,2,3", false, "1", "2,3"},
        // Thousands grouped by blanks: space, no-break space, thin space, narrow no-break space.
        {"10 000", false, "10000", ""},
        {"12\xE2\x80\x89"
         "500,5",
         false, "12500", "5"},
        {"-1 234 567,5", true, "1234567", "5"},
        {"1\xC2\xA0"
         "000\xE2\x80\xAF"
         "000",
         false, "1000000", ""},
        // Or by apostrophes, straight or typographic, as the Swiss write them.
        {"48'000", false, "48000", ""},
        {"-1\xE2\x80\x99"
         "234'567,5",
         true, "1234567", "5"},
        // Anything else keeps its blanks, for the reader to refuse.
        {"1234 567", false, "1234 567", ""},
        {"1.000 000", false, "1000 000", ""},
        {"1 23", false, "1 23", ""},
        {"1 2345", false, "1 2345", ""},
        {"1  000", false, "1  000", ""},
        {"1 000 ", false, "1 000 ", ""},
        {" 1 000", false, " 1 000", ""},
        {"12'34", false, "12'34", ""},
        // The typographic minus sign is the sign, in front only.
        {"\xE2\x88\x92"
         "1,5",
         true, "1", "5"},
        {"\xE2\x88\x92"
         "12 500",
         true, "12500", ""},
    };
    for (const Case& c : cases) {
        const NumberParts parts = prepare_number(c.text, '.', ',');
        EXPECT_EQ(parts.negative, c.negative) << c.text;
        EXPECT_EQ(parts.integer, c.integer) << c.text;
        EXPECT_EQ(parts.fraction, c.fraction) << c.text;
    }
    // Only one sign is allowed, and only in front. Dropping the zeros of "0-5" would leave "-5",
    // so a minus hidden behind zeros has to be refused as well.
    for (const char* text : {"--5", "0-5", "-0-5", "-\xE2\x88\x92" "5", "\xE2\x88\x92-5"}) {
        EXPECT_THROW(prepare_number(text, '.', ','), NotANumber) << text;
    }
}

TEST(StringHelpersTest, ReplaceEndingChangesOnlyAMatchingEnd) {
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        bool replaced;
        const char* result;
    };
    // An ending longer than the text, as in "ab" and "abc", must count as no match; subtracting
    // the sizes unchecked would wrap around.
    const Case cases[] = {
        {"двадцать два", "два", "две", true, "двадцать две"},
        {"двенадцать", "два", "две", false, "двенадцать"},
        {"два", "два", "", true, ""},
        {"", "a", "b", false, ""},
        {"ab", "abc", "x", false, "ab"},
        {"いち", "いち", "いっ", true, "いっ"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The call must come before the check of text, which it edits in place. When it returns
        // false, text must be unchanged.
        EXPECT_EQ(replace_ending(text, c.from, c.to), c.replaced) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(StringHelpersTest, AsciiDigitsReadsTheDigitsOfTheOtherScriptsByTheirValue) {
    struct Case {
        std::string_view text, ascii;
    };
    // The last byte's distance from the script's zero gives the value: Thai 0x92 - 0x90 = 2. The
    // bytes before it must match too, since E0 B8 99 ends like the Thai nine but is a letter.
    const Case cases[] = {
        {"\xD9\xA0\xD9\xA9", "09"},                       // Arabic-Indic zero and nine
        {"\xDB\xB0\xDB\xB5\xDB\xB9", "059"},             // Extended Arabic-Indic
        {"\xE0\xB9\x90\xE0\xB9\x92\xE0\xB9\x99", "029"},  // Thai
        {"1\xE0\xB9\x95,5", "15,5"},                     // mixed with ASCII and a separator
        // The neighbours of the digits stay: the Arabic comma U+066B, Thai letters, a sign
        // and a cut sequence at the end.
        {"\xD9\xAB\xD9\x9F\xDB\xBA\xE0\xB9\x9A\xE0\xB8\x99", "\xD9\xAB\xD9\x9F\xDB\xBA\xE0\xB9\x9A\xE0\xB8\x99"},
        {"-7\xE0\xB9", "-7\xE0\xB9"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ascii_digits(c.text), c.ascii) << c.text;
}

}  // namespace

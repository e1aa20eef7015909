/*
 * Checks the text-to-float helpers from single numbers up to whole vectors. Number parsing is
 * compared with a small classifier built on strtod, so the expected results come from the C
 * library, not from a hand-written table. The remaining tests use fixed examples to pin what
 * callers see in edge cases: the output after a failure, values too large for a float, and empty
 * pieces between blanks.
 */
#include "analyzer/nn/float_vector.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The C library's reading of a whole number in the "C" locale, which the tests run in.
NumberText StrtodReading(const std::string& text, double* value) {
    // strtod sets errno on a range error but never clears it, so an old ERANGE would misclassify
    // this text.
    errno = 0;
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return NumberText::kNoNumber;
    // Range is tested before the tail, so a number that is out of range and has trailing text
    // counts as out of range.
    if (errno == ERANGE) return NumberText::kOutOfRange;
    // Only whitespace may follow the number: "0xg" converts as 0 and stops at the x, which makes
    // it trailing text.
    for (const char* rest = end; *rest != '\0'; ++rest) {
        if (std::string(" \t\n\v\f\r").find(*rest) == std::string::npos) {
            return NumberText::kTrailing;
        }
    }
    *value = number;
    return NumberText::kNumber;
}

TEST(ParseNumberText, AgreesWithStrtodInTheCLocale) {
    const std::vector<std::string> texts = {
        "0",   "2",         " 2  ",  "\t-1.5\n", "+4",     "2.95",     ".5",     "5.",
        "1e3", "1E-3",      "-0",    "3e1 ",     "0x1A",   "0x1p3",    "0X",     "0xg",
        "inf", "-Infinity", "nan",   "1e999",    "-1e999", "",         "   ",    "x",
        "2x",  "1 2",       "+-1",   "--1",      "- 1",    "1e",       "1e+",    "e5",
        ".",   "+.5",       "1.5.2", "١",        "1e-400", "4.9e-324", "nan(x)",
    };
    for (const std::string& text : texts) {
        double ours = -7, reference = -7;
        const NumberText expected = StrtodReading(text, &reference);
        EXPECT_EQ(ParseNumberText(text, &ours), expected) << '"' << text << '"';
        if (expected == NumberText::kNumber) {
            // NaN compares unequal even to itself, so it needs its own check.
            if (std::isnan(reference)) {
                EXPECT_TRUE(std::isnan(ours)) << text;
            } else {
                EXPECT_EQ(ours, reference) << text;
            }
        }
    }
}

TEST(ParseNumberText, LeavesTheValueAloneWhenItFails) {
    double value = 42;
    EXPECT_EQ(ParseNumberText("7x", &value), NumberText::kTrailing);
    EXPECT_EQ(value, 42);
}

TEST(NarrowToFloat, BeyondTheFloatRangeIsInfinite) {
    EXPECT_EQ(NarrowToFloat(1e300), INFINITY);
    EXPECT_EQ(NarrowToFloat(-1e300), -INFINITY);
    EXPECT_EQ(NarrowToFloat(0.5), 0.5f);
    EXPECT_TRUE(std::isnan(NarrowToFloat(NAN)));
}

// Five pieces are kept: one before the leading blank, one between the double blanks and one after
// the last.
TEST(SplitByBlank, KeepsOrDropsEmptyPieces) {
    std::vector<std::string> kept, dropped;
    SplitByBlank(" a  b ", false, kept);
    SplitByBlank(" a  b ", true, dropped);
    EXPECT_EQ(kept, (std::vector<std::string>{"", "a", "", "b", ""}));
    EXPECT_EQ(dropped, (std::vector<std::string>{"a", "b"}));
}

TEST(ParseFloatVector, ReadsBlankSeparatedNumbers) {
    std::vector<float> values = {9, 9, 9, 9};
    EXPECT_TRUE(ParseFloatVector("1  2.5", true, values));
    EXPECT_EQ(values, (std::vector<float>{1, 2.5f}));

    // Without dropping, the empty piece fails; the entries after it keep what they held.
    values = {9, 9, 9, 9};
    EXPECT_FALSE(ParseFloatVector("1  2.5", false, values));
    EXPECT_EQ(values, (std::vector<float>{1, 9, 9}));

    // The 3 is stored before "4x" fails, so a failed parse can leave the vector partly
    // overwritten.
    EXPECT_FALSE(ParseFloatVector("3 4x", true, values));
    EXPECT_EQ(values[0], 3);

    // Empty text gives no pieces here, rather than one empty piece that would fail.
    EXPECT_TRUE(ParseFloatVector("", false, values));
    EXPECT_TRUE(values.empty());
}

}  // namespace

/*
 * Checks how SSML values are read from text: percentages into factors, times into milliseconds,
 * leading decimals, and text that must be well-formed UTF-8. The first three tests run tables of
 * strings with their expected results. The percentage and time tables feed each row to two
 * readers, which shows where the two differ on the same input. The last test generates byte
 * sequences instead and takes a separate converter's verdict as the expected answer.
 */
#include "markup/ssml_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/utf_buffer.h"
#include "tn/text_segment.h"

namespace {

TEST(SsmlValuesTest, PercentagesBecomeFactorsOrOne) {
    struct Case {
        const char* text;
        // A change from 1, held to 0.5 to 2: "-25%" gives 1 - 0.25 = 0.75, while "300%" would give
        // 4 and ends at 2.
        float pitch_or_volume;  // ParsePercent
        // The factor itself, within the same limits: "12.5%" would give 0.125 and ends at 0.5.
        // Refused text gives 1, not a limit.
        float rate;             // ParseRatePercent
    };
    const Case cases[] = {
        {"+50%", 1.5f, 1.0f},  // a rate takes no sign
        {"50%", 1.5f, 0.5f},
        {"150%", 2.0f, 1.5f},
        {"-60%", 0.5f, 1.0f},
        {"-25%", 0.75f, 1.0f},
        {"300%", 2.0f, 2.0f},
        {"12.5%", 1.125f, 0.5f},
        {".5%", 1.005f, 0.5f},
        {"120.%", 2.0f, 1.2f},
        {"1.2.3%", 1.012f, 0.5f},  // two dots pass; the number stops at the second
        {"1.2.3.4%", 1.0f, 1.0f},  // three do not
        {"50", 1.0f, 1.0f},        // no "%"
        {"%", 1.0f, 1.0f},
        {"+%", 1.0f, 1.0f},  // passes the checks, with no number
        {"5 0%", 1.0f, 1.0f},
        {"a50%", 1.0f, 1.0f},
        {"50%%", 1.0f, 1.0f},
        {"", 1.0f, 1.0f},
        {"99999999999999999999999999999999999999999999%", 2.0f, 2.0f},
        {"-99999999999999999999999999999999999999999999%", 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(ParsePercent(c.text), c.pitch_or_volume) << c.text;
        EXPECT_FLOAT_EQ(ParseRatePercent(c.text), c.rate) << c.text;
    }
}

TEST(SsmlValuesTest, TimesInMillisecondsWithUnsetForNoUnit) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* text;
        // Held to the range of int32_t: "3000000s" would be 3000000000, above 2147483647, so it
        // gives kMax.
        int32_t ms;
        // The same time held to 5000 either way, except that kUnsetValue stays as it is.
        int32_t clip;
    };
    const Case cases[] = {
        {"", kUnsetValue, kUnsetValue},
        {"2s", 2000, 2000},
        {"250ms", 250, 250},
        {"1.5s", 1000, 1000},  // the leading integer only
        {"-5s", -5000, -5000},
        {"+3s", 3000, 3000},
        {"8s", 8000, 5000},
        {"-8s", -8000, -5000},
        {"5", kUnsetValue, kUnsetValue},
        {"s", kUnsetValue, kUnsetValue},
        {"ms", 0, 0},  // "m" seconds
        {"xs", 0, 0},
        {"10 ms", 10, 10},
        {"99999999999999999999s", kMax, 5000},
        {"-99999999999999999999ms", kMin, -5000},
        {"3000000ms", 3000000, 5000},
        {"3000000s", kMax, 5000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseTimeMs(c.text), c.ms) << c.text;
        EXPECT_EQ(ParseClipTime(c.text), c.clip) << c.text;
    }
}

TEST(SsmlValuesTest, LeadingDecimalReadsAsFarAsItGoes) {
    const std::pair<const char*, float> cases[] = {
        {"0.5", 0.5f},
        {"3", 3.0f},
        {"1.25abc", 1.25f},
        {"abc", 0.0f},
        {"", 0.0f},
        {".", 0.0f},
        {"-.5", -0.5f},
        {"+2.", 2.0f},
        {"1e3", 1.0f},
        {" 1", 0.0f},
        {"0.0000000000000000000000000000000000000000000000000001", 0.0f},
    };
    for (const auto& [text, value] : cases) EXPECT_FLOAT_EQ(LeadingDecimal(text), value) << text;
    // Sixty nines are far beyond the largest float, about 3.4e38, and the result is infinity, not
    // a clamped number.
    EXPECT_EQ(LeadingDecimal(std::string(60, '9')), std::numeric_limits<float>::infinity());
}

// Against the strict buffer conversion of the common helpers, which must agree on every
// sequence of one and two bytes and on the edges of the longer forms.
TEST(SsmlValuesTest, WellFormedTextIsStrictUtf8WithoutZeroBytes) {
    const auto converts = [](const std::string& text) {
        // A UTF-8 byte yields at most one UTF-16 unit, so lack of room can't be what fails a
        // conversion.
        std::vector<char16_t> buffer(text.size() + 1);
        int32_t status = -1;
        Utf8ToUtf16Buffer(text.c_str(), buffer.data(), static_cast<int>(buffer.size()), &status);
        return status == 0;
    };
    std::vector<std::string> texts;
    // Zero is left out because c_str() would end the converter's input there; the last check
    // covers it.
    for (int a = 1; a < 256; ++a) {
        texts.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b) {
            texts.push_back({static_cast<char>(a), static_cast<char>(b)});
        }
    }
    // These lie on both sides of the limits UTF-8 sets for a second byte, such as 0xA0 after 0xE0
    // or 0x8F after 0xF4.
    const int edges[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0};
    for (int lead = 0xE0; lead <= 0xF5; ++lead) {
        for (int b : edges) {
            for (int c : edges) {
                texts.push_back(
                    {static_cast<char>(lead), static_cast<char>(b), static_cast<char>(c)});
                for (int d : edges) {
                    texts.push_back({static_cast<char>(lead), static_cast<char>(b),
                                     static_cast<char>(c), static_cast<char>(d)});
                }
            }
        }
    }
    for (const std::string& text : texts) {
        ASSERT_EQ(IsWellFormedText(text), converts(text)) << testing::PrintToString(text);
    }
    EXPECT_TRUE(IsWellFormedText(""));
    // Without the length 3 the string would end at the zero byte and be just "a", which is
    // well-formed.
    EXPECT_FALSE(IsWellFormedText(std::string("a\0b", 3)));
}

}  // namespace

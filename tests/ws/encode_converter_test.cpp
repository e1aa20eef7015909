// The segmenter's conversions (characters beyond U+FFFF as surrogate pairs, invalid bytes as unit
// 0) and its small text utilities.
#include "externals/vived_eviv/src/encode_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ws {
namespace {

std::vector<uint16_t> Decode(const std::string& bytes, int capacity = 64) {
    std::vector<uint16_t> units(capacity);
    const int written =
        EncodeConverter::utf8ToUtf16(bytes.data(), int(bytes.size()), units.data(), capacity);
    units.resize(written);
    return units;
}

// A text's units give back its byte count (utf16ToUtf8Len) only when every invalid byte is one
// unit 0 and a four-byte character two units.
TEST(EncodeConverterTest, CountedDecoderGivesPairsAndUnitZeroForEveryInvalidByte) {
    struct Case {
        std::string bytes;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\xE4\xB8\xAD", {0x4E2D}},
        {"a\xC3\xA4", {0x61, 0xE4}},
        {"\xE0\x81\x81", {0, 0, 0}},                    // overlong three-byte form
        {"\xC1\xBF", {0, 0}},                           // overlong two-byte form
        {"x\xC3", {0x78, 0}},                           // cut off at the end
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},         // U+1F600
        {"\xF0\xA0\x80\x80z", {0xD840, 0xDC00, 0x7A}},  // U+20000
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},         // U+10FFFF
        {"\xF0\xAA\x9A", {0, 0, 0}},                    // four-byte form cut off
        {"\xF0\xAA\x9Az", {0, 0, 0, 0x7A}},             // ... before another character
        {"\xF0\x80\x80\x80", {0, 0, 0, 0}},             // overlong four-byte form
        {"\xF4\x90\x80\x80", {0, 0, 0, 0}},             // beyond U+10FFFF
        {"\xF8\x88\x80\x80\x80", {0, 0, 0, 0, 0}},      // five-byte form
        {"\x80z", {0, 0x7A}},                           // stray continuation byte
        {"\xED\xA0\x80", {0, 0, 0}},                    // an encoded surrogate
        {"", {}},
    };
    for (const auto& c : cases) {
        const std::vector<uint16_t> units = Decode(c.bytes);
        EXPECT_EQ(units, c.units) << c.bytes;
        EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(units.data(), int(units.size())),
                  int(c.bytes.size()))
            << c.bytes;
    }
}

TEST(EncodeConverterTest, CountedDecoderStopsAtCapacity) {
    EXPECT_EQ(Decode("abc", 2), (std::vector<uint16_t>{0x61, 0x62}));
    // A pair is written whole or not at all.
    EXPECT_EQ(Decode("a\xF0\xA0\x80\x80", 2), (std::vector<uint16_t>{0x61}));
    uint16_t unit = 0;
    EXPECT_EQ(EncodeConverter::utf8ToUtf16("abc", 3, &unit, 0), 0);
}

TEST(EncodeConverterTest, OneCharacterDecoderGivesAPairForFourBytes) {
    struct Case {
        std::string bytes;
        int consumed;
        std::vector<uint16_t> units;
    } cases[] = {
        {"\xE4\xB8\xAD", 3, {0x4E2D}},
        {"\xF0\xAA\x9A\xA5", 4, {0xD869, 0xDEA5}},
        {"\xF0\xAA\x9A", 1, {0}},
        {"\xC1\xBF", 1, {0}},
    };
    for (const auto& c : cases) {
        uint16_t units[2] = {7, 7};
        int written = 0;
        EXPECT_EQ(
            EncodeConverter::decodeCharacter(c.bytes.data(), int(c.bytes.size()), units, &written),
            c.consumed)
            << c.bytes;
        EXPECT_EQ(std::vector<uint16_t>(units, units + written), c.units) << c.bytes;
    }
}

TEST(EncodeConverterTest, LenientDecoderAcceptsOverlongForms) {
    uint16_t unit = 1;
    EXPECT_EQ(MyUtf8ToUtf16("\xC1\xBF", 2, &unit), 2);
    EXPECT_EQ(unit, 0x7F);
}

TEST(EncodeConverterTest, UncountedDecoderMarksBrokenSequences) {
    struct Case {
        const char* text;
        int consumed;
        uint16_t unit;
    } cases[] = {
        {"\xE4\xB8\xAD", 3, 0x4E2D}, {"\xE4x", 3, 0x25A1}, {"\xC3\xA4", 2, 0xE4},
        {"\xC3", 2, 0x25A1},         {"q", 1, 0x71},       {"\x80", 0, 0},
    };
    for (const auto& c : cases) {
        int count = -1;
        EXPECT_EQ(EncodeConverter::toUni(c.text, &count), c.unit) << c.text;
        EXPECT_EQ(count, c.consumed) << c.text;
    }
}

TEST(EncodeConverterTest, EncoderSkipsUnitsThatDoNotFit) {
    const uint16_t units[] = {0x4E2D, 0x61};
    char bytes[8] = {};
    EXPECT_EQ(EncodeConverter::utf16ToUtf8(units, 2, bytes, 2), 1);
    EXPECT_EQ(bytes[0], 'a');
    EXPECT_EQ(EncodeConverter::utf16ToUtf8(units, 2, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4),
              "\xE4\xB8\xAD"
              "a");
    EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(units, 2), 4);
    EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(nullptr, 2), 0);
    const std::u16string withSurrogate = {0xE4, 0x4E2D, 0xD800};
    EXPECT_EQ(EncodeConverter::utf16ToUtf8(withSurrogate), "\xC3\xA4\xE4\xB8\xAD\xED\xA0\x80");
    // A pair is one character of four bytes: written whole or skipped whole.
    const uint16_t pair[] = {'a', 0xD840, 0xDC00, 'b'};
    EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(pair, 4), 6);
    EXPECT_EQ(EncodeConverter::utf16ToUtf8(pair, 4, bytes, 4), 2);
    EXPECT_EQ(std::string(bytes, 2), "ab");
    EXPECT_EQ(EncodeConverter::utf16ToUtf8(pair, 4, bytes, 8), 6);
    EXPECT_EQ(std::string(bytes, 6),
              "a\xF0\xA0\x80\x80"
              "b");
    // A lone half takes three bytes, as it did alone.
    EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(pair + 1, 1), 3);
    EXPECT_EQ(EncodeConverter::utf16ToUtf8Len(pair + 2, 2), 4);
}

TEST(EncodeConverterTest, StringFormsRoundTrip) {
    const std::u16string text = u"abc\u00e4\u4e2d\u56fd\uffff\U00020000\U0002A6A5\U0010FFFF";
    EXPECT_EQ(EncodeConverter::utf8ToUtf16(EncodeConverter::utf16ToUtf8(text)), text);
}

TEST(EncodeConverterTest, IsUtf8WalksWholeBmpSequences) {
    struct Case {
        std::string bytes;
        bool valid;
        int characters;
    } cases[] = {
        {"", true, 0},           {"a\xC3\xA4\xE4\xB8\xAD", true, 3},
        {"a\xE4\xB8", false, 1}, {"\xF0\x9F\x98\x80", false, 0},
        {"ab\x80", false, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeConverter::isUTF8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(EncodeConverter::getUTF8Len(c.bytes), c.characters) << c.bytes;
    }
}

TEST(EncodeConverterTest, SwapEndianExchangesBytes) {
    uint16_t units[] = {0x1234, 0xFF00};
    EncodeConverter::swapEndian(units, 2);
    EXPECT_EQ(units[0], 0x3412);
    EXPECT_EQ(units[1], 0x00FF);
}

TEST(UtilityTest, NormalizeFoldsFullWidthFormsSpacesAndCapitals) {
    std::vector<uint16_t> units = {0xFF21, 0xFF22, 0xFF43, 0xFF11, 0x3000, 0x00C4,
                                   0x5A,   0xFF01, 0xFF5E, 0xFF5F, 0x4E2D};
    Utility::normalize(units.data(), int(units.size()));
    EXPECT_EQ(units, (std::vector<uint16_t>{'a', 'b', 'c', '1', ' ', 0x00C4, 'z', '!', '~', 0xFF5F,
                                            0x4E2D}));
    uint16_t untouched = 'A';
    Utility::normalize(&untouched, 0);
    EXPECT_EQ(untouched, 'A');
}

TEST(UtilityTest, SplitLineGivesNoEmptyField) {
    struct Case {
        std::string text;
        std::string delimiters;
        std::vector<std::string> fields;
    } cases[] = {
        {"b:0;e:1;i:2;s:3", ";", {"b:0", "e:1", "i:2", "s:3"}},
        {"e:1", ":", {"e", "1"}},
        {";;a;;b;", ";", {"a", "b"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ";", {}},
        {"whole", "", {"whole"}},
        {";;;", ";", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> fields = {"stale"};
        Utility::splitLine(c.text, c.delimiters, fields);
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

TEST(TextUtilityTest, StripsBlanksAndMatchesAnchoredPatterns) {
    std::string out;
    EXPECT_EQ(stripSpace(" \tab", out), 2);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(stripSpace(" \t", out), 2);
    EXPECT_EQ(out, "");
    EXPECT_EQ(rstripSpace("ab \t", out), 1);
    EXPECT_EQ(out, "ab");
    EXPECT_EQ(rstripSpace("\t ", out), -1);
    EXPECT_EQ(out, "");

    EXPECT_EQ(match("", "abc"), -1);
    EXPECT_EQ(match("^ab", "abc"), 0);
    EXPECT_EQ(match("^bc", "abc"), -1);
    EXPECT_EQ(match("^abcd", "abc"), -1);
    EXPECT_EQ(match("bc$", "abc"), 1);
    EXPECT_EQ(match("b", "abcb"), 1);
    EXPECT_TRUE(startwith("#include", "#include \"x\""));
    EXPECT_FALSE(startwith("#include", " #include"));
    EXPECT_TRUE(endwith("ab", "xab"));
    // Only the first occurrence is tried, and here it does not end the text.
    EXPECT_FALSE(endwith("ab", "abxab"));
}

}  // namespace
}  // namespace ws

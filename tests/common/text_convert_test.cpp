/*
 * Pins down the conversions between UTF-8 and UTF-16 strings, and the helpers that step through
 * UTF-8 characters, copy a C string and compare a prefix. The tests are mostly tables of inputs
 * and expected results run through one loop. Both conversions follow the same policy: a character
 * cut off at the very end is dropped silently, while a malformed one throws std::range_error.
 * Utf8CharacterLength instead counts a bad byte as a character of its own, which lets a walk go on
 * past it.
 */
#include "common/text_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/utf8_codec.h"
#include "tests/support/byte_string.h"

namespace {

TEST(Utf8ToUtf16Test, WellFormedAndTruncatedInput) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A lead byte with too few bytes after it ends the text quietly, whatever those bytes are. So
    // 41 E4 41 gives just the first A, yet E4 41 AD, which has its full three bytes, throws in the
    // malformed table below.
    const Case cases[] = {
        {"", u""},
        {"A", u"A"},
        {Bytes({0xE4, 0xB8, 0xAD}), u"\u4E2D"},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), {0xD83D, 0xDE00}},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), {0xDBFF, 0xDFFF}},
        {Bytes({0xC2, 0x80}), u"\u0080"},
        {Bytes({0xEF, 0xBB, 0xBF, 0x41}), {0xFEFF, 0x0041}},  // a BOM is an ordinary character
        {Bytes({0xE4, 0xB8}), u""},                           // cut off at the end: dropped
        {Bytes({0x41, 0xE4, 0xB8}), u"A"},
        {Bytes({0x41, 0xF0, 0x9F, 0x98}), u"A"},
        {Bytes({0x41, 0xE4, 0x41}), u"A"},  // too short to tell: dropped, not refused
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        // Starts non-empty, so a conversion that appends, or that leaves the output alone for
        // empty input, fails.
        std::u16string out = u"old";
        Utf8ToUtf16(c.in, out);
        EXPECT_EQ(out, c.out);
    }
}

// A strict sequence is one character; any byte that begins none is a character of its own, so that
// two texts walk in step through their bad bytes.
TEST(Utf8CharacterLengthTest, StrictSequencesOrSingleBytes) {
    const struct {
        std::string text;
        // A byte offset into the text: F0 AF A0 80 behind an 0x41 is measured from offset 1 and
        // gives 4.
        std::size_t at;
        std::size_t length;
    } cases[] = {
        {"a", 0, 1},
        {Bytes({0xC2, 0x80}), 0, 2},
        {Bytes({0xE4, 0xB8, 0xAD}), 0, 3},
        {Bytes({0x41, 0xF0, 0xAF, 0xA0, 0x80}), 1, 4},
        {Bytes({0xE4, 0xB8}), 0, 1},              // cut off at the end
        {Bytes({0xE4, 0xB8, 0xAD}), 1, 1},        // a continuation byte
        {Bytes({0xE4, 0x41, 0xAD}), 0, 1},        // a third byte missing
        {Bytes({0xED, 0xA0, 0x80}), 0, 1},        // a surrogate
        {Bytes({0xE0, 0x80, 0x80}), 0, 1},        // overlong
        {Bytes({0xF4, 0x90, 0x80, 0x80}), 0, 1},  // beyond U+10FFFF
        {Bytes({0xC0, 0x80}), 0, 1},
        {Bytes({0xFF}), 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8CharacterLength(c.text, c.at), c.length) << c.text;
    }
}

// The walk stops where a character of the text ends, and refuses a place inside one or past
// either end.
TEST(Utf8SideBySideTest, MovesToCharacterEndsOnly) {
    const std::string text = "a\xE5\x9C\x8B\xFF";  // a 國 and a bad byte
    // EF A4 80 is U+F900, also three bytes long, so characters end at offsets 1, 4 and 5 in both
    // strings.
    const std::string written = "a\xEF\xA4\x80\xFF";
    Utf8SideBySide walk(text, written);
    EXPECT_TRUE(walk.MoveTo(1));
    EXPECT_EQ(walk.written_at(), 1u);
    EXPECT_FALSE(walk.MoveTo(2));  // inside 國
    // A new walk, so that nothing below depends on where the refused move left the first one.
    Utf8SideBySide again(text, written);
    EXPECT_TRUE(again.MoveTo(4));
    EXPECT_EQ(again.written_at(), 4u);
    EXPECT_FALSE(again.AtBothEnds());
    EXPECT_TRUE(again.MoveTo(5));
    EXPECT_TRUE(again.AtBothEnds());
    EXPECT_FALSE(again.MoveTo(6));  // past the end
    // The written text runs out after its first character, so there is nothing to pair with the
    // second one and the move is refused.
    Utf8SideBySide shorter(text, "a");
    EXPECT_FALSE(shorter.MoveTo(4));
}

TEST(Utf8ToUtf16Test, MalformedInputThrowsAndKeepsTheOutput) {
    // Besides stray bytes, the table holds the edges of the valid ranges. E0 9F BF would decode to
    // U+07FF, which fits in two bytes and so is overlong; ED A0 80 would be the surrogate D800; F4
    // 90 80 80 would be 0x110000, one past the last code point.
    const std::string bad[] = {
        Bytes({0x80}),
        Bytes({0xBF}),
        Bytes({0xC0, 0x80}),
        Bytes({0xC1, 0xBF}),
        Bytes({0xE0, 0x80, 0x80}),
        Bytes({0xE0, 0x9F, 0xBF}),
        Bytes({0xED, 0xA0, 0x80}),
        Bytes({0xF0, 0x80, 0x80, 0x80}),
        Bytes({0xF0, 0x8F, 0xBF, 0xBF}),
        Bytes({0xF4, 0x90, 0x80, 0x80}),
        Bytes({0xF5, 0x80, 0x80, 0x80}),
        Bytes({0xFF}),
        Bytes({0xE4, 0x41, 0xAD}),
        Bytes({0xE4, 0xB8, 0x41}),
        Bytes({0x41, 0xC2, 0x41}),
    };
    for (const auto& in : bad) {
        // Shows up partial writes: 41 C2 41 begins with a good A, which must not reach the output
        // before the throw.
        std::u16string out = u"kept";
        try {
            Utf8ToUtf16(in, out);
            ADD_FAILURE() << "no exception for " << testing::PrintToString(in);
        } catch (const std::range_error& e) {
            // The exact message is part of what is checked, so rewording it breaks this test even
            // when the type of the exception stays the same.
            EXPECT_STREQ(e.what(), "wstring_convert::from_bytes");
        }
        EXPECT_EQ(out, u"kept");
    }
}

TEST(Utf16ToUtf8Test, WellFormedInputAndTrailingHighSurrogate) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A high surrogate at the very end is dropped, like a truncated UTF-8 sequence, whereas the
    // noncharacter FFFF is encoded normally.
    const Case cases[] = {
        {u"", ""},
        {u"A", "A"},
        {u"\u00E9", Bytes({0xC3, 0xA9})},
        {u"\u4E2D", Bytes({0xE4, 0xB8, 0xAD})},
        {{0xD83D, 0xDE00}, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {{0x0041, 0xD83D}, "A"},
        {{0xFFFF}, Bytes({0xEF, 0xBF, 0xBF})},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Utf16ToUtf8Test, UnpairedSurrogatesThrow) {
    // In the last case the second D83D and DE00 would make a valid pair, but the first D83D is
    // followed by something other than a low surrogate, and that alone is enough to throw.
    const std::u16string bad[] = {
        {0xDE00}, {0x41, 0xDC00, 0x41}, {0xD83D, 0x0041}, {0xD83D, 0xD83D, 0xDE00}};
    for (const auto& in : bad) {
        try {
            Utf16ToUtf8(in);
            ADD_FAILURE() << "no exception";
        } catch (const std::range_error& e) {
            EXPECT_STREQ(e.what(), "wstring_convert::to_bytes");
        }
    }
}

TEST(Utf8Utf16RoundTripTest, EveryScalarValueSurvivesBothWays) {
    std::u16string all;
    // Takes each code point up to 0x3000 and then one in 97, which keeps the string short while
    // still reaching the planes above 0xFFFF. Zero is left out.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
        // Surrogates are not characters, and a lone one would make Utf16ToUtf8 throw.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp < 0x10000) {
            all += static_cast<char16_t>(cp);
        } else {
            all += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            // The low ten bits need no subtraction, since those of 0x10000 are zero. For U+1F600
            // the high half is D800 + 3D = D83D and the low half DC00 + 200 = DE00.
            all += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    std::u16string back;
    Utf8ToUtf16(Utf16ToUtf8(all), back);
    EXPECT_EQ(back, all);
}

TEST(DupStringTest, CopiesOrReportsNull) {
    int status = -1;
    char* copy = DupString("", &status);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    EXPECT_EQ(status, 0);
    // The caller owns the copy and releases it with free, not delete.
    std::free(copy);

    const char source[] = "\xE4\xB8\xAD text";
    copy = DupString(source, &status);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy, source);
    std::free(copy);

    status = -1;
    // A null source is no error: the status becomes 0, so only the returned pointer tells that
    // there is no copy.
    EXPECT_EQ(DupString(nullptr, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DupString(nullptr, nullptr), nullptr);
}

TEST(PrefixEqualsIgnoreCaseTest, Cases) {
    struct Case {
        const char* text;
        const char* prefix;
        bool expected;
    };
    // The prefix must match from the first byte, so a leading space is not skipped, and an empty
    // prefix matches an empty text. In the last case the second bytes differ by 0x20, just as
    // ASCII cases do, yet must not be taken as equal.
    const Case cases[] = {
        {"<SPEAK version=\"1.0\">", "<speak", true},
        {"<speak", "<speak", true},
        {"<spea", "<speak", false},
        {nullptr, "<speak", false},
        {"<?XmL ", "<?xml", true},
        {" <speak", "<speak", false},
        {"anything", "", true},
        {"", "", true},
        {"\xC3\x80", "\xC3\xA0", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrefixEqualsIgnoreCase(c.text, c.prefix), c.expected)
            << (c.text ? c.text : "(null)") << " / " << c.prefix;
    }
}

}  // namespace

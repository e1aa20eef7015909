/*
 * Checks the conversions that write into a caller's buffer and report through a status, the UTF-16
 * helpers, and the splitting of a text into Latin and other runs. Status 0 means success, 1 a null
 * argument, and 16 either malformed text or a buffer too small. Buffers are laid between guard
 * values, so a write just outside the given size shows up. The runs that SplitScriptRuns returns
 * belong to the caller, who hands them back to FreeScriptRuns with their count.
 */
#include "common/utf_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/byte_string.h"

namespace {

// Converts into a buffer of exactly `capacity` units, guarded on both sides.
struct Converted {
    int32_t status;
    std::u16string units;  // up to and including the terminator on success
};

Converted ToUtf16(const std::string& text, int capacity) {
    // Guards sit at index 0 and capacity + 1, and the converter is given the address of index 1.
    // With capacity 0 the two guards are neighbours and nothing may be written.
    std::vector<char16_t> guarded(capacity + 2, 0xAAAA);
    int32_t status = -1;
    Utf8ToUtf16Buffer(text.c_str(), guarded.data() + 1, capacity, &status);
    EXPECT_EQ(guarded.front(), 0xAAAA);
    EXPECT_EQ(guarded.back(), 0xAAAA) << "wrote past the capacity";
    Converted result{status, {}};
    // On failure the units stay empty, so what a failed call leaves inside the buffer is not
    // checked.
    if (status == 0) {
        for (int i = 1; i <= capacity; ++i) {
            result.units += guarded[i];
            // Stops after copying the terminator. If none was written, the units lack their final
            // zero and the comparison in the test fails.
            if (guarded[i] == 0) break;
        }
    }
    return result;
}

TEST(Utf8ToUtf16BufferTest, StatusesAndUnits) {
    struct Case {
        std::string text;
        int capacity;
        int32_t status;
        std::u16string units;
    };
    // Capacity counts UTF-16 units including the terminator: "abc" needs 4, and a surrogate pair
    // needs 3. A sequence cut off at the end is refused here with 16, unlike in Utf8ToUtf16, which
    // drops it.
    const Case cases[] = {
        {"", 1, 0, std::u16string(1, 0)},
        {"", 0, 16, {}},
        {"abc", 3, 16, {}},
        {"abc", 4, 0, std::u16string(u"abc\0", 4)},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), 3, 0, {0xD83D, 0xDE00, 0}},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), 2, 16, {}},        // the pair fits, the terminator not
        {Bytes({0x41, 0xF0, 0x9F, 0x98, 0x80}), 2, 16, {}},  // only half the pair would fit
        {Bytes({0xE4, 0xB8, 0xAD}), 2, 0, {0x4E2D, 0}},
        {Bytes({0xC0, 0x80}), 8, 16, {}},
        {Bytes({0xED, 0xA0, 0x80}), 8, 16, {}},
        {Bytes({0xE0, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xF0, 0x80, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xF4, 0x41, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), 8, 16, {}},
        {Bytes({0xE4, 0xB8}), 8, 16, {}},
        {Bytes({0x80}), 8, 16, {}},
        {Bytes({0xE4, 0xB8, 0x41}), 8, 16, {}},
    };
    for (const auto& c : cases) {
        const Converted got = ToUtf16(c.text, c.capacity);
        EXPECT_EQ(got.status, c.status) << testing::PrintToString(c.text) << " cap " << c.capacity;
        if (c.status == 0) {
            EXPECT_EQ(got.units, c.units);
        }
    }
}

TEST(Utf8ToUtf16BufferTest, NullArgumentsGiveStatusOne) {
    char16_t buffer[4];
    int32_t status = -1;
    Utf8ToUtf16Buffer(nullptr, buffer, 4, &status);
    EXPECT_EQ(status, 1);
    // Set back to -1 so that the 1 seen next must come from the second call.
    status = -1;
    Utf8ToUtf16Buffer("a", nullptr, 4, &status);
    EXPECT_EQ(status, 1);
    Utf8ToUtf16Buffer("a", buffer, 4, nullptr);  // a null status pointer is allowed
    EXPECT_EQ(buffer[0], u'a');
}

TEST(Utf16ToUtf8BufferTest, StatusesAndBytes) {
    struct Case {
        std::u16string text;  // terminator added by the test
        int size;
        int32_t status;
        std::string bytes;  // without the terminator
    };
    // Size counts bytes including the terminator: U+4E2D takes 3, U+00E9 takes 2 and A takes 1, so
    // 7 is enough and 6 is not.
    const Case cases[] = {
        {u"", 1, 0, ""},
        {u"", 0, 16, ""},
        {{0xD83D, 0xDE00}, 5, 0, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {{0xD83D, 0xDE00}, 4, 16, ""},
        {{0xDC00}, 8, 16, ""},
        {{0xD800}, 8, 16, ""},  // followed by the terminator
        {{0xD800, 0x41}, 8, 16, ""},
        {u"\u4E2D\u00E9A", 7, 0, Bytes({0xE4, 0xB8, 0xAD, 0xC3, 0xA9, 0x41})},
        {u"\u4E2D\u00E9A", 6, 16, ""},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        text += char16_t(0);
        std::vector<char> guarded(c.size + 2, '\x5A');
        int32_t status = -1;
        Utf16ToUtf8Buffer(text.c_str(), guarded.data() + 1, c.size, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(guarded.front(), '\x5A');
        EXPECT_EQ(guarded.back(), '\x5A') << "wrote past the size";
        if (c.status == 0) {
            // Reads the output as a C string, which also checks that the terminator follows the
            // last byte.
            EXPECT_EQ(std::string(guarded.data() + 1), c.bytes);
        }
    }
    int32_t status = -1;
    // The size of 0 would give 16 for an empty text, so the 1 shows that the null text is what
    // gets reported.
    Utf16ToUtf8Buffer(nullptr, nullptr, 0, &status);
    EXPECT_EQ(status, 1);
}

TEST(Utf16HelpersTest, LengthAndSingleUnitEncoding) {
    EXPECT_EQ(Utf16Length(nullptr), -1);
    EXPECT_EQ(Utf16Length(u""), 0);
    // One unit each for the first two characters and a surrogate pair for U+1F600.
    EXPECT_EQ(Utf16Length(u"a\u4E2D\U0001F600"), 4);

    struct Case {
        char16_t unit;
        std::string bytes;
    };
    // 07FF is the last unit that fits in two bytes and 0800 the first that needs three. The
    // surrogate is accepted here, although Utf16ToUtf8Buffer refuses it when unpaired.
    const Case cases[] = {
        {u'A', "A"},
        {0x00E9, Bytes({0xC3, 0xA9})},
        {0x07FF, Bytes({0xDF, 0xBF})},
        {0x0800, Bytes({0xE0, 0xA0, 0x80})},
        {0xD83D, Bytes({0xED, 0xA0, 0xBD})},  // a surrogate is encoded like any unit
    };
    for (const auto& c : cases) {
        // Three bytes hold the longest encoding of a single unit, with no room for a terminator,
        // so the string is built from the returned count.
        char out[3] = {};
        const int n = Utf16CharToUtf8(&c.unit, out);
        EXPECT_EQ(std::string(out, n), c.bytes);
    }
    char out[3];
    EXPECT_EQ(Utf16CharToUtf8(nullptr, out), -1);
}

TEST(SplitScriptRunsTest, RunsOfLatinLettersAndIdeographs) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, int>> runs;
    };
    // Type 1 is a Latin run and 0 is any other. Digits, spaces and punctuation stay in the run
    // they follow, and at the start they join the run of the first letter: "1a2中" gives "1a2" as
    // 1, then "中" as 0. With no letters at all, even for empty text, there is one run of type 0.
    const Case cases[] = {
        {"abc中文def", {{"abc", 1}, {"中文", 0}, {"def", 1}}},
        {"Hello，世界 OK", {{"Hello，", 1}, {"世界 ", 0}, {"OK", 1}}},
        {"1a2中", {{"1a2", 1}, {"中", 0}}},
        {"123", {{"123", 0}}},
        {"", {{"", 0}}},
        {"äb", {{"äb", 1}}},
        // A Latin letter with marks is a Latin letter; other scripts' letters are not.
        {"中文Émile", {{"中文", 0}, {"Émile", 1}}},
        {"中Łódź中Ǣ", {{"中", 0}, {"Łódź", 1}, {"中", 0}, {"Ǣ", 1}}},
        {"中e\u0301", {{"中", 0}, {"e\u0301", 1}}},
        {"中λόγος", {{"中λόγος", 0}}},
        {"中a😀b", {{"中", 0}, {"a😀b", 1}}},
        {"  中文", {{"  中文", 0}}},
        // Runs whose UTF-8 takes three or four bytes per unit fill buffers sized to the run.
        {"x中中中€€b😀😀", {{"x", 1}, {"中中中€€", 0}, {"b😀😀", 1}}},
    };
    for (const auto& c : cases) {
        int count = -1;
        int32_t status = -1;
        ScriptRun* runs = SplitScriptRuns(c.text.c_str(), &count, &status);
        // Stops the test on failure, before the null result could be indexed.
        ASSERT_EQ(status, 0) << c.text;
        ASSERT_NE(runs, nullptr);
        std::vector<std::pair<std::string, int>> got;
        for (int i = 0; i < count; ++i) {
            got.emplace_back(runs[i].utf8, runs[i].type);
            // Both forms of a run must be empty together, which happens for the single run of an
            // empty text.
            EXPECT_EQ(Utf16Length(runs[i].utf16) > 0, runs[i].utf8[0] != 0);
        }
        EXPECT_EQ(got, c.runs) << c.text;
        // The strings in `got` are copies, so the runs can be released once they are read.
        FreeScriptRuns(runs, count);
    }
}

TEST(SplitScriptRunsTest, FailuresReturnNull) {
    int count = -1;
    int32_t status = -1;
    // The good "ab" before the bad bytes gives no partial result: the whole call fails and the
    // count keeps its old value.
    EXPECT_EQ(SplitScriptRuns("ab\xC0\x80", &count, &status), nullptr);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(SplitScriptRuns(nullptr, &count, &status), nullptr);
    EXPECT_EQ(status, 1);
    // Releasing null does nothing, even with a count that is not zero.
    FreeScriptRuns(nullptr, 3);
}

}  // namespace

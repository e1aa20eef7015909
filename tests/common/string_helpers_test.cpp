#include "common/string_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(ReplaceAllTest, ReplacesEveryOccurrenceWithoutRescanningInsertedText) {
    struct Case {
        std::string text, search, replacement, expected;
    };
    const Case cases[] = {
        {"nu:e lu:", "u:", "v", "nve lv"},
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again, so it ends
        {"u:u:", "u:", "", ""},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"abab", "ab", "ba", "baba"},
        {"\xE4\xB8\x80-\xE4\xB8\x80", "\xE4\xB8\x80", "yi", "yi-yi"},
        {"abc", "", "x", "abc"},  // an empty search string changes nothing
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(GetOrZeroTest, MissingKeyGivesZeroAndPresentKeyItsValue) {
    const std::map<std::string, std::string> map = {{"a", "1"}, {"empty", ""}};
    EXPECT_EQ(GetOrZero(map, "a"), "1");
    EXPECT_EQ(GetOrZero(map, "empty"), "");
    EXPECT_EQ(GetOrZero(map, "b"), "0");
    EXPECT_EQ(GetOrZero({}, ""), "0");
}

TEST(SplitStringTest, KeepsNonEmptyPiecesAndADelimiterThatOpensAPiece) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a b", " ", {"a", "b"}},
        {"", ",", {}},
        {"ab", ",", {"ab"}},
        {",a,b", ",", {",a", "b"}},  // the search starts one byte into each piece
        {"a,,b", ",", {"a", ",b"}},
        {"a,b,", ",", {"a", "b"}},
        {"a::b::::c", "::", {"a", "b", "::c"}},
        {"k\tv", "\t", {"k", "v"}},
        {"abc", "", {"a", "b", "c"}},  // an empty delimiter gives single bytes
        {"", "", {}},
        {",", ",", {","}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(c.text, c.delimiter), c.expected)
            << "'" << c.text << "' by '" << c.delimiter << "'";
    }
}

TEST(TextLinesTest, LineEndsOfEveryEditorAndALeadingByteOrderMark) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        // Every line end ends a line, an empty one included.
        {"\n", {""}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\r\nb", {"a", "", "b"}},
        // A mark at the very start only, and only one; other bytes stay as they are.
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\n", {""}},
        {"\xEF\xBB\xBFk = v\r\n", {"k = v"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFk", {"\xEF\xBB\xBFk"}},
        {"a\n\xEF\xBB\xBFz", {"a", "\xEF\xBB\xBFz"}},
        {"\xEF\xBBz", {"\xEF\xBBz"}},
        {"a\0b\tc \n"s, {"a\0b\tc "s}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        TextLines reader(c.text);
        for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
        EXPECT_EQ(lines, c.lines) << testing::PrintToString(c.text);
    }
}

}  // namespace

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

}  // namespace

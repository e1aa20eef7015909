#include "analyzer/mandarin_segment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/analyzer/mandarin_test_util.h"

namespace {

using mandarin_test::Dump;
using mandarin_test::MakeWord;
using mandarin_test::Words;

TEST(ApplyReplacementMap, ReplacesInKeyOrderAndNeverLoops) {
    const std::map<std::string, std::string> map = {
        {"", "x"}, {"ab", "a"}, {"b", "bb"}, {"甲", "甲乙"}, {"乙乙", "丙"}};
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"", ""},
        // "ab" -> "a", and the search goes on after the "a": the "ab" it formed stays; then each
        // "b" -> "bb" once.
        {"abb", "abb"},
        {"abab", "aa"},
        {"甲甲", "甲乙甲乙"},
        {"乙乙甲", "丙甲乙"},
        {"c", "c"},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyReplacementMap(c.text, map), c.result) << c.text;
}

TEST(TidyRunSpaces, InnerSpacesBecomeOneFullWidthComma) {
    const struct {
        const char* text;
        const char* tidied;
        int32_t status;
    } cases[] = {
        {"你好  世界", "你好，世界", 0},
        {"  你好 ", "你好", 0},
        {"   ", "", 0},
        {"a b c", "a，b，c", 0},
        {"", "", 0},
        {"你\xE4", "", 16},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(TidyRunSpaces(c.text, &status), c.tidied) << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    int32_t status = -1;
    TidyRunSpaces(nullptr, &status);
    EXPECT_EQ(status, 1);
}

// The punctuation and hard-break passes over segmenter words: "name/pos" in, Dump out.
TEST(TagPunctuationAndHardBreaks, ClassifyMarksAndBreakTheWordBefore) {
    const struct {
        std::vector<std::pair<std::string, std::string>> words;
        std::string dump;
    } cases[] = {
        {{{"你好", "l"}, {"。", "w"}, {"”", "w"}}, "你好/l#4! 。”/wj#-1!"},
        {{{"说", "v"}, {"：", "w"}, {"“", "w"}, {"好", "a"}}, "说/v#3! ：“/w#-1! 好/a#-1"},
        {{{"你好", "l"}, {"，", "w"}, {"世界", "n"}}, "你好/l#3! ，/w#-1! 世界/n#-1"},
        {{{"你好", "l"}, {"、", "w"}, {"世界", "n"}}, "你好/l#1! 、/wo#-1! 世界/n#-1"},
        {{{"好", "a"}, {"……", "w"}}, "好/a#4! ……/wj#-1!"},
        {{{"好", "a"}, {"?", "x"}}, "好/a#4! ?/wj#-1!"},
        {{{"好", "a"}, {" ", "x"}, {"的", "u"}}, "好/a#3!  /x#-1! 的/u#-1"},
        {{{"好", "a"}, {"～", "x"}}, "好/a#3! ～/x#-1!"},
        {{{"，", "w"}, {"好", "a"}}, "，/w#-1! 好/a#-1"},
        {{{"好", "a"}, {"", "w"}}, "好/a#-1 /wo#-1"},
    };
    for (const auto& c : cases) {
        Words words;
        for (const auto& [name, pos] : c.words) words.list.push_back(MakeWord(name, pos));
        int32_t status = -1;
        TagPunctuation(words.list, &status);
        EXPECT_EQ(status, 0);
        MarkHardBreaks(words.list, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Dump(words.list), c.dump);
    }
}

TEST(NewWordItem, CopiesNameAndTagAndBorrowsTheState) {
    SsmlState state;
    int32_t status = -1;
    std::unique_ptr<WordItem> word(NewWordItem("你好", "l", &state, &status));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(word->Name, "你好");
    EXPECT_EQ(word->CharCount, 2);
    EXPECT_EQ(word->State, &state);
    EXPECT_EQ(NewWordItem(nullptr, "l", &state, &status), nullptr);
    EXPECT_EQ(status, 1);
}

}  // namespace

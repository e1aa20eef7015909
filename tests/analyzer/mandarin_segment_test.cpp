#include "analyzer/mandarin_segment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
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

// The written text beside: the characters beside each replaced key become its value, so that the
// two stay in step; a key that cuts a character gives the written text up (it becomes the result).
TEST(ApplyReplacementMap, ReplacesBesideTheWrittenText) {
    const struct {
        std::map<std::string, std::string> map;
        const char* text;
        const char* written;
        const char* result;
        const char* written_after;
    } cases[] = {
        {{{"甲", "甲乙"}}, "国甲国", "國甲\uF900", "国甲乙国", "國甲乙\uF900"},
        {{{"国", "丁"}}, "国甲国", "國甲\uF900", "丁甲丁", "丁甲丁"},
        {{{"ab", "x"}}, "国abab", "\U0002F800abab", "国xx", "\U0002F800xx"},
        // The last byte of 国 and a letter: no character ends where the key begins.
        {{{"\xBD"
           "a",
           "b"}},
         "国a",
         "國a",
         "\xE5\x9B"
         "b",
         "\xE5\x9B"
         "b"},
    };
    for (const auto& c : cases) {
        std::string written = c.written;
        EXPECT_EQ(ApplyReplacementMap(c.text, c.map, &written), c.result) << c.text;
        EXPECT_EQ(written, c.written_after) << c.text;
    }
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

namespace {

using mandarin_test::MakeSegment;
using mandarin_test::MandarinData;

// Whole segments through AnalyzeSegment with the fixture's segmenter; Latin runs read as pinyin.
struct SegmentCase {
    const char* name;
    std::string text;
    std::string say_as;
    int32_t action;
    int32_t status;
    std::string dump;
    std::string err = "";
};

class MandarinSegment : public testing::TestWithParam<SegmentCase> {};

TEST_P(MandarinSegment, AnalyzesOneSegment) {
    const SegmentCase& c = GetParam();
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    analyzer.SetPinyinMix(true);
    const auto segment = MakeSegment(c.say_as, "", c.action);
    Words words;
    int32_t status = -1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    analyzer.AnalyzeSegment(c.text, segment.get(), words.list, &status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Dump(words.list), c.dump);
    for (const WordItem* word : words.list) EXPECT_EQ(word->State, &segment->State);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MandarinSegment,
    testing::Values(
        SegmentCase{"SpacesBecomeAComma", "你好  世界", "", 0, 0, "你好/l#3! ，/w#-1! 世界/n#1"},
        SegmentCase{"StopAndClosingQuoteJoin", "你好。”", "", 0, 0, "你好/l#4! 。”/wj#-1!"},
        SegmentCase{"EnumerationCommaIsAMinorBreak", "你好、世界", "", 0, 0,
                    "你好/l#1! 、/wo#-1! 世界/n#1"},
        SegmentCase{"LatinAndChineseRuns", "abc中国", "", 0, 0, "abc/g#1@ 中国/ns#1"},
        SegmentCase{"TraditionalCharactersNormalised", "中國", "", 0, 0, "中国<中國>/ns#1"},
        SegmentCase{"ReplacementMap", "甲", "", 0, 0, "甲/x#-1 乙/x#1"},
        SegmentCase{"PronounceOneRun", "长。", "", 2, 0, "长/g#4! 。/wj#-1!"},
        SegmentCase{"PronounceSeveralRuns", "长a", "", 2, 0x8000, ""},
        SegmentCase{"SilenceGivesNoChineseWords", "你好abc", "", 1, 0, "abc/g#1@"},
        SegmentCase{"FailingLatinRunDropsEverything", "你好zz", "", 0, 16, ""},
        SegmentCase{"RadicalNormalised", "\xE2\xBC\x88", "", 0, 0, "人<\xE2\xBC\x88>/x#1"},
        // U+F967 U+F9B2, compatibility ideographs of 不 and 零.
        SegmentCase{"CompatibilityIdeographsNormalised", "\uF967\uF9B2", "", 0, 0,
                    "不<\uF967>/x#-1 零<\uF9B2>/x#1"},
        // A word of the dictionary, written with a supplement ideograph and a traditional one,
        // among words written as they are read.
        SegmentCase{"WordsKeepTheirWrittenForm", "我在\U0002F82B京說", "", 0, 0,
                    "我/r#-1 在/p#-1 北京<\U0002F82B京>/ns#-1 说<說>/x#1"},
        // The replacement map's value stands beside the characters it replaced.
        SegmentCase{"ReplacementBesideWrittenForm", "國甲\uF900", "", 0, 0,
                    "国<國>/n#-1 甲/x#-1 乙/x#-1 岂<\uF900>/x#1"},
        SegmentCase{"PronounceKeepsTheWrittenForm", "\uF963京。", "", 2, 0,
                    "北京<\uF963京>/g#4! 。/wj#-1!"},
        // Spaces become a comma on both sides.
        SegmentCase{"SpacesBesideWrittenForm", "你好  \U0002F82B京", "", 0, 0,
                    "你好/l#3! ，/w#-1! 北京<\U0002F82B京>/ns#1"},
        // U+FA6C is U+242EE, which Cantonese text writes: a word of its stand-in, named as
        // written.
        SegmentCase{"BeyondTheBmpStandsInNamedAsWritten", "你好\uFA6C", "", 0, 0,
                    "你好/l#-1 \uE3A8<\uFA6C>/x#1"},
        SegmentCase{"InvalidUtf8", "你\xFF好", "", 0, 16, ""},
        // No word holds a character beyond U+FFFF: the rest is read, and one line names them.
        SegmentCase{"BeyondTheBmpNamed", "你好\xF0\xA0\x80\x80世界\xF0\xAA\x9A\xA5", "", 0, 0,
                    "你好/l#-1 世界/n#1",
                    "no word can hold a character beyond U+FFFF: \"\xF0\xA0\x80\x80\" "
                    "\"\xF0\xAA\x9A\xA5\" left out of the sentence\n"},
        SegmentCase{"Empty", "", "", 0, 0, ""}),
    [](const testing::TestParamInfo<SegmentCase>& info) { return std::string(info.param.name); });

TEST(MandarinSegmentMarkup, NameRunsAndAddresses) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const auto name = MakeSegment("name");
    Words words;
    int32_t status = -1;
    analyzer.AnalyzeSegment("张三李", name.get(), words.list, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(words.list.size(), 2u);
    EXPECT_EQ(words.list[0]->SAYAS_FIRST, 1);
    EXPECT_EQ(words.list[1]->SAYAS_FIRST, 0);

    // The address network breaks after every word; the prosodic one is not asked.
    const auto address = MakeSegment("address");
    words.Clear();
    analyzer.AnalyzeSegment("你好世界", address.get(), words.list, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Dump(words.list), "你好/l#3 世界/n#1");
    for (const WordItem* word : words.list) EXPECT_EQ(word->DomainBreak, 1);
}

TEST(LiteWordBreakerSegment, MissingTextOrTokenizerIsTwo) {
    MandarinData data;
    const auto segment = MakeSegment();
    Words words;
    int32_t status = -1;
    LiteWordBreakerSegment(nullptr, data.pinyin().Segmenter, nullptr, segment.get(), words.list,
                           &status);
    EXPECT_EQ(status, 2);
    LiteWordBreakerSegment("你好", nullptr, nullptr, segment.get(), words.list, &status);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(words.list.empty());
    LiteWordBreakerSegment("你好世界", data.pinyin().Segmenter, nullptr, nullptr, words.list,
                           &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Dump(words.list), "你好/l#-1 世界/n#-1");
}

// Every token that no word can hold is named in one line, unless the caller asks for none.
TEST(LiteWordBreakerSegment, NamesTheTokensNoWordCanHold) {
    MandarinData data;
    const struct {
        const char* text;
        bool name_left_out;
        const char* dump;
        const char* err;
    } cases[] = {
        {"\xF0\xA0\x80\x80你好\xF0\xAA\x9A\xA5", true, "你好/l#-1",
         "no word can hold a character beyond U+FFFF: \"\xF0\xA0\x80\x80\" "
         "\"\xF0\xAA\x9A\xA5\" left out of the sentence\n"},
        {"\xF0\xA0\x80\x80你好", false, "你好/l#-1", ""},
        // A four-byte form cut off, and an encoded surrogate: their bytes, shown as such.
        {"你\xF0\xA0\x80好", true, "你/r#-1 好/a#-1",
         "not UTF-8: \"\\xF0\" \"\\xA0\" \"\\x80\" left out of the sentence\n"},
        {"\xED\xA0\x80", true, "",
         "not UTF-8: \"\\xED\" \"\\xA0\" \"\\x80\" left out of the sentence\n"},
    };
    for (const auto& c : cases) {
        Words words;
        int32_t status = -1;
        testing::internal::CaptureStderr();
        LiteWordBreakerSegment(c.text, data.pinyin().Segmenter, nullptr, nullptr, words.list,
                               &status, nullptr, c.name_left_out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.text;
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(Dump(words.list), c.dump) << c.text;
    }
}

TEST(SegmentTextRuns, MissingSegmentReleasesTheWordsAlreadyThere) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    Words words;
    words.list.push_back(MakeWord("你", "r"));
    int32_t status = -1;
    SegmentTextRuns(&analyzer, data.pinyin().Segmenter, "你好", nullptr, words.list, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(words.list.empty());
}

}  // namespace

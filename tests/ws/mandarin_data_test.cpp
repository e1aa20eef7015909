// The Mandarin dictionary that the builder makes from the public word lists, read through the
// segmenter's dictionary object: readings from the phrase table beside readings character by
// character, 不 in its base tone, 一 changed inside words, and the tags of the word list.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "tests/support/test_paths.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(kelpie_test::BinaryDir()) / "tests/mandarin_data/ws";
const fs::path kDict = kDir / "lorvane.dict";

class MandarinDataTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kDict)) {
            GTEST_SKIP() << "the Mandarin sources are not installed (scripts/install-deps installs "
                            "python3-jieba and pypinyin-dict), so "
                         << kDict << " was not built";
        }
        ASSERT_TRUE(dict_.init(kDict.string()));
    }
    CoreDict dict_;
};

TEST_F(MandarinDataTest, WordsReadTheirPinyinAndTags) {
    struct Case {
        const char* word;
        const char* tag;  // the word's tag: its first letter keys the reading
        const char* pinyin;
    } cases[] = {
        {"银行", "n", "yin2 hang2"},
        {"行走", "v", "xing2 zou3"},
        {"长大", "ns", "zhang3 da4"},
        {"长城", "ns", "chang2 cheng2"},
        {"重要", "a", "zhong4 yao4"},
        {"重新", "a", "chong2 xin1"},
        {"你好", "l", "ni3 hao3"},
        {"展览馆", "n", "zhan3 lan3 guan3"},
        {"不是", "c", "bu4 shi4"},
        {"不要", "d", "bu4 yao4"},  // 不 in its base tone
        {"一个", "m", "yi2 ge4"},
        {"一起", "m", "yi4 qi3"},  // 一 changed in a word
        {"一不小心", "l", "yi2 bu4 xiao3 xin1"},
        {"第一", "m", "di4 yi1"},
        {"一", "m", "yi1"},
        {"不", "d", "bu4"},
        {"的", "u", "de5"},
        {"我们", "r", "wo3 men5"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> pinyin;
        ASSERT_TRUE(dict_.getPinyin(c.word, pinyin, nullptr)) << c.word;
        EXPECT_EQ(pinyin,
                  (std::map<std::string, std::string>{{std::string(1, c.tag[0]), c.pinyin}}))
            << c.word;
        std::map<std::string, float> tags;
        ASSERT_TRUE(dict_.getPosProp(c.word, tags, nullptr)) << c.word;
        EXPECT_EQ(tags, (std::map<std::string, float>{{c.tag, 1.0f}})) << c.word;
    }
}

TEST_F(MandarinDataTest, CharactersOutsideTheWordListAreWordsOfTheirOwn) {
    // 鑫 is not among the kept words: the character table gives it its first reading.
    std::string reading;
    EXPECT_TRUE(dict_.getPinyin("鑫", "n", reading, nullptr));
    EXPECT_EQ(reading, "xin1");
    EXPECT_EQ(dict_.getWordId("AT&T", 4, nullptr), -100);  // the word list's Latin words are out
}

TEST_F(MandarinDataTest, PunctuationIsTaggedWithoutReading) {
    for (const char* mark : {"，", "。", "、", "“", "!"}) {
        std::map<std::string, std::string> pinyin;
        EXPECT_FALSE(dict_.getPinyin(mark, pinyin, nullptr)) << mark;
        std::map<std::string, float> tags;
        ASSERT_TRUE(dict_.getPosProp(mark, tags, nullptr)) << mark;
        EXPECT_EQ(tags, (std::map<std::string, float>{{"w", 1.0f}})) << mark;
    }
}

TEST_F(MandarinDataTest, TheSegmenterDirectoryCutsAndTagsSentences) {
    ws::VexTokenizerFactory factory;
    ASSERT_TRUE(factory.Init((kDir / "VexTokenizer_example.conf").string().c_str(), &dict_));
    ws::VexTokenizer* tokenizer = factory.GetVexTokenizer("MARLOW_CHN");
    ASSERT_NE(tokenizer, nullptr);
    ws::SegResult* result = tokenizer->CreateSegResult();
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"我们今天去银行，天气非常好。", "我们/r 今天/t 去/v 银行/n ，/w 天气/n 非常/d 好/a 。/w"},
        {"展览馆在北京。", "展览馆/n 在/p 北京/ns 。/w"},
        {"鑫", "鑫/n"},  // a character outside the word list
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        ASSERT_EQ(tokenizer->Segment(text.data(), uint32_t(text.size()), ws::kEncodingUtf8, 0x20000,
                                     nullptr, result),
                  0)
            << c.text;
        std::string tokens;
        for (ws::SegToken* token = result->GetFirstToken(1); token != nullptr;
             token = token->next) {
            tokens += (tokens.empty() ? "" : " ") + std::string(token->text, token->length) + "/" +
                      result->GetPosTagName(token->posTag);
        }
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
    tokenizer->ReleaseSegResult(result);
}

}  // namespace
}  // namespace ws

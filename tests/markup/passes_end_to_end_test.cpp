// A request from its text to its sentences, through the text processor and the passes in the
// order in which the engine runs them (normalisation aside).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/comma_insertion.h"
#include "markup/sentence_separator.h"
#include "markup/text_processor.h"
#include "trie_util.h"

namespace {

struct Request {
    const char* label;
    int32_t type_id;
    bool split_scripts;
    const char* comma_trie;  // image name, or null
    std::string text;
    std::vector<std::string> sentences;
};

std::vector<std::string> RunPlainRequest(const Request& request) {
    TextProcessor processor;
    processor.Reset();
    processor.SplitScripts = request.split_scripts;
    processor.ParsePlainText(request.text);
    const std::vector<TextSegment*> segments = processor.SegmentList();

    int32_t status = -1;
    EXPECT_EQ(DoCharacterNorm(segments, &status), 0);
    EXPECT_EQ(DoBreakInsertion(segments, &status), 0);
    if (request.comma_trie != nullptr) {
        const CompactTrie trie = LoadTrie(TrieImage(request.comma_trie));
        EXPECT_EQ(DoCommaInsertion(&trie, segments, &status), 0);
    }
    FragmentList fragments;
    EXPECT_EQ(
        DoSentenceSeparator(SeparatorLanguage{request.type_id}, segments, &fragments, &status), 0);
    std::vector<std::string> sentences;
    for (const auto& fragment : fragments) sentences.push_back(fragment->GetText());
    return sentences;
}

TEST(PassesEndToEndTest, PlainRequestsBecomeSentences) {
    const Request requests[] = {
        {"Mandarin",
         5,
         true,
         "comma_utf16",
         "今天天气很好哈哈哈哈哈哈。但是ＯＫ了，我们走吧！最后一句",
         {"今天天气很好哈哈哈，哈哈哈。", "但是,OK了，我们走吧！", "最后一句"}},
        {"English",
         1,
         false,
         nullptr,
         "Mr. Smith paid ＄５ for it.\u3000He left. Then he said: hello. ＯＫ.",
         {"Mr. Smith paid $5 for it. ", "He left. ", "Then he said: hello. ", "OK."}},
        {"a long Mandarin sentence without stops",
         0,
         false,
         nullptr,
         std::string("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十，") +
             "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
         {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十，",
          "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"}},
    };
    for (const Request& request : requests) {
        EXPECT_EQ(RunPlainRequest(request), request.sentences) << request.label;
    }
}

}  // namespace

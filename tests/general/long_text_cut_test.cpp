// Long Mandarin texts without punctuation, cut by the sentence separator with a record's own word
// segmenter and break network (the Mandarin analyser tests' record, language_data/mandarin.py,
// whose network breaks after 界): a phrase search that reads a window cuts exactly as one that
// reads the whole rest of the text for every cut.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "markup/sentence_separator.h"
#include "module/record_splitter.h"
#include "tests/analyzer/mandarin_test_util.h"

namespace {

constexpr int32_t kPinYin = 5;

// Each sentence as its range, its text and whether it was cut for length.
std::vector<std::string> Sentences(RecordSentenceSplitter& splitter, const std::string& text,
                                   std::size_t search_units) {
    TextSegment segment;
    segment.Text = text;
    segment.ScriptType = 0;
    FragmentList fragments;
    const SeparatorLanguage language{kPinYin, &splitter, search_units};
    int32_t status = -1;
    EXPECT_EQ(DoSentenceSeparator(language, {&segment}, &fragments, &status), 0);
    std::vector<std::string> out;
    for (const auto& fragment : fragments) {
        out.push_back(std::to_string(fragment->StartPos) + "-" + std::to_string(fragment->EndPos) +
                      " " + fragment->GetText() + (fragment->CutFlag ? " |split" : ""));
    }
    return out;
}

TEST(LongTextCutTest, AWindowedPhraseSearchCutsAsASearchOfTheWholeText) {
    mandarin_test::MandarinData data;
    RecordSentenceSplitter splitter(data.pinyin());
    // Dictionary words, characters outside it, digits and Latin letters.
    const std::vector<std::string> pieces = {"你好", "世界", "展览馆", "银行", "中国", "老鼠",
                                             "很",   "在",   "一起",   "张三", "鑫",   "3",
                                             "ab",   "界",   "行",     "一"};
    std::mt19937 random(2070);
    int split_for_length = 0;
    for (int n = 0; n < 50; ++n) {
        // Up to the window and past it: the record's network scores every word on its own and
        // the segmenter looks only a few words ahead, so the cuts agree at every length.
        const std::size_t units = 42 + random() % (n < 40 ? kPhraseSearchUnits : 1000);
        std::string text;
        for (std::size_t written = 0; written < units;) {
            const std::string& piece = pieces[random() % pieces.size()];
            text += piece;
            written += piece.size() == 1 || piece == "ab" ? piece.size() : piece.size() / 3;
        }
        const std::vector<std::string> windowed = Sentences(splitter, text, kPhraseSearchUnits);
        ASSERT_EQ(windowed, Sentences(splitter, text, SIZE_MAX)) << text;
        for (const std::string& sentence : windowed) {
            split_for_length +=
                sentence.size() > 7 && sentence.substr(sentence.size() - 7) == " |split";
        }
    }
    EXPECT_GT(split_for_length, 100) << "the texts reach the phrase search";
}

}  // namespace

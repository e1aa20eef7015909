/*
 * Runs whole sentences through Analyze and checks the words it stores and the text it records for
 * each stage, then tests the two merges that join words into prosodic words. StoredWords and
 * MergedWords turn a result into one line of text, so that a case can state names, breaks and
 * syllables together. The merge tests do not go through Analyze: MergeInput builds their words by
 * hand, because they need to set the breaks and languages themselves.
 */
#include "analyzer/mandarin_pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "common/text_convert.h"
#include "tests/analyzer/mandarin_test_util.h"
#include "tests/analyzer/test_sentence.h"

namespace {

using mandarin_test::MakeWord;
using mandarin_test::MandarinData;
using mandarin_test::Words;

// The sentence's stored words: "name#break[syllables]@segment".
std::string StoredWords(const UttFragment& fragment) {
    // Utt is null when no word is left: 鑫 alone does this with status 0, a single unreadable
    // segment with 16.
    if (!fragment.Utt) return "<none>";
    std::string out;
    const WordList& words = fragment.Utt->Words;
    for (int32_t w = 0; w < words.Count; ++w) {
        const WordItem& word = words.Items[w];
        if (!out.empty()) out += ' ';
        out += std::string(word.Name) + '#' + std::to_string(word.Break) + '[';
        for (int32_t s = 0; word.Pron && s < word.Pron->Count; ++s) {
            if (s > 0) out += ' ';
            // py_text may be null, and adding a null pointer to a string is undefined, so such a
            // syllable shows its phone text instead.
            const char* syllable = word.Pron->Items[s].py_text;
            out += syllable != nullptr ? syllable : word.Pron->Items[s].pron_text;
        }
        // WordSegments runs parallel to Words, and at() throws if it is shorter. In
        // MiddleSegmentFails 世界 gives @2, its segment's index in the input, although the segment
        // before it left no words.
        out += "]@" + std::to_string(fragment.Utt->WordSegments.at(static_cast<std::size_t>(w)));
    }
    return out;
}

struct PipelineCase {
    const char* name;
    std::vector<std::string> segments;
    int32_t status;
    std::string words;
};

class MandarinPipeline : public testing::TestWithParam<PipelineCase> {};

TEST_P(MandarinPipeline, AnalysesTheSentence) {
    const PipelineCase& c = GetParam();
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    analyzer.SetPinyinMix(true);
    Sentence sentence(c.segments);
    UttFragment* fragment = sentence.Whole();
    int32_t status = -1;
    analyzer.Analyze(fragment, &status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(StoredWords(*fragment), c.words);
}

// The byte \xFF is never valid UTF-8. As the middle one of three segments it is skipped with
// status 0 and the others keep their words; in a sentence's single segment it gives 16. The comma
// is not stored but leaves its break 3 on 你好, and the last stored word has break 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, MandarinPipeline,
    testing::Values(
        // The prosodic network breaks nowhere: the words join into one prosodic word, whose
        // sandhi ran before the merge.
        PipelineCase{"WordsJoin", {"你好世界"}, 0, "你好世界#4[ni2 hao3 shi4 jie4]@0"},
        PipelineCase{"CommaBreaksAndGoes",
                     {"你好，展览馆"},
                     0,
                     "你好#3[ni2 hao3]@0 展览馆#4[zhan2 lan2 guan3]@0"},
        PipelineCase{
            "LatinWordIsNotJoined", {"很好abc"}, 0, "很好#1[hen2 hao3]@0 abc#4[ei1 b i4 s ei1]@0"},
        // The network reads 行 alone as hang2; in the dictionary word 银行 it is not asked.
        PipelineCase{"PolyphoneByTheNetwork", {"行"}, 0, "行#4[hang2]@0"},
        PipelineCase{"DictionaryWordKeepsItsReading", {"在银行"}, 0, "在银行#4[zai4 yin2 hang2]@0"},
        PipelineCase{"AllUnknown", {"鑫"}, 0, "<none>"},
        PipelineCase{"MiddleSegmentFails",
                     {"你好，", "\xFF", "世界"},
                     0,
                     "你好#3[ni2 hao3]@0 世界#4[shi4 jie4]@2"},
        PipelineCase{"OnlySegmentFails", {"你\xFF好"}, 16, "<none>"}),
    [](const testing::TestParamInfo<PipelineCase>& info) { return std::string(info.param.name); });

TEST(MandarinPipelineStages, RecordsEveryStage) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    analyzer.SetRecordStages(true);
    Sentence sentence({"你好，世界"});
    int32_t status = -1;
    analyzer.Analyze(sentence.Whole(), &status);
    ASSERT_EQ(status, 0);
    const StageTexts stages = analyzer.GetStageTexts();
    // lexicon and polyphone agree because no reading changes between them; 33tone shows ni3 turned
    // into ni2 before hao3. The comma is gone from finalbreak, where 你好 carries break 3, but is
    // still present in pronplus.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"input", "你好，世界"},
        {"ws", "你好/l##，/w##世界/n"},
        {"ws_nopos", "你好##，##世界"},
        {"lexicon", "ni3 hao3 shi4 jie4 "},
        {"polyphone", "ni3 hao3 shi4 jie4 "},
        {"33tone", "ni2 hao3 shi4 jie4 "},
        {"pw", "你好/pw ，世界/pw "},
        // The views show the sentence's last word with the 4 that its symbols carry.
        {"pp", "你好/pp ，世界/ip "},
        {"finalbreak", "你好#3世界#4"},
        {"prosodybreak", "你好#3世界#4"},
        {"finalpron", "ni2 hao3 shi4 jie4 "},
        {"pronplus", "n i2 h ao3 ， sh i4 j ie4 "},
    };
    for (const auto& [name, text] : expected) {
        ASSERT_EQ(stages.count(name), 1u) << name;
        EXPECT_EQ(stages.at(name), text) << name;
    }
    ASSERT_EQ(stages.count("symbolseq"), 1u);
    const std::string& symbols = stages.at("symbolseq");
    // The closing group with its blank is 32 characters long, so this compares the end of the
    // text. With a shorter text the subtraction would wrap and substr would throw.
    EXPECT_EQ(symbols.substr(symbols.size() - 32), "{#4$tone_none$s_none$word_none} ");
    EXPECT_EQ(stages.count("wordlist"), 1u);

    // A null fragment gives status 1 and also clears the texts of the run before, so old stages
    // cannot pass for new ones.
    analyzer.Analyze(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(analyzer.GetStageTexts().empty());
}

// Hand-built words for the merges: name and break each ("，" and "。" are "w"), the English ones
// by index; every word reads one syllable, its name, so a merged word shows all it took in.
void MergeInput(const std::vector<std::pair<std::string, int32_t>>& spec,
                const std::vector<int32_t>& english, Words& words) {
    for (const auto& [name, level] : spec) {
        const bool punctuation = name == "，" || name == "。";
        words.list.push_back(MakeWord(name, punctuation ? "w" : "n"));
        WordItem* word = words.list.back();
        word->Break = level;
        // Punctuation gets an empty list and not a null one, because a merge refuses a word
        // without pronunciations.
        word->Pron = std::make_unique<PronList>();
        if (!punctuation) {
            word->Pron->Count = 1;
            word->Pron->Items = new WordPron[1];
            int status = 0;
            word->Pron->Items[0].py_text = DupString(name.c_str(), &status);
        }
    }
    for (int32_t e : english) words.list[static_cast<std::size_t>(e)]->LanguageType = 1;
}

// "name#break[syllables]" of each word.
std::string MergedWords(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        out += std::string(out.empty() ? "" : " ") + word->Name + "#" +
               std::to_string(word->Break) + "[";
        for (int32_t s = 0; word->Pron && s < word->Pron->Count; ++s) {
            out += std::string(s > 0 ? " " : "") + word->Pron->Items[s].py_text;
        }
        out += "]";
    }
    return out;
}

// A merged word takes the break of the last word in it. With breaks 5, 2 and 4, both merges join 你
// and 好; the Mandarin one then stops at the 2 and gives 你好#2 and 啊#4, while the dialect one goes
// on to 你好啊#4. Breaks 1, 3 and 4 keep words apart in both.
TEST(MergeProsodicWords, BothMergesJoinDropPunctuationAndKeepEverySyllable) {
    const struct {
        std::vector<std::pair<std::string, int32_t>> words;
        std::vector<int32_t> english;
        std::string mandarin;  // MergeMandarinProsodicWords
        std::string dialect;   // MergeProsodicWords
    } cases[] = {
        {{{"你", -1}, {"好", 1}}, {}, "你好#1[你 好]", "你好#1[你 好]"},
        // Break 2 joins in the dialect merge only.
        {{{"你", 2}, {"好", 1}}, {}, "你#2[你] 好#1[好]", "你好#1[你 好]"},
        {{{"你", 1}, {"好", 3}, {"啊", 4}, {"呀", 4}},
         {},
         "你#1[你] 好#3[好] 啊#4[啊] 呀#4[呀]",
         "你#1[你] 好#3[好] 啊#4[啊] 呀#4[呀]"},
        // Break 0 before the other language becomes 1; within one language it joins.
        {{{"你", 0}, {"好", 0}, {"OK", 4}},
         {2},
         "你好#1[你 好] OK#4[OK]",
         "你好#1[你 好] OK#4[OK]"},
        {{{"OK", 0}, {"你", 4}}, {0}, "OK#1[OK] 你#4[你]", "OK#1[OK] 你#4[你]"},
        // Break 2 and -1 absorb the next word whatever its language.
        {{{"你", 2}, {"OK", 4}}, {1}, "你#2[你] OK#4[OK]", "你OK#4[你 OK]"},
        {{{"你", -1}, {"OK", 4}}, {1}, "你OK#4[你 OK]", "你OK#4[你 OK]"},
        {{{"你", 5}, {"好", 2}, {"啊", 4}}, {}, "你好#2[你 好] 啊#4[啊]", "你好啊#4[你 好 啊]"},
        // Punctuation is dropped; a run of it raises the kept word to the greatest break.
        {{{"你", 1}, {"，", 3}, {"好", 4}}, {}, "你#3[你] 好#4[好]", "你#3[你] 好#4[好]"},
        {{{"你", 1}, {"，", 4}, {"。", 3}, {"好", 4}},
         {},
         "你#4[你] 好#4[好]",
         "你#4[你] 好#4[好]"},
        {{{"，", 3}, {"好", 4}}, {}, "好#4[好]", "好#4[好]"},
        {{{"，", 3}, {"。", 4}}, {}, "", ""},
        {{}, {}, "", ""},
    };
    for (const auto& c : cases) {
        Words mandarin;
        MergeInput(c.words, c.english, mandarin);
        // One index for each word; the merge has to shorten this list along with the words, which
        // the size check below confirms.
        std::vector<int32_t> segments(mandarin.list.size());
        for (std::size_t i = 0; i < segments.size(); ++i) segments[i] = static_cast<int32_t>(i);
        ASSERT_EQ(MergeMandarinProsodicWords(mandarin.list, segments), 0);
        EXPECT_EQ(MergedWords(mandarin.list), c.mandarin) << c.mandarin;
        EXPECT_EQ(segments.size(), mandarin.list.size());

        // Built anew, since the first merge has already changed its own list in place.
        Words dialect;
        MergeInput(c.words, c.english, dialect);
        ASSERT_EQ(MergeProsodicWords(dialect.list), 0);
        EXPECT_EQ(MergedWords(dialect.list), c.dialect) << c.dialect;
    }
}

TEST(MergeProsodicWords, AFailingMergeLeavesTheListAsItWas) {
    Words words;
    // The refusal concerns the last pair, 好 with break 2 and 啊, which comes after the comma. A
    // merge that worked directly on the list could already have dropped the comma by then, so
    // finding it still at index 1 shows that nothing was changed.
    MergeInput({{"你", 2}, {"，", 3}, {"好", 2}, {"啊", 4}}, {}, words);
    words.list[3]->Pron.reset();  // Merge refuses a word without pronunciations
    ASSERT_EQ(MergeProsodicWords(words.list), 1);
    ASSERT_EQ(words.list.size(), 4u);
    EXPECT_EQ(std::string(words.list[1]->Name), "，");
}

}  // namespace

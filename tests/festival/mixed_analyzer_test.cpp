// The mixed Mandarin and British English analyser on sentences with English in them: its inner
// British analyser needs Festival, so this runs in Festival's process. The record is the mixed
// one of language_data/dialects.py (the Mandarin road's words and rules, with the radio phones).
#include "analyzer/mixed_analyzer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/english_analyzer.h"
#include "module/language/language_data.h"
#include "module/records/utt_fragment.h"
#include "tests/analyzer/test_sentence.h"
#include "tests/support/test_paths.h"

namespace {

constexpr int32_t kMixedType = 7;

class MixedAnalyzer : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Festival has started already in this process; a second start only says so.
        testing::internal::CaptureStderr();
        const std::string dir = kelpie_test::BinaryDir() + "/tests/festival/dialects";
        status_ = LoadLanguageData(data_, dir.c_str());
        testing::internal::GetCapturedStderr();
    }
    static void TearDownTestSuite() { data_ = LanguageData(); }

    void SetUp() override {
        ASSERT_EQ(status_, 0);
        for (const LanguageRecord& candidate : data_.Records) {
            if (candidate.TypeId == kMixedType) record_ = &candidate;
        }
        ASSERT_NE(record_, nullptr);
        int32_t status = -1;
        analyzer_.Init(record_, &status);
        ASSERT_EQ(status, 0);
    }

    // The words that one sentence over `text` stores, or "<none>"; `status` gets Analyze's code.
    std::string Analyze(const std::string& text, int32_t* status) {
        Sentence sentence({text});
        UttFragment* fragment = sentence.Whole();
        analyzer_.Analyze(fragment, status);
        return DumpStoredWords(*fragment);
    }

    static LanguageData data_;
    static int32_t status_;
    const LanguageRecord* record_ = nullptr;
    LocaleTextAnalyzerEngbCnMix analyzer_;
};

LanguageData MixedAnalyzer::data_;
int32_t MixedAnalyzer::status_ = -1;

// Chinese characters against all else: every other run goes to the British analyser whole, with
// its punctuation and digits, and each run's last word ends with break 1.
TEST_F(MixedAnalyzer, RunsOfOtherCharactersGoToTheBritishAnalyser) {
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        // Sandhi on the Chinese side; a run of each language between.
        {"你好hello世界。",
         "你好#1[ni2=你|hao3=好] hello@#1[hh ow0:0|l ow0:1] 世界#4[shi4=世|jie4=界]"},
        // 你好 joins 世界 (break 0), not the English word after a phrase break.
        {"你好世界hello。",
         "你好世界#3[ni2=你|hao3=好|shi4=世|jie4=界] hello@#4[hh ow0:0|l ow0:1]"},
        // The comma goes to English with the word, and English makes no punctuation words.
        {"你好，hello。", "你好#1[ni2=你|hao3=好] hello@#4[hh ow0:0|l ow0:1]"},
        // Digits are English text, read the British way.
        {"你好123。",
         "你好#1[ni2=你|hao3=好] one@#1[w ah0 n:1] hundred@#1[hh ah0 n:1|d r ow0 d:0] "
         "and@#1[ae0 n d:1] twenty@#1[t w eh0 n:1|t iy0:0] three@#4[th r iy0:1]"},
        {"hello world", "hello@#1[hh ow0:0|l ow0:1] world@#4[w er0 l d:1]"},
        // Latin letters with marks read as their plain letters.
        {"你好Łódź世界。", "你好#1[ni2=你|hao3=好] Lodz@#1[l aa0 d z:1] 世界#4[shi4=世|jie4=界]"},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        EXPECT_EQ(Analyze(c.text, &status), c.words) << c.text;
        EXPECT_EQ(status, 0) << c.text;
    }
}

// A blank between Chinese words is a run of its own, which English cannot read; the sentence
// goes on without it (it is not made a comma as inside Mandarin runs).
TEST_F(MixedAnalyzer, AnEnglishRunThatFailsDoesNotFailTheSentence) {
    TextSegment segment;
    std::vector<WordItem*> words;
    int32_t status = 0;
    analyzer_.english()->AnalyzeSegment(" ", &segment, words, &status);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(Analyze("你好 世界。", &status), "你好#1[ni2=你|hao3=好] 世界#4[shi4=世|jie4=界]");
    EXPECT_EQ(status, 0);
}

}  // namespace

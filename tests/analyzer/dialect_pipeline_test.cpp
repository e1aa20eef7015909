// The mixed, Cantonese and dialect analysers side by side on the Mandarin fixture's pinyin record:
// which steps each runs, which stages it records and where it takes its symbol text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/analyzer_factory.h"
#include "analyzer/cantonese_analyzer.h"
#include "analyzer/mandarin_analyzer.h"
#include "analyzer/stage_format.h"
#include "tests/analyzer/mandarin_test_util.h"
#include "tests/analyzer/test_sentence.h"

namespace {

using mandarin_test::MandarinData;

// The class of `type_id`, initialised on `record`.
std::unique_ptr<ILocaleTextAnalyzer> InitAnalyzer(int32_t type_id, const LanguageRecord& record) {
    auto analyzer = CreateLocaleTextAnalyzer(type_id);
    int32_t status = -1;
    analyzer->Init(&record, &status);
    EXPECT_EQ(status, 0) << type_id;
    return analyzer;
}

std::string StageNames(const StageTexts& stages) {
    std::string out;
    for (const auto& [name, text] : stages) out += (out.empty() ? "" : " ") + name;
    return out;
}

struct ClassCase {
    int32_t type_id;
    const char* stages;
    bool symbols_after_merge;
    const char* words;  // of "你好世界", with "=character" where a syllable keeps its text;
                        // no sandhi runs in these pipelines
    const char* split_words;  // of "你好" and "世界" in two segments
};

TEST(DialectPipelines, SideBySide) {
    const ClassCase cases[] = {
        // Mixed: the polyphone network, erhua and sandhi run; the symbols precede the merge.
        {7,
         "33tone finalbreak finalpron input lexicon polyphone polyrule pp prosodybreak "
         "prosodypron pw symbolseq tonerule ws",
         false, "你好世界#4[ni2=你|hao3=好|shi4=世|jie4=界]",
         "你好#1[ni2=你|hao3=好] 世界#4[shi4=世|jie4=界]"},
        {4, "finalbreak finalpron input lexicon polyrule pp pw symbolseq ws", false,
         "你好世界#4[ni3|hao3|shi4|jie4]", "你好#1[ni3|hao3] 世界#4[shi4|jie4]"},
        {6,
         "finalbreak finalpron input lexicon polyrule pp prosodybreak prosodypron pw symbolseq "
         "tonerule ws",
         true, "你好世界#4[ni3|hao3|shi4|jie4]", "你好#1[ni3|hao3] 世界#4[shi4|jie4]"},
        {9,
         "finalbreak finalpron input lexicon polyrule pp prosodybreak prosodypron pw symbolseq "
         "tonerule ws",
         false, "你好世界#4[ni3=你|hao3=好|shi4=世|jie4=界]",
         "你好#1[ni3=你|hao3=好] 世界#4[shi4=世|jie4=界]"},
        {10,
         "finalbreak finalpron input lexicon polyrule pp prosodybreak prosodypron pw symbolseq "
         "tonerule ws",
         false, "你好世界#4[ni3=你|hao3=好|shi4=世|jie4=界]",
         "你好#1[ni3=你|hao3=好] 世界#4[shi4=世|jie4=界]"},
        {14,
         "finalbreak finalpron input lexicon polyrule pp prosodybreak prosodypron pw symbolseq "
         "tonerule ws",
         false, "你好世界#4[ni3=你|hao3=好|shi4=世|jie4=界]",
         "你好#1[ni3=你|hao3=好] 世界#4[shi4=世|jie4=界]"},
    };
    MandarinData data;
    for (const ClassCase& c : cases) {
        const auto analyzer = InitAnalyzer(c.type_id, data.pinyin());
        int32_t status = -1;
        analyzer->SetRecordStages(true);
        analyzer->SetErhua(true);  // changes nothing in the dialect pipelines
        // The sentence's breaks come from model 0 whatever the index.
        analyzer->SetBreakModelIndex(3);
        // Over two segments the first ends with a minor break, so the words stay apart.
        Sentence split({"你好", "世界"});
        UttFragment* two_segments = split.Whole();
        analyzer->Analyze(two_segments, &status);
        ASSERT_EQ(status, 0) << c.type_id;
        EXPECT_EQ(DumpStoredWords(*two_segments), c.split_words) << c.type_id;
        Sentence sentence({"你好世界"});
        UttFragment* fragment = sentence.Whole();
        analyzer->Analyze(fragment, &status);
        ASSERT_EQ(status, 0) << c.type_id;
        EXPECT_EQ(DumpStoredWords(*fragment), c.words) << c.type_id;
        const StageTexts stages = analyzer->GetStageTexts();
        EXPECT_EQ(StageNames(stages), c.stages) << c.type_id;
        // Before the merge 你好 and 世界 are two words; after it one.
        const bool two_words =
            stages.at("symbolseq").find("{ao$tone3$s_end$word_end}") != std::string::npos;
        EXPECT_EQ(two_words, !c.symbols_after_merge) << c.type_id;
    }
}

TEST(DialectPipelines, MarkupPhonemesAreRewrittenByTheMixedClassOnly) {
    const struct {
        int32_t type_id;
        const char* pronunciation;
    } cases[] = {{7, "lv4"}, {4, "lu:4"}, {6, "lu:4"}, {9, "lu:4"}, {10, "lu:4"}, {14, "lu:4"}};
    MandarinData data;
    const auto segment = mandarin_test::MakeSegment("", "lu:4");
    for (const auto& c : cases) {
        const auto analyzer = InitAnalyzer(c.type_id, data.pinyin());
        int32_t status = -1;
        mandarin_test::Words words;
        words.list.push_back(mandarin_test::MakeWord("绿", "n", segment.get()));
        std::string pronunciation;
        EXPECT_TRUE(analyzer->LookupPronunciation(words.list[0], &pronunciation, &status))
            << c.type_id;
        EXPECT_EQ(status, 0) << c.type_id;
        EXPECT_EQ(pronunciation, c.pronunciation) << c.type_id;
        EXPECT_EQ(words.list[0]->FromSsml, 1) << c.type_id;
    }
}

// A say-as "name" word is read through the name path (tag "g", a mark-up reading) by the mixed,
// Sichuanese and Shanghainese lookups, and like any other word by the three Cantonese ones.
TEST(DialectPipelines, NameWordsTakeTheNamePathExceptInCantonese) {
    const struct {
        int32_t type_id;
        int32_t from_ssml;
        const char* pos;
    } cases[] = {{7, 1, "g"}, {4, 0, "nr"}, {6, 1, "g"}, {9, 1, "g"}, {10, 0, "nr"}, {14, 0, "nr"}};
    MandarinData data;
    const auto segment = mandarin_test::MakeSegment("name");
    for (const auto& c : cases) {
        const auto analyzer = InitAnalyzer(c.type_id, data.pinyin());
        int32_t status = -1;
        mandarin_test::Words words;
        words.list.push_back(mandarin_test::MakeWord("张三", "nr", segment.get()));
        words.list[0]->SAYAS_FIRST = 1;
        std::string pronunciation;
        EXPECT_TRUE(analyzer->LookupPronunciation(words.list[0], &pronunciation, &status))
            << c.type_id;
        EXPECT_EQ(status, 0) << c.type_id;
        EXPECT_EQ(pronunciation, "zhang1 san1") << c.type_id;
        EXPECT_EQ(words.list[0]->FromSsml, c.from_ssml) << c.type_id;
        EXPECT_STREQ(words.list[0]->POS, c.pos) << c.type_id;
    }
}

// A rule pass that fails fails the sentence with 0x8000 and stores no words; Cantonese has no
// tone rules to fail. A null sentence is 1 and a start after the end 16 in every class.
TEST(DialectPipelines, FailingStepsStoreNoWords) {
    const struct {
        int32_t type_id;
        int32_t poly_status;
        int32_t tone_status;
    } cases[] = {{7, 0x8000, 0x8000}, {4, 0x8000, 0},       {6, 0x8000, 0x8000},
                 {9, 0x8000, 0x8000}, {10, 0x8000, 0x8000}, {14, 0x8000, 0x8000}};
    for (const auto& c : cases) {
        for (const char* rules : {"poly", "tone"}) {
            const bool poly = std::string(rules) == "poly";
            MandarinData data;
            LanguageRecord& record = data.pinyin();
            (poly ? record.PolyRules : record.ToneRules) =
                mandarin_test::ReadRuleSetFile(std::string(rules) + "_unreadable");
            const auto analyzer = InitAnalyzer(c.type_id, record);
            int32_t status = -1;
            Sentence sentence({"你好世界"});
            UttFragment* fragment = sentence.Whole();
            analyzer->Analyze(fragment, &status);
            EXPECT_EQ(status, poly ? c.poly_status : c.tone_status) << c.type_id << " " << rules;
            EXPECT_EQ(DumpStoredWords(*fragment) == "<none>", status != 0) << c.type_id << rules;

            analyzer->Analyze(nullptr, &status);
            EXPECT_EQ(status, 1) << c.type_id;
            // Words that no dictionary knows leave nothing, and that is no failure.
            Sentence unknown({"鑫鑫"});
            analyzer->Analyze(unknown.Whole(), &status);
            EXPECT_EQ(status, 0) << c.type_id;
            Sentence two({"你好", "世界"});
            analyzer->Analyze(two.Cut(1, 0, 0, 0), &status);
            EXPECT_EQ(status, 16) << c.type_id;
        }
    }
}

// What each syllable of a dictionary word keeps of its character: its UTF-16 unit and text (not
// in Cantonese or Sichuanese), and the fixed tone of a dictionary 一 (the mixed class only).
TEST(DialectPipelines, CharacterDataOfEachClass) {
    const struct {
        int32_t type_id;
        uint16_t unit;
        const char* text;
        uint8_t yi_fixed;
    } cases[] = {{7, u'一', "一", 1}, {4, 0, "", 0},        {6, 0, "", 0},
                 {9, u'一', "一", 0}, {10, u'一', "一", 0}, {14, u'一', "一", 0}};
    MandarinData data;
    const auto segment = mandarin_test::MakeSegment();
    for (const auto& c : cases) {
        const auto analyzer = InitAnalyzer(c.type_id, data.pinyin());
        int32_t status = -1;
        mandarin_test::Words words;
        analyzer->AnalyzeSegment("一起", segment.get(), words.list, &status);
        ASSERT_EQ(status, 0) << c.type_id;
        ASSERT_EQ(mandarin_test::Dump(words.list), "一起/d#1") << c.type_id;
        WordItem* word = words.list[0];
        std::string pronunciation;
        ASSERT_TRUE(analyzer->LookupPronunciation(word, &pronunciation, &status)) << c.type_id;
        analyzer->FillWordProns(word, pronunciation, &status);
        ASSERT_EQ(status, 0) << c.type_id;
        ASSERT_EQ(word->Pron->Count, 2) << c.type_id;
        const WordPron& yi = word->Pron->Items[0];
        EXPECT_EQ(yi.syl_name_u16, c.unit) << c.type_id;
        EXPECT_STREQ(yi.text != nullptr ? yi.text : "", c.text) << c.type_id;
        EXPECT_EQ(yi.tone_fixed, c.yi_fixed) << c.type_id;
    }
}

// Every class reads a Kangxi radical, a compatibility ideograph, one of the supplement and one
// whose ideograph lies beyond U+FFFF as the ideograph it stands for: the sentence stores what it
// stores where the text writes that ideograph, the Mandarin family simplifying it and the two
// Cantonese classes whose dictionary is ws_chhk (4 and 10) and the mixed class keeping it
// traditional. A word left out is named as the text writes it.
TEST(DialectPipelines, EveryClassReadsRadicalsAndCompatibilityIdeographsAsTheirIdeographs) {
    const struct {
        const char* name;
        const char* text;
        const char* as_simplified;   // the same sentence as the classes that simplify read it
        const char* as_traditional;  // as Cantonese and the mixed class read it
        const char* err;
        const char* traditional_err;  // Cantonese and the mixed class, where they differ
        const char* mixed_err;        // the mixed class, whose other runs go to English whole
    } cases[] = {
        {"KangxiRadical", "\u2F00起", "一起", "一起", "", nullptr, nullptr},
        {"CompatibilityIdeograph", "\uF963京", "北京", "北京", "", nullptr, nullptr},
        {"Supplement", "\U0002F804好", "你好", "你好", "", nullptr, nullptr},
        // Its ideograph U+242EE is beyond what a word can hold; Cantonese text writes it, and
        // every class reads it as its stand-in, which the tests' dictionaries do not read.
        {"BeyondTheBmp", "你好\uFA6C", "你好", "你好",
         "no reading for \"\uFA6C\": left out of the sentence\n", nullptr, nullptr},
        // 館 is traditional: the dictionary holds 馆.
        {"TraditionalCompatibility", "展览\uFA2C", "展览馆", "展览", "",
         "no reading for \"\uFA2C\": left out of the sentence\n", nullptr},
        {"TraditionalSupplement", "中\U0002F8CC", "中", "中",
         "no reading for \"\U0002F8CC\": left out of the sentence\n", nullptr, nullptr},
        // Neither 豈 nor 岂 has a reading: the line names what the text holds.
        {"UnreadTraditional", "我豈", "我", "我",
         "no reading for \"豈\": left out of the sentence\n", nullptr, nullptr},
        {"UnreadCompatibility", "我\uF900", "我", "我",
         "no reading for \"\uF900\": left out of the sentence\n", nullptr, nullptr},
    };
    const struct {
        int32_t type_id;
        bool simplifies;
    } classes[] = {{5, true}, {7, false}, {4, false}, {6, true}, {9, true}, {10, false}, {14, true}};
    MandarinData data;
    for (const auto& k : classes) {
        const auto analyzer = InitAnalyzer(k.type_id, data.pinyin());
        for (const auto& c : cases) {
            std::string err = c.err;
            if (!k.simplifies && c.traditional_err != nullptr) err = c.traditional_err;
            if (k.type_id == 7 && c.mixed_err != nullptr) err = c.mixed_err;
            int32_t status = -1;
            Sentence written({c.text});
            UttFragment* as_written = written.Whole();
            testing::internal::CaptureStderr();
            analyzer->Analyze(as_written, &status);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), err) << k.type_id << " " << c.name;
            ASSERT_EQ(status, 0) << k.type_id << " " << c.name;
            Sentence unified({k.simplifies ? c.as_simplified : c.as_traditional});
            UttFragment* as_unified = unified.Whole();
            analyzer->Analyze(as_unified, &status);
            ASSERT_EQ(status, 0) << k.type_id << " " << c.name;
            EXPECT_NE(DumpStoredWords(*as_unified), "<none>") << k.type_id << " " << c.name;
            EXPECT_EQ(DumpStoredWords(*as_written), DumpStoredWords(*as_unified))
                << k.type_id << " " << c.name;
        }
    }
}

TEST(DialectPipelines, AddressSegmentsGetTheAddressModelExceptInCantonese) {
    const struct {
        int32_t type_id;
        int32_t domain_break;
    } cases[] = {{7, 1}, {4, 0}, {6, 1}, {9, 1}, {10, 1}, {14, 1}};
    MandarinData data;
    const auto segment = mandarin_test::MakeSegment("address");
    for (const auto& c : cases) {
        const auto analyzer = InitAnalyzer(c.type_id, data.pinyin());
        int32_t status = -1;
        // Without transformer models in the record the index selects nothing.
        analyzer->SetBreakModelIndex(3);
        mandarin_test::Words words;
        analyzer->AnalyzeSegment("你好世界", segment.get(), words.list, &status);
        ASSERT_EQ(status, 0) << c.type_id;
        ASSERT_FALSE(words.list.empty()) << c.type_id;
        for (const WordItem* word : words.list) {
            EXPECT_EQ(word->DomainBreak, c.domain_break) << c.type_id << " " << word->Name;
        }
    }
}

}  // namespace

// The Mandarin analyser hands Latin runs that it cannot read as pinyin to its inner English
// analyser, which needs Festival: so this runs in Festival's process.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "module/language/language_data.h"
#include "module/records/word_item.h"
#include "tests/support/test_paths.h"

namespace {

std::string Names(const std::vector<WordItem*>& words) {
    std::string out;
    for (const WordItem* word : words) {
        out += std::string(out.empty() ? "" : " ") + word->Name + "/" + word->POS;
        out += word->Pron ? "[" + std::to_string(word->Pron->Count) + "]" : "[-]";
    }
    return out;
}

TEST(MandarinLatinRuns, UnreadablePinyinGoesToEnglish) {
    // The English record of the Festival resources, with the Latin-word reading table of the
    // Mandarin fixture.
    LanguageData english;
    testing::internal::CaptureStderr();
    ASSERT_EQ(
        LoadLanguageData(english, (kelpie_test::BinaryDir() + "/tests/festival/resources").c_str()),
        0);
    testing::internal::GetCapturedStderr();
    LanguageData mandarin;
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/analyzer/mandarin/languagedata_embedded.bin";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    ASSERT_EQ(ReadLanguageData(mandarin, file), 0);
    std::fclose(file);
    LanguageRecord& record = english.Records.at(0);
    record.TrieDictB = std::move(mandarin.Records.at(0).TrieDictB);
    // Its phone set gains the Mandarin phones it lacks, so that "KTV" alone would read as pinyin.
    const LanguagePhoneSet& radio = *record.PhoneSet;
    const LanguagePhoneSet& pinyin = *mandarin.Records.at(0).PhoneSet;
    auto both = std::make_unique<LanguagePhoneSet>();
    both->Phones = new SyllableItem[radio.Count + pinyin.Count];
    for (const LanguagePhoneSet* set : {&radio, &pinyin}) {
        for (int32_t i = 0; i < set->Count; ++i) {
            if (FindSyllable(both.get(), set->Phones[i].Name, nullptr) != nullptr) continue;
            both->Phones[both->Count++].CopyFrom(&set->Phones[i], nullptr);
        }
    }
    record.PhoneSet = std::move(both);

    LocaleTextAnalyzerPinYin analyzer;
    int32_t status = -1;
    analyzer.Init(&record, &status);
    ASSERT_EQ(status, 0);
    TextSegment segment;
    std::vector<WordItem*> words;
    analyzer.SetPinyinMix(true);
    analyzer.AnalyzeLatinRun("KTV", &segment, words, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Names(words), "KTV/g[3]");
    delete words.at(0);
    // One run that is neither in the table nor spelled sends the whole text to English.
    for (bool pinyin_mix : {true, false}) {
        analyzer.SetPinyinMix(pinyin_mix);
        words.clear();
        analyzer.AnalyzeLatinRun("KTV ok", &segment, words, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Names(words), "K/2[1] T/2[1] V/2[1] ok/2[2]") << pinyin_mix;
        for (WordItem* word : words) {
            EXPECT_EQ(word->LanguageType, 1);
            delete word;
        }
    }
    // A run that starts with a number (text the normaliser left as digits) reads it too.
    analyzer.SetPinyinMix(false);
    analyzer.EnablePhrasing(true);
    for (const auto& [run, read] : std::vector<std::pair<std::string, std::string>>{
             {"42 ok", "forty/2[2] two/2[1] ok/2[2]"},
             {"$5 ok", "five/2[1] dollars/2[2] ok/2[2]"},
             {"(3) ok", "(/w[-] three/2[1] )/w[-] ok/2[2]"},
         }) {
        words.clear();
        analyzer.AnalyzeLatinRun(run, &segment, words, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Names(words), read) << run;
        for (WordItem* word : words) delete word;
    }
}

}  // namespace

/*
 * Runs the Mandarin analyser on fixture data, from its set-up to the words it makes of Latin
 * letters. Init comes first: it takes the language record, makes the inner English analyser and
 * creates interpreters for the rule sets the record holds. The later tests match words against the
 * consonant pattern, look up readings in a table and turn letter runs into word items with phones,
 * tones and breaks. The analyser keeps a pointer to the record, so each test that uses fixture
 * data declares it before the analyser and thereby destroys it after.
 */
#include "analyzer/mandarin_analyzer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/english_analyzer.h"
#include "analyzer/rules/rule_interpreters.h"
#include "common/file_ptr.h"
#include "tests/analyzer/mandarin_test_util.h"

namespace {

using mandarin_test::Dump;
using mandarin_test::MakeSegment;
using mandarin_test::MandarinData;
using mandarin_test::PronTexts;
using mandarin_test::ReadRuleSetFile;
using mandarin_test::Words;

// After a null record the analyser can still be queried: "BBC", which matches once Init has had a
// record, simply does not match here.
TEST(MandarinInit, NullRecordChangesNothing) {
    LocaleTextAnalyzerPinYin analyzer;
    int32_t status = -1;
    analyzer.Init(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(analyzer.record(), nullptr);
    EXPECT_EQ(analyzer.english(), nullptr);
    EXPECT_FALSE(analyzer.IsConsonantOnlyWord("BBC"));
}

TEST(MandarinInit, MakesTheInnerEnglishAnalyserAndOnlyTheInterpretersOfPresentSets) {
    MandarinData data;
    LanguageRecord& record = data.pinyin();
    LocaleTextAnalyzerPinYin analyzer;
    int32_t status = -1;
    analyzer.Init(&record, &status);
    EXPECT_EQ(status, 0);
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(analyzer.english(), nullptr);
    EXPECT_EQ(analyzer.english()->record(), &record);
    EXPECT_EQ(analyzer.poly_rules(), nullptr);
    EXPECT_EQ(analyzer.break_rules(), nullptr);
    EXPECT_EQ(analyzer.tone_rules(), nullptr);
    EXPECT_EQ(analyzer.erhua_rules(), nullptr);
    WordItem word;
    // With no interpreter behind them, both calls are still allowed and return 1.
    EXPECT_EQ(analyzer.ApplyPolyRules(1, &word), 1);
    EXPECT_EQ(analyzer.ApplyToneRules(1, &word), 1);
    // Nothing to attach to: no effect, no failure.
    const auto rules = ReadRuleSetFile("poly");
    analyzer.AttachRuleSet(rules.get(), "PolyRule");
    analyzer.DetachRuleSet("PolyRule");
    analyzer.AttachRuleSet(rules.get(), nullptr);

    // Phrasing reaches the inner analyser.
    analyzer.EnablePhrasing(true);
    EXPECT_TRUE(analyzer.english()->phrasing());
}

// Only two of the four sets are filled in, so the test shows both sides: an interpreter where
// there is a set, null where there is none.
TEST(MandarinInit, EachRuleSetGetsItsInterpreter) {
    MandarinData data;
    LanguageRecord& record = data.pinyin();
    // The sets must be in the record before Init, which is where the interpreters are made.
    record.PolyRules = ReadRuleSetFile("poly");
    record.ToneRules = ReadRuleSetFile("tone");
    LocaleTextAnalyzerPinYin analyzer;
    int32_t status = -1;
    analyzer.Init(&record, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(analyzer.poly_rules(), nullptr);
    EXPECT_NE(analyzer.tone_rules(), nullptr);
    EXPECT_EQ(analyzer.break_rules(), nullptr);
    EXPECT_EQ(analyzer.erhua_rules(), nullptr);
    // Without words the tone rules have nothing to do.
    EXPECT_EQ(analyzer.ApplyToneRules(0, nullptr), 0);
    const auto attached = ReadRuleSetFile("poly_attached");
    analyzer.AttachRuleSet(attached.get(), "PolyRule");
    analyzer.Reset();
    EXPECT_EQ(analyzer.GetUserDict(), nullptr);
}

// In these rows a match needs at least two letters, in either case, with no vowel, digit or blank.
// The letter y depends on its place: "YY" and "xYy" match, but "by" and "bcy", where a single y
// ends the word after other consonants, do not.
TEST(MandarinAnalyzer, ConsonantOnlyPattern) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const struct {
        const char* word;
        bool matches;
    } cases[] = {
        {"BBC", true},  {"nhk", true},   {"YY", true},   {"xYy", true}, {"KTV", true},
        {"Y", false},   {"by", false},   {"ab", false},  {"", false},   {"b", false},
        {"bcy", false}, {"BBC1", false}, {"B C", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analyzer.IsConsonantOnlyWord(c.word), c.matches) << c.word;
    }
}

// An empty result alone does not tell a miss from misuse: an unknown word returns "" with status
// 0, while an empty word or a null table returns "" with status 1.
TEST(MandarinAnalyzer, LookupTrieDictTriesTheLowerCasedWordFirst) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const TrieStringTable* table = data.pinyin().TrieDictB.get();
    // A null table is a case of its own further down, so a fixture without one must stop the test
    // here instead of failing every lookup.
    ASSERT_NE(table, nullptr);
    int32_t status = -1;
    // A reading lists phones parted by blanks, with the tone digit on the last phone of a syllable
    // and " . " between syllables, here one for each letter.
    EXPECT_EQ(analyzer.LookupTrieDict("ABC", table, &status), "ei1 . b i4 . s ei1");
    EXPECT_EQ(status, 0);
    // "Hi" is in the table as written, but "hi" comes first.
    EXPECT_EQ(analyzer.LookupTrieDict("Hi", table, &status), "h ai1");
    EXPECT_EQ(analyzer.LookupTrieDict("nothing", table, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(analyzer.LookupTrieDict("", table, &status), "");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(analyzer.LookupTrieDict("abc", nullptr, &status), "");
    EXPECT_EQ(status, 1);
}

// AnalyzePinyinText over the fixture's reading table.
struct PinyinCase {
    // Becomes the suffix of the test's name, so googletest needs it unique and made of letters and
    // digits only.
    const char* name;
    std::string text;
    bool phrasing;
    // False means the text was not taken, with status 0 and no words, as for "KTV ok". True with
    // status 16 means it was taken and then failed, as for "zz"; callers have to look at both.
    bool handled;
    int32_t status;
    // Letter runs show as /g and, with phrasing on, the text between them as /w#0@. The number
    // after # is 1 for a plain run, 3 before a comma and 4 before a full stop or question mark.
    std::string words;  // Dump of the words
};

class MandarinPinyinText : public testing::TestWithParam<PinyinCase> {};

TEST_P(MandarinPinyinText, ReadsLetterRuns) {
    const PinyinCase& c = GetParam();
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    analyzer.EnablePhrasing(c.phrasing);
    const auto segment = MakeSegment();
    Words words;
    int32_t status = -1;
    // A phone outside the set is reported on standard output; the text is thrown away here, as
    // MandarinPinyinTextDetail checks its wording.
    testing::internal::CaptureStdout();
    const bool handled = analyzer.AnalyzePinyinText(c.text, &segment->State, words.list, &status);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(Dump(words.list), c.words);
    // Words point at the caller's State and do not own it, so the segment must outlive them.
    for (const WordItem* word : words.list) EXPECT_EQ(word->State, &segment->State);
}

// The same text is given with phrasing off and on to show what the flag changes: "12abc" yields
// only abc without it, and a separate word for 12 with it. Chinese characters end a run but leave
// no word and no break, so both halves of "abc中文def" get #1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MandarinPinyinText,
    testing::Values(
        PinyinCase{"SpelledLetterByLetter", "KTV", false, true, 0, "KTV/g#1"},
        PinyinCase{"OneRunUnreadable", "KTV ok", false, false, 0, ""},
        PinyinCase{"BreaksAfterCommaAndStop", "abc, def.", false, true, 0, "abc/g#3! def/g#4!"},
        PinyinCase{"PhrasingKeepsTheTextBetween", "abc, def.", true, true, 0,
                   "abc/g#3! , /w#0@ def/g#4! ./w#0@"},
        PinyinCase{"PrefixDroppedWithoutPhrasing", "12abc", false, true, 0, "abc/g#1"},
        PinyinCase{"PrefixKeptWithPhrasing", "12abc", true, true, 0, "12/w#0@ abc/g#1"},
        PinyinCase{"ChineseBetweenRunsVanishes", "abc中文def", false, true, 0, "abc/g#1 def/g#1"},
        PinyinCase{"FullWidthComma",
                   "abc\xEF\xBC\x8C"
                   "def",
                   false, true, 0, "abc/g#3! def/g#1"},
        PinyinCase{"QuestionMark", "abc?def", false, true, 0, "abc/g#4! def/g#1"},
        PinyinCase{"NoLetters", "123", false, false, 0, ""},
        PinyinCase{"Empty", "", false, false, 0, ""},
        PinyinCase{"OnlyWideCharacters", "中文", false, false, 0, ""},
        PinyinCase{"PhoneOutsideTheSet", "zz", false, true, 16, ""},
        PinyinCase{"SpelledLetterWithoutReading", "xx", false, true, 16, ""},
        PinyinCase{"InvalidUtf8", "ab\xC3", false, true, 16, ""}),
    [](const testing::TestParamInfo<PinyinCase>& info) { return std::string(info.param.name); });

// One analyser on the pinyin record and one segment.
class MandarinPinyinTextDetail : public testing::Test {
  protected:
    // Googletest builds a new fixture object for each test, so the word list starts empty and
    // status at -1 every time.
    void SetUp() override { analyzer.Init(&data.pinyin(), nullptr); }

    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    // Declared before the words, and so destroyed after them, because they point into its State.
    const std::unique_ptr<TextSegment> segment = MakeSegment();
    Words words;
    int32_t status = -1;
};

// Three spelled letters make one word with three pronunciation items. The digit of each reading
// becomes the item's tone, so "k ei1" gives tone 1 and the phones k and ei, and ei is the one
// marked as carrying the tone.
TEST_F(MandarinPinyinTextDetail, SpelledWordCarriesEachLettersReading) {
    ASSERT_TRUE(analyzer.AnalyzePinyinText("KTV", &segment->State, words.list, &status));
    ASSERT_EQ(words.list.size(), 1u);
    const WordItem* word = words.list[0];
    EXPECT_EQ(PronTexts(word), "k ei1|t i4|w ei1");
    ASSERT_EQ(word->Pron->Count, 3);
    EXPECT_EQ(word->Pron->Items[0].tone, 1);
    EXPECT_EQ(word->Pron->Items[1].tone, 4);
    ASSERT_EQ(word->Pron->Items[0].phone_count, 2);
    EXPECT_STREQ(word->Pron->Items[0].phone_list[0].Name, "k");
    EXPECT_STREQ(word->Pron->Items[0].phone_list[1].Name, "ei");
    EXPECT_EQ(word->Pron->Items[0].phone_list[1].CarriesTone, 1);
}

TEST_F(MandarinPinyinTextDetail, ToneFiveAndTheMissingPhoneMessage) {
    ASSERT_TRUE(analyzer.AnalyzePinyinText("ang", &segment->State, words.list, &status));
    ASSERT_EQ(words.list.size(), 1u);
    EXPECT_EQ(words.list[0]->Pron->Items[0].tone, 5);
    EXPECT_STREQ(words.list[0]->Pron->Items[0].phone_list[0].Name, "ang");

    // A failure empties the list, words from before the call included.
    testing::internal::CaptureStdout();
    // The call returns true even though it fails, and "abc", readable by itself, is lost along
    // with "zz".
    EXPECT_TRUE(analyzer.AnalyzePinyinText("abc zz", &segment->State, words.list, &status));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCouldn't get phone zz1 from phoneset\n");
    EXPECT_EQ(status, 16);
    EXPECT_TRUE(words.list.empty());

    // A null State also returns true; only status 1 shows that nothing was read.
    EXPECT_TRUE(analyzer.AnalyzePinyinText("abc", nullptr, words.list, &status));
    EXPECT_EQ(status, 1);
}

// With the mix switched on, a Latin run goes through the same letter reading as AnalyzePinyinText.
// This entry point returns no flag, so status is the only sign of failure.
TEST(MandarinLatinRun, PinyinMixReadsTheRunAsPinyin) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    analyzer.SetPinyinMix(true);
    const auto segment = MakeSegment();
    Words words;
    int32_t status = -1;
    analyzer.AnalyzeLatinRun("BBC", segment.get(), words.list, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Dump(words.list), "BBC/g#1");
    EXPECT_EQ(PronTexts(words.list[0]), "b i4|b i4|s ei1");

    // A phone outside the set fails the run with the reading's code.
    words.Clear();
    testing::internal::CaptureStdout();
    analyzer.AnalyzeLatinRun("zz", segment.get(), words.list, &status);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 16);
    EXPECT_TRUE(words.list.empty());

    // The segment is required even for a run that was read without trouble above.
    analyzer.AnalyzeLatinRun("BBC", nullptr, words.list, &status);
    EXPECT_EQ(status, 1);
}

}  // namespace

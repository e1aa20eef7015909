/*
 * Checks how segmented Mandarin words get syllables and how those are then adjusted, with the
 * small dictionaries and phone maps of a MandarinData fixture. LookupPronunciation finds a reading
 * as text, FillWordProns and SetWordPron cut such text into tones and phones, and LookupLexicon
 * goes over a whole list and drops words it cannot read. ApplyCustomPronRules and ThirdToneSandhi
 * change syllables that are already there, so their tests run the lookup first. An analyzer gets
 * its data through Init, and the data is declared before it so as to outlive it.
 */
#include "analyzer/mandarin_lexicon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "tests/analyzer/mandarin_test_util.h"

namespace {

using mandarin_test::FilesDir;
using mandarin_test::MakeSegment;
using mandarin_test::MakeWord;
using mandarin_test::MandarinData;
using mandarin_test::PronTexts;
using mandarin_test::Syllables;
using mandarin_test::Words;

// One lookup: a word with its mark-up, and what LookupPronunciation gives.
struct LookupCase {
    const char* name;
    std::string word;
    std::string pos;
    std::string say_as;
    std::string phoneme;
    // Copied to SAYAS_FIRST. 张三 takes its name reading from the mark-up when this is set, and
    // falls back to the dictionary when it is not.
    bool first_of_name;
    bool found;
    std::string pronunciation;
    // 1 when the word was found whole: 展览馆 gives 1, while 你很, read character by character, and the
    // single 好 give 0.
    int32_t from_dict;
    int32_t from_ssml;
    // The tag after the lookup; a successful name reading changes it from nr to g.
    std::string pos_after;
};

class MandarinLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(MandarinLookup, FindsThePronunciation) {
    const LookupCase& c = GetParam();
    MandarinData data;
    data.pinyin().ExtraDict = std::make_unique<ws::CoreDict>();
    ASSERT_TRUE(data.pinyin().ExtraDict->init(FilesDir() + "/extra.dict"));
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const auto segment = MakeSegment(c.say_as, c.phoneme);
    // The word is handed a raw pointer to the segment, so segment is declared first and destroyed
    // after it.
    std::unique_ptr<WordItem> word(MakeWord(c.word, c.pos, segment.get()));
    word->SAYAS_FIRST = c.first_of_name ? 1 : 0;
    std::string pronunciation;
    int32_t status = -1;
    EXPECT_EQ(analyzer.LookupPronunciation(word.get(), &pronunciation, &status), c.found);
    // A missing reading is no error: for 鑫 the call returns false and the status is still 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pronunciation, c.pronunciation);
    EXPECT_EQ(word->FromDict, c.from_dict);
    EXPECT_EQ(word->FromSsml, c.from_ssml);
    EXPECT_STREQ(word->POS, c.pos_after.c_str());
}

// The tag picks among the readings of one character: 好 gives hao4 as v, but x has no reading of
// its own, so the smallest key decides and gives hao3. Phoneme mark-up is respelled with v for ü:
// lu:4 becomes lv4, and ju4 yu3 becomes jv4 yv3.
INSTANTIATE_TEST_SUITE_P(
    Cases, MandarinLookup,
    testing::Values(
        LookupCase{"WholeWord", "展览馆", "n", "", "", false, true, "zhan3 lan3 guan3", 1, 0, "n"},
        LookupCase{"OneCharacterByTag", "好", "v", "", "", false, true, "hao4", 0, 0, "v"},
        LookupCase{"OneCharacterSmallestKey", "好", "x", "", "", false, true, "hao3", 0, 0, "x"},
        LookupCase{"CharacterByCharacter", "你很", "r", "", "", false, true, "ni3 hen3", 0, 0, "r"},
        LookupCase{"SecondDictionaryFirst", "重", "v", "", "", false, true, "chong2", 0, 0, "v"},
        LookupCase{"Unknown", "鑫", "n", "", "", false, false, "", 0, 0, "n"},
        LookupCase{"PhonemeUmlaut", "绿", "n", "", "lu:4", false, true, "lv4", 0, 1, "n"},
        LookupCase{"PhonemeQu", "去", "v", "", "qu4", false, true, "qv4", 0, 1, "v"},
        LookupCase{"PhonemeJuAndYu", "句语", "n", "", "ju4 yu3", false, true, "jv4 yv3", 0, 1, "n"},
        LookupCase{"NameReading", "张三", "nr", "name", "", true, true, "zhang1 san1", 0, 1, "g"},
        LookupCase{"NameNotFirstOfItsRun", "张三", "nr", "name", "", false, true, "zhang1 san1", 1,
                   0, "nr"},
        // A name without a reading gets its tag back, so it is not taken for punctuation.
        LookupCase{"NameWithoutReading", "鑫", "nr", "name", "", true, false, "", 0, 0, "nr"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

// The pinyin analyzer respells lu:4 as lv4, while the Sichuan one hands it back unchanged. For the
// same name word, Cantonese falls through to the dictionary and Sichuan takes the name reading.
TEST(MandarinLookupForms, DialectsTakeThePhonemeAsWrittenAndCantoneseHasNoNameReading) {
    MandarinData data;
    const auto phoneme = MakeSegment("", "lu:4");
    const auto name = MakeSegment("name");
    LocaleTextAnalyzerZhSC sichuan;
    sichuan.Init(&data.pinyin(), nullptr);
    LocaleTextAnalyzerHKNeural cantonese;
    cantonese.Init(&data.pinyin(), nullptr);

    std::unique_ptr<WordItem> word(MakeWord("绿", "n", phoneme.get()));
    std::string pronunciation;
    EXPECT_TRUE(sichuan.LookupPronunciation(word.get(), &pronunciation, nullptr));
    EXPECT_EQ(pronunciation, "lu:4");

    word.reset(MakeWord("张三", "nr", name.get()));
    word->SAYAS_FIRST = 1;
    // Cantonese goes first because both calls share one word: FromSsml is checked for 0 before the
    // Sichuan call sets it to 1.
    EXPECT_TRUE(cantonese.LookupPronunciation(word.get(), &pronunciation, nullptr));
    EXPECT_EQ(word->FromSsml, 0);
    EXPECT_EQ(word->FromDict, 1);
    EXPECT_TRUE(sichuan.LookupPronunciation(word.get(), &pronunciation, nullptr));
    EXPECT_EQ(word->FromSsml, 1);

    EXPECT_FALSE(sichuan.LookupPronunciation(nullptr, &pronunciation, nullptr));
}

// The reading is split at blanks and matched to the characters by position. In zhan3 the last
// digit becomes the tone, the rest finds the phones zh and an, and the second phone, the final,
// carries the tone.
TEST(MandarinFill, SyllablesGetTonesPhonesAndCharacters) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    std::unique_ptr<WordItem> word(MakeWord("展览馆", "n"));
    int32_t status = -1;
    analyzer.FillWordProns(word.get(), "zhan3 lan3 guan3", &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(word->Pron->Count, 3);
    EXPECT_EQ(PronTexts(word.get()), "zh an|l an|g uan");
    const WordPron& first = word->Pron->Items[0];
    EXPECT_EQ(first.tone, 3);
    EXPECT_STREQ(first.py_text, "zhan3");
    EXPECT_STREQ(first.text, "展");
    EXPECT_EQ(first.syl_name_u16, u'展');
    ASSERT_EQ(first.phone_count, 2);
    EXPECT_STREQ(first.phone_list[1].Name, "an");
    EXPECT_EQ(first.phone_list[1].CarriesTone, 1);
}

// Here the tone digit is part of the key, so ni3 is looked up whole, where the pinyin analyzer
// looks up ni. The character's text stays null, and syl_name_u16 still tells which character it
// is.
TEST(MandarinFill, FullSyllableKeysAndNoCharacterText) {
    MandarinData data;
    LocaleTextAnalyzerPhone97 analyzer;
    analyzer.Init(&data.full_syllable(), nullptr);
    std::unique_ptr<WordItem> word(MakeWord("你好", "l"));
    int32_t status = -1;
    analyzer.FillWordProns(word.get(), "ni3 hao3", &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(PronTexts(word.get()), "n i|h ao");
    EXPECT_EQ(word->Pron->Items[1].text, nullptr);
    EXPECT_EQ(word->Pron->Items[1].syl_name_u16, u'好');

    // The toneless key is not in the full-syllable map, and the reverse.
    WordPron pron;
    analyzer.SetWordPron("hao", &pron, &status);
    EXPECT_EQ(status, 16);
    // On the same map the pinyin analyzer cuts hao3 down to hao and finds nothing, so an analyzer
    // and its map must agree on the form of the keys.
    LocaleTextAnalyzerPinYin pinyin;
    pinyin.Init(&data.full_syllable(), nullptr);
    pinyin.SetWordPron("hao3", &pron, &status);
    EXPECT_EQ(status, 16);
}

// Both words begin with 一. 一起 is found whole, so its 一 gets tone_fixed and its 起 does not; 一 alone
// has FromDict 0 and stays free.
TEST(MandarinFill, YiFlagOnlyInsideADictionaryWord) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    Words words;
    words.list = {MakeWord("一起", "d"), MakeWord("一", "m")};
    LookupLexicon(&analyzer, words.list, nullptr);
    ASSERT_EQ(words.list.size(), 2u);
    EXPECT_EQ(words.list[0]->FromDict, 1);
    EXPECT_EQ(words.list[0]->Pron->Items[0].tone_fixed, 1);
    EXPECT_EQ(words.list[0]->Pron->Items[1].tone_fixed, 0);
    EXPECT_EQ(words.list[1]->FromDict, 0);
    EXPECT_EQ(words.list[1]->Pron->Items[0].tone_fixed, 0);
}

TEST(MandarinFill, RefusedSyllablesLeaveTheSyllableAsItWas) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    // Status 1 means the last character is no tone; 16 means that no usable phones were found for
    // the syllable.
    const struct {
        const char* syllable;
        int32_t status;
    } cases[] = {
        {"hao7", 1},   // the map has "hao", but 7 is no tone
        {"haox", 1},   // nor is x
        {"bad3", 16},  // a phone outside the phone set
        {"wu3", 16},   // no entry
        {"", 16},
    };
    for (const auto& c : cases) {
        WordPron pron;
        int32_t status = -1;
        // A good syllable goes in first, so that a refused one which had written part of its
        // result would show.
        analyzer.SetWordPron("ni3", &pron, &status);
        ASSERT_EQ(status, 0);
        analyzer.SetWordPron(c.syllable, &pron, &status);
        EXPECT_EQ(status, c.status) << c.syllable;
        EXPECT_STREQ(pron.py_text, "ni3") << c.syllable;
        EXPECT_EQ(pron.tone, 3) << c.syllable;
        EXPECT_EQ(pron.phone_count, 2) << c.syllable;
    }
    int32_t status = -1;
    analyzer.SetWordPron(nullptr, nullptr, &status);
    EXPECT_EQ(status, 1);

    std::unique_ptr<WordItem> word(MakeWord("展览馆", "n"));
    // Three characters need three syllables, so two give 16. An empty reading gives 1, unlike the
    // empty syllable above with 16.
    analyzer.FillWordProns(word.get(), "zhan3 lan3", &status);
    EXPECT_EQ(status, 16);
    analyzer.FillWordProns(word.get(), "", &status);
    EXPECT_EQ(status, 1);
}

TEST(MandarinLexicon, DropsWordsWithoutReadingAndKeepsTheRest) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    Words words;
    // Blanks between words (a line end, blanks of other widths) have nothing to read and go
    // without a line; a blank beside a character is a word like others.
    words.list = {MakeWord("你好", "l"),        MakeWord("鑫", "n"), MakeWord("，", "w"),
                  MakeWord("abc", "g"),         MakeWord("\n", "x"), MakeWord(" \t\r", "x"),
                  MakeWord("\u00a0\u3000", "x"), MakeWord("\u2009\u2028\u0085", "x"),
                  MakeWord("\u00a0鑫", "x"),    MakeWord("世界", "n")};
    // Marks abc as English, so it stays in the list with no syllables and is not reported as
    // unreadable.
    words.list[3]->LanguageType = 1;
    int32_t status = -1;
    testing::internal::CaptureStderr();
    LookupLexicon(&analyzer, words.list, &status);
    // One line names both dropped words. The words made of blanks alone are missing from it, while
    // 鑫 with a blank before it is listed, as it has something to read.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "no reading for \"鑫\" \"\u00a0鑫\": left out of the sentence\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Syllables(words.list), "你好:ni3 hao3|，:|abc:|世界:shi4 jie4");

    // A reading that cannot be built drops the word, and says so; its code stays when it was the
    // last one.
    const auto segment = MakeSegment("", "bad3");
    for (const bool last : {true, false}) {
        words.Clear();
        words.list = {MakeWord("你", "r"), MakeWord("坏", "n", segment.get())};
        if (!last) words.list.push_back(MakeWord("好", "a"));
        testing::internal::CaptureStderr();
        LookupLexicon(&analyzer, words.list, &status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "reading \"bad3\" of \"坏\" cannot be used: left out of the sentence\n");
        // The status is that of the last word handled: when 好 follows, its success writes 0 over
        // the 16 left by 坏.
        EXPECT_EQ(status, last ? 16 : 0);
        EXPECT_EQ(Syllables(words.list), last ? "你:ni3" : "你:ni3|好:hao3");
    }
}

// Custom pronunciations over the words of a sentence.
TEST(MandarinCustomRules, RunsAcrossWordsAndWithNeighbours) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const struct {
        const char* name;
        std::vector<std::string> words;
        CustomPronRule rule;
        std::string syllables;
    } cases[] = {
        {"AcrossTwoWords", {"银", "行"}, {u"银行", 0, 0, {"yin2", "hang2"}}, "银:yin2*|行:hang2*"},
        {"PreviousCharacterAcrossAWord",
         {"在", "银", "行"},
         {u"银行", u'在', 0, {"yin2", "hang2"}},
         "在:zai4|银:yin2*|行:hang2*"},
        {"PreviousCharacterMissing",
         {"银", "行"},
         {u"银行", u'在', 0, {"yin2", "hang2"}},
         "银:yin2|行:xing2"},
        {"NextCharacter", {"行", "在"}, {u"行", 0, u'在', {"hang2"}}, "行:hang2*|在:zai4"},
        {"NextCharacterPastTheEnd", {"在", "行"}, {u"行", 0, u'在', {"hang2"}}, "在:zai4|行:xing2"},
        {"RunPastTheLastWord", {"在", "银"}, {u"银行", 0, 0, {"yin2", "hang2"}}, "在:zai4|银:yin2"},
        {"EmptyRuleNeverMatches", {"银"}, {u"", 0, 0, {}}, "银:yin2"},
        // A refused reading stops the rule; what it changed before stays.
        {"RefusedReading", {"银", "行"}, {u"银行", 0, 0, {"yin3", "bad2"}}, "银:yin3*|行:xing2"},
    };
    for (const auto& c : cases) {
        Words words;
        for (const std::string& name : c.words) words.list.push_back(MakeWord(name, "v"));
        LookupLexicon(&analyzer, words.list, nullptr);
        int32_t status = -1;
        ApplyCustomPronRules(&analyzer, {c.rule}, words.list, &status);
        // Even a refused reading leaves 0: yin3 is set, bad2 is refused, and 行 keeps xing2.
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_EQ(Syllables(words.list), c.syllables) << c.name;
    }
    Words none;
    int32_t status = -1;
    ApplyCustomPronRules(&analyzer, {}, none.list, &status);
    EXPECT_EQ(status, 1);
}

// Third-tone sandhi over words looked up in the fixture's dictionary.
struct SandhiCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<int32_t> breaks;
    std::vector<int32_t> languages;  // LanguageType per word, set after the lookup
    std::string syllables;
};

class MandarinSandhi : public testing::TestWithParam<SandhiCase> {};

TEST_P(MandarinSandhi, TurnsAThirdToneBeforeAThirdToneIntoASecond) {
    const SandhiCase& c = GetParam();
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    Words words;
    // The tag x matters for 好: it then reads hao3, where v would give hao4 and no third tone to
    // react to.
    for (const std::string& name : c.words) words.list.push_back(MakeWord(name, "x"));
    LookupLexicon(&analyzer, words.list, nullptr);
    // The lookup can drop words, which would put the breaks on the wrong ones, so the sizes must
    // agree first.
    ASSERT_EQ(words.list.size(), c.breaks.size());
    ASSERT_EQ(words.list.size(), c.languages.size());
    for (std::size_t i = 0; i < c.breaks.size(); ++i) {
        words.list[i]->Break = c.breaks[i];
        words.list[i]->LanguageType = c.languages[i];
    }
    int32_t status = -1;
    ThirdToneSandhi(&analyzer, words.list, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Syllables(words.list), c.syllables);
}

// A syllable changes when the next one had tone 3 before the step began. In 老鼠 买, lao3 shu3 mai3,
// 鼠 becomes shu2 before 买, and 老 still becomes lao2 although 鼠 is no longer a third tone. Between
// words, breaks -1, 0 and 1 let the change through and 3 stops it.
INSTANTIATE_TEST_SUITE_P(
    Cases, MandarinSandhi,
    testing::Values(
        SandhiCase{"ThreeInAWord", {"展览馆"}, {4}, {0}, "展览馆:zhan2 lan2 guan3"},
        SandhiCase{"TwoInAWord", {"你好"}, {4}, {0}, "你好:ni2 hao3"},
        SandhiCase{"AcrossAMinorBreak", {"很", "好"}, {1, 4}, {0, 0}, "很:hen2|好:hao3"},
        SandhiCase{"AcrossAnUnsetBreak", {"很", "好"}, {-1, 4}, {0, 0}, "很:hen2|好:hao3"},
        SandhiCase{"NotAcrossAPhraseBreak", {"很", "好"}, {3, 4}, {0, 0}, "很:hen3|好:hao3"},
        SandhiCase{
            "DecidedOnTheOriginalTones", {"老鼠", "买"}, {0, 4}, {0, 0}, "老鼠:lao2 shu2|买:mai3"},
        SandhiCase{"OtherTones", {"中国", "好"}, {0, 4}, {0, 0}, "中国:zhong1 guo2|好:hao3"},
        // An English word keeps its syllables and changes none before it, even when its first
        // syllable carries a third tone ("很 OK" read with a Mandarin-looking syllable).
        SandhiCase{"NotBeforeAnEnglishWord", {"很", "好"}, {1, 4}, {0, 1}, "很:hen3|好:hao3"},
        SandhiCase{"NotInAnEnglishWord", {"你好", "很"}, {1, 4}, {1, 0}, "你好:ni3 hao3|很:hen3"}),
    [](const testing::TestParamInfo<SandhiCase>& info) { return std::string(info.param.name); });

// Four pairs share one sentence, joined inside by break 1 and kept apart by break 3. 很 with a
// phoneme, 很 before the English OK, and 你 fixed by a rule keep their third tone. The last 很
// becomes hen2: its phoneme comes with name mark-up, which does not protect it.
TEST(MandarinSandhiSkips, FixedSyllablesMarkupPhonemesAndEnglishWords) {
    MandarinData data;
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.pinyin(), nullptr);
    const auto phoneme = MakeSegment("", "hen3");
    const auto name = MakeSegment("name", "hen3");
    Words words;
    words.list = {MakeWord("很", "d", phoneme.get()),
                  MakeWord("好", "a"),
                  MakeWord("很", "d"),
                  MakeWord("OK", "g"),
                  MakeWord("很", "d", name.get()),
                  MakeWord("好", "a"),
                  MakeWord("你", "r"),
                  MakeWord("好", "a")};
    words.list[3]->LanguageType = 1;
    LookupLexicon(&analyzer, words.list, nullptr);
    ASSERT_EQ(words.list.size(), 8u);
    for (WordItem* word : words.list) word->Break = 3;
    for (int crossing : {0, 2, 4, 6}) words.list[crossing]->Break = 1;
    // A custom reading fixes 你 with its third tone.
    ApplyCustomPronRules(&analyzer, {{u"你", 0, 0, {"ni3"}}}, words.list, nullptr);
    int32_t status = -1;
    ThirdToneSandhi(&analyzer, words.list, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Syllables(words.list), "很:hen3|好:hao3|很:hen3|OK:|很:hen2|好:hao3|你:ni3*|好:hao3");
}

// How a syllable's phone text is cut into phone names: trailing blanks and line ends go, a name
// runs from its first byte (a blank included) to the next blank, and every name must be a phone.
TEST(MandarinFill, PhoneTextsAreCutIntoNamesOfThePhoneSet) {
    struct Case {
        const char* phones;
        int32_t status;
        const char* pron_text;  // when it succeeds
        int32_t phone_count;
    };
    // An empty text succeeds with no phones. Blanks at the end are harmless, but a second blank
    // between n and i becomes part of the next name, which is then no phone.
    const Case cases[] = {
        {"n i", 0, "n i", 2},     {"n i \r\n", 0, "n i", 2},
        {"", 0, "", 0},           {" n i", 16, nullptr, 0},  // the first name is " n"
        {"n  i", 16, nullptr, 0},                            // the second name is " i"
        {"0 \n", 16, nullptr, 0},                            // the mark of a missing entry
        {"n zz", 16, nullptr, 0},
    };
    MandarinData data;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phones);
        data.full_syllable().Lexicon["qq1"] = c.phones;
        LocaleTextAnalyzerPhone97 analyzer;
        analyzer.Init(&data.full_syllable(), nullptr);
        WordPron pron;
        int32_t status = -1;
        analyzer.SetWordPron("qq1", &pron, &status);
        EXPECT_EQ(status, c.status);
        if (c.status != 0) continue;
        ASSERT_NE(pron.pron_text, nullptr);
        EXPECT_STREQ(pron.pron_text, c.pron_text);
        EXPECT_EQ(pron.phone_count, c.phone_count);
        // The tone is read from the last digit of qq1, even though the map is asked for the whole
        // key.
        EXPECT_EQ(pron.tone, 1);
    }
}

}  // namespace

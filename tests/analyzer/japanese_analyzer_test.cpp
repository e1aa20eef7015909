#include "analyzer/japanese_analyzer.h"

#include <gtest/gtest.h>
#include <jpcommon.h>
#include <mecab.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/text_convert.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"
#include "tests/analyzer/test_sentence.h"
#include "tests/support/test_paths.h"

namespace {

// Open JTalk's phonemes under the phone set's names (language_data/japanese.py).
const std::vector<std::string> kPhones = {
    "a",  "i", "u",  "e",  "o",  "ax", "ix", "ux", "ex", "ox", "nn", "cl", "k",  "g",  "s",
    "sh", "z", "j",  "t",  "ch", "ts", "d",  "n",  "h",  "f",  "b",  "p",  "m",  "y",  "r",
    "w",  "v", "by", "dy", "gw", "gy", "hy", "kw", "ky", "my", "ny", "py", "ry", "ty", "pau"};

std::string JprscDir() { return kelpie_test::BinaryDir() + "/tests/analyzer/japanese/jprsc"; }

std::unique_ptr<LanguagePhoneSet> MakePhoneSet(const std::vector<std::string>& names) {
    auto set = std::make_unique<LanguagePhoneSet>();
    set->Phones = new SyllableItem[names.size()];
    set->Count = static_cast<int32_t>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        set->Phones[i].PhoneId = static_cast<int32_t>(i);
        set->Phones[i].Name = DupString(names[i].c_str(), nullptr);
    }
    return set;
}

MeCab::Model* MakeModel(const std::string& dir = JprscDir()) {
    const std::string rc = dir + "/dicrc";
    std::vector<std::string> arguments = {"mecab", "-d", dir, "-r", rc};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    MeCab::Model* model = MeCab::createModel(static_cast<int>(argv.size()), argv.data());
    EXPECT_NE(model, nullptr) << "no MeCab model from " << dir;
    return model;
}

// The Japanese record: a phone set and the dictionary model, as initialize makes them.
std::unique_ptr<LanguageRecord> MakeRecord(const std::vector<std::string>& phones = kPhones,
                                           const std::string& dictionary = JprscDir()) {
    auto record = std::make_unique<LanguageRecord>();
    record->TypeId = 8;
    record->PhoneSet = MakePhoneSet(phones);
    record->MecabModel.reset(MakeModel(dictionary));
    return record;
}

// One line per word: text/tag#break (! for a hard break) and the moras' texts.
std::string DumpWords(const UttFragment& fragment) {
    std::string out;
    if (!fragment.Utt) return "<none>";
    for (int32_t w = 0; w < fragment.Utt->Words.Count; ++w) {
        const WordItem& word = fragment.Utt->Words.Items[w];
        out += word.Name != nullptr ? word.Name : "<null>";
        out += '/';
        out += word.POS != nullptr ? word.POS : "<null>";
        out += '#' + std::to_string(word.Break);
        if (word.HardBreak != 0) out += '!';
        out += " [";
        for (int32_t s = 0; word.Pron && s < word.Pron->Count; ++s) {
            if (s > 0) out += '|';
            out += word.Pron->Items[s].pron_text;
        }
        out += "]\n";
    }
    return out;
}

// The lines of `err` that name what was left out; Open JTalk's own warnings are not ours to check.
std::string LeftOutLines(const std::string& err) {
    std::string lines;
    for (std::size_t start = 0; start < err.size();) {
        std::size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        if (line.rfind("no reading for ", 0) == 0) lines += line + '\n';
        start = end + 1;
    }
    return lines;
}

class JapaneseAnalyzerTest : public testing::Test {
  protected:
    void SetUp() override { Start(MakeRecord()); }

    void Start(std::unique_ptr<LanguageRecord> record) {
        analyzer_.reset();
        record_ = std::move(record);
        analyzer_ = std::make_unique<LocaleTextAnalyzerJaJP>();
        int32_t status = -1;
        analyzer_->Init(record_.get(), &status);
        ASSERT_EQ(status, 0);
        analyzer_->EnablePhrasing(true);
    }

    // The words of a sentence made of `texts`, whole; the status goes to `status`.
    std::string Analyze(std::vector<std::string> texts, int32_t* status) {
        Sentence sentence(std::move(texts));
        UttFragment* fragment = sentence.Whole();
        analyzer_->Analyze(fragment, status);
        return DumpWords(*fragment);
    }

    std::unique_ptr<LanguageRecord> record_;
    std::unique_ptr<LocaleTextAnalyzerJaJP> analyzer_;
};

struct SentenceCase {
    const char* name;
    std::vector<std::string> segments;
    std::string words;
};

// Test names carry the case; the bytes of the struct would say nothing (and read its padding).
void PrintTo(const SentenceCase& c, std::ostream* out) { *out << c.name; }

class JapaneseSentences : public JapaneseAnalyzerTest,
                          public testing::WithParamInterface<SentenceCase> {};

TEST_P(JapaneseSentences, BecomeWordsWithMoraPitchesAndBreaks) {
    const SentenceCase& c = GetParam();
    int32_t status = -1;
    EXPECT_EQ(Analyze(c.segments, &status), c.words);
    EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JapaneseSentences,
    testing::Values(
        // The comma leaves a pause and no word; the devoiced u of "su" and the moraic nasal
        // take their own phones; the last word ends the sentence.
        SentenceCase{"comma_devoicing_nasal",
                     {"今日は、良い天気です。"},
                     "今日/02#1 [ky o1|o0]\n"
                     "は/24#3! [w a0]\n"
                     "良い/01#1 [y o1|i0]\n"
                     "天気/02#1 [t e1|nn0|k i0]\n"
                     "です/10#4 [d e1|s ux0]\n"},
        // Without pauses every word but the last ends with break 1; the u of "ku" is devoiced too.
        SentenceCase{"no_pause",
                     {"私は学生です。"},
                     "私/04#1 [w a0|t a1|sh i1]\n"
                     "は/24#1 [w a0]\n"
                     "学生/02#1 [g a0|k ux1|s e1|e1]\n"
                     "です/10#4 [d e1|s ux0]\n"},
        // Pieces of several segments: each is analysed on its own, the words join.
        SentenceCase{"two_segments",
                     {"今日は", "雨です。"},
                     "今日/02#1 [ky o1|o0]\n"
                     "は/24#1 [w a0]\n"
                     "雨/02#1 [a1|m e0]\n"
                     "です/10#4 [d e1|s ux0]\n"},
        // An empty last piece fails, but the earlier piece's words stay.
        SentenceCase{"empty_last_piece", {"雨", ""}, "雨/02#4 [a1|m e0]\n"},
        // A sequence cut short at the end of a piece is dropped before Open JTalk reads it.
        SentenceCase{"cut_sequence_at_end",
                     {"雨です雨です雨\xF0\x9F"},
                     "雨/02#1 [a1|m e0]\nです/10#1 [d e1|s ux0]\n雨/02#1 [a1|m e0]\n"
                     "です/10#1 [d e1|s ux0]\n雨/02#4 [a1|m e0]\n"},
        // A lead byte whose sequence the end cuts short after other bytes goes with them:
        // text2mecab would read its whole sequence, past the end.
        SentenceCase{"cut_sequence_after_other_bytes_at_end",
                     {"雨です雨です雨\xF0"
                      "A"},
                     "雨/02#1 [a1|m e0]\nです/10#1 [d e1|s ux0]\n雨/02#1 [a1|m e0]\n"
                     "です/10#1 [d e1|s ux0]\n雨/02#4 [a1|m e0]\n"}),
    [](const testing::TestParamInfo<SentenceCase>& info) { return info.param.name; });

// Kangxi radicals and compatibility ideographs (of U+F900-U+FAFF and of the supplement beyond
// U+FFFF) read as the unified ideographs they stand for, traditional ones staying traditional: the
// text reads as the text of those ideographs does, and nothing is left out.
TEST_F(JapaneseAnalyzerTest, HanCharactersReadAsTheUnifiedIdeographsTheyStandFor) {
    struct Case {
        std::vector<std::string> written;
        std::vector<std::string> unified;
    };
    const Case cases[] = {
        {{"日本\u2F08"}, {"日本人"}},
        {{"日本\uF9DC"}, {"日本隆"}},
        {{"\U0002F8CCく"}, {"書く"}},
        {{"日本\u2F08は\uFA33強を\U0002F8CCく。"}, {"日本人は勉強を書く。"}},
        // U+F900 is 豈, which Chinese roads simplify to 岂, a character MeCab does not know.
        {{"\uF900"}, {"豈"}},
        {{"今日は\u2F08", "\uF9DCです"}, {"今日は人", "隆です"}},
        // Bytes that begin no character stay beside the ideographs.
        {{"\xFF日本\u2F08\x80"}, {"\xFF日本人\x80"}},
    };
    for (const Case& c : cases) {
        int32_t written_status = -1;
        int32_t unified_status = -1;
        testing::internal::CaptureStderr();
        const std::string words = Analyze(c.written, &written_status);
        EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()), "") << c.written[0];
        EXPECT_EQ(words, Analyze(c.unified, &unified_status)) << c.written[0];
        EXPECT_EQ(written_status, 0) << c.written[0];
        EXPECT_EQ(unified_status, 0) << c.written[0];
    }
}

// Japanese writes 後 and 國 as they are; the map that simplifies them is Chinese.
TEST_F(JapaneseAnalyzerTest, TraditionalIdeographsAreNotSimplified) {
    int32_t status = -1;
    const std::string words = Analyze({"後で國"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(words.find("後"), std::string::npos) << words;
    EXPECT_NE(words.find("國"), std::string::npos) << words;
}

TEST_F(JapaneseAnalyzerTest, SuccessiveSentencesAreIndependent) {
    int32_t status = -1;
    const std::string first = Analyze({"今日は、良い天気です。"}, &status);
    const std::string second = Analyze({"雨です。"}, &status);
    EXPECT_EQ(second, "雨/02#1 [a1|m e0]\nです/10#4 [d e1|s ux0]\n");
    EXPECT_EQ(Analyze({"今日は、良い天気です。"}, &status), first);
    // Many sentences through one analyser keep giving the same words.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Analyze({"雨です。"}, &status), second);
}

TEST_F(JapaneseAnalyzerTest, ManyKindsOfTextAnalyseCleanly) {
    // Long vowels, small tsu, questions, Latin letters and digits, half-width katakana, symbols,
    // characters outside the Basic Multilingual Plane, broken UTF-8 and control characters.
    // A text with nothing to read (broken bytes, punctuation and marks no word holds) gives no
    // word and is no failure.
    const std::vector<std::pair<std::string, bool>> texts = {
        {"コーヒーを飲みませんか？", true},
        {"ちょっと待って！", true},
        {"ＡＢＣとabcと123と１２３。", true},
        {"ｶﾀｶﾅﾃﾞｽ。", true},
        {"𠮷野家で😀食べた。", true},
        {"\x80\xBF\xE3\x81", false},
        {"改行\nとタブ\tと\x01制御", true},
        {"ー、ー。", false},
        {"……。", false},
        {"二〇二四年十二月三十一日、午後十一時五十九分。", true},
    };
    for (int round = 0; round < 5; ++round) {
        for (const auto& [text, reads] : texts) {
            int32_t status = -1;
            const std::string words = Analyze({text}, &status);
            EXPECT_EQ(status, 0) << text;
            EXPECT_EQ(words != "<none>", reads) << text;
        }
    }
}

// A word with a phone the record lacks cannot be built: it is left out and named as it stood.
TEST_F(JapaneseAnalyzerTest, WordWithAPhoneMissingFromThePhoneSetIsDroppedAndNamed) {
    struct Case {
        const char* missing;
        const char* text;
        std::string words;
        std::string named;
    };
    const Case cases[] = {
        {"ky", "今日は雨です。", "は/24#1 [w a0]\n雨/02#1 [a1|m e0]\nです/10#4 [d e1|s ux0]\n",
         "no reading for \"今日\": left out of the sentence\n"},
        // The number pass reads 123 as 百二十三; without "hy" its first word goes, and the number
        // is named as it was written.
        {"hy", "雨123円",
         "雨/02#1 [a1|m e0]\n二/05#1 [n i1]\n十/05#1 [j u1|u0]\n三/05#1 [s a0|nn1]\n"
         "円/15#4 [e1|nn0]\n",
         "no reading for \"123\": left out of the sentence\n"},
        // The "う" of "だろう" lengthens the word before it, and goes with it.
        {"r", "雨だろう", "雨/02#4 [a1|m e0]\n",
         "no reading for \"だろう\": left out of the sentence\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> phones;
        for (const std::string& name : kPhones) {
            if (name != c.missing) phones.push_back(name);
        }
        Start(MakeRecord(phones));
        int32_t status = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(Analyze({c.text}, &status), c.words) << c.text;
        EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()), c.named) << c.text;
        EXPECT_EQ(status, 0) << c.text;
    }
}

struct LeftOutCase {
    const char* name;
    std::vector<std::string> segments;
    std::string named;  // the "no reading" lines
    int32_t status = 0;
};

void PrintTo(const LeftOutCase& c, std::ostream* out) { *out << c.name; }

class JapaneseLeftOut : public JapaneseAnalyzerTest,
                        public testing::WithParamInterface<LeftOutCase> {};

// Letters, numbers and combining marks that no kept word holds are named on standard error, one
// line per piece, in runs as they stood; punctuation, symbols and emoji go silently.
TEST_P(JapaneseLeftOut, LettersNoKeptWordHoldsAreNamed) {
    const LeftOutCase& c = GetParam();
    int32_t status = -1;
    testing::internal::CaptureStderr();
    Analyze(c.segments, &status);
    EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()), c.named);
    EXPECT_EQ(status, c.status);
}

std::string Named(const std::string& runs) {
    return "no reading for " + runs + ": left out of the sentence\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JapaneseLeftOut,
    testing::Values(
        // MeCab's unknown words without a reading, which Open JTalk makes pauses.
        LeftOutCase{"arabic", {"今日はبです。"}, Named("\"ب\"")},
        LeftOutCase{"hebrew", {"今日はשです。"}, Named("\"ש\"")},
        LeftOutCase{"devanagari", {"今日はकです。"}, Named("\"क\"")},
        LeftOutCase{"thai", {"今日はกです。"}, Named("\"ก\"")},
        LeftOutCase{"hangul", {"今日は한です。"}, Named("\"한\"")},
        LeftOutCase{"georgian", {"今日はაです。"}, Named("\"ა\"")},
        LeftOutCase{"ethiopic", {"今日はሀです。"}, Named("\"ሀ\"")},
        LeftOutCase{"cjk_extension_b", {"今日は\U00020000です。"}, Named("\"\U00020000\"")},
        LeftOutCase{"compatibility_ideograph", {"今日は\uFA0Eです。"}, Named("\"\uFA0E\"")},
        LeftOutCase{"accented_latin", {"今日はéです。"}, Named("\"é\"")},
        LeftOutCase{"cyrillic", {"今日はжです。"}, Named("\"ж\"")},
        LeftOutCase{"other_digits_and_fractions", {"雨٣と½"}, Named("\"٣\" \"½\"")},
        // Neighbours make one run, a joiner between two stays in it, a space or a read word ends
        // it.
        LeftOutCase{"mix_in_one_sentence",
                    {"今日はبשकกです한ა雨ሀ\U00020000。Ελλάδα ב\u200Dב"},
                    Named("\"بשकก\" \"한ა\" \"ሀ\U00020000\" \"Ελλάδα\" \"ב\u200Dב\"")},
        LeftOutCase{"one_line_per_piece", {"ب雨", "雨ж"}, Named("\"ب\"") + Named("\"ж\"")},
        // MeCab takes an unknown ideograph and the known one after it as one word, without a
        // reading: both go.
        LeftOutCase{"unknown_ideograph_takes_its_neighbour", {"雨㐀雨です"}, Named("\"㐀雨\"")},
        // text2mecab drops a half-width sound mark that it cannot join to the kana before it.
        LeftOutCase{"unjoined_sound_marks", {"ｶﾟｱﾞｶﾞب雨"}, Named("\"ﾟ\" \"ﾞ\" \"ب\"")},
        // Open JTalk spells a word MeCab does not know letter by letter, skipping what it cannot.
        LeftOutCase{"letters_a_spelled_word_skips", {"カフェcaféでnaïve"}, Named("\"é\" \"ï\"")},
        // Open JTalk drops a long vowel mark with no vowel before it, as after a pause.
        LeftOutCase{"long_vowel_mark_after_a_pause", {"雨、ーー雨"}, Named("\"ーー\"")},
        // A dictionary word beyond U+FFFF that no word record can hold.
        LeftOutCase{"word_beyond_the_bmp", {"雨\U00025771雨"}, Named("\"\U00025771\"")},
        // A piece with no word at all has its letters named and nothing else to read: no
        // failure.
        LeftOutCase{"no_word_in_the_piece", {"ب、ж"}, Named("\"ب\" \"ж\"")},
        // Radicals and compatibility ideographs are read as their unified ideographs and named as
        // written: U+FA6C stands for U+242EE, which MeCab does not read, U+2F800 for 丽, which it
        // does not know, U+2F08 for 人, which the unknown 㐀 takes with it (a radical alone would
        // be a symbol, never named).
        LeftOutCase{"ideograph_beyond_the_bmp_named_as_written",
                    {"今日は\uFA6Cです。"},
                    Named("\"\uFA6C\"")},
        LeftOutCase{"supplement_ideograph_named_as_written",
                    {"今日は\U0002F800です。"},
                    Named("\"\U0002F800\"")},
        LeftOutCase{
            "radical_taken_by_an_unknown_ideograph", {"雨㐀\u2F08です"}, Named("\"㐀\u2F08\"")},
        LeftOutCase{"written_ideographs_among_read_ones",
                    {"雨\u2F08\uFA6C\uF9DCب"},
                    Named("\"\uFA6C\" \"ب\"")},
        // text2mecab joins ｶﾞ into one character before them: the ideographs are still found.
        LeftOutCase{"written_ideograph_after_joined_kana", {"ｶﾞب\uFA6C雨"}, Named("\"ب\uFA6C\"")},
        LeftOutCase{
            "written_ideograph_of_a_piece_without_words", {"\uFA6C、ж"}, Named("\"\uFA6C\" \"ж\"")},
        // Read: Japanese, Latin and full-width letters, half-width kana with their marks, digits
        // the number pass rewrites, and a long vowel mark after a vowel.
        LeftOutCase{"japanese_only", {"今日は、良い天気です。"}, ""},
        LeftOutCase{"latin_kana_and_numbers",
                    {"ABCとａｂｃとｶﾞｷﾞ、1,000円と3.14と１２３と二〇二四年、雨だろう。ラーメン"},
                    ""},
        // Punctuation, symbols, emoji and variation selectors are never named.
        LeftOutCase{"punctuation_symbols_emoji_silent", {"雨😀雨、¿→♪「」\uFE0F\u20E3雨"}, ""}),
    [](const testing::TestParamInfo<LeftOutCase>& info) { return info.param.name; });

TEST_F(JapaneseAnalyzerTest, FailingSentencesReportTheirPieceAndChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        int32_t first, start, last, end;
        int32_t status;
    };
    const Case cases[] = {
        {"empty piece", {""}, 0, 0, 0, 0, 1},
        {"punctuation only: nothing to read, no failure", {"、。"}, 0, 0, 0, 6, 0},
        {"start after end", {"雨", "雨"}, 1, 0, 0, 3, 16},
        {"range outside the segment", {"雨"}, 0, 0, 0, 40, 1},
        {"indices outside the list", {"雨"}, 5, 0, 2000000000, 3, 1},
    };
    for (const Case& c : cases) {
        Sentence sentence(c.segments);
        UttFragment* fragment = sentence.Cut(c.first, c.start, c.last, c.end);
        analyzer_->SetRecordStages(true);
        int32_t status = -1;
        analyzer_->Analyze(fragment, &status);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(fragment->Utt, nullptr) << c.name;
        // Without words only the input and an empty word list are recorded.
        const StageTexts stages = analyzer_->GetStageTexts();
        EXPECT_EQ(stages.size(), 2u) << c.name;
        EXPECT_EQ(stages.count("input"), 1u) << c.name;
        EXPECT_EQ(stages.count("ws") == 1 ? stages.at("ws") : "?", "") << c.name;
    }
    int32_t status = -1;
    analyzer_->Analyze(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(analyzer_->GetStageTexts().empty());
}

TEST_F(JapaneseAnalyzerTest, RecordsTheStagesOfTheLastSentence) {
    analyzer_->SetRecordStages(true);
    int32_t status = -1;
    Analyze({"雨です。"}, &status);
    const StageTexts expected = {
        {"input", "雨です。"},
        {"ws", "雨/02##です/10"},
        {"finalbreak", "雨#1です#4"},
        {"finalpron", "/ A1 . M E0 / D E1 . S UX0 / "},
        {"symbolseq",
         "{a$tone1$s_both$word_begin} {m$tone0$s_begin$word_middle} "
         "{e$tone0$s_end$word_end} {#1$tone_none$s_none$word_none} "
         "{d$tone1$s_begin$word_begin} {e$tone1$s_end$word_middle} "
         "{s$tone0$s_begin$word_middle} {ux$tone0$s_end$word_end} "
         "{#4$tone_none$s_none$word_none} "},
    };
    EXPECT_EQ(analyzer_->GetStageTexts(), expected);
}

TEST_F(JapaneseAnalyzerTest, AnalyzeSegmentAppendsToTheCallersWords) {
    TextSegment segment;
    std::vector<WordItem*> words;
    int32_t status = -1;
    analyzer_->AnalyzeSegment("雨", &segment, words, &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->State, &segment.State);
    EXPECT_EQ(words[0]->LanguageType, 1);
    analyzer_->AnalyzeSegment("", &segment, words, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(words.size(), 1u);
    for (WordItem* word : words) delete word;
}

// Open JTalk would copy the 2000-byte reading into a 1024-byte buffer; the piece fails instead,
// and the dictionary's other words still analyse.
TEST_F(JapaneseAnalyzerTest, AWordFieldTooLongForOpenJTalkFailsItsPiece) {
    Start(MakeRecord(kPhones, kelpie_test::BinaryDir() + "/tests/analyzer/japanese_long_field"));
    TextSegment segment;
    std::vector<WordItem*> words;
    int32_t status = -1;
    testing::internal::CaptureStderr();
    analyzer_->AnalyzeSegment("今日は長", &segment, words, &status);
    EXPECT_EQ(LeftOutLines(testing::internal::GetCapturedStderr()),
              "no reading for \"今日は長\": left out of the sentence\n");
    EXPECT_EQ(status, 16);
    EXPECT_TRUE(words.empty());
    analyzer_->AnalyzeSegment("今日は", &segment, words, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(words.size(), 2u);
    for (WordItem* word : words) delete word;
}

TEST_F(JapaneseAnalyzerTest, TheModelStaysWithTheRecord) {
    int32_t status = -1;
    const std::string words = Analyze({"雨です。"}, &status);
    const MeCab::Model* model = record_->MecabModel.get();
    analyzer_.reset();
    // A second analyser of the same record still has the model the first one used.
    LocaleTextAnalyzerJaJP second;
    second.Init(record_.get(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(record_->MecabModel.get(), model);
    Sentence sentence({"雨です。"});
    UttFragment* fragment = sentence.Whole();
    second.Analyze(fragment, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DumpWords(*fragment), words);
}

TEST(JapaneseAnalyzerInit, NeedsARecordAndItsModel) {
    LocaleTextAnalyzerJaJP analyzer;
    int32_t status = -1;
    analyzer.Init(nullptr, &status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(analyzer.has_mecab_handle());

    LanguageRecord without_model;
    analyzer.Init(&without_model, &status);
    EXPECT_EQ(status, 0x8000);
    EXPECT_TRUE(analyzer.has_mecab_handle());
    EXPECT_FALSE(analyzer.has_text_handles());
    Sentence sentence({"雨です。"});
    analyzer.Analyze(sentence.Whole(), &status);
    EXPECT_EQ(status, 0x8000);
    analyzer.SetUserDict(&status);
    analyzer.Reset();
    EXPECT_EQ(analyzer.GetUserDict(), nullptr);
}

// A label word of `moras` one-phone moras "a" with the accent value `accent`, linked as
// JPCommon links them.
class LabelWord {
  public:
    LabelWord(int moras, int accent, const char* phone = "a")
        : phonemes_(moras), moras_(moras), name_(phone) {
        for (int m = 0; m < moras; ++m) {
            phonemes_[m].phoneme = name_.data();
            phonemes_[m].prev = m > 0 ? &phonemes_[m - 1] : nullptr;
            phonemes_[m].next = m + 1 < moras ? &phonemes_[m + 1] : nullptr;
            moras_[m].head = moras_[m].tail = &phonemes_[m];
            moras_[m].prev = m > 0 ? &moras_[m - 1] : nullptr;
            moras_[m].next = m + 1 < moras ? &moras_[m + 1] : nullptr;
        }
        word_.head = &moras_.front();
        word_.tail = &moras_.back();
        word_.acc = accent;
    }

    JPCommonLabelWord* get() { return &word_; }
    JPCommonLabelMora* mora(int m) { return &moras_[m]; }

  private:
    std::vector<JPCommonLabelPhoneme> phonemes_;
    std::vector<JPCommonLabelMora> moras_;
    std::string name_;
    JPCommonLabelWord word_{};
};

std::string Tones(const WordItem& word) {
    std::string tones;
    for (int32_t s = 0; word.Pron && s < word.Pron->Count; ++s) {
        tones += std::to_string(word.Pron->Items[s].tone);
    }
    return tones;
}

TEST_F(JapaneseAnalyzerTest, PitchesFollowTheAccentValue) {
    struct Case {
        int moras;
        int accent;
        const char* tones;
    };
    const Case cases[] = {
        {3, 0, "011"}, {3, 1, "100"}, {3, 2, "010"},  {3, 3, "011"},  {3, 7, "011"},
        {1, 0, "0"},   {1, 1, "1"},   {4, 2, "0100"}, {4, 3, "0110"},
    };
    for (const Case& c : cases) {
        LabelWord label(c.moras, c.accent);
        WordItem word;
        int32_t status = -1;
        analyzer_->BuildMoraProns(&word, label.get(), &status);
        ASSERT_EQ(status, 0) << c.moras << " " << c.accent;
        EXPECT_EQ(Tones(word), c.tones) << c.moras << " " << c.accent;
        // A one-phone mora's text is the phone with the pitch right after it.
        EXPECT_EQ(std::string(word.Pron->Items[0].pron_text), std::string("a") + c.tones[0]);
    }
}

TEST_F(JapaneseAnalyzerTest, BrokenLabelWordsGiveNoPronunciation) {
    WordItem word;
    int32_t status = -1;
    analyzer_->BuildMoraProns(&word, nullptr, &status);
    EXPECT_EQ(status, 1);

    LabelWord negative(2, -1);
    analyzer_->BuildMoraProns(&word, negative.get(), &status);
    EXPECT_EQ(status, 16);

    LabelWord cut(3, 0);
    cut.mora(1)->next = nullptr;  // the last mora is never reached
    analyzer_->BuildMoraProns(&word, cut.get(), &status);
    EXPECT_EQ(status, 16);

    LabelWord cut_phones(2, 0);
    cut_phones.mora(0)->tail = cut_phones.mora(1)->head;  // a mora whose phones end elsewhere
    cut_phones.mora(0)->head->next = nullptr;
    analyzer_->BuildMoraProns(&word, cut_phones.get(), &status);
    EXPECT_EQ(status, 16);

    LabelWord unknown(2, 0, "q");
    analyzer_->BuildMoraProns(&word, unknown.get(), &status);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(word.Pron, nullptr);
}

TEST_F(JapaneseAnalyzerTest, DevoicedVowelsAndTheNasalTakeTheirOwnPhones) {
    const char* const mapped[][2] = {{"A", "ax"}, {"E", "ex"}, {"I", "ix"}, {"N", "nn"},
                                     {"O", "ox"}, {"U", "ux"}, {"cl", "cl"}};
    for (const auto& pair : mapped) {
        LabelWord label(1, 1, pair[0]);
        WordItem word;
        int32_t status = -1;
        analyzer_->BuildMoraProns(&word, label.get(), &status);
        ASSERT_EQ(status, 0) << pair[0];
        EXPECT_EQ(std::string(word.Pron->Items[0].pron_text), std::string(pair[1]) + "1");
        EXPECT_EQ(std::string(word.Pron->Items[0].phone_list[0].Name), pair[1]);
    }
}

}  // namespace

// The general pass through the engine, on the languages of the demo's resources, with a scripted
// analyser in place of the real ones so that every outcome of the pass shows: words for the
// phone layout, failing sentences, stage texts and what normalisation handed on.
#include "module/general_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "module/engine.h"
#include "module/frontend_task.h"
#include "module/symbol_format.h"
#include "tests/support/test_paths.h"

namespace {

const std::string kResources = kelpie_test::BinaryDir() + "/tests/general/resources";

// What the scripted analysers saw and were told, across the analysers of one test.
struct Script {
    std::vector<std::string> analysed;  // sentence texts, in the order given
    bool record_stages = false;
};
Script g_script;

// A sentence holding "FAIL" fails with 7. Otherwise every blank-separated token with letters
// becomes a word: one syllable of tone 1 whose phones are the token's ASCII letters, with break
// 3 after a token ending in "," and 1 otherwise. The stages "input", "pronplus" and "wordlist"
// are the sentence's text, which is also its ByteText.
class ScriptedAnalyzer final : public ILocaleTextAnalyzer {
  public:
    ScriptedAnalyzer() { g_script.record_stages = false; }
    void Init(const LanguageRecord* record, int32_t* status) override { *status = 0; }
    void Reset() override {}
    void Analyze(UttFragment* fragment, int32_t* status) override {
        stages_.clear();
        const std::string text = fragment->GetText();
        g_script.analysed.push_back(text);
        if (text.find("FAIL") != std::string::npos) {
            *status = 7;
            return;
        }
        std::vector<std::unique_ptr<WordItem>> words;
        std::vector<WordItem*> list;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            if (auto word = MakeWord(text.substr(start, end - start))) {
                list.push_back(word.get());
                words.push_back(std::move(word));
            }
            start = end + 1;
        }
        fragment->SetWords(list, status);
        fragment->ByteText = text;
        if (g_script.record_stages) {
            for (const char* stage : {"input", "pronplus", "wordlist"}) stages_[stage] = text;
        }
    }
    StageTexts GetStageTexts() const override { return stages_; }
    void SetRecordStages(bool record) override { g_script.record_stages = record; }
    void SetUserDict(void*) override {}
    void* GetUserDict() const override { return nullptr; }
    void ClearUserDict() override {}

  private:
    static std::unique_ptr<WordItem> MakeWord(const std::string& token) {
        std::string letters;
        for (const char c : token) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters += c;
        }
        if (letters.empty()) return nullptr;
        auto word = std::make_unique<WordItem>();
        word->SetName(token.c_str());
        word->Break = token.back() == ',' ? 3 : 1;
        word->Pron = std::make_unique<PronList>();
        word->Pron->Count = 1;
        word->Pron->Items = new WordPron[1];
        WordPron& syllable = word->Pron->Items[0];
        syllable.tone = 1;
        syllable.phone_count = static_cast<int32_t>(letters.size());
        syllable.phone_list = new SyllableItem[letters.size()];
        for (std::size_t i = 0; i < letters.size(); ++i) {
            syllable.phone_list[i].PhoneId = static_cast<int32_t>(i);
            syllable.phone_list[i].Name = strdup(std::string(1, letters[i]).c_str());
        }
        return word;
    }

    StageTexts stages_;
};

std::unique_ptr<ILocaleTextAnalyzer> MakeScripted(int32_t) {
    return std::make_unique<ScriptedAnalyzer>();
}

// A result and what was printed on standard output while it was made.
struct Printed {
    std::string result;
    std::string out;
};

class GeneralPassTest : public testing::Test {
  protected:
    void SetUp() override {
        g_script = Script();
        testing::internal::CaptureStdout();
        const bool initialised = engine_.initialize(kResources.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(initialised) << out;
        engine_.task()->make_analyzer = &MakeScripted;
    }

    void Select(const char* language) {
        testing::internal::CaptureStdout();
        const bool selected = engine_.set_lang_type(language);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(selected) << out;
    }

    Printed Symbols(const std::string& text) {
        testing::internal::CaptureStdout();
        std::string result = engine_.gen_tacotron_symbols(text.c_str());
        return {std::move(result), testing::internal::GetCapturedStdout()};
    }

    Printed Extra(const std::string& text, const char* info_type) {
        testing::internal::CaptureStdout();
        std::string result = engine_.get_qmx_extra_info(text.c_str(), info_type);
        return {std::move(result), testing::internal::GetCapturedStdout()};
    }

    FrontendTask& task() { return *engine_.task(); }

    TtsFrontendEngine engine_;
};

std::string Unit(const std::string& phone, const char* s_tag, const char* w_tag,
                 const char* emotion = "neutral") {
    return "{" + phone + "$tone1$" + s_tag + "$" + w_tag + "$emotion_" + emotion + "$F7} ";
}

std::string Break(int level) {
    return "{#" + std::to_string(level) + "$tone_none$s_none$word_none$emotion_none$F7} ";
}

TEST_F(GeneralPassTest, PhoneLayoutNumbersOnlyTheSentencesThatWereAnalysed) {
    Select("en-us");
    const Printed printed = Symbols("ab cd, e. FAIL here. Xy");
    EXPECT_EQ(printed.result,
              "0\t" + Unit("a", "s_begin", "word_begin") + Unit("b", "s_end", "word_end") +
                  Break(1) + Unit("c", "s_begin", "word_begin") + Unit("d", "s_end", "word_end") +
                  Break(3) + Unit("e", "s_both", "word_both") + Break(4) + "\n1\t" +
                  Unit("X", "s_begin", "word_begin") + Unit("y", "s_end", "word_end") + Break(4));
    // The failure is one line, the dump's line feeds written \n; the sentence says nothing more.
    const std::string dump = "[0 10] [0 21] FAIL here.  0 0 -10000 -10000\\nutt:\\n";
    EXPECT_EQ(printed.out, "process sentence=>" + dump + " failed with 7, skip it!\n");
    EXPECT_EQ(g_script.analysed, (std::vector<std::string>{"ab cd, e. ", "FAIL here. ", "Xy"}));
    EXPECT_FALSE(g_script.record_stages) << "symbol mode records no stages";
}

TEST_F(GeneralPassTest, EmotionOfEachSentenceComesFromItsLastSegment) {
    Select("en-us");
    // The first sentence runs from plain text into the happy element and is happy throughout;
    // the pause and the end of the sad element cut the others.
    const Printed printed = Symbols(
        "<speak>ab <emotion category=\"happy\">cd</emotion><break time=\"300ms\"/>"
        "<emotion category=\"sad\">ef</emotion> g</speak>");
    EXPECT_EQ(printed.result, "0\t" + Unit("a", "s_begin", "word_begin", "happy") +
                                  Unit("b", "s_end", "word_end", "happy") + Break(1) +
                                  Unit("c", "s_begin", "word_begin", "happy") +
                                  Unit("d", "s_end", "word_end", "happy") + Break(4) + "\n1\t" +
                                  Unit("e", "s_begin", "word_begin", "sad") +
                                  Unit("f", "s_end", "word_end", "sad") + Break(4) + "\n2\t" +
                                  Unit("g", "s_both", "word_both") + Break(4));
    EXPECT_EQ(printed.out, "");
}

TEST_F(GeneralPassTest, ByteLayoutWritesWhatTheAnalyserLeftEvenAfterAFailure) {
    Select("es");
    const Printed printed = Symbols("Ok. FAIL. É");
    // The failed sentence left nothing to read: it takes no line and no number.
    EXPECT_EQ(printed.result,
              "0\t{79$emotion_neutral$F7} {107$emotion_neutral$F7} {46$emotion_neutral$F7} "
              "{32$emotion_neutral$F7} \n1\t{195$emotion_neutral$F7} "
              "{137$emotion_neutral$F7} ");
    EXPECT_EQ(printed.out.rfind("process sentence=>[0 4] [0 10] FAIL. ", 0), 0u) << printed.out;
}

TEST_F(GeneralPassTest, StageAnswerJoinsTheAnalysedSentences) {
    Select("es");
    struct Case {
        const char* text;
        const char* info_type;
        std::string answer;
    };
    const Case cases[] = {
        {"Uno. FAIL dos. Tres.", "input", "Uno. \nTres."},
        {"Uno. Dos. FAIL.", "input", "Uno. \nDos. "},  // a failed last sentence writes no line
        {"Uno. Dos.", "pronplus", "Uno. \nDos."},
        {"Uno. Dos.", "no such stage", ""},
        {"", "input", ""},
    };
    for (const Case& c : cases) {
        const Printed printed = Extra(c.text, c.info_type);
        EXPECT_EQ(printed.result, c.answer) << c.text << " " << c.info_type;
        const bool fails = std::string(c.text).find("FAIL") != std::string::npos;
        EXPECT_EQ(printed.out.find(" failed with 7, skip it!\n") != std::string::npos, fails)
            << printed.out;
    }
    EXPECT_TRUE(g_script.record_stages);
}

TEST_F(GeneralPassTest, SentbreakAndTnStopBeforeAnalysis) {
    Select("es");
    Printed printed = Extra("Cuesta 5 €. FAIL. ¡Vale!", "sentbreak");
    EXPECT_EQ(printed.result, "Cuesta cinco euros. ##FAIL. ##¡Vale!");
    EXPECT_EQ(printed.out, "");
    EXPECT_TRUE(g_script.analysed.empty());
    EXPECT_TRUE(g_script.record_stages) << "switched on once the sentences are cut";

    Select("ru");  // a new analyser starts without recording
    printed = Extra("Было 5 и 7.", "tn");
    EXPECT_EQ(printed.result,
              "{\"tn\":[{\"new_word\":\"пять\",\"origin_word\":\"5\"},"
              "{\"new_word\":\"семь\",\"origin_word\":\"7\"}]}\n");
    EXPECT_EQ(Extra("Ничего.", "tn").result, "{\"tn\":null}\n");
    EXPECT_TRUE(g_script.analysed.empty());
    EXPECT_FALSE(g_script.record_stages) << "the tn answer comes before recording is switched on";

    // Recording is for the call that asks for a stage: the symbols of a call after it record
    // none.
    Extra("Uno.", "sentbreak");
    EXPECT_TRUE(g_script.record_stages);
    Symbols("Uno.");
    EXPECT_FALSE(g_script.record_stages);
}

TEST_F(GeneralPassTest, EnglishPronunciationListingsKeepTheirPunctuation) {
    Select("en-us");
    EXPECT_EQ(Extra("Wait!!? Go", "input").result, "Wait!? \nGo");
    EXPECT_EQ(Extra("Wait!!? Go", "pronplus").result, "Wait!!? \nGo");
    EXPECT_EQ(Extra("Wait!!? Go", "wordlist").result, "Wait!!? \nGo");
    EXPECT_EQ(Extra("Wait!!? Go", "sentbreak").result, "Wait!? ##Go");
    EXPECT_EQ(Extra("Wait!!? Go", "tn").result,
              "{\"tn\":[{\"new_word\":\"!?\",\"origin_word\":\"!!?\"}]}\n");
    // The language's comma model runs after the normaliser.
    EXPECT_EQ(Extra("so we go", "sentbreak").result, "so, we go");
    EXPECT_EQ(Extra("so we go", "tn").result, "{\"tn\":null}\n");
    // Other languages always normalise in full.
    Select("es");
    EXPECT_EQ(Extra("Hola 5", "pronplus").result, "Hola cinco");
}

TEST_F(GeneralPassTest, VhmlStartTagsGoBeforeTheMarkupTest) {
    Select("es");
    EXPECT_EQ(Extra("<vhml emotion=\"happy\">Hola</vhml> amigo", "sentbreak").result,
              "Hola</vhml> amigo");
    EXPECT_EQ(
        Extra("<speak><vhml src=\"s\"/>Hola <break time=\"1s\"/>amigo</speak>", "sentbreak").result,
        "Hola ##amigo");
    // A document that does not parse is read as its text without tags; a text that is not taken
    // for one, whole as plain text.
    EXPECT_EQ(Extra("<speak>Hola", "sentbreak").result, "Hola");
    EXPECT_EQ(Extra("\t<speak>Hola</speak>", "sentbreak").result, "Hola");
    EXPECT_EQ(Extra("\tHola <speak>", "sentbreak").result, "\tHola <speak>");
}

TEST_F(GeneralPassTest, FullStopFollowsTheTasksLanguage) {
    Select("es");
    EXPECT_EQ(Extra("Hola", "sentbreak").result, "Hola");
    task().lang_type_id = 5;  // as a Mandarin task would have it
    EXPECT_EQ(Extra("Hola", "sentbreak").result, "Hola。");
    EXPECT_EQ(Extra("Hola 5", "sentbreak").result, "Hola cinco。");
    EXPECT_EQ(Extra("Hola!", "sentbreak").result, "Hola!");
    EXPECT_EQ(Extra("<speak>Hola<break time=\"1s\"/></speak>", "sentbreak").result, "Hola");
}

TEST_F(GeneralPassTest, ChecksComeInTheirOrder) {
    Select("es");
    FragmentList sentences;
    std::string result;
    const auto run = [&](const char* text) {
        testing::internal::CaptureStdout();
        const bool ok =
            DoGeneralQmxProcess(task(), text, &sentences, GeneralPassMode::kSymbols, "", &result);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(sentences.empty());
        return out;
    };
    task().text_processor.reset();
    task().record_index = -1;
    EXPECT_EQ(run(nullptr), "input invalid\n");
    EXPECT_EQ(run("x"), "language id invalid\n");
    task().record_index = 0;
    EXPECT_EQ(run("x"), "text processor empty\n");
    task().tn.reset();
    EXPECT_EQ(run("x"), "tn or analyzer empty\n");

    // The bound methods add their own line.
    EXPECT_EQ(Symbols("x").out, "tn or analyzer empty\ngeneral qmx process failed...\n");
    EXPECT_EQ(Extra("x", "tn").out, "tn or analyzer empty\ndo general qmx process failed...\n");
}

}  // namespace

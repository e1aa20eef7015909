#include "module/voicegen/voicegen_pass.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "analyzer/analyzer_factory.h"
#include "module/frontend_task.h"
#include "test_support.h"

namespace {

using voicegen_test::Normaliser;
using voicegen_test::TestTokenizer;

const Normaliser& Mandarin() {
    static const Normaliser normaliser("mandarin", "Chinese");
    return normaliser;
}

const Normaliser& English() {
    static const Normaliser normaliser("english", "English");
    return normaliser;
}

struct JsonPassCase {
    const char* name;
    const char* text;
    const char* json;
    const char* err = "";  // standard error
};

// Token ids of the test tokenizer: a byte's own value, 256 and up for whole words ("Hello" 264,
// "world" 257, "you" 267, "percent" 269, "and" 270, "apple" 258, "pears" 259), 300 and 301 for
// "你" and "好".
const JsonPassCase kJsonPassCases[] = {
    {"Chinese", "你好，世界",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"你好，世界。\",\"tokens\":\"300, 301, 239, "
     "188, 140, 228, 184, 150, 231, 149, 140, 227, 128, 130\"}]}\n"},
    // Radicals and traditional forms are simplified before the normaliser reads "3".
    {"TraditionalAndRadicals", "後來⾞站有3個人",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"后来车站有三个人。\",\"tokens\":\"229, 144, "
     "142, 230, 157, 165, 232, 189, 166, 231, 171, 153, 230, 156, 137, 228, 184, 137, 228, 184, "
     "170, 228, 186, 186, 227, 128, 130\"}]}\n"},
    // Compatibility ideographs alone make Han text: U+F967 U+F9B2 read as 不零.
    {"CompatibilityIdeographs", "\uF967\uF9B2",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"不零。\",\"tokens\":\"228, 184, 141, 233, "
     "155, 182, 227, 128, 130\"}]}\n"},
    // A supplement ideograph reads as its unified ideograph (U+2F800 as 丽), and alone makes Han
    // text (U+2F8CC as 書, simplified).
    {"Supplement", "我在\U0002F800江",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"我在丽江。\",\"tokens\":\"230, 136, 145, "
     "229, 156, 168, 228, 184, 189, 230, 177, 159, 227, 128, 130\"}]}\n"},
    {"SupplementAlone", "\U0002F8CC",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"书。\",\"tokens\":\"228, 185, 166, 227, "
     "128, 130\"}]}\n"},
    // Where the unified ideograph is none the pass keeps (U+242EE, and U+3B9D of Extension A),
    // the character is left out, named as the unified ideograph it is (its reading form).
    {"IdeographNotKeptNamedAsUnified", "中\uFA6C\uFAD2",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"中。\",\"tokens\":\"228, 184, 173, 227, "
     "128, 130\"}]}\n",
     "no reading for \"\U000242EE\u3B9D\": left out of the sentence\n"},
    // Latin and no Han: the auxiliary (English) rules and the half-width clean-up.
    {"English", "Hello world & 50% of you",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"Hello world and 50 percent of "
     "you.\",\"tokens\":\"264, 32, 257, 32, 270, 32, 53, 48, 32, 269, 32, 111, 102, 32, 267, "
     "46\"}]}\n"},
    {"EnglishMarksMerged", "Hi，you！！OK?  Bye",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"Hi, you! OK? Bye.\",\"tokens\":\"72, 105, "
     "44, 32, 267, 33, 32, 79, 75, 63, 32, 66, 121, 101, 46\"}]}\n"},
    // Han text with Latin: the main rules, spaces between Han and Latin dropped.
    {"Mixed", "我有3个apple，2 pears",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"我有三个apple，二pears。\",\"tokens\":\"230,"
     " "
     "136, 145, 230, 156, 137, 228, 184, 137, 228, 184, 170, 258, 239, 188, 140, 228, 186, 140, "
     "259, 227, 128, 130\"}]}\n"},
    {"MixedCapitalsSpelt", "，，NASA发射了火箭！！",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"N A S A发射了火箭！\",\"tokens\":\"78, 32, "
     "65, 32, 83, 32, 65, 229, 143, 145, 229, 176, 132, 228, 186, 134, 231, 129, 171, 231, 174, "
     "173, 239, 188, 129\"}]}\n"},
    // A dot inside an address stays a dot and cuts no sentence; one after an ideograph is a
    // full stop.
    {"InnerDotsStay", "访问www.ab.org好.再见",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"访问www.ab.org好。再见。\","
     "\"tokens\":\"232, 174, 191, 233, 151, 174, 119, 119, 119, 46, 97, 98, 46, 111, 114, 103, "
     "301, 227, 128, 130, 229, 134, 141, 232, 167, 129, 227, 128, 130\"}]}\n"},
    {"Empty", "", "{\"sentences\":null}\n"},
    {"OnlyMarks", "，。！", "{\"sentences\":null}\n"},
    // Kana alone: main rules and full-width clean-up, but "." and the tag "en".
    {"Kana", "こんにちは",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"こんにちは.\",\"tokens\":\"227, 129, 147, "
     "227, 130, 147, 227, 129, 171, 227, 129, 161, 227, 129, 175, 46\"}]}\n"},
    // Tags and bracket spans pass unchanged, inside their sentence.
    {"Markup", "你好<break time=\"1s\"/>世界[b]",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"你好<break time=\\\"1s\\\"/>世界[b]。\","
     "\"tokens\":\"300, 301, 60, 98, 114, 101, 97, 107, 32, 116, 105, 109, 101, 61, 34, 49, 115, "
     "34, 47, 62, 228, 184, 150, 231, 149, 140, 91, 98, 93, 227, 128, 130\"}]}\n"},
    {"TabsAndLineBreaks", "你好\t世界\n再见",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"你好世界。再见。\",\"tokens\":\"300, 301, "
     "228, 184, 150, 231, 149, 140, 227, 128, 130, 229, 134, 141, 232, 167, 129, 227, 128, "
     "130\"}]}\n"},
    // Letters the character filter removes are named, the text read as before.
    {"AccentedLetterNamed", "café",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"caf.\",\"tokens\":\"99, 97, 102, "
     "46\"}]}\n",
     "no reading for \"é\": left out of the sentence\n"},
    // The runs of every plain segment of the call, on one line.
    {"RunsOfEverySegmentOnOneLine", "Ελλάδα<x>你好ü\U00020000",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"<x>你好。\",\"tokens\":\"60, 120, "
     "62, 300, 301, 227, 128, 130\"}]}\n",
     "no reading for \"Ελλάδα\" \"ü\U00020000\": left out of the sentence\n"},
    // Bytes that are not UTF-8 are left out, each run named; the rest is read.
    {"BytesNotUtf8LeftOut",
     "abc\xC0\x80 d\xFF\xFE\xE4\xBD"
     "e",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"abc de.\",\"tokens\":\"97, 98, 99, 32, "
     "100, 101, 46\"}]}\n",
     "not UTF-8: \"\\xC0\\x80\" \"\\xFF\\xFE\\xE4\\xBD\" left out of the text\n"},
    // The text between tags is read in its reading form; a tag stays as written, so a mark after
    // its '>' composes with nothing.
    {"ReadingFormOfTheTextOnly", "net\u200Bwork<a\u00ADb>\u0338x",
     "{\"sentences\":[{\"lang_type\":\"en\",\"text\":\"network<a\u00ADb>x.\",\"tokens\":"
     "\"110, 101, 116, 119, 111, 114, 107, 60, 97, 194, 173, 98, 62, 120, 46\"}]}\n",
     "no reading for \"\u0338\": left out of the sentence\n"},
    {"PunctuationSymbolsAndEmojiSilent", "你好😀§—❤️",
     "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"你好。\",\"tokens\":\"300, 301, "
     "227, 128, 130\"}]}\n"},
};

void PrintTo(const JsonPassCase& c, std::ostream* os) { *os << c.name; }

class VoicegenPass : public testing::TestWithParam<JsonPassCase> {};

TEST_P(VoicegenPass, WritesTheExpectedJson) {
    const JsonPassCase& c = GetParam();
    testing::internal::CaptureStderr();
    const std::string json =
        RunVoicegenPass(c.text, Mandarin().tn(), &English().tn(), &TestTokenizer());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(json, c.json);
}

INSTANTIATE_TEST_SUITE_P(Cases, VoicegenPass, testing::ValuesIn(kJsonPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoicegenPass, SeveralSentencesInOrder) {
    const std::string text = voicegen_test::Han(70) + "。" + voicegen_test::Han(30) + "。";
    const std::string json = RunVoicegenPass(text, Mandarin().tn(), &English().tn(), nullptr);
    EXPECT_EQ(json, "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"" + voicegen_test::Han(70) +
                        "。\",\"tokens\":\"\"},{\"lang_type\":\"zh\",\"text\":\"" +
                        voicegen_test::Han(30) + "。\",\"tokens\":\"\"}]}\n");
}

// Without an auxiliary normaliser the main one serves Latin text (it reads "50%" in Mandarin).
TEST(VoicegenPass, MainNormaliserServesWithoutAuxiliary) {
    EXPECT_EQ(RunVoicegenPass("Hello world & 50% of you", Mandarin().tn(), nullptr, nullptr),
              "{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"Hello world百分之五十of "
              "you.\",\"tokens\":\"\"}]}\n");
}


// The task's state is checked in a fixed order, the first failure printed; a task whose tokenizer
// is missing gives sentences without tokens.
TEST(DoVoicegenProcess, ChecksTheTaskInOrder) {
    FrontendTask task(nullptr);
    const auto run = [&task](const char* text) {
        testing::internal::CaptureStdout();
        std::string json = DoVoicegenProcess(task, text);
        return std::make_pair(json, testing::internal::GetCapturedStdout());
    };
    using Result = std::pair<std::string, std::string>;
    EXPECT_EQ(run(nullptr), Result("", "input invalid\n"));
    EXPECT_EQ(run("你好"), Result("", "tn or analyzer empty\n"));
    task.tn = std::make_unique<TN>();
    EXPECT_EQ(run("你好"), Result("", "tn or analyzer empty\n"));
    task.analyzer = CreateLocaleTextAnalyzer(1);
    EXPECT_EQ(run("你好"), Result("", "language id invalid\n"));
    task.record_index = 0;
    EXPECT_EQ(run("你好"), Result("", "text processor empty\n"));
    task.text_processor = std::make_unique<TextProcessor>();
    EXPECT_EQ(
        run("你好"),
        Result("{\"sentences\":[{\"lang_type\":\"zh\",\"text\":\"你好。\",\"tokens\":\"\"}]}\n",
               ""));
}

}  // namespace

// The engine seen from C++: the voice tables that `initialize` fills, and what language selection
// and the option setters hand to the analyser, watched through a recording analyser put in place
// of the real ones.
#include "module/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/byte_analyzer.h"
#include "common/constants.h"
#include "module/compiled_normalisers.h"
#include "module/frontend_task.h"
#include "tests/support/test_paths.h"
#include "tn/text_segment.h"

namespace {

namespace fs = std::filesystem;

// Written by tools/resource_dir.py: Russian, Thai and American English, each with the
// break-model ids 3 and -2, tokenizer files and a voice map.
const fs::path kResources = fs::path(kelpie_test::BinaryDir()) / "tests/module/resources";

// A copy of the fixture's resources in a folder of the running test, with `voice_map` as its
// voice map (none when null).
fs::path ResourcesWithVoiceMap(const char* voice_map) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::path(kelpie_test::BinaryDir()) / "tests/module/scratch" /
                         (std::string(info->test_suite_name()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(kResources, dir, fs::copy_options::recursive);
    fs::remove(dir / "voice_lang_map.json");
    if (voice_map != nullptr) std::ofstream(dir / "voice_lang_map.json") << voice_map;
    return dir;
}

struct VoiceMapCase {
    const char* name;
    std::optional<std::string> voice_map;  // none when absent
    std::map<std::string, std::string> languages;
    std::map<std::string, int32_t> break_models;
    std::string says = "";  // on standard output, with MAP for the map's path
};

class VoiceMap : public testing::TestWithParam<VoiceMapCase> {};

TEST_P(VoiceMap, FillsTheVoiceTables) {
    const VoiceMapCase& c = GetParam();
    TtsFrontendEngine engine;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const fs::path dir = ResourcesWithVoiceMap(c.voice_map ? c.voice_map->c_str() : nullptr);
    const bool initialised = engine.initialize(dir.c_str());
    // The fixture's break models say that they do not load in this build: only the voice map's
    // lines are compared.
    std::string said;
    std::istringstream out(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(out, line);) {
        if (line.find("voice lang") != std::string::npos) said += line + "\n";
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(initialised);
    EXPECT_EQ(engine.voice_languages(), c.languages);
    EXPECT_EQ(engine.voice_break_models(), c.break_models);
    std::string says = c.says;
    if (const size_t at = says.find("MAP"); at != std::string::npos) {
        says.replace(at, 3, (dir / "voice_lang_map.json").string());
    }
    EXPECT_EQ(said, says);
}

const char kThreeVoices[] =
    R"({"voice_lang": [{"voice": "alpha", "lang": 5, "break_model": 2},
                       {"voice": "beta", "lang": 1}, {"voice": "gamma", "lang": 19}]})";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

const VoiceMapCase kVoiceMapCases[] = {
    {"Missing", std::nullopt, {}, {}, "open voice lang map failed: resource file MAP is missing\n"},
    {"NotJson",
     "voice",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 0: Syntax error: "
     "value, object or array expected.\n"},
    {"NoArray",
     R"({"voice_lang": {}})",
     {},
     {},
     "voice lang array invalid: resource file MAP has no array \"voice_lang\" in its object\n"},
    {"NoObject",
     R"([{"voice_lang": []}])",
     {},
     {},
     "voice lang array invalid: resource file MAP does not hold a JSON object\n"},
    {"BadElement",
     "{\"voice_lang\": [\r\n  {\"voice\": \"a\", \"lang\": 5},\r\n  x]}",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 50: Syntax error: "
     "value, object or array expected.\n"},
    // The smallest alias of the type names the language.
    {"AliasAndBreakModel",
     kThreeVoices,
     {{"alpha", "pinyin"}, {"beta", "en-us"}, {"gamma", "ru"}},
     {{"alpha", 2}}},
    // As an editor may save it: a byte-order mark first, CRLF line ends, no last one.
    {"ByteOrderMarkAndCrlf",
     kByteOrderMark + "{\"voice_lang\": [\r\n{\"voice\": \"alpha\", \"lang\": 5, "
                      "\"break_model\": 2},\r\n{\"voice\": \"beta\", \"lang\": 1},\r\n{\"voice\": "
                      "\"gamma\", \"lang\": 19}]}",
     {{"alpha", "pinyin"}, {"beta", "en-us"}, {"gamma", "ru"}},
     {{"alpha", 2}}},
    // Marks at the start of any line are skipped, as joining two files leaves them; one inside a
    // line refuses the map with its line. Offsets count the skipped marks.
    {"ByteOrderMarkTwice",
     kByteOrderMark + kByteOrderMark + kThreeVoices,
     {{"alpha", "pinyin"}, {"beta", "en-us"}, {"gamma", "ru"}},
     {{"alpha", 2}}},
    {"ByteOrderMarksAtLineStarts",
     kByteOrderMark + "{\"voice_lang\": [\r\n" + kByteOrderMark + kByteOrderMark +
         "{\"voice\": \"alpha\", \"lang\": 5},\r" + kByteOrderMark + "\n" + kByteOrderMark +
         "  \t\n{\"voice\": \"beta\", \"lang\": 1}]}\n" + kByteOrderMark,
     {{"alpha", "pinyin"}, {"beta", "en-us"}},
     {}},
    {"ByteOrderMarkAfterSpace",
     " " + kByteOrderMark + kThreeVoices,
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at line 1: a byte-order "
     "mark inside the line, after its first 1 byte\n"},
    {"ByteOrderMarkInsideTheLastLine",
     "{\"voice_lang\": [\n{\"voice\": \"alpha\", \"lang\": 5}]}" + kByteOrderMark + "\n",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at line 2: a byte-order "
     "mark inside the line, after its first 31 bytes\n"},
    {"ByteOrderMarksBeforeAFault",
     kByteOrderMark + "{\n" + kByteOrderMark + "\"voice_lang\": x}",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 22: Syntax error: "
     "value, object or array expected.\n"},
    // A fault right where a run of marks was dropped is named at its byte after the marks, in
    // the first line as in a later one; runs before it count whole, one after it not at all.
    {"FaultRightAfterMarksAtTheStart",
     kByteOrderMark + kByteOrderMark + "x",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 6: Syntax error: "
     "value, object or array expected.\n"},
    {"FaultRightAfterMarksOfALine",
     kByteOrderMark + "[\n" + kByteOrderMark + "x]",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 8: Syntax error: "
     "value, object or array expected.\n"},
    {"FaultAfterThreeRunsOfMarks",
     kByteOrderMark + "[\n" + kByteOrderMark + kByteOrderMark + "1,\r\n" + kByteOrderMark + "x]",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 18: Syntax error: "
     "value, object or array expected.\n"},
    {"FaultRightBeforeMarks",
     "[1, x\n" + kByteOrderMark + "2]",
     {},
     {},
     "parse voice lang map failed: resource file MAP has bad content at byte 4: Syntax error: "
     "value, object or array expected.\n"},
    {"ByteOrderMarkAlone",
     kByteOrderMark,
     {},
     {},
     "parse voice lang map failed: resource file MAP holds nothing but blank lines\n"},
    {"Empty", "", {}, {}, "parse voice lang map failed: resource file MAP is empty\n"},
    {"LineEndsOnly",
     "\r\n\r\n",
     {},
     {},
     "parse voice lang map failed: resource file MAP holds nothing but blank lines\n"},
    // Types without an alias leave no entry, their break model included.
    {"TypesWithoutAlias",
     R"({"voice_lang": [{"voice": "a", "lang": 0, "break_model": 1},
                        {"voice": "b", "lang": 17, "break_model": 1},
                        {"voice": "c", "lang": 31}, {"voice": "d", "lang": 32},
                        {"voice": "e", "lang": -1}]})",
     {},
     {}},
    {"WrongTypesAreSkipped",
     R"({"voice_lang": [null, 5, "alpha", [], {"voice": "a", "lang": "5"},
                        {"voice": 5, "lang": 5}, {"lang": 5}, {"voice": "b"},
                        {"voice": "c", "lang": true}, {"voice": "d", "lang": 4294967296},
                        {"voice": "e", "lang": 18, "break_model": "2"},
                        {"voice": "f", "lang": 18, "break_model": 2.5}]})",
     {{"e", "korean"}, {"f", "korean"}},
     {}},
    // The later element wins; its break model replaces the earlier one only when it has one.
    {"LaterEntriesReplace",
     R"({"voice_lang": [{"voice": "a", "lang": 5, "break_model": 1},
                        {"voice": "a", "lang": 19},
                        {"voice": "b", "lang": 5, "break_model": 1},
                        {"voice": "b", "lang": 20, "break_model": 4}]})",
     {{"a", "ru"}, {"b", "es"}},
     {{"a", 1}, {"b", 4}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, VoiceMap, testing::ValuesIn(kVoiceMapCases),
                         [](const testing::TestParamInfo<VoiceMapCase>& info) {
                             return std::string(info.param.name);
                         });

// What the engine asked of the analysers that the recording maker made, in order.
std::vector<std::string> g_calls;
int32_t g_init_status = 0;

class RecordingAnalyzer final : public LocaleTextAnalyzerByte {
  public:
    explicit RecordingAnalyzer(int32_t type_id) { Log("new " + std::to_string(type_id)); }
    ~RecordingAnalyzer() override { Log("delete"); }

    void Init(const LanguageRecord* record, int32_t* status) override {
        Log("Init");
        *status = g_init_status;
    }
    void SetErhua(bool enabled) override { Log("SetErhua " + std::to_string(enabled)); }
    void SetPinyinMix(bool enabled) override { Log("SetPinyinMix " + std::to_string(enabled)); }
    void SetTextNormalizer(const TN* normalizer) override {
        Log(normalizer != nullptr ? "SetTextNormalizer" : "SetTextNormalizer null");
    }
    void EnablePhrasing(bool enabled) override { Log("EnablePhrasing " + std::to_string(enabled)); }
    void SetBreakModelIndex(int id) override { Log("SetBreakModelIndex " + std::to_string(id)); }

  private:
    static void Log(std::string call) { g_calls.push_back(std::move(call)); }
};

std::unique_ptr<ILocaleTextAnalyzer> MakeRecording(int32_t type_id) {
    return std::make_unique<RecordingAnalyzer>(type_id);
}

class Selection : public testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_init_status = 0;
        // The break models of the fixture do not load in this build, and say so.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool initialised = engine_.initialize(kResources.c_str());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(initialised);
        engine_.task()->make_analyzer = &MakeRecording;
    }

    // The calls since the last look.
    std::vector<std::string> Calls() { return std::exchange(g_calls, {}); }

    TtsFrontendEngine engine_;
};

TEST_F(Selection, HandsTheTaskOptionsToEachNewAnalyzer) {
    engine_.enable_erhua(true);
    engine_.enable_pinyin_mix(false);
    ASSERT_TRUE(engine_.set_lang_type("ru"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"new 19", "Init", "SetErhua 1", "SetPinyinMix 0",
                                                 "SetTextNormalizer", "EnablePhrasing 1"}));
    const FrontendTask& task = *engine_.task();
    EXPECT_EQ(task.lang_type, "ru");
    EXPECT_EQ(task.lang_type_id, 19);
    EXPECT_TRUE(task.language_set);
    ASSERT_NE(task.Record(), nullptr);
    EXPECT_EQ(task.Record()->TypeId, 19);
    EXPECT_NE(task.text_processor, nullptr);
    EXPECT_NE(task.tokenizer, nullptr);

    engine_.enable_pinyin_mix(true);
    ASSERT_TRUE(engine_.set_lang_type("THAI"));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPinyinMix 1", "delete", "new 16", "Init",
                                                 "SetErhua 1", "SetPinyinMix 1",
                                                 "SetTextNormalizer", "EnablePhrasing 1"}));
    EXPECT_EQ(engine_.task()->lang_type, "THAI");
}

TEST_F(Selection, SettersReachTheInstalledAnalyzer) {
    ASSERT_TRUE(engine_.set_lang_type("ru"));
    Calls();
    engine_.enable_erhua(true);
    engine_.enable_pinyin_mix(true);
    engine_.enable_erhua(false);
    EXPECT_TRUE(engine_.set_breakmodel_index(-2));
    EXPECT_FALSE(engine_.set_breakmodel_index(7));
    EXPECT_TRUE(engine_.set_breakmodel_index(3));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetErhua 1", "SetPinyinMix 1", "SetErhua 0",
                                                 "SetBreakModelIndex -2", "SetBreakModelIndex 3"}));
    EXPECT_FALSE(engine_.task()->erhua);
    EXPECT_TRUE(engine_.task()->pinyin_mix);
}

TEST_F(Selection, TheSameTypeKeepsEverything) {
    ASSERT_TRUE(engine_.set_lang_type("ru"));
    const FrontendTask& task = *engine_.task();
    const ILocaleTextAnalyzer* analyzer = task.analyzer.get();
    const TN* tn = task.tn.get();
    const TextProcessor* text_processor = task.text_processor.get();
    Calls();
    EXPECT_TRUE(engine_.set_lang_type("Russian"));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(task.analyzer.get(), analyzer);
    EXPECT_EQ(task.tn.get(), tn);
    EXPECT_EQ(task.text_processor.get(), text_processor);
    EXPECT_EQ(task.lang_type, "ru");
}

// A failed selection leaves the task as `initialize` made it, options and all; the language
// selected before it is built anew when selected again.
TEST_F(Selection, AFailedSelectionLeavesTheTaskWithoutALanguage) {
    struct Case {
        const char* name;
        int32_t init_status;
        const char* tokenizer_name;
        std::vector<std::string> calls;
    } cases[] = {
        {"init", 0x8000, "", {"delete", "new 16", "Init", "delete"}},
        // The analyser is installed and configured before the tokenizer fails.
        {"tokenizer",
         0,
         "missing",
         {"delete", "new 16", "Init", "SetErhua 1", "SetPinyinMix 0", "SetTextNormalizer",
          "EnablePhrasing 1", "delete"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_.set_tokenizer_config_name("");
        ASSERT_TRUE(engine_.set_lang_type("ru"));
        engine_.enable_erhua(true);
        Calls();
        g_init_status = c.init_status;
        engine_.set_tokenizer_config_name(c.tokenizer_name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine_.set_lang_type("thai"));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(Calls(), c.calls);
        const FrontendTask& task = *engine_.task();
        EXPECT_EQ(task.analyzer, nullptr);
        EXPECT_EQ(task.tn, nullptr);
        EXPECT_EQ(task.aux_tn, nullptr);
        EXPECT_EQ(task.text_processor, nullptr);
        EXPECT_EQ(task.tokenizer, nullptr);
        EXPECT_EQ(task.lang_type, "");
        EXPECT_EQ(task.lang_type_id, -1);
        EXPECT_EQ(task.record_index, -1);
        EXPECT_EQ(task.Record(), nullptr);
        EXPECT_FALSE(task.language_set);
        EXPECT_TRUE(task.erhua);
        EXPECT_FALSE(engine_.set_breakmodel_index(3));
        g_init_status = 0;
        engine_.set_tokenizer_config_name("");
        EXPECT_TRUE(engine_.set_lang_type("ru"));
        EXPECT_EQ(Calls().front(), "new 19");
    }
}

TEST_F(Selection, UnknownTypesAndMissingRecordsReleaseTheLanguage) {
    for (const char* type : {"xx", "korean"}) {
        ASSERT_TRUE(engine_.set_lang_type("ru"));
        Calls();
        EXPECT_FALSE(engine_.set_lang_type(type));
        EXPECT_EQ(Calls(), std::vector<std::string>{"delete"}) << type;
        EXPECT_EQ(engine_.task()->analyzer, nullptr);
        EXPECT_EQ(engine_.task()->tn, nullptr);
    }
}

TEST(Engine, ReleasesTheTaskBeforeTheLanguageData) {
    g_calls.clear();
    {
        TtsFrontendEngine engine;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool initialised = engine.initialize(kResources.c_str());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(initialised);
        engine.task()->make_analyzer = &MakeRecording;
        ASSERT_TRUE(engine.set_lang_type("ru"));
    }
    EXPECT_EQ(g_calls.back(), "delete");
}

}  // namespace

// A selection takes the normaliser compiled before from the same rules, in this engine or
// another, even after the engine that compiled it has gone; it reads alike.
TEST(CompiledNormalisers, AreSharedBetweenEnginesAndSelections) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto first = std::make_unique<TtsFrontendEngine>();
    ASSERT_TRUE(first->initialize(kResources.c_str()));
    ASSERT_TRUE(first->set_lang_type("ru"));
    const std::shared_ptr<const TN> russian = first->task()->tn;
    const std::string reading = first->get_qmx_extra_info("Мне 21 год, 3,5 кг.", "byte");
    ASSERT_TRUE(first->set_lang_type("thai"));
    ASSERT_TRUE(first->set_lang_type("ru"));
    EXPECT_EQ(first->task()->tn, russian);
    first.reset();

    TtsFrontendEngine second;
    ASSERT_TRUE(second.initialize(kResources.c_str()));
    ASSERT_TRUE(second.set_lang_type("ru"));
    EXPECT_EQ(second.task()->tn, russian);
    EXPECT_EQ(second.get_qmx_extra_info("Мне 21 год, 3,5 кг.", "byte"), reading);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// Only the last sources compiled are kept: one pushed out is compiled anew, and reads alike.
TEST(CompiledNormalisers, KeepTheLastSourcesOnly) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    TtsFrontendEngine engine;
    ASSERT_TRUE(engine.initialize(kResources.c_str()));
    ASSERT_TRUE(engine.set_lang_type("ru"));
    const std::shared_ptr<const TN> source = engine.language_data()->Records[0].TnRules;
    ASSERT_NE(source, nullptr);
    int32_t status = -1;
    const std::shared_ptr<const TN> compiled = CompiledNormaliser(source, &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(CompiledNormaliser(source, &status), compiled);
    for (std::size_t i = 0; i < kKeptNormalisers; ++i) {
        EXPECT_NE(CompiledNormaliser(std::make_shared<TN>(), &status), nullptr);
        EXPECT_EQ(status, 0);
    }
    const std::shared_ptr<const TN> again = CompiledNormaliser(source, &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(again, compiled);
    for (const auto& [rules, text] :
         {std::pair{compiled, "Мне 21 год."}, std::pair{again, "Мне 21 год."}}) {
        TextSegment segment;
        segment.State.Action = CommonConstants::kActionSpeak;
        segment.Text = text;
        int32_t run = -1;
        rules->DoTn({&segment}, &run);
        EXPECT_EQ(run, 0);
        EXPECT_EQ(segment.Text, "Мне двадцать один год.");
    }
    EXPECT_EQ(CompiledNormaliser(nullptr, &status), nullptr);
    EXPECT_EQ(status, 1);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

// The segmenter's dictionary object: pinyin and part-of-speech lookups, the order context, user
// lexicon, master, and the user lexicon built from a plain word list.
#include "externals/vived_eviv/src/core_dict.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"
#include "tests/support/saved_text.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kDicts;
const fs::path kDictSources = fs::path(kelpie_test::SourceDir()) / "tests/fixtures/ws/dict";

using ws_test::U16;
using ws_test::Units;

class CoreDictTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dict_.init((kDicts / "core.dict").string())); }
    CoreDict dict_;
};

TEST_F(CoreDictTest, PinyinMapsAndKeys) {
    struct Case {
        const char* word;
        bool found;
        std::map<std::string, std::string> pinyin;
    } cases[] = {
        {"中", true, {{"n", "zhong1"}, {"v", "zhong4"}}},
        {"行", true, {{"n", "hang2"}, {"v", "xing4"}}},  // a later item of one key replaces
        {"空", false, {}},                               // "NULL"
        {"没", false, {}},
        {"半", false, {}},  // every item skipped: two ";" or none
        {"民", false, {}},  // not a word
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> pinyin;
        EXPECT_EQ(dict_.getPinyin(c.word, pinyin), c.found) << c.word;
        EXPECT_EQ(pinyin, c.pinyin) << c.word;
    }
    std::string reading = "kept";
    EXPECT_TRUE(dict_.getPinyin("中", "nr", reading));  // the first letter of the tag selects
    EXPECT_EQ(reading, "zhong1");
    reading = "kept";
    EXPECT_FALSE(dict_.getPinyin("中", "a", reading));
    EXPECT_FALSE(dict_.getPinyin("中", "", reading));
    EXPECT_FALSE(dict_.getPinyin("空", "n", reading));
    EXPECT_EQ(reading, "kept");
}

TEST_F(CoreDictTest, PartOfSpeechProbabilities) {
    std::map<std::string, float> props;
    EXPECT_TRUE(dict_.getPosProp("中国人", props));
    EXPECT_EQ(props.size(), 2u);
    EXPECT_FLOAT_EQ(props["n"], 0.9f);
    EXPECT_FLOAT_EQ(props["nr"], 0.1f);
    props.clear();
    EXPECT_FALSE(dict_.getPosProp("空", props));  // no text after the pinyin
    EXPECT_FALSE(dict_.getPosProp("没", props));  // "NULL"
    // "q=abc" has two parts: strtod reads 0, and the entry counts.
    EXPECT_TRUE(dict_.getPosProp("半", props));
    EXPECT_EQ(props, (std::map<std::string, float>{{"q", 0.0f}}));
}

TEST_F(CoreDictTest, ContextAndUserLexiconComeBeforeTheMaster) {
    DATDict context;
    CoreDictWord word;
    const std::string text = "n;guo2 from the context::n=1";
    word.text = text.data();
    word.textLength = uint16_t(text.size());
    char record[128];
    uint32_t size = 0;
    ASSERT_EQ(ValueParser().serialize(word, record, sizeof record, &size), 0);
    const std::u16string china = U16("中国");
    const int contextId = context.add(Units(china), 2, record, size);
    ASSERT_EQ(contextId, 1);

    CoreDictImpl* impl = dict_.getCoreDict();
    const int masterId = impl->getWordId("中国", 6, &context);
    EXPECT_GT(masterId, 1);  // the UTF-8 form reads only the master
    EXPECT_EQ(impl->getWordId(Units(china), 2, &context), contextId);
    EXPECT_EQ(impl->getWordId(Units(china), 2, nullptr), masterId);
    std::string reading;
    EXPECT_TRUE(dict_.getPinyin("中国", "n", reading, &context));
    EXPECT_EQ(reading, "guo2 from the context");
    int matched = 0;
    const std::u16string text2 = U16("中国人");
    EXPECT_EQ(dict_.matchLongest(Units(text2), 3, &matched, &context), contextId);
    EXPECT_EQ(matched, 2);
    EXPECT_EQ(dict_.matchLongest(Units(text2), 3, &matched), impl->getWordId("中国人", 9, nullptr));
    EXPECT_EQ(matched, 3);
    TrieBase::MatchInfo out[4];
    const auto* bytes = reinterpret_cast<const char*>(text2.data());
    EXPECT_EQ(impl->matchAll(bytes, 6, out, 4, &context), 1);  // the context's entries only
    EXPECT_EQ(impl->matchAll(bytes, 6, out, 4, nullptr), 3);
    EXPECT_DOUBLE_EQ(impl->getTotalFreq(&context), impl->getTotalFreq(nullptr));

    // getValue reads the master's record at that offset, whatever dictionary the id came from.
    CoreDictWord decoded;
    EXPECT_TRUE(impl->getValue(masterId, &decoded));
    ASSERT_TRUE(impl->getValue(contextId, &decoded));
    EXPECT_EQ(std::string(decoded.text, decoded.textLength), "n;zhong1|v;zhong4::n=0.6|v=0.4");
    EXPECT_FALSE(impl->getValue(1 << 30, &decoded));
}

TEST(UserDictTest, WordListBecomesNormalisedWordRecords) {
    DATDict user;
    ValueParser parser;
    const std::string list = (kDictSources / "user.list").string();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(UserDictBuilder().buildUserDict(user, list, parser));
    // The word of 65 characters cannot be held, and is named.
    std::string sixtyFive;
    for (int i = 0; i < 65; ++i) sixtyFive += "字";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "resource file " + list + " line 11: word \"" + sixtyFive +
                  "\" is longer than 64 UTF-16 units; left out\n");
    // Every non-empty line adds 0.5, repeated and skipped ones included.
    EXPECT_EQ(user.getTotalWordCount(), 8);
    EXPECT_DOUBLE_EQ(user.getTotalFreq(), 6.0);
    struct Case {
        std::string word;  // as looked up: the normalised form
        bool present;
        uint32_t typeBits;
    } cases[] = {
        {"abc", true, kNewWordLet}, {"ABC", false, 0},
        {"中国", true, 0},          {"新词", true, 0},
        {"空格", true, 0},          {"tab\tword 12", true, kNewWordLetNum},
        {"42", true, kNewWordNum},  {"x1", true, kNewWordLetNum},
    };
    std::string sixtyFour;
    for (int i = 0; i < 64; ++i) sixtyFour += "字";
    EXPECT_GT(user.getWordId(sixtyFour.data(), uint32_t(sixtyFour.size())), 0);
    EXPECT_EQ(user.getWordId(sixtyFive.data(), uint32_t(sixtyFive.size())), -100);
    for (const Case& c : cases) {
        const int id = user.getWordId(c.word.data(), uint32_t(c.word.size()));
        EXPECT_EQ(id > 0, c.present) << c.word;
        if (id <= 0) continue;
        CoreDictWord word;
        ASSERT_EQ(parser.parse(id, user.wordRecord(id), &word), 0);
        EXPECT_EQ(word.typeBits, c.typeBits) << c.word;
        EXPECT_EQ(word.recordLength, 16);
        EXPECT_FLOAT_EQ(word.freq, std::log(0.5f));
        ASSERT_EQ(word.pairCount2, 1);
        const SemanticTag tag = word.pairs2[0];  // a copy: the record's fields are unaligned
        EXPECT_EQ(tag.id, 7400);
        EXPECT_FLOAT_EQ(tag.weight, 0.5f);
        EXPECT_EQ(word.text, nullptr);
    }
    DATDict none;
    EXPECT_FALSE(UserDictBuilder().buildUserDict(none, "/nonexistent/list", parser));
}

TEST(UserDictTest, InitWithAWordListPutsTheListFirst) {
    CoreDict dict;
    ASSERT_TRUE(dict.init((kDicts / "core.dict").string(), (kDictSources / "user.list").string()));
    CoreDictImpl* impl = dict.getCoreDict();
    const std::u16string china = U16("中国");
    DATDict user;
    ASSERT_TRUE(UserDictBuilder().buildUserDict(user, (kDictSources / "user.list").string(),
                                                ValueParser()));
    EXPECT_EQ(impl->getWordId(Units(china), 2, nullptr), user.getWordId(Units(china), 2));
    // The user word has no text: its pinyin is not found, and the master is not asked.
    std::map<std::string, std::string> pinyin;
    EXPECT_FALSE(dict.getPinyin("中国", pinyin));

    testing::internal::CaptureStdout();
    CoreDict noList;
    EXPECT_FALSE(noList.init((kDicts / "core.dict").string(), "/nonexistent/list"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "init  user dict failed\n");

    // A user lexicon file made by the tool loads in place of the list.
    CoreDict loaded;
    ASSERT_TRUE(loaded.init((kDicts / "core.dict").string()));
    ASSERT_TRUE(loaded.loadUserLexicon((kDicts / "user.dict").string()));
    EXPECT_EQ(loaded.getCoreDict()->getWordId(Units(U16("abc")), 3, nullptr),
              user.getWordId("abc", 3));
    EXPECT_TRUE(loaded.unloadUserLexicon());
    EXPECT_EQ(loaded.getCoreDict()->getWordId(Units(U16("abc")), 3, nullptr),
              loaded.getCoreDict()->getWordId("abc", 3, nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loaded.loadUserLexicon("/nonexistent/user.dict"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "loadUserLexicon failed\n");
}

// A word list as editors and downloads leave it gives the plain list's words: byte-order marks at
// the start of lines, CR or mixed line ends, no last line end, blank lines anywhere. A line still goes in
// pieces of 4095 bytes. A list in UTF-16 or with a NUL byte is no word list: it is refused.
TEST(UserDictTest, EverySavedFormOfAWordListGivesTheSameWords) {
    ws_test::TempDir temp;
    const std::string kBom = "\xEF\xBB\xBF";
    // The count and total of the lexicon, which words (and which word with a mark) it holds, and
    // what standard error said, the list's path as LIST.
    const auto words = [&](const std::string& list) {
        DATDict user;
        const std::string path = temp.Write("user.list", list);
        testing::internal::CaptureStderr();
        const bool built = UserDictBuilder().buildUserDict(user, path, ValueParser());
        std::string said = testing::internal::GetCapturedStderr();
        for (size_t at = said.find(path); at != std::string::npos; at = said.find(path, at)) {
            said.replace(at, path.size(), "LIST");
        }
        if (!built) return "refused | " + said;
        std::string out = std::to_string(user.getTotalWordCount()) + " words, total " +
                          std::to_string(user.getTotalFreq()) + ":";
        for (const std::string& word : {std::string("中国"), std::string("abc"), std::string("x1"),
                                        std::string("新词"), kBom + "中国"}) {
            if (user.getWordId(word.data(), uint32_t(word.size())) > 0) out += " " + word;
        }
        return said.empty() ? out : out + " | " + said;
    };
    EXPECT_EQ(words("中国\nabc\nx1\n新词\n"), "4 words, total 2.000000: 中国 abc x1 新词");
    const struct {
        const char* name;
        std::string list;
    } forms[] = {
        {"BOM before the first word", kBom + "中国\nabc\nx1\n新词\n"},
        {"CR only", "中国\rabc\rx1\r新词\r"},
        {"CRLF with a lone CR", "中国\r\nabc\rx1\r\n新词\r\n"},
        {"LF without a last line end", "中国\nabc\nx1\n新词"},
        {"mixed, with a BOM and blank lines", kBom + "中国\r\n\rabc\nx1\r\n\n新词\r"},
        {"blank lines at the start, between and at the end", "\n\n中国\nabc\n\nx1\n新词\n\n"},
        {"lines of blanks and tabs, CRLF", " \r\n中国\r\n\t \r\nabc\r\nx1\r\n新词\r\n  \t"},
        {"blank lines, CR only", "\r\r中国\rabc\r \rx1\r新词\r\r"},
        {"lists joined with cat: BOMs at line starts, two on one, before a blank line",
         kBom + "中国\n" + kBom + kBom + "abc\r\n" + kBom + "\n" + kBom + " \nx1\n" + kBom +
             "新词\n" + kBom},
    };
    for (const auto& form : forms) {
        EXPECT_EQ(words(form.list), "4 words, total 2.000000: 中国 abc x1 新词") << form.name;
    }
    // The first 4095 bytes of a line are a word of their own (too long here), the rest another.
    const std::string long_line(4095, 'x');
    const std::string too_long = "word \"" + long_line + "\" is longer than 64 UTF-16 units";
    EXPECT_EQ(
        words(long_line + "中国\n"),
        "1 words, total 1.000000: 中国 | resource file LIST line 1: " + too_long + "; left out\n");
    EXPECT_EQ(words(long_line + "中国\rabc"),
              "2 words, total 1.500000: 中国 abc | resource file "
              "LIST line 1: " +
                  too_long + "; left out\n");
    EXPECT_EQ(words(long_line + long_line + "\r\n中国"),
              "1 words, total 1.500000: 中国 | resource file LIST line 1: " + too_long +
                  "; line 1: " + too_long + "; left out\n");
    // Two lists joined where the first lacked its last line end: the mark inside the line is
    // named, not the word it would glue.
    EXPECT_EQ(words("中国\nabc" + kBom + "x1\n新词\n"),
              "refused | resource file LIST has bad content at line 2: a byte-order mark inside "
              "the line, after its first 3 bytes\n");
    EXPECT_EQ(words(std::string("x1\nabc\r中国") + '\0'),
              "refused | resource file LIST has bad content at line 3: a NUL byte, which no text "
              "holds\n");
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        EXPECT_EQ(words(saved_text::Utf16("中国\nabc\nx1\n新词\n", form.big_endian,
                                          form.byte_order_mark)),
                  "refused | resource file LIST has bad content at line 1: " +
                      saved_text::Utf16Reason(form) + "\n")
            << form.name;
    }
}

// A word that no entry can hold is left out, and said so: one line per list, naming its line.
TEST(UserDictTest, WordsThatCannotBeHeldAreNamedWithTheirLines) {
    ws_test::TempDir temp;
    const auto repeat = [](const std::string& text, int times) {
        std::string repeated;
        for (int i = 0; i < times; ++i) repeated += text;
        return repeated;
    };
    const std::string han64 = repeat("字", 64);
    const std::string han65 = repeat("字", 65);
    const std::string emoji32 = repeat("\xF0\x9F\x98\x80", 32);  // 64 units in surrogate pairs
    const std::string emoji33 = repeat("\xF0\x9F\x98\x80", 33);
    const std::string latin65 = repeat("a", 65);
    const auto line = [](int number, const std::string& word) {
        return "line " + std::to_string(number) + ": word \"" + word +
               "\" is longer than 64 UTF-16 units";
    };
    const struct {
        const char* name;
        std::string list;
        std::string words;  // held, of han64, emoji32, 中国
        std::string said;   // with LIST for the path
    } cases[] = {
        {"every word held", han64 + "\n" + emoji32 + "\n中国\n", "han64 emoji32 中国", ""},
        {"one long word, lines counted as saved",
         "\xEF\xBB\xBF中国\r\n\r\n" + han64 + "\r" + han65 + "\n", "han64 中国",
         "resource file LIST " + line(4, han65) + "; left out\n"},
        {"surrogate pairs count as two units", emoji33 + "\n" + emoji32, "emoji32",
         "resource file LIST " + line(1, emoji33) + "; left out\n"},
        {"padding is not part of the word", "  " + han64 + "\t\n \t" + latin65 + " ", "han64",
         "resource file LIST " + line(2, latin65) + "; left out\n"},
        {"bytes that are not UTF-8 are escaped", latin65 + "\xFF\n中国", "中国",
         "resource file LIST " + line(1, latin65 + "\\xFF") + "; left out\n"},
        {"three named", han65 + "\n中国\n" + latin65 + "\n" + emoji33 + "\n", "中国",
         "resource file LIST " + line(1, han65) + "; " + line(3, latin65) + "; " +
             line(4, emoji33) + "; left out\n"},
        {"past three, counted",
         han65 + "\n" + latin65 + "\n" + emoji33 + "\n" + han65 + "x\n中国\n", "中国",
         "resource file LIST " + line(1, han65) + "; " + line(2, latin65) + "; " +
             line(3, emoji33) + "; and 1 more word that cannot be held; left out\n"},
        {"past three, counted in the plural", repeat(latin65 + "\n", 6), "",
         "resource file LIST " + line(1, latin65) + "; " + line(2, latin65) + "; " +
             line(3, latin65) + "; and 3 more words that cannot be held; left out\n"},
    };
    for (const auto& c : cases) {
        DATDict user;
        const std::string path = temp.Write("user.list", c.list);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(UserDictBuilder().buildUserDict(user, path, ValueParser())) << c.name;
        std::string said = testing::internal::GetCapturedStderr();
        if (const size_t at = said.find(path); at != std::string::npos) {
            said.replace(at, path.size(), "LIST");
        }
        EXPECT_EQ(said, c.said) << c.name;
        std::string held;
        for (const auto& [name, word] : {std::pair<std::string, std::string>{"han64", han64},
                                         {"emoji32", emoji32},
                                         {"中国", "中国"}}) {
            if (user.getWordId(word.data(), uint32_t(word.size())) > 0) {
                held += (held.empty() ? "" : " ") + name;
            }
        }
        EXPECT_EQ(held, c.words) << c.name;
    }
}

TEST(CoreDictSetupTest, LookupsBeforeInitAndAfterAFailedInit) {
    CoreDict fresh;
    std::map<std::string, std::string> pinyin;
    std::map<std::string, float> props;
    std::string reading;
    int matched = 0;
    const uint16_t unit = 0x4E2D;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(fresh.getPinyin("中", pinyin));
    EXPECT_FALSE(fresh.getPinyin("中", "n", reading));
    EXPECT_FALSE(fresh.getPosProp("中", props));
    EXPECT_EQ(fresh.matchLongest(&unit, 1, &matched), 0);
    EXPECT_EQ(fresh.getWordId("中", 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "dict is not inited\n"
              "dict is not inited\n"
              "dict is not inited\n"
              "dict is not inited\n");

    CoreDict missing;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.init("/nonexistent/lorvane.dict"));
    EXPECT_EQ(missing.getWordId("中", 3), -100);
    EXPECT_FALSE(missing.getPinyin("中", pinyin));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "init dict failed\n");
}

// Without a tag the analyser takes the reading of the lowest tag, as the first entry of the map.
TEST_F(CoreDictTest, PinyinOfTheLowestTagAgreesWithTheMap) {
    for (const char* word : {"中", "行", "中国人", "空", "没", "半", "民"}) {
        std::map<std::string, std::string> pinyin;
        const bool in_map = dict_.getPinyin(word, pinyin);
        std::string reading = "kept";
        EXPECT_EQ(dict_.getPinyinOfLowestTag(word, reading), in_map) << word;
        EXPECT_EQ(reading, in_map ? pinyin.begin()->second : "kept") << word;
    }
    std::string reading;
    ASSERT_TRUE(dict_.getPinyinOfLowestTag("行", reading));
    EXPECT_EQ(reading, "hang2");  // "n" before "v", whatever the order of the items
}

// The tagger reads the part-of-speech items one by one, in the record's order, instead of the
// map: both must agree on which items count and which value a repeated tag keeps.
TEST(CoreDictPosItemsTest, ItemsComeInRecordOrderAndAgreeWithTheMap) {
    CoreDict dict;
    ASSERT_TRUE(dict.init((kDicts / "core.dict").string()));
    struct Case {
        std::string posText;
        std::vector<std::pair<std::string, float>> items;  // as visited
        std::map<std::string, float> props;                // as getPosProp keeps them
    } cases[] = {
        {"n=0.2|v=0.5|n=0.7", {{"n", 0.2f}, {"v", 0.5f}, {"n", 0.7f}}, {{"n", 0.7f}, {"v", 0.5f}}},
        // Runs of delimiters are one; an item of one piece or of three does not count.
        {"||a==1|=b|c=1=2|d|", {{"a", 1.0f}}, {{"a", 1.0f}}},
        {"x|y", {}, {}},
        {"NULL", {}, {}},
        {"", {}, {}},
    };
    const std::u16string china = U16("中国");
    for (const Case& c : cases) {
        DATDict context;
        CoreDictWord word;
        const std::string text = "n;guo2::" + c.posText;
        word.text = text.data();
        word.textLength = uint16_t(text.size());
        char record[128];
        uint32_t size = 0;
        ASSERT_EQ(ValueParser().serialize(word, record, sizeof record, &size), 0);
        ASSERT_EQ(context.add(Units(china), 2, record, size), 1);
        std::vector<std::pair<std::string, float>> items;
        const bool visited = dict.getCoreDict()->forEachPosProp(
            "中国", &context,
            [&items](std::string_view tag, float value) { items.emplace_back(tag, value); });
        EXPECT_EQ(visited, !c.items.empty()) << c.posText;
        EXPECT_EQ(items, c.items) << c.posText;
        std::map<std::string, float> props;
        EXPECT_EQ(dict.getPosProp("中国", props, &context), !c.props.empty()) << c.posText;
        EXPECT_EQ(props, c.props) << c.posText;
    }
}

}  // namespace
}  // namespace ws

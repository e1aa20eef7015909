#include "module/voicegen/sentence_building.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/text_convert.h"
#include "test_support.h"

namespace {

using voicegen_test::Han;
using voicegen_test::TestTokenizer;
using Sentences = std::vector<std::string>;

// A clause of `units` length units: Han characters and a final mark.
std::string Clause(int units, const char* mark = "。") { return Han(units - 1) + mark; }

TEST(SplitAtDelimiters, OnlyTheFirstCommaCuts) {
    std::vector<std::string> pieces = {"kept"};
    SplitAtDelimiters("你好，世界。再见，朋友。", pieces, kZhSentenceEndSet, true);
    EXPECT_EQ(pieces, Sentences({"kept", "你好，", "世界。", "再见，朋友。"}));

    pieces.clear();
    SplitAtDelimiters("a，b,c. d,e", pieces, kEnSentenceEndSet, false);
    EXPECT_EQ(pieces, Sentences({"a，b,", "c.", " d,e"}));  // "，" cuts only in Chinese mode
}

// A full stop between two ASCII letters or digits is inside a number, a version or an address:
// no cut, in either mode. Beside a blank, an ideograph or another mark, it cuts.
TEST(SplitAtDelimiters, InnerDotsAreNoCut) {
    const std::tuple<const char*, bool, Sentences> cases[] = {
        {"访问www.a-b.org。好", true, {"访问www.a-b.org。", "好"}},
        {"发到x@y.cn即可", true, {"发到x@y.cn即可"}},
        {"价格0.5元", true, {"价格0.5元"}},
        {"v2.4.1 is out. Yes", false, {"v2.4.1 is out.", " Yes"}},
        {"好.OK", true, {"好.", "OK"}},
        {"OK.好", true, {"OK.", "好"}},
        {"a..b", false, {"a.", ".", "b"}},
        {"a.", false, {"a."}},
        {".a", false, {".", "a"}},
    };
    for (const auto& [text, chinese, expected] : cases) {
        std::vector<std::string> pieces;
        SplitAtDelimiters(text, pieces, chinese ? kZhSentenceEndSet : kEnSentenceEndSet, chinese);
        EXPECT_EQ(pieces, expected) << text;
    }
}

TEST(SplitAtDelimiters, WholeTextOrOneEmptyPiece) {
    std::vector<std::string> pieces;
    SplitAtDelimiters("没有标点", pieces, kZhSentenceEndSet, true);
    SplitAtDelimiters("", pieces, kZhSentenceEndSet, true);
    SplitAtDelimiters("。", pieces, kZhSentenceEndSet, true);
    EXPECT_EQ(pieces, Sentences({"没有标点", "", "。"}));
}

TEST(MeasureTextLength, HanUnitsAndLatinTokens) {
    Tokenizer* tokenizer = &TestTokenizer();
    const std::pair<const char*, int32_t> cases[] = {
        {"", 0},
        {"你好。", 3},
        {"。。", 2},                       // leading units open a Han run
        {"abc", 3},                        // three byte tokens
        {"apple", 1},                      // one word token
        {"我有3个apple, 2 pears", 4 + 6},  // apple , ␠ 2 ␠ pears
        {"1, 2 中", 6},                    // one Han run of six units
        {"a中b", 3},                       // runs a | 中 | b
        {"😀中", 3},                        // a surrogate pair is two units of the Han run
        {"hello world", 3},
    };
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(MeasureTextLength(text, tokenizer), length) << text;
    }
    EXPECT_EQ(MeasureTextLength("我有3个apple, 2 pears", nullptr), 4);
}

TEST(AttachClosingQuotes, MovesOneQuoteAfterASentenceEnd) {
    const std::pair<Sentences, Sentences> cases[] = {
        {{"他说：“你好。", "”我走了。"}, {"他说：“你好。”", "我走了。"}},
        {{"他说：“你好，", "”我走了。"}, {"他说：“你好，", "”我走了。"}},
        {{"He said \"Hi!", "\"\"Bye.", "x"}, {"He said \"Hi!\"", "\"Bye.", "x"}},
        {{"Hi.", "’"}, {"Hi.’", ""}},
        {{"Hi.", "", "”x"}, {"Hi.", "", "”x"}},
        {{"", "”"}, {"", "”"}},
        {{"a?", "’b.", "”c"}, {"a?’", "b.”", "c"}},  // a moved quote's entry is seen changed
        {{"Hi;", "\"x"}, {"Hi;", "\"x"}},
    };
    for (auto [entries, expected] : cases) {
        AttachClosingQuotes(entries);
        EXPECT_EQ(entries, expected);
    }
}

struct BuildCase {
    const char* name;
    std::string text;
    bool chinese;
    Sentences expected;
};

const std::vector<BuildCase>& BuildCases() {
    static const std::vector<BuildCase> cases = {
        {"Empty", "", true, {}},
        {"OneShortSentenceGetsItsMark", "你好", true, {"你好。"}},
        {"ColonNeedsNoMark", "你好：", true, {"你好："}},
        {"EnumerationCommaGetsMark", "你好、", true, {"你好、。"}},
        {"EnglishColonNeedsNoMark", "hello:", false, {"hello:"}},
        {"EnglishFullWidthMarkIsNoEnd", "hello。", false, {"hello。."}},
        {"EnglishPiecesRegroup",
         "Hello, world. How are you? Fine!",
         false,
         {"Hello, world. How are you? Fine!"}},
        // Pieces of 50, 20 and 15: cut before the third, whose 15 then join the group before.
        {"ShortRemainderJoins",
         Clause(50) + Clause(20) + Clause(15),
         true,
         {Clause(50) + Clause(20) + Clause(15)}},
        {"LongerRemainderStands",
         Clause(50) + Clause(20) + Clause(25),
         true,
         {Clause(50) + Clause(20), Clause(25)}},
        {"RemainderOf19Joins", Clause(62) + Clause(19), true, {Clause(62) + Clause(19)}},
        {"RemainderOf20Stands", Clause(62) + Clause(20), true, {Clause(62), Clause(20)}},
        // Both limits are exclusive: more than 60 in the group and more than 80 with the piece.
        {"CutAt61And81",
         Clause(61) + Clause(20) + Clause(20),
         true,
         {Clause(61), Clause(20) + Clause(20)}},
        {"NoCutAt60",
         Clause(60) + Clause(21) + Clause(20),
         true,
         {Clause(60) + Clause(21), Clause(20)}},
        {"NoCutAt80",
         Clause(61) + Clause(19) + Clause(20),
         true,
         {Clause(61) + Clause(19), Clause(20)}},
        // 149 characters and a full stop are 150 units: windows of 100 units.
        {"LongGroupWithoutSplitPoint",
         Clause(150),
         true,
         {Han(100) + "。", Han(149).substr(100 * 3) + "。"}},
        {"GroupOf149Stays", Clause(149), true, {Clause(149)}},
        // Ten clauses of 20 in one group of 200: parts of 80, 80 and 40.
        {"LongGroupInPartsOf80",
         Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + Clause(20, "，") +
             Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + Clause(20, "，") +
             Clause(20, "，") + Clause(20, "。"),
         true,
         {Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + "。",
          Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + Clause(20, "，") + "。",
          Clause(20, "，") + Clause(20, "。")}},
        // 20 + 60 + 80 + 80 = 240: the last part crosses the threshold with an empty buffer.
        {"LongGroupLastPartAlone",
         Clause(20) + Clause(60, "，") + Clause(80, "，") + Clause(80, "。"),
         true,
         {Clause(20) + Clause(60, "，") + "。", Clause(80, "，") + "。", Clause(80, "。")}},
        // The tail of a split group: 19 units join the part before, 20 stand alone.
        {"LongGroupTailOf19Joins",
         Clause(21) + Clause(60, "，") + Clause(80, "，") + Clause(19, "。"),
         true,
         {Clause(21) + Clause(60, "，") + "。", Clause(80, "，") + Clause(19, "。")}},
        {"LongGroupTailOf20Stands",
         Clause(20) + Clause(60, "，") + Clause(80, "，") + Clause(20, "。"),
         true,
         {Clause(20) + Clause(60, "，") + "。", Clause(80, "，") + "。", Clause(20, "。")}},
        // One split point only: the two parts, whatever their lengths.
        {"LongGroupOfTwoParts",
         Clause(150, "，") + Han(10),
         true,
         {Clause(150, "，") + "。", Han(10) + "。"}},
        // The moved quote is no final mark, so the sentence still gets one.
        {"QuoteMovesAcrossGroups",
         "“" + Clause(62) + "”" + Clause(30),
         true,
         {"“" + Clause(62) + "”。", Clause(30)}},
        // A dot inside an address is no split point: the group of 61 is closed before the
        // clause that holds the address, not inside the address.
        {"InnerDotIsNoSplitPoint",
         Clause(61) + Han(10) + "a.b" + Clause(30),
         true,
         {Clause(61), Han(10) + "a.b" + Clause(30)}},
        // Latin tokens count: 61 units and a Latin piece of 20 tokens (ten words, nine spaces,
        // ".").
        {"LatinTokensForceACut",
         Clause(61) + "hello world hello world hello world hello world hello world.",
         true,
         {Clause(61), "hello world hello world hello world hello world hello world."}},
    };
    return cases;
}

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class BuildSentences : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildSentences, GivesTheExpectedSentences) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(BuildVoicegenSentences(c.text, c.chinese, &TestTokenizer()), c.expected);
    EXPECT_EQ(BuildVoicegenSentencesPlain(c.text, c.chinese, &TestTokenizer()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildSentences, testing::ValuesIn(BuildCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildSentences, WithoutTokenizerLatinNeverCuts) {
    const std::string text = Clause(61) + "hello world hello world hello world hello world.";
    EXPECT_EQ(BuildVoicegenSentences(text, true, nullptr), Sentences({text}));
}

// A window never ends between the two units of a character above U+FFFF.
TEST(BuildSentences, WindowsKeepSurrogatePairsWhole) {
    const std::string text = Han(99) + "😀" + Han(60);  // 161 units, no split point
    EXPECT_EQ(BuildVoicegenSentences(text, true, nullptr),
              Sentences({Han(99) + "。", "😀" + Han(60) + "。"}));
    EXPECT_EQ(BuildVoicegenSentencesPlain(text, true, nullptr),
              BuildVoicegenSentences(text, true, nullptr));
}

// Random texts of Han, Latin words, digits, marks, quotes, spaces and emoji: the incremental
// measure gives what measuring every concatenation afresh gives.
TEST(BuildSentences, IncrementalEqualsPlainOnRandomTexts) {
    const std::vector<std::string> kWords = {"你", "好", "中", "文",    "hello", "world", "abc",
                                             "Q",  " ",  " ",  "1",     "23",    "“",     "”",
                                             "\"", "’",  "😀",  "apple", "の",    "한",    "："};
    const std::vector<std::string> kMarks = {"，", "。", ",", ".", "?", "!", ";", "、"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> word(0, kWords.size() - 1);
    std::uniform_int_distribution<std::size_t> mark(0, kMarks.size() - 1);
    std::uniform_int_distribution<int> size(0, 900);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // Frequent marks give many short groups; rare ones give long groups that are split again.
    const double kMarkRates[] = {0.3, 0.05, 0.01, 0.0};
    int long_texts = 0;  // with few marks, a long text makes long groups
    for (int round = 0; round < 400; ++round) {
        const double mark_rate = kMarkRates[round % std::size(kMarkRates)];
        std::string text;
        for (int i = size(random); i > 0; --i) {
            text += chance(random) < mark_rate ? kMarks[mark(random)] : kWords[word(random)];
        }
        if (MeasureTextLength(text, &TestTokenizer()) >= 150) ++long_texts;
        for (const bool chinese : {true, false}) {
            for (Tokenizer* tokenizer : {&TestTokenizer(), static_cast<Tokenizer*>(nullptr)}) {
                ASSERT_EQ(BuildVoicegenSentences(text, chinese, tokenizer),
                          BuildVoicegenSentencesPlain(text, chinese, tokenizer))
                    << text;
            }
        }
    }
    EXPECT_GT(long_texts, 100);
}

// Put together and without the full stops that the building adds, the sentences give the text.
TEST(BuildSentences, LosesNoText) {
    const auto without_full_stops = [](const std::string& text) {
        std::u16string units;
        Utf8ToUtf16(text, units);
        units.erase(std::remove(units.begin(), units.end(), u'。'), units.end());
        return units;
    };
    const std::string text = Han(500) + "hello, " + Han(300) + "。“" + Han(70) + "”";
    std::string joined;
    for (const std::string& s : BuildVoicegenSentences(text, true, &TestTokenizer())) joined += s;
    EXPECT_EQ(without_full_stops(joined), without_full_stops(text));
}

}  // namespace

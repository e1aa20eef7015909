// The segmentation state, the recognisers on the normalised text, the result with its tokens and
// dumps, and the part-of-speech tagger.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/config.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/new_word_type.h"
#include "externals/vived_eviv/src/pos_tagger.h"
#include "externals/vived_eviv/src/recognizer.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "externals/vived_eviv/src/seg_state.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kBuild;
const fs::path kSources = fs::path(kelpie_test::SourceDir()) / "tests/fixtures/ws";

using ws_test::U16;

// ---------------------------------------------------------------------------------------------
// State

TEST(SegStateTest, RegistrationsBindingAndWordCounts) {
    TextSegmentation prototype;
    EXPECT_EQ(prototype.addNewWordBuffer(0x10000, 1.0f), 0);
    EXPECT_EQ(prototype.addNewWordBuffer(0x10000, 0.5f), 0);
    EXPECT_FLOAT_EQ(prototype.newWordBuffers[0].weight, 1.0f);
    EXPECT_EQ(prototype.getPropIdx(16), -1);
    EXPECT_EQ(prototype.getPropIdx(0x10000), 0);

    TokenizeContext context;
    context.CopyBufferRegistrations(prototype);
    ASSERT_TRUE(context.init(nullptr));
    ASSERT_NE(context.latticeContext(), nullptr);
    EXPECT_EQ(context.newWordBuffers[0].capacity, 0u);
    const std::u16string ten = U16("abcdefghij");
    const auto* units = reinterpret_cast<const uint16_t*>(ten.data());
    EXPECT_FALSE(context.init(units, units, 0));
    ASSERT_TRUE(context.init(units, units, 10));
    EXPECT_EQ(context.getSegResultWordNum(), 10);
    regnode record;
    context.newWordBuffers[0].Store(7, 2, record);
    context.segmentResult.nodes[0].length = 3;
    context.segmentResult.nodes[1].length = 0;
    context.segmentResult.nodes[2].length = 0;
    EXPECT_EQ(context.getSegResultWordNum(), 8);
    ASSERT_TRUE(context.init(units, units, 5));
    EXPECT_EQ(context.newWordBuffers[0].capacity, 10u);
    EXPECT_EQ(context.segmentResult.capacity, 10u);
    EXPECT_EQ(context.newWordBuffers[0].positions[7].length, 2);  // beyond the chunk: untouched
    EXPECT_FALSE(context.newWordBuffers[0].hasWords);
    EXPECT_EQ(context.getSegResultWordNum(), 5);

    UnigramSegmenterContext entries;
    EXPECT_EQ(entries.capacity, 2048);
    ASSERT_TRUE(entries.init(3000));
    EXPECT_EQ(entries.capacity, 3002);
    for (int p = 0; p <= 3001; ++p) ASSERT_EQ(entries.wordIds[size_t(p)], uint32_t(-1));
}

// ---------------------------------------------------------------------------------------------
// Recognisers

class RecognizerTest : public testing::Test {
  protected:
    // Binds the normalised text to a context that carries the prototype's buffers.
    void Bind(const std::string& utf8) {
        text_ = U16(utf8);
        std::vector<uint16_t> units(text_.begin(), text_.end());
        normalised_ = units;
        Utility::normalize(normalised_.data(), int(normalised_.size()));
        context_.CopyBufferRegistrations(prototype_);
        ASSERT_TRUE(context_.init(nullptr));
        ASSERT_TRUE(context_.init(reinterpret_cast<const uint16_t*>(text_.data()),
                                  normalised_.data(), uint32_t(normalised_.size())));
    }
    // "position:length:type" for every stored word.
    std::vector<std::string> Stored() const {
        std::vector<std::string> out;
        const NewWordBuffer& buffer = context_.newWordBuffers[0];
        for (uint32_t p = 0; p < context_.length; ++p) {
            const WordPosition& entry = buffer.positions[p];
            if (entry.length == 0) continue;
            out.push_back(std::to_string(p) + ":" + std::to_string(entry.length) + ":" +
                          std::to_string(entry.matchRecord->type));
        }
        return out;
    }
    TextSegmentation prototype_;
    TokenizeContext context_;
    std::u16string text_;
    std::vector<uint16_t> normalised_;
};

TEST_F(RecognizerTest, DfaRecognizerStoresRunsDatesTimesAndVetoesTelephones) {
    WsConfig config;
    DFARecognizer recognizer;
    EXPECT_EQ(recognizer.init("", 0, &prototype_, config), -1);
    EXPECT_EQ(recognizer.init("/nonexistent.dfa", 0, &prototype_, config), -1);
    ASSERT_EQ(recognizer.init((kBuild / "dfa/recognizers.dfa").c_str(), 0, &prototype_, config), 0);
    struct Case {
        std::string text;
        std::vector<std::string> stored;
    } cases[] = {
        // Normalised first: full-width digits and capitals become ASCII.
        {"ＡＢ12x", {"0:2:32", "2:2:4", "4:1:32"}},
        {"2024年5月到", {"0:7:256"}},
        {"在12:30见", {"1:5:4096"}},
        // A telephone number followed by a digit falls back to the earlier digit entry.
        {"138-12345", {"0:3:4", "4:5:4"}},
        {"138-1234x", {"0:8:8192", "8:1:32"}},
        {"第十二", {"0:3:2048"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        if (c.text.empty()) continue;
        Bind(c.text);
        EXPECT_EQ(recognizer.doRecognize(&context_), 0);
        EXPECT_EQ(Stored(), c.stored) << c.text;
    }
    // CH_NUM keeps every accepting length in the stored record.
    Bind("第十二");
    recognizer.doRecognize(&context_);
    const regnode& record = *context_.newWordBuffers[0].positions[0].matchRecord;
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.lengths[0], 1);
    EXPECT_EQ(record.lengths[2], 3);
}

TEST_F(RecognizerTest, NumberRecognizerStoresRunsOfTwoOrMore) {
    NumRecognizer recognizer;
    ASSERT_EQ(recognizer.init(&prototype_), 0);
    Bind("ab12-3x");
    recognizer.doRecognize(&context_);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"0:7:2048"}));
    Bind("a 1");
    recognizer.doRecognize(&context_);
    EXPECT_TRUE(Stored().empty());
    Bind(std::string(100, '7'));
    recognizer.doRecognize(&context_);
    // 64, then the unit after the run is skipped, then 35.
    EXPECT_EQ(Stored(), (std::vector<std::string>{"0:64:2048", "65:35:2048"}));

    PersonRecognizer person(nullptr);
    WsConfig config;
    EXPECT_EQ(person.init(config, -1, -1), 1);
    EXPECT_EQ(person.doRecognize(&context_), 1);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"0:64:2048", "65:35:2048"}));
    std::vector<unsigned int> properties;
    EXPECT_EQ(person.getProperty(properties), 2);
    EXPECT_EQ(properties, (std::vector<unsigned int>{16, 8}));
}

TEST(MultiTypeHandlerTest, TelephoneVetoTypeNamesAndSubGrams) {
    MultiTypeHandler handler;
    const std::u16string text = U16("12345a6");
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    EXPECT_EQ(handler.process(8192, 3, 7, units), -1);  // a digit follows
    EXPECT_EQ(handler.process(8192, 5, 7, units), 1);   // a letter follows
    EXPECT_EQ(handler.process(8192, 7, 7, units), 1);   // the end of the text
    EXPECT_EQ(handler.process(4, 3, 7, units), 1);

    std::vector<std::string> names;
    getNewWordTypeString(0x2004, names);
    EXPECT_EQ(names, (std::vector<std::string>{"NUM", "TEL"}));
    names.clear();
    getNewWordTypeString(0, names);
    EXPECT_TRUE(names.empty());

    // Sub-grams: a long digit run of a NUM match chunked by "NUMBER_SPLIT_LEN" once numbers are
    // cut; letter-digit cuts of LET_NUM; the leading 第 of CH_NUM.
    ws_test::TempDir temp;
    WsConfig config;
    ASSERT_TRUE(config.init(temp.Write("c.conf", "NUMBER_SPLIT_LEN = 4\n").c_str()));
    ASSERT_TRUE(handler.init(config));
    regnode record;
    const std::u16string letNum = U16("ab1234567c");
    handler.getSubGram(kNewWordLetNum, reinterpret_cast<const uint16_t*>(letNum.data()), &record,
                       int(letNum.size()));
    EXPECT_EQ(record.subGramHead, 0x80 + 10);
    const std::vector<int> pieces(record.subGramLengths, record.subGramLengths + 5);
    EXPECT_EQ(pieces, (std::vector<int>{2, 4, 3, 1, 0}));
    EXPECT_EQ(record.subGramFlags[2], 0x1);
    const std::u16string ordinal = U16("第十二");
    regnode ordinalRecord;
    handler.getSubGram(kNewWordChNum, reinterpret_cast<const uint16_t*>(ordinal.data()),
                       &ordinalRecord, 3);
    EXPECT_EQ(ordinalRecord.subGramLengths[0], 1);
    EXPECT_EQ(ordinalRecord.subGramLengths[1], 2);
    regnode number;
    const std::u16string digits = U16("123456789");
    handler.getSubGram(kNewWordNum, reinterpret_cast<const uint16_t*>(digits.data()), &number, 9);
    EXPECT_EQ(number.subGramHead, 0);  // numbers stay whole once init has run
}

// ---------------------------------------------------------------------------------------------
// Results and tokens

// Cuts the result's text into tokens of the given unit lengths, as the pipeline's token step does.
void MakeTokens(SegResultImp& result, const std::vector<int>& lengths,
                const std::vector<uint8_t>& tags = {}, const std::vector<uint32_t>& props = {}) {
    SegToken* previous = nullptr;
    uint32_t offset = 0;
    uint32_t byte = 0;
    for (size_t i = 0; i < lengths.size(); ++i) {
        SegToken* token = result.NewToken();
        ASSERT_NE(token, nullptr);
        const int bytes = EncodeConverter::utf16ToUtf8Len(result.units() + offset, lengths[i]);
        token->text = result.bytes() + byte;
        token->length = uint16_t(bytes);
        token->offset = offset;
        token->count = uint32_t(lengths[i]);
        token->tokenType = kTokenBasic;
        token->posTag = i < tags.size() ? tags[i] : 0;
        token->property = i < props.size() ? props[i] : 0;
        token->prev = previous;
        if (previous != nullptr) previous->next = token;
        previous = token;
        ASSERT_TRUE(result.AddSemPtr(token));
        ASSERT_TRUE(result.AddRetPtr(token));
        offset += uint32_t(lengths[i]);
        byte += uint32_t(bytes);
    }
}

TEST(SegResultTest, InitCodesAndBufferRegistrations) {
    TextSegmentation prototype;
    prototype.addNewWordBuffer(0x10000, 1.0f);
    prototype.addNewWordBuffer(7, 2.0f);
    SegResultImp result;
    EXPECT_EQ(result.init(nullptr, 3, 2, 0, &prototype, true, nullptr), -1);
    EXPECT_EQ(result.init("abc", 0, 2, 0, &prototype, true, nullptr), -1);
    EXPECT_EQ(result.init("abc", 3, 5, 0, &prototype, true, nullptr), -2);
    EXPECT_EQ(result.init("\xF0\x9F", 0 + 2, 2, 0, &prototype, true, nullptr), 0);  // unit 0s
    ASSERT_EQ(result.init("abcdef", 6, 2, 0, &prototype, true, nullptr), 0);
    TokenizeContext* context = result.context();
    ASSERT_EQ(context->newWordBuffers.size(), 2u);
    EXPECT_EQ(context->getPropIdx(7), 1);
    ASSERT_TRUE(context->init(result.units(), result.normalised(), 6));
    const NewWordBuffer* warm = &context->newWordBuffers[0];
    const WordPosition* positions = warm->positions.data();
    // Later calls register the same buffers again and reuse them without growing.
    for (int call = 0; call < 3; ++call) {
        ASSERT_EQ(result.init("abcde", 5, 2, 0, &prototype, true, nullptr), 0);
        ASSERT_TRUE(result.context()->init(result.units(), result.normalised(), 5));
        EXPECT_EQ(result.context()->newWordBuffers.size(), 2u);
        EXPECT_LE(result.context()->newWordBuffers[0].capacity, 6u);
    }
    (void)warm;
    (void)positions;
    const std::u16string utf16 = u"Ab";
    ASSERT_EQ(result.init(reinterpret_cast<const char*>(utf16.data()), 4, 1, 0, &prototype, true,
                          nullptr),
              0);
    EXPECT_EQ(result.unitCount(), 2u);
    EXPECT_EQ(result.normalised()[0], 'a');
    EXPECT_EQ(std::string(result.bytes(), 4), std::string("A\0b\0", 4));
}

TEST(SegResultTest, PoolListsIteratorsAndTagNames) {
    SegResultImp result;
    const std::string text(300, 'x');
    ASSERT_EQ(result.init(text.data(), uint32_t(text.size()), 2, 0, nullptr, true, nullptr), 0);
    EXPECT_EQ(result.GetFirstToken(1), nullptr);
    EXPECT_EQ(result.Begin(1), result.End(1));
    MakeTokens(result, std::vector<int>(200, 1));
    EXPECT_EQ(result.poolEntries(), 2u);  // the 129th token starts a second entry
    int walked = 0;
    for (SegToken* token = result.GetFirstToken(1); token != nullptr; token = token->next) ++walked;
    EXPECT_EQ(walked, 200);
    EXPECT_EQ(result.GetLastToken(1)->offset, 199u);
    EXPECT_EQ(result.GetFirstToken(2), nullptr);
    EXPECT_EQ(result.GetLastToken(0), nullptr);
    int forward = 0;
    for (auto it = result.Begin(2); it != result.End(2); ++it) ++forward;
    EXPECT_EQ(forward, 200);
    // A later, shorter call reuses the head entry and keeps the second.
    ASSERT_EQ(result.init("ab", 2, 2, 0, nullptr, true, nullptr), 0);
    MakeTokens(result, {1});
    EXPECT_EQ(result.poolEntries(), 2u);
    auto it = result.Begin(1);
    EXPECT_EQ(it->offset, 0u);
    ++it;
    EXPECT_EQ(it, result.End(1));
    --it;
    EXPECT_EQ(&*it, result.GetFirstToken(1));
    --it;
    EXPECT_EQ(&*it, &SegResultImp::undefinedToken);
    EXPECT_TRUE(result.reset());
    EXPECT_EQ(result.GetFirstToken(1), nullptr);
    EXPECT_EQ(result.Begin(2), result.End(2));

    const PosTrans& trans = result.posTrans();
    const char* const names[] = {"a",  "b",   "c",  "d",  "e",  "f",  "g",  "h",  "i",  "j", "k",
                                 "l",  "m",   "n",  "nr", "ns", "nt", "nz", "o",  "p",  "q", "qb",
                                 "qc", "qd",  "qe", "qj", "ql", "qr", "qt", "qv", "qz", "r", "rr",
                                 "ry", "ryw", "s",  "t",  "u",  "v",  "w",  "x",  "y",  "z"};
    for (int id = 1; id <= 43; ++id) {
        EXPECT_EQ(trans.getPosId(names[id - 1]), id);
        EXPECT_EQ(trans.getPosName(id), names[id - 1]);
    }
    EXPECT_EQ(trans.getPosId("nn"), 0);
    EXPECT_STREQ(result.GetPosTagName(0), "g");
    EXPECT_STREQ(result.GetPosTagName(200), "g");
    EXPECT_STREQ(result.GetPosTagName(39), "v");
}

TEST(SegResultTest, DumpsAsGoldenRows) {
    const std::string header =
        "token\ttokenType\toffset\tcount\tposTag\tproperty\tsemanticTag\tusrValue\n";
    struct Case {
        std::string text;
        std::vector<int> lengths;
        std::vector<uint8_t> tags;
        std::vector<uint32_t> props;
        int format;
        std::string dump;
    } cases[] = {
        {"abc", {1, 1, 1}, {}, {}, 0, "a b c"},
        {"ab", {2}, {14}, {}, 2, header + "ab\tR_BASIC\t0\t2\tn\tNULL\tNULL\tNULL\n\n"},
        {"中国x",
         {2, 1},
         {16, 0},
         {0, 0x30},
         2,
         header + "中国\tR_BASIC\t0\t2\tns\tNULL\tNULL\tNULL\n"
                  "x\tR_BASIC\t2\t1\tg\tNR|LET\tNULL\tNULL\n\n"},
        {"中国x", {2, 1}, {16, 0}, {0, 0x30}, 1, "中国/ns \n\nx/g[| /NR /LET |] \n\n"},
    };
    for (const Case& c : cases) {
        SegResultImp result;
        ASSERT_EQ(result.init(c.text.data(), uint32_t(c.text.size()), 2, 0, nullptr, true, nullptr),
                  0);
        MakeTokens(result, c.lengths, c.tags, c.props);
        std::string dump;
        EXPECT_TRUE(result.ToString(1, c.format, dump));
        EXPECT_EQ(dump, c.dump) << c.text << " format " << c.format;
    }
    SegResultImp empty;
    std::string dump = "stale";
    empty.ToString(1, 0, dump);
    EXPECT_EQ(dump, "");
    empty.ToString(1, 2, dump);
    EXPECT_EQ(dump, "");
    SegToken untyped;
    std::string line;
    empty.tokenToLine(&untyped, line);
    EXPECT_EQ(line, "\tNULL\t0\t0\tg\tNULL\tNULL\tNULL\n");
    empty.tokenToStr(&untyped, 3, line, true);
    EXPECT_EQ(line, "");

    // Copies own their text.
    SegToken original;
    const char* bytes = "xyz";
    original.text = bytes;
    original.length = 3;
    original.offset = 4;
    SegToken copy(original);
    EXPECT_NE(copy.text, original.text);
    EXPECT_EQ(std::string(copy.text, copy.length), "xyz");
    EXPECT_EQ(copy.borrowed, 0);
    copy = copy;
    EXPECT_EQ(std::string(copy.text, copy.length), "xyz");
}

// ---------------------------------------------------------------------------------------------
// Part-of-speech tagger

class PosTaggerTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dict_.init((kBuild / "dict/core.dict").string())); }

    // Tags the words (given as UTF-8, one per entry) of one chunk; the tag names.
    std::vector<std::string> Tag(PosTagger& tagger, const std::vector<std::string>& words,
                                 bool utf16 = false) {
        std::string text;
        for (const auto& w : words) text += w;
        SegResultImp result;
        const std::u16string units = U16(text);
        const int code =
            utf16 ? result.init(reinterpret_cast<const char*>(units.data()),
                                uint32_t(units.size() * 2), 1, 0, nullptr, true, nullptr)
                  : result.init(text.data(), uint32_t(text.size()), 2, 0, nullptr, true, nullptr);
        EXPECT_EQ(code, 0);
        TokenizeContext& state = *result.context();
        EXPECT_TRUE(state.init(result.units(), result.normalised(), result.unitCount()));
        uint32_t at = 0;
        for (const auto& w : words) {
            const uint32_t n = uint32_t(U16(w).size());
            state.segmentResult.nodes[at].length = uint8_t(n);
            for (uint32_t k = 1; k < n; ++k) state.segmentResult.nodes[at + k].length = 0;
            at += n;
        }
        EXPECT_EQ(tagger.tag_pos(&result), 0);
        std::vector<std::string> tags;
        at = 0;
        for (const auto& w : words) {
            tags.push_back(result.GetPosTagName(state.segmentResult.nodes[at].posTag));
            at += uint32_t(U16(w).size());
        }
        return tags;
    }
    CoreDict dict_;
    ws_test::TempDir temp_;
};

TEST_F(PosTaggerTest, DictionaryFixedAndUnknownWords) {
    PosTagger tagger;
    ASSERT_EQ(tagger.init(&dict_, (kSources / "pos/tiny.hmm").c_str()), 0);
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> tags;
    } cases[] = {
        {{"中国"}, {"ns"}},                // start + dictionary emission
        {{"民"}, {"n"}},                   // unknown: the unknown table
        {{"的"}, {"v"}},                   // fixed: the fixed table (zz has no start score)
        {{"中"}, {"n"}},                   // n = -1 + 0.6 beats v = -1 + 0.4
        {{"中国", "中国"}, {"ns", "ns"}},  // no ns -> ns transition: first fall-back
        {{"中国", "半"}, {"ns", "n"}},     // no emission at all: second fall-back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tag(tagger, c.words), c.tags) << c.words[0];
        EXPECT_EQ(Tag(tagger, c.words, true), c.tags) << c.words[0] << " as UTF-16";
    }
}

TEST_F(PosTaggerTest, LongWordsAreLookedUpWhole) {
    // A word of 50 Han characters (150 bytes) known to the dictionary as a verb.
    std::string word;
    for (int i = 0; i < 50; ++i) word += "长";
    CoreDictWord entry;
    const std::string text = "v;chang2::v=1";
    entry.text = text.data();
    entry.textLength = uint16_t(text.size());
    char record[64];
    uint32_t size = 0;
    ASSERT_EQ(ValueParser().serialize(entry, record, sizeof record, &size), 0);
    DATDict dict;
    const std::u16string units = U16(word);
    ASSERT_GT(dict.add(reinterpret_cast<const uint16_t*>(units.data()), uint32_t(units.size()),
                       record, size),
              0);
    dict.setVersion("long words");
    const std::string path = (temp_.path() / "long.dict").string();
    ASSERT_EQ(dict.writeDict(path.c_str()), 0);
    CoreDict longWords;
    ASSERT_TRUE(longWords.init(path));
    PosTagger tagger;
    ASSERT_EQ(tagger.init(&longWords, (kSources / "pos/tiny.hmm").c_str()), 0);
    EXPECT_EQ(Tag(tagger, {word}), (std::vector<std::string>{"v"}));
    EXPECT_EQ(Tag(tagger, {word}, true), (std::vector<std::string>{"v"}));
}

TEST_F(PosTaggerTest, TiesFloorAndTheLastFallBack) {
    // Two tags a and zz, equal start scores: the lowest index wins; "zz" is no PosTrans name.
    PosTagger ties;
    ASSERT_EQ(ties.init(&dict_, temp_
                                    .Write("ties.hmm",
                                           "2\na 0\nzz 1\n0\n2\n0 -1\n1 -1\n2\n"
                                           "a 0\nzz 0\n0\n0\n")
                                    .c_str()),
              0);
    EXPECT_EQ(Tag(ties, {"民"}), (std::vector<std::string>{"a"}));
    // No transitions and no emissions: the start scores, then the last fall-back.
    PosTagger bare;
    ASSERT_EQ(
        bare.init(&dict_, temp_.Write("bare.hmm", "2\nzz 0\nb 1\n0\n1\n1 0\n0\n0\n0\n").c_str()),
        0);
    EXPECT_EQ(Tag(bare, {"民", "民"}), (std::vector<std::string>{"b", "b"}));
    // zz wins over b on a tie of start scores, and names outside PosTrans read "g".
    PosTagger unknownName;
    ASSERT_EQ(unknownName.init(
                  &dict_, temp_.Write("g.hmm", "2\nzz 0\nb 1\n0\n2\n0 0\n1 0\n0\n0\n0\n").c_str()),
              0);
    EXPECT_EQ(Tag(unknownName, {"民"}), (std::vector<std::string>{"g"}));
    // A name listed twice among the fixed emissions keeps its first score: b -1, not -5, beats
    // a -2.
    PosTagger twice;
    ASSERT_EQ(twice.init(&dict_, temp_
                                     .Write("twice.hmm",
                                            "2\na 0\nb 1\n0\n2\n0 0\n1 0\n0\n1\n的\n"
                                            "3\nb -1\na -2\nb -5\n")
                                     .c_str()),
              0);
    EXPECT_EQ(Tag(twice, {"的"}), (std::vector<std::string>{"b"}));
}

// Random models whose every transition score differs (so that no mix-up of the two tags of a
// transition can hide) against a search over every tag sequence. Scores are multiples of 1/8, so
// that every sum is exact in float, and no word lacks an emission, so that no fall-back applies.
TEST_F(PosTaggerTest, BestTagsMatchAnExhaustiveSearchOnRandomModels) {
    const char* const names[] = {"a", "b", "c", "d", "n", "v"};
    const std::u16string characters = u"甲乙丙丁戊己";
    std::mt19937 random(61);
    for (int round = 0; round < 30; ++round) {
        const int tags = int(2 + random() % 5);
        // Distinct transition scores from a shuffled range; start and emission scores at random.
        std::vector<float> trans;
        for (int k = 0; k < tags * tags; ++k) trans.push_back(float(k - tags * tags / 2) / 8);
        std::shuffle(trans.begin(), trans.end(), random);
        const auto score = [&random] { return float(int(random() % 33) - 16) / 8; };
        std::vector<float> start(static_cast<size_t>(tags)), unknown(static_cast<size_t>(tags));
        for (float& value : start) value = score();
        for (float& value : unknown) value = score();
        std::string model = std::to_string(tags) + "\n";
        for (int k = 0; k < tags; ++k)
            model += std::string(names[k]) + " " + std::to_string(k) + "\n";
        model += std::to_string(tags * tags) + "\n";
        for (int k = 0; k < tags * tags; ++k)
            model += std::to_string(k / tags) + " " + std::to_string(k % tags) + " " +
                     std::to_string(trans[size_t(k)]) + "\n";
        model += std::to_string(tags) + "\n";
        for (int k = 0; k < tags; ++k)
            model += std::to_string(k) + " " + std::to_string(start[size_t(k)]) + "\n";
        model += std::to_string(tags) + "\n";
        for (int k = 0; k < tags; ++k)
            model += std::string(names[k]) + " " + std::to_string(unknown[size_t(k)]) + "\n";
        model += "0\n0\n";
        // Dictionary words of one character, each with emissions for some of the tags; the last
        // character is unknown and takes the unknown emissions.
        std::vector<std::vector<float>> emissions;
        DATDict words;
        for (size_t c = 0; c + 1 < characters.size(); ++c) {
            std::vector<float> row(size_t(tags), PosTagger::kFloor);
            std::string props;
            for (int k = 0; k < tags; ++k) {
                if (k > 0 && random() % 2 == 0) continue;
                row[size_t(k)] = score();
                props += (props.empty() ? "" : "|") + std::string(names[k]) + "=" +
                         std::to_string(row[size_t(k)]);
            }
            emissions.push_back(row);
            CoreDictWord entry;
            const std::string text = "n;x::" + props;
            entry.text = text.data();
            entry.textLength = uint16_t(text.size());
            char record[256];
            uint32_t size = 0;
            ASSERT_EQ(ValueParser().serialize(entry, record, sizeof record, &size), 0);
            ASSERT_GT(words.add(reinterpret_cast<const uint16_t*>(&characters[c]), 1, record, size),
                      0);
        }
        emissions.push_back(unknown);
        words.setVersion("tagger words");
        const std::string dictPath = (temp_.path() / "tagger.dict").string();
        ASSERT_EQ(words.writeDict(dictPath.c_str()), 0);
        CoreDict dict;
        ASSERT_TRUE(dict.init(dictPath));
        PosTagger tagger;
        ASSERT_EQ(tagger.init(&dict, temp_.Write("random.hmm", model).c_str()), 0) << model;
        for (int sentence = 0; sentence < 10; ++sentence) {
            std::vector<size_t> picks(1 + random() % 5);
            std::vector<std::string> text;
            for (size_t& pick : picks) {
                pick = random() % characters.size();
                text.push_back(EncodeConverter::utf16ToUtf8(characters.substr(pick, 1)));
            }
            // Every tag sequence, scored in the tagger's order of sums.
            float best = PosTagger::kFloor;
            std::vector<std::vector<std::string>> bestTags;
            std::vector<int> sequence(picks.size(), 0);
            for (;;) {
                float total = 0;
                bool possible = true;
                for (size_t t = 0; t < picks.size(); ++t) {
                    const int k = sequence[t];
                    const float emission = emissions[picks[t]][size_t(k)];
                    possible = possible && emission != PosTagger::kFloor;
                    total = t == 0 ? start[size_t(k)] + emission
                                   : total + trans[size_t(sequence[t - 1] * tags + k)] + emission;
                }
                if (possible && total >= best) {
                    if (total > best) bestTags.clear();
                    best = total;
                    bestTags.emplace_back();
                    for (int k : sequence) bestTags.back().push_back(names[k]);
                }
                size_t t = 0;
                while (t < sequence.size() && ++sequence[t] == tags) sequence[t++] = 0;
                if (t == sequence.size()) break;
            }
            const std::vector<std::string> tagged = Tag(tagger, text);
            EXPECT_NE(std::find(bestTags.begin(), bestTags.end(), tagged), bestTags.end())
                << "round " << round << ": " << model;
        }
    }
}

TEST_F(PosTaggerTest, ModelsAreBoundedAndCutsRefused) {
    PosTagger tagger;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tagger.init(nullptr, (kSources / "pos/tiny.hmm").c_str()), -1);
    EXPECT_EQ(tagger.init(&dict_, "/nonexistent.hmm"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "dict null\nfile null\n");
    // Each with the byte and the field its refusal names.
    const struct {
        std::string model;
        std::string why;
    } bad[] = {
        {"0\n", "at byte 0: the tag count (1 to 1024) should be there"},  // no tags
        // index outside 0..N-1
        {"2\na 0\nb 2\n0\n0\n0\n0\n0\n",
         "at byte 8: the index of tag line 1 (below 2) should be there"},
        // transition index outside
        {"2\na 0\nb 1\n1\n0 5 1.0\n0\n0\n0\n0\n",
         "at byte 14: transition 0 (two tag indexes below 2 and a score) should be there"},
        // a name over 111 bytes
        {"1\n" + std::string(112, 'n') + " 0\n0\n0\n0\n0\n0\n",
         "at byte 2: the name of tag line 0 (a name of 1 to 111 bytes) should be there"},
        // cut short
        {"2\na 0\nb 1\n1\n",
         "at byte 12: the model ends before transition 0 (two tag indexes below 2 and a score)"},
        // a table too large to ask for
        {"99999\n", "at byte 0: the tag count (1 to 1024) should be there"},
        // a fixed word without its score, and an emission list that ends early
        {"1\na 0\n0\n0\n0\n0\n1\nw\n",
         "at byte 18: the model ends before the score of entry 0 of the fixed-word emissions"},
        {"1\na 0\n0\n0\n2\nw 1.0\n",
         "at byte 18: the model ends before entry 1 of the unknown-word emissions (a name of 1 to "
         "111 bytes)"},
    };
    for (const auto& [model, why] : bad) {
        const std::string path = temp_.Write("bad.hmm", model);
        testing::internal::CaptureStderr();
        EXPECT_EQ(tagger.init(&dict_, path.c_str()), -1) << model;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " has bad content " + why + "\n");
    }
    SegResultImp result;
    EXPECT_EQ(tagger.tag_pos(&result), -1);  // no model loaded

    const std::string good = ws_test::ReadFile(kSources / "pos/tiny.hmm");
    for (size_t length = 0; length < good.size(); ++length) {
        const std::string path = temp_.Write("cut.hmm", good.substr(0, length));
        testing::internal::CaptureStderr();
        const int code = tagger.init(&dict_, path.c_str());
        const std::string errors = testing::internal::GetCapturedStderr();
        // A cut loads only when what is left still parses as a whole model; else one line names
        // the file.
        if (code == 0) {
            EXPECT_EQ(tagger.tagCount(), 5);
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(errors.rfind("resource file " + path + " ", 0), 0u) << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        }
    }
}

// The eight-wide search for the best previous tag agrees with the plain loop: sums at the floor
// (absorbing), ties (the lowest index), rows all at the floor, at vector-width edges.
TEST(PosTaggerKernelTest, EightWideBestPreviousTagMatchesThePlainLoop) {
    std::mt19937 random(23);
    const float values[] = {PosTagger::kFloor, -1.0f, -2.5f, 0.0f, -0.0f, -3.0e38f, 1.5f};
    for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 43}) {
        const int padded = (n + 7) / 8 * 8;
        for (int round = 0; round < 200; ++round) {
            std::vector<float> previous(size_t(padded), PosTagger::kFloor);
            std::vector<float> into(size_t(padded), PosTagger::kFloor);
            for (int i = 0; i < n; ++i) {
                previous[size_t(i)] = values[random() % std::size(values)];
                into[size_t(i)] = values[random() % std::size(values)];
            }
            float plain = 0, wide = 0;
            const int expected = BestPreviousTag(previous.data(), into.data(), n, &plain);
            ASSERT_EQ(BestPreviousTagAvx2(previous.data(), into.data(), padded, &wide), expected)
                << n << " round " << round;
            ASSERT_EQ(std::memcmp(&plain, &wide, sizeof plain), 0) << n << " round " << round;
        }
    }
}

// The sweep over all target tags at once agrees with the plain loop for each target, on the same
// values (the floor, ties, signed zeros, sums that overflow), infinities and not-a-number too.
TEST(PosTaggerKernelTest, SweepOverAllTargetsMatchesThePlainLoopPerTarget) {
    std::mt19937 random(29);
    const float values[] = {PosTagger::kFloor,
                            -1.0f,
                            -2.5f,
                            0.0f,
                            -0.0f,
                            -3.0e38f,
                            1.5f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (int n : {1, 7, 8, 9, 17, 43}) {
        const int padded = (n + 7) / 8 * 8;
        for (int round = 0; round < 100; ++round) {
            // Finite values only in half the rounds, as the tagger uses the sweep.
            const size_t kinds = round % 2 == 0 ? 7 : std::size(values);
            std::vector<float> previous(static_cast<size_t>(n));
            std::vector<float> bySource(size_t(n) * size_t(padded), PosTagger::kFloor);
            for (int i = 0; i < n; ++i) {
                previous[size_t(i)] = values[random() % kinds];
                for (int j = 0; j < n; ++j)
                    bySource[size_t(i) * size_t(padded) + size_t(j)] = values[random() % kinds];
            }
            std::vector<float> best(static_cast<size_t>(padded));
            std::vector<int> index(static_cast<size_t>(padded));
            BestPreviousTagsAvx2(previous.data(), n, bySource.data(), padded, best.data(),
                                 index.data());
            for (int j = 0; j < n; ++j) {
                std::vector<float> into(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    into[size_t(i)] = bySource[size_t(i) * size_t(padded) + size_t(j)];
                float plain = 0;
                const int expected = BestPreviousTag(previous.data(), into.data(), n, &plain);
                ASSERT_EQ(index[size_t(j)], expected) << n << " round " << round << " tag " << j;
                ASSERT_EQ(std::memcmp(&plain, &best[size_t(j)], sizeof plain), 0)
                    << n << " round " << round << " tag " << j;
            }
        }
    }
}

}  // namespace
}  // namespace ws

// The segmenter end to end: a factory over a tool-made segmenter directory, its tokenizer, and the
// tokens of whole texts, in dictionary mode and in CRF lattice mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/utf8_codec.h"
#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/recognizer.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace {

namespace fs = std::filesystem;
using ws::SegResult;
using ws::SegToken;
using ws::VexTokenizer;

const fs::path kDirs = fs::path(kelpie_test::BinaryDir()) / "tests/ws/dirs";
const char kConfigName[] = "VexTokenizer_example.conf";

std::string ConfigPath(const fs::path& dir) { return (dir / kConfigName).string(); }

// One line per call: "text/pos" per token, with the type names of recognised words.
std::string Dump(SegResult* result) {
    std::string out;
    for (SegToken* token = result->GetFirstToken(1); token != nullptr; token = token->next) {
        if (!out.empty()) out += ' ';
        out += std::string(token->text, token->length) + "/" + result->GetPosTagName(token->posTag);
        if (token->property != 0) {
            std::vector<std::string> names;
            ws::getNewWordTypeString(token->property, names);
            std::string joined;
            for (const std::string& name : names) joined += (joined.empty() ? "" : "|") + name;
            out += "[" + joined + "]";
        }
    }
    return out;
}

// A dictionary, a factory and its tokenizer over one segmenter directory.
class Segmenter {
  public:
    explicit Segmenter(const fs::path& dir) {
        dictOk = dict.init((dir / "lorvane.dict").string());
        factoryOk = factory.Init(ConfigPath(dir).c_str(), &dict);
        tokenizer = factory.GetVexTokenizer("MARLOW_CHN");
        if (tokenizer != nullptr) result = tokenizer->CreateSegResult();
    }
    ~Segmenter() {
        if (tokenizer != nullptr) tokenizer->ReleaseSegResult(result);
    }
    Segmenter(const Segmenter&) = delete;
    Segmenter& operator=(const Segmenter&) = delete;

    int Run(const std::string& text, void* context = nullptr) {
        return tokenizer->Segment(text.data(), uint32_t(text.size()), ws::kEncodingUtf8, 0x20000,
                                  context, result);
    }
    std::string Tokens(const std::string& text, void* context = nullptr) {
        const int code = Run(text, context);
        return code == 0 ? Dump(result) : "code " + std::to_string(code);
    }

    ws::CoreDict dict;
    ws::VexTokenizerFactory factory;
    VexTokenizer* tokenizer = nullptr;
    SegResult* result = nullptr;
    bool dictOk = false;
    bool factoryOk = false;
};

struct Row {
    const char* text;
    const char* dump;
};

class DirectoryTest : public testing::TestWithParam<const char*> {};

// ---------------------------------------------------------------------------------------------
// Start-up

TEST_P(DirectoryTest, StartsFromToolMadeFiles) {
    Segmenter segmenter(kDirs / GetParam());
    EXPECT_TRUE(segmenter.dictOk);
    EXPECT_TRUE(segmenter.factoryOk);
    ASSERT_NE(segmenter.tokenizer, nullptr);
    // Every name gives the one tokenizer.
    EXPECT_EQ(segmenter.factory.GetVexTokenizer(""), segmenter.tokenizer);
    EXPECT_EQ(segmenter.factory.GetVexTokenizer("OTHER"), segmenter.tokenizer);
    EXPECT_EQ(static_cast<ws::VexTokenizerImp*>(segmenter.tokenizer)->usesCrf(),
              std::string(GetParam()) == "crf");
}

TEST_P(DirectoryTest, SegmentCodes) {
    Segmenter segmenter(kDirs / GetParam());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    VexTokenizer& tokenizer = *segmenter.tokenizer;
    SegResult* result = segmenter.result;
    EXPECT_EQ(tokenizer.Segment("中国", 6, ws::kEncodingUtf8, 0, nullptr), -2);
    EXPECT_EQ(tokenizer.Segment(nullptr, 6, ws::kEncodingUtf8, 0, result), -2);
    for (int encoding : {0, 4, -1}) {
        EXPECT_EQ(tokenizer.Segment("中国", 6, ws::EnumEncodingSupported(encoding), 0, result), -3)
            << encoding;
    }
    ASSERT_EQ(tokenizer.Segment("中国", 6, ws::kEncodingUtf8, 0, result), 0);
    EXPECT_NE(result->GetFirstToken(1), nullptr);
    EXPECT_EQ(tokenizer.Segment("中国", 0, ws::kEncodingUtf8, 0, result), 0);
    EXPECT_EQ(result->GetFirstToken(1), nullptr);
    // Encoding 3 is UTF-8 too, and UTF-16 counts bytes.
    EXPECT_EQ(tokenizer.Segment("中国", 6, ws::kEncodingUtf8Other, 0, result), 0);
    EXPECT_EQ(Dump(result), "中国/ns");
    const std::u16string units = u"中国";
    ASSERT_EQ(tokenizer.Segment(reinterpret_cast<const char*>(units.data()), 4, ws::kEncodingUtf16,
                                0, result),
              0);
    const SegToken* token = result->GetFirstToken(1);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->length, 4);
    EXPECT_EQ(token->count, 2u);
    EXPECT_EQ(token->next, nullptr);
}

// Both directories give the same words wherever the lattice has no choice to make; only the
// lattice attaches the recognisers' types.
TEST_P(DirectoryTest, TokensOfTexts) {
    Segmenter segmenter(kDirs / GetParam());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    const bool crf = std::string(GetParam()) == "crf";
    const Row rows[] = {
        {"中国", "中国/ns"},
        {"中国人", "中国人/n"},
        {"北京大学", "北京大学/ns"},
        {"你好，世界。", "你好/v ，/n 世界/n 。/n"},
        // A recognised number longer than the dictionary's "12" is one word.
        {"12345", crf ? "12345/n[NUM]" : "12345/n"},
        {"魑", "魑/n"},
        {"abc中国", crf ? "abc/n[LET] 中国/ns" : "abc/n 中国/ns"},
        // A recognised word with a dictionary word's span takes the recognised type.
        {"12", crf ? "12/n[NUM]" : "12/n"},
        {"一二三", crf ? "一二三/n[CH_NUM]" : "一二三/n"},
        // A character beyond U+FFFF is a word of its own, an unknown one as 魑 is.
        {"中\xF0\xA0\x80\x80国", "中/n \xF0\xA0\x80\x80/n 国/n"},
        {"\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80/n"},
        {"中国\xF0\xAA\x9A\xA5\xF0\xA0\x80\x80", "中国/ns \xF0\xAA\x9A\xA5/n \xF0\xA0\x80\x80/n"},
        {"12\xF0\x9F\x98\x80"
         "ab",
         crf ? "12/n[NUM] \xF0\x9F\x98\x80/n ab/n[LET]" : "12/n \xF0\x9F\x98\x80/n ab/n"},
        // Bytes of a cut-off or broken sequence are words of a byte each.
        {"中\xF0\xAA\x9A国", "中/n \xF0/n \xAA/n \x9A/n 国/n"},
        {"中\xF0\xAA\x9A", "中/n \xF0/n \xAA/n \x9A/n"},
        {"\xED\xA0\x80\xED\xB0\x80", "\xED/n \xA0/n \x80/n \xED/n \xB0/n \x80/n"},
    };
    for (const Row& row : rows) EXPECT_EQ(segmenter.Tokens(row.text), row.dump) << row.text;
}

TEST_P(DirectoryTest, UserDictionaryThroughTheContext) {
    Segmenter segmenter(kDirs / GetParam());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    ws::DATDict user;
    const std::u16string word = u"人民的";
    const std::string record = "n;ren2 min2 de5::n=1";
    ASSERT_GT(user.add(reinterpret_cast<const uint16_t*>(word.data()), 3, record.data(),
                       uint32_t(record.size() + 1)),
              0);
    EXPECT_EQ(segmenter.Tokens("人民的"), "人民/n 的/v");
    EXPECT_EQ(segmenter.Tokens("人民的", &user), "人民的/n");
}

// Whatever the words around it, and wherever a chunk is cut, a character beyond U+FFFF stays in
// one token: every token is whole UTF-8 and the tokens give back the text. The user dictionary
// holds words over such a character, and one whose last unit is the first half of one.
TEST_P(DirectoryTest, NoTokenPartsACharacterBeyondTheBmp) {
    Segmenter segmenter(kDirs / GetParam());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    ws::DATDict user;
    const std::string record = "n;x1::n=1";
    for (const std::u16string& word : {u"\U00020000国", u"国人", u"中\xD840"}) {
        ASSERT_GT(user.add(ws_test::Units(word), uint32_t(word.size()), record.data(),
                           uint32_t(record.size() + 1)),
                  0);
    }
    std::string chunked;  // the pair sits where the first chunk would be cut
    for (int i = 0; i < 1023; ++i) chunked += "魑";
    chunked += "\xF0\xA0\x80\x80魑";
    const std::string texts[] = {
        "\xF0\xA0\x80\x80国人",
        "中\xF0\xA0\x80\x80",
        "中\xF0\xA0\x80\x80国人",
        "\xF0\xA0\x80\x80\xF0\xAA\x9A\xA5国",
        chunked,
    };
    for (const std::string& text : texts) {
        for (void* context : {static_cast<void*>(nullptr), static_cast<void*>(&user)}) {
            ASSERT_EQ(segmenter.Run(text, context), 0) << text;
            std::string joined;
            for (SegToken* token = segmenter.result->GetFirstToken(1); token != nullptr;
                 token = token->next) {
                const std::string piece(token->text, token->length);
                EXPECT_TRUE(IsStrictUtf8(piece)) << text.substr(0, 60) << " at " << token->offset;
                joined += piece;
            }
            EXPECT_EQ(joined, text);
        }
    }
}

// 3000 units without a delimiter: chunks of 1024, 1024 and 952 units whose tokens chain on.
TEST_P(DirectoryTest, LongTextIsCutIntoChunksThatChainOn) {
    Segmenter segmenter(kDirs / GetParam());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "魑";
    ASSERT_EQ(segmenter.Run(text), 0);
    auto* imp = static_cast<ws::SegResultImp*>(segmenter.result);
    const std::vector<SegToken*>& tokens = imp->list(1);
    ASSERT_EQ(tokens.size(), 3000u);
    for (size_t i = 0; i < tokens.size(); ++i) {
        ASSERT_EQ(tokens[i]->offset, i);
        ASSERT_EQ(tokens[i]->prev, i == 0 ? nullptr : tokens[i - 1]);
        ASSERT_EQ(tokens[i]->text, imp->bytes() + 3 * i);
        ASSERT_EQ(tokens[i]->tokenType & ws::kTokenBasic, ws::kTokenBasic);
    }
    std::vector<ws::CHUNK_T> chunks;
    const auto* tokenizer = static_cast<ws::VexTokenizerImp*>(segmenter.tokenizer);
    ASSERT_EQ(tokenizer->chunker()->getChunks(imp->units(), 3000, chunks), 3);
    EXPECT_EQ(chunks[0].length, 1024);
    EXPECT_EQ(chunks[1].length, 1024);
    EXPECT_EQ(chunks[2].length, 952);
    EXPECT_EQ(chunks[2].text, imp->units() + 2048);
}

INSTANTIATE_TEST_SUITE_P(Dirs, DirectoryTest, testing::Values("dict", "crf"));

// ---------------------------------------------------------------------------------------------
// Chunker

std::vector<std::string> Chunks(const std::u16string& text, uint32_t size) {
    ws::Chunker chunker(size);
    EXPECT_TRUE(chunker.init());
    std::vector<ws::CHUNK_T> chunks;
    chunker.getChunks(reinterpret_cast<const uint16_t*>(text.data()), uint32_t(text.size()),
                      chunks);
    std::vector<std::string> out;
    for (const ws::CHUNK_T& chunk : chunks) {
        std::u16string piece(reinterpret_cast<const char16_t*>(chunk.text), size_t(chunk.length));
        out.push_back(ws::EncodeConverter::utf16ToUtf8(piece));
    }
    return out;
}

TEST(ChunkerTest, HardDelimitersEndChunksAndSoftOnesCutLongOnes) {
    using V = std::vector<std::string>;
    struct Case {
        std::u16string text;
        uint32_t size;
        V chunks;
    } cases[] = {
        {u"", 3, {}},
        {u"a", 3, {"a"}},
        // A chunk may reach S + 1 units.
        {u"abc,", 3, {"abc,"}},
        {u"abcd,", 3, {"abc", "d,"}},
        {u"abcd", 3, {"abcd"}},
        {u"abcde", 3, {"abc", "de"}},
        // The cut falls after the last soft delimiter that leaves a chunk of at most S units.
        {u"a b cd", 3, {"a ", "b cd"}},
        {u"ab cdef", 4, {"ab ", "cdef"}},
        // The ASCII comma, the full stop, the double quote and the line feed end chunks.
        {u"a,b\u3002c\"d\ne", 100, {"a,", "b\u3002", "c\"", "d\n", "e"}},
        // The full-width comma is only a place to cut.
        {u"a\uFF0Cb", 100, {"a\uFF0Cb"}},
        {u"ab\uFF0Ccd", 3, {"ab\uFF0C", "cd"}},
        {u"a,", 100, {"a,"}},
        // The first unit of a chunk never ends it.
        {u",,a", 100, {",,", "a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Chunks(c.text, c.size), c.chunks) << ws::EncodeConverter::utf16ToUtf8(c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// Factory

class FactoryTest : public testing::Test {
  protected:
    // A copy of the dictionary-mode directory whose configuration is `config`.
    fs::path Directory(const std::string& name, const std::string& config) {
        const fs::path dir = temp_.path() / name;
        fs::create_directories(dir);
        for (const char* file : {"rules.dfa", "pos.hmm"})
            fs::copy_file(kDirs / "dict" / file, dir / file);
        for (const char* file : {"crf.model", "punc.table"})
            fs::copy_file(kDirs / "crf" / file, dir / file);
        std::ofstream(dir / kConfigName) << config;
        return dir;
    }
    void SetUp() override { ASSERT_TRUE(dict_.init((kDirs / "dict/lorvane.dict").string())); }

    ws_test::TempDir temp_;
    ws::CoreDict dict_;
};

const char kGood[] =
    "ENABLE_DFA_RECOGNIZER = true\nDFA_RULE_FILE = $data_dir/rules.dfa\n"
    "POS_HMM_FILE = $data_dir/pos.hmm\n";

TEST_F(FactoryTest, SetUpMessagesOfMissingOrBrokenFiles) {
    const auto posBytes = fs::file_size(kDirs / "dict" / "pos.hmm");
    const std::string crf =
        "ENABLE_CRF = true\nCRF_MODEL_DICT = $data_dir/crf.model\n"
        "PUNC_TIME_ALNUM_DICT = $data_dir/punc.table\n";
    // `file` is the file that the line on standard error names (the configuration when empty),
    // and `why` what it says of it.
    struct Case {
        const char* name;
        std::string config;
        const char* out;
        const char* file;
        std::string why;
    } cases[] = {
        {"no_dfa", "ENABLE_DFA_RECOGNIZER = true\nPOS_HMM_FILE = $data_dir/pos.hmm\n",
         "init DFA fail!\n", "", "has no line of DFA_RULE_FILE"},
        {"no_pos", "ENABLE_DFA_RECOGNIZER = true\nDFA_RULE_FILE = $data_dir/rules.dfa\n",
         "file null\ninit poser fail\n", "", "has no line of POS_HMM_FILE"},
        {"bad_pos", std::string(kGood) + "POS_HMM_FILE = $data_dir/rules.dfa\n",
         "init poser fail\n", "rules.dfa",
         "has bad content at byte 0: the tag count (1 to 1024) should be there"},
        {"no_model", std::string(kGood) + "ENABLE_CRF = true\n", "init  mpmodel err\n", "",
         "has no line of CRF_MODEL_DICT"},
        {"bad_model", std::string(kGood) + crf + "CRF_MODEL_DICT = $data_dir/pos.hmm\n",
         "init  mpmodel err\n", "pos.hmm",
         "has bad content at byte 0: the header needs 10776 bytes, " + std::to_string(posBytes) +
             " remain"},
        {"no_table", std::string(kGood) + crf + "PUNC_TIME_ALNUM_DICT = \n", "init mpscore err\n",
         "", "names no file in its line of PUNC_TIME_ALNUM_DICT"},
        {"bad_table", std::string(kGood) + crf + "PUNC_TIME_ALNUM_DICT = $data_dir/pos.hmm\n",
         "init mpscore err\n", "pos.hmm", "has " + std::to_string(posBytes) + " bytes, not 131072"},
        // Without the DFA switch the number recogniser needs no file.
        {"numbers", "POS_HMM_FILE = $data_dir/pos.hmm\n", "", "", ""},
        {"crf", std::string(kGood) + crf, "", "", ""},
    };
    for (const Case& c : cases) {
        const fs::path dir = Directory(c.name, c.config);
        ws::VexTokenizerFactory factory;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The factory succeeds even when its tokenizer does not: the host learns it from a null.
        EXPECT_TRUE(factory.Init(ConfigPath(dir).c_str(), &dict_)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
        const std::string named = *c.file == '\0' ? ConfigPath(dir) : (dir / c.file).string();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.why.empty() ? "" : "resource file " + named + " " + c.why + "\n")
            << c.name;
        EXPECT_EQ(factory.GetVexTokenizer("MARLOW_CHN") == nullptr, *c.out != '\0') << c.name;
    }
}

// The configuration as editors save it segments as the plain one does: a byte-order mark before
// the first line, whatever it is, CR or mixed line ends, no last line end, and an include found
// beside the configuration while the working directory holds a decoy that turns the DFA off.
TEST_F(FactoryTest, EverySavedFormOfTheConfigurationSegmentsAlike) {
    const std::string kBom = "\xEF\xBB\xBF";
    const std::string dfa = "ENABLE_DFA_RECOGNIZER = true";
    const std::string rules = "DFA_RULE_FILE = $data_dir/rules.dfa";
    const std::string pos = "POS_HMM_FILE = $data_dir/pos.hmm";
    const auto tokens = [&](const std::string& name, const std::string& config) {
        const fs::path dir = Directory(name, config);
        std::ofstream(dir / "switches.conf") << dfa << "\n";
        ws::VexTokenizerFactory factory;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        factory.Init(ConfigPath(dir).c_str(), &dict_);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        VexTokenizer* tokenizer = factory.GetVexTokenizer("MARLOW_CHN");
        if (tokenizer == nullptr) return "no tokenizer: " + out + err;
        SegResult* result = tokenizer->CreateSegResult();
        const std::string text = "2024年iPhone15";
        const int code = tokenizer->Segment(text.data(), uint32_t(text.size()), ws::kEncodingUtf8,
                                            0x20000, nullptr, result);
        const std::string dump = code == 0 ? Dump(result) : "code " + std::to_string(code);
        tokenizer->ReleaseSegResult(result);
        return out + err + dump;
    };
    const std::string plain = tokens("plain", dfa + "\n" + rules + "\n" + pos + "\n");
    // The DFA parts letters from digits; without it they stay one word.
    EXPECT_EQ(plain, "2024/n 年/n iPhone/n 15/n");
    EXPECT_EQ(tokens("off", rules + "\n" + pos + "\n"), "2024/n 年/n iPhone15/n");
    const fs::path previous = fs::current_path();
    fs::current_path(temp_.path());
    std::ofstream(temp_.path() / "switches.conf") << "ENABLE_DFA_RECOGNIZER = false\n";
    const struct {
        const char* name;
        std::string config;
    } forms[] = {
        {"bom_key", kBom + dfa + "\n" + rules + "\n" + pos + "\n"},
        {"bom_rules", kBom + rules + "\n" + dfa + "\n" + pos + "\n"},
        {"include", "#include \"switches.conf\"\n" + rules + "\n" + pos + "\n"},
        {"bom_include", kBom + "#include \"switches.conf\"\n" + rules + "\n" + pos + "\n"},
        {"cr_only", dfa + "\r" + rules + "\r" + pos + "\r"},
        {"crlf_lone_cr", dfa + "\r\n" + rules + "\r" + pos + "\r\n"},
        {"no_last_line_end", dfa + "\n" + rules + "\n" + pos},
        {"mixed", kBom + rules + "\r" + dfa + "\r\n\n" + pos + "\r"},
    };
    for (const auto& form : forms) EXPECT_EQ(tokens(form.name, form.config), plain) << form.name;
    fs::current_path(previous);
}

TEST_F(FactoryTest, AFailedConfigurationCanBeRetriedAndASecondInitKeepsTheFirst) {
    const fs::path good = Directory("good", kGood);
    ws::VexTokenizerFactory factory;
    EXPECT_EQ(factory.GetVexTokenizer("MARLOW_CHN"), nullptr);
    EXPECT_FALSE(factory.Init((temp_.path() / "missing" / kConfigName).c_str(), &dict_));
    EXPECT_EQ(factory.GetVexTokenizer("MARLOW_CHN"), nullptr);
    ASSERT_TRUE(factory.Init(ConfigPath(good).c_str(), &dict_));
    VexTokenizer* first = factory.GetVexTokenizer("MARLOW_CHN");
    ASSERT_NE(first, nullptr);
    const fs::path other = Directory("other", std::string(kGood) + "ENABLE_CRF = true\n");
    EXPECT_TRUE(factory.Init(ConfigPath(other).c_str(), &dict_));
    EXPECT_EQ(factory.GetVexTokenizer("MARLOW_CHN"), first);
    // An empty configuration directory is refused, and the parser lock is free afterwards.
    ws::VexTokenizerFactory root;
    EXPECT_FALSE(root.Init("/VexTokenizer_example.conf", &dict_));
    ws::VexTokenizerFactory later;
    EXPECT_TRUE(later.Init(ConfigPath(good).c_str(), &dict_));
    EXPECT_NE(later.GetVexTokenizer("x"), nullptr);
}

TEST_F(FactoryTest, DataDirComesFromTheConfigurationDirectoryOrDataDir) {
    const fs::path dir = Directory("here", "DFA_RULE_FILE = $data_dir/rules.dfa\n");
    ws::VexTokenizerFactoryImpl impl;
    ASSERT_TRUE(impl.LoadConfig(ConfigPath(dir).c_str()));
    EXPECT_EQ(impl.config().getString("DFA_RULE_FILE", ""), dir.string() + "/rules.dfa");
    // "DATA_DIR" wins, with the file's own variables substituted; a "$data_dir" of the file
    // is replaced.
    const fs::path set = Directory(
        "set", "$root = /opt\nDATA_DIR = $root/ws\n$data_dir = /ignored\nX = $data_dir/x.dat\n");
    ws::VexTokenizerFactoryImpl other;
    ASSERT_TRUE(other.LoadConfig(ConfigPath(set).c_str()));
    EXPECT_EQ(other.config().getString("X", ""), "/opt/ws/x.dat");
    // The directory is the one that holds the file, whatever its name and the names above it.
    const fs::path renamed = dir / "renamed.conf";
    fs::copy_file(dir / kConfigName, renamed);
    const fs::path nested = Directory(std::string(kConfigName) + ".d/res", kGood);
    for (const fs::path& path : {renamed, nested / kConfigName}) {
        ws::VexTokenizerFactoryImpl loaded;
        ASSERT_TRUE(loaded.LoadConfig(path.c_str())) << path;
        EXPECT_EQ(loaded.config().getString("DFA_RULE_FILE", ""),
                  (path.parent_path() / "rules.dfa").string());
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lattice

// The words of the last call, joined by "|".
std::string Words(SegResult* result) {
    std::string out;
    for (SegToken* token = result->GetFirstToken(1); token != nullptr; token = token->next)
        out += (out.empty() ? "" : "|") + std::string(token->text, token->length);
    return out;
}

// The best segmentation of a text into the given candidate words by the CRF path score, found by
// trying every segmentation: the sum of the local scores of each unit's tag (S for a one-unit
// word, else B, I..., E) and of the transitions between consecutive tags.
class BruteForce {
  public:
    explicit BruteForce(const fs::path& dir) {
        loaded_ = model_.LoadModel((dir / "crf.model").c_str()) == 0 &&
                  model_.LoadTagIdFile("b:0;e:1;i:2;s:3") == 0 &&
                  score_.Init((dir / "punc.table").c_str(), &model_) == 0;
    }
    bool loaded() const { return loaded_; }

    // Every segmentation with the best score, as words joined by "|". `words` lists the candidates
    // as (start, length) over the text's units.
    std::vector<std::string> Best(const std::u16string& text,
                                  const std::vector<std::pair<int, int>>& words) {
        const int n = int(text.size());
        const auto* units = reinterpret_cast<const uint16_t*>(text.data());
        ws::WordSegmentInput input;
        input.Init(units, n);
        input.cache.Init(&model_, model_.contextCount(), units, n, true);
        local_.assign(size_t(n), std::vector<double>(4));
        for (int p = 0; p < n; ++p) {
            vex_crf::LatticeNode nodes[4];
            for (int t = 0; t < 4; ++t) nodes[t].tag = int16_t(t);
            score_.GetStateFeatureScore(&input, p, nodes, 4, &model_);
            for (int t = 0; t < 4; ++t) local_[size_t(p)][size_t(t)] = nodes[t].localScore;
        }
        best_ = -1e300;
        std::vector<int> cuts;
        Walk(0, n, words, cuts);
        std::vector<std::string> best;
        for (const std::vector<int>& ends : bestCuts_) {
            std::string out;
            int start = 0;
            for (int end : ends) {
                out += (out.empty() ? "" : "|") + ws::EncodeConverter::utf16ToUtf8(text.substr(
                                                      size_t(start), size_t(end - start)));
                start = end;
            }
            best.push_back(out);
        }
        return best;
    }

  private:
    static constexpr int kB = 0, kE = 1, kI = 2, kS = 3;

    void Walk(int at, int n, const std::vector<std::pair<int, int>>& words,
              std::vector<int>& cuts) {
        if (at == n) {
            std::vector<int> tags;
            int start = 0;
            for (int end : cuts) {
                for (int p = start; p < end; ++p)
                    tags.push_back(end - start == 1 ? kS
                                   : p == start     ? kB
                                   : p == end - 1   ? kE
                                                    : kI);
                start = end;
            }
            double total = 0;
            for (size_t p = 0; p < tags.size(); ++p) {
                total += local_[p][size_t(tags[p])];
                if (p > 0) total += model_.GetTransitionProb(tags[p - 1], tags[p]);
            }
            if (total > best_) {
                best_ = total;
                bestCuts_.clear();
            }
            if (total == best_) bestCuts_.push_back(cuts);
            return;
        }
        for (const auto& [start, length] : words) {
            if (start != at) continue;
            cuts.push_back(at + length);
            Walk(at + length, n, words, cuts);
            cuts.pop_back();
        }
    }

    vex_crf::CrfModel model_;
    ws::CrfWordSegmentFeatureScore score_;
    bool loaded_ = false;
    std::vector<std::vector<double>> local_;
    double best_ = 0;
    std::vector<std::vector<int>> bestCuts_;
};

TEST(LatticeTest, RegionsFollowTheBestCrfPath) {
    Segmenter segmenter(kDirs / "crf");
    ASSERT_NE(segmenter.tokenizer, nullptr);
    BruteForce reference(kDirs / "crf");
    ASSERT_TRUE(reference.loaded());
    struct Case {
        std::u16string text;
        std::vector<std::pair<int, int>> words;
        const char* tieBreak;  // the lattice's pick among equal best paths, or null
    } cases[] = {
        // AB and BC are words, ABC is not; 人 is a one-unit word, so it is offered once.
        {u"国人民", {{0, 2}, {0, 1}, {1, 2}, {1, 1}, {2, 1}}, nullptr},
        // A chain of overlapping words.
        {u"你好世界", {{0, 2}, {0, 1}, {1, 2}, {1, 1}, {2, 2}, {2, 1}, {3, 1}}, nullptr},
        // A recognised number overlapping a dictionary word. The model scores 一二三|人 and
        // 一二|三|人 alike: the number, offered first (at 一), keeps node (3, S).
        {u"一二三人", {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 2}, {2, 1}, {3, 1}}, "一二三|人"},
    };
    for (const Case& c : cases) {
        const std::string text = ws::EncodeConverter::utf16ToUtf8(c.text);
        ASSERT_EQ(segmenter.Run(text), 0) << text;
        const std::vector<std::string> best = reference.Best(c.text, c.words);
        EXPECT_EQ(best.size(), c.tieBreak == nullptr ? 1u : 2u) << text;
        EXPECT_NE(std::find(best.begin(), best.end(), Words(segmenter.result)), best.end())
            << text << ": " << Words(segmenter.result);
        if (c.tieBreak != nullptr) {
            EXPECT_EQ(Words(segmenter.result), c.tieBreak);
        }
    }
}

TEST(LatticeTest, MergePassGivesBackASplitDictionaryWordOutsideTheLastGroup) {
    Segmenter segmenter(kDirs / "crf");
    ASSERT_NE(segmenter.tokenizer, nullptr);
    BruteForce reference(kDirs / "crf");
    // The best path splits 世界; at the chunk's end that stays, before 人民 it is merged.
    const std::vector<std::pair<int, int>> words = {{0, 2}, {0, 1}, {1, 2}, {1, 1},
                                                    {2, 2}, {2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(reference.Best(u"你好世界人民", words), std::vector<std::string>{"你好|世|界|人民"});
    ASSERT_EQ(segmenter.Run("你好世界人民"), 0);
    EXPECT_EQ(Words(segmenter.result), "你好|世界|人民");
    EXPECT_EQ(segmenter.result->GetFirstToken(1)->next->property, 0u);
    ASSERT_EQ(segmenter.Run("你好世界"), 0);
    EXPECT_EQ(Words(segmenter.result), "你好|世|界");
}

TEST(LatticeTest, ForcedRegionsComputeNoLocalScore) {
    Segmenter segmenter(kDirs / "crf");
    ASSERT_NE(segmenter.tokenizer, nullptr);
    auto* result = static_cast<ws::SegResultImp*>(segmenter.result);
    for (const char* text : {"中国人", "人民", "中国，人民"}) {
        ASSERT_EQ(segmenter.Run(text), 0);
        EXPECT_EQ(result->context()->latticeContext()->lattice.lastScoredPosition, -1) << text;
    }
    EXPECT_EQ(Words(segmenter.result), "中国|，|人民");
    ASSERT_EQ(segmenter.Run("国人民"), 0);
    EXPECT_EQ(result->context()->latticeContext()->lattice.lastScoredPosition, 2);
}

// Without a recogniser of letters and digits, runs of them meet the dictionary alone.
TEST(LatticeTest, DictionaryWordsNeverEndOrStartInsideALetterOrDigitRun) {
    ws_test::TempDir temp;
    for (const char* file : {"lorvane.dict", "pos.hmm", "crf.model", "punc.table"})
        fs::copy_file(kDirs / "crf" / file, temp.path() / file);
    const fs::path dfa = fs::path(kelpie_test::BinaryDir()) / "tests/ws/dfa/chnum_only.dfa";
    temp.Write(kConfigName,
               "ENABLE_DFA_RECOGNIZER = true\nENABLE_CRF = true\n"
               "DFA_RULE_FILE = " +
                   dfa.string() +
                   "\n"
                   "POS_HMM_FILE = $data_dir/pos.hmm\n"
                   "CRF_MODEL_DICT = $data_dir/crf.model\n"
                   "PUNC_TIME_ALNUM_DICT = $data_dir/punc.table\n");
    Segmenter segmenter(temp.path());
    ASSERT_NE(segmenter.tokenizer, nullptr);
    BruteForce reference(temp.path());
    const Row rows[] = {
        // "qa" would end between two letters, "ab" would start inside the run.
        {"qab", "q|a|b"},
        // "23" would end before ".5"; "3." starts inside the digit run.
        {"23.5", "2|3|.|5"},
        // The longest word covers the stretch alone.
        {"ab", "ab"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(segmenter.Run(row.text), 0) << row.text;
        EXPECT_EQ(Words(segmenter.result), row.dump) << row.text;
    }
    // Before a '.' that ends the chunk "23" is a candidate.
    ASSERT_EQ(segmenter.Run("23."), 0);
    EXPECT_EQ(reference.Best(u"23.", {{0, 2}, {0, 1}, {1, 1}, {2, 1}}),
              std::vector<std::string>{Words(segmenter.result)});
}

// ---------------------------------------------------------------------------------------------
// Lattice against an exhaustive reference on seeded random models, dictionaries and texts

namespace {

// Tags as the tokenizer names them ("b:0;e:1;i:2;s:3").
constexpr int kTagB = 0, kTagE = 1, kTagI = 2, kTagS = 3;

// A CRF model of random weights over a few characters, kept as a table from feature key to its
// weights by context slot and tag. Every weight is a multiple of 1/64 and every transition score
// of 1/16, so that every path score is exact in double whatever the order of the sums; the
// sixteen transition scores are all different, and so are the slots of the template index, so
// that no mix-up of two tags or two slots can hide. The `featureless` characters have no feature
// of their own, only pairs.
class RandomCrfModel {
  public:
    using Row = std::array<std::array<double, 4>, 5>;

    RandomCrfModel(const std::u16string& alphabet, const std::u16string& featureless,
                   std::mt19937& random) {
        std::vector<double> transitions;
        for (int k = -8; k < 8; ++k) transitions.push_back(k / 16.0);
        std::shuffle(transitions.begin(), transitions.end(), random);
        for (int from = 0; from < 4; ++from)
            for (int to = 0; to < 4; ++to) trans[from][to] = transitions[size_t(from * 4 + to)];
        // Templates 0 to 4 (the offsets -2 to +2) take the slots in a shuffled order; 5 to 9 get
        // random slots, of which only that of 9 (the skip pair) is read.
        for (int t = 0; t < 10; ++t) slotOf_[t] = t < 5 ? t : int(random() % 5);
        std::shuffle(slotOf_, slotOf_ + 5, random);
        // Each character and marker alone, and every pair that a window of the texts can hold.
        std::vector<std::u16string> single = {u"_B-2", u"_B-1", u"_B+1", u"_B+2"};
        for (char16_t c : alphabet) single.push_back(std::u16string(1, c));
        for (const std::u16string& key : single) {
            if (featureless.find(key) == std::u16string::npos) AddRow(key, random);
        }
        for (const std::u16string& left : single) {
            for (const std::u16string& right : single) {
                if (random() % 4 != 0) AddRow(left + right, random);
            }
        }
    }

    // The weight of a key at a context slot and tag; 0 for a key without a row.
    double Weight(const std::u16string& key, int slot, int tag) const {
        const auto found = rows_.find(key);
        return found == rows_.end() ? 0 : found->second[size_t(slot)][size_t(tag)];
    }

    // Writes the builder's three text inputs and builds the model at `path`.
    bool Build(const fs::path& dir, const fs::path& path) const {
        std::string weights, features = "5 4\n0 10\n";
        for (int from = 0; from < 4; ++from)
            for (int to = 0; to < 4; ++to) weights += Decimal(trans[from][to]);
        int number = 16;
        for (const auto& [key, row] : rows_) {
            const std::string text = ws::EncodeConverter::utf16ToUtf8(key);
            // A feature line names its slot through a template: one of 0 to 4 has each slot.
            for (int t = 0; t < 5; ++t) {
                features += std::to_string(number) + " " + std::to_string(t) + ":" + text + "\n";
                for (int tag = 0; tag < 4; ++tag)
                    weights += Decimal(row[size_t(slotOf_[t])][size_t(tag)]);
                number += 4;
            }
        }
        std::string templates = "10\n";
        for (int t = 0; t < 10; ++t)
            templates += std::to_string(t) + " " + std::to_string(slotOf_[t]) + "\n";
        std::ofstream(dir / "crf.weights") << weights;
        std::ofstream(dir / "crf.features") << features;
        std::ofstream(dir / "crf.templates") << templates;
        vex_crf::CrfModel model;
        testing::internal::CaptureStdout();
        const int built =
            model.BuildModel((dir / "crf.weights").c_str(), (dir / "crf.features").c_str(),
                             (dir / "crf.templates").c_str(), path.c_str());
        testing::internal::GetCapturedStdout();
        return built == 0;
    }

    // The local score of a tag at position p of a text, summed feature by feature over the
    // window of offsets -2 to +2 (markers outside the text): the five characters with the slots
    // of templates 0 to 4, the four adjacent pairs with the slots 0 to 3, and the pair at -1 and
    // +1 with the slot of template 9. Two quirks: the pair that starts with the text's first
    // character counts only when that character has a feature of its own, and a text of one unit
    // has no skip pair (its key is "_B-1" followed by the missing unit as 0, which is no feature).
    double Local(const std::u16string& text, int p, int tag) const {
        const int n = int(text.size());
        std::u16string window[5];
        for (int offset = -2; offset <= 2; ++offset) {
            const int q = p + offset;
            window[offset + 2] = q == -2   ? u"_B-2"
                                 : q == -1 ? u"_B-1"
                                 : q == n  ? u"_B+1"
                                 : q > n   ? u"_B+2"
                                           : std::u16string(1, text[size_t(q)]);
        }
        const bool firstHasRow = rows_.count(text.substr(0, 1)) != 0;
        double sum = 0;
        for (int t = 0; t < 5; ++t) sum += Weight(window[t], slotOf_[t], tag);
        for (int t = 0; t < 4; ++t) {
            if (p + t - 2 != 0 || firstHasRow) sum += Weight(window[t] + window[t + 1], t, tag);
        }
        return n == 1 ? sum : sum + Weight(window[1] + window[3], slotOf_[9], tag);
    }

    double trans[4][4];

  private:
    void AddRow(const std::u16string& key, std::mt19937& random) {
        Row& row = rows_[key];
        for (auto& slot : row)
            for (double& weight : slot) weight = int(random() % 129 - 64) / 64.0;
    }
    static std::string Decimal(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f\n", value);
        return text;
    }

    std::map<std::u16string, Row> rows_;
    int slotOf_[10];  // the template index
};

// The best CRF path of a chunk, found by trying every segmentation that the lattice may choose
// from: the chunk is cut into stretches where no candidate word crosses a cut; a stretch whose
// longest candidate at its start covers it exactly is that one word, scored by its transition to
// the next word alone; in every other stretch each position offers its dictionary words, its
// recognised number run and itself as one unit. A path scores the local scores of its tags (S,
// or B I... E) in the open stretches, the transitions inside those words, and the transition
// from each word's last tag to the next word's first.
class LatticeReference {
  public:
    LatticeReference(const RandomCrfModel& model, std::vector<std::u16string> words,
                     const std::u16string& numberUnits)
        : model_(model), words_(std::move(words)), numberUnits_(numberUnits) {}

    struct Best {
        double score = -1e300;
        std::vector<std::vector<int>> ends;  // every best path, as the ends of its words
    };

    Best Solve(const std::u16string& text) {
        text_ = text;
        const int n = int(text.size());
        // Candidate lengths at each position, longest first.
        candidates_.assign(size_t(n), {});
        const std::vector<int> runs = NumberRuns();
        for (int p = 0; p < n; ++p) {
            std::set<int, std::greater<int>> lengths = {1};
            for (const std::u16string& word : words_) {
                if (text.compare(size_t(p), word.size(), word) == 0)
                    lengths.insert(int(word.size()));
            }
            if (runs[size_t(p)] > 0) lengths.insert(runs[size_t(p)]);
            candidates_[size_t(p)].assign(lengths.begin(), lengths.end());
        }
        forcedEnd_.assign(size_t(n), -1);
        for (int r = 0, m = 0, furthest = -1; m < n; ++m) {
            furthest = std::max(furthest, m + candidates_[size_t(m)].front() - 1);
            if (furthest != m) continue;
            if (r + candidates_[size_t(r)].front() - 1 == m) forcedEnd_[size_t(r)] = m;
            r = m + 1;
        }
        local_.assign(size_t(n), {});
        for (int p = 0; p < n; ++p)
            for (int tag = 0; tag < 4; ++tag)
                local_[size_t(p)][size_t(tag)] = model_.Local(text, p, tag);
        best_ = Best();
        std::vector<int> ends;
        Walk(0, ends, 0, -1);
        return best_;
    }

  private:
    // The recogniser's runs of two or more number units: a run starts where the last one (or the
    // unit after it) ended.
    std::vector<int> NumberRuns() const {
        const int n = int(text_.size());
        std::vector<int> runs(size_t(n), 0);
        for (int p = 0; p < n;) {
            int run = 0;
            while (p + run < n && numberUnits_.find(text_[size_t(p + run)]) != std::u16string::npos)
                ++run;
            if (run >= 2) runs[size_t(p)] = run;
            p += run + 1;
        }
        return runs;
    }

    // Extends a path that has reached `at` with score `score`; `lastTag` ends its last word.
    void Walk(int at, std::vector<int>& ends, double score, int lastTag) {
        const int n = int(text_.size());
        if (at == n) {
            if (score > best_.score) best_ = Best{score, {}};
            if (score == best_.score) best_.ends.push_back(ends);
            return;
        }
        std::vector<int> lengths = candidates_[size_t(at)];
        const bool forced = forcedEnd_[size_t(at)] >= 0;
        if (forced) lengths = {forcedEnd_[size_t(at)] - at + 1};
        for (int length : lengths) {
            const int firstTag = length == 1 ? kTagS : kTagB;
            double word = lastTag < 0 ? 0 : model_.trans[lastTag][firstTag];
            if (!forced) {
                int previous = -1;
                for (int q = at; q < at + length; ++q) {
                    const int tag = length == 1            ? kTagS
                                    : q == at              ? kTagB
                                    : q == at + length - 1 ? kTagE
                                                           : kTagI;
                    word += local_[size_t(q)][size_t(tag)];
                    if (previous >= 0) word += model_.trans[previous][tag];
                    previous = tag;
                }
            }
            ends.push_back(at + length);
            Walk(at + length, ends, score + word, length == 1 ? kTagS : kTagE);
            ends.pop_back();
        }
    }

    const RandomCrfModel& model_;
    std::vector<std::u16string> words_;
    std::u16string numberUnits_;
    std::u16string text_;
    std::vector<std::vector<int>> candidates_;
    std::vector<int> forcedEnd_;  // at the start of a forced stretch, its last unit
    std::vector<std::array<double, 4>> local_;
    Best best_;
};

// A segmenter directory with the CRF switched on, the given dictionary words and the model.
fs::path WriteCrfDirectory(const fs::path& dir, const std::vector<std::u16string>& words,
                           const RandomCrfModel& model) {
    ws::DATDict dict;
    ws::CoreDictWord entry;
    const std::string text = "n;x::n=1";
    entry.text = text.data();
    entry.textLength = uint16_t(text.size());
    char record[64];
    uint32_t size = 0;
    EXPECT_EQ(ws::ValueParser().serialize(entry, record, sizeof record, &size), 0);
    for (const std::u16string& word : words) {
        EXPECT_GT(dict.add(reinterpret_cast<const uint16_t*>(word.data()), uint32_t(word.size()),
                           record, size),
                  0);
    }
    dict.setVersion("random words");
    EXPECT_EQ(dict.writeDict((dir / "lorvane.dict").c_str()), 0);
    EXPECT_TRUE(model.Build(dir, dir / "crf.model"));
    fs::copy_file(kDirs / "crf" / "pos.hmm", dir / "pos.hmm");
    std::ofstream(dir / "punc.table", std::ios::binary) << std::string(131072, '\0');
    std::ofstream(dir / kConfigName) << "ENABLE_CRF = true\nPOS_HMM_FILE = $data_dir/pos.hmm\n"
                                        "CRF_MODEL_DICT = $data_dir/crf.model\n"
                                        "PUNC_TIME_ALNUM_DICT = $data_dir/punc.table\n";
    return dir;
}

// The lattice's own best path before the merge pass, as the ends of its words: the positions of
// the nodes on the way back from (n, S) to position 0.
std::vector<int> LatticePath(vex_crf::Lattice& lattice, int n) {
    std::vector<int> ends;
    for (vex_crf::LatticeNode* node = lattice.Node(n, kTagS); node->prev != nullptr;
         node = node->prev) {
        ends.insert(ends.begin(), int((node - lattice.Node(0, 0)) / lattice.tagCount));
    }
    return ends;
}

}  // namespace

TEST(LatticeTest, BestPathsMatchAnExhaustiveSearchOnRandomDictionariesModelsAndTexts) {
    // Han characters that are neither delimiters nor letters, one of them without a feature of
    // its own, and two number units that the number recogniser joins into runs.
    const std::u16string plain = u"甲乙丙丁戊", featureless = u"己", numbers = u"一二";
    std::mt19937 random(72);
    for (int round = 0; round < 40; ++round) {
        std::u16string alphabet = plain.substr(0, size_t(2 + random() % 4));
        if (round % 3 == 0) alphabet += numbers;
        if (round % 4 == 1) alphabet += featureless;
        std::set<std::u16string> words;
        for (int w = int(3 + random() % 10); w > 0; --w) {
            std::u16string word;
            for (int length = int(1 + random() % 4); length > 0; --length)
                word += alphabet[random() % alphabet.size()];
            words.insert(word);
        }
        const std::vector<std::u16string> wordList(words.begin(), words.end());
        const RandomCrfModel model(alphabet, featureless, random);
        ws_test::TempDir temp;
        WriteCrfDirectory(temp.path(), wordList, model);
        Segmenter segmenter(temp.path());
        ASSERT_NE(segmenter.tokenizer, nullptr) << round;
        LatticeReference reference(model, wordList, numbers);
        auto* result = static_cast<ws::SegResultImp*>(segmenter.result);
        for (int t = 0; t < 25; ++t) {
            std::u16string text;
            for (int length = int(1 + random() % 12); length > 0; --length)
                text += alphabet[random() % alphabet.size()];
            const std::string utf8 = ws::EncodeConverter::utf16ToUtf8(text);
            ASSERT_EQ(segmenter.Run(utf8), 0) << utf8;
            const int n = int(text.size());
            vex_crf::Lattice& lattice = result->context()->latticeContext()->lattice;
            const LatticeReference::Best best = reference.Solve(text);
            const std::string where = "round " + std::to_string(round) + ": " + utf8;
            EXPECT_EQ(lattice.Node(n, kTagS)->score, best.score) << where;
            const std::vector<int> path = LatticePath(lattice, n);
            EXPECT_NE(std::find(best.ends.begin(), best.ends.end(), path), best.ends.end())
                << where;
            // The merge pass only joins words of the path.
            int end = 0;
            for (SegToken* token = result->GetFirstToken(1); token != nullptr;
                 token = token->next) {
                end += int(token->count);
                EXPECT_NE(std::find(path.begin(), path.end(), end), path.end()) << where;
            }
        }
    }
}

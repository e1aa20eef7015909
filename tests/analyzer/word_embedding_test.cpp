/*
 * Checks the embedding tables, one of plain floats and two that keep 8-bit or 16-bit codes into a
 * codebook, along the roads that fill them: stored binary blocks, text files and the quantiser
 * that trains a codebook. Stored bytes go from BlockBytes to LoadFrom, which shows them to a table
 * as a file in memory and hands back the status. Rows are read back through LookupOf, where an
 * empty vector means that the word has no row. Tests of the text form write their input through
 * the TextFiles fixture, which removes it afterwards. The expected numbers restate what the stored
 * blocks hold, so the two must change together.
 */
#include "analyzer/nn/word_embedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/analyzer/nn_test_support.h"
#include "tests/support/test_paths.h"
#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace {

namespace fs = std::filesystem;

// Starts from a vector that is not empty, so a Lookup that leaves its output alone on a miss gives
// {99} and fails against the expected {}.
std::vector<float> LookupOf(const WordEmbeddingItf& table, const std::string& key) {
    std::vector<float> out = {99.0f};  // must be emptied
    table.Lookup(key, out);
    return out;
}

// Level of code i in the 16-bit block: 0 gives -32, 32000 gives 0, 65535 gives 33.535. The sum is
// done in double and narrowed once; the lookups are compared exactly, so another order of rounding
// could break them.
float Code16(int i) { return static_cast<float>(i * 0.001 - 32.0); }
// Level of code i in the 8-bit block: 0 gives -64, 128 gives 0, 255 gives 63.5. Halves are exact
// in a float.
float Code8(int i) { return static_cast<float>(i * 0.5 - 64.0); }

struct StoredCase {
    const char* name;
    const char* kind;  // the table class the reader made
    // Words with the row each must give; an empty row stands for a word that must not be found.
    std::vector<std::pair<std::string, std::vector<float>>> lookups;
};

// The missing words are parts of stored ones ("b" of "bc", "y" and "z" of "yz") or empty, so a
// lookup that matched on a part of a key would fail. The codes include both ends of each range, 0
// and 255 or 0 and 65535.
const std::vector<StoredCase>& StoredCases() {
    static const std::vector<StoredCase> cases = {
        // "a" stands twice: the first row wins.
        {"embed_float", "float", {{"a", {1, 2, 3}}, {"bc", {4.5f, -5, 6}}, {"b", {}}, {"", {}}}},
        {"embed_quant8",
         "quant8",
         {{"x", {Code8(0), Code8(255)}}, {"yz", {Code8(128), Code8(129)}}, {"y", {}}}},
        {"embed_quant16",
         "quant16",
         {{"x", {Code16(0), Code16(65535)}}, {"yz", {Code16(32000), Code16(1)}}, {"z", {}}}},
    };
    return cases;
}

// Borrows the table of the first record: the pointer is good only while `data` lives, and null
// when there is no record or the record has no table.
const WordEmbeddingItf* TableOf(const LanguageData& data) {
    return data.Records.empty() ? nullptr : data.Records[0].Embedding.get();
}

TEST(WordEmbedding, StoredBlocksLoadAndLookUpTheirRows) {
    for (const StoredCase& c : StoredCases()) {
        SCOPED_TRACE(c.name);
        auto data = nn_test::LoadData(c.name);
        const WordEmbeddingItf* table = TableOf(*data);
        ASSERT_NE(table, nullptr);
        const std::string kind = c.kind;
        // Each of the three casts is compared with the kind, so a table must be of the expected
        // class and of neither other one.
        EXPECT_EQ(dynamic_cast<const WordEmbedding*>(table) != nullptr, kind == "float");
        EXPECT_EQ(dynamic_cast<const WordEmbeddingQuant<unsigned char>*>(table) != nullptr,
                  kind == "quant8");
        EXPECT_EQ(dynamic_cast<const WordEmbeddingQuant<unsigned short>*>(table) != nullptr,
                  kind == "quant16");
        for (const auto& [key, expected] : c.lookups) {
            EXPECT_EQ(LookupOf(*table, key), expected) << key;
        }
    }
}

// A file that cannot be opened gives an empty string, not an error; callers that depend on the
// content have to check for that.
std::string BlockBytes(const std::string& name) {
    std::ifstream in(
        kelpie_test::BinaryDir() + "/tests/analyzer/nn_langdata/blocks/" + name + ".bin",
        std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Any kind but "float" and "quant8" gives the 16-bit table, so a misspelt kind is not noticed
// here.
std::unique_ptr<WordEmbeddingItf> NewTable(const std::string& kind, int32_t dimension) {
    if (kind == "float") return std::make_unique<WordEmbedding>(dimension);
    if (kind == "quant8") return std::make_unique<WordEmbeddingQuant<unsigned char>>(dimension);
    return std::make_unique<WordEmbeddingQuant<unsigned short>>(dimension);
}

// Takes the bytes by value because fmemopen reads straight from the buffer it is given: the
// parameter outlives `file`, which is closed first. An empty buffer goes through an empty
// temporary file, since fmemopen may refuse a size of 0. A Load that reports nothing comes back as
// -1.
int32_t LoadFrom(std::string bytes, WordEmbeddingItf& table) {
    FilePtr file(bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb"));
    int32_t status = -1;
    table.Load(file.get(), &status);
    return status;
}

TEST(WordEmbedding, EveryTruncatedBlockIsRefusedAndLeavesTheTableEmpty) {
    const std::vector<std::pair<const char*, int32_t>> blocks = {
        {"embed_float", 3}, {"embed_quant8", 2}, {"embed_quant16", 2}};
    for (const auto& [name, dimension] : blocks) {
        SCOPED_TRACE(name);
        const std::string bytes = BlockBytes(name);
        ASSERT_FALSE(bytes.empty());
        // Drops the "embed_" in front: "embed_quant8" becomes "quant8".
        const std::string table_kind = std::string(name).substr(6);
        auto whole = NewTable(table_kind, dimension);
        // The whole block must load first, or a failure of the cut ones would prove nothing about
        // the cut.
        EXPECT_EQ(LoadFrom(bytes, *whole), 0);
        // Cutting the quantised 16-bit block at every byte would repeat the same reads 260,000
        // times: every byte of its head and codes, and a stride through the codebook.
        for (size_t cut = 0; cut < bytes.size();
             cut += cut < 64 || cut + 64 > bytes.size() ? 1 : 997) {
            // A new table for each cut, so no row of an earlier load can be found. In a large
            // block the cuts are 0, 1, 2 up to 64, then 1061, 2058 and so on; a block under 128
            // bytes is cut at every length.
            auto table = NewTable(table_kind, dimension);
            const int32_t status = LoadFrom(bytes.substr(0, cut), *table);
            EXPECT_NE(status, 0) << "cut at " << cut;
            // The word looked up has a row in the whole block, so rows kept from before the cut
            // would show.
            EXPECT_TRUE(LookupOf(*table, table_kind == "float" ? "a" : "x").empty());
        }
    }
}

TEST(WordEmbedding, LoadErrors) {
    WordEmbedding table(3);
    int32_t status = -1;
    table.Load(nullptr, &status);
    EXPECT_EQ(status, 1);
    table.Load(nullptr, nullptr);  // no error slot: nothing to write

    // A dimension below 1 reads nothing.
    WordEmbedding flat(0);
    EXPECT_EQ(LoadFrom(BlockBytes("embed_float"), flat), 1);

    // A vocabulary count the file cannot hold is the string-list reader's 16, before any value.
    std::string huge = std::string("\xff\xff\xff\x7f", 4) + std::string(40, '\0');
    // The head reads as 2147483647 with its low byte first, in a file of 44 bytes.
    WordEmbedding too_many(3);
    EXPECT_EQ(LoadFrom(huge, too_many), 16);
    WordEmbeddingQuant<unsigned char> too_many_codes(3);
    EXPECT_EQ(LoadFrom(huge, too_many_codes), 16);

    // A dimension so large that the rows cannot be in the file.
    WordEmbedding wide(1 << 30);
    // One row would take 2^30 floats, or 2^32 bytes, a size that wraps to 0 in 32 bits.
    EXPECT_EQ(LoadFrom(BlockBytes("embed_float"), wide), 16);
}

// Unlike the float table, which reports 1 for a dimension of 0, the quantised one loads with
// status 0 and keeps its codebook.
TEST(WordEmbedding, QuantisedTableWithoutDimensionKeepsNoRows) {
    WordEmbeddingQuant<unsigned char> table(0);
    std::string bytes = BlockBytes("embed_quant8");
    // The 4 bytes are the codes of two words with two values each, one byte a code.
    bytes.resize(bytes.size() - 4);  // no codes follow the codebook when there are no rows
    EXPECT_EQ(LoadFrom(bytes, table), 0);
    EXPECT_TRUE(LookupOf(table, "x").empty());
    EXPECT_EQ(table.codebook().size(), 256u);
}

// ---- text form ----

class TextFiles : public testing::Test {
  protected:
    // The temporary stream is closed at the end of its statement, so the text is on disk before
    // the path is returned. A name used twice in one test overwrites the earlier file.
    std::string Write(const std::string& name, const std::string& text) {
        const fs::path path = fs::path(testing::TempDir()) / ("kelpie_embedding_" + name);
        std::ofstream(path, std::ios::binary) << text;
        paths_.push_back(path);
        return path.string();
    }
    // A path may be listed more than once; fs::remove just returns false for a file already gone.
    ~TextFiles() override {
        for (const fs::path& path : paths_) fs::remove(path);
    }

  private:
    std::vector<fs::path> paths_;
};

TEST_F(TextFiles, FloatTextLoadWantsOneWordMoreThanTheCount) {
    struct Case {
        const char* name;
        const char* text;
        int32_t status;
        std::vector<std::pair<std::string, std::vector<float>>> lookups;
    };
    // The head is "N D", and status 0 takes N + 1 different words: "1 1" with the lines a, a, b
    // has two words and passes. Refused lines do not count, so "1 1" with only b accepted gives
    // 16.
    const std::vector<Case> cases = {
        {"count_one_less", "1 2\na 1 2\nb 3 4\n", 0, {{"a", {1, 2}}, {"b", {3, 4}}}},
        {"count_equal", "2 2\na 1 2\nb 3 4\n", 16, {{"a", {1, 2}}}},
        {"blank_runs_and_empty_lines", "0 2\n\nab  -1.5   2e1 \n", 0, {{"ab", {-1.5f, 20}}}},
        {"word_met_twice_keeps_its_first_row", "1 1\na 1\na 2\nb 3\n", 0, {{"a", {1}}, {"b", {3}}}},
        // A value that does not parse reads as 0, as does everything after it on its line.
        {"bad_value_reads_as_zero", "0 3\na 1 x 3\n", 0, {{"a", {1, 0, 0}}}},
        // Lines that are not a word, a blank and exactly D values are refused.
        {"line_without_blank", "0 1\nlonely\na 1\n", 0, {{"a", {1}}, {"lonely", {}}}},
        {"line_with_more_values", "1 1\na 1 2\nb 3\n", 16, {{"a", {}}, {"b", {3}}}},
        {"line_with_fewer_values", "1 2\na 1\nb 3 4\n", 16, {{"a", {}}, {"b", {3, 4}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 must give way to the D of the file's head, as the lengths of the expected rows
        // show.
        WordEmbedding table(7);
        int32_t status = -1;
        table.LoadText(Write(c.name, c.text).c_str(), &status);
        EXPECT_EQ(status, c.status);
        // Rows are checked for status 16 too: a wrong count is reported, but the accepted rows
        // stay.
        for (const auto& [key, expected] : c.lookups) EXPECT_EQ(LookupOf(table, key), expected);
    }
}

TEST_F(TextFiles, TextFilesThatCannotBeReadAre0x8000) {
    // No head at all, then two heads that hold one number instead of two.
    for (const char* text : {"", "5\na 1\n", " 7 \n"}) {
        WordEmbedding table(2);
        int32_t status = -1;
        table.LoadText(Write("head", text).c_str(), &status);
        EXPECT_EQ(status, 0x8000) << text;
    }
    WordEmbedding table(2);
    int32_t status = -1;
    table.LoadText("/nonexistent/kelpie/embedding.txt", &status);
    EXPECT_EQ(status, 0x8000);
    WordEmbeddingQuant<unsigned char> coded(2);
    coded.SaveText("/nonexistent/kelpie/embedding.txt", &status);
    EXPECT_EQ(status, 0x8000);
    // The float table has no text to save.
    status = -1;
    table.SaveText(Write("unused", "").c_str(), &status);
    EXPECT_EQ(status, -1);
}

template <typename Code>
void CheckQuantisedTextRoundTrip(TextFiles& files, const std::string& source,
                                 const std::string& saved) {
    std::ostringstream text;
    // Four words follow a count of 3, by the same rule of one word more than the count.
    text << "3 3\n";
    const std::vector<std::string> words = {"x", "yy", "z", "w"};
    std::vector<std::vector<float>> vectors;
    for (size_t i = 0; i < words.size(); ++i) {
        // The reference holds only until the next emplace_back, which may move the vectors.
        std::vector<float>& v = vectors.emplace_back();
        text << words[i];
        for (int k = 0; k < 3; ++k) {
            // Values half a unit apart: each gets a bin, and so a level, of its own.
            v.push_back(-3.0f + 0.5f * static_cast<float>(i * 3 + k));
            text << ' ' << v.back();
        }
        text << '\n';
    }
    const std::string path = source;
    { std::ofstream(path) << text.str(); }

    WordEmbeddingQuant<Code> table(0);
    int32_t status = -1;
    // Training prints its round numbers to stdout. The capture ends before the first check, so
    // that a failure message is not swallowed.
    testing::internal::CaptureStdout();
    table.LoadText(path.c_str(), &status);
    const std::string rounds = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rounds.rfind("0 ", 0), 0u) << rounds;
    EXPECT_EQ(table.dimension(), 3);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::vector<float> decoded = LookupOf(table, words[i]);
        ASSERT_EQ(decoded.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[k], vectors[i][k], 1e-5) << words[i];
    }

    // Saved, the text has words + 1 in its head; the float text load, which wants one word more
    // than its head's count, reads the values and reports the count.
    table.SaveText(saved.c_str(), &status);
    EXPECT_EQ(status, 0);
    std::ifstream in(saved);
    std::string head;
    std::getline(in, head);
    EXPECT_EQ(head, "5 3");
    WordEmbedding reread(0);
    reread.LoadText(saved.c_str(), &status);
    EXPECT_EQ(status, 16);
    for (const std::string& word : words) {
        const std::vector<float> a = LookupOf(table, word);
        const std::vector<float> b = LookupOf(reread, word);
        ASSERT_EQ(a.size(), b.size());
        // The bound grows with the value, 2.5e-5 for 2.5, and is 0 for a decoded 0, which must
        // therefore come back exactly.
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-5 * std::fabs(a[k]));
    }
}

TEST_F(TextFiles, QuantisedTextLoadCodesTheValuesAndSavesThemBack) {
    // Creating all the files through Write, even empty, puts them on the fixture's list for
    // removal; the check then overwrites them.
    CheckQuantisedTextRoundTrip<unsigned char>(*this, Write("q8.txt", ""), Write("q8.out", ""));
    CheckQuantisedTextRoundTrip<unsigned short>(*this, Write("q16.txt", ""), Write("q16.out", ""));
}

// The round numbers of one load share a line; the warning that follows them, and the next load's
// rounds, start lines of their own.
TEST_F(TextFiles, QuantisedTextLoadsPrintTheirRoundsAndWarningsOnLinesOfTheirOwn) {
    const std::string path =
        Write("rounds.txt", "3 3\nx -3 -2.5 -2\nyy -1.5 -1 -0.5\nz 0 0.5 1\nw 1.5 2 2.5\n");
    testing::internal::CaptureStdout();
    for (int load = 0; load < 2; ++load) {
        WordEmbeddingQuant<unsigned char> table(0);
        int32_t status = -1;
        table.LoadText(path.c_str(), &status);
        EXPECT_EQ(status, 0);
    }
    // Ten rounds without convergence bring a warning, yet the status above is still 0.
    const std::string once = "0 1 2 3 4 5 6 7 8 9 \nwarning: no convergence\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), once + once);
}

TEST_F(TextFiles, QuantisedTextLoadOfWordsWithoutValuesIs16) {
    WordEmbeddingQuant<unsigned char> table(0);
    int32_t status = -1;
    // One word after a count of 0 is the right number, so the 16 comes from the lack of values to
    // train on.
    table.LoadText(Write("novalues", "0 0\na \n").c_str(), &status);
    EXPECT_EQ(status, 16);
    EXPECT_TRUE(table.codebook().empty());
}

// ---- quantiser ----

TEST(MaxLloydQuantizer, ConstantValuesConvergeInTheFirstRound) {
    // The argument is the number of bits: 8 gives 256 levels, and thresholds_ has one entry more,
    // with the upper end at index 256.
    kavu::MaxLloydQuantizer<float> quantizer(8);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(quantizer.Train(std::vector<float>(50, 2.5f)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 \n");
    EXPECT_TRUE(quantizer.trained_);
    EXPECT_EQ(quantizer.codebook_[0], 2.5f);
    EXPECT_EQ(quantizer.thresholds_[256], 2.5f);
}

TEST(MaxLloydQuantizer, EmptyListIsNoTraining) {
    kavu::MaxLloydQuantizer<float> quantizer(8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(quantizer.Train({}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(quantizer.trained_);
}

TEST(MaxLloydQuantizer, LevelsAreTheMeansOfTheirBins) {
    // Two clusters and two levels: the levels settle on the cluster means.
    kavu::MaxLloydQuantizer<float> quantizer(1);
    testing::internal::CaptureStdout();
    // The means are 1 and 11, and the threshold between them is their midpoint, (1 + 11) / 2 = 6.
    EXPECT_TRUE(quantizer.Train({0.0f, 1.0f, 2.0f, 10.0f, 11.0f, 12.0f}));
    testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(quantizer.codebook_[0], 1.0f);
    EXPECT_FLOAT_EQ(quantizer.codebook_[1], 11.0f);
    EXPECT_FLOAT_EQ(quantizer.thresholds_[1], 6.0f);
}

TEST(WordsInRowOrder, ListsTheKeysByRow) {
    // The expected order c, a, b is neither the order of the keys nor the one in which they are
    // listed here.
    const EmbeddingRows rows = {{"b", 2}, {"a", 1}, {"c", 0}};
    EXPECT_EQ(WordsInRowOrder(rows), (std::vector<std::string>{"c", "a", "b"}));
}

}  // namespace

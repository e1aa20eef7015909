// DFA files and CRF models made by the tools, cut at every length, with each header field
// corrupted and with seeded random byte flips: each is refused unless what is left is itself
// valid, and nothing reads outside (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/nfa_builder.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

using ws_test::kBuild;

int32_t Word(const std::string& bytes, size_t at) {
    int32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Whether the first `length` bytes of a compiler-made DFA file form a valid file themselves: the
// whole header, then whole records whose targets all lie among them.
bool ValidDfaPrefix(const std::string& bytes, size_t length) {
    const size_t recordsStart = 12;  // one pair and the terminator
    if (length < recordsStart) return false;
    std::vector<std::vector<int32_t>> targets;
    size_t at = recordsStart;
    while (at < length) {
        if (length - at < 12) return false;
        const int32_t n = Word(bytes, at + 8);
        if (at + 12 + 6 * size_t(n) > length) return false;
        targets.emplace_back();
        for (int32_t i = 0; i < n; ++i)
            targets.back().push_back(Word(bytes, at + 12 + 6 * size_t(i) + 2));
        at += 12 + 6 * size_t(n);
    }
    for (const auto& list : targets) {
        for (int32_t target : list) {
            if (target < 0 || size_t(target) >= targets.size()) return false;
        }
    }
    return true;
}

class ModelCorruptionTest : public testing::Test {
  protected:
    ws_test::TempDir temp_;
    // Loads the bytes as a DFA file and searches a few texts; the Init result. A refusal is one
    // line that names the file.
    int LoadDfa(const std::string& bytes) {
        const std::string path = temp_.Write("cut.dfa", bytes);
        CNFABuilder dfa;
        std::set<int> types;
        testing::internal::CaptureStderr();
        const int result = dfa.Init(path.c_str(), types);
        const std::string errors = testing::internal::GetCapturedStderr();
        if (result == 0) {
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(errors.rfind("resource file " + path + " ", 0), 0u) << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        }
        for (const char* text : {"123", "三四", "12-34", "aaab", "x"}) {
            const std::u16string units = EncodeConverter::utf8ToUtf16(text);
            regnode node;
            int length = 0;
            dfa.SearchForDFA(reinterpret_cast<const uint16_t*>(units.data()), node, length,
                             int(units.size()));
        }
        return result;
    }
};

TEST_F(ModelCorruptionTest, DfaCutsLoadOnlyWhereWhatIsLeftIsValid) {
    for (const char* name : {"numbers", "two_rules", "runs"}) {
        SCOPED_TRACE(name);
        const std::string bytes = ws_test::ReadFile(kBuild / "dfa" / (std::string(name) + ".dfa"));
        ASSERT_TRUE(ValidDfaPrefix(bytes, bytes.size()));
        for (size_t length = 0; length <= bytes.size(); ++length) {
            const int expected = ValidDfaPrefix(bytes, length) ? 0 : -1;
            ASSERT_EQ(LoadDfa(bytes.substr(0, length)), expected) << length;
        }
    }
}

TEST_F(ModelCorruptionTest, DfaHeaderFieldsAndFlips) {
    const std::string bytes = ws_test::ReadFile(kBuild / "dfa" / "numbers.dfa");
    const int32_t values[] = {INT_MIN, -1, 0, 1, 2, 1000, 65535, 65536, INT_MAX};
    // The header words, then the first record's id, type and count, then its first target.
    for (size_t at :
         {size_t(0), size_t(4), size_t(8), size_t(12), size_t(16), size_t(20), size_t(26)}) {
        for (int32_t value : values) {
            std::string damaged = bytes;
            std::memcpy(damaged.data() + at, &value, 4);
            const int result = LoadDfa(damaged);
            EXPECT_TRUE(result == 0 || result == -1);
        }
    }
    std::mt19937 random(42);
    for (int round = 0; round < 1500; ++round) {
        std::string damaged = bytes;
        for (int flips = 1 + random() % 3; flips > 0; --flips) {
            damaged[random() % damaged.size()] = char(random());
        }
        const int result = LoadDfa(damaged);
        ASSERT_TRUE(result == 0 || result == -1);
    }
}

// Named damage to a DFA file: the line names the file, the byte and what is wrong there.
TEST_F(ModelCorruptionTest, DfaRefusalsNameTheByteAndWhatIsWrong) {
    const std::string bytes = ws_test::ReadFile(kBuild / "dfa" / "numbers.dfa");
    // One start state, the -1, then the records: state 0's head at 12, its first target at 26.
    ASSERT_EQ(Word(bytes, 8), -1);
    size_t states = 0;
    for (size_t at = 12; at < bytes.size(); at += 12 + 6 * size_t(Word(bytes, at + 8))) ++states;
    const int32_t transitions = Word(bytes, 20);
    const auto with = [&bytes](size_t at, int32_t value) {
        std::string damaged = bytes;
        std::memcpy(damaged.data() + at, &value, 4);
        return damaged;
    };
    const struct {
        std::string bytes;
        std::string why;
    } cases[] = {
        {bytes.substr(0, 2), "at byte 0: the file ends before the -1 that ends its header"},
        {bytes.substr(0, 6), "at byte 0: the file ends inside a start state's pair"},
        {with(4, -1), "at byte 4: a start state has -1 for its group key"},
        {bytes.substr(0, 17), "at byte 12: the file ends inside the 12-byte head of state 0"},
        {with(20, -2), "at byte 20: state 0 has -2 transitions"},
        {bytes.substr(0, 24 + 6 * size_t(transitions) - 1),
         "at byte 12: state 0's " + std::to_string(transitions) + " transitions need " +
             std::to_string(6 * transitions) + " bytes, " + std::to_string(6 * transitions - 1) +
             " remain"},
        {with(26, 999),
         "at byte 26: a transition of state 0 leads to state 999, but the file has " +
             std::to_string(states) + " states"},
    };
    for (const auto& [damaged, why] : cases) {
        const std::string path = temp_.Write("damaged.dfa", damaged);
        CNFABuilder dfa;
        std::set<int> types;
        testing::internal::CaptureStderr();
        EXPECT_EQ(dfa.Init(path.c_str(), types), -1) << why;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " has bad content " + why + "\n");
    }
}

// One model serves every cut of a sweep: a new one would clear its 256 KiB table each time.
int LoadCrf(char* buffer, size_t size, size_t length, vex_crf::CrfModel& model) {
    ws_test::PoisonedTail poisoned(buffer, length, size);
    const int result = model.LoadModel(buffer, length);
    if (result == 0) {
        // Score a short text through every feature the window can form.
        CrfWordSegmentFeatureScore scorer;
        model.SetScorer(&scorer);
        const std::u16string text = EncodeConverter::utf8ToUtf16("中国人民");
        WordSegmentInput input;
        input.Init(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()));
        input.cache.Init(&model, 5, input.text, input.length, true);
        vex_crf::Lattice lattice;
        lattice.InitLattice(input.length, 4);
        for (int p = 0; p < input.length; ++p) {
            for (int t = 0; t < 4; ++t) lattice.Node(p, t)->active = 1;
        }
        vex_crf::LatticeViterbiDecoder().Decode(lattice, &input, model);
    }
    return result;
}

int LoadCrf(char* buffer, size_t size, size_t length) {
    vex_crf::CrfModel model;
    return LoadCrf(buffer, size, length, model);
}

TEST(CrfCorruptionTest, CutsAreRefused) {
    const std::string bytes = ws_test::ReadFile(kBuild / "crf" / "tiny.crf");
    std::vector<char> buffer(bytes.begin(), bytes.end());
    ASSERT_EQ(LoadCrf(buffer.data(), buffer.size(), buffer.size()), 0);
    const int32_t templates = Word(bytes, 10752 + 20);
    const int32_t tags = Word(bytes, 10752 + 16);
    const size_t tableStart = 10752 + 24 + size_t(templates) + 4 * size_t(tags) * size_t(tags);
    const size_t tableEnd = tableStart + 262144;
    vex_crf::CrfModel model;
    for (size_t length = 0; length < bytes.size();) {
        const int result = LoadCrf(buffer.data(), buffer.size(), length, model);
        ASSERT_TRUE(result == -1 || result == -5) << length << " " << result;
        // Inside the single-unit table every cut fails the same check.
        length += length >= tableStart && length + 4096 < tableEnd ? 4096 : 1;
    }
}

// Cuts of a CRF model loaded from its path: the header, the tables and the feature trie.
TEST(CrfCorruptionTest, CutsNameTheByteAndWhatIsWrong) {
    const std::string bytes = ws_test::ReadFile(kBuild / "crf" / "tiny.crf");
    const int32_t rows = Word(bytes, 10752);
    const int32_t tags = Word(bytes, 10752 + 16);
    const int32_t templates = Word(bytes, 10752 + 20);
    const size_t tables = size_t(templates) + 4 * size_t(tags) * size_t(tags) + 262144 +
                          4 * size_t(rows) * 5 * size_t(tags);
    // The feature trie after the tables: its header and tail, then its two halves.
    const size_t trie = 10776 + tables;
    const size_t left = trie + 36 + 8 * size_t(Word(bytes, trie + 32));
    const size_t right = left + 40 + 8 * size_t(Word(bytes, left + 4));
    const int32_t rightCells = Word(bytes, right + 4);
    ASSERT_EQ(right + 40 + 8 * size_t(rightCells), bytes.size());
    const struct {
        size_t length;
        std::string why;
    } cases[] = {
        {100, "at byte 0: the header needs 10776 bytes, 100 remain"},
        {10786, "at byte 10776: the tables and weights after the header need " +
                    std::to_string(tables) + " bytes, 10 remain"},
        {trie + 10,
         "at byte " + std::to_string(trie) +
             ": in the feature trie, the double trie's header needs 36 bytes, 10 remain"},
        {bytes.size() - 1,
         "at byte " + std::to_string(right) + ": in the feature trie, the right trie's " +
             std::to_string(rightCells) + " cells need " + std::to_string(8 * rightCells) +
             " bytes, " + std::to_string(8 * rightCells - 1) + " remain"},
    };
    ws_test::TempDir temp;
    for (const auto& [length, why] : cases) {
        const std::string path = temp.Write("cut.crf", bytes.substr(0, length));
        vex_crf::CrfModel model;
        testing::internal::CaptureStderr();
        EXPECT_LT(model.LoadModel(path.c_str()), 0) << why;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " has bad content " + why + "\n");
    }
}

TEST(CrfCorruptionTest, HeaderFieldsAndFlips) {
    const std::string bytes = ws_test::ReadFile(kBuild / "crf" / "tiny.crf");
    const int32_t values[] = {INT_MIN, -1, 0,  1,    3,    4,       5,      6,
                              9,       10, 15, 1024, 1025, 1 << 20, INT_MAX};
    for (size_t field = 0; field < 6; ++field) {
        for (int32_t value : values) {
            std::vector<char> buffer(bytes.begin(), bytes.end());
            std::memcpy(buffer.data() + 10752 + 4 * field, &value, 4);
            const int result = LoadCrf(buffer.data(), buffer.size(), buffer.size());
            EXPECT_TRUE(result == 0 || result == -1 || result == -5) << field << " " << value;
        }
    }
    // The rules by name: too few tags, C other than 5, a short template index, more features
    // than rows.
    const struct {
        size_t field;
        int32_t value;
    } refused[] = {{16, 3}, {12, 4}, {12, 6}, {20, 9}, {4, 1025}};
    for (const auto& r : refused) {
        std::vector<char> buffer(bytes.begin(), bytes.end());
        std::memcpy(buffer.data() + 10752 + r.field, &r.value, 4);
        EXPECT_EQ(LoadCrf(buffer.data(), buffer.size(), buffer.size()), -1) << r.field;
    }
    // Loaded from its path, each says which field and why.
    const int32_t rows = Word(bytes, 10752);
    const struct {
        size_t field;
        int32_t value;
        std::string why;
    } named[] = {
        {16, 3, "at byte 10768: it has 3 tags, not 4 to 65536"},
        {16, 65537, "at byte 10768: it has 65537 tags, not 4 to 65536"},
        {12, 4, "at byte 10764: it has 4 context slots, not 5"},
        {20, 9, "at byte 10772: it has a template index of 9 slots, fewer than 10"},
        {4, rows + 1,
         "at byte 10752: it has " + std::to_string(rows + 1) + " features for " +
             std::to_string(rows) + " weight rows"},
    };
    ws_test::TempDir temp;
    for (const auto& [field, value, why] : named) {
        std::string damaged = bytes;
        std::memcpy(damaged.data() + 10752 + field, &value, 4);
        const std::string path = temp.Write("damaged.crf", damaged);
        vex_crf::CrfModel model;
        testing::internal::CaptureStderr();
        EXPECT_EQ(model.LoadModel(path.c_str()), -1) << why;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " has bad content " + why + "\n");
    }
    // Template slots past C still load; the scorer counts them as 0.
    {
        std::vector<char> buffer(bytes.begin(), bytes.end());
        buffer[10752 + 24] = char(200);
        EXPECT_EQ(LoadCrf(buffer.data(), buffer.size(), buffer.size()), 0);
    }
    std::mt19937 random(43);
    const size_t weightsStart = 10752 + 24 + 10 + 64 + 262144;
    for (int round = 0; round < 600; ++round) {
        std::vector<char> buffer(bytes.begin(), bytes.end());
        for (int flips = 1 + random() % 3; flips > 0; --flips) {
            // Flips in the header, the tables' ids and the trie, where they steer reads.
            const size_t regions[] = {
                10752 + random() % 100, 10752 + 24 + 74 + random() % 262144,
                weightsStart + 81920 + random() % (buffer.size() - weightsStart - 81920)};
            buffer[regions[random() % 3]] = char(random());
        }
        const int result = LoadCrf(buffer.data(), buffer.size(), buffer.size());
        ASSERT_TRUE(result == 0 || result == -1 || result == -5);
    }
}

}  // namespace
}  // namespace ws

// The CRF model built by tools/ws_crf from tests/fixtures/ws/crf/: lookups, the feature window of
// texts of one and two units with the boundary markers, lattices and Viterbi decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

const fs::path kModel = fs::path(kelpie_test::BinaryDir()) / "tests/ws/crf/tiny.crf";

using ws_test::U16;

vex_crf::MatchResult MatchText(const vex_crf::CrfModel& model, const std::string& utf8) {
    const std::u16string units = U16(utf8);
    return model.Match(reinterpret_cast<const char*>(units.data()), int(units.size() * 2));
}

// The weights of the fixture (tiny.features), by feature and tag b, e, i, s.
struct Feature {
    const char* text;
    int slot;
    float weights[4];
};
const Feature kFeatures[] = {
    {"中", 2, {1.0f, -1.0f, 0.0f, 0.25f}},
    {"国", 2, {-1.0f, 1.0f, 0.5f, 0.0f}},
    {"人", 2, {0, 0, 0, 2.0f}},
    {"_B-2", 0, {0.125f, 0, 0, 0}},
    {"_B-1", 1, {0.5f, -0.5f, -0.5f, 0.5f}},
    {"_B+1", 3, {-0.5f, 0.5f, -0.5f, 0.5f}},
    {"_B+2", 4, {0, 0, 0, 0.0625f}},
    {"_B-2_B-1", 0, {0.03125f, 0, 0, 0}},
    {"_B-1中", 1, {0.75f, 0, 0, 0}},
    {"中国", 2, {0.25f, 0.5f, 0, 0}},
    {"_B+1_B+2", 3, {0, 0, 0, 0.015625f}},
    {"国_B+1", 2, {0, 0.375f, 0, 0}},
    {"_B-1国", 4, {0.0078125f, 0, 0, 0}},
    {"中_B+1", 4, {0, 0.1875f, 0, 0}},
};

double W(const char* text, int tag) {
    for (const Feature& f : kFeatures) {
        if (std::string(f.text) == text) return f.weights[tag];
    }
    return 0;
}

class CrfTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(model_.LoadModel(kModel.c_str()), 0);
        model_.LoadTagIdFile("b:0;e:1;i:2;s:3");
    }
    vex_crf::CrfModel model_;
};

TEST_F(CrfTest, MatchFindsRowsInTheTableAndTheTrie) {
    EXPECT_EQ(model_.contextCount(), 5);
    EXPECT_EQ(model_.tagCount(), 4);
    EXPECT_EQ(model_.templateIndexLength(), 10);
    EXPECT_EQ(model_.featureCount(), 15);
    EXPECT_EQ(model_.tagIds().at("s"), 3);
    for (const Feature& f : kFeatures) {
        const vex_crf::MatchResult result = MatchText(model_, f.text);
        ASSERT_NE(result.row, nullptr) << f.text;
        for (int tag = 0; tag < 4; ++tag) {
            EXPECT_FLOAT_EQ(float(result.Weight(f.slot, tag)), f.weights[tag]) << f.text;
        }
        EXPECT_EQ(result.Weight(5, 0), 0);  // a slot not below C counts 0
    }
    EXPECT_EQ(MatchText(model_, "民").row, nullptr);
    EXPECT_EQ(MatchText(model_, "中人").row, nullptr);
    // A four-byte key goes to the trie even when its first unit is a feature.
    const char fourBytes[4] = {'\x2d', '\x4e', 0, 0};
    EXPECT_EQ(model_.Match(fourBytes, 4).row, nullptr);
    // Transitions: allowed pairs 0.5, others -5.
    EXPECT_DOUBLE_EQ(model_.GetTransitionProb(0, 1), 0.5);
    EXPECT_DOUBLE_EQ(model_.GetTransitionProb(0, 0), -5.0);
    EXPECT_DOUBLE_EQ(model_.GetTransitionProb(4, 0), 0.0);
    // A mapped model takes no features.
    const std::vector<double> weights(8, 1.0);
    EXPECT_EQ(model_.Add("ab", 2, 0, weights, 0), 0);
    EXPECT_EQ(model_.AddSingle(0x6C11, 0, weights, 0), 0);
    EXPECT_EQ(MatchText(model_, "民").row, nullptr);
}

TEST_F(CrfTest, WindowsOfOneAndTwoUnitsUseTheBoundaryMarkers) {
    vex_crf::LatticeNode nodes[4];
    for (int tag = 0; tag < 4; ++tag) nodes[tag].tag = int16_t(tag);
    CrfWordSegmentFeatureScore scorer;

    const std::u16string one = U16("中");
    WordSegmentInput input;
    ASSERT_EQ(input.Init(reinterpret_cast<const uint16_t*>(one.data()), 1), 0);
    ASSERT_EQ(input.cache.Init(&model_, 5, input.text, input.length, true), 0);
    ASSERT_EQ(scorer.GetStateFeatureScore(&input, 0, nodes, 4, &model_), 0);
    for (int tag = 0; tag < 4; ++tag) {
        // Window _B-2 _B-1 中 _B+1 _B+2, pairs (_B-2 _B-1) (_B-1 中) (中 _B+1) (_B+1 _B+2); the
        // skip pair (_B-1, unit 0) is no feature.
        const double expected = W("_B-2", tag) + W("_B-1", tag) + W("中", tag) + W("_B+1", tag) +
                                W("_B+2", tag) + W("_B-2_B-1", tag) + W("_B-1中", tag) +
                                W("_B+1_B+2", tag);
        EXPECT_DOUBLE_EQ(nodes[tag].localScore, expected) << tag;
    }
    EXPECT_EQ(input.cache.skipRow().row, nullptr);

    const std::u16string two = U16("中国");
    ASSERT_EQ(input.Init(reinterpret_cast<const uint16_t*>(two.data()), 2), 0);
    ASSERT_EQ(input.cache.Init(&model_, 5, input.text, input.length, true), 0);
    EXPECT_EQ(input.cache.defaultRowsComputed(), 1);  // the same model: computed once
    ASSERT_EQ(scorer.GetStateFeatureScore(&input, 0, nodes, 4, &model_), 0);
    for (int tag = 0; tag < 4; ++tag) {
        const double expected = W("_B-2", tag) + W("_B-1", tag) + W("中", tag) +
                                W("_B-2_B-1", tag) + W("_B-1中", tag) + W("中国", tag) +
                                W("_B-1国", tag);
        EXPECT_DOUBLE_EQ(nodes[tag].localScore, expected) << tag;
    }
    ASSERT_EQ(scorer.GetStateFeatureScore(&input, 1, nodes, 4, &model_), 0);
    for (int tag = 0; tag < 4; ++tag) {
        // At position 1: _B-1 中 国 _B+1 _B+2 with the slots of offsets -2 to +2, where only 国,
        // _B+1 and _B+2 carry weights; pairs (国 _B+1) and (_B+1 _B+2); skip (中, _B+1).
        const double expected = W("国", tag) + W("_B+1", tag) + W("_B+2", tag) + W("国_B+1", tag) +
                                W("_B+1_B+2", tag) + W("中_B+1", tag);
        EXPECT_DOUBLE_EQ(nodes[tag].localScore, expected) << tag;
    }
    // Each offset with its own template slot: check the parts through the cache.
    const WsCache& cache = input.cache;
    EXPECT_EQ(cache.unigramRow(0).row, MatchText(model_, "_B+2").row);
    EXPECT_EQ(cache.unigramRow(4).row, MatchText(model_, "_B+1").row);
    EXPECT_EQ(cache.bigramRow(3).row, MatchText(model_, "国_B+1").row);
    EXPECT_EQ(cache.bigramRow(4).row, MatchText(model_, "_B+1_B+2").row);
    EXPECT_EQ(cache.skipRow().row, MatchText(model_, "中_B+1").row);
    vex_crf::LatticeNode other;
    other.tag = 0;
    struct OtherInput : vex_crf::Input {
        int GetInputType() const override { return 2; }
    } wrongType;
    EXPECT_EQ(scorer.GetStateFeatureScore(&wrongType, 0, &other, 1, &model_), -1);
    EXPECT_EQ(input.cache.Init(nullptr, 5, nullptr, 0, false), -1);
    EXPECT_EQ(input.Init(nullptr, 3), -1);
}

TEST_F(CrfTest, ViterbiOnOnePositionPicksTheBestLocalScore) {
    CrfWordSegmentFeatureScore scorer;
    model_.SetScorer(&scorer);
    const std::u16string text = U16("人");
    WordSegmentInput input;
    ASSERT_EQ(input.Init(reinterpret_cast<const uint16_t*>(text.data()), 1), 0);
    ASSERT_EQ(input.cache.Init(&model_, 5, input.text, input.length, true), 0);
    vex_crf::Lattice lattice;
    ASSERT_EQ(lattice.InitLattice(1, 4), 0);
    for (int tag = 0; tag < 4; ++tag) lattice.Node(0, tag)->active = 1;
    vex_crf::LatticeViterbiDecoder decoder;
    ASSERT_EQ(decoder.Decode(lattice, &input, model_), 0);
    int best = 0;
    for (int tag = 0; tag < 4; ++tag) {
        EXPECT_EQ(lattice.Node(0, tag)->score, lattice.Node(0, tag)->localScore);
        EXPECT_EQ(lattice.Node(0, tag)->prev, nullptr);
        if (lattice.Node(0, tag)->score > lattice.Node(0, best)->score) best = tag;
    }
    EXPECT_EQ(best, 3);  // "人" alone is a single-character word
}

TEST(LatticeTest, NodesAreReusedWithTheirDefaults) {
    vex_crf::Lattice lattice;
    EXPECT_EQ(lattice.InitLattice(0, 4), -1);
    EXPECT_EQ(lattice.InitLattice(3, 0), -1);
    ASSERT_EQ(lattice.InitLattice(3, 4), 0);
    EXPECT_EQ(lattice.nodeCapacity, 12 + 1024);
    lattice.Node(2, 3)->score = 5;
    lattice.Node(1, 1)->tag = 9;
    lattice.lastScoredPosition = 2;
    ASSERT_EQ(lattice.InitLattice(2, 3), 0);
    EXPECT_EQ(lattice.nodeCapacity, 12 + 1024);
    for (int p = 0; p < 2; ++p) {
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(lattice.Node(p, t)->tag, t);
            EXPECT_EQ(lattice.Node(p, t)->score, -1e60);
        }
    }
    EXPECT_EQ(lattice.lastScoredPosition, -1);
}

TEST(LatticeTest, ViterbiFollowsTransitionsWithLowestTagsOnTies) {
    // Two positions; the scorer gives every node 0, so transitions decide: ties go to tag 0.
    struct Flat : vex_crf::CrfFeatureScore {
        int GetLocalFeaturesScore(vex_crf::Input*, int, vex_crf::LatticeNode* nodes, int count,
                                  const vex_crf::CrfModel*) override {
            for (int i = 0; i < count; ++i) nodes[i].localScore = 0;
            return 0;
        }
        int GetStateFeatureScore(vex_crf::Input*, int, vex_crf::LatticeNode*, int,
                                 const vex_crf::CrfModel*) override {
            return 0;
        }
    } flat;
    vex_crf::CrfModel model;
    ASSERT_EQ(model.LoadModel(kModel.c_str()), 0);
    model.SetScorer(&flat);
    vex_crf::Lattice lattice;
    ASSERT_EQ(lattice.InitLattice(2, 4), 0);
    vex_crf::LatticeViterbiDecoder decoder;
    ASSERT_EQ(decoder.Decode(lattice, nullptr, model), 0);
    // Into e (1): from b (0) or i (2), both 0.5: b wins the tie.
    EXPECT_EQ(lattice.Node(1, 1)->prev, lattice.Node(0, 0));
    EXPECT_DOUBLE_EQ(lattice.Node(1, 1)->score, 0.5);
    // Into b (0): from e or s, 0.5: e (1) wins.
    EXPECT_EQ(lattice.Node(1, 0)->prev, lattice.Node(0, 1));
}

// Local scores and sixteen different transition scores at random (multiples of 1/8 and 1/16, so
// that every sum is exact): each node's score is the best over every tag sequence that ends in it,
// found by trying them all, and its back pointers follow one such sequence.
TEST(LatticeTest, ViterbiMatchesAnExhaustiveSearchWithDistinctTransitions) {
    ws_test::TempDir temp;
    std::mt19937 random(162);
    std::vector<double> trans;
    for (int k = -8; k < 8; ++k) trans.push_back(k / 16.0);
    std::shuffle(trans.begin(), trans.end(), random);
    std::string weights;
    for (double value : trans) weights += std::to_string(value) + "\n";
    weights += "1\n1\n1\n1\n";
    vex_crf::CrfModel built;
    testing::internal::CaptureStdout();
    ASSERT_EQ(built.BuildModel(temp.Write("w", weights).c_str(),
                               temp.Write("f", "5 4\n0 10\n16 2:中\n").c_str(),
                               temp.Write("t", "10\n0 0\n1 1\n2 2\n3 3\n4 4\n").c_str(),
                               (temp.path() / "m").c_str()),
              0);
    testing::internal::GetCapturedStdout();
    vex_crf::CrfModel model;
    ASSERT_EQ(model.LoadModel((temp.path() / "m").c_str()), 0);
    struct Table : vex_crf::CrfFeatureScore {
        int GetLocalFeaturesScore(vex_crf::Input*, int position, vex_crf::LatticeNode* nodes,
                                  int count, const vex_crf::CrfModel*) override {
            for (int i = 0; i < count; ++i)
                nodes[i].localScore = local[size_t(position)][size_t(nodes[i].tag)];
            return 0;
        }
        int GetStateFeatureScore(vex_crf::Input*, int, vex_crf::LatticeNode*, int,
                                 const vex_crf::CrfModel*) override {
            return 0;
        }
        std::vector<std::array<double, 4>> local;
    } table;
    model.SetScorer(&table);
    vex_crf::LatticeViterbiDecoder decoder;
    vex_crf::Lattice lattice;
    for (int round = 0; round < 50; ++round) {
        const int positions = int(1 + random() % 6);
        table.local.assign(size_t(positions), {});
        for (auto& row : table.local)
            for (double& value : row) value = int(random() % 33 - 16) / 8.0;
        ASSERT_EQ(lattice.InitLattice(positions, 4), 0);
        ASSERT_EQ(decoder.Decode(lattice, nullptr, model), 0);
        for (int p = 0; p < positions; ++p) {
            // The best score of every sequence of p + 1 tags by its last tag.
            double best[4] = {-1e300, -1e300, -1e300, -1e300};
            std::vector<int> tags(size_t(p) + 1, 0);
            for (bool more = true; more;) {
                double total = table.local[0][size_t(tags[0])];
                for (int q = 1; q <= p; ++q)
                    total += trans[size_t(tags[size_t(q - 1)] * 4 + tags[size_t(q)])] +
                             table.local[size_t(q)][size_t(tags[size_t(q)])];
                best[tags[size_t(p)]] = std::max(best[tags[size_t(p)]], total);
                size_t q = 0;
                while (q < tags.size() && ++tags[q] == 4) tags[q++] = 0;
                more = q < tags.size();
            }
            for (int tag = 0; tag < 4; ++tag) {
                const vex_crf::LatticeNode* node = lattice.Node(p, tag);
                ASSERT_EQ(node->score, best[tag]) << "round " << round << " at " << p << ":" << tag;
                if (p == 0) continue;
                // The node it came from is the best one into it.
                ASSERT_NE(node->prev, nullptr);
                EXPECT_EQ(node->prev->score + trans[size_t(node->prev->tag * 4 + tag)] +
                              table.local[size_t(p)][size_t(tag)],
                          node->score);
            }
        }
    }
}

TEST(FeatureTableTest, OnlyAWholeTableLoads) {
    ws_test::TempDir temp;
    CrfWordSegmentFeatureScore scorer;
    const struct {
        size_t size;
        const char* why;
    } refused[] = {{0, "is empty"},
                   {1, "has 1 bytes, not 131072"},
                   {131071, "has 131071 bytes, not 131072"},
                   {131073, "is larger than 131072 bytes"}};
    for (const auto& [size, why] : refused) {
        const std::string path = temp.Write("table", std::string(size, '\x01'));
        testing::internal::CaptureStderr();
        EXPECT_EQ(scorer.Init(path.c_str(), nullptr), -1) << size;
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "resource file " + path + " " + why + "\n");
    }
    EXPECT_EQ(scorer.Init(temp.Write("table", std::string(131072, '\x01')).c_str(), nullptr), 0);
    EXPECT_EQ(scorer.Init("/nonexistent/table", nullptr), -1);
}

TEST(CrfBuilderTest, RefusesWhatLiesOutsideItsArrays) {
    ws_test::TempDir temp;
    const std::string weights = temp.Write("w", "1\n2\n3\n4\n5\n6\n7\n8\n");
    const std::string templates = temp.Write("t", "10\n0 0\n1 1\n2 2\n3 3\n4 4\n9 4\n");
    struct Case {
        std::string templates;
        std::string features;
        int result;
    } cases[] = {
        {"10\n0 0\n", "5 4\n0 0:ab\n", 0},
        {"10\n10 0\n", "5 4\n0 0:ab\n", -2},           // template id outside the index
        {"10\n0 300\n", "5 4\n0 0:ab\n", -2},          // slot outside one byte
        {"0\n", "5 4\n", -2},                          // no templates
        {"10\n0 7\n", "5 4\n0 0:ab\n", -2},            // slot not below C
        {"10\n0 0\n", "5 4\n6 0:ab\n", -2},            // weights 6..9 past the 8 read
        {"10\n0 0\n", "5 4\n0 10\n", -2},              // 16 transition weights past the 8 read
        {"10\n0 0\n", "5 4\n0 12:ab\n", -2},           // template id past the index
        {"10\n0 0\n", "0 4\n", -2},                    // no contexts
        {"10\n0 0\n", "5 4\n0 nonsense\n0 0:a\n", 0},  // reported and skipped
    };
    for (const Case& c : cases) {
        vex_crf::CrfModel model;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result =
            model.BuildModel(weights.c_str(), temp.Write("f", c.features).c_str(),
                             temp.Write("t", c.templates).c_str(), (temp.path() / "m").c_str());
        testing::internal::GetCapturedStdout();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.templates << c.features << errors;
    }
    (void)templates;
}

}  // namespace
}  // namespace ws

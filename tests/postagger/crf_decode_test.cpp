// Decoding against a brute-force enumeration of every label sequence of tiny models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model_lines.h"
#include "postagger/crf_model.h"

namespace {

using postagger_test::Labels;
using postagger_test::Load;
using postagger_test::Sentence;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Every label of a TinyModel gets a state weight for each of these features; a feature outside the
// list, such as "unknown" in Sentences(), has no entry and adds nothing to a score.
const std::vector<std::string> kVocabulary = {"f0", "f1", "f2", "f3"};

// A model of L labels with random weights, kept both as model lines and as plain tables.
struct TinyModel {
    int L = 0;
    std::vector<std::string> names;  // L labels, then "!BOS!", "!EOS!"
    std::map<std::pair<int, std::string>, double> state;
    // The first index is the label on the left. Index L stands for "!BOS!" and L + 1 for "!EOS!",
    // the places they take in `names`.
    std::vector<std::vector<double>> transition;  // [a][b] over L + 2 labels
    std::vector<std::string> lines;

    // Draws happen in a fixed order, state weights first and then transitions row by row, and each
    // drawn weight goes both into a table and into `lines`. That keeps the brute-force sums and
    // the loaded model in step, so a weight added to one must be added to the other.
    TinyModel(int labels, unsigned seed, bool boundary_weights) : L(labels) {
        std::mt19937 random(seed);
        // Multiples of 1/1024 read back exactly as floats.
        auto weight = [&random] {
            return std::uniform_int_distribution<int>(-2048, 2048)(random) / 1024.0;
        };
        for (int y = 0; y < L; ++y) names.push_back(std::string(1, static_cast<char>('A' + y)));
        names.push_back("!BOS!");
        names.push_back("!EOS!");
        auto line = [](const std::string& label, const std::string& feature, double w) {
            char text[32];
            // Ten digits are enough: 2047/1024 = 1.9990234375 is printed as 1.999023438, and the
            // difference is far below half a float step at that size (about 6e-8), so reading it
            // in single precision gives the exact weight again.
            std::snprintf(text, sizeof text, "%.10g", w);
            return label + "\t" + feature + "\t" + text;
        };
        for (int y = 0; y < L; ++y) {
            for (const std::string& f : kVocabulary) {
                state[{y, f}] = weight();
                lines.push_back(line(names[y], f, state[{y, f}]));
            }
        }
        transition.assign(L + 2, std::vector<double>(L + 2, 0.0));
        for (int a = 0; a < L + 2; ++a) {
            for (int b = 0; b < L + 2; ++b) {
                const bool boundary = a >= L || b >= L;
                // Skipped pairs stay 0.0 in the table and get no model line. The skip comes before
                // the draw, so for one seed the state weights agree with and without boundary
                // weights, but transitions from the second row on differ.
                if (boundary && !boundary_weights) continue;
                transition[a][b] = weight();
                lines.push_back(line(names[a], "->\t" + names[b], transition[a][b]));
            }
        }
        // Second-order weights, which the probabilistic decoders do not read.
        lines.push_back(line(names[0], "->\t" + names[L - 1] + "\t->\t" + names[0], 5));
    }

    // A feature listed twice counts twice: {"f2", "f2"} adds the weight of f2 two times, which the
    // decoders have to match.
    double StateScore(const std::vector<std::string>& features, int y) const {
        double sum = 0;
        for (const std::string& f : features) {
            const auto it = state.find({y, f});
            if (it != state.end()) sum += it->second;
        }
        return sum;
    }

    // log of the score of a whole labelling, the boundary transitions included or not.
    double LogScore(const std::vector<std::vector<std::string>>& sentence,
                    const std::vector<int>& y, bool boundaries) const {
        double s = 0;
        for (size_t i = 0; i < y.size(); ++i) {
            s += StateScore(sentence[i], y[i]);
            if (i > 0) s += transition[y[i - 1]][y[i]];
        }
        // Needs at least one label, since front() and back() of an empty vector are undefined. For
        // y = {0, 1} the whole sum is both state scores + transition[0][1] + transition[L][0] +
        // transition[1][L + 1].
        if (boundaries) s += transition[L][y.front()] + transition[y.back()][L + 1];
        return s;
    }

    // Grows all prefixes by one label per round, starting from a single empty one, which gives
    // L^len results. For L = 2 and len = 2 they are {0,0}, {0,1}, {1,0}, {1,1}; three labels over
    // four tokens give 81, so sentences must stay short.
    std::vector<std::vector<int>> AllLabellings(size_t len) const {
        std::vector<std::vector<int>> all(1);
        for (size_t i = 0; i < len; ++i) {
            std::vector<std::vector<int>> next;
            for (const auto& prefix : all) {
                for (int y = 0; y < L; ++y) {
                    next.push_back(prefix);
                    next.back().push_back(y);
                }
            }
            all.swap(next);
        }
        return all;
    }

    std::vector<std::string> NamesOf(const std::vector<int>& y) const {
        std::vector<std::string> out;
        for (int label : y) out.push_back(names[label]);
        return out;
    }
};

// Lengths run from one to four tokens and cover an unknown feature and a repeated one. The n-best
// minimum test picks the last sentence by its index, because it needs at least ten labellings.
std::vector<std::vector<std::vector<std::string>>> Sentences() {
    return {
        {{"f0"}},
        {{"f1", "f2"}, {"f3"}},
        {{"f0"}, {"unknown"}, {"f2", "f2"}},
        {{"f3", "f1"}, {"f0"}, {"f1"}, {"f2", "f0"}},
    };
}

struct ModelCase {
    int labels;
    unsigned seed;
};

class BruteForce : public testing::TestWithParam<ModelCase> {};

TEST_P(BruteForce, ViterbiFindsTheBestLabelling) {
    const TinyModel tiny(GetParam().labels, GetParam().seed, true);
    CRF_Model model;
    Load(model, tiny.lines);
    for (const auto& sentence : Sentences()) {
        std::vector<int> best;
        double best_score = -HUGE_VAL;
        double second_score = -HUGE_VAL;
        for (const auto& y : tiny.AllLabellings(sentence.size())) {
            const double score = tiny.LogScore(sentence, y, true);
            if (score > best_score) {
                // The old best becomes the runner-up before it is overwritten. Without this step
                // the gap checked below could look larger than it is and a tie would pass
                // unnoticed.
                second_score = best_score;
                best_score = score;
                best = y;
            } else {
                second_score = std::max(second_score, score);
            }
        }
        ASSERT_GT(best_score - second_score, 1e-9) << "the case needs a unique best";
        CRF_Sequence s = Sentence(sentence);
        model.decode_viterbi(s);
        EXPECT_EQ(Labels(s), tiny.NamesOf(best));
    }
}

TEST_P(BruteForce, ForwardBackwardGivesTheMarginals) {
    const TinyModel tiny(GetParam().labels, GetParam().seed, true);
    CRF_Model model;
    Load(model, tiny.lines);
    for (const auto& sentence : Sentences()) {
        const size_t len = sentence.size();
        std::vector<std::vector<double>> marginal(len, std::vector<double>(tiny.L, 0.0));
        double z = 0;
        for (const auto& y : tiny.AllLabellings(len)) {
            const double p = std::exp(tiny.LogScore(sentence, y, true));
            z += p;
            // Each labelling adds its unnormalised probability to the cell of its label at every
            // position, so marginal[i][y] / z is the share of labellings with y at token i.
            for (size_t i = 0; i < len; ++i) marginal[i][y[i]] += p;
        }
        CRF_Sequence s = Sentence(sentence);
        // Starts with three entries while the sentences have one to four tokens, so the decoder
        // has to both shrink and grow the list.
        CRF_Model::LabelProbabilities probabilities(3);
        model.decode_forward_backward(s, probabilities);
        ASSERT_EQ(probabilities.size(), len);
        for (size_t i = 0; i < len; ++i) {
            int most = 0;
            for (int y = 0; y < tiny.L; ++y) {
                const double p = marginal[i][y] / z;
                // The strict comparison keeps the lower label on a tie.
                if (p > marginal[i][most] / z) most = y;
                const auto it = probabilities[i].find(tiny.names[y]);
                // Labels with a marginal of 0.001 or less are expected to be absent from the map,
                // not present with a small value.
                if (p > 0.001) {
                    ASSERT_NE(it, probabilities[i].end()) << i << " " << y;
                    EXPECT_NEAR(it->second, p, 1e-9);
                } else {
                    EXPECT_EQ(it, probabilities[i].end());
                }
            }
            // The decoder also writes labels into the sequence: the most probable one at each
            // token separately, which need not form the best whole labelling.
            EXPECT_EQ(s.states[i].label, tiny.names[most]);
        }
    }
}

// The n-best score leaves out the transitions from "!BOS!" and into "!EOS!"; these models give
// them weight 0, so the candidates' order is that of the whole labelling.
TEST_P(BruteForce, NBestListsTheBestCandidatesInOrder) {
    const TinyModel tiny(GetParam().labels, GetParam().seed, false);
    CRF_Model model;
    Load(model, tiny.lines);
    for (const auto& sentence : Sentences()) {
        std::vector<std::pair<double, std::vector<int>>> all;
        for (const auto& y : tiny.AllLabellings(sentence.size())) {
            all.emplace_back(tiny.LogScore(sentence, y, false), y);
        }
        // std::sort leaves equal scores in no particular order, so a new seed must give distinct
        // scores among the leading candidates for the comparison of names to hold.
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const int wanted : {1, 3, 5}) {
            CRF_Sequence s = Sentence(sentence);
            CRF_Model::NBestList nbest;
            model.decode_nbest(s, nbest, wanted, 0.0);
            // A short sentence can have fewer labellings than wanted: one token with two labels
            // yields 2 candidates even when 5 are asked for.
            const size_t expected = std::min<size_t>(wanted, all.size());
            ASSERT_EQ(nbest.size(), expected);
            EXPECT_EQ(Labels(s), tiny.NamesOf(all[0].second));
            for (size_t k = 0; k < expected; ++k) {
                EXPECT_EQ(nbest[k].second, tiny.NamesOf(all[k].second)) << k;
                // Scores are on the decoder's scale: compare ratios to the best.
                EXPECT_NEAR(std::log(nbest[k].first / nbest[0].first), all[k].first - all[0].first,
                            1e-9);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TinyModels, BruteForce,
                         testing::Values(ModelCase{2, 1}, ModelCase{2, 7}, ModelCase{3, 2},
                                         ModelCase{3, 11}),
                         [](const testing::TestParamInfo<ModelCase>& info) {
                             // Gives names such as "2labels_seed1". GoogleTest wants them unique
                             // and made of letters, digits and underscores, so two cases must not
                             // share both numbers.
                             return std::to_string(info.param.labels) + "labels_seed" +
                                    std::to_string(info.param.seed);
                         });

TEST(CrfDecode, NBestKeepsNoCandidateBelowTheMinimum) {
    const TinyModel tiny(3, 5, false);
    CRF_Model model;
    Load(model, tiny.lines);
    const auto sentence = Sentences()[3];
    CRF_Sequence s = Sentence(sentence);
    CRF_Model::NBestList all;
    model.decode_nbest(s, all, 10, 0.0);
    ASSERT_EQ(all.size(), 10u);
    // The second-best score serves as the minimum, so only the best candidate and those equal to
    // the second can pass. Whether the second itself survives is left open; the size check accepts
    // one or two.
    const double minimum = all[1].first;
    CRF_Model::NBestList some;
    model.decode_nbest(s, some, 3, minimum);
    ASSERT_FALSE(some.empty());
    EXPECT_LE(some.size(), 2u);
    for (size_t k = 0; k < some.size(); ++k) {
        EXPECT_GE(some[k].first, minimum);
        if (k > 0) {
            EXPECT_LE(some[k].first, some[k - 1].first);
        }
    }
}

TEST(CrfDecode, EqualScoresGoToTheLowerLabel) {
    CRF_Model model;
    // No token has the feature g, so C scores 0 like the others. With "x" unknown as well, all
    // labellings tie, and A wins by its lowest number.
    Load(model, {"A\tf\t0", "B\tf\t0", "C\tg\t1"});
    CRF_Sequence s = Sentence({{"f"}, {"f"}, {"x"}});
    model.decode_viterbi(s);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"A", "A", "A"}));
}

TEST(CrfDecode, UnknownFeaturesLeaveTheTransitionsToDecide) {
    CRF_Model model;
    // The path B, C collects 2 from "!BOS!" to B and 2 from B to C, 4 in total; any other path
    // gets at most 2. The second token has no features at all.
    Load(model, {"A\tf\t1", "!BOS!\t->\tB\t2", "B\t->\tC\t2", "C\tg\t0"});
    CRF_Sequence s = Sentence({{"unknown"}, {}});
    model.decode_viterbi(s);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"B", "C"}));
}

TEST(CrfDecode, SentencesOfAThousandTokensAreRefusedAndLeftAlone) {
    CRF_Model model;
    Load(model, {"A\tf\t1", "B\tg\t1"});
    // 999 is the longest length that decodes; 1000 must print the error and leave labels and
    // result lists as they were.
    for (const size_t len : {999u, 1000u}) {
        CRF_Sequence s = Sentence(std::vector<std::vector<std::string>>(len, {"g"}));
        for (CRF_State& state : s.states) state.label = "kept";
        CRF_Model::NBestList nbest = {{0.5, {"kept"}}};
        CRF_Model::LabelProbabilities probabilities(1);
        const std::string expected = len == 999 ? "B" : "kept";
        const std::string message = len == 999 ? "" : "error: sequence is too long.\n";

        CaptureStderr();
        model.decode_viterbi(s);
        EXPECT_EQ(GetCapturedStderr(), message);
        EXPECT_EQ(s.states.back().label, expected);

        // The labels are reset before each decoder. Otherwise, at 999 tokens, the "B" left by the
        // previous one would satisfy the check even if this one wrote nothing.
        for (CRF_State& state : s.states) state.label = "kept";
        CaptureStderr();
        model.decode_forward_backward(s, probabilities);
        EXPECT_EQ(GetCapturedStderr(), message);
        EXPECT_EQ(s.states.front().label, expected);
        EXPECT_EQ(probabilities.size(), len == 999 ? 999u : 1u);

        for (CRF_State& state : s.states) state.label = "kept";
        CaptureStderr();
        model.decode_nbest(s, nbest, 1, 0.0);
        EXPECT_EQ(GetCapturedStderr(), message);
        EXPECT_EQ(s.states.front().label, expected);
        // One entry is right both ways: at 999 a single candidate is asked for, and at 1000 the
        // entry put in beforehand stays.
        EXPECT_EQ(nbest.size(), 1u);
    }
}

TEST(CrfDecode, AnEmptySentenceGivesEmptyResults) {
    CRF_Model model;
    Load(model, {"A\tf\t1", "B\tg\t1"});
    CRF_Sequence s;
    model.decode_viterbi(s);
    // Filled beforehand, as is the probability list below, so the checks show that old results are
    // cleared when there are no tokens.
    CRF_Model::NBestList nbest = {{0.5, {"x"}}};
    model.decode_nbest(s, nbest, 3, 0.0);
    EXPECT_TRUE(nbest.empty());
    CRF_Model::LabelProbabilities probabilities(2);
    model.decode_forward_backward(s, probabilities);
    EXPECT_TRUE(probabilities.empty());
}

TEST(CrfDecode, OverflowIsReportedAndDecodingGoesOn) {
    CRF_Model model;
    // 1e30 still fits a float, but its exponential is far beyond the double range, which ends near
    // exp(709). The overflow thus arises while decoding, not while loading.
    Load(model, {"A\tf\t1e30", "B\tg\t1"});
    CRF_Sequence s = Sentence({{"f"}, {"g"}});
    CRF_Model::LabelProbabilities probabilities;
    CaptureStderr();
    model.decode_forward_backward(s, probabilities);
    // The whole captured text is compared, so the report must appear exactly once although there
    // are two tokens.
    EXPECT_EQ(GetCapturedStderr(),
              "\nerror: line:0 floating overflow. a different value of Gaussian prior might "
              "work.\n");
    EXPECT_EQ(probabilities.size(), 2u);
}

}  // namespace

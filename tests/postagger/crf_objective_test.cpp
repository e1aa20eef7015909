// The training objective and its gradient on a two-sentence corpus, against a reference that
// enumerates every labelling of each sentence, and against finite differences; then the two
// trainers that descend them, replayed step by step or checked at their optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "postagger/crf_model.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

struct FeatureToken {
    std::string label;
    std::vector<std::string> features;
};
using Corpus = std::vector<std::vector<FeatureToken>>;

// Three labels, features shared between labels and sentences, one sentence of each length.
const Corpus kCorpus = {
    {{"A", {"f", "g"}}, {"B", {"g"}}, {"A", {"h"}}},
    {{"B", {"f"}}, {"C", {"g", "h"}}},
};

// A model holding the corpus, readied for training with prior sigma (0: none).
void Prepare(CRF_Model& model, double sigma) {
    for (const auto& sentence : kCorpus) {
        CRF_Sequence s;
        for (const FeatureToken& t : sentence) s.states.push_back(CRF_State{t.label, t.features});
        model.add_training_sample(s);
    }
    CaptureStderr();
    ASSERT_TRUE(model.prepare_training(0, sigma, 0));
    GetCapturedStderr();
}

// The mean negative log-likelihood of the corpus (plus the prior) and its gradient, by summing
// over all L^n labellings of each sentence. A labelling scores the weights of its state pairs,
// of its transitions between neighbours, from !BOS! to the first label and from the last to
// !EOS!. The gradient is taken over the weights the trainers move: the state pairs and the
// transitions between ordinary labels (the boundary transitions stay at 0, and the objective
// does not see the second-order ones).
struct Reference {
    double objective = 0;
    std::vector<double> gradient;
};

Reference Enumerate(const CRF_Model& model, const std::vector<double>& x, double sigma) {
    const size_t K = model.pairs().Size();
    const int L = model.num_labels();
    const int bos = model.labels().Id("!BOS!");
    const int eos = model.labels().Id("!EOS!");
    std::vector<double> w(K);
    for (size_t k = 0; k < K; ++k) w[k] = std::min(50.0, std::max(-50.0, x[k]));
    Reference ref;
    ref.gradient.assign(K, 0.0);
    for (const auto& sentence : kCorpus) {
        const size_t n = sentence.size();
        // The numbers of the pairs that a token with label y fires, -1 where none.
        auto state_pairs = [&](size_t i, int y) {
            std::vector<int32_t> ks;
            for (const std::string& f : sentence[i].features) {
                const int32_t id = model.features().Lookup(f);
                const int32_t k = model.pairs().Id(CRF_Model::ME_Feature(id, y));
                if (k >= 0) ks.push_back(k);
            }
            return ks;
        };
        std::vector<int> y(n, 0);
        std::vector<double> scores;
        std::vector<std::vector<double>> counts;
        std::vector<int> gold(n);
        for (size_t i = 0; i < n; ++i) gold[i] = model.labels().Id(sentence[i].label);
        double gold_score = 0;
        std::vector<double> gold_counts;
        while (true) {
            double score = w[model.edge_feature(bos, y[0])] + w[model.edge_feature(y[n - 1], eos)];
            std::vector<double> c(K, 0.0);
            for (size_t i = 0; i < n; ++i) {
                for (int32_t k : state_pairs(i, y[i])) {
                    score += w[k];
                    c[k] += 1;
                }
                if (i + 1 < n) {
                    const int32_t k = model.edge_feature(y[i], y[i + 1]);
                    score += w[k];
                    c[k] += 1;
                }
            }
            if (y == gold) {
                gold_score = score;
                gold_counts = c;
            }
            scores.push_back(score);
            counts.push_back(c);
            size_t i = 0;  // the next labelling, as an odometer
            while (i < n && ++y[i] == L) y[i++] = 0;
            if (i == n) break;
        }
        const double top = *std::max_element(scores.begin(), scores.end());
        double z = 0;
        for (double s : scores) z += std::exp(s - top);
        const double log_z = top + std::log(z);
        ref.objective -= (gold_score - log_z) / kCorpus.size();
        for (size_t p = 0; p < scores.size(); ++p) {
            const double prob = std::exp(scores[p] - log_z);
            for (size_t k = 0; k < K; ++k) ref.gradient[k] += prob * counts[p][k] / kCorpus.size();
        }
        for (size_t k = 0; k < K; ++k) ref.gradient[k] -= gold_counts[k] / kCorpus.size();
    }
    if (sigma > 0) {
        for (size_t k = 0; k < K; ++k) {
            ref.objective += w[k] * w[k] / (2 * sigma * sigma);
            ref.gradient[k] += w[k] / (sigma * sigma);
        }
    }
    return ref;
}

// The pairs the trainers move: every state pair and every transition between ordinary labels.
std::vector<size_t> TrainedPairs(const CRF_Model& model) {
    std::vector<size_t> ks;
    for (size_t k = 0; k < model.pairs().Size(); ++k) {
        const CRF_Model::ME_Feature& pair = model.pairs().features[k];
        if (pair.label() >= model.num_labels()) continue;
        bool boundary_or_second_order = false;
        for (int a = 0; a < static_cast<int>(model.labels().Size()); ++a) {
            for (int b = 0; b < static_cast<int>(model.labels().Size()); ++b) {
                const bool ordinary = a < model.num_labels() && b < model.num_labels();
                if (model.edge_feature(a, b) == static_cast<int32_t>(k) && !ordinary)
                    boundary_or_second_order = true;
                for (int c = 0; c < static_cast<int>(model.labels().Size()); ++c) {
                    if (model.edge2_feature(a, b, c) == static_cast<int32_t>(k))
                        boundary_or_second_order = true;
                }
            }
        }
        if (!boundary_or_second_order) ks.push_back(k);
    }
    return ks;
}

// Seeded weights in [-2, 2] on the trained pairs, 0 elsewhere.
std::vector<double> RandomWeights(const CRF_Model& model, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-2.0, 2.0);
    std::vector<double> x(model.pairs().Size(), 0.0);
    for (size_t k : TrainedPairs(model)) x[k] = dist(rng);
    return x;
}

TEST(CrfObjective, ValueAndGradientMatchTheEnumerationAndFiniteDifferences) {
    for (double sigma : {0.0, 1.5}) {
        CRF_Model model;
        Prepare(model, sigma);
        const std::vector<size_t> trained = TrainedPairs(model);
        // 7 state pairs and 3 x 3 transitions.
        ASSERT_EQ(trained.size(), 16u);
        for (uint32_t seed : {0u, 1u, 2u}) {
            // Seed 0 is the trainers' start: all weights 0.
            const std::vector<double> x = seed == 0 ? std::vector<double>(model.pairs().Size(), 0.0)
                                                    : RandomWeights(model, seed);
            const Reference ref = Enumerate(model, x, sigma);
            std::vector<double> g;
            const double f = model.FunctionGradient(x, g);
            EXPECT_NEAR(f, ref.objective, 1e-10) << sigma << " " << seed;
            ASSERT_EQ(g.size(), x.size());
            for (size_t k : trained) {
                EXPECT_NEAR(g[k], ref.gradient[k], 1e-10) << sigma << " " << seed << " " << k;
                // Central differences of the objective itself.
                const double h = 1e-5;
                std::vector<double> up = x, down = x, ignored;
                up[k] += h;
                down[k] -= h;
                const double slope =
                    (model.FunctionGradient(up, ignored) - model.FunctionGradient(down, ignored)) /
                    (2 * h);
                EXPECT_NEAR(g[k], slope, 1e-7) << sigma << " " << seed << " " << k;
            }
        }
    }
}

TEST(CrfObjective, WeightsBeyondFiftyCountAsFifty) {
    CRF_Model model;
    Prepare(model, 2.0);
    std::vector<double> x = RandomWeights(model, 3);
    const std::vector<size_t> trained = TrainedPairs(model);
    x[trained.front()] = 80;
    x[trained.back()] = -1e6;
    std::vector<double> g;
    const double f = model.FunctionGradient(x, g);
    const Reference ref = Enumerate(model, x, 2.0);
    EXPECT_NEAR(f, ref.objective, 1e-9);
    for (size_t k : trained) EXPECT_NEAR(g[k], ref.gradient[k], 1e-9) << k;
}

TEST(CrfObjective, StochasticGradientDescentTakesTheReferenceSteps) {
    // Two sentences make one batch per epoch: 20 full-gradient steps of size c / (t + c),
    // c = 2 x 5 / 20, with no prior.
    std::srand(1);
    CRF_Model model;
    Prepare(model, 0);
    const std::vector<size_t> trained = TrainedPairs(model);
    std::vector<double> w(model.pairs().Size(), 0.0);
    const double c = 0.5;
    for (int t = 0; t < 20; ++t) {
        const Reference ref = Enumerate(model, w, 0);
        for (size_t k : trained) w[k] -= c / (t + c) * ref.gradient[k];
    }
    CaptureStderr();
    EXPECT_EQ(model.perform_StochasticGradientDescent(), 0);
    GetCapturedStderr();
    for (size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(model.weight_list()[k], w[k], 1e-9) << k;
}

TEST(CrfObjective, QuasiNewtonEndsAtTheMinimumOfThePenalisedObjective) {
    // With a prior the objective is strictly convex in the trained weights: its one minimum is
    // where the enumerated gradient vanishes. The optimiser stops when the objective changes by
    // less than 1e-7 of itself, which leaves the gradient near 1e-4 here.
    CRF_Model model;
    Prepare(model, 1.0);
    CaptureStderr();
    EXPECT_EQ(model.perform_BFGS(), 0);
    GetCapturedStderr();
    const std::vector<double>& w = model.weight_list();
    const Reference ref = Enumerate(model, w, 1.0);
    double norm = 0;
    for (size_t k : TrainedPairs(model)) norm = std::max(norm, std::fabs(ref.gradient[k]));
    EXPECT_LT(norm, 1e-3);
    // Not the trivial point: the corpus pulls the weights away from 0.
    EXPECT_GT(std::fabs(w[model.pairs().Id(
                  CRF_Model::ME_Feature(model.features().Lookup("h"), model.labels().Id("C")))]),
              0.05);
}

}  // namespace

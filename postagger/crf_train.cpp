// Training: sentences are checked and numbered as they are added; `train` builds the feature bag
// and the reference counts and runs the lookahead perceptron. The gradient methods, the averaged
// perceptron on Viterbi errors and the objective for a quasi-Newton optimiser work on the same
// data and tables.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "common/messages.h"
#include "postagger/crf_model.h"
#include "postagger/shared_helpers.h"
#include "postagger/tagger_error.h"

namespace {

bool HasSpace(const std::string& text) {
    return std::any_of(text.begin(), text.end(), IsAsciiSpace);
}

// The model that FunctionGradientWrapper serves while perform_BFGS runs.
thread_local CRF_Model* g_optimised = nullptr;

}  // namespace

// An empty sentence is dropped, which is why the training loops can divide by their token count
// without meeting zero. A length equal to kMaxPositions is already refused.
void CRF_Model::add_training_sample(const CRF_Sequence& s) {
    if (s.states.size() >= static_cast<size_t>(kMaxPositions)) {
        postagger::Fail("error: sequence is too long.");
    }
    if (s.states.empty()) return;
    // The whole sentence is checked before anything of it is numbered, so that a refused one
    // leaves the model as it was.
    std::vector<std::string> new_labels;
    for (const CRF_State& state : s.states) {
        if (state.label == kBos || state.label == kEos) {
            postagger::Fail("error: the label name \"" + state.label +
                            "\" is reserved. Use a different name.");
        }
        if (HasSpace(state.label)) {
            postagger::Fail("error: the name of a label must not contain any space.\n");
        }
        // Its transition features must fit the dictionary's 255-byte keys.
        if (2 * state.label.size() + 7 > StrDic::kMaxKeyLength) {
            // The longest label accepted has 124 bytes: 2 * 124 + 7 = 255 fits, while 125 bytes
            // give 257.
            postagger::Fail("error: the name of a label is too long.\n");
        }
        // A new label counts once however often the sentence repeats it, because label_names does
        // not know it until the numbering pass below. With 47 labels known, a sentence may bring
        // one more; a second new one makes 47 + 2 = 49 and is refused.
        if (label_names.Id(state.label) < 0 &&
            std::find(new_labels.begin(), new_labels.end(), state.label) == new_labels.end()) {
            new_labels.push_back(state.label);
            if (label_names.Size() + new_labels.size() > 48) {
                postagger::Fail("error: too many types of labels.\n");
            }
        }
        for (const std::string& feature : state.features) {
            if (HasSpace(feature)) {
                postagger::Fail("error: the name of a feature must not contain any space.\n");
            }
        }
    }
    Sequence seq;
    seq.samples.resize(s.states.size());
    for (size_t i = 0; i < s.states.size(); ++i) {
        Sample& sample = seq.samples[i];
        sample.label = label_names.Put(s.states[i].label);
        // Insert gives back the stored number for a string seen before and the old entry count for
        // a new one, which is also the number passed in. New strings therefore get consecutive
        // ids. A string listed twice in one state is pushed twice and weighs double in the counts.
        for (const std::string& feature : s.states[i].features) {
            // A string the dictionary cannot hold (empty, or over 255 bytes) would be unknown to
            // decoding as well: it is left out.
            const int32_t id =
                feature_dic.Insert(feature, static_cast<int32_t>(feature_dic.entry_count));
            if (id >= 0) sample.features.push_back(id);
        }
    }
    training_sequences.push_back(std::move(seq));
}

// The order of the steps matters. The held-out sentences leave first, so that the feature bag, the
// reference counts and n cover the training sentences alone. The bag comes before the counts,
// which are indexed through feature2mef, and its size fixes the length of the expectation and
// weight tables. A refusal returns before the model's data is changed.
bool CRF_Model::prepare_training(int cutoff, double sigma, double widthfactor) {
    if (sigma > 0 && widthfactor > 0) {
        PrintErr("error: Gausian prior and inequality modeling cannot be used together.\n");
        return false;
    }
    if (training_sequences.empty()) {
        PrintErr("error: no training data.\n");
        return false;
    }
    // At least one training sentence must remain after the split, because n is a divisor here and
    // in the objective.
    if (heldout_count >= static_cast<int32_t>(training_sequences.size())) {
        PrintErr("error: too much heldout data. no training data is available.\n");
        return false;
    }
    // The two markers are numbered after the real labels, which then fill 0 to label_count - 1.
    // calc_loglikelihood relies on this when it takes label_count as the begin marker and
    // label_count + 1 as the end marker.
    label_names.Put(kBos);
    label_names.Put(kEos);
    label_count = static_cast<int32_t>(label_names.Size()) - 2;
    // Sentences are taken from the back, last one first: with A to E added and a count of 2,
    // training keeps A, B, C and the held-out list becomes E, D.
    for (int32_t i = 0; i < heldout_count; ++i) {
        heldout_sequences.push_back(std::move(training_sequences.back()));
        training_sequences.pop_back();
    }
    const double n = static_cast<double>(training_sequences.size());
    gaussian_sigma = sigma;
    // The width is scaled per sentence to match the empirical expectation, which is also divided
    // by n below: a widthfactor of 2 over 400 sentences is stored as 0.005.
    width_factor = widthfactor / n;

    std::ostringstream out = postagger::MessageStream();
    if (cutoff > 0) out << "cutoff threshold = " << cutoff << "\n";
    if (widthfactor > 0) out << "widthfactor = " << widthfactor << "\n";
    out << "preparing for estimation...\n";
    PrintErr(out.str());
    make_feature_bag(cutoff);
    out = postagger::MessageStream();
    out << "done\n"
        << "number of state types = " << label_count << "\n"
        << "number of samples = " << training_sequences.size() << "\n"
        << "number of features = " << feature_bag.Size() << "\n"
        << "calculating empirical expectation...\n";
    PrintErr(out.str());
    const size_t K = feature_bag.Size();
    empirical_expectation.assign(K, 0.0);
    for (const Sequence& seq : training_sequences) {
        add_sample_empirical_expectation(seq, empirical_expectation);
    }
    for (double& e : empirical_expectation) e /= n;
    PrintErr("done\n");
    weights.assign(K, 0.0);
    return true;
}

int CRF_Model::train(OptimizationMethod method, int cutoff, double sigma, double widthfactor) {
    if (!prepare_training(cutoff, sigma, widthfactor)) return 0;
    // The lookahead perceptron is the trainer, whatever method was named.
    perform_LookaheadTraining();
    if (width_factor > 0) {
        const auto active =
            std::count_if(weights.begin(), weights.end(), [](double w) { return w != 0; });
        std::ostringstream out = postagger::MessageStream();
        out << "number of active features = " << active << "\n";
        PrintErr(out.str());
    }
    return 0;
}

// Collects the feature and label pairs that occur in the training data, so a feature gets no entry
// for a label it was not seen with. Occurrences are counted in a pass of their own because a
// pair's total must be known before its first occurrence can be accepted. With a cutoff of zero or
// less the count is skipped and each pair seen is kept.
void CRF_Model::make_feature_bag(int cutoff) {
    std::unordered_map<uint32_t, int> count;
    if (cutoff > 0) {
        for (const Sequence& seq : training_sequences) {
            for (const Sample& sample : seq.samples) {
                for (const int32_t f : sample.features) {
                    ++count[ME_Feature(f, sample.label).code];
                }
            }
        }
    }
    for (const Sequence& seq : training_sequences) {
        for (const Sample& sample : seq.samples) {
            for (const int32_t f : sample.features) {
                const ME_Feature pair(f, sample.label);
                // The comparison is strict on the keeping side: with a cutoff of 2, a pair seen
                // twice is dropped and one seen three times stays.
                if (cutoff > 0 && count[pair.code] <= cutoff) continue;
                feature_bag.Put(pair);
            }
        }
    }
    // The index from a feature id to its bag entries is built from the finished bag. The
    // expectation and perceptron loops read it, so a later change to the bag would need it
    // rebuilt.
    init_feature2mef();
}

// Shuffles indices rather than the sentences themselves, which stay in place. Position i is
// swapped with a random position from 0 to i, itself included. The numbers come from std::rand, so
// the order depends on the process-wide seed and on earlier calls to it.
std::vector<size_t> CRF_Model::shuffled_order() const {
    std::vector<size_t> order(training_sequences.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (size_t i = 1; i < order.size(); ++i) {
        const size_t j = static_cast<size_t>(std::rand()) % (i + 1);
        std::swap(order[i], order[j]);
    }
    return order;
}

// Adds raw counts to `vee`, and the caller divides by the number of sentences. For a feature the
// index yields its bag entries, one per label kept, and the one carrying the sentence's own label
// is credited. A sentence of three words adds two transitions. Those to and from the sentence ends
// are not counted, and add_sample_model_expectation leaves them out as well, so that the two
// tables can be subtracted.
void CRF_Model::add_sample_empirical_expectation(const Sequence& seq, std::vector<double>& vee) {
    const size_t len = seq.samples.size();
    for (size_t i = 0; i < len; ++i) {
        const Sample& sample = seq.samples[i];
        for (const int32_t f : sample.features) {
            // An id past the end of the index has no bag entries to read. The same test guards the
            // other loops over feature2mef.
            if (static_cast<size_t>(f) >= feature2mef.size()) continue;
            for (const int32_t* k = feature2mef.begin(f); k != feature2mef.end(f); ++k) {
                if (feature_bag.features[*k].label() == sample.label) vee[*k] += 1;
            }
        }
    }
    // Written as i + 1 < len because len is unsigned: len - 1 would wrap round for an empty
    // sequence.
    for (size_t i = 0; i + 1 < len; ++i) {
        vee[edge_feature(seq.samples[i].label, seq.samples[i + 1].label)] += 1;
    }
}

// Scores the sentence's own labels. It reads tables by position without filling them, so both
// callers run forward_backward on the same sentence first. Logarithms are added instead of
// multiplying the factors, since a long product could underflow to zero.
double CRF_Model::calc_loglikelihood(const Sequence& seq) {
    const int len = static_cast<int>(seq.samples.size());
    const int bos = label_count;
    const int eos = label_count + 1;
    double logp = 0;
    for (int i = 0; i < len; ++i) {
        const int y = seq.samples[i].label;
        logp += std::log(S(i, y));
        if (i + 1 < len) logp += std::log(E(y, seq.samples[i + 1].label));
    }
    // For a one-word sentence front and back are the same sample, and both end factors still
    // apply.
    if (len > 0) {
        logp += std::log(E(bos, seq.samples.front().label));
        logp += std::log(E(seq.samples.back().label, eos));
    }
    return logp;
}

// Adds to `vme` what the current weights expect, where add_sample_empirical_expectation adds what
// the labels show. The caller must have run initialize_edge_weights since the last weight change.
// Returns the sentence's log-likelihood, and raises `ncorrect` without resetting it, so one
// counter can run over many sentences.
double CRF_Model::add_sample_model_expectation(const Sequence& seq, std::vector<double>& vme,
                                               int& ncorrect) {
    const int len = static_cast<int>(seq.samples.size());
    const int L = label_count;
    forward_backward(seq);
    const double logl = calc_loglikelihood(seq);
    for (int i = 0; i < len; ++i) {
        const std::vector<double> wp = calc_state_weight(i);
        for (const int32_t f : seq.samples[i].features) {
            if (static_cast<size_t>(f) >= feature2mef.size()) continue;
            for (const int32_t* k = feature2mef.begin(f); k != feature2mef.end(f); ++k) {
                // Each bag entry of the feature is credited with the weight of its own label,
                // whichever label is the right one.
                vme[*k] += wp[feature_bag.features[*k].label()];
            }
        }
        // The label is chosen for each position on its own, not as part of a best path. On a tie
        // max_element returns the first, so the lower label number wins.
        const int best = static_cast<int>(std::max_element(wp.begin(), wp.end()) - wp.begin());
        if (best == seq.samples[i].label) ++ncorrect;
    }
    // The cost is (len - 1) * L * L: a sentence of 20 words with 45 labels takes 19 * 2025 = 38475
    // steps, each with an edge_feature lookup.
    for (int i = 0; i + 1 < len; ++i) {
        for (int a = 0; a < L; ++a) {
            for (int b = 0; b < L; ++b) {
                vme[edge_feature(a, b)] += F(i, a) * E(a, b) * B(i + 1, b);
            }
        }
    }
    return logl;
}

// Runs over the whole training set and returns the objective to be maximised: the mean
// log-likelihood per sentence less the Gaussian penalty. It leaves model_expectation as a mean per
// sentence, the same scale as empirical_expectation, and train_error as the share of wrong words.
double CRF_Model::update_model_expectation() {
    const size_t K = feature_bag.Size();
    model_expectation.assign(K, 0.0);
    initialize_edge_weights();
    double logl = 0;
    int ncorrect = 0;
    int tokens = 0;
    for (const Sequence& seq : training_sequences) {
        tokens += static_cast<int>(seq.samples.size());
        logl += add_sample_model_expectation(seq, model_expectation, ncorrect);
    }
    const double n = static_cast<double>(training_sequences.size());
    logl /= n;
    for (double& e : model_expectation) e /= n;
    train_error = 1 - static_cast<double>(ncorrect) / tokens;
    // The penalty is taken off after the division by n, so it is not itself averaged: weights 1
    // and 2 with a sigma of 1 cost (1 + 4) / 2 = 2.5. FunctionGradient adds the matching
    // derivative, weight / sigma², and the two must change together.
    if (gaussian_sigma > 0) {
        double sum = 0;
        for (const double w : weights) sum += w * w;
        logl -= sum / (2 * gaussian_sigma * gaussian_sigma);
    }
    return logl;
}

// Turns the maximisation into a minimisation: both the value and the gradient have their sign
// reversed. As a side effect `x` is copied into the model's weights, which therefore hold the last
// point tried. `x` needs at least one value per feature.
double CRF_Model::FunctionGradient(const std::vector<double>& x, std::vector<double>& grad) {
    const size_t K = feature_bag.Size();
    // The bound keeps each weight's exponential finite. The likelihood and the gradient are both
    // taken at the bounded weights, so an `x` of 80 behaves as 50.
    for (size_t k = 0; k < K; ++k) weights[k] = std::min(50.0, std::max(-50.0, x[k]));
    const double logl = update_model_expectation();
    grad.resize(K);
    const double s2 = gaussian_sigma * gaussian_sigma;
    for (size_t k = 0; k < K; ++k) {
        // For example, an empirical 0.3 against a model 0.5 gives 0.2, and a weight of 2 with a
        // sigma of 2 adds 2 / 4, for a gradient of 0.7.
        grad[k] = -(empirical_expectation[k] - model_expectation[k]);
        if (gaussian_sigma != 0) grad[k] += weights[k] / s2;
    }
    return -logl;
}

// Has no model argument, so it works through g_optimised and may be called only between the points
// where perform_BFGS sets and clears that pointer. The pointer is thread-local, so runs on
// different threads do not see each other's model.
double CRF_Model::FunctionGradientWrapper(const std::vector<double>& x, std::vector<double>& grad) {
    return g_optimised->FunctionGradient(x, grad);
}

// Takes twenty passes over the data in batches of 20 sentences. empirical_expectation serves as
// the counts of the current batch, so the averages from prepare_training are gone afterwards and
// must be rebuilt before FunctionGradient is used.
int CRF_Model::perform_StochasticGradientDescent() {
    const size_t K = feature_bag.Size();
    const int n = static_cast<int>(training_sequences.size());
    empirical_expectation.assign(K, 0.0);
    // This is the number of batches in five passes, and the step size falls to half after that
    // many updates. With 400 sentences c is 100: the first update uses 100 / (0 + 100) = 1, and
    // after 100 updates the factor is 100 / 200 = 0.5.
    const double c = n * 5.0 / 20;
    int t = 0;
    for (int epoch = 0; epoch < 20; ++epoch) {
        model_expectation.assign(K, 0.0);
        initialize_edge_weights();
        const std::vector<size_t> order = shuffled_order();
        double logl = 0;
        int ncorrect = 0;
        int tokens = 0;
        int batch = 0;
        for (size_t r = 0; r < order.size(); ++r) {
            const Sequence& seq = training_sequences[order[r]];
            tokens += static_cast<int>(seq.samples.size());
            logl += add_sample_model_expectation(seq, model_expectation, ncorrect);
            add_sample_empirical_expectation(seq, empirical_expectation);
            ++batch;
            // The last batch of a pass may be short. It is applied all the same and divided by its
            // real size, so its sentences are not lost when the next pass clears the sums.
            if (batch == 20 || r + 1 == order.size()) {
                const double eta = c / (t + c);
                for (size_t k = 0; k < K; ++k) {
                    weights[k] -=
                        eta * (model_expectation[k] / batch - empirical_expectation[k] / batch);
                }
                ++t;
                std::fill(model_expectation.begin(), model_expectation.end(), 0.0);
                std::fill(empirical_expectation.begin(), empirical_expectation.end(), 0.0);
                // The transition table is derived from the weights, so it must be rebuilt before
                // the next sentence is scored.
                initialize_edge_weights();
                batch = 0;
            }
        }
        std::ostringstream out = postagger::MessageStream();
        out << "iter = " << epoch << " logl = " << logl / n
            << " acc = " << static_cast<double>(ncorrect) / tokens << "\n";
        PrintErr(out.str());
    }
    return 0;
}

// For a sentence that Viterbi gets wrong, the weights move just far enough for the right labels to
// lead the predicted ones by a margin equal to the number of wrong words. The result is the
// average of the weights after each sentence of each pass, which `wa` accumulates without adding
// up the whole vector per sentence.
int CRF_Model::perform_AveragedPerceptron() {
    const size_t K = feature_bag.Size();
    const int n = static_cast<int>(training_sequences.size());
    std::vector<double> wa(K, 0.0);
    initialize_edge_weights();
    int epoch = 0;
    while (true) {
        // `t` is the number of sentences left in the pass, the current one included. The weights
        // at the start count for all n of them, and a later change counts for the t that remain:
        // with four sentences, a change of 0.5 at the second has t = 3 and adds 1.5 to `wa`.
        double t = n;
        for (size_t k = 0; k < K; ++k) wa[k] += n * weights[k];
        ++epoch;
        int errors = 0;
        for (const Sequence& seq : training_sequences) {
            const int len = static_cast<int>(seq.samples.size());
            std::vector<int> pred(len, 0);
            viterbi(seq, pred);
            int m = 0;
            for (int i = 0; i < len; ++i) m += pred[i] != seq.samples[i].label;
            if (m > 0) {
                ++errors;
                // A feature can occur at several positions, so its signed occurrences are summed
                // first. Squaring them one by one would give the wrong norm: two occurrences
                // contribute 4, not 2.
                std::map<int, double> d;
                // One walk serves both the collection of the difference and the update, so the two
                // cannot disagree on entries or signs. Positions predicted correctly are skipped
                // because their two sides would cancel.
                auto each_state_pair = [&](auto&& visit) {
                    for (int i = 0; i < len; ++i) {
                        const int gold = seq.samples[i].label;
                        if (pred[i] == gold) continue;
                        for (const int32_t f : seq.samples[i].features) {
                            if (static_cast<size_t>(f) >= feature2mef.size()) continue;
                            for (const int32_t* k = feature2mef.begin(f); k != feature2mef.end(f);
                                 ++k) {
                                const int label = feature_bag.features[*k].label();
                                if (label == gold) visit(*k, 1.0);
                                if (label == pred[i]) visit(*k, -1.0);
                            }
                        }
                    }
                };
                each_state_pair([&](int k, double sign) { d[k] += sign; });
                for (int i = 1; i < len; ++i) {
                    const int r = edge_feature(seq.samples[i - 1].label, seq.samples[i].label);
                    const int p = edge_feature(pred[i - 1], pred[i]);
                    if (r != p) {
                        d[r] += 1;
                        d[p] -= 1;
                    }
                }
                double dot = 0;
                double norm = 0;
                for (const auto& [k, v] : d) {
                    dot += v * weights[k];
                    norm += v * v;
                }
                // Moving by tau times the difference raises `dot` by tau * norm, which brings it
                // to m exactly. With m = 2, dot = -1 and norm = 6, tau is 0.5 and the new value is
                // -1 + 3 = 2.
                double tau = (m - dot) / norm;
                if (std::isnan(tau)) tau = 0;
                tau = std::max(tau, 0.0);
                each_state_pair([&](int k, double sign) {
                    weights[k] += sign * tau;
                    wa[k] += sign * t * tau;
                });
                for (int i = 1; i < len; ++i) {
                    const int ra = seq.samples[i - 1].label;
                    const int rb = seq.samples[i].label;
                    const int r = edge_feature(ra, rb);
                    const int p = edge_feature(pred[i - 1], pred[i]);
                    weights[r] += tau;
                    wa[r] += t * tau;
                    // viterbi runs again on the next sentence, so the changed entries of
                    // edge_weight are refreshed here instead of rebuilding the table. When the
                    // right and the predicted transition are the same, the two changes cancel and
                    // the later write below replaces this one.
                    edge_weight[ra * slots_ + rb] = std::exp(weights[r]);
                    weights[p] -= tau;
                    wa[p] -= t * tau;
                    edge_weight[pred[i - 1] * slots_ + pred[i]] = std::exp(weights[p]);
                }
            }
            t -= 1;
        }
        std::ostringstream out = postagger::MessageStream();
        out << "iter = " << epoch << " error_num = " << errors << "\n";
        PrintErr(out.str());
        // Stops after a pass without errors, or after the fifth. `epoch` is then the number of
        // passes summed in `wa`, which the average divides by.
        if (errors == 0 || epoch == 5) break;
    }
    for (size_t k = 0; k < K; ++k) weights[k] = wa[k] / (static_cast<double>(n) * epoch);
    return 0;
}

// Measures the current weights on the held-out sentences and does not change them. No Gaussian
// penalty is subtracted, so the value is not directly comparable with that of
// update_model_expectation. At least one held-out sentence is needed, as both results are divided
// by counts taken from them.
double CRF_Model::heldout_likelihood() {
    initialize_edge_weights();
    double logl = 0;
    int ncorrect = 0;
    int tokens = 0;
    for (const Sequence& seq : heldout_sequences) {
        tokens += static_cast<int>(seq.samples.size());
        forward_backward(seq);
        logl += calc_loglikelihood(seq);
        for (size_t i = 0; i < seq.samples.size(); ++i) {
            const std::vector<double> wp = calc_state_weight(static_cast<int>(i));
            const int best = static_cast<int>(std::max_element(wp.begin(), wp.end()) - wp.begin());
            if (best == seq.samples[i].label) ++ncorrect;
        }
    }
    heldout_error = 1 - static_cast<double>(ncorrect) / tokens;
    return logl / static_cast<double>(heldout_sequences.size());
}

// A limited-memory quasi-Newton method (ten correction pairs, backtracking line search) over
// FunctionGradient; `train` does not run it.
int CRF_Model::perform_BFGS() {
    constexpr size_t kPairs = 10;
    constexpr int kIterations = 300;
    g_optimised = this;
    const size_t K = feature_bag.Size();
    auto dot = [K](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (size_t k = 0; k < K; ++k) sum += a[k] * b[k];
        return sum;
    };
    std::vector<double> x = weights;
    std::vector<double> g;
    double f = FunctionGradientWrapper(x, g);
    std::vector<std::vector<double>> ss, ys;
    std::vector<double> rhos;
    for (int iter = 0; iter < kIterations; ++iter) {
        // Two-loop recursion: d = −H g.
        std::vector<double> q = g;
        std::vector<double> alpha(ss.size());
        // The first loop goes from the newest pair to the oldest and the second goes back the
        // other way, reusing the alpha values. Reversing either would give a different direction.
        for (size_t i = ss.size(); i-- > 0;) {
            alpha[i] = rhos[i] * dot(ss[i], q);
            for (size_t k = 0; k < K; ++k) q[k] -= alpha[i] * ys[i][k];
        }
        if (!ss.empty()) {
            // Scales the starting matrix by the curvature of the newest pair, so that a full step
            // of 1 is usually a sensible first trial.
            const double scale = dot(ss.back(), ys.back()) / dot(ys.back(), ys.back());
            for (double& v : q) v *= scale;
        }
        for (size_t i = 0; i < ss.size(); ++i) {
            const double beta = rhos[i] * dot(ys[i], q);
            for (size_t k = 0; k < K; ++k) q[k] += ss[i][k] * (alpha[i] - beta);
        }
        std::vector<double> d(K);
        for (size_t k = 0; k < K; ++k) d[k] = -q[k];
        double slope = dot(g, d);
        // Written as a negation so that a NaN slope takes this branch too.
        if (!(slope < 0)) {
            // Not a descent direction: restart from the gradient.
            for (size_t k = 0; k < K; ++k) d[k] = -g[k];
            slope = -dot(g, g);
            ss.clear();
            ys.clear();
            rhos.clear();
        }
        if (slope == 0) break;
        // Without pairs the direction is the plain gradient, whose length says little about a good
        // step, so the first trial move has length 1. For a gradient of (3, 4) the slope is -25,
        // the step 0.2 and the move (-0.6, -0.8).
        double step = ss.empty() ? 1 / std::sqrt(-slope) : 1;
        std::vector<double> xn(K);
        std::vector<double> gn;
        double fn = f;
        for (int tries = 0; tries < 40; ++tries) {
            for (size_t k = 0; k < K; ++k) xn[k] = x[k] + step * d[k];
            fn = FunctionGradientWrapper(xn, gn);
            // A trial is accepted once it lowers the value by a small fraction of what the slope
            // promises; until then the step is halved. If 40 trials pass without that, the last
            // point tried is kept.
            if (fn <= f + 1e-4 * step * slope) break;
            step *= 0.5;
        }
        std::vector<double> s(K), y(K);
        for (size_t k = 0; k < K; ++k) {
            s[k] = xn[k] - x[k];
            y[k] = gn[k] - g[k];
        }
        const double sy = dot(s, y);
        // Pairs without clearly positive curvature are left out: they could make the next
        // direction point uphill, and 1 / sy would be huge or negative.
        if (sy > 1e-10) {
            if (ss.size() == kPairs) {
                ss.erase(ss.begin());
                ys.erase(ys.begin());
                rhos.erase(rhos.begin());
            }
            ss.push_back(std::move(s));
            ys.push_back(std::move(y));
            rhos.push_back(1 / sy);
        }
        std::ostringstream out = postagger::MessageStream();
        out << "iter = " << iter + 1 << " loglikelihood = " << -fn
            << " training_error = " << train_error << "\n";
        PrintErr(out.str());
        // The test is relative for large values and absolute below 1: at 250 a change of 0.000025
        // or less ends the run.
        const bool converged = std::fabs(f - fn) <= 1e-7 * std::max(1.0, std::fabs(f));
        x.swap(xn);
        g.swap(gn);
        f = fn;
        if (converged) break;
    }
    FunctionGradientWrapper(x, g);  // leaves the weights at the solution
    // Cleared after the last wrapper call, which still needs it.
    g_optimised = nullptr;
    return 0;
}

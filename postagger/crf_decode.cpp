// Decoding: Viterbi, n-best and forward-backward over the model's scratch tables. Every forward
// row is rescaled to sum 1, so long sentences stay in range without logarithms.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "common/messages.h"
#include "postagger/crf_model.h"

// Turns feature strings into ids. A sequence of kMaxPositions or more is refused with false before
// `seq` is touched, because the position tables hold just kMaxPositions rows; the decoders here
// then return at once and leave the caller's labels as they were.
bool CRF_Model::convert_sequence(const CRF_Sequence& s, Sequence& seq) const {
    if (s.states.size() >= static_cast<size_t>(kMaxPositions)) {
        PrintErr("error: sequence is too long.\n");
        return false;
    }
    seq.samples.resize(s.states.size());
    for (size_t i = 0; i < s.states.size(); ++i) {
        Sample& sample = seq.samples[i];
        sample.features.clear();
        for (const std::string& feature : s.states[i].features) {
            // Unknown strings say nothing about the token.
            const int32_t id = feature_dic.Lookup(feature);
            if (id >= 0) sample.features.push_back(id);
        }
    }
    return true;
}

// Fills S(i, y) with the summed weights of the pairs that join label y with a feature of position
// i. The product decoders need the exponential, lookahead adds scores and takes the plain sum:
// weights 0.5 and 0.2 give about 2.01 or 0.7. A label that no feature supports gets 1 or 0, which
// is neutral in each case.
void CRF_Model::sum_state_weights(const Sequence& seq, bool exponential) {
    const int L = label_count;
    std::vector<double> sum(L);
    for (size_t i = 0; i < seq.samples.size(); ++i) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (const int32_t f : seq.samples[i].features) {
            if (static_cast<size_t>(f) >= feature2mef.size()) continue;
            for (const int32_t* k = feature2mef.begin(f); k != feature2mef.end(f); ++k) {
                sum[feature_bag.features[*k].label()] += weights[*k];
            }
        }
        for (int y = 0; y < L; ++y) S(i, y) = exponential ? std::exp(sum[y]) : sum[y];
    }
}

void CRF_Model::initialize_state_weights(const Sequence& seq) { sum_state_weights(seq, true); }

// Sums over all label paths, row by row: F(j, y) is S(j, y) times the sum over m of F(j - 1, m) *
// E(m, y), then divided by the row total. A raw row of 2 and 6 becomes 0.25 and 0.75, and S(j, y)
// is divided by 8 as well. The returned sum is therefore that of the rescaled weights. `len` must
// be at least 1, since row len - 1 is read at the end.
double CRF_Model::forward_prob(int len) {
    const int L = label_count;
    const int bos = L;
    const int eos = L + 1;
    for (int j = 0; j < len; ++j) {
        double total = 0;
        for (int y = 0; y < L; ++y) {
            double a = 0;
            if (j == 0) {
                a = E(bos, y);
            } else {
                for (int m = 0; m < L; ++m) a += F(j - 1, m) * E(m, y);
            }
            F(j, y) = a * S(j, y);
            total += F(j, y);
        }
        // The state weights take the same scale, so that the backward pass and the marginals
        // agree with the forward rows.
        for (int y = 0; y < L; ++y) {
            F(j, y) /= total;
            S(j, y) /= total;
        }
    }
    double z = 0;
    for (int m = 0; m < L; ++m) z += F(len - 1, m) * E(m, eos);
    return z;
}

// Must run after forward_prob, whose rescaled state weights it reads; its own rows are not divided
// again. B(i, y) already includes S(i, y), which calc_state_weight has to allow for. Apart from
// rounding, the result equals that of forward_prob, as both sum the same paths from opposite ends.
double CRF_Model::backward_prob(int len) {
    const int L = label_count;
    const int bos = L;
    const int eos = L + 1;
    for (int i = len - 1; i >= 0; --i) {
        for (int y = 0; y < L; ++y) {
            double b = 0;
            if (i == len - 1) {
                b = E(y, eos);
            } else {
                for (int m = 0; m < L; ++m) b += B(i + 1, m) * E(y, m);
            }
            B(i, y) = b * S(i, y);
        }
    }
    double z = 0;
    for (int m = 0; m < L; ++m) z += E(bos, m) * B(0, m);
    return z;
}

double CRF_Model::forward_backward(const Sequence& seq) {
    const int len = static_cast<int>(seq.samples.size());
    initialize_state_weights(seq);
    const double z = forward_prob(len);
    const double zb = backward_prob(len);
    // Written so that a value that is not a number fails too.
    if (z > 0 && z < DBL_MAX && zb > 0 && zb < DBL_MAX) return z;
    PrintErr("\nerror: line:" + std::to_string(error_line) +
             " floating overflow. a different value of Gaussian prior might work.\n");
    return 1.0;
}

// Both F and B contain the state weight of position i, so one of the two is divided out: F 0.25, S
// 0.5 and B 0.4 give 0.25 / 0.5 * 0.4 = 0.2. The values add up to the path sum and not to 1, so
// the caller normalizes them. Rows are `slots_` wide, which can be more than label_count.
std::vector<double> CRF_Model::calc_state_weight(int i) const {
    std::vector<double> wp(label_count);
    for (int y = 0; y < label_count; ++y) {
        const size_t at = static_cast<size_t>(i) * slots_ + y;
        wp[y] = forward_cache[at] / state_weight[at] * backward_cache[at];
    }
    return wp;
}

// Computes one row as forward_prob does, but with the maximum in place of the sum, and records in
// P(j, y) the label at j - 1 that gave it. Row j - 1 must be final by then. Row 0 has no
// predecessor and leaves P alone.
void CRF_Model::max_product_row(int j) {
    const int L = label_count;
    for (int y = 0; y < L; ++y) {
        double a = 0;
        if (j == 0) {
            a = E(L, y);  // out of "!BOS!"
        } else {
            // The lowest label wins a tie; label 0 stands when every product is NaN.
            a = -DBL_MAX;
            P(j, y) = 0;
            for (int m = 0; m < L; ++m) {
                const double v = F(j - 1, m) * E(m, y);
                if (v > a) {
                    a = v;
                    P(j, y) = m;
                }
            }
        }
        F(j, y) = a * S(j, y);
    }
}

// `best_seq` must come in with one entry per position, as decode_labels makes it; with no
// positions or no labels it stays unchanged.
void CRF_Model::viterbi(const Sequence& seq, std::vector<int>& best_seq) {
    const int len = static_cast<int>(seq.samples.size());
    const int L = label_count;
    const int eos = L + 1;
    if (len == 0 || L == 0) return;
    initialize_state_weights(seq);
    for (int j = 0; j < len; ++j) {
        max_product_row(j);
        double total = 0;
        for (int y = 0; y < L; ++y) total += F(j, y);
        // Dividing a whole row by one number does not change which path wins, it just keeps long
        // products in range. S can stay unscaled here because no backward pass follows.
        for (int y = 0; y < L; ++y) F(j, y) /= total;
    }
    double best = -DBL_MAX;
    int last = 0;
    for (int y = 0; y < L; ++y) {
        const double v = E(y, eos) * F(len - 1, y);
        if (v > best) {
            best = v;
            last = y;
        }
    }
    best_seq[len - 1] = last;
    // P(i + 1, y) names the best label at i when y stands at i + 1, so the path can be read from
    // the end backwards only.
    for (int i = len - 2; i >= 0; --i) best_seq[i] = P(i + 1, best_seq[i + 1]);
}

// Builds paths from right to left. `prod_prob` holds the state weights and transitions already
// chosen to the right of x, and nbest_path holds the labels. The call with x == len is a mere
// starting point: it passes the product on unchanged to each label of the last position. The F
// rows must hold maxima, since sums would not give the tight bound.
void CRF_Model::nbest_search(double lb, int len, int x, int y, double prod_prob,
                             std::vector<Path>& vp) {
    const int L = label_count;
    double s = 0;
    if (x < len) {
        // F[x][y] × prod bounds every completion from here: prune what cannot reach lb.
        if (F(x, y) * prod_prob < lb) return;
        nbest_path[x] = y;
        s = S(x, y);
    }
    if (x == len) {
        nbest_path[len] = y;
        for (int i = 0; i < L; ++i) nbest_search(lb, len, len - 1, i, prod_prob, vp);
        return;
    }
    if (x == 0) {
        vp.emplace_back(prod_prob * s,
                        std::vector<int32_t>(nbest_path.begin(), nbest_path.begin() + len));
        return;
    }
    for (int i = 0; i < L; ++i) nbest_search(lb, len, x - 1, i, prod_prob * s * E(i, y), vp);
}

void CRF_Model::nbest(const Sequence& seq, std::vector<Path>& vp, int num, double min_prob) {
    const int len = static_cast<int>(seq.samples.size());
    const int L = label_count;
    const int eos = L + 1;
    vp.clear();
    if (len == 0 || L == 0) return;
    initialize_state_weights(seq);
    forward_prob(len);  // scales the state weights
    // Replaces the sums in F by maxima, row by row; each row reads just the row before it, which
    // has been replaced already.
    for (int j = 0; j < len; ++j) max_product_row(j);
    double max_score = -DBL_MAX;
    for (int m = 0; m < L; ++m) max_score = std::max(max_score, E(m, eos) * F(len - 1, m));
    double c = 0.3 * max_score;
    for (int round = 1; round <= 1002; ++round) {
        vp.clear();
        nbest_search(std::max(min_prob, c), len, len, 0, 1.0, vp);
        if (static_cast<int>(vp.size()) >= num || round == 1002 || min_prob >= c) break;
        c *= 0.3;
    }
    std::stable_sort(vp.begin(), vp.end(),
                     [](const Path& a, const Path& b) { return a.score > b.score; });
}

// The frame shared by the decoders that give one label per position. `label` writes by index, so
// the vector is sized beforehand, and label 0 stands wherever it writes nothing.
void CRF_Model::decode_labels(CRF_Sequence& s,
                              void (CRF_Model::*label)(const Sequence&, std::vector<int>&)) {
    Sequence seq;
    if (!convert_sequence(s, seq)) return;
    if (label_count <= 0) {
        // A model without ordinary labels has nothing to assign.
        for (CRF_State& state : s.states) state.label.clear();
        return;
    }
    std::vector<int> labels(seq.samples.size(), 0);
    (this->*label)(seq, labels);
    for (size_t i = 0; i < labels.size(); ++i) s.states[i].label = label_names.Str(labels[i]);
}

void CRF_Model::decode_viterbi(CRF_Sequence& s) { decode_labels(s, &CRF_Model::viterbi); }

// The best path labels the tokens even when `num` is 0 and `results` stays empty. A sequence that
// is too long leaves both `results` and the labels untouched.
void CRF_Model::decode_nbest(CRF_Sequence& s, NBestList& results, int num, double min_prob) {
    Sequence seq;
    if (!convert_sequence(s, seq)) return;
    std::vector<Path> vp;
    nbest(seq, vp, num, min_prob);
    results.clear();
    if (label_count <= 0) {
        for (CRF_State& state : s.states) state.label.clear();
        return;
    }
    if (vp.empty()) return;
    for (size_t i = 0; i < s.states.size(); ++i) {
        s.states[i].label = label_names.Str(vp.front().labels[i]);
    }
    for (const Path& path : vp) {
        // The paths are sorted by falling score, so the first one below min_prob ends the list.
        if (path.score < min_prob || static_cast<int>(results.size()) >= num) break;
        std::vector<std::string> names;
        names.reserve(path.labels.size());
        for (const int32_t label : path.labels) names.push_back(label_names.Str(label));
        results.emplace_back(path.score, std::move(names));
    }
}

// Picks the most probable label of each position by itself, so the labels together need not form
// the best path. Labels at or below 0.001 are left out of the map; on a tie the lowest label
// number wins.
void CRF_Model::decode_forward_backward(CRF_Sequence& s, LabelProbabilities& results) {
    Sequence seq;
    if (!convert_sequence(s, seq)) return;
    results.clear();
    if (seq.samples.empty()) return;
    if (label_count <= 0) {
        for (CRF_State& state : s.states) state.label.clear();
        // One empty map per token keeps `results` parallel to the sentence.
        results.resize(s.states.size());
        return;
    }
    forward_backward(seq);
    for (size_t i = 0; i < s.states.size(); ++i) {
        const std::vector<double> wp = calc_state_weight(static_cast<int>(i));
        double sum = 0;
        for (const double v : wp) sum += v;
        std::string& label = s.states[i].label;
        label.clear();
        double best = -1;
        std::map<std::string, double> probabilities;
        for (int y = 0; y < label_count; ++y) {
            // Values of 0.2 and 0.6 become 0.25 and 0.75.
            const double p = wp[y] / sum;
            if (p > 0.001) {
                probabilities[label_names.Str(y)] = p;
                if (p > best) {
                    best = p;
                    label = label_names.Str(y);
                }
            }
        }
        results.push_back(std::move(probabilities));
    }
}

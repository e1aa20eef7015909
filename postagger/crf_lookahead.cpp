// Lookahead decoding and its training: at each position, the best-scoring continuation of a few
// labels with first- and second-order transitions decides the label; training is an averaged
// perceptron with a margin, applied position by position.
#include <cfloat>
#include <cstdlib>
#include <sstream>

#include "common/messages.h"
#include "postagger/crf_model.h"
#include "postagger/tagger_error.h"

namespace {

// How far the reference must lead in training. With a reference score of 100, a rival at 70 counts
// as 110 and causes an update; a rival at 50 counts as 90 and does not.
constexpr double kMargin = 40;
constexpr int kEpochs = 7;

// The label of position p lives at p + 3, so the two labels before it can be read at position 0
// without a special case. Two tokens give bos, bos, bos, -1, -1.
std::vector<int> FreshHistory(size_t len, int bos) {
    std::vector<int> history(len + 3, -1);
    history[0] = history[1] = history[2] = bos;
    return history;
}

}  // namespace

void CRF_Model::lookahead_initialize_state_weights(const Sequence& seq) {
    sum_state_weights(seq, false);
}

// Tries each label at start + depth, recurses to max_depth or the sentence end, and returns the
// best total with its labels in `best_seq`. With 3 labels and depth 2 that is 9 continuations.
// `history` serves as scratch space: afterwards the slots from start + 3 on hold the labels tried
// last, not the best ones, so callers must set them again.
double CRF_Model::lookahead_search(const Sequence& seq, std::vector<int>& history, int start,
                                   int max_depth, int depth, double current_score,
                                   std::vector<int>& best_seq, bool follow_gold,
                                   const std::vector<int>* forbidden_seq) {
    if (current_score > DBL_MAX / 1000 || current_score < -DBL_MAX / 1000) {
        postagger::Fail("error: overflow in lookahead_search()\n");
    }
    // A continuation whose first label differs from the reference's carries the margin.
    if (forbidden_seq != nullptr && depth == 1 && history[start + 3] != forbidden_seq->front()) {
        forbidden_seq = nullptr;
    }
    const int len = static_cast<int>(seq.samples.size());
    const int p = start + depth;
    if (depth < max_depth && p < len) {
        double best_score = -DBL_MAX;
        best_seq.clear();
        std::vector<int> sub;
        for (int y = 0; y < label_count; ++y) {
            // Binds just the first label to the reference; the recursive call passes false, so the
            // labels after it are free.
            if (follow_gold && y != seq.samples[p].label) continue;
            double v = current_score + weights[edge_feature(history[p + 2], y)];
            if (p > 0) v += weights[edge2_feature(history[p + 1], history[p + 2], y)];
            v += S(p, y);
            history[p + 3] = y;
            const double r = lookahead_search(seq, history, start, max_depth, depth + 1, v, sub,
                                              false, forbidden_seq);
            // A strict comparison, so the lowest label wins a tie.
            if (r > best_score) {
                best_score = r;
                best_seq.assign(1, y);
                best_seq.insert(best_seq.end(), sub.begin(), sub.end());
            }
        }
        return best_score;
    }
    best_seq.clear();
    // Without a reference to compare with, each continuation gets the margin and the choice is
    // unaffected. With one, those that share its first label go without it.
    if (forbidden_seq == nullptr) current_score += kMargin;
    return current_score;
}

// Decides from left to right. Each search looks ahead, but just the first label of its best
// continuation is kept; the next position searches afresh.
void CRF_Model::decode_lookahead_sentence(const Sequence& seq, std::vector<int>& best_seq) {
    lookahead_initialize_state_weights(seq);
    std::vector<int> history = FreshHistory(seq.samples.size(), label_count);
    std::vector<int> best;
    for (size_t i = 0; i < seq.samples.size(); ++i) {
        lookahead_search(seq, history, static_cast<int>(i), LOOKAHEAD_DEPTH, 0, 0.0, best, false,
                         nullptr);
        // With no label at all there is no continuation; label 0 stands.
        best_seq[i] = best.empty() ? 0 : best.front();
        // Overwrites what the search left in this slot, since the next positions score their
        // transitions from it.
        history[i + 3] = best_seq[i];
    }
}

void CRF_Model::decode_lookahead(CRF_Sequence& s) {
    decode_labels(s, &CRF_Model::decode_lookahead_sentence);
}

// Adds `val` to the entry of each feature along the labels in `history`, from start + depth up to
// max_depth or the sentence end. The caller must have written those labels into `history` first.
void CRF_Model::calc_diff(double val, const Sequence& seq, int start,
                          const std::vector<int>& history, int depth, int max_depth,
                          std::map<int, double>& diff) {
    const int len = static_cast<int>(seq.samples.size());
    for (int p = start + depth; p < len && depth < max_depth; ++p, ++depth) {
        const int y = history[p + 3];
        diff[edge_feature(history[p + 2], y)] += val;
        const int e = edge2_feature(history[p + 1], history[p + 2], y);
        if (e >= 0) diff[e] += val;
        for (const int32_t f : seq.samples[p].features) {
            if (static_cast<size_t>(f) >= feature2mef.size()) continue;
            for (const int32_t* k = feature2mef.begin(f); k != feature2mef.end(f); ++k) {
                if (feature_bag.features[*k].label() == y) diff[*k] += val;
            }
        }
    }
}

// Compares the best continuation that begins with the reference label against the best one
// overall, where rivals carry the margin. Different first labels add +1 for the features of the
// former and -1 for those of the latter; a feature on both cancels to 0. Equal first labels return
// false and leave `diff` empty-handed, even if later labels differ.
bool CRF_Model::update_weights_sub2(const Sequence& seq, std::vector<int>& history, int x,
                                    std::map<int, double>& diff) {
    std::vector<int> gold;
    lookahead_search(seq, history, x, LOOKAHEAD_DEPTH, 0, 0, gold, true, nullptr);
    std::vector<int> pred;
    lookahead_search(seq, history, x, LOOKAHEAD_DEPTH, 0, 0, pred, false, &gold);
    if (gold.empty() || pred.empty() || gold.front() == pred.front()) return false;
    std::map<int, double> tmp;
    for (size_t j = 0; j < gold.size(); ++j) history[x + 3 + j] = gold[j];
    calc_diff(1, seq, x, history, 0, LOOKAHEAD_DEPTH, tmp);
    for (size_t j = 0; j < pred.size(); ++j) history[x + 3 + j] = pred[j];
    calc_diff(-1, seq, x, history, 0, LOOKAHEAD_DEPTH, tmp);
    for (const auto& [k, v] : tmp) diff[k] += v;
    return true;
}

int CRF_Model::lookaheadtrain_sentence(const Sequence& seq, int& t, std::vector<double>& wa) {
    lookahead_initialize_state_weights(seq);
    std::vector<int> history = FreshHistory(seq.samples.size(), label_count);
    int updates = 0;
    for (size_t i = 0; i < seq.samples.size(); ++i) {
        std::map<int, double> diff;
        if (update_weights_sub2(seq, history, static_cast<int>(i), diff)) ++updates;
        // The reference label is entered whatever was predicted, so later positions are trained
        // behind a correct history.
        history[i + 3] = seq.samples[i].label;
        for (const auto& [k, v] : diff) {
            weights[k] += v;
            // Weighting each change by its time lets the average be taken at the end without a sum
            // over all steps. A change of 1 made at t = 3 leaves 1 - 3/11 = 8/11 once t has
            // reached 11.
            wa[k] += t * v;
        }
        ++t;
    }
    return updates;
}

// Measures the share of wrong labels with whatever `weights` holds at the moment. There must be at
// least one held-out position, as their number is the divisor; the caller skips the call when
// there are no held-out sequences.
void CRF_Model::heldout_lookahead_error() {
    int errors = 0;
    int positions = 0;
    for (const Sequence& seq : heldout_sequences) {
        std::vector<int> labels(seq.samples.size(), 0);
        decode_lookahead_sentence(seq, labels);
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] != seq.samples[i].label) ++errors;
        }
        positions += static_cast<int>(labels.size());
    }
    heldout_error = static_cast<double>(errors) / positions;
}

int CRF_Model::perform_LookaheadTraining() {
    std::ostringstream out = postagger::MessageStream();
    out << "lookahead depth = " << LOOKAHEAD_DEPTH << "\n"
        << "perceptron margin = " << kMargin << "\n"
        << "perceptron niter = " << kEpochs << "\n";
    PrintErr(out.str());
    const size_t K = feature_bag.Size();
    std::vector<double> wa(K, 0.0);
    int t = 1;
    for (int epoch = 1; epoch <= kEpochs; ++epoch) {
        const std::vector<size_t> order = shuffled_order();
        int errors = 0;
        for (const size_t i : order)
            errors += lookaheadtrain_sentence(training_sequences[i], t, wa);
        std::ostringstream line = postagger::MessageStream();
        line << "iter = " << epoch << " num_errors = " << errors;
        if (!heldout_sequences.empty()) {
            // The held-out error is taken with the averaged weights that training would end with
            // now. The plain ones are put back afterwards, because the next epoch must go on from
            // them.
            const std::vector<double> kept = weights;
            for (size_t k = 0; k < K; ++k) weights[k] -= wa[k] / t;
            heldout_lookahead_error();
            line << "\theldout_error = " << heldout_error;
            weights = kept;
        }
        line << "\n";
        PrintErr(line.str());
        // `errors` counts the positions that caused an update, so rivals within the margin count
        // as well. At 0 the epoch changed no weight.
        if (errors == 0) break;
    }
    // The averaged weights.
    for (size_t k = 0; k < K; ++k) weights[k] -= wa[k] / t;
    return 0;
}

// The CRF part-of-speech tagger: a linear-chain conditional random field over labels, with
// first- and second-order transitions.
//
// A model numbers three things: label names (ordinary labels first, in order of first sight, then
// "!BOS!" and "!EOS!"), feature strings (StrDic, in order of first insertion) and (feature, label)
// pairs, each pair with one weight. A transition a->b is the pair (label a, feature "->\t" + b),
// a->b->c the pair (label a, feature "->\t" + b + "\t->\t" + c).
//
// Loaded data is only read by decoding; decoding writes the model's scratch tables, so one model
// serves one thread at a time. No path ends the process: loading reports false, and the errors
// that cannot be reported so throw std::runtime_error after writing their message to standard
// error.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "postagger/str_dic.h"

// One token as callers see it: the reference label (training) or the assigned one (decoding),
// and its feature strings.
struct CRF_State {
    std::string label;
    std::vector<std::string> features;
};

struct CRF_Sequence {
    std::vector<CRF_State> states;
};

// The depth of the lookahead search.
extern int LOOKAHEAD_DEPTH;

class CRF_Model {
  public:
    // Decoding keeps a sentence within these many positions; 1000 or more tokens are refused.
    static constexpr int kMaxPositions = 1000;
    // The scratch tables keep at least this many label slots per position.
    static constexpr int kMinLabelSlots = 50;
    // Label numbers are the low 8 bits of a pair's code, feature numbers the high 24.
    static constexpr int kMaxLabelNames = 256;
    static constexpr int64_t kMaxFeatures = int64_t{1} << 24;

    struct ME_Feature {
        uint32_t code = 0;  // feature number × 256 + label number
        ME_Feature() = default;
        ME_Feature(int32_t feature, int32_t label)
            : code(static_cast<uint32_t>(feature) * 256u + static_cast<uint32_t>(label)) {}
        int32_t label() const { return static_cast<int32_t>(code & 0xff); }
        int32_t feature() const { return static_cast<int32_t>(code >> 8); }
    };

    // Open addressing from a pair's code to its number.
    class CodeIndex {
      public:
        int32_t Find(uint32_t code) const;
        // The number of `code`; when absent, stores `number` for it and returns -1.
        int32_t FindOrInsert(uint32_t code, int32_t number);
        // Asks for the slot of `code` ahead of its use.
        void Prefetch(uint32_t code) const;
        void Reserve(size_t count);
        void Clear();
        size_t size() const { return count_; }

      private:
        struct Slot {
            uint32_t code;
            int32_t number;  // -1 marks a free slot
        };
        void Rehash(size_t slot_count);
        std::vector<Slot> slots_;
        size_t count_ = 0;
        int shift_ = 64;  // 64 − log2 of the slot count
    };

    // The numbering of (feature, label) pairs, dense from 0 in order of first Put.
    struct ME_FeatureBag {
        CodeIndex index;
        std::vector<ME_Feature> features;
        int32_t Put(const ME_Feature& f);
        int32_t Id(const ME_Feature& f) const { return index.Find(f.code); }
        size_t Size() const { return features.size(); }
        void Clear() {
            index.Clear();
            features.clear();
        }
    };

    struct hashfun_str {
        size_t operator()(const std::string& s) const;
    };

    // The numbering of label names.
    struct StringBag {
        std::unordered_map<std::string, int32_t, hashfun_str> index;
        std::vector<std::string> names;
        int32_t Put(const std::string& name);
        int32_t Id(const std::string& name) const;
        const std::string& Str(int32_t id) const { return names[id]; }
        size_t Size() const { return names.size(); }
        void Clear() {
            index.clear();
            names.clear();
        }
    };

    // One position of a sentence in numeric form.
    struct Sample {
        int32_t label = 0;
        std::vector<int32_t> features;
    };
    struct Sequence {
        std::vector<Sample> samples;
    };
    // One n-best candidate.
    struct Path {
        double score = 0;
        std::vector<int32_t> labels;
        Path(double s, std::vector<int32_t> l) : score(s), labels(std::move(l)) {}
    };

    // For feature f, the numbers of the pairs (f, y) of ordinary labels y, in increasing y; kept
    // as one list with an offset per feature.
    struct FeaturePairs {
        std::vector<size_t> start{0};
        std::vector<int32_t> pairs;
        size_t size() const { return start.size() - 1; }
        const int32_t* begin(size_t f) const { return pairs.data() + start[f]; }
        const int32_t* end(size_t f) const { return pairs.data() + start[f + 1]; }
        void Clear() {
            start.assign(1, 0);
            pairs.clear();
        }
    };

    using NBestList = std::vector<std::pair<double, std::vector<std::string>>>;
    using LabelProbabilities = std::vector<std::map<std::string, double>>;

    CRF_Model();
    ~CRF_Model();
    CRF_Model(const CRF_Model&) = delete;
    CRF_Model& operator=(const CRF_Model&) = delete;

    // Loading and saving. A model line is label TAB feature TAB weight; the feature is everything
    // between the first and the last tab. A failed load leaves the model as it was.
    bool load_from_vector(std::vector<std::string> lines);
    bool load_from_file(const std::string& filename, bool verbose = true);
    bool save_to_file(const std::string& filename, double threshold = 0) const;
    void get_features(std::vector<std::pair<std::pair<std::string, std::string>, double>>& fl);

    // Decoding. Each sets the states' labels; a sentence of kMaxPositions or more tokens is
    // refused with a message and left unchanged.
    void decode_viterbi(CRF_Sequence& s);
    void decode_nbest(CRF_Sequence& s, NBestList& results, int num, double min_prob);
    void decode_forward_backward(CRF_Sequence& s, LabelProbabilities& results);
    // Greedy decoding, left to right, with a search of LOOKAHEAD_DEPTH labels at each position.
    void decode_lookahead(CRF_Sequence& s);

    // Training. Names a method for callers; `train` runs the lookahead perceptron whatever it is.
    enum OptimizationMethod { BFGS = 0, PERCEPTRON = 1, SGD = 2 };
    // Checks and numbers one sentence and keeps it for training; throws on bad data.
    void add_training_sample(const CRF_Sequence& s);
    int train(OptimizationMethod method, int cutoff = 0, double sigma = 0, double widthfactor = 0);

    // The steps of `train` and the further trainers that work on the same data.
    void make_feature_bag(int cutoff);
    void add_sample_empirical_expectation(const Sequence& seq, std::vector<double>& vee);
    double add_sample_model_expectation(const Sequence& seq, std::vector<double>& vme,
                                        int& ncorrect);
    double calc_loglikelihood(const Sequence& seq);
    double update_model_expectation();
    double FunctionGradient(const std::vector<double>& x, std::vector<double>& grad);
    static double FunctionGradientWrapper(const std::vector<double>& x, std::vector<double>& grad);
    int perform_StochasticGradientDescent();
    int perform_AveragedPerceptron();
    int perform_BFGS();
    int perform_LookaheadTraining();
    double heldout_likelihood();
    void heldout_lookahead_error();
    // Readies training as `train` does up to its choice of trainer: boundary labels, feature bag,
    // empirical expectation, zero weights. False when `train` would refuse.
    bool prepare_training(int cutoff, double sigma, double widthfactor);

    // Lookahead steps; scores are sums of weights, the history holds "!BOS!" three times and
    // then the label of each position.
    void lookahead_initialize_state_weights(const Sequence& seq);
    double lookahead_search(const Sequence& seq, std::vector<int>& history, int start,
                            int max_depth, int depth, double current_score,
                            std::vector<int>& best_seq, bool follow_gold,
                            const std::vector<int>* forbidden_seq);
    void calc_diff(double val, const Sequence& seq, int start, const std::vector<int>& history,
                   int depth, int max_depth, std::map<int, double>& diff);
    void decode_lookahead_sentence(const Sequence& seq, std::vector<int>& best_seq);
    bool update_weights_sub2(const Sequence& seq, std::vector<int>& history, int x,
                             std::map<int, double>& diff);
    // 0 to N − 1 shuffled with the C library's rand, as training does each epoch.
    std::vector<size_t> shuffled_order() const;
    int lookaheadtrain_sentence(const Sequence& seq, int& t, std::vector<double>& wa);

    const std::vector<Sequence>& training_data() const { return training_sequences; }
    double training_error() const { return train_error; }

    // The parts of the model that decoding and its tests read.
    int32_t num_labels() const { return label_count; }
    const StringBag& labels() const { return label_names; }
    const StrDic& features() const { return feature_dic; }
    const ME_FeatureBag& pairs() const { return feature_bag; }
    const std::vector<double>& weight_list() const { return weights; }
    int32_t edge_feature(int a, int b) const { return edge_feature_id[a * slots_ + b]; }
    int32_t edge2_feature(int a, int b, int c) const {
        return edge2_feature_id[(a * slots_ + b) * slots_ + c];
    }
    double edge(int a, int b) const { return edge_weight[a * slots_ + b]; }

  private:
    // Calls visit(label number, feature string, pair number) for every pair, features in the
    // dictionary's walk order, labels in increasing number: the order of a saved model.
    template <typename Visit>
    void for_each_pair(Visit&& visit) const {
        const int32_t n = static_cast<int32_t>(label_names.Size());
        feature_dic.Walk([&](std::string_view feature_string, int32_t number) {
            const int32_t feature = number & 0xffffff;
            for (int32_t j = 0; j < n; ++j) {
                const int32_t k = feature_bag.Id(ME_Feature(feature, j));
                if (k >= 0) visit(j, feature_string, k);
            }
        });
    }

    // Sizes the scratch tables for `label_name_count` labels, keeping at least kMinLabelSlots.
    void size_tables(int label_name_count);
    // Reads the lines into the numberings; false when they cannot form a model.
    bool build_from_lines(const std::vector<std::string>& lines);
    void init_feature2mef();
    // The feature2mef lists, from the pairs in the bag.
    void group_feature_pairs();
    // Puts the pair of every transition a->b and a->b->c (features `first` and `second` of
    // transition_features) into `bag` in the loops' order and keeps their numbers in the edge
    // tables; each new pair appends a weight 0 to `new_weights` when that is given.
    void put_transitions(ME_FeatureBag& bag, const std::vector<int32_t>& first,
                         const std::vector<int32_t>& second, std::vector<double>* new_weights);
    // Inserts the transition features "->\t" + b (into `first`, by b) and then
    // "->\t" + b + "\t->\t" + c (into `second`, by b × n + c), in the order the transition loops
    // meet them, and gives their numbers.
    static void transition_features(StrDic& dic, const StringBag& names,
                                    std::vector<int32_t>& first, std::vector<int32_t>& second);
    void initialize_edge_weights();

    // Decoding steps, on `slots_`-strided tables.
    bool convert_sequence(const CRF_Sequence& s, Sequence& seq) const;
    // S[i][y] = the sum of the weights of the pairs of position i with label y, or its exp.
    void sum_state_weights(const Sequence& seq, bool exponential);
    void initialize_state_weights(const Sequence& seq);
    // Converts `s`, labels it with `label` and writes the label names back.
    void decode_labels(CRF_Sequence& s,
                       void (CRF_Model::*label)(const Sequence&, std::vector<int>&));
    double forward_prob(int len);
    double backward_prob(int len);
    double forward_backward(const Sequence& seq);
    std::vector<double> calc_state_weight(int i) const;
    // Row j of the max-product table F, with the best predecessors in P.
    void max_product_row(int j);
    void viterbi(const Sequence& seq, std::vector<int>& best_seq);
    void nbest(const Sequence& seq, std::vector<Path>& vp, int num, double min_prob);
    void nbest_search(double lb, int len, int x, int y, double prod_prob, std::vector<Path>& vp);

    double& S(int i, int y) { return state_weight[i * slots_ + y]; }
    double& F(int i, int y) { return forward_cache[i * slots_ + y]; }
    double& B(int i, int y) { return backward_cache[i * slots_ + y]; }
    int& P(int i, int y) { return back_pointer[i * slots_ + y]; }
    double E(int a, int b) const { return edge_weight[a * slots_ + b]; }

    std::vector<Sequence> training_sequences;
    StringBag label_names;
    StrDic feature_dic;
    double gaussian_sigma = 0;
    double width_factor = 0;
    std::vector<double> weights;
    ME_FeatureBag feature_bag;
    int32_t label_count = 0;
    std::vector<double> empirical_expectation;
    std::vector<double> model_expectation;
    FeaturePairs feature2mef;
    std::vector<Sequence> heldout_sequences;
    double train_error = 0;
    double heldout_error = 0;
    int32_t heldout_count = 0;
    int32_t error_line = 0;
    std::vector<int32_t> nbest_path;

    int slots_ = 0;  // label slots per row of the scratch tables
    std::vector<int32_t> edge_feature_id;
    std::vector<int32_t> edge2_feature_id;
    std::vector<double> state_weight;
    std::vector<double> edge_weight;
    std::vector<double> forward_cache;
    std::vector<double> backward_cache;
    std::vector<int32_t> back_pointer;
};

// A copy of `word` with ASCII letters lowered and each ASCII digit turned into '#'.
std::string normalize_feature_word(const std::string& word);

// Writes "error: illegal characters in a feature string" to standard error and throws.
[[noreturn]] void feature_string_fatal();

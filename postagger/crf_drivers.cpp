/*
 * Turns sentences of tokens into feature strings and hands them to the model for training or
 * decoding. Training and the three decoders build their sequences through the same function, so a
 * token yields the same strings in each. A decoder writes its result into the labels of the
 * sequence, from where it is copied to `predictedTag`.
 */
#include "postagger/crf_drivers.h"

#include <algorithm>

#include "postagger/tagger_error.h"

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

CRF_Sequence BuildSequence(const std::vector<Token>& sentence) {
    CRF_Sequence s;
    s.states.reserve(sentence.size());
    for (size_t k = 0; k < sentence.size(); ++k) {
        s.states.push_back(buildTokenState(sentence, static_cast<int32_t>(k)));
    }
    return s;
}

// `s` must have been built from this very sentence, as both are walked by one index. A state
// starts with the token's reference tag as its label, so a decoder that leaves the states alone
// passes that tag on.
void CopyLabels(const CRF_Sequence& s, std::vector<Token>& sentence) {
    for (size_t k = 0; k < sentence.size(); ++k) sentence[k].predictedTag = s.states[k].label;
}

}  // namespace

// Looks two words to either side; places beyond the sentence read "BOS" or "EOS". For the first of
// the two words "Dogs bark", prev1 and prev2 are "BOS", next1 is "bark" and next2 is "EOS".
CRF_State buildTokenState(const std::vector<Token>& tokens, int32_t i) {
    const int32_t n = static_cast<int32_t>(tokens.size());
    const std::string& w = tokens[i].word;
    const std::string prev1 = i >= 1 ? tokens[i - 1].word : "BOS";
    const std::string prev2 = i >= 2 ? tokens[i - 2].word : "BOS";
    const std::string next1 = i < n - 1 ? tokens[i + 1].word : "EOS";
    const std::string next2 = i < n - 2 ? tokens[i + 2].word : "EOS";

    CRF_State state;
    state.label = tokens[i].tag;
    auto add = [&state](std::string feature) {
        // The transition keys in the feature dictionary contain tabs, so a string without one
        // cannot collide with them.
        if (feature.find('\t') != std::string::npos) feature_string_fatal();
        state.features.push_back(std::move(feature));
    };
    add("W0_" + w);
    add("NW0_" + normalize_feature_word(w));
    add("W-1_" + prev1);
    add("W+1_" + next1);
    add("W-2_" + prev2);
    add("W+2_" + next2);
    add("W-10_" + prev1 + "_" + w);
    add("W0+1_" + w + "_" + next1);
    add("W-1+1_" + prev1 + "_" + next1);
    // Lengths count bytes, so a piece may cut through a UTF-8 character. "cat" gives SUF1_t,
    // PRE1_c, SUF2_at, PRE2_ca, SUF3_cat and PRE3_cat.
    for (size_t k = 1; k <= 10 && k <= w.size(); ++k) {
        add("SUF" + std::to_string(k) + "_" + w.substr(w.size() - k));
        add("PRE" + std::to_string(k) + "_" + w.substr(0, k));
    }
    if (std::any_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        add("CTN_NUM");
    }
    if (std::any_of(w.begin(), w.end(), IsUpper)) add("CTN_UPP");
    if (w.find('-') != std::string::npos) add("CTN_HPN");
    // Holds for an empty word too, while one digit or hyphen is enough to prevent it.
    if (std::all_of(w.begin(), w.end(), IsUpper)) add("ALL_UPP");
    return state;
}

int32_t crftrain(CRF_Model::OptimizationMethod method, CRF_Model& model,
                 const std::vector<std::vector<Token>>& sentences, double gaussianWidth,
                 bool useL1) {
    // Checked before the first sentence is added, so a refused call leaves the model as it was.
    if (method != 0 && useL1) {
        postagger::Fail(
            "error: L1 regularization is currently not supported in this mode. Please use other "
            "optimziation methods.\n");
    }
    for (const std::vector<Token>& sentence : sentences) {
        model.add_training_sample(BuildSequence(sentence));
    }
    model.train(method, 0, useL1 ? 0 : gaussianWidth, useL1 ? 1.0 : 0);
    return 0;
}

void crf_decode_forward_backward(std::vector<Token>& sentence, CRF_Model& model,
                                 std::vector<std::map<std::string, double>>& tagProbabilities) {
    CRF_Sequence s = BuildSequence(sentence);
    model.decode_forward_backward(s, tagProbabilities);
    CopyLabels(s, sentence);
}

void crf_decode_nbest(std::vector<Token>& sentence, CRF_Model& model,
                      std::vector<std::pair<double, std::vector<std::string>>>& nbest, int32_t n) {
    CRF_Sequence s = BuildSequence(sentence);
    // Path scores are not negative, so a minimum of 0.0 cuts nothing and `n` alone limits the
    // list.
    model.decode_nbest(s, nbest, n, 0.0);
    CopyLabels(s, sentence);
}

void crf_decode_lookahead(std::vector<Token>& sentence, CRF_Model& model,
                          std::vector<std::map<std::string, double>>& tagProbabilities) {
    CRF_Sequence s = BuildSequence(sentence);
    model.decode_lookahead(s);
    tagProbabilities.clear();
    for (size_t k = 0; k < sentence.size(); ++k) {
        sentence[k].predictedTag = s.states[k].label;
        // Lookahead yields one label and no distribution, so that label stands with probability 1.
        tagProbabilities.push_back({{sentence[k].predictedTag, 1.0}});
    }
}

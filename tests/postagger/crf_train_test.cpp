// Training, lookahead decoding and the text-level drivers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "model_lines.h"
#include "postagger/crf_drivers.h"
#include "postagger/crf_model.h"
#include "tagged_corpus.h"
#include "tests/support/test_paths.h"

namespace {

using postagger_test::Labels;
using postagger_test::Load;
using postagger_test::Sentence;
using postagger_test::TaggedCorpus;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Trains models on the hand-tagged corpus or loads them from short text lines, then checks their
// tags, weights and messages. Training writes into a CRF_Model, Reload sends it through a file
// into a second model, and CorpusErrors counts the tags a decoder gets wrong. The decoders leave
// their result in each token's predictedTag, which the helpers compare with tag. Messages are read
// from captured standard error, and a capture has to be fetched before the next one starts. Tests
// that train through a driver or trainer seed rand first, so that draws from it repeat.
CRF_Sequence Tagged(const std::vector<std::pair<std::string, std::vector<std::string>>>& tokens) {
    CRF_Sequence s;
    for (const auto& [label, features] : tokens) s.states.push_back(CRF_State{label, features});
    return s;
}

// Saves `model` and loads it into a fresh one, which decodes with refreshed transition weights.
void Reload(const CRF_Model& model, CRF_Model& reloaded, const std::string& name) {
    const std::string path = kelpie_test::BinaryDir() + "/tests/postagger/" + name + ".model";
    CaptureStderr();
    // A failed ASSERT_TRUE returns without a value, so this function has to be void and hands the
    // loaded model back through its parameter. The failure ends only Reload, not the test that
    // called it.
    ASSERT_TRUE(model.save_to_file(path));
    ASSERT_TRUE(reloaded.load_from_file(path, false));
    GetCapturedStderr();
}

// Tokens of the corpus whose predicted tag differs from the reference, after `decode`.
template <typename Decode>
int CorpusErrors(Decode decode) {
    int errors = 0;
    // Each sentence is taken by value because the decoder writes predictedTag into its tokens.
    for (std::vector<Token> sentence : TaggedCorpus()) {
        decode(sentence);
        // The comparison adds 1 for a wrong tag and 0 for a right one. A token the decoder left
        // without a prediction counts as wrong whenever its reference tag is not empty.
        for (const Token& t : sentence) errors += t.predictedTag != t.tag;
    }
    return errors;
}

int ViterbiErrors(CRF_Model& model) {
    return CorpusErrors([&model](std::vector<Token>& sentence) {
        // The n-best list is thrown away: the driver also writes the best tags into the sentence,
        // and those are what gets counted.
        std::vector<std::pair<double, std::vector<std::string>>> best;
        crf_decode_nbest(sentence, model, best, 1);
    });
}

int LookaheadErrors(CRF_Model& model) {
    return CorpusErrors([&model](std::vector<Token>& sentence) {
        std::vector<std::map<std::string, double>> maps;
        crf_decode_lookahead(sentence, model, maps);
    });
}

// The method passed is BFGS, yet the log must show the settings of the lookahead perceptron, so
// this call trains with that and not with a quasi-Newton method.
TEST(CrfTrain, TheLookaheadPerceptronLearnsTheCorpus) {
    std::srand(1);
    CRF_Model model;
    CaptureStderr();
    EXPECT_EQ(crftrain(CRF_Model::BFGS, model, TaggedCorpus(), 0, false), 0);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("lookahead depth = 2\nperceptron margin = 40\nperceptron niter = 7\n"),
              std::string::npos)
        << err;
    // Some pass over the corpus must have ended without a mistake. The "= " before the digit keeps
    // counts such as 10 from matching.
    EXPECT_NE(err.find(" num_errors = 0\n"), std::string::npos) << err;
    EXPECT_EQ(LookaheadErrors(model), 0);
    // The saved model loads with the line loader and tags the corpus.
    CRF_Model reloaded;
    Reload(model, reloaded, "lookahead");
    // Both decoders must reproduce the corpus from the same file, although the weights were learnt
    // through lookahead search only.
    EXPECT_EQ(LookaheadErrors(reloaded), 0);
    EXPECT_EQ(ViterbiErrors(reloaded), 0);
}

// One trainer with the prior it runs under. The name serves twice, as the model's file name and as
// the suffix of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct TrainerCase {
    const char* name;
    double sigma;
    int (CRF_Model::*trainer)();
};

class FurtherTrainer : public testing::TestWithParam<TrainerCase> {};

TEST_P(FurtherTrainer, LearnsTheCorpus) {
    const TrainerCase& c = GetParam();
    std::srand(1);
    CRF_Model model;
    for (const auto& sentence : TaggedCorpus()) {
        CRF_Sequence s;
        for (size_t k = 0; k < sentence.size(); ++k) {
            // The state is built from the whole sentence and a position, so that features can draw
            // on the neighbouring words.
            s.states.push_back(buildTokenState(sentence, static_cast<int32_t>(k)));
        }
        model.add_training_sample(s);
    }
    CaptureStderr();
    ASSERT_TRUE(model.prepare_training(0, c.sigma, 0));
    // The outer parentheses are needed: a call binds tighter than .*, so without them the member
    // pointer itself would be called.
    EXPECT_EQ((model.*c.trainer)(), 0);
    GetCapturedStderr();
    CRF_Model reloaded;
    Reload(model, reloaded, c.name);
    EXPECT_EQ(ViterbiErrors(reloaded), 0);
}

// Only the quasi-Newton case has a Gaussian prior, of width 10; the other two pass 0, which means
// none. The lambda turns the case name into the test name, so a failure reads as sgd, perceptron
// or bfgs instead of an index.
INSTANTIATE_TEST_SUITE_P(
    Methods, FurtherTrainer,
    testing::Values(TrainerCase{"sgd", 0, &CRF_Model::perform_StochasticGradientDescent},
                    TrainerCase{"perceptron", 0, &CRF_Model::perform_AveragedPerceptron},
                    TrainerCase{"bfgs", 10, &CRF_Model::perform_BFGS}),
    [](const testing::TestParamInfo<TrainerCase>& info) { return std::string(info.param.name); });

TEST(CrfTrain, RefusesBadDataWithItsMessage) {
    std::vector<std::string> many;
    struct Case {
        CRF_Sequence sentence;
        std::string message;
    };
    // In each case a single property is meant to trigger the refusal. The last sentence has 1000
    // tokens with empty labels and must still be refused for its length.
    std::vector<Case> cases = {
        {Tagged({{"A", {"f"}}, {"!EOS!", {"g"}}}),
         "error: the label name \"!EOS!\" is reserved. Use a different name.\n"},
        {Tagged({{"A B", {"f"}}}), "error: the name of a label must not contain any space.\n"},
        {Tagged({{"A", {"f g"}}}), "error: the name of a feature must not contain any space.\n"},
        {Sentence(std::vector<std::vector<std::string>>(1000, {"f"})),
         "error: sequence is too long.\n"},
    };
    for (const Case& c : cases) {
        CRF_Model model;
        CaptureStderr();
        // The exception type is the same for all the cases, so the exact message is what tells the
        // refusals apart.
        EXPECT_THROW(model.add_training_sample(c.sentence), std::runtime_error);
        EXPECT_EQ(GetCapturedStderr(), c.message);
    }
    CRF_Model model;
    // Labels L0 to L47 fill the 48 places with one-token sentences that have no features.
    for (int i = 0; i < 48; ++i) model.add_training_sample(Tagged({{"L" + std::to_string(i), {}}}));
    CaptureStderr();
    // L1 is already known and L48 would be the 49th label. The offending token comes second, so
    // numbering features while still checking labels would leave "new" from the first token in the
    // dictionary.
    EXPECT_THROW(model.add_training_sample(Tagged({{"L1", {"new"}}, {"L48", {"f"}}})),
                 std::runtime_error);
    EXPECT_EQ(GetCapturedStderr(), "error: too many types of labels.\n");
    // Nothing of the refused sentence was numbered.
    EXPECT_EQ(model.labels().Size(), 48u);
    EXPECT_EQ(model.features().Lookup("new"), -1);
    EXPECT_EQ(model.training_data().size(), 48u);
}

TEST(CrfTrain, FeatureStringsTheDictionaryCannotHoldAreLeftOut) {
    CRF_Model model;
    // The 256-character string is one too long for the dictionary and the empty one is refused as
    // well. Both are dropped without an error, and the token keeps the number of "f" alone.
    model.add_training_sample(Tagged({{"A", {std::string(256, 'x'), "", "f"}}}));
    ASSERT_EQ(model.training_data().size(), 1u);
    EXPECT_EQ(model.training_data()[0].samples[0].features,
              std::vector<int32_t>{model.features().Lookup("f")});
    EXPECT_EQ(model.features().entry_count, 1u);
}

TEST(CrfTrain, RefusesConflictingSettingsAndMissingData) {
    CRF_Model empty;
    CaptureStderr();
    // A refused call returns 0 just as a finished one does, so only the message shows what
    // happened.
    EXPECT_EQ(empty.train(CRF_Model::BFGS), 0);
    EXPECT_EQ(GetCapturedStderr(), "error: no training data.\n");
    CRF_Model model;
    model.add_training_sample(Tagged({{"A", {"f"}}}));
    CaptureStderr();
    // The cutoff is 0, while the prior and the inequality width are both 1. Either alone would be
    // acceptable.
    EXPECT_EQ(model.train(CRF_Model::BFGS, 0, 1, 1), 0);
    EXPECT_EQ(GetCapturedStderr(),
              "error: Gausian prior and inequality modeling cannot be used together.\n");
    // The sample has been added, but the label count is still 0: the refusal comes before training
    // is set up.
    EXPECT_EQ(model.num_labels(), 0);
}

// A pair is kept when its count is above the cutoff. With cutoff 1, (twice, A) is seen 2 times and
// stays, while (once, B) is seen 1 time and goes. A is label 0 and B label 1, in order of
// appearance.
TEST(CrfTrain, CutoffDropsPairsSeenOnlyThatOften) {
    CRF_Model model;
    model.add_training_sample(Tagged({{"A", {"twice"}}, {"B", {"once"}}}));
    model.add_training_sample(Tagged({{"A", {"twice"}}}));
    CaptureStderr();
    ASSERT_TRUE(model.prepare_training(1, 0, 0));
    EXPECT_EQ(GetCapturedStderr().substr(0, 23), "cutoff threshold = 1\npr");
    const int32_t twice = model.features().Lookup("twice");
    const int32_t once = model.features().Lookup("once");
    EXPECT_GE(model.pairs().Id(CRF_Model::ME_Feature(twice, 0)), 0);
    EXPECT_LT(model.pairs().Id(CRF_Model::ME_Feature(once, 1)), 0);
}

// One update of the margin perceptron, worked by hand. Labels: B 0 (sentence [x/B]), A 1 (the
// second sentence). With zero weights the reference continuation [B] scores 0 + 40 (the margin
// of a continuation with no reference), the prediction searched against it: A gets 40 (its first
// label differs from the reference's, so it carries the margin), B 0 (it follows the reference):
// A. The update adds 1 to the pairs of the reference at position 0 — the state pair (B, x), the
// transition !BOS!->B and !BOS!->!BOS!->B — and takes 1 from those of the prediction:
// !BOS!->A and !BOS!->!BOS!->A ((A, x) is not a pair of the data).
TEST(CrfLookahead, OneMarginPerceptronUpdateWithItsAveraging) {
    CRF_Model model;
    model.add_training_sample(Tagged({{"B", {"x"}}}));
    model.add_training_sample(Tagged({{"A", {"y"}}}));
    CaptureStderr();
    ASSERT_TRUE(model.prepare_training(0, 0, 0));
    GetCapturedStderr();
    // Transitions are listed under their first label, with the remaining labels joined by tabs and
    // arrows in the place of the feature string.
    const std::map<std::pair<std::string, std::string>, double> expected = {
        {{"B", "x"}, 1},
        {{"!BOS!", "->\tB"}, 1},
        {{"!BOS!", "->\t!BOS!\t->\tB"}, 1},
        {{"!BOS!", "->\tA"}, -1},
        {{"!BOS!", "->\t!BOS!\t->\tA"}, -1},
    };
    auto non_zero = [&model] {
        std::vector<std::pair<std::pair<std::string, std::string>, double>> list;
        model.get_features(list);
        std::map<std::pair<std::string, std::string>, double> weights;
        for (const auto& [pair, w] : list) {
            // Pairs at weight 0 are left out, so the comparison also fails if the update touches a
            // pair that is not expected.
            if (w != 0) weights[pair] = w;
        }
        return weights;
    };
    // One slot per pair. Each update is added here multiplied by the counter t at that moment: δ
    // at t = 1 and 2δ at t = 2, so 3δ after both.
    std::vector<double> sums(model.pairs().Size(), 0.0);
    int t = 1;
    // The return value counts wrong predictions, here the only token of the sentence. The counter
    // is passed by reference and moves on by one.
    EXPECT_EQ(model.lookaheadtrain_sentence(model.training_data()[0], t, sums), 1);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(non_zero(), expected);
    // Against these weights the reference scores 3 and the prediction A still 40 - 2: the same
    // update again, now counted twice in the sums.
    EXPECT_EQ(model.lookaheadtrain_sentence(model.training_data()[0], t, sums), 1);
    EXPECT_EQ(t, 3);
    auto twice = expected;
    for (auto& [pair, w] : twice) w *= 2;
    EXPECT_EQ(non_zero(), twice);
    // Averaged: w − sums / t = 2δ − 3δ / 3 = δ.
    for (size_t k = 0; k < sums.size(); ++k) {
        // The weights stand at 2δ after two updates, so their average δ is half of them. Pairs
        // that were never updated give 0 on both sides.
        EXPECT_EQ(model.weight_list()[k] - sums[k] / t, model.weight_list()[k] / 2) << k;
    }
}

// "f" favours A at the first position, but A cannot be followed by C, which the second position
// must take: a search two labels deep sees it, one label deep would not.
TEST(CrfLookahead, DepthTwoDecidesAsViterbiDoes) {
    CRF_Model model;
    // A then C scores 1 + 10 - 5 = 6, B then C scores 0.5 + 10 + 0 = 10.5. Seen alone, the first
    // position prefers A by 1 to 0.5.
    Load(model, {"A\tf\t1", "B\tf\t0.5", "C\tg\t10", "A\t->\tC\t-5", "B\t->\tC\t0"});
    CRF_Sequence viterbi = Sentence({{"f"}, {"g"}});
    model.decode_viterbi(viterbi);
    CRF_Sequence lookahead = Sentence({{"f"}, {"g"}});
    model.decode_lookahead(lookahead);
    EXPECT_EQ(Labels(viterbi), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(Labels(lookahead), Labels(viterbi));
    // At depth one the first position would go by its own weights.
    LOOKAHEAD_DEPTH = 1;
    CRF_Sequence shallow = Sentence({{"f"}, {"g"}});
    model.decode_lookahead(shallow);
    // The depth is a global that later tests in the same run also read, and the training test
    // expects 2 in its log, so it has to be put back before any check.
    LOOKAHEAD_DEPTH = 2;
    EXPECT_EQ(Labels(shallow), (std::vector<std::string>{"A", "C"}));
}

TEST(CrfLookahead, SecondOrderWeightsCount) {
    CRF_Model model;
    // Each label earns 1 per token, so without the second-order weights all eight labellings tie
    // at 3. With them A B A reaches 3 + 3 = 6 and B B B reaches 3 + 1 = 4.
    Load(model, {"A\tf\t1", "B\tf\t1", "A\t->\tB\t->\tA\t3", "B\t->\tB\t->\tB\t1"});
    CRF_Sequence s = Sentence({{"f"}, {"f"}, {"f"}});
    model.decode_lookahead(s);
    EXPECT_EQ(Labels(s), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(CrfLookahead, AnOverflowingScoreThrows) {
    CRF_Model model;
    // 1e999 is beyond the range of a double, which ends near 1.8e308. The search must report that
    // instead of choosing a label from such a score.
    Load(model, {"A\tf\t1e999", "B\tg\t1"});
    CRF_Sequence s = Sentence({{"f"}, {"g"}});
    CaptureStderr();
    EXPECT_THROW(model.decode_lookahead(s), std::runtime_error);
    EXPECT_EQ(GetCapturedStderr(), "error: overflow in lookahead_search()\n");
}

// The fixture is built anew for each test, so each trains its own model. The tests decode with the
// reloaded copy, which puts saving and loading in the path of every driver.
class Drivers : public testing::Test {
  protected:
    void SetUp() override {
        std::srand(1);
        CaptureStderr();
        crftrain(CRF_Model::BFGS, trained_, TaggedCorpus(), 0, false);
        GetCapturedStderr();
        Reload(trained_, model_, "drivers");
    }
    CRF_Model trained_;
    CRF_Model model_;
};

TEST_F(Drivers, WriteThePredictedTagsBack) {
    std::vector<Token> sentence;
    tokenize("The old dog reads a book.", sentence);
    // Five entries are deliberately the wrong size for the seven tokens: the driver has to resize
    // the vector itself.
    std::vector<std::map<std::string, double>> probabilities(5);
    crf_decode_forward_backward(sentence, model_, probabilities);
    ASSERT_EQ(probabilities.size(), sentence.size());
    std::vector<std::string> tags;
    for (const Token& t : sentence) tags.push_back(t.predictedTag);
    EXPECT_EQ(tags, (std::vector<std::string>{"DT", "JJ", "NN", "VBZ", "DT", "NN", "."}));
    for (size_t k = 0; k < sentence.size(); ++k) {
        // Decoding fills predictedTag only; the reference tag stays as the tokenizer left it.
        EXPECT_TRUE(sentence[k].tag.empty());
        // The map is keyed by tag name, and at() throws if the predicted tag is absent from it.
        EXPECT_GT(probabilities[k].at(tags[k]), 0.5);
    }

    std::vector<std::pair<double, std::vector<std::string>>> nbest;
    // Cleared so that tags left by the forward-backward decoder cannot pass for those of the
    // n-best one.
    for (Token& t : sentence) t.predictedTag.clear();
    crf_decode_nbest(sentence, model_, nbest, 1);
    ASSERT_EQ(nbest.size(), 1u);
    EXPECT_EQ(nbest[0].second, tags);
    for (size_t k = 0; k < sentence.size(); ++k) EXPECT_EQ(sentence[k].predictedTag, tags[k]);

    crf_decode_lookahead(sentence, model_, probabilities);
    ASSERT_EQ(probabilities.size(), sentence.size());
    for (size_t k = 0; k < sentence.size(); ++k) {
        // Lookahead search gives no distribution, so each map must shrink to the chosen tag with
        // probability 1, replacing the marginals left from the earlier call.
        EXPECT_EQ(probabilities[k],
                  (std::map<std::string, double>{{sentence[k].predictedTag, 1.0}}));
    }
}

TEST_F(Drivers, AnEmptySentenceTouchesNothing) {
    std::vector<Token> sentence;
    // Stale entries go in, so the check shows that the output is emptied even when there is
    // nothing to decode.
    std::vector<std::map<std::string, double>> probabilities(2);
    crf_decode_lookahead(sentence, model_, probabilities);
    EXPECT_TRUE(probabilities.empty());
    std::vector<std::pair<double, std::vector<std::string>>> nbest(1);
    crf_decode_nbest(sentence, model_, nbest, 3);
    EXPECT_TRUE(nbest.empty());
    crf_decode_forward_backward(sentence, model_, probabilities);
    EXPECT_TRUE(probabilities.empty());
}

TEST_F(Drivers, ALongSentenceKeepsItsReferenceTags) {
    // The tokens carry XX as reference tag and no prediction. At this length the driver reports
    // the error without throwing, copies the reference tags into predictedTag and still returns
    // one map per token.
    std::vector<Token> sentence(1000, Token{"dog", "XX", "", 0, 0});
    std::vector<std::map<std::string, double>> probabilities;
    CaptureStderr();
    crf_decode_lookahead(sentence, model_, probabilities);
    EXPECT_EQ(GetCapturedStderr(), "error: sequence is too long.\n");
    EXPECT_EQ(sentence[999].predictedTag, "XX");
    EXPECT_EQ(probabilities.size(), 1000u);
}

TEST(CrfTrainDriver, L1OnlyWithMethodZero) {
    std::srand(1);
    CRF_Model model;
    CaptureStderr();
    EXPECT_THROW(crftrain(CRF_Model::SGD, model, TaggedCorpus(), 1, true), std::runtime_error);
    EXPECT_EQ(GetCapturedStderr(),
              "error: L1 regularization is currently not supported in this mode. Please use "
              "other optimziation methods.\n");
    // The refusal comes before any sentence is added, which is why the same model can be used for
    // the next call.
    EXPECT_TRUE(model.training_data().empty());

    CaptureStderr();
    // A width of 5 is passed, but the log must open with 1. Comparing through the line break rules
    // out values such as 1.5.
    EXPECT_EQ(crftrain(CRF_Model::BFGS, model, TaggedCorpus(), 5, true), 0);
    const std::string err = GetCapturedStderr();
    // Width factor 1.0 and no Gaussian prior, whatever width was passed.
    EXPECT_EQ(err.substr(0, 16), "widthfactor = 1\n") << err;
    EXPECT_NE(err.find("number of active features = "), std::string::npos);
    EXPECT_EQ(LookaheadErrors(model), 0);
}

}  // namespace

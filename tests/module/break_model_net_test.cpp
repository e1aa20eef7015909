// A BLSTM break model read from a language-data file and run as the break predictor runs it: one
// evaluator per sentence, the BLSTM states reset first, every frame asked for in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "module/language/language_data.h"
#include "tests/support/test_paths.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"

namespace {

// The scores of every frame of one sentence of `words` feature columns.
std::vector<float> Sentence(kavu::vyrLayerList* net, int32_t feature_dim, size_t words,
                            uint32_t seed, const kavu::vyrKernelSet& kernels) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    kavu::vyrNet evaluator(net, kernels);
    for (size_t i = 0; i < net->size(); ++i) {
        if ((*net)[i].GetLayerType() == kavu::kBLSTMLayer)
            (*net)[i].ResetState(&evaluator.states_[i]);
    }
    kavu::vyrFloatRuntimeMatrix features(feature_dim, words);
    for (size_t c = 0; c < words; ++c)
        for (int32_t r = 0; r < feature_dim; ++r) features.At(r, c) = dist(rng);
    evaluator.input_.CopyFrom(features);
    evaluator.frame_offset_ = 0;
    evaluator.window_start_ = -1;
    std::vector<float> scores;
    const size_t outputs = (*net)[net->size() - 1].GetOutputDim();
    for (int32_t frame = 0; frame < static_cast<int32_t>(words); ++frame) {
        const float* column = evaluator.logLikelihood(frame);
        scores.insert(scores.end(), column, column + outputs);
    }
    return scores;
}

TEST(BreakModelNetwork, BlstmModelFromTheLanguageDataRunsSentenceBySentence) {
    const std::string path = kelpie_test::BinaryDir() +
                             "/tests/module/langdata/blstm_break_model_loads/" +
                             kLanguageDataFileName;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(file, nullptr) << path;
    LanguageData data;
    ASSERT_EQ(ReadLanguageData(data, file.get()), 0);
    ASSERT_EQ(data.Records.size(), 1u);
    ASSERT_EQ(data.Records[0].NetBreakModels.size(), 1u);
    NetBreakModel& model = data.Records[0].NetBreakModels[0];
    EXPECT_EQ(model.kind, kProsodicBreakModel);
    kavu::vyrLayerList* net = model.layers.get();
    ASSERT_EQ(net->size(), 2u);
    EXPECT_EQ((*net)[0].GetLayerType(), kavu::kBLSTMLayer);

    const std::vector<float> first = Sentence(net, model.feature_dim, 5, 1, kavu::VectorKernels());
    const std::vector<float> second = Sentence(net, model.feature_dim, 3, 2, kavu::VectorKernels());
    ASSERT_EQ(first.size(), 10u);
    for (size_t i = 0; i < first.size(); i += 2) EXPECT_NEAR(first[i] + first[i + 1], 1.0, 1e-6);
    // The states are reset per sentence: the first sentence again gives the same scores, and the
    // plain kernels give them bit for bit.
    EXPECT_EQ(Sentence(net, model.feature_dim, 5, 1, kavu::VectorKernels()), first);
    EXPECT_EQ(Sentence(net, model.feature_dim, 5, 1, kavu::ScalarKernels()), first);
    EXPECT_EQ(second.size(), 6u);
    data.Release();
}

}  // namespace

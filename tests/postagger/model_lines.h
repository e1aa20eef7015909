// Helpers of the tagger tests: models from readable lines and sentences of feature strings.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postagger/crf_model.h"

namespace postagger_test {

// Loads `lines` into `model`, failing the test when the load fails; returns what went to
// standard error.
inline std::string Load(CRF_Model& model, const std::vector<std::string>& lines) {
    testing::internal::CaptureStderr();
    const bool loaded = model.load_from_vector(lines);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << err;
    return err;
}

// One state per entry, each with the given feature strings.
inline CRF_Sequence Sentence(const std::vector<std::vector<std::string>>& features) {
    CRF_Sequence s;
    for (const auto& f : features) s.states.push_back(CRF_State{"", f});
    return s;
}

inline std::vector<std::string> Labels(const CRF_Sequence& s) {
    std::vector<std::string> labels;
    for (const CRF_State& state : s.states) labels.push_back(state.label);
    return labels;
}

}  // namespace postagger_test

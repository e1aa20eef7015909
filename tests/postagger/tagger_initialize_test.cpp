// The engine's start-up builds each record's tagger from its "LaposModelData" lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "module/engine.h"
#include "postagger/crf_model.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Written by tagger_resources.py.
const fs::path kResources = fs::path(kelpie_test::BinaryDir()) / "tests/postagger/resources";

// Starts the engine on prepared resource directories and checks the tagger that each language
// record receives. Initialize silences both output streams and passes on the engine's result; a
// good start is followed by decoding through the record's own tagger, while an empty model section
// must make the start fail.
bool Initialize(TtsFrontendEngine& engine, const fs::path& directory) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool initialised = engine.initialize(directory.c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return initialised;
}

TEST(TaggerStartUp, RecordsWithModelLinesGetATaggerThatDecodes) {
    TtsFrontendEngine engine;
    ASSERT_TRUE(Initialize(engine, kResources / "with_tagger"));
    ASSERT_NE(engine.language_data(), nullptr);
    ASSERT_EQ(engine.language_data()->Records.size(), 1u);
    CRF_Model* tagger = engine.language_data()->Records[0].PosTagger.get();
    ASSERT_NE(tagger, nullptr);
    CRF_Sequence s;
    for (const char* word : {"the", "dog", "barks"}) {
        // The label stays empty for the decoder to fill. The feature string must match the
        // spelling in the model lines, W0_ followed by the word, or it would carry no weight.
        s.states.push_back(CRF_State{"", {std::string("W0_") + word}});
    }
    tagger->decode_viterbi(s);
    std::vector<std::string> labels;
    for (const CRF_State& state : s.states) labels.push_back(state.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"DT", "NN", "VB"}));
}

TEST(TaggerStartUp, AnEmptyModelSectionFailsTheStart) {
    TtsFrontendEngine engine;
    // An empty section is an error, not a record without a tagger.
    EXPECT_FALSE(Initialize(engine, kResources / "empty_tagger"));
}

}  // namespace

// The break-model road end to end: a resource directory whose language data holds real models
// (written by tarn_break_cases.py through tarn_model.py) loads them with LoadLanguageData, and
// the per-sentence run equals x W + b computed in double from the Const blobs read back through
// the object API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "case_folders.h"
#include "common/file_ptr.h"
#include "module/language/language_data.h"
#include "module/language/transf_break_run.h"
#include "record_dump.h"
#include "tarn/express/module.h"
#include "tarn/schema/model.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kAffineWidth = 6;

struct AffineWeights {
    std::vector<float> weights;  // kAffineWidth x classes
    std::vector<float> bias;
    int classes = 0;
};

// W and b of a model file, through the object API.
AffineWeights ReadAffine(int classes) {
    std::ifstream in(kTarnBreakCases / ("model_" + std::to_string(classes) + ".tarn"),
                     std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(Tarn::verifyNetBuffer(bytes.data(), bytes.size()));
    const std::unique_ptr<Tarn::NetT> net = Tarn::UnPackNet(bytes.data());
    AffineWeights affine;
    affine.classes = classes;
    for (const auto& op : net->oplists) {
        if (op->type != Tarn::OpType_Const) continue;
        const auto& values = op->param.AsBlob()->float32s;
        (op->name == "W" ? affine.weights : affine.bias) = values;
    }
    EXPECT_EQ(affine.weights.size(), static_cast<size_t>(kAffineWidth * classes));
    return affine;
}

std::vector<float> Naive(const AffineWeights& affine, const std::vector<float>& x, int n) {
    std::vector<float> out;
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < affine.classes; ++j) {
            double sum = affine.bias[j];
            for (int k = 0; k < kAffineWidth; ++k) {
                sum += static_cast<double>(x[r * kAffineWidth + k]) *
                       affine.weights[k * affine.classes + j];
            }
            out.push_back(static_cast<float>(sum));
        }
    }
    return out;
}

class TarnBreakRoad : public testing::TestWithParam<std::string> {
  protected:
    // The directory as the engine loads it: the file, then the record's resources.
    void SetUp() override {
        testing::internal::CaptureStdout();
        status = LoadLanguageData(data, (kTarnBreakCases / GetParam()).c_str());
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override { data.Release(); }

    LanguageData data;
    int32_t status = -1;
};

TEST_P(TarnBreakRoad, LoadsTheModelsAndRunsThemPerSentence) {
    ASSERT_EQ(status, 0);
    ASSERT_EQ(data.Records.size(), 1u);
    const std::string dump = DumpLanguageData(data);
    EXPECT_EQ(dump.find("module=none"), std::string::npos) << dump;
    EXPECT_NE(dump.find("module=loaded"), std::string::npos) << dump;
    const auto& models = data.Records[0].TransfBreakModels;
    const std::vector<int> classes =
        GetParam() == "current" ? std::vector<int>{3, 4} : std::vector<int>{3};
    ASSERT_EQ(models.size(), classes.size());
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (size_t m = 0; m < models.size(); ++m) {
        const AffineWeights affine = ReadAffine(classes[m]);
        for (int n : {1, 5, 17}) {
            SCOPED_TRACE(n);
            std::vector<float> x(n * kAffineWidth);
            for (float& v : x) v = value(random);
            testing::internal::CaptureStdout();
            const auto output = RunTransfBreakModel(*models[m].Module, x.data(), n, kAffineWidth);
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(output.has_value());
            EXPECT_EQ(output->Dims, (std::vector<int>{1, n, classes[m]}));
            const std::vector<float> expected = Naive(affine, x, n);
            ASSERT_EQ(output->Values.size(), expected.size());
            for (size_t i = 0; i < expected.size(); ++i) {
                EXPECT_NEAR(output->Values[i], expected[i], 1e-5f * (1 + std::fabs(expected[i])));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, TarnBreakRoad, testing::Values("current", "older"));

// A written model cut short gives null and one line (the compiler pads the end, so the cuts stay
// well inside the tables). The full sweeps run on packed fixtures in the Tarn tests.
TEST(TarnBreakRoadCorrupt, CutModelsGiveNullAndOneLine) {
    std::ifstream in(kTarnBreakCases / "model_3.tarn", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    for (size_t length : {size_t{0}, size_t{4}, bytes.size() / 4, bytes.size() / 2}) {
        testing::internal::CaptureStdout();
        const std::vector<std::string> inputs = {"tensor", "length"};
        std::unique_ptr<Tarn::Express::Module> module(Tarn::Express::Module::load(
            inputs, {"seqtagger/generator/dense/BiasAdd"}, bytes.data(), length));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(module, nullptr) << length;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

TEST(TarnBreakRoadCorrupt, DamagedModelsInTheLanguageDataLoadAsNone) {
    LanguageData data;
    const fs::path path = kTarnBreakCases / "damaged" / kLanguageDataFileName;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadLanguageData(data, file.get()), 0);
    // The loader's line per model, then the embedding passes' lines for entries of kind 0.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalidate buffer to create module\nInvalidate buffer to create module\n"
              "wtf word2emb temp_int not 2\nwtf word2emb temp_int not 2\n"
              "wtf wb2emb temp_int not 2\nwtf wb2emb temp_int not 2\n"
              "wtf temp_int not 2\nwtf temp_int not 2\n");
    const std::string dump = DumpLanguageData(data);
    EXPECT_NE(dump.find("TransfBreakModel: 1 \"cut\" char=none tag=none pos=none module=none"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("TransfBreakModel: 2 \"root\" char=none tag=none pos=none module=none"),
              std::string::npos)
        << dump;
    data.Release();
}

}  // namespace

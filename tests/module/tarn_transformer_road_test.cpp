// A transformer-shaped break model (tarn_model.py's `transformer_model`: QKV projection and
// slices, masked scaled dot-product attention, residual adds, LayerNorm, a feed-forward pair, the
// dense output) loads from language data and runs per sentence through RunTransfBreakModel; its
// output equals the same graph evaluated here in double from the weights read back through the
// object API. Kept clones (TransfBreakRuns) give the bytes of fresh ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "case_folders.h"
#include "module/language/language_data.h"
#include "module/language/transf_break_run.h"
#include "record_dump.h"
#include "tarn/express/executor.h"
#include "tarn/express/module.h"
#include "tarn/schema/model.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// As tarn_break_cases.py writes it.
constexpr int kWidth = 8, kHidden = 16, kClasses = 4;

using Matrix = std::vector<double>;  // row-major

// The model's Const values and LayerNorm parameters by op name.
struct Weights {
    std::map<std::string, std::vector<float>> consts;
    struct Norm {
        std::vector<float> gamma, beta;
        float epsilon = 0;
    };
    std::map<std::string, Norm> norms;
};

Weights ReadWeights() {
    std::ifstream in(kTarnBreakCases / "transformer.tarn", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(Tarn::verifyNetBuffer(bytes.data(), bytes.size()));
    const std::unique_ptr<Tarn::NetT> net = Tarn::UnPackNet(bytes.data());
    Weights weights;
    for (const auto& op : net->oplists) {
        if (op->type == Tarn::OpType_Const && !op->param.AsBlob()->float32s.empty()) {
            weights.consts[op->name] = op->param.AsBlob()->float32s;
        }
        if (op->type == Tarn::OpType_LayerNorm) {
            const auto* param = op->param.AsLayerNormParam();
            weights.norms[op->name] = {param->gamma, param->beta, param->epsilon};
        }
    }
    return weights;
}

// x (rows x inner) times the float matrix w (inner x cols), plus the bias b.
Matrix Affine(const Matrix& x, int rows, int inner, const std::vector<float>& w,
              const std::vector<float>& b, int cols) {
    Matrix out(static_cast<size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            double sum = b[c];
            for (int k = 0; k < inner; ++k) sum += x[r * inner + k] * w[k * cols + c];
            out[r * cols + c] = sum;
        }
    }
    return out;
}

Matrix LayerNorm(const Matrix& x, int rows, const Weights::Norm& norm) {
    Matrix out(x.size());
    for (int r = 0; r < rows; ++r) {
        double mean = 0, variance = 0;
        for (int c = 0; c < kWidth; ++c) mean += x[r * kWidth + c];
        mean /= kWidth;
        for (int c = 0; c < kWidth; ++c) variance += std::pow(x[r * kWidth + c] - mean, 2);
        variance /= kWidth;
        const double scale = 1.0 / std::sqrt(variance + norm.epsilon);
        for (int c = 0; c < kWidth; ++c) {
            out[r * kWidth + c] = (x[r * kWidth + c] - mean) * scale * norm.gamma[c] + norm.beta[c];
        }
    }
    return out;
}

// The model in double for n rows, with the columns from `length` on masked.
Matrix Evaluate(const Weights& m, const std::vector<float>& rows, int n, int length) {
    const int w = kWidth;
    const Matrix x(rows.begin(), rows.end());
    const Matrix qkv = Affine(x, n, w, m.consts.at("Wqkv"), m.consts.at("bqkv"), 3 * w);
    const double scale = m.consts.at("scale")[0];
    const double masked = m.consts.at("masked/value")[0];
    Matrix context(static_cast<size_t>(n) * w, 0.0);
    for (int i = 0; i < n; ++i) {
        std::vector<double> scores(n);
        double top = -INFINITY;
        for (int j = 0; j < n; ++j) {
            double dot = 0;
            for (int c = 0; c < w; ++c) dot += qkv[i * 3 * w + c] * qkv[j * 3 * w + w + c];
            scores[j] = j < length ? dot * scale : masked;
            top = std::max(top, scores[j]);
        }
        double total = 0;
        for (double& s : scores) total += (s = std::exp(s - top));
        for (int j = 0; j < n; ++j) {
            for (int c = 0; c < w; ++c) {
                context[i * w + c] += scores[j] / total * qkv[j * 3 * w + 2 * w + c];
            }
        }
    }
    Matrix residual(context.size());
    for (size_t i = 0; i < residual.size(); ++i) residual[i] = context[i] + x[i];
    const Matrix norm1 = LayerNorm(residual, n, m.norms.at("norm1"));
    Matrix inner = Affine(norm1, n, w, m.consts.at("W1"), m.consts.at("b1"), kHidden);
    for (double& v : inner) v = std::max(v, 0.0);
    const Matrix outer = Affine(inner, n, kHidden, m.consts.at("W2"), m.consts.at("b2"), w);
    for (size_t i = 0; i < residual.size(); ++i) residual[i] = outer[i] + norm1[i];
    const Matrix norm2 = LayerNorm(residual, n, m.norms.at("norm2"));
    return Affine(norm2, n, w, m.consts.at("Wd"), m.consts.at("bd"), kClasses);
}

// n random rows of unit length.
std::vector<float> UnitRows(int n, std::mt19937& random) {
    std::normal_distribution<float> normal;
    std::vector<float> rows(static_cast<size_t>(n) * kWidth);
    for (int r = 0; r < n; ++r) {
        double norm = 0;
        for (int c = 0; c < kWidth; ++c) norm += std::pow(rows[r * kWidth + c] = normal(random), 2);
        for (int c = 0; c < kWidth; ++c) rows[r * kWidth + c] /= std::sqrt(norm);
    }
    return rows;
}

// The CPU exponential is a polynomial good to about 1.6e-4 relative, which Softmax passes on;
// with one row (a softmax of one element) the whole graph agrees to float rounding.
void ExpectClose(const std::vector<float>& actual, const Matrix& expected, int n) {
    ASSERT_EQ(actual.size(), expected.size());
    const double tolerance = n == 1 ? 2e-6 : 1e-3;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance * (1 + std::fabs(expected[i]))) << i;
    }
}

class TarnTransformerRoad : public testing::Test {
  protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        status = LoadLanguageData(data, (kTarnBreakCases / "transformer").c_str());
        testing::internal::GetCapturedStdout();
        weights = ReadWeights();
    }
    void TearDown() override { data.Release(); }

    LanguageData data;
    int32_t status = -1;
    Weights weights;
};

TEST_F(TarnTransformerRoad, RunsPerSentenceAsTheGraphInDouble) {
    ASSERT_EQ(status, 0);
    const std::string dump = DumpLanguageData(data);
    EXPECT_NE(dump.find("module=loaded"), std::string::npos) << dump;
    ASSERT_EQ(data.Records.size(), 1u);
    ASSERT_EQ(data.Records[0].TransfBreakModels.size(), 1u);
    const Tarn::Express::Module& module = *data.Records[0].TransfBreakModels[0].Module;
    std::mt19937 random(50);
    for (int n : {1, 2, 7, 8, 17, 40}) {
        SCOPED_TRACE(n);
        const std::vector<float> rows = UnitRows(n, random);
        testing::internal::CaptureStdout();
        const auto output = RunTransfBreakModel(module, rows.data(), n, kWidth);
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(output.has_value()) << printed;
        EXPECT_EQ(printed, "");
        EXPECT_EQ(output->Dims, (std::vector<int>{1, n, kClasses}));
        ExpectClose(output->Values, Evaluate(weights, rows, n, n), n);
    }
}

// The run function always passes the full length; a shorter one masks the last columns.
TEST_F(TarnTransformerRoad, ALengthBelowTheRowCountMasksTheLastColumns) {
    ASSERT_EQ(status, 0);
    using namespace Tarn::Express;
    const Module& module = *data.Records[0].TransfBreakModels[0].Module;
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    ExecutorScope scope(executor);
    std::unique_ptr<Module> clone(Module::clone(&module, false));
    ASSERT_NE(clone, nullptr);
    std::mt19937 random(7);
    const int n = 9;
    for (int length : {9, 5, 1}) {
        SCOPED_TRACE(length);
        const std::vector<float> rows = UnitRows(n, random);
        VARP tensor = _Input({1, n, kWidth}, NHWC, halide_type_of<float>());
        VARP lengthVar = _Input({1}, NHWC, halide_type_of<int32_t>());
        std::copy(rows.begin(), rows.end(), static_cast<float*>(tensor->writeInternal(true)));
        *static_cast<int32_t*>(lengthVar->writeInternal(true)) = length;
        std::vector<VARP> outputs = clone->onForward({tensor, lengthVar});
        ASSERT_EQ(outputs.size(), 1u);
        const auto* values = static_cast<const float*>(outputs[0]->readInternal());
        ASSERT_NE(values, nullptr);
        const Matrix expected = Evaluate(weights, rows, n, length);
        ExpectClose(std::vector<float>(values, values + n * kClasses), expected, n);
        // The mask matters: without it the outputs differ far beyond the tolerance.
        if (length < n) {
            const Matrix unmasked = Evaluate(weights, rows, n, n);
            double largest = 0;
            for (size_t i = 0; i < expected.size(); ++i) {
                largest = std::max(largest, std::fabs(expected[i] - unmasked[i]));
            }
            EXPECT_GT(largest, 0.05);
        }
    }
}

// Sentences of changing lengths on kept clones: each output has the bytes of a fresh clone's, the
// same sentence gives the same bytes after longer and shorter ones, and two kept runs of one
// model, and a run of a second load of the same data, do not disturb one another.
TEST_F(TarnTransformerRoad, KeptClonesGiveTheBytesOfAFreshClone) {
    ASSERT_EQ(status, 0);
    LanguageData second;
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadLanguageData(second, (kTarnBreakCases / "transformer").c_str()), 0);
    testing::internal::GetCapturedStdout();
    const auto& model = data.Records[0].TransfBreakModels[0].Module;
    const auto& otherModel = second.Records[0].TransfBreakModels[0].Module;
    std::mt19937 random(60);
    const std::vector<int> lengths = {7, 40, 7, 1, 17, 16, 15, 40, 2, 7};
    std::vector<std::vector<float>> sentences;
    for (int n : lengths) sentences.push_back(UnitRows(n, random));
    // The first sentence of 7 again at each later 7.
    for (size_t i = 1; i < lengths.size(); ++i) {
        if (lengths[i] == 7) sentences[i] = sentences[0];
    }
    TransfBreakRuns one, two, other;
    std::vector<float> firstBytes;
    for (size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "sentence " << i << " of " << lengths[i]);
        const int n = lengths[i];
        const std::vector<float>& rows = sentences[i];
        const std::vector<float>& reversed = sentences[lengths.size() - 1 - i];
        const int reversedN = lengths[lengths.size() - 1 - i];
        const auto fresh = RunTransfBreakModel(*model, rows.data(), n, kWidth);
        const auto freshReversed = RunTransfBreakModel(*model, reversed.data(), reversedN, kWidth);
        const auto kept = one.Run(model, rows.data(), n, kWidth);
        const auto keptReversed = two.Run(model, reversed.data(), reversedN, kWidth);
        const auto elsewhere = other.Run(otherModel, rows.data(), n, kWidth);
        ASSERT_TRUE(fresh && freshReversed && kept && keptReversed && elsewhere);
        for (const auto* run : {&*kept, &*elsewhere}) {
            EXPECT_EQ(run->Dims, fresh->Dims);
            ASSERT_EQ(run->Values.size(), fresh->Values.size());
            EXPECT_EQ(std::memcmp(run->Values.data(), fresh->Values.data(),
                                  fresh->Values.size() * sizeof(float)),
                      0);
        }
        ASSERT_EQ(keptReversed->Values.size(), freshReversed->Values.size());
        EXPECT_EQ(std::memcmp(keptReversed->Values.data(), freshReversed->Values.data(),
                              freshReversed->Values.size() * sizeof(float)),
                  0);
        if (i == 0) firstBytes = kept->Values;
        if (n == 7) {
            EXPECT_EQ(std::memcmp(kept->Values.data(), firstBytes.data(),
                                  firstBytes.size() * sizeof(float)),
                      0);
        }
    }
    second.Release();
}

}  // namespace

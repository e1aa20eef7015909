// The uint8 logistic and softmax against a double evaluation rounded half away from zero (within
// one code), and exact at the zero point, rows of equal values and rows past the Q12.19 headroom.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::RoundHalfAway;

// Feeds uint8 codes through a one-op CPU backend and compares the result with the same function
// worked out in double. Run does the shared work: it builds the backend, op and tensors, creates
// the execution, resizes, executes and copies the output out. Logistic and Softmax only fill in
// their parameters and hand them to it. An empty vector means the backend refused the op, so the
// loops that index a result check its size first.
template <typename Param>
std::vector<uint8_t> Run(Tarn::OpType type, Param param, const std::vector<uint8_t>& values,
                         const std::vector<int>& shape) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    Tarn::CPURuntime runtime(info);
    // The static_cast is unchecked and relies on the runtime being a CPURuntime. Locals are
    // destroyed in reverse order, so the execution goes first, while the tensors, op, backend and
    // runtime still exist.
    std::unique_ptr<Tarn::CPUBackend> backend(static_cast<Tarn::CPUBackend*>(runtime.onCreate()));
    tarn_test::PackedOp op(tarn_test::MakeOp(type, std::move(param)));
    std::unique_ptr<Tensor> x(Tensor::create<uint8_t>(shape));
    std::unique_ptr<Tensor> y(Tensor::create<uint8_t>(shape));
    std::copy(values.begin(), values.end(), x->host<uint8_t>());
    std::unique_ptr<Tarn::Execution> execution(backend->onCreate({x.get()}, {y.get()}, op.get()));
    if (execution == nullptr) return {};
    // EXPECT rather than ASSERT, because gtest's fatal macros need a function returning void. A
    // failure is recorded and the run goes on.
    EXPECT_EQ(execution->onResize({x.get()}, {y.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(execution->onExecute({x.get()}, {y.get()}), Tarn::ERROR_NONE);
    return std::vector<uint8_t>(y->host<uint8_t>(), y->host<uint8_t>() + y->elementSize());
}

std::vector<uint8_t> Logistic(int32_t zeroPoint, float scale, const std::vector<uint8_t>& values) {
    Tarn::QuantizedLogisticParamT param;
    param.inputQuant = std::make_unique<Tarn::QuantizedParamT>();
    param.inputQuant->zeroPoint = zeroPoint;
    param.inputQuant->scale = scale;
    return Run(Tarn::OpType_QuantizedLogistic, std::move(param), values,
               {static_cast<int>(values.size())});
}

// No input zero point is passed: an offset common to a row scales each exponential by the same
// factor and cancels in the ratio.
std::vector<uint8_t> Softmax(float beta, float inputScale, const std::vector<uint8_t>& values,
                             const std::vector<int>& shape) {
    Tarn::QuantizedSoftmaxParamT param;
    param.beta = beta;
    param.inputScale = inputScale;
    return Run(Tarn::OpType_QuantizedSoftmax, std::move(param), values, shape);
}

std::vector<uint8_t> AllCodes() {
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
}

TEST(QuantizedLogistic, WithinOneCodeOfTheSigmoid) {
    const struct {
        int32_t zeroPoint;
        float scale;
    } cases[] = {{128, 0.0625f}, {128, 0.5f}, {0, 0.03f}, {200, 0.1f}, {100, 1.0f}};
    const std::vector<uint8_t> codes = AllCodes();
    for (const auto& c : cases) {
        const std::vector<uint8_t> got = Logistic(c.zeroPoint, c.scale, codes);
        ASSERT_EQ(got.size(), 256u);
        for (int q = 0; q < 256; ++q) {
            const double real = 1.0 / (1.0 + std::exp(-double{c.scale} * (q - c.zeroPoint)));
            // An output code is worth 1/256, so a sigmoid close to 1 rounds to 256 and is held at
            // 255. At the zero point the sigmoid is 0.5, which gives the exact 128 tested below.
            const double want = std::min(RoundHalfAway(real * 256.0), 255.0);
            ASSERT_NEAR(got[q], want, 1.0) << c.zeroPoint << " " << c.scale << " " << q;
        }
        EXPECT_EQ(got[c.zeroPoint], 128);
    }
    // A zero scale: every input within the radius is the zero point's 128.
    for (uint8_t v : Logistic(7, 0.0f, codes)) ASSERT_EQ(v, 128);
    // Far beyond the radius: exactly 0 and 255.
    const std::vector<uint8_t> steep = Logistic(128, 1.0f, codes);
    // Code 0 stands for -128 and code 255 for +127, where the sigmoid differs from 0 and 1 by far
    // less than one code.
    EXPECT_EQ(steep[0], 0);
    EXPECT_EQ(steep[255], 255);
}

TEST(QuantizedSoftmax, WithinOneCodeOfTheRealSoftmax) {
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> code(0, 255);
    const struct {
        float beta, scale;
        int rows, depth;
    } cases[] = {{1.0f, 0.1f, 3, 5}, {1.0f, 0.05f, 2, 17}, {2.0f, 0.02f, 4, 3}, {1.0f, 0.5f, 2, 8}};
    for (const auto& c : cases) {
        std::vector<uint8_t> x(c.rows * c.depth);
        for (uint8_t& v : x) v = static_cast<uint8_t>(code(rng));
        const std::vector<uint8_t> got = Softmax(c.beta, c.scale, x, {c.rows, c.depth});
        ASSERT_EQ(got.size(), x.size());
        for (int r = 0; r < c.rows; ++r) {
            double sum = 0;
            // The raw codes go in without subtracting the row's maximum: the largest exponent in
            // these cases is 0.5 * 255 = 127.5, whose exponential still fits a double easily.
            for (int i = 0; i < c.depth; ++i)
                sum += std::exp(double{c.beta} * c.scale * x[r * c.depth + i]);
            for (int i = 0; i < c.depth; ++i) {
                const double p = std::exp(double{c.beta} * c.scale * x[r * c.depth + i]) / sum;
                ASSERT_NEAR(got[r * c.depth + i], std::min(RoundHalfAway(p * 256.0), 255.0), 1.0);
            }
        }
    }
}

TEST(QuantizedSoftmax, RowsOfEqualValues) {
    // Equal inputs share 256 evenly. One value would get 256 and is held at 255, two get 128 each,
    // and three get 85.33, rounded to 85, so a row's codes need not add up to 256.
    EXPECT_EQ(Softmax(1.0f, 0.1f, {9}, {1, 1}), (std::vector<uint8_t>{255}));
    EXPECT_EQ(Softmax(1.0f, 0.1f, {9, 9}, {1, 2}), (std::vector<uint8_t>{128, 128}));
    EXPECT_EQ(Softmax(1.0f, 0.1f, {9, 9, 9}, {1, 3}), (std::vector<uint8_t>{85, 85, 85}));
    // Sums of 512 and more need a final shift of 32 or more: still defined, about 256 / depth.
    for (int depth : {511, 512, 1000, 2047}) {
        // At depth 2047 the share is 0.125, so both 0 and 1 are accepted.
        const std::vector<uint8_t> got =
            Softmax(1.0f, 0.1f, std::vector<uint8_t>(depth, 40), {1, depth});
        for (uint8_t v : got) ASSERT_NEAR(v, 256.0 / depth, 1.0) << depth;
    }
    // Far below the maximum: written as 0 and left out of the sum.
    EXPECT_EQ(Softmax(1.0f, 1.0f, {255, 0, 255}, {1, 3}), (std::vector<uint8_t>{128, 0, 128}));
}

}  // namespace

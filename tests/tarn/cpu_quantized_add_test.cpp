// QuantizedAdd against a double evaluation of the real sum, rounded half away from zero and
// clamped to the activation range: within one code, on one and four threads alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::RoundHalfAway;

// Adds two uint8 tensors, each with its own zero point and scale, and compares every output code
// with the sum computed in double. An AddCase holds the three quantisations and the activation;
// RunAdd turns it into an op, runs it on a backend with the given thread count and returns the
// output codes. The main test checks one thread against four, then the one-thread result against
// the real sum. The other two tests cover a channel count that is not a multiple of four and an op
// whose parameters are incomplete.
struct Quant {
    int32_t zeroPoint;
    float scale;
};

struct AddCase {
    Quant a, b, out;
    int activation;
};

std::unique_ptr<Tarn::QuantizedParamT> Param(const Quant& q) {
    auto p = std::make_unique<Tarn::QuantizedParamT>();
    p->zeroPoint = q.zeroPoint;
    p->scale = q.scale;
    return p;
}

// Runs the op on `threads` threads; empty when refused.
std::vector<uint8_t> RunAdd(const AddCase& c, const std::vector<uint8_t>& a,
                            const std::vector<uint8_t>& b, const std::vector<int>& shape,
                            int threads) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    // The runtime is constructed from info, so the thread count has to be set before that.
    info.threadCount = threads;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::CPUBackend> backend(static_cast<Tarn::CPUBackend*>(runtime.onCreate()));
    Tarn::QuantizedAddParamT param;
    param.activationType = static_cast<Tarn::FusedActivation>(c.activation);
    param.input1QuantizedParam = Param(c.a);
    param.input2QuantizedParam = Param(c.b);
    param.outputQuantizedParam = Param(c.out);
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_QuantizedAdd, std::move(param)));
    std::unique_ptr<Tensor> x(Tensor::create<uint8_t>(shape));
    std::unique_ptr<Tensor> y(Tensor::create<uint8_t>(shape));
    std::unique_ptr<Tensor> z(Tensor::create<uint8_t>(shape));
    std::copy(a.begin(), a.end(), x->host<uint8_t>());
    std::copy(b.begin(), b.end(), y->host<uint8_t>());
    // A null execution is how the backend refuses an op; it becomes an empty vector, which callers
    // tell apart by its size.
    std::unique_ptr<Tarn::Execution> execution(
        backend->onCreate({x.get(), y.get()}, {z.get()}, op.get()));
    if (execution == nullptr) return {};
    EXPECT_EQ(execution->onResize({x.get(), y.get()}, {z.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(execution->onExecute({x.get(), y.get()}, {z.get()}), Tarn::ERROR_NONE);
    return std::vector<uint8_t>(z->host<uint8_t>(), z->host<uint8_t>() + z->elementSize());
}

TEST(QuantizedAdd, WithinOneCodeOfTheRealSum) {
    const AddCase cases[] = {
        {{128, 0.05f}, {128, 0.05f}, {128, 0.1f}, 0},  // equal input scales
        {{3, 0.02f}, {200, 0.07f}, {90, 0.11f}, 0},    {{0, 0.5f}, {255, 0.01f}, {10, 0.3f}, 1},
        {{128, 0.05f}, {100, 0.04f}, {128, 0.08f}, 1},  // ReLU: never below 128
        {{120, 0.03f}, {140, 0.03f}, {128, 0.02f}, 2}, {{0, 0.1f}, {0, 0.2f}, {10, 0.05f}, 3},
        {{17, 0.0f}, {60, 0.04f}, {30, 0.04f}, 0},  // a zero scale contributes nothing
    };
    const std::vector<int> shape = {2, 3, 5, 8};  // NHWC, channels a multiple of four
    const int n = 2 * 3 * 5 * 8;
    // One generator serves the whole list, so inserting or reordering cases changes the inputs of
    // those after it. The distribution's output also differs between standard libraries, so no
    // check may depend on particular random codes.
    std::mt19937 rng(62);
    std::uniform_int_distribution<int> code(0, 255);
    for (const AddCase& c : cases) {
        std::vector<uint8_t> a(n), b(n);
        for (int i = 0; i < n; ++i)
            a[i] = static_cast<uint8_t>(code(rng)), b[i] = static_cast<uint8_t>(code(rng));
        // Pins both ends of the code range, whatever the generator yields. With scales 0.1 and 0.2
        // into 0.05, two codes of 255 make 76.5, or 1530 steps plus the zero point 10, which tests
        // the upper clamp.
        a[0] = b[0] = 0;
        a[1] = b[1] = 255;
        const std::vector<uint8_t> one = RunAdd(c, a, b, shape, 1);
        // The size is checked before the thread comparison, since two refused runs would both be
        // empty and compare equal.
        ASSERT_EQ(one.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(RunAdd(c, a, b, shape, 4), one);
        const Tarn::QuantizedActivationRange range =
            Tarn::quantizedActivationRange(c.activation, c.out.zeroPoint, c.out.scale);
        for (int i = 0; i < n; ++i) {
            const double real = double{c.a.scale} * (a[i] - c.a.zeroPoint) +
                                double{c.b.scale} * (b[i] - c.b.zeroPoint);
            double want = RoundHalfAway(real / c.out.scale) + c.out.zeroPoint;
            // The template argument is spelled out because want is a double and the limits are
            // integers, so deduction would fail.
            want = std::min<double>(std::max<double>(want, range.actMin), range.actMax);
            // Unary plus promotes the bytes to int, so they print as numbers and not as
            // characters; the pointer difference gives the case's index.
            ASSERT_NEAR(one[i], want, 1.0)
                << "case " << (&c - cases) << " a " << +a[i] << " b " << +b[i];
            // The tolerance above would let a result one code below the zero point pass. ReLU must
            // not yield a negative real value, so this bound is exact.
            if (c.activation == 1) {
                ASSERT_GE(one[i], c.out.zeroPoint);
            }
        }
    }
}

TEST(QuantizedAdd, PlainLayoutOfThreeChannelsStaysInsideItsBuffers) {
    const AddCase c = {{128, 0.05f}, {128, 0.05f}, {128, 0.1f}, 0};
    const std::vector<uint8_t> a = {128, 138, 148, 158, 0, 255}, b = {128, 128, 138, 98, 0, 255};
    // Two pixels of three channels, compared exactly. For the second code, 138 is 0.5 and 128 is
    // 0, and 0.5 / 0.1 = 5 steps above 128 gives 133. In the fourth, 158 and 98 cancel to 128. The
    // end codes give -12.8 and 12.7, which land on 0 and 255.
    EXPECT_EQ(RunAdd(c, a, b, {1, 1, 2, 3}, 1), (std::vector<uint8_t>{128, 133, 143, 128, 0, 255}));
}

TEST(QuantizedAdd, RefusesAnOpWithoutItsQuantisation) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::CPUBackend> backend(static_cast<Tarn::CPUBackend*>(runtime.onCreate()));
    Tarn::QuantizedAddParamT param;
    // Only the first input gets its quantisation; the second input's and the output's pointers
    // stay null, and onCreate has to answer with a null execution.
    param.input1QuantizedParam = Param({0, 1.0f});
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_QuantizedAdd, std::move(param)));
    std::unique_ptr<Tensor> x(Tensor::create<uint8_t>({4}));
    std::unique_ptr<Tarn::Execution> execution(
        backend->onCreate({x.get(), x.get()}, {x.get()}, op.get()));
    EXPECT_EQ(execution, nullptr);
}

}  // namespace

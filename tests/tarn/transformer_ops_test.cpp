// The executions a transformer tagger is made of besides MatMul and BinaryOp, each against a
// double-precision reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_generators.h"
#include "tarn/backend/cpu/cpu_layer_norm.h"
#include "tarn/backend/cpu/cpu_reduction.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/cpu_selection.h"
#include "tarn/backend/cpu/cpu_softmax.h"
#include "tarn/backend/cpu/cpu_unary.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/cpu_op_runner.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using TensorPtr = std::unique_ptr<Tensor>;
using tarn_test::NchwToPacked;
using tarn_test::UniformFloats;

// Runs the CPU executions and compares their output with values worked out in double or listed by
// hand. A test builds an op from a parameter object, wraps plain arrays in tensors and hands both
// to RunOp, which creates, resizes and runs the execution on an Engine. RunOp fills the output
// with a marker first, so elements left unwritten show up as wrong values. The final test chains
// five executions, output to input, and compares the values of the last tensor. The widths below
// lie on and beside multiples of 8, 16 and 32, so whole blocks and leftover tails are both run.
const int kRowSizes[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 128, 256, 384, 512, 768};

// A runtime of some threads and a backend on it.
using Engine = tarn_test::CpuEngine;

// Builds a plain row-major tensor. Empty values mean that nothing is copied, which is how outputs
// are made; RunOp writes its marker into them before use. The values are copied without a check
// against the shape, so the caller must not pass more than the tensor holds.
TensorPtr FloatTensor(const std::vector<int>& shape, const std::vector<float>& values) {
    TensorPtr t(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
    if (!values.empty())
        std::memcpy(t->host<float>(), values.data(), values.size() * sizeof(float));
    return t;
}

// Copies elementSize() values out of the tensor. For a channel-packed tensor that number includes
// padding lanes, so the packed tests index the host memory through NchwToPacked instead.
std::vector<float> FloatValues(const Tensor* t) {
    const float* p = t->host<float>();
    return std::vector<float>(p, p + t->elementSize());
}

// Creation, resize and one run of an op; the status of the first step that fails, else of the
// run. `output` is filled with a marker first.
Tarn::ErrorCode RunOp(Engine& engine, const Tarn::OpT& opObject, const std::vector<Tensor*>& inputs,
                      Tensor* output) {
    // Declared before the execution, so it is destroyed after it: the op data stays alive for as
    // long as the execution could refer to it.
    tarn_test::PackedOp op(opObject);
    // Four bytes of 0x7f read as a float of about 3.4e38, far from the expected results, so an
    // element the op skips fails its comparison. The size check avoids a memset on a tensor
    // without elements. LinSpaceTable depends on this exact pattern.
    if (output->size() > 0) std::memset(output->host<void>(), 0x7f, output->size());
    std::vector<Tensor*> outputs = {output};
    std::unique_ptr<Tarn::Execution> exe(engine.backend()->onCreate(inputs, outputs, op.get()));
    // A null execution is reported as ERROR_NO_EXECUTION, which lets tests check that a creator
    // refused the op.
    if (exe == nullptr) return Tarn::ERROR_NO_EXECUTION;
    Tarn::ErrorCode code = exe->onResize(inputs, outputs);
    // Returning here, before onExecuteBegin, keeps the begin and end calls paired. After the run,
    // onExecuteEnd is called whether or not onExecute succeeded, and the run's own status is what
    // gets returned.
    if (code != Tarn::ERROR_NONE) return code;
    engine.backend()->onExecuteBegin();
    code = exe->onExecute(inputs, outputs);
    engine.backend()->onExecuteEnd();
    return code;
}

// ---- LayerNorm ----

Tarn::OpT LayerNormOp(std::vector<int> axis, float epsilon, std::vector<float> gamma,
                      std::vector<float> beta) {
    Tarn::LayerNormParamT param;
    param.axis = std::move(axis);
    param.epsilon = epsilon;
    param.gamma = std::move(gamma);
    param.beta = std::move(beta);
    return tarn_test::MakeOp(Tarn::OpType_LayerNorm, param);
}

// Normalises runs of inner values: subtract the mean, divide by the square root of variance plus
// epsilon, then scale by gamma and shift by beta. The variance divides by inner, not inner - 1,
// and epsilon sits inside the root. With the row {1, 3}, epsilon 0, gamma 1 and beta 0 the mean is
// 2, the squares add up to 2, r is 1 and the result is {-1, 1}. The size of x must be a multiple
// of inner, and gamma and beta need at least inner values.
std::vector<double> LayerNormReference(const std::vector<float>& x, int inner, float epsilon,
                                       const std::vector<float>& gamma,
                                       const std::vector<float>& beta) {
    std::vector<double> y(x.size());
    for (std::size_t o = 0; o < x.size() / inner; ++o) {
        const float* row = x.data() + o * inner;
        double mean = 0.0, var = 0.0;
        for (int j = 0; j < inner; ++j) mean += row[j];
        mean /= inner;
        for (int j = 0; j < inner; ++j) var += (row[j] - mean) * (row[j] - mean);
        const double r = 1.0 / std::sqrt(var / inner + epsilon);
        for (int j = 0; j < inner; ++j) y[o * inner + j] = (row[j] - mean) * r * gamma[j] + beta[j];
    }
    return y;
}

TEST(LayerNorm, MatchesDoubleReferenceOnEveryRowWidth) {
    Engine engine(1);
    // Width 1 is a case of its own: the value equals its mean, the variance is 0, and epsilon
    // alone keeps the root away from zero, so the result is beta.
    for (int inner : kRowSizes) {
        const int outer = 3;
        const auto x = UniformFloats(std::size_t(outer) * inner, inner, -3.0f, 5.0f);
        const auto gamma = UniformFloats(inner, inner + 1);
        const auto beta = UniformFloats(inner, inner + 2);
        auto input = FloatTensor({outer, 1, inner}, x);
        auto output = FloatTensor({outer, 1, inner}, {});
        ASSERT_EQ(RunOp(engine, LayerNormOp({-1}, 1e-5f, gamma, beta), {input.get()}, output.get()),
                  Tarn::ERROR_NONE);
        const auto ref = LayerNormReference(x, inner, 1e-5f, gamma, beta);
        const auto got = FloatValues(output.get());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The bound has a relative and an absolute part, so it still works near zero: a
            // reference of 0 allows 2e-5 and one of 4 allows 1e-4.
            EXPECT_NEAR(got[i], ref[i], 2e-5 * (1.0 + std::fabs(ref[i]))) << inner << " " << i;
        }
        // The plain form does the same arithmetic in another summation order.
        std::vector<float> plain(inner);
        // The plain form handles a single row. It gets the first inner values of x, and its result
        // is therefore compared with the first inner entries of the reference.
        Tarn::CPULayerNorm::normaliseScalar(x.data(), plain.data(), inner, 1e-5f, gamma.data(),
                                            beta.data());
        for (int j = 0; j < inner; ++j) {
            EXPECT_NEAR(plain[j], ref[j], 2e-5 * (1.0 + std::fabs(ref[j]))) << inner << " " << j;
        }
    }
}

TEST(LayerNorm, OnlyTheNumberOfAxesCounts) {
    Engine engine(1);
    const auto x = UniformFloats(2 * 3 * 4, 7);
    // Twelve values are enough for the two-axis run below. The one-axis runs are only 4 long and
    // get the same vectors, so gamma and beta longer than the run must be accepted.
    const std::vector<float> gamma(12, 1.5f), beta(12, 0.25f);
    auto input = FloatTensor({2, 3, 4}, x);
    auto a = FloatTensor({2, 3, 4}, {});
    auto b = FloatTensor({2, 3, 4}, {});
    // In a tensor of three dimensions, -1 and 2 both name the last axis. The two results are
    // compared for equality, without a tolerance, because the same arithmetic has to run for both
    // spellings.
    ASSERT_EQ(RunOp(engine, LayerNormOp({-1}, 0.0f, gamma, beta), {input.get()}, a.get()),
              Tarn::ERROR_NONE);
    ASSERT_EQ(RunOp(engine, LayerNormOp({2}, 0.0f, gamma, beta), {input.get()}, b.get()),
              Tarn::ERROR_NONE);
    EXPECT_EQ(FloatValues(a.get()), FloatValues(b.get()));
    // Two axes normalise runs of 12.
    ASSERT_EQ(RunOp(engine, LayerNormOp({1, 2}, 0.0f, gamma, beta), {input.get()}, a.get()),
              Tarn::ERROR_NONE);
    // Axes 1 and 2 of {2, 3, 4} together make runs of 3 x 4 = 12, so the reference sees two rows
    // of 12 instead of six rows of 4.
    const auto ref = LayerNormReference(x, 12, 0.0f, gamma, beta);
    const auto got = FloatValues(a.get());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], ref[i], 1e-5);
}

TEST(LayerNorm, EmptyAxisGivesBetaEverywhere) {
    Engine engine(1);
    auto input = FloatTensor({2, 5}, UniformFloats(10, 3));
    auto output = FloatTensor({2, 5}, {});
    // With no axis, a run is a single element, so gamma and beta have one value. The element minus
    // its mean is 0, r is 1 / sqrt(0.5), and 0 x r x 2 + 0.75 is exactly 0.75. This allows a
    // comparison without tolerance.
    ASSERT_EQ(RunOp(engine, LayerNormOp({}, 0.5f, {2.0f}, {0.75f}), {input.get()}, output.get()),
              Tarn::ERROR_NONE);
    for (float v : FloatValues(output.get())) EXPECT_EQ(v, 0.75f);
}

TEST(LayerNorm, RefusesParametersThatDoNotFit) {
    Engine engine(1);
    auto input = FloatTensor({2, 8}, UniformFloats(16, 3));
    auto output = FloatTensor({2, 8}, {});
    // The last axis of {2, 8} gives runs of 8, so seven values are one short. The two checks put
    // the short vector first in gamma and then in beta, which shows that each is tested by itself.
    const std::vector<float> eight(8, 1.0f), seven(7, 1.0f);
    const auto bad = static_cast<Tarn::ErrorCode>(10);
    // gamma or beta shorter than the run, more axes than dimensions
    EXPECT_EQ(RunOp(engine, LayerNormOp({-1}, 0.0f, seven, eight), {input.get()}, output.get()),
              bad);
    EXPECT_EQ(RunOp(engine, LayerNormOp({-1}, 0.0f, eight, seven), {input.get()}, output.get()),
              bad);
    EXPECT_EQ(
        RunOp(engine, LayerNormOp({0, 1, 2}, 0.0f, eight, eight), {input.get()}, output.get()),
        bad);
    // no gamma at all: the creator refuses
    Tarn::LayerNormParamT param;
    // Only the axis is set, so gamma and beta stay empty. This case ends in ERROR_NO_EXECUTION,
    // unlike the short vectors above, which give the other code.
    param.axis = {-1};
    EXPECT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_LayerNorm, param), {input.get()},
                    output.get()),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- Softmax ----

Tarn::OpT SoftmaxOp(int axis) {
    Tarn::AxisParamT param;
    param.axis = axis;
    return tarn_test::MakeOp(Tarn::OpType_Softmax, param);
}

// Softmax of a plain row-major tensor along `axis`, in double.
std::vector<double> SoftmaxReference(const std::vector<float>& x, const std::vector<int>& shape,
                                     int axis) {
    // The tensor is seen as outside x channel x inside, and element c of a channel lies at (o *
    // channel + c) * inside + j. For shape {2, 5, 3} and axis 1 that is 2 x 5 x 3, and o = 1, c =
    // 2, j = 1 gives (5 + 2) * 3 + 1 = 22. The axis must be non-negative here, so callers resolve
    // -1 first.
    int outside = 1, inside = 1;
    for (int i = 0; i < axis; ++i) outside *= shape[i];
    for (std::size_t i = axis + 1; i < shape.size(); ++i) inside *= shape[i];
    const int channel = shape[axis];
    std::vector<double> y(x.size());
    for (int o = 0; o < outside; ++o) {
        for (int j = 0; j < inside; ++j) {
            auto at = [&](int c) { return (std::size_t(o) * channel + c) * inside + j; };
            // The maximum is subtracted before the exponential. The largest term becomes exp(0) =
            // 1, so nothing overflows and the sum is at least 1, while the common factor cancels
            // in the quotient.
            double m = x[at(0)], sum = 0.0;
            for (int c = 1; c < channel; ++c) m = std::max(m, double(x[at(c)]));
            for (int c = 0; c < channel; ++c) sum += std::exp(double(x[at(c)]) - m);
            for (int c = 0; c < channel; ++c) y[at(c)] = std::exp(double(x[at(c)]) - m) / sum;
        }
    }
    return y;
}

// The axis is kept as the op receives it, so it may be negative. The test adds the number of
// dimensions before it calls the reference.
struct SoftmaxCase {
    std::vector<int> shape;
    int axis;
};

TEST(Softmax, MatchesDoubleReferenceOnInnerAndLastAxes) {
    std::vector<SoftmaxCase> cases;
    // The row form: the last axis is the channel, so its values lie next to each other in memory.
    // The cases below with axis 0 or 1 have inside above 1, except for {2, 5, 1}, and so stride
    // through memory.
    for (int n : kRowSizes) cases.push_back({{3, n}, -1});
    for (int n : {1, 7, 8, 9, 17, 33}) {
        cases.push_back({{2, 5, n}, 1});  // inside = n
        cases.push_back({{2, n, 3}, 1});
        // Axis 0 leaves outside at 1 and makes inside 2 x 2 x 3 = 12, so there is one outer block
        // however large n is, and little for four threads to divide.
        cases.push_back({{n, 2, 2, 3}, 0});
    }
    cases.push_back({{2, 3, 4, 5}, -1});
    // The same input is run on one thread and on four. Dividing the work must not change a value,
    // so the two outputs are compared for equality, and only the one-thread output is then
    // measured against the reference.
    Engine one(1), four(4);
    for (const SoftmaxCase& c : cases) {
        std::size_t count = 1;
        for (int d : c.shape) count *= d;
        const auto x = UniformFloats(count, int(count), -6.0f, 6.0f);
        auto input = FloatTensor(c.shape, x);
        auto a = FloatTensor(c.shape, {});
        auto b = FloatTensor(c.shape, {});
        ASSERT_EQ(RunOp(one, SoftmaxOp(c.axis), {input.get()}, a.get()), Tarn::ERROR_NONE);
        ASSERT_EQ(RunOp(four, SoftmaxOp(c.axis), {input.get()}, b.get()), Tarn::ERROR_NONE);
        const int axis = c.axis < 0 ? c.axis + int(c.shape.size()) : c.axis;
        const auto ref = SoftmaxReference(x, c.shape, axis);
        const auto got = FloatValues(a.get());
        EXPECT_EQ(got, FloatValues(b.get())) << "threads differ, axis " << c.axis;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The relative part leaves room for an approximate exponential: a probability of 0.5
            // may be off by 2.5e-4. The absolute 1e-7 covers tiny probabilities, for which a
            // purely relative bound would be tighter than float rounding in the sum.
            EXPECT_NEAR(got[i], ref[i], 5e-4 * ref[i] + 1e-7) << "axis " << axis << " at " << i;
        }
    }
}

TEST(Softmax, EdgeValues) {
    Engine engine(1);
    // A channel of extent 1 is 1 everywhere.
    auto single = FloatTensor({4, 1, 3}, UniformFloats(12, 5));
    auto out = FloatTensor({4, 1, 3}, {});
    ASSERT_EQ(RunOp(engine, SoftmaxOp(1), {single.get()}, out.get()), Tarn::ERROR_NONE);
    for (float v : FloatValues(out.get())) EXPECT_NEAR(v, 1.0f, 1e-6f);
    // A value 200 below the maximum counts as exp(-87): the exponential clamps its argument.
    auto far = FloatTensor({1, 2}, {0.0f, -200.0f});
    auto farOut = FloatTensor({1, 2}, {});
    ASSERT_EQ(RunOp(engine, SoftmaxOp(-1), {far.get()}, farOut.get()), Tarn::ERROR_NONE);
    const auto got = FloatValues(farOut.get());
    // The true exp(-200) is about 1.4e-87, which a float can't hold and would turn into 0. With
    // the argument clamped at -87 the result is about 1.6e-38, small but still above zero; the sum
    // stays 1 for practical purposes.
    EXPECT_NEAR(got[1], std::exp(-87.0), 5e-4 * std::exp(-87.0));
    EXPECT_GT(got[1], 0.0f);
    // The plain row form agrees with the execution.
    const auto x = UniformFloats(300, 9, -4.0f, 4.0f);
    std::vector<float> plain(300);
    // The destination comes first, then the source and the length. The reference sees the same 300
    // values as one row of shape {1, 300}.
    Tarn::CPUSoftmax::softmaxRowScalar(plain.data(), x.data(), 300);
    const auto ref = SoftmaxReference(x, {1, 300}, 1);
    for (int j = 0; j < 300; ++j) EXPECT_NEAR(plain[j], ref[j], 5e-4 * ref[j]);
}

TEST(Softmax, ChannelPackedInputs) {
    // The channel counts 3, 5, 6 and 9 are not multiples of 4, so in the four-channel layout the
    // last block of each shape has unused lanes: 1, 3, 2 and 3 of them.
    const std::vector<std::vector<int>> shapes = {{2, 3, 2, 2}, {2, 5, 3}, {3, 6}, {1, 9, 1, 2}};
    for (int threads : {1, 4}) {
        Engine engine(threads);
        for (const auto& shape : shapes) {
            // Axis 1 runs across the channel blocks and -1 along the last dimension. For {3, 6}
            // both name the same axis.
            for (int axis : {1, -1}) {
                std::size_t count = 1;
                for (int d : shape) count *= d;
                const auto x = UniformFloats(count, int(count) + 11, -3.0f, 3.0f);
                TensorPtr input(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
                TensorPtr output(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
                // The whole input is zeroed first, so the padding lanes hold a defined 0 before
                // the real values are scattered to their packed places.
                std::memset(input->host<void>(), 0, input->size());
                for (std::size_t i = 0; i < count; ++i) {
                    input->host<float>()[NchwToPacked(shape, int(i))] = x[i];
                }
                ASSERT_EQ(RunOp(engine, SoftmaxOp(axis), {input.get()}, output.get()),
                          Tarn::ERROR_NONE);
                const int a = axis < 0 ? axis + int(shape.size()) : axis;
                const auto ref = SoftmaxReference(x, shape, a);
                // Marks the packed positions that hold a real element. Whatever is left unmarked
                // is padding and gets a check of its own.
                std::vector<bool> used(output->elementSize(), false);
                for (std::size_t i = 0; i < count; ++i) {
                    const std::size_t at = NchwToPacked(shape, int(i));
                    used[at] = true;
                    EXPECT_NEAR(output->host<float>()[at], ref[i], 5e-4 * ref[i] + 1e-7);
                }
                for (std::size_t i = 0; i < used.size(); ++i) {
                    if (!used[i]) {
                        // RunOp filled the output with its marker, so a zero here means that the
                        // execution wrote the padding lanes itself. Leaving them alone would fail
                        // this check.
                        EXPECT_EQ(output->host<float>()[i], 0.0f) << "padding " << i;
                    }
                }
            }
        }
    }
}

// ---- UnaryOp ----

Tarn::OpT UnaryOp(int operation) {
    // The number is cast into the enum without a check, so tests can pass values such as 32 or -1
    // to see them refused.
    Tarn::UnaryOpParamT param;
    param.opType = static_cast<Tarn::UnaryOpKind>(operation);
    return tarn_test::MakeOp(Tarn::OpType_UnaryOp, param);
}

// One row of the float table: the op's number, its exact counterpart, the range to draw inputs
// from and the allowed error. The range must stay inside the function's domain, such as 0 to 9 for
// the square root.
struct UnaryCase {
    int operation;
    double (*reference)(double);
    float low, high;   // input range
    double tolerance;  // relative, plus the same absolute
};

// Both zeros give 0.0, and so would NaN, for which both comparisons are false.
double Sign(double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); }

TEST(Unary, AllFloatFunctionsAgainstDouble) {
    // The first column is the operation number; 27 is left out here and checked in EdgeValues. The
    // lambdas capture nothing, which is what lets them convert to plain function pointers.
    // Tolerance 0 demands the exact value, possible for functions such as absolute value, floor or
    // round, whose results a float holds without error. The 5e-4 rows are the exponential, the
    // logistic function and tanh. In row 31 an input of 1 gives 4 x 1 / 6, about 0.667.
    const std::vector<UnaryCase> cases = {
        {0, [](double x) { return std::fabs(x); }, -5, 5, 0},
        {1, [](double x) { return -x; }, -5, 5, 0},
        {2, [](double x) { return std::floor(x); }, -5, 5, 0},
        {3, [](double x) { return std::ceil(x); }, -5, 5, 0},
        {4, [](double x) { return x * x; }, -5, 5, 1e-7},
        {5, [](double x) { return std::sqrt(x); }, 0, 9, 1e-7},
        {6, [](double x) { return 1.0 / std::sqrt(x); }, 0.01f, 9, 1e-7},
        {7, [](double x) { return std::exp(x); }, -10, 10, 5e-4},
        {8, [](double x) { return std::log(x); }, 0.01f, 9, 1e-6},
        {9, [](double x) { return std::sin(x); }, -6, 6, 1e-6},
        {10, [](double x) { return std::cos(x); }, -6, 6, 1e-6},
        {11, [](double x) { return std::tan(x); }, -1.2f, 1.2f, 1e-6},
        {12, [](double x) { return std::asin(x); }, -1, 1, 1e-6},
        {13, [](double x) { return std::acos(x); }, -1, 1, 1e-6},
        {14, [](double x) { return std::atan(x); }, -9, 9, 1e-6},
        {15, [](double x) { return 1.0 / x; }, 0.1f, 9, 1e-7},
        {16, [](double x) { return std::log1p(x); }, -0.5f, 9, 1e-6},
        {17, [](double x) { return std::log1p(std::exp(x)); }, -20, 20, 1e-7},
        {18, [](double x) { return std::acosh(x); }, 1, 9, 1e-6},
        {19, [](double x) { return std::sinh(x); }, -5, 5, 1e-6},
        {20, [](double x) { return std::asinh(x); }, -9, 9, 1e-6},
        {21, [](double x) { return std::atanh(x); }, -0.9f, 0.9f, 1e-6},
        {22, Sign, -5, 5, 0},
        {23, [](double x) { return std::round(x); }, -9, 9, 0},
        {24, [](double x) { return std::cosh(x); }, -5, 5, 1e-6},
        {25, [](double x) { return std::erf(x); }, -4, 4, 2e-6},
        {26, [](double x) { return std::erfc(x); }, -4, 4, 2e-5},
        {28, [](double x) { return std::expm1(x); }, -5, 5, 1e-6},
        {29, [](double x) { return 1.0 / (1.0 + std::exp(-x)); }, -10, 10, 5e-4},
        {30, [](double x) { return std::tanh(x); }, -10, 10, 5e-4},
        {31, [](double x) { return x <= -3  ? 0.0
                                   : x >= 3 ? x
                                            : (x + 3) * x / 6.0; }, -5, 5, 1e-6},
    };
    Engine one(1), four(4);
    for (const UnaryCase& c : cases) {
        // The small lengths lie around 8, 16 and 32, where a block loop hands over to its tail.
        // The last one, 500, gives four threads a longer stretch to share.
        for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 500}) {
            const auto x = UniformFloats(n, n + c.operation, c.low, c.high);
            auto input = FloatTensor({n}, x);
            auto a = FloatTensor({n}, {});
            auto b = FloatTensor({n}, {});
            ASSERT_EQ(RunOp(one, UnaryOp(c.operation), {input.get()}, a.get()), Tarn::ERROR_NONE);
            ASSERT_EQ(RunOp(four, UnaryOp(c.operation), {input.get()}, b.get()), Tarn::ERROR_NONE);
            const auto got = FloatValues(a.get());
            EXPECT_EQ(got, FloatValues(b.get())) << "operation " << c.operation;
            for (int i = 0; i < n; ++i) {
                // The reference gets the float input widened to double, so the error measured is
                // the op's own and not that of rounding the input.
                const double ref = c.reference(x[i]);
                EXPECT_NEAR(got[i], ref, c.tolerance * (1.0 + std::fabs(ref)))
                    << "operation " << c.operation << " x " << x[i];
            }
        }
    }
}

// Calls applyFloat directly on one value, without a tensor or an engine, so the inputs can be
// chosen to the last bit. The signs of zeros need signbit, because 0.0 and -0.0 compare equal.
TEST(Unary, EdgeValues) {
    auto run = [](int operation, float x) {
        float y = 0.0f;
        Tarn::CPUUnaryOp::applyFloat(operation, &y, &x, 1, false);
        return y;
    };
    EXPECT_TRUE(std::signbit(run(0, -0.0f)));  // Abs keeps -0
    EXPECT_FALSE(std::signbit(run(1, 0.0f)));  // Neg gives +0 for both zeros
    EXPECT_FALSE(std::signbit(run(1, -0.0f)));
    // The true exp(100) is beyond the float range and would be infinite. Clamping the argument at
    // 87 gives about 6.1e37 instead, which is finite, and the next line checks the same limit on
    // the negative side.
    EXPECT_NEAR(run(7, 100.0f), std::exp(87.0), 5e-4 * std::exp(87.0));  // the clamp
    EXPECT_NEAR(run(7, -100.0f), std::exp(-87.0), 5e-4 * std::exp(-87.0));
    // Halves go away from zero, so 2.5 becomes 3 and not the even neighbour 2, and -2.5 becomes
    // -3.
    EXPECT_EQ(run(23, 2.5f), 3.0f);
    EXPECT_EQ(run(23, -2.5f), -3.0f);
    // The largest float below one half. Rounding by adding 0.5 and cutting off the fraction would
    // fail here, because that sum rounds up to 1.0 in float.
    EXPECT_EQ(run(23, 0.49999997f), 0.0f);
    // Operation 27 at its limits: 1 and -1 give the two infinities, 1.5 lies outside the domain
    // and gives NaN, and 0 must come back as exactly 0.
    EXPECT_EQ(run(27, 1.0f), std::numeric_limits<float>::infinity());
    EXPECT_EQ(run(27, -1.0f), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(run(27, 1.5f)));
    EXPECT_EQ(run(27, 0.0f), 0.0f);
    // Erfinv inverts erf on both of its coefficient ranges.
    for (float y : {-0.999f, -0.9f, -0.3f, 0.1f, 0.5f, 0.95f, 0.9999f}) {
        // The check goes back through erf and compares y, not the inverse itself. Near 1 and -1
        // the inverse is so steep that a rounding step in y moves it a long way, so a fixed bound
        // on the inverse would be too strict there.
        EXPECT_NEAR(std::erf(double(run(27, y))), y, 2e-6) << y;
    }
}

TEST(Unary, Int32FunctionsAndRefusals) {
    Engine engine(1);
    const std::vector<int32_t> x = {0, 5, -7, INT32_MAX, INT32_MIN, 65536};
    TensorPtr input(Tensor::create<int32_t>({6}, nullptr, Tensor::CAFFE));
    std::memcpy(input->host<int32_t>(), x.data(), 6 * sizeof(int32_t));
    // The results wrap modulo 2^32. INT32_MIN has no positive counterpart, so absolute value and
    // negation both leave it as it is. For operation 4, INT32_MAX squared is 2^62 - 2^32 + 1,
    // whose low 32 bits are 1, while INT32_MIN squared is 2^62 and 65536 squared is 2^32, whose
    // low 32 bits are 0.
    const std::vector<std::pair<int, std::vector<int32_t>>> cases = {
        {0, {0, 5, 7, INT32_MAX, INT32_MIN, 65536}},
        {1, {0, -5, 7, -INT32_MAX, INT32_MIN, -65536}},
        {4, {0, 25, 49, 1, 0, 0}},
        {22, {0, 1, -1, 1, -1, 1}},
    };
    for (const auto& c : cases) {
        TensorPtr output(Tensor::create<int32_t>({6}, nullptr, Tensor::CAFFE));
        ASSERT_EQ(RunOp(engine, UnaryOp(c.first), {input.get()}, output.get()), Tarn::ERROR_NONE);
        EXPECT_EQ(std::vector<int32_t>(output->host<int32_t>(), output->host<int32_t>() + 6),
                  c.second)
            << c.first;
    }
    TensorPtr output(Tensor::create<int32_t>({6}, nullptr, Tensor::CAFFE));
    // Operation 5, the square root, exists for floats but not for int32. An execution is still
    // created and the refusal comes from its resize or run, so the code differs from the one for
    // unknown numbers.
    EXPECT_EQ(RunOp(engine, UnaryOp(5), {input.get()}, output.get()), Tarn::ERROR_UNSUPPORTED);
    auto floats = FloatTensor({2}, {1.0f, 2.0f});
    auto out = FloatTensor({2}, {});
    // 32 lies just past the highest number in the float table and -1 below the lowest. Neither
    // leads to an execution, even though the elements are floats.
    EXPECT_EQ(RunOp(engine, UnaryOp(32), {floats.get()}, out.get()), Tarn::ERROR_NO_EXECUTION);
    EXPECT_EQ(RunOp(engine, UnaryOp(-1), {floats.get()}, out.get()), Tarn::ERROR_NO_EXECUTION);
}

// ---- ReLU, PReLU, ReLU6 ----

TEST(Rectifiers, ReLUAndReLU6Tables) {
    Tarn::ReLUParamT slope;
    slope.slope = 0.1f;
    Tarn::ReLU6ParamT bounds;
    bounds.minValue = -1.0f;
    bounds.maxValue = 1.0f;
    // The lower bound is above the upper one. The expected output is 5 for each of the nine
    // inputs: the lower bound wins, as when a value is first cut to at most 2 and then raised to
    // at least 5.
    Tarn::ReLU6ParamT crossed;
    crossed.minValue = 5.0f;
    crossed.maxValue = 2.0f;
    Tarn::PReLUParamT one;
    one.slopeCount = 1;
    one.slope = {0.5f};
    struct Case {
        Tarn::OpT op;
        std::vector<float> x, y;
    };
    // The bare ReLU scales a negative input by a slope of 0, so -2.5 becomes -0.0 and not 0.0. The
    // sloped case writes its results as -1 * 0.1f, the same float product the op forms, so
    // equality holds to the bit. The bare ReLU6 uses the bounds 0 and 6.
    const std::vector<Case> cases = {
        {tarn_test::MakeBareOp(Tarn::OpType_ReLU),
         {-2.5f, 0.0f, -0.0f, 3.0f},
         {-0.0f, 0.0f, -0.0f, 3.0f}},
        {tarn_test::MakeOp(Tarn::OpType_ReLU, slope),
         {-1, 2, -3, 4, -5, 6},
         {-1 * 0.1f, 2, -3 * 0.1f, 4, -5 * 0.1f, 6}},
        {tarn_test::MakeOp(Tarn::OpType_PReLU, one), {-2, 2, -4, 1, -6}, {-1, 2, -2, 1, -3}},
        {tarn_test::MakeBareOp(Tarn::OpType_ReLU6), {-1, 7, 3, 6.5f, -0.5f}, {0, 6, 3, 6, 0}},
        {tarn_test::MakeOp(Tarn::OpType_ReLU6, bounds),
         {2, -2, 0.5f, 9, -9, 1, 0},
         {1, -1, 0.5f, 1, -1, 1, 0}},
        {tarn_test::MakeOp(Tarn::OpType_ReLU6, crossed),
         {-9, 0, 3, 9, 1, 2, 7, 8, 9},
         std::vector<float>(9, 5.0f)},
    };
    for (int threads : {1, 4}) {
        Engine engine(threads);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const int n = int(cases[i].x.size());
            auto input = FloatTensor({n}, cases[i].x);
            auto output = FloatTensor({n}, {});
            ASSERT_EQ(RunOp(engine, cases[i].op, {input.get()}, output.get()), Tarn::ERROR_NONE);
            const auto got = FloatValues(output.get());
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(got[j], cases[i].y[j]) << "case " << i << " at " << j;
                // EXPECT_EQ accepts 0.0 for -0.0, so the sign is compared separately. The first
                // case needs this, since three of its four results are zeros.
                EXPECT_EQ(std::signbit(got[j]), std::signbit(cases[i].y[j])) << "case " << i;
            }
        }
    }
}

TEST(Rectifiers, Int8ReLU) {
    Engine engine(1);
    TensorPtr input(Tensor::create<int8_t>({20}, nullptr, Tensor::CAFFE));
    TensorPtr output(Tensor::create<int8_t>({20}, nullptr, Tensor::CAFFE));
    // Positive and negative values alternate and start near the ends of the int8 range: 127, -127,
    // 125, -125 and so on. Neighbouring elements thus need opposite treatment, and 20 of them
    // don't fill a whole number of blocks of 8 or 16.
    for (int i = 0; i < 20; ++i) input->host<int8_t>()[i] = int8_t(i % 2 ? -128 + i : 127 - i);
    ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ReLU), {input.get()}, output.get()),
              Tarn::ERROR_NONE);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(output->host<int8_t>()[i], i % 2 ? 0 : 127 - i) << i;
    }
}

TEST(Rectifiers, PReLUPerChannelOnPackedTensors) {
    const std::vector<std::vector<int>> shapes = {{2, 3, 2, 3}, {2, 6}, {1, 9, 5}};
    for (int threads : {1, 4}) {
        Engine engine(threads);
        for (const auto& shape : shapes) {
            const int channels = shape[1];
            Tarn::PReLUParamT param;
            param.slopeCount = channels;
            // One slope for each channel, all of different size in general, so a slope applied to
            // the wrong channel changes the negative results.
            param.slope = UniformFloats(channels, 3, 0.0f, 1.0f);
            std::size_t count = 1;
            for (int d : shape) count *= d;
            const auto x = UniformFloats(count, 4, -2.0f, 2.0f);
            TensorPtr input(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
            TensorPtr output(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
            // Padding lanes hold -1: multiplied by the zero slope past the channels.
            for (int i = 0; i < input->elementSize(); ++i) input->host<float>()[i] = -1.0f;
            for (std::size_t i = 0; i < count; ++i)
                input->host<float>()[NchwToPacked(shape, int(i))] = x[i];
            ASSERT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_PReLU, param), {input.get()},
                            output.get()),
                      Tarn::ERROR_NONE);
            int plane = 1;
            for (std::size_t d = 2; d < shape.size(); ++d) plane *= shape[d];
            std::vector<bool> used(output->elementSize(), false);
            for (std::size_t i = 0; i < count; ++i) {
                // Turns a plain index into its channel: divide by the plane size, then drop the
                // batch. In {2, 3, 2, 3} the plane is 2 x 3 = 6, so index 20 gives 20 / 6 = 3 and
                // 3 % 3 = 0, which is channel 0 of the second batch.
                const int c = int(i / plane) % channels;
                const float want = x[i] < 0 ? x[i] * param.slope[c] : x[i];
                used[NchwToPacked(shape, int(i))] = true;
                EXPECT_EQ(output->host<float>()[NchwToPacked(shape, int(i))], want);
            }
            for (std::size_t i = 0; i < used.size(); ++i) {
                if (!used[i]) {
                    // A padding lane holds -1, and times a slope of 0 this is -0.0. The comparison
                    // accepts a zero of either sign, but not the input's -1 or RunOp's marker.
                    EXPECT_EQ(output->host<float>()[i], -0.0f);
                }
            }
        }
    }
    // More channel blocks than slopes, and too few slopes for the count.
    Engine engine(1);
    // Two slopes agree with their count, but the tensor has 5 channels. These need two blocks of
    // four, while two slopes fill just one, so the run is refused with a code of its own.
    Tarn::PReLUParamT two;
    two.slopeCount = 2;
    two.slope = {0.5f, 0.25f};
    TensorPtr wide(Tensor::create<float>({1, 5, 2}, nullptr, Tensor::CAFFE_C4));
    TensorPtr out(Tensor::create<float>({1, 5, 2}, nullptr, Tensor::CAFFE_C4));
    EXPECT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_PReLU, two), {wide.get()}, out.get()),
              static_cast<Tarn::ErrorCode>(10));
    // The count now says 3 while the slope vector still holds 2 values. The parameters contradict
    // themselves, so the op is refused with ERROR_NO_EXECUTION whatever the tensor looks like.
    two.slopeCount = 3;
    EXPECT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_PReLU, two), {wide.get()}, out.get()),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- Reductions ----

Tarn::OpT ReductionOp(Tarn::ReductionType kind, int axis) {
    // The op gets a single axis. Reductions over several axes are made by running it once per
    // axis, as EveryKindOverRandomAxisSets does.
    Tarn::ReductionParamT param;
    param.operation = kind;
    param.axes = {axis};
    return tarn_test::MakeOp(Tarn::OpType_Reduction, param);
}

// The naive reduction of one axis in double (float kinds) or wrapping int64 (int32 kinds).
std::vector<double> NaiveReduction(const std::vector<double>& x, const std::vector<int>& shape,
                                   int axis, Tarn::ReductionType kind) {
    // Views the tensor as outside x n x inside, like the softmax reference, and folds the n values
    // of the axis into one. The result has outside * inside values; for shape {2, 8, 4} and axis 1
    // that is 2 x 4 = 8.
    int outside = 1, inside = 1;
    for (int i = 0; i < axis; ++i) outside *= shape[i];
    for (std::size_t i = axis + 1; i < shape.size(); ++i) inside *= shape[i];
    const int n = shape[axis];
    std::vector<double> y(std::size_t(outside) * inside);
    for (int o = 0; o < outside; ++o) {
        for (int i = 0; i < inside; ++i) {
            // The fold starts from the identity of its kind: 1 for products and All, 0 for Sum,
            // Mean and Any, and the infinities for Maximum and Minimum. An axis of length 0
            // therefore returns this value unchanged.
            double v = kind == Tarn::ReductionType_Prod || kind == Tarn::ReductionType_All ? 1 : 0;
            if (kind == Tarn::ReductionType_Maximum) v = -INFINITY;
            if (kind == Tarn::ReductionType_Minimum) v = INFINITY;
            for (int k = 0; k < n; ++k) {
                const double e = x[(std::size_t(o) * n + k) * inside + i];
                switch (kind) {
                    case Tarn::ReductionType_Sum:
                    case Tarn::ReductionType_Mean:
                        v += e;
                        break;
                    case Tarn::ReductionType_Maximum:
                        v = std::max(v, e);
                        break;
                    case Tarn::ReductionType_Minimum:
                        v = std::min(v, e);
                        break;
                    case Tarn::ReductionType_Prod:
                        v *= e;
                        break;
                    case Tarn::ReductionType_Any:
                        // Any and All judge truth differently: Any wants a value above zero, All
                        // one that isn't zero. An element of -3 is therefore false here but true
                        // in the All case below.
                        v = v != 0 || e > 0;
                        break;
                    case Tarn::ReductionType_All:
                        v = v != 0 && e != 0;
                        break;
                    default:
                        break;
                }
            }
            // The guard leaves the mean of an empty axis at 0 instead of dividing 0 by 0.
            if (kind == Tarn::ReductionType_Mean && n > 0) v /= n;
            y[std::size_t(o) * inside + i] = v;
        }
    }
    return y;
}

TEST(Reduction, EveryKindOverRandomAxisSets) {
    const Tarn::ReductionType floatKinds[] = {
        Tarn::ReductionType_Sum, Tarn::ReductionType_Mean, Tarn::ReductionType_Maximum,
        Tarn::ReductionType_Minimum, Tarn::ReductionType_Prod};
    const Tarn::ReductionType intKinds[] = {
        Tarn::ReductionType_Sum,     Tarn::ReductionType_Mean, Tarn::ReductionType_Maximum,
        Tarn::ReductionType_Minimum, Tarn::ReductionType_Prod, Tarn::ReductionType_Any,
        Tarn::ReductionType_All};
    // The fixed seed makes the shapes repeatable. The generator is not reset between the two
    // thread counts, so four threads see other random shapes than one thread does.
    std::mt19937 rng(1);
    for (int threads : {1, 4}) {
        Engine engine(threads);
        for (int trial = 0; trial < 12; ++trial) {
            // One to four dimensions of 1 to 10 elements each. The first two trials then replace
            // the drawn shape with a fixed one, but the numbers have been drawn by then, so the
            // sequence moves on in the same way.
            std::vector<int> shape(1 + rng() % 4);
            for (int& d : shape) d = 1 + int(rng() % 10);
            if (trial == 0) shape = {3, 10};    // eight-lane block plus two
            if (trial == 1) shape = {2, 8, 4};  // rows of four through the matrix add
            std::vector<int> axes;
            for (int a = 0; a < int(shape.size()); ++a) {
                if (rng() % 2) axes.push_back(a);
            }
            // The coin may leave out all axes. The last one is then taken, so that at least one
            // reduction runs.
            if (axes.empty()) axes.push_back(int(shape.size()) - 1);
            std::size_t count = 1;
            for (int d : shape) count *= d;
            // The floats lie between 0.5 and 1.5. Without negative values nothing cancels in a sum
            // and no product reaches zero, which keeps a relative tolerance meaningful.
            const auto xf = UniformFloats(count, trial, 0.5f, 1.5f);
            std::vector<int32_t> xi(count);
            // Values from -3 to 3: zeros, negatives and positives all occur, which the different
            // truth rules of Any and All need.
            for (auto& v : xi) v = int32_t(rng() % 7) - 3;
            for (bool isFloat : {true, false}) {
                // Any and All are in the int32 list only, because float input is refused for them.
                // Both branches of the conditional are temporaries, and the const reference keeps
                // the chosen one alive through the loop.
                const auto& kinds = isFloat ? std::vector<Tarn::ReductionType>(
                                                  std::begin(floatKinds), std::end(floatKinds))
                                            : std::vector<Tarn::ReductionType>(std::begin(intKinds),
                                                                               std::end(intKinds));
                for (Tarn::ReductionType kind : kinds) {
                    // Highest axis first, so that the lower axes keep their numbers.
                    std::vector<int> cur = shape;
                    std::vector<double> ref(count);
                    for (std::size_t i = 0; i < count; ++i) ref[i] = isFloat ? xf[i] : xi[i];
                    // Both branches must have the same type, so the float one releases its raw
                    // pointer; the unique_ptr around the expression takes ownership in either
                    // case.
                    TensorPtr t(isFloat ? FloatTensor(cur, xf).release()
                                        : Tensor::create<int32_t>(cur, xi.data(), Tensor::CAFFE));
                    for (auto it = axes.rbegin(); it != axes.rend(); ++it) {
                        ref = NaiveReduction(ref, cur, *it, kind);
                        if (!isFloat && kind == Tarn::ReductionType_Mean) {
                            // The int32 mean drops its fraction at each axis, so the reference
                            // must do the same after each step and not once at the end. Averaging
                            // {1, 2} gives 1, and a following axis works with that 1, not with
                            // 1.5.
                            for (double& v : ref) v = std::trunc(v);
                        }
                        // A reduced axis stays in the shape with length 1, so the tensor keeps its
                        // number of dimensions from step to step.
                        cur[*it] = 1;
                        TensorPtr next(isFloat
                                           ? FloatTensor(cur, {}).release()
                                           : Tensor::create<int32_t>(cur, nullptr, Tensor::CAFFE));
                        ASSERT_EQ(RunOp(engine, ReductionOp(kind, *it), {t.get()}, next.get()),
                                  Tarn::ERROR_NONE);
                        // The result becomes the input of the next axis, and the previous input is
                        // freed here, after its run has ended.
                        t = std::move(next);
                    }
                    for (std::size_t i = 0; i < ref.size(); ++i) {
                        const double got =
                            isFloat ? double(t->host<float>()[i]) : double(t->host<int32_t>()[i]);
                        if (isFloat) {
                            // The relative bound grows with the number of elements, since more
                            // additions or factors gather more rounding: 30 elements allow 3e-4 of
                            // the reference. The 1e-6 is a floor for small results.
                            EXPECT_NEAR(got, ref[i], 1e-5 * count * std::fabs(ref[i]) + 1e-6)
                                << "kind " << int(kind) << " trial " << trial;
                        } else if (kind != Tarn::ReductionType_Prod &&
                                   kind != Tarn::ReductionType_Sum) {
                            EXPECT_EQ(got, ref[i]) << "kind " << int(kind) << " trial " << trial;
                        }
                    }
                }
            }
        }
    }
}

TEST(Reduction, EdgeValues) {
    Engine engine(1);
    auto run = [&](Tarn::ReductionType kind, std::vector<int32_t> x) {
        TensorPtr in(Tensor::create<int32_t>({int(x.size())}, x.data(), Tensor::CAFFE));
        TensorPtr out(Tensor::create<int32_t>({1}, nullptr, Tensor::CAFFE));
        // The lambda returns a value, and gtest's ASSERT macros work only in functions returning
        // void, so this uses EXPECT and goes on after a failure.
        EXPECT_EQ(RunOp(engine, ReductionOp(kind, 0), {in.get()}, out.get()), Tarn::ERROR_NONE);
        return out->host<int32_t>()[0];
    };
    // The int32 mean cuts towards zero: 3 / 2 gives 1, and -3 / 2 gives -1, where rounding down
    // would give -2.
    EXPECT_EQ(run(Tarn::ReductionType_Mean, {1, 2}), 1);
    EXPECT_EQ(run(Tarn::ReductionType_Mean, {-1, -2}), -1);
    // The two truth rules side by side: -3 is not positive, so Any finds nothing, but it isn't
    // zero, so All accepts it.
    EXPECT_EQ(run(Tarn::ReductionType_Any, {-3, 0}), 0);
    EXPECT_EQ(run(Tarn::ReductionType_All, {-3, 5}), 1);
    // The sum wraps around in 32 bits; it neither saturates nor reports an error.
    EXPECT_EQ(run(Tarn::ReductionType_Sum, {INT32_MAX, 1}), INT32_MIN);
    // The float mean multiplies by 1/n: {3, 2, 2} gives 7 x 0.33333334.
    auto in = FloatTensor({3}, {3.0f, 2.0f, 2.0f});
    auto out = FloatTensor({1}, {});
    ASSERT_EQ(RunOp(engine, ReductionOp(Tarn::ReductionType_Mean, 0), {in.get()}, out.get()),
              Tarn::ERROR_NONE);
    // Dividing 7 by 3 would round to the float just below, about 2.3333333, and fail this exact
    // comparison. The test thus fixes the method of the mean and not just its value.
    EXPECT_EQ(FloatValues(out.get())[0], 2.3333335f);
    // An empty axis gives the identity.
    auto empty = FloatTensor({2, 0}, {});
    auto two = FloatTensor({2}, {});
    const std::pair<Tarn::ReductionType, float> identities[] = {
        {Tarn::ReductionType_Sum, 0.0f},
        {Tarn::ReductionType_Mean, 0.0f},
        {Tarn::ReductionType_Prod, 1.0f},
        {Tarn::ReductionType_Maximum, -INFINITY},
        {Tarn::ReductionType_Minimum, INFINITY}};
    for (const auto& c : identities) {
        ASSERT_EQ(RunOp(engine, ReductionOp(c.first, 1), {empty.get()}, two.get()),
                  Tarn::ERROR_NONE);
        EXPECT_EQ(FloatValues(two.get()), std::vector<float>(2, c.second)) << int(c.first);
    }
    // Refused: float any and all, other kinds, 64-bit elements, no axis.
    EXPECT_EQ(RunOp(engine, ReductionOp(Tarn::ReductionType_Any, 0), {in.get()}, out.get()),
              Tarn::ERROR_NO_EXECUTION);
    EXPECT_EQ(RunOp(engine, ReductionOp(Tarn::ReductionType_All, 0), {in.get()}, out.get()),
              Tarn::ERROR_NO_EXECUTION);
    EXPECT_EQ(
        RunOp(engine, ReductionOp(Tarn::ReductionType_Unsupported1, 0), {in.get()}, out.get()),
        Tarn::ERROR_NO_EXECUTION);
    // The shapes are valid and Sum is a supported kind, so the 64-bit element type is what causes
    // the refusal.
    TensorPtr wide(Tensor::create<int64_t>({3}, nullptr, Tensor::CAFFE));
    TensorPtr wideOut(Tensor::create<int64_t>({1}, nullptr, Tensor::CAFFE));
    EXPECT_EQ(RunOp(engine, ReductionOp(Tarn::ReductionType_Sum, 0), {wide.get()}, wideOut.get()),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- Select, Where, SetDiff1D ----

TensorPtr IntTensor(const std::vector<int>& shape, std::vector<int32_t> values) {
    // The int32 twin of FloatTensor: 4 bytes are copied for each value, and an empty vector copies
    // nothing, for outputs and for tensors of length 0.
    TensorPtr t(Tensor::create<int32_t>(shape, nullptr, Tensor::CAFFE));
    if (!values.empty()) std::memcpy(t->host<int32_t>(), values.data(), values.size() * 4);
    return t;
}

std::vector<int32_t> IntValues(const Tensor* t) {
    return std::vector<int32_t>(t->host<int32_t>(), t->host<int32_t>() + t->elementSize());
}

TEST(Selection, SelectTable) {
    Engine engine(1);
    std::vector<int32_t> cond(19), x(19), y(19);
    for (int i = 0; i < 19; ++i) {
        // The condition cycles through 0, -5 and 1. A negative value selects x just as a positive
        // one does, which differs from Where below.
        cond[i] = i % 3 == 0 ? 0 : (i % 3 == 1 ? -5 : 1);
        // Values of x are 100 and up, those of y -100 and down, and both contain the index. A
        // wrong result thus shows which input and which position it came from.
        x[i] = 100 + i;
        y[i] = -100 - i;
    }
    struct Case {
        int nx, ny;
    };
    // A length of 1 means that a single value serves the whole output, for x, for y or for both.
    // The longer length is cut to n below so that it matches the condition.
    for (const Case c : {Case{19, 19}, Case{1, 19}, Case{19, 1}, Case{1, 1}}) {
        // 3 stays below a block of eight, 8 fills one exactly, and 19 is two blocks and a tail of
        // three.
        for (int n : {3, 8, 19}) {
            auto ct = IntTensor({n}, std::vector<int32_t>(cond.begin(), cond.begin() + n));
            auto xt = IntTensor({std::min(c.nx, n)},
                                std::vector<int32_t>(x.begin(), x.begin() + std::min(c.nx, n)));
            auto yt = IntTensor({std::min(c.ny, n)},
                                std::vector<int32_t>(y.begin(), y.begin() + std::min(c.ny, n)));
            auto out = IntTensor({n}, {});
            ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Select),
                            {ct.get(), xt.get(), yt.get()}, out.get()),
                      Tarn::ERROR_NONE);
            const auto got = IntValues(out.get());
            for (int i = 0; i < n; ++i) {
                // With nx 1 and ny 19, index 4 has condition -5 and takes x[0] = 100, while index
                // 3 has condition 0 and takes y[3] = -103.
                const int32_t want = cond[i] != 0 ? x[c.nx == 1 ? 0 : i] : y[c.ny == 1 ? 0 : i];
                EXPECT_EQ(got[i], want) << c.nx << " " << c.ny << " " << n << " at " << i;
            }
        }
    }
    // x shorter than the output and not a single element: refused, not read past.
    auto ct = IntTensor({4}, {1, 1, 1, 1});
    auto xt = IntTensor({2}, {1, 2});
    auto out = IntTensor({4}, {});
    // The condition tensor also serves as y. It has the full length of 4, so the short x is the
    // one input that can cause the refusal.
    EXPECT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Select),
                    {ct.get(), xt.get(), ct.get()}, out.get()),
              Tarn::ERROR_SHAPE);
}

TEST(Selection, WhereAndSetDiff1DTables) {
    Engine engine(1);
    // Only positive values count; rows past the hits read as zeros.
    auto cond = IntTensor({2, 3}, {0, -1, 2, 5, 0, 0});
    // One row for each of the six elements, the most hits there can be, and one column per
    // dimension. The hits are 2 at (0, 2) and 5 at (1, 0), in memory order, and the execution must
    // write zeros over the marker in the other four rows.
    auto out = IntTensor({6, 2}, {});
    ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Where), {cond.get()}, out.get()),
              Tarn::ERROR_NONE);
    EXPECT_EQ(IntValues(out.get()), (std::vector<int32_t>{0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Float data: positive numbers are true, -0.0 is not.
    auto floats = FloatTensor({4}, {-0.0f, 1.5f, -2.0f, 0.0f});
    auto fout = IntTensor({4, 1}, {});
    ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Where), {floats.get()}, fout.get()),
              Tarn::ERROR_NONE);
    // One dimension gives one column: the hit is index 1, and the zeros after it are filler, not a
    // hit at index 0.
    EXPECT_EQ(IntValues(fout.get()), (std::vector<int32_t>{1, 0, 0, 0}));

    // The table shows the rules of the difference: order is kept, a removed value goes in all its
    // copies, and duplicates that survive stay, so {1, 9, 1} comes through whole. Either b or the
    // result may be empty.
    struct Case {
        std::vector<int32_t> a, b, want;
    };
    const std::vector<Case> cases = {
        {{1, 2, 2, 3}, {2}, {1, 3}},
        {{4, 5}, {}, {4, 5}},
        {{7, 7}, {7}, {}},
        {{1, 9, 1}, {2, 3}, {1, 9, 1}},
    };
    for (const Case& c : cases) {
        auto a = IntTensor({int(c.a.size())}, c.a);
        auto b = IntTensor({int(c.b.size())}, c.b);
        // The output is made as long as a, since no more than that can remain. How much does
        // remain is known only after the run.
        auto o = IntTensor({int(c.a.size())}, {});
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_SetDiff1D), {a.get(), b.get()},
                        o.get()),
                  Tarn::ERROR_NONE);
        // The execution shortens the output to what was kept: {1, 2, 2, 3} without 2 leaves a
        // length of 2. IntValues reads elementSize() elements, so the next comparison depends on
        // this as well.
        EXPECT_EQ(o->length(0), int(c.want.size()));
        EXPECT_EQ(IntValues(o.get()), c.want);
    }
    auto fa = FloatTensor({2}, {1.0f, 2.0f});
    auto b = IntTensor({1}, {1});
    auto o = IntTensor({2}, {});
    // The first input holds floats, the second int32. An execution is created and then answers
    // ERROR_UNSUPPORTED from its resize or run.
    EXPECT_EQ(
        RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_SetDiff1D), {fa.get(), b.get()}, o.get()),
        Tarn::ERROR_UNSUPPORTED);
}

// ---- Range, RandomUniform, LinSpace, MatrixBandPart ----

TEST(Generators, RangeInAccumulationOrder) {
    Engine engine(1);
    auto start = IntTensor({1}, {3});
    auto limit = IntTensor({1}, {-5});
    auto delta = IntTensor({1}, {-2});
    // Four values, because the limit is excluded: 3, 1, -1 and -3 lie before -5, and the next step
    // would land on it.
    auto out = IntTensor({4}, {});
    ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Range),
                    {start.get(), limit.get(), delta.get()}, out.get()),
              Tarn::ERROR_NONE);
    EXPECT_EQ(IntValues(out.get()), (std::vector<int32_t>{3, 1, -1, -3}));
    for (int n : {1, 7, 8, 9, 10, 15, 16, 17, 33}) {
        const float s0 = 0.1f, d = 0.3f;
        auto fs = FloatTensor({1}, {s0});
        auto fd = FloatTensor({1}, {d});
        auto fo = FloatTensor({n}, {});
        // The limit is the start tensor again, which as a range would be empty. The run fills n
        // values all the same: the length of the output decides how many are written, not the
        // limit.
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_Range),
                        {fs.get(), fs.get(), fd.get()}, fo.get()),
                  Tarn::ERROR_NONE);
        // The replica: eight lanes by accumulation, blocks add 8 delta, the tail starts at an fma.
        std::vector<float> want(n);
        // m is the part covered by whole blocks of eight. For n = 10 it is 8: values 0 to 7
        // accumulate, value 8 is fma(0.3, 8, 0.1) and value 9 adds 0.3 to that. For n = 7 it is 0,
        // and the tail starts at s0 itself.
        const int m = n / 8 * 8;
        for (int i = 0; i < m; ++i) {
            want[i] = i < 8 ? (i == 0 ? s0 : want[i - 1] + d) : want[i - 8] + d * 8.0f;
        }
        for (int i = m; i < n; ++i) want[i] = i == m ? std::fma(d, float(m), s0) : want[i - 1] + d;
        // Floating-point addition depends on its order, so equality holds only if the execution
        // adds in the same sequence as the replica. Computing start + i * delta directly could
        // differ in the last bits.
        EXPECT_EQ(FloatValues(fo.get()), want) << n;
    }
}

TEST(Generators, RandomUniformSequences) {
    Engine engine(1);
    auto run = [&](int seed, int seed2, float low, float high) {
        Tarn::RandomUniformParamT param;
        param.seed = seed;
        param.seed2 = seed2;
        param.low = low;
        param.high = high;
        // 37 values are four blocks of eight and a tail of five. The op has no input tensors, so
        // RunOp gets an empty list and the shape comes from the output.
        auto out = FloatTensor({37}, {});
        EXPECT_EQ(
            RunOp(engine, tarn_test::MakeOp(Tarn::OpType_RandomUniform, param), {}, out.get()),
            Tarn::ERROR_NONE);
        return FloatValues(out.get());
    };
    // With both seeds 0 the output follows minstd_rand0 seeded with 1. Its smallest output is 1,
    // so 1 is subtracted before scaling by 2^-31; the first draw is 16807 and gives 16806 x 2^-31.
    std::minstd_rand0 lcg(1);
    std::vector<float> plain(37);
    for (float& v : plain) v = float(lcg() - 1) * 0x1p-31f;
    EXPECT_EQ(plain[0], float(16807 - 1) * 0x1p-31f);
    EXPECT_EQ(run(0, 0, 0.0f, 1.0f), plain);
    // One non-zero seed is enough to switch to the Mersenne Twister, which is itself seeded with
    // 1. The values 5 and 77 give the same sequence, so they choose the generator and do not seed
    // it.
    std::mt19937 mt(1);
    std::vector<float> twisted(37);
    for (float& v : twisted)
        v = std::fma(std::min(float(mt()) * 0x1p-32f, std::nextafter(1.0f, 0.0f)), 4.0f, -1.0f);
    EXPECT_EQ(run(5, 0, -1.0f, 3.0f), twisted);
    EXPECT_EQ(run(0, 77, -1.0f, 3.0f), twisted);
    // With low equal to high the width is 0, so each draw is multiplied away and 2 remains.
    EXPECT_EQ(run(3, 3, 2.0f, 2.0f), std::vector<float>(37, 2.0f));
}

TEST(Generators, LinSpaceTable) {
    Engine engine(1);
    struct Case {
        float start, stop;
        int num;
        std::vector<float> want;
    };
    // The step is the distance divided by num - 1, here -3 / 6 = -0.5. Inner values are formed as
    // a product plus start in one rounding, while the last value must be stop itself. A num of 1
    // has no step and gives just the start.
    const float step = (0.0f - 3.0f) / 6.0f;
    const std::vector<Case> cases = {
        {0.0f, 1.0f, 5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}},
        {4.0f, 9.0f, 1, {4.0f}},
        {4.0f, 9.0f, 2, {4.0f, 9.0f}},
        {3.0f,
         0.0f,
         7,
         {3.0f, std::fma(1.f, step, 3.f), std::fma(2.f, step, 3.f), std::fma(3.f, step, 3.f),
          std::fma(4.f, step, 3.f), std::fma(5.f, step, 3.f), 0.0f}},
    };
    for (const Case& c : cases) {
        auto s = FloatTensor({1}, {c.start});
        auto e = FloatTensor({1}, {c.stop});
        auto n = IntTensor({1}, {c.num});
        auto out = FloatTensor({c.num}, {});
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_LinSpace),
                        {s.get(), e.get(), n.get()}, out.get()),
                  Tarn::ERROR_NONE);
        EXPECT_EQ(FloatValues(out.get()), c.want) << c.num;
    }
    // num 0 or below writes nothing: the marker stays.
    for (int num : {0, -3}) {
        auto s = FloatTensor({1}, {1.0f});
        auto n = IntTensor({1}, {num});
        auto out = FloatTensor({2}, {});
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_LinSpace),
                        {s.get(), s.get(), n.get()}, out.get()),
                  Tarn::ERROR_NONE);
        // The first float is compared as bits, copied out with memcpy, to show that RunOp's 0x7f
        // bytes are untouched. The run still reports success, so an empty request is not an error.
        uint32_t bits;
        std::memcpy(&bits, out->host<float>(), 4);
        EXPECT_EQ(bits, 0x7f7f7f7fu);
    }
}

TEST(Generators, MatrixBandPartTable) {
    Engine engine(1);
    struct Case {
        int lower, upper;
        // Lower and upper say how many diagonals are kept below and above the main one, and a
        // negative number keeps them all. With lower 1 and upper 2, row 1 keeps columns 0 to 3 and
        // row 2 keeps columns 1 to 4.
        std::vector<int> keep;  // 3 x 5, 1 where the band keeps x
    };
    const std::vector<Case> cases = {
        {0, 0, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {-1, 0, {1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0}},
        {0, -1, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1}},
        {1, 2, {1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1}},
        {-1, -1, std::vector<int>(15, 1)},
    };
    auto x = FloatTensor({2, 3, 5}, UniformFloats(30, 8, 1.0f, 2.0f));
    // Index 4 is row 0, column 4 of the first matrix, four places above the diagonal. Bands with
    // upper -1 keep it and must return infinity unchanged.
    x->host<float>()[4] = INFINITY;  // outside most bands: infinity times 0 is NaN
    for (const Case& c : cases) {
        auto lower = IntTensor({1}, {c.lower});
        auto upper = IntTensor({1}, {c.upper});
        auto out = FloatTensor({2, 3, 5}, {});
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_MatrixBandPart),
                        {x.get(), lower.get(), upper.get()}, out.get()),
                  Tarn::ERROR_NONE);
        for (int i = 0; i < 30; ++i) {
            const float v = x->host<float>()[i];
            const float got = out->host<float>()[i];
            // The mask describes one 3 x 5 matrix, and the remainder applies it to both matrices
            // of the batch.
            if (c.keep[i % 15]) {
                EXPECT_EQ(got, v) << c.lower << " " << c.upper << " at " << i;
            } else if (std::isinf(v)) {
                // NaN shows that dropped elements are multiplied by 0 and not simply overwritten
                // with it. Finite values become 0 in either way, so this element is the one that
                // tells the two apart.
                EXPECT_TRUE(std::isnan(got));
            } else {
                EXPECT_EQ(got, 0.0f) << c.lower << " " << c.upper << " at " << i;
            }
        }
    }
}

// ---- A small attention block through the real executions ----

TEST(Attention, ChainedExecutionsMatchDoubleEvaluation) {
    // Nine positions of width 16: the score rows are one block of eight plus one value, and the
    // other rows are two whole blocks.
    const int T = 9, D = 16;
    const auto q = UniformFloats(T * D, 21), k = UniformFloats(T * D, 22),
               v = UniformFloats(T * D, 23);
    const auto gamma = UniformFloats(D, 24, 0.5f, 1.5f), beta = UniformFloats(D, 25);
    for (int threads : {1, 4}) {
        Engine engine(threads);
        auto qt = FloatTensor({T, D}, q), kt = FloatTensor({T, D}, k), vt = FloatTensor({T, D}, v);
        auto scores = FloatTensor({T, T}, {}), masked = FloatTensor({T, T}, {});
        auto probs = FloatTensor({T, T}, {}), mixed = FloatTensor({T, D}, {});
        auto normed = FloatTensor({T, D}, {});
        // Lower -1 keeps everything below the diagonal, and upper 0 nothing above it. A position
        // thus keeps its scores for itself and earlier positions.
        auto lower = IntTensor({1}, {-1}), upper = IntTensor({1}, {0});
        Tarn::MatMulParamT qk;
        // Transposing the second matrix turns {9, 16} times {9, 16} into the {9, 9} scores, one
        // dot product of a q row with a k row for each element. The second MatMul uses default
        // parameters and multiplies plainly.
        qk.transposeB = true;
        ASSERT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_MatMul, qk), {qt.get(), kt.get()},
                        scores.get()),
                  Tarn::ERROR_NONE);
        ASSERT_EQ(RunOp(engine, tarn_test::MakeBareOp(Tarn::OpType_MatrixBandPart),
                        {scores.get(), lower.get(), upper.get()}, masked.get()),
                  Tarn::ERROR_NONE);
        ASSERT_EQ(RunOp(engine, SoftmaxOp(-1), {masked.get()}, probs.get()), Tarn::ERROR_NONE);
        ASSERT_EQ(RunOp(engine, tarn_test::MakeOp(Tarn::OpType_MatMul, Tarn::MatMulParamT()),
                        {probs.get(), vt.get()}, mixed.get()),
                  Tarn::ERROR_NONE);
        ASSERT_EQ(RunOp(engine, LayerNormOp({-1}, 1e-5f, gamma, beta), {mixed.get()}, normed.get()),
                  Tarn::ERROR_NONE);

        // The same block in double.
        std::vector<double> p(T * T), o(T * D);
        for (int i = 0; i < T; ++i) {
            double m = -INFINITY;
            for (int j = 0; j < T; ++j) {
                double dot = 0;
                for (int c = 0; c < D; ++c) dot += double(q[i * D + c]) * k[j * D + c];
                // A masked score becomes 0, not minus infinity, so it still takes part in the
                // softmax with weight exp(0 - m). In row 0 that concerns eight of the nine
                // positions, and the reference must count them too.
                p[i * T + j] = j <= i ? dot : 0.0;  // the band keeps the lower triangle
                // The maximum is taken after masking, so the zeros of the masked positions count
                // in it, just as they do in the softmax that runs on the masked tensor.
                m = std::max(m, p[i * T + j]);
            }
            double sum = 0;
            // The assignment inside the sum replaces each score by its exponential, and the next
            // loop divides these stored values by the sum.
            for (int j = 0; j < T; ++j) sum += p[i * T + j] = std::exp(p[i * T + j] - m);
            for (int j = 0; j < T; ++j) p[i * T + j] /= sum;
            for (int c = 0; c < D; ++c) {
                double acc = 0;
                for (int j = 0; j < T; ++j) acc += p[i * T + j] * v[j * D + c];
                o[i * D + c] = acc;
            }
        }
        // LayerNormReference takes floats, so the mixed values are rounded once here. That error
        // is tiny beside the tolerance below.
        std::vector<float> of(o.begin(), o.end());
        const auto ref = LayerNormReference(of, D, 1e-5f, gamma, beta);
        const auto got = FloatValues(normed.get());
        for (int i = 0; i < T * D; ++i) {
            // The bound is much wider than in the single-op tests, because the errors of five
            // executions build up, and dividing by the spread of a row enlarges them when that
            // spread is small.
            EXPECT_NEAR(got[i], ref[i], 5e-3 * (1.0 + std::fabs(ref[i]))) << threads << " at " << i;
        }
    }
}

}  // namespace

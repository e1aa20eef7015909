// The BinaryOp executions: every operation code on float32 and int32, the four paths of the
// general kernel against a naive index map, and the threaded fast paths against the general
// kernel on 1 and 4 threads; and the size checks of the other element-wise executions.
#include "tarn/backend/cpu/cpu_binary.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary_element.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/shape/size_computer.h"
#include "tests/tarn/cpu_op_runner.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using TensorPtr = std::unique_ptr<Tensor>;
using tarn_test::FloatBits;

// Copies as many values as the vector holds and does not compare that with the shape, so the
// caller must pass one value per element. An empty vector skips the copy, since a tensor without
// elements may have no memory to point to.
template <typename T>
TensorPtr Make(const std::vector<int>& shape, const std::vector<T>& values) {
    TensorPtr tensor(Tensor::create<T>(shape, nullptr, Tensor::CAFFE));
    if (!values.empty()) std::memcpy(tensor->host<T>(), values.data(), values.size() * sizeof(T));
    return tensor;
}

// An empty shape counts as one element, as a scalar does, and an extent of 0 makes the whole count
// 0.
int Count(const std::vector<int>& shape) {
    int n = 1;
    for (int d : shape) n *= d;
    return n;
}

// A CPU runtime of some threads, a backend on it and one BinaryOp execution at a time.
class Binary {
  public:
    explicit Binary(int threads) {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = threads;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(static_cast<Tarn::CPUBackend*>(mRuntime->onCreate()));
    }

    // Owns the output and the execution, so a test can look at both after the run. The execution
    // was made by the Binary's backend, so a Result should not outlive its Binary. A null
    // execution means that creation was refused, with the reason in printed.
    struct Result {
        TensorPtr output;
        std::unique_ptr<Tarn::Execution> execution;
        std::string printed;
    };

    // Shape inference (or a given output shape, of input 0's type), creation through the
    // backend, resize and one run.
    Result run(int code, Tensor* x, Tensor* y, const std::vector<int>* outputShape = nullptr) {
        Tarn::BinaryOpParamT param;
        param.opType = static_cast<Tarn::BinaryOpKind>(code);
        tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_BinaryOp, param));
        Result result;
        // Stands in for the output during shape inference, which sets its shape and type. The
        // tensor with memory is then created from those.
        Tensor shaped(4);
        std::vector<Tensor*> inputs = {x, y}, outputs = {&shaped};
        if (outputShape != nullptr) {
            result.output.reset(Tensor::create(*outputShape, x->getType(), nullptr, Tensor::CAFFE));
        } else {
            EXPECT_TRUE(Tarn::SizeComputer::computeOutputSize(op.get(), inputs, outputs));
            result.output.reset(
                Tensor::create(shaped.shape(), shaped.getType(), nullptr, Tensor::CAFFE));
        }
        if (result.output->size() > 0) {
            // Fills the output with a pattern before the run, so that an element the kernel
            // skipped does not pass for a correct zero. Read as int32 the pattern is 2139062143,
            // and as a float it is about 3.4e38. An empty output is skipped.
            std::memset(result.output->host<void>(), 0x7f, result.output->size());
        }
        outputs = {result.output.get()};
        // The capture covers creation alone, so printed holds the refusal message and nothing that
        // resizing or running may print.
        testing::internal::CaptureStdout();
        result.execution.reset(mBackend->onCreate(inputs, outputs, op.get()));
        result.printed = testing::internal::GetCapturedStdout();
        // A refused operation has nothing to resize or run, so the calls below would go through a
        // null pointer.
        if (result.execution == nullptr) return result;
        EXPECT_EQ(result.execution->onResize(inputs, outputs), Tarn::ERROR_NONE);
        // The run sits inside the backend's begin and end calls, which a runtime with more than
        // one thread needs for its pool threads to take part.
        mBackend->onExecuteBegin();
        EXPECT_EQ(result.execution->onExecute(inputs, outputs), Tarn::ERROR_NONE);
        mBackend->onExecuteEnd();
        return result;
    }

  private:
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::CPUBackend> mBackend;
};

// Nine equal operands (eight lanes and a tail), then each side as a single element.
template <typename T, typename R>
void ExpectRow(Binary& binary, int code, T x, T y, R expected) {
    // The four shape pairs give outputs of 9, 9, 9 and 1 elements, so one row of the tables is
    // tested with equal shapes, with either side broadcast and with single elements.
    const std::vector<std::pair<std::vector<int>, std::vector<int>>> shapes = {
        {{9}, {9}}, {{1}, {9}}, {{9}, {1}}, {{1}, {1}}};
    for (const auto& [xs, ys] : shapes) {
        TensorPtr a = Make<T>(xs, std::vector<T>(Count(xs), x));
        TensorPtr b = Make<T>(ys, std::vector<T>(Count(ys), y));
        auto result = binary.run(code, a.get(), b.get());
        // ASSERT leaves this function but not the test that called it, so the remaining rows are
        // still tried after a refusal.
        ASSERT_NE(result.execution, nullptr) << code;
        const int n = result.output->elementSize();
        for (int i = 0; i < n; ++i) {
            const R got = result.output->host<R>()[i];
            // Floats are compared by their bits, which is stricter than ==: a zero of the wrong
            // sign fails, and no rounding is tolerated. Integers need no such care.
            if constexpr (std::is_same_v<R, float>) {
                EXPECT_EQ(FloatBits(got), FloatBits(expected))
                    << "code " << code << " (" << x << ", " << y << ") gave " << got << " at " << i;
            } else {
                EXPECT_EQ(got, expected)
                    << "code " << code << " (" << x << ", " << y << ") at " << i;
            }
        }
    }
}

TEST(CPUBinaryTest, EveryFloatOperationGivesItsFormula) {
    Binary binary(1);
    const float pi = 3.14159265358979f;
    struct Row {
        int code;
        float x, y, result;
    };
    // Code 13 rounds the quotient down, so -7 and 2 give -4 and not -3. Code 17 is the matching
    // remainder and takes the sign of the divisor: -7 and 2 give 1, while 7 and -2 give -1. Code
    // 14 squares the difference, (7 - 2) * (7 - 2) = 25. Codes 7 and 19 agree for floats.
    const Row rows[] = {
        {0, 7, 2, 9},
        {1, 7, 2, 5},
        {2, 7, 2, 14},
        {6, 2, 10, 1024},
        {7, 7, 2, 3.5f},
        {8, 7, 2, 2},
        {9, 7, 2, 7},
        {13, -7, 2, -4},
        {13, 6, 3, 2},
        {14, 7, 2, 25},
        {17, -7, 2, 1},
        {17, 7, -2, -1},
        {19, 7, 2, 3.5f},
        {20, 1, -1, std::atan2(1.0f, -1.0f)},
        {20, -1, -1, std::atan2(-1.0f, -1.0f)},
    };
    for (const Row& r : rows) ExpectRow<float, float>(binary, r.code, r.x, r.y, r.result);
    // Checks the reference itself: with both signs in play, atan2(1, -1) must land in the second
    // quadrant at 3 * pi / 4, about 2.356, and not at the -pi / 4 of a plain arctangent of the
    // quotient.
    EXPECT_NEAR(std::atan2(1.0f, -1.0f), 3 * pi / 4, 1e-6);
    // Comparisons write int32 1 or 0 for float operands.
    struct Comparison {
        int code;
        float x, y;
        int32_t result;
    };
    // Each code appears once with a true and once with a false result, and one of the two uses
    // equal operands, where strict and non-strict comparisons part: 2 and 2 give 1 for code 16 but
    // 0 for code 22.
    const Comparison comparisons[] = {
        {10, 2, 1, 1}, {10, 1, 1, 0}, {11, 1, 1, 1}, {11, 0, 1, 0}, {12, 0, 1, 1}, {12, 1, 1, 0},
        {15, 2, 2, 1}, {15, 2, 3, 0}, {16, 2, 2, 1}, {16, 3, 2, 0}, {22, 1, 2, 1}, {22, 2, 2, 0},
    };
    for (const Comparison& c : comparisons) {
        ExpectRow<float, int32_t>(binary, c.code, c.x, c.y, c.result);
    }
}

TEST(CPUBinaryTest, EveryInt32OperationGivesItsFormula) {
    Binary binary(1);
    struct Row {
        int code;
        int32_t x, y, result;
    };
    // Integer edge cases have fixed results here. A zero divisor gives 0 for codes 7, 13, 17 and
    // 19. INT_MIN divided by -1 stays INT_MIN with remainder 0, and INT_MAX plus 1 wraps to
    // INT_MIN. Code 7 truncates, so -7 / 2 is -3, where code 13 gives -4. Code 19 rounds 3.5 to 4.
    // The operand 16777217 has no exact float, so a division carried out in float32 would lose its
    // last unit.
    const Row rows[] = {
        {0, 7, 2, 9},
        {0, INT_MAX, 1, INT_MIN},
        {1, 7, 2, 5},
        {2, 7, -2, -14},
        {7, -7, 2, -3},
        {7, 7, 0, 0},
        {7, INT_MIN, -1, INT_MIN},
        {8, 7, 2, 2},
        {9, 7, 2, 7},
        {10, 2, 1, 1},
        {11, 1, 2, 0},
        {12, 1, 2, 1},
        {13, -7, 2, -4},
        {13, 7, -2, -4},
        {13, 6, 3, 2},
        {13, (1 << 24) + 1, 1, (1 << 24) + 1},
        {13, 7, 0, 0},
        {13, INT_MIN, -1, INT_MIN},
        {14, 7, 2, 25},
        {15, 3, 3, 1},
        {16, 4, 3, 0},
        {17, -7, 2, 1},
        {17, 7, -2, -1},
        {17, -7, -2, -1},
        {17, 7, 0, 0},
        {17, INT_MIN, -1, 0},
        {19, 7, 2, 4},
        {19, 7, 0, 0},
        {21, 0, 0, 0},
        {21, 0, 5, 1},
        {21, -3, 0, 1},
        {22, 3, 3, 0},
    };
    for (const Row& r : rows) ExpectRow<int32_t, int32_t>(binary, r.code, r.x, r.y, r.result);
}

TEST(CPUBinaryTest, CodesWithoutAFormulaAndOtherTypesGetNoExecution) {
    Binary binary(1);
    struct Case {
        int code;
        bool isFloat;
        std::string printed;
    };
    // Support depends on the type as well as the code: 21 has a formula for int32 and none for
    // float32, while 6 and 20 are the other way round. The message names both, so the expected
    // text differs by type.
    const Case cases[] = {
        {3, true, "CpuBinary: unsupported operation 3 for float32\n"},
        {18, true, "CpuBinary: unsupported operation 18 for float32\n"},
        {21, true, "CpuBinary: unsupported operation 21 for float32\n"},
        {23, true, "CpuBinary: unsupported operation 23 for float32\n"},
        {6, false, "CpuBinary: unsupported operation 6 for int32\n"},
        {20, false, "CpuBinary: unsupported operation 20 for int32\n"},
        {5, false, "CpuBinary: unsupported operation 5 for int32\n"},
    };
    for (const Case& c : cases) {
        TensorPtr a = c.isFloat ? Make<float>({4}, {1, 2, 3, 4}) : Make<int32_t>({4}, {1, 2, 3, 4});
        TensorPtr b = c.isFloat ? Make<float>({4}, {1, 2, 3, 4}) : Make<int32_t>({4}, {1, 2, 3, 4});
        auto result = binary.run(c.code, a.get(), b.get());
        EXPECT_EQ(result.execution, nullptr) << c.code;
        EXPECT_EQ(result.printed, c.printed);
    }
    TensorPtr a = Make<uint8_t>({4}, {1, 2, 3, 4});
    TensorPtr b = Make<uint8_t>({4}, {1, 2, 3, 4});
    // Code 0 is valid for the other two types, so this refusal comes from the element type alone.
    // The message gives the type as its bit width and its type code.
    auto result = binary.run(0, a.get(), b.get());
    EXPECT_EQ(result.execution, nullptr);
    EXPECT_EQ(result.printed, "CpuBinary: unsupported data type (bits: 8, code: 1)\n");
}

// A random broadcast pair: an output shape of 1 to 6 dimensions, and each input a suffix of it
// with some extents set to 1.
std::pair<std::vector<int>, std::vector<int>> RandomPair(std::mt19937& rng) {
    // Ranks run from 1 to 6. Extents are kept to at most 3 above rank 3 and to at most 6
    // otherwise, which limits the element count: the largest shape has 3 * 3 * 3 * 3 * 3 * 20 =
    // 4860 elements.
    const int rank = 1 + rng() % 6;
    std::vector<int> out(rank);
    for (int& d : out) d = 1 + rng() % (rank > 3 ? 3 : 6);
    // Rows long enough for the vector loops and their tails.
    out.back() = 1 + rng() % 20;
    auto input = [&]() {
        // Less than the rank, so at least the last dimension stays. About one input in three drops
        // its leading dimensions.
        const int dropped = rng() % rank;
        std::vector<int> shape(out.begin() + (rng() % 3 == 0 ? dropped : 0), out.end());
        for (int& d : shape) {
            if (rng() % 3 == 0) d = 1;
        }
        return shape;
    };
    // A braced list is evaluated from left to right, so a given seed yields the same pairs on each
    // run. Where both inputs have 1 or lack a dimension, the real output is smaller than out; the
    // test therefore takes the shape from inference.
    return {input(), input()};
}

// The value of every output element by its coordinates, aligning the inputs from the last
// dimension.
template <typename T, typename R, typename F>
std::vector<R> Naive(const std::vector<int>& xs, const std::vector<T>& x,
                     const std::vector<int>& ys, const std::vector<T>& y,
                     const std::vector<int>& out, F f) {
    std::vector<R> result(Count(out));
    std::vector<int> coordinate(out.size());
    for (int flat = 0; flat < Count(out); ++flat) {
        int rest = flat;
        // Splits the flat index with the last dimension running fastest. For an output of {2, 3},
        // index 4 gives 4 % 3 = 1 for the last coordinate and then 4 / 3 = 1 for the first, so the
        // coordinates are (1, 1).
        for (int k = static_cast<int>(out.size()) - 1; k >= 0; --k) {
            coordinate[k] = rest % out[k];
            rest /= out[k];
        }
        auto index = [&](const std::vector<int>& shape) {
            int i = 0;
            // Skips the leading output dimensions that the input lacks: a shape of {3} against {2,
            // 3} has offset 1 and is indexed by the last coordinate alone.
            const int offset = static_cast<int>(out.size() - shape.size());
            for (std::size_t k = 0; k < shape.size(); ++k) {
                // An extent of 1 adds no coordinate, so its one element repeats. For shape {2, 1}
                // at coordinates (1, 1) the index goes from 0 to 1 and then to 1 * 1 + 0 = 1, the
                // second element.
                i = i * shape[k] + (shape[k] == 1 ? 0 : coordinate[offset + k]);
            }
            return i;
        };
        result[flat] = f(x[index(xs)], y[index(ys)]);
    }
    return result;
}

template <typename T>
std::vector<T> RandomValues(int n, std::mt19937& rng) {
    std::vector<T> v(n);
    for (T& e : v) {
        if constexpr (std::is_same_v<T, float>) {
            // The generator is unsigned, so the value is made signed before 1000 is taken off.
            // Dividing by 64 keeps the numbers between -15.625 and 15.625 and exact in binary, so
            // their differences are exact too.
            e = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 64.0f;
        } else {
            // Values run from -20 to 20 and include 0, so zero divisors turn up in the integer
            // divisions and remainders.
            e = static_cast<int32_t>(rng() % 41) - 20;
        }
    }
    return v;
}

TEST(CPUBinaryTest, TheFourPathsMatchANaiveIndexMap) {
    Binary binary(1);
    std::mt19937 rng(2024);
    for (int round = 0; round < 120; ++round) {
        auto [xs, ys] = RandomPair(rng);
        // One round in ten forces a single first operand, which random shapes would seldom give.
        // The shape is replaced before the values are drawn, so both still match.
        if (round % 10 == 0) xs = {1};
        const std::vector<float> xf = RandomValues<float>(Count(xs), rng);
        const std::vector<float> yf = RandomValues<float>(Count(ys), rng);
        const std::vector<int32_t> xi = RandomValues<int32_t>(Count(xs), rng);
        const std::vector<int32_t> yi = RandomValues<int32_t>(Count(ys), rng);
        TensorPtr fx = Make(xs, xf), fy = Make(ys, yf), ix = Make(xs, xi), iy = Make(ys, yi);

        // Three codes go against the naive map: 1 and 17 depend on the order of their operands,
        // and 12 also changes the type from float to int32.
        auto sub = binary.run(1, fx.get(), fy.get());
        const std::vector<int> out = sub.output->shape();
        const auto expected =
            Naive<float, float>(xs, xf, ys, yf, out, [](float a, float b) { return a - b; });
        EXPECT_EQ(std::vector<float>(sub.output->host<float>(),
                                     sub.output->host<float>() + expected.size()),
                  expected)
            << round;
        auto less = binary.run(12, fx.get(), fy.get());
        EXPECT_EQ(std::vector<int32_t>(less.output->host<int32_t>(),
                                       less.output->host<int32_t>() + expected.size()),
                  (Naive<float, int32_t>(xs, xf, ys, yf, out,
                                         [](float a, float b) { return a < b ? 1 : 0; })));
        // The naive formula works in 64 bits and adds the divisor before the second remainder,
        // which gives the result the divisor's sign: for -7 and 2 it is (-1 + 2) % 2 = 1, for 7
        // and -2 it is (1 - 2) % -2 = -1.
        auto floorMod = binary.run(17, ix.get(), iy.get());
        EXPECT_EQ(std::vector<int32_t>(floorMod.output->host<int32_t>(),
                                       floorMod.output->host<int32_t>() + expected.size()),
                  (Naive<int32_t, int32_t>(xs, xi, ys, yi, out, [](int64_t a, int64_t b) {
                      if (b == 0) return int32_t(0);
                      const int64_t r = ((a % b) + b) % b;
                      return int32_t(r);
                  })));
        // The vector loops against one element at a time.
        for (int code : {0, 2, 7, 9, 13, 14, 15, 17, 19, 22}) {
            auto vector = binary.run(code, fx.get(), fy.get());
            // Takes its type from the output, because code 15 or 22 writes int32 for float
            // operands. The same tensor is used again for the integer run: the shape is the same
            // and elements are 4 bytes wide either way, so the size still fits.
            TensorPtr plain(Tensor::create(vector.output->shape(), vector.output->getType(),
                                           nullptr, Tensor::CAFFE));
            Tarn::binaryElementKernelFloat32(code, fx.get(), fy.get(), plain.get(), true);
            // Compares bytes and not values, so a NaN from dividing zero by zero matches an equal
            // NaN, which == would reject.
            EXPECT_EQ(std::memcmp(vector.output->host<void>(), plain->host<void>(), plain->size()),
                      0)
                << code;
            auto intVector = binary.run(code, ix.get(), iy.get());
            Tarn::binaryElementKernelInt32(code, ix.get(), iy.get(), plain.get(), true);
            EXPECT_EQ(
                std::memcmp(intVector.output->host<void>(), plain->host<void>(), plain->size()), 0)
                << code;
        }
    }
}

TEST(CPUBinaryTest, BroadcastAlignsTheInputsToTheLastDimension) {
    Binary binary(1);
    TensorPtr x = Make<float>({2, 3}, {1, 2, 3, 4, 5, 6});
    // Each row has one addend: 10 for 1, 2, 3 and 20 for 4, 5, 6.
    TensorPtr column = Make<float>({2, 1}, {10, 20});
    auto result = binary.run(0, x.get(), column.get());
    EXPECT_EQ(std::vector<float>(result.output->host<float>(), result.output->host<float>() + 6),
              (std::vector<float>{11, 12, 13, 24, 25, 26}));
    TensorPtr row = Make<float>({3}, {1, 2, 3});
    TensorPtr y = Make<float>({2, 3}, {10, 20, 30, 40, 50, 60});
    // The smaller operand comes first here, and subtraction would show an exchange of the two: the
    // first element is 1 - 10 = -9 and the last 3 - 60 = -57.
    result = binary.run(1, row.get(), y.get());
    EXPECT_EQ(std::vector<float>(result.output->host<float>(), result.output->host<float>() + 6),
              (std::vector<float>{-9, -18, -27, -39, -48, -57}));
    TensorPtr one = Make<float>({1}, {2});
    TensorPtr empty = Make<float>({0}, {});
    // An extent of 1 stretches to 0 as it would to any other extent, so the output is empty and
    // the run must still succeed.
    result = binary.run(0, one.get(), empty.get());
    EXPECT_EQ(result.output->elementSize(), 0);
}

// Holds a pair of shapes, the output shape that is imposed on the run instead of an inferred one,
// and the choice expected of onResize. The three counts are compared when one of the fast paths is
// expected and carry no check otherwise.
struct PathCase {
    const char* name;
    int code;
    std::vector<int> xs, ys;
    std::vector<int> out;
    // What onResize chose.
    bool row, scaleAdd;
    int outer, channel, inner;
};

TEST(CPUBinaryTest, FastPathsAreChosenByCountsAndBroadcastShape) {
    // Three elements and a row of width 3 are too short for a fast path; rows of 8 are taken. For
    // {2, 8, 16} with {8, 1} there are 2 outer blocks of 8 channels with 16 elements each. Code 9
    // has a row kernel but no scale-and-add form, so its scalar and channel cases go to the
    // general kernel, as does the comparison.
    const PathCase cases[] = {
        {"three elements", 0, {3}, {3}, {3}, false, false, 1, 1, 1},
        {"equal counts", 0, {8}, {8}, {8}, true, false, 1, 1, 8},
        {"equal counts, other shapes", 0, {2, 3}, {3, 2}, {2, 3}, true, false, 1, 1, 6},
        {"scalar first", 1, {1}, {8}, {8}, false, true, 1, 1, 1},
        {"row", 1, {2, 8}, {8}, {2, 8}, true, false, 2, 8, 1},
        {"row swapped", 1, {8}, {2, 8}, {2, 8}, true, false, 2, 8, 1},
        {"channel", 2, {2, 8, 16}, {8, 1}, {2, 8, 16}, false, true, 2, 8, 16},
        {"maximum of a scalar", 9, {8}, {1}, {8}, false, false, 1, 1, 1},
        {"maximum by channel", 9, {2, 8, 16}, {8, 1}, {2, 8, 16}, false, false, 2, 8, 16},
        {"narrow row", 1, {4, 3}, {3}, {4, 3}, false, false, 4, 3, 1},
        {"comparison", 10, {8}, {8}, {8}, false, false, 1, 1, 8},
        // Shapes that a damaged model gives: the fast paths would write past a shorter output or
        // read an empty operand; the general kernel stays within every buffer.
        {"output shorter than equal counts", 0, {8}, {8}, {5}, false, false, 1, 1, 1},
        {"output shorter than a scalar's partner", 1, {1}, {8}, {5}, false, false, 1, 1, 1},
        {"output shorter than a row", 1, {2, 8}, {8}, {8}, false, false, 1, 1, 1},
        {"empty operand against many", 0, {2, 8}, {0, 8}, {0, 8}, false, false, 1, 1, 1},
        {"empty operand against a row", 2, {4, 8}, {0}, {4, 0}, false, false, 1, 1, 1},
    };
    Binary binary(1);
    std::mt19937 rng(3);
    for (const PathCase& c : cases) {
        TensorPtr x = Make(c.xs, RandomValues<float>(Count(c.xs), rng));
        TensorPtr y = Make(c.ys, RandomValues<float>(Count(c.ys), rng));
        // The imposed shape skips inference, which is what allows pairs that inference would not
        // produce, such as an output shorter than its operands.
        auto result = binary.run(c.code, x.get(), y.get(), &c.out);
        auto* execution = dynamic_cast<Tarn::CPUBinaryFloat32*>(result.execution.get());
        ASSERT_NE(execution, nullptr) << c.name;
        // Reads the fields that onResize set during the run, so the test sees which path was
        // chosen and not just that the result is right.
        EXPECT_EQ(execution->rowKernel != nullptr, c.row) << c.name;
        EXPECT_EQ(execution->useScaleAdd, c.scaleAdd) << c.name;
        if (c.row || c.scaleAdd) {
            EXPECT_EQ(execution->outerCount, c.outer) << c.name;
            EXPECT_EQ(execution->channelCount, c.channel) << c.name;
            EXPECT_EQ(execution->innerCount, c.inner) << c.name;
        }
    }
    // Equal counts of other shapes go element by element in linear order.
    TensorPtr p = Make<float>({2, 3}, {1, 2, 3, 4, 5, 6});
    TensorPtr q = Make<float>({3, 2}, {10, 20, 30, 40, 50, 60});
    const std::vector<int> pq = {2, 3};
    // The shapes {2, 3} and {3, 2} could not be broadcast, but both have 6 elements, so the sum
    // pairs them by position in memory: 1 + 10, 2 + 20 and so on up to 6 + 60.
    auto sum = binary.run(0, p.get(), q.get(), &pq);
    EXPECT_EQ(std::vector<float>(sum.output->host<float>(), sum.output->host<float>() + 6),
              (std::vector<float>{11, 22, 33, 44, 55, 66}));
    // Subtract of a single first operand: a - y[i].
    TensorPtr a = Make<float>({1}, {5});
    TensorPtr y = Make<float>({8}, {1, 2, 3, 4, 5, 6, 7, 8});
    auto result = binary.run(1, a.get(), y.get());
    EXPECT_EQ(std::vector<float>(result.output->host<float>(), result.output->host<float>() + 8),
              (std::vector<float>{4, 3, 2, 1, 0, -1, -2, -3}));
}

// Shapes for each fast path: one-row, scalar (both sides), row (both sides), channel (both
// sides), with extents that leave partial spans and rows.
std::vector<std::pair<std::vector<int>, std::vector<int>>> FastPathShapes(std::mt19937& rng) {
    // Widths w and h start at 4, because narrower rows get no fast path and the test requires one
    // for codes 0, 1 and 2. Upper bounds are 40 for w and 26 for h, and many values in between are
    // not multiples of a vector's length.
    const int n = 1 + rng() % 9, w = 4 + rng() % 37, c = 2 + rng() % 9, h = 4 + rng() % 23;
    return {
        {{n, w}, {n, w}}, {{1}, {n, w}},       {{n, w}, {1}},       {{n, w}, {w}},
        {{w}, {n, w}},    {{n, c, h}, {c, 1}}, {{c, 1}, {n, c, h}}, {{1, n, w}, {w}},
    };
}

TEST(CPUBinaryTest, FastPathsMatchTheGeneralKernelBitForBit) {
    std::mt19937 rng(77);
    for (int threads : {1, 4}) {
        // The Binary of the previous thread count is gone by now, so the pool can be replaced and
        // the next runtime starts with one of its own size.
        Tarn::ThreadPool::destroy();
        Binary binary(threads);
        for (int round = 0; round < 20; ++round) {
            // The generator runs on across rounds and thread counts, so the run with 4 threads
            // sees other shapes and values than the run with 1.
            for (const auto& [xs, ys] : FastPathShapes(rng)) {
                std::vector<float> xv = RandomValues<float>(Count(xs), rng);
                std::vector<float> yv = RandomValues<float>(Count(ys), rng);
                // Zeros of both signs, so that the sign of a zero result is compared too.
                xv[0] = -0.0f;
                yv[yv.size() - 1] = 0.0f;
                TensorPtr x = Make(xs, xv), y = Make(ys, yv);
                for (int code : {0, 1, 2, 9}) {
                    auto fast = binary.run(code, x.get(), y.get());
                    auto* execution = static_cast<Tarn::CPUBinaryFloat32*>(fast.execution.get());
                    // Maximum is exempt because its scalar and channel shapes have no fast path.
                    // The comparison below still covers it on the general one.
                    if (code != 9) {
                        EXPECT_TRUE(execution->rowKernel != nullptr || execution->useScaleAdd)
                            << code;
                    }
                    TensorPtr general(Tensor::create(fast.output->shape(), fast.output->getType(),
                                                     nullptr, Tensor::CAFFE));
                    // Leaves out the last argument, so the reference is the general kernel with
                    // its vector loops, called directly and not through an execution.
                    Tarn::binaryElementKernelFloat32(code, x.get(), y.get(), general.get());
                    // A comparison of bytes tells -0.0 from 0.0, and it also shows a span that one
                    // of the threads missed or wrote with another's data.
                    EXPECT_EQ(std::memcmp(fast.output->host<void>(), general->host<void>(),
                                          general->size()),
                              0)
                        << "code " << code << " threads " << threads;
                }
            }
        }
    }
    Tarn::ThreadPool::destroy();
}

// The executions that write their input's count of elements refuse, when they are resized, an
// output that holds fewer, as a damaged model's shapes can give; one that holds as many runs.
TEST(ElementWiseSizeTest, AnOutputShorterThanTheInputIsRefusedAtResize) {
    tarn_test::CpuEngine engine;
    Tarn::ReLUParamT leaky;
    leaky.slope = 0.1f;
    Tarn::ReLU6ParamT clamp;
    Tarn::PReLUParamT channels;
    // Matches the 4 channels of the input, one slope for each.
    channels.slopeCount = 4;
    channels.slope = {0.1f, 0.2f, 0.3f, 0.4f};
    Tarn::UnaryOpParamT negate;
    negate.opType = Tarn::UnaryOpKind_Negative;
    const struct {
        const char* name;
        Tarn::OpT op;
        bool integer;
    } cases[] = {
        {"ReLU", tarn_test::MakeOp(Tarn::OpType_ReLU, leaky), false},
        {"ReLU6", tarn_test::MakeOp(Tarn::OpType_ReLU6, clamp), false},
        {"PReLU", tarn_test::MakeOp(Tarn::OpType_PReLU, channels), false},
        {"UnaryOp", tarn_test::MakeOp(Tarn::OpType_UnaryOp, negate), false},
        {"UnaryOp int32", tarn_test::MakeOp(Tarn::OpType_UnaryOp, negate), true},
    };
    for (const auto& c : cases) {
        // With 4 channels the output holds the input's 16 elements and the run succeeds. With 3 it
        // holds 12, so writing the input's count would pass its end by 4 elements.
        for (const int outputChannels : {4, 3}) {
            std::vector<Tensor*> inputs, outputs;
            tarn_test::TensorPtr input, output;
            if (c.integer) {
                input = tarn_test::HostTensor<int32_t>({1, 4, 2, 2}, std::vector<int32_t>(16, -3));
                output = tarn_test::HostTensor<int32_t>({1, outputChannels, 2, 2});
            } else {
                input = tarn_test::HostTensor<float>({1, 4, 2, 2}, std::vector<float>(16, -3.0f));
                output = tarn_test::HostTensor<float>({1, outputChannels, 2, 2});
            }
            const tarn_test::OpRun run =
                tarn_test::RunCpuOp(engine, c.op, {input.get()}, {output.get()});
            // The expected code depends on the output's size alone, so the check has to hold for
            // both integer and float data and for each of the op types in the table.
            EXPECT_EQ(run.code, outputChannels == 4 ? Tarn::ERROR_NONE : tarn_test::kSizeMismatch)
                << c.name << " " << outputChannels;
        }
    }
}

}  // namespace

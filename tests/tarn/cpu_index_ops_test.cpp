// Executions that select or place elements by index: TopKV2, ArgMax and ArgMin, OneHot,
// UnravelIndex and ScatterNd, each against a brute-force selection or a table of cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <numeric>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_argmax.h"
#include "tests/tarn/cpu_op_runner.h"

namespace {

using tarn_test::CpuEngine;
using tarn_test::Floats;
using tarn_test::Ints;
using tarn_test::kSizeMismatch;
using tarn_test::Packed;
using tarn_test::RunCpuOp;
using tarn_test::TensorPtr;
using tarn_test::Values;

// Row lengths around 8, 16 and 32, so that full groups, leftovers and rows shorter than a group
// are all selected from.
const int kIndexRowSizes[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33};

// ---- TopKV2 ----

// Positions by descending value, ties by ascending position, via a stable sort of the whole row.
template <typename T>
void TopKReference(const std::vector<T>& data, int rowSize, int k, std::vector<T>& values,
                   std::vector<int32_t>& positions) {
    const int rows = static_cast<int>(data.size()) / rowSize;
    // Places past the end of a short row keep these defaults. A row of 3 with k = 5 ends in two
    // values of 0 with position -1.
    values.assign(std::size_t(rows) * k, T(0));
    positions.assign(std::size_t(rows) * k, -1);
    for (int r = 0; r < rows; ++r) {
        std::vector<int32_t> order(rowSize);
        std::iota(order.begin(), order.end(), 0);
        const T* row = data.data() + std::size_t(r) * rowSize;
        // The strict comparison treats equal values as equivalent, and the stable sort then leaves
        // them in index order. This is what fixes the positions of ties.
        std::stable_sort(order.begin(), order.end(),
                         [row](int32_t a, int32_t b) { return row[a] > row[b]; });
        for (int j = 0; j < std::min(k, rowSize); ++j) {
            positions[std::size_t(r) * k + j] = order[j];
            values[std::size_t(r) * k + j] = row[order[j]];
        }
    }
}

// Runs one selection and compares both outputs with the reference. k travels as a one-element
// tensor, as the op expects it. A failed ASSERT leaves only this helper, so the caller's remaining
// sizes and k values still run.
template <typename T>
void CheckTopK(CpuEngine& engine, const std::vector<T>& data, int rows, int rowSize, int k) {
    auto input = tarn_test::HostTensor<T>({rows, rowSize}, data);
    auto kTensor = Ints({1}, {k});
    auto values = tarn_test::HostTensor<T>({rows, k});
    auto positions = Ints({rows, k});
    const auto run = RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_TopKV2),
                              {input.get(), kTensor.get()}, {values.get(), positions.get()});
    ASSERT_EQ(run.code, Tarn::ERROR_NONE);
    std::vector<T> expectedValues;
    std::vector<int32_t> expectedPositions;
    TopKReference(data, rowSize, k, expectedValues, expectedPositions);
    EXPECT_EQ(Values<T>(values.get()), expectedValues) << rowSize << " " << k;
    EXPECT_EQ(Values<int32_t>(positions.get()), expectedPositions) << rowSize << " " << k;
}

TEST(TopKV2, MatchesBruteForceSelection) {
    // Small integers make many ties; k = 1 runs over four threads.
    CpuEngine one(1), four(4);
    std::mt19937 gen(11);
    std::uniform_int_distribution<int> small(-4, 4);
    const int rows = 3;
    for (int rowSize : kIndexRowSizes) {
        std::vector<float> floats(std::size_t(rows) * rowSize);
        std::vector<int32_t> ints(floats.size());
        for (std::size_t i = 0; i < floats.size(); ++i) {
            ints[i] = small(gen);
            // Halving small integers is exact and keeps their order, so the float and integer rows
            // rank alike and exact comparison is fair.
            floats[i] = 0.5f * float(ints[i]);
        }
        // k = rowSize sorts the whole row, and rowSize + 2 asks for more than there is, which
        // brings in the 0 and -1 padding. For a row of one, 2 and 3 do so too.
        for (int k : {1, 2, 3, rowSize, rowSize + 2}) {
            // Only the float rows with k = 1 use the four-thread engine; the integer rows stay on
            // one thread for every k.
            CheckTopK(k == 1 ? four : one, floats, rows, rowSize, k);
            CheckTopK(one, ints, rows, rowSize, k);
        }
    }
}

TEST(TopKV2, Examples) {
    struct Case {
        std::vector<float> row;
        int k;
        std::vector<float> values;
        std::vector<int32_t> positions;
    };
    // The third row repeats its maximum at positions 1 to 4 and must report 1, the first. The
    // fourth asks for five of three elements and shows the padding.
    const std::vector<Case> cases = {
        {{3, 1, 3, 2}, 2, {3, 3}, {0, 2}},
        {{5, 5, 5}, 1, {5}, {0}},
        {{1, 9, 9, 9, 9, 2}, 1, {9}, {1}},
        {{1, 3, 2}, 5, {3, 2, 1, 0, 0}, {1, 2, 0, -1, -1}},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.row.size());
        auto input = Floats({1, n}, c.row);
        auto kTensor = Ints({1}, {c.k});
        auto values = Floats({1, c.k});
        auto positions = Ints({1, c.k});
        ASSERT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_TopKV2),
                           {input.get(), kTensor.get()}, {values.get(), positions.get()})
                      .code,
                  Tarn::ERROR_NONE);
        EXPECT_EQ(Values<float>(values.get()), c.values);
        EXPECT_EQ(Values<int32_t>(positions.get()), c.positions);
    }
}

TEST(TopKV2, NanRanksLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CpuEngine engine;
    auto input = Floats({1, 5}, {nan, 2, nan, 7, 1});
    auto kTensor = Ints({1}, {4});
    auto values = Floats({1, 4});
    auto positions = Ints({1, 4});
    ASSERT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_TopKV2),
                       {input.get(), kTensor.get()}, {values.get(), positions.get()})
                  .code,
              Tarn::ERROR_NONE);
    // 7, 2 and 1 come first, and the fourth place goes to the NaN at index 0, ahead of the one at
    // index 2. Only positions are compared, because a NaN value would not equal itself.
    EXPECT_EQ(Values<int32_t>(positions.get()), (std::vector<int32_t>{3, 1, 4, 0}));
}

TEST(TopKV2, NothingForKZeroAndAMessageAndAFailureForOtherTypes) {
    CpuEngine engine;
    const auto op = tarn_test::MakeBareOp(Tarn::OpType_TopKV2);
    auto input = Floats({2, 3}, {1, 2, 3, 4, 5, 6});
    auto kZero = Ints({1}, {0});
    auto values = Floats({2, 2});
    auto positions = Ints({2, 2});
    // A copy of the positions before the run. With k = 0 the run succeeds and must leave them as
    // they were, although the outputs have room for two places per row.
    const auto marked = Values<int32_t>(positions.get());
    EXPECT_EQ(
        RunCpuOp(engine, op, {input.get(), kZero.get()}, {values.get(), positions.get()}).code,
        Tarn::ERROR_NONE);
    EXPECT_EQ(Values<int32_t>(positions.get()), marked);

    auto bytes = tarn_test::HostTensor<int8_t>({2, 3}, {1, 2, 3, 4, 5, 6});
    struct Case {
        int k;
        const char* printed;
    };
    // A type that is not supported gives the same code for both k, but k = 1 prints a different
    // text from larger k, so each has its own case.
    for (const Case& c : {Case{3, "TODO\n"}, Case{1, "TopKV2 data type not supported\n"}}) {
        auto kTensor = Ints({1}, {c.k});
        auto out = Ints({2, 3});
        auto where = Ints({2, 3});
        const auto run =
            RunCpuOp(engine, op, {bytes.get(), kTensor.get()}, {out.get(), where.get()});
        EXPECT_EQ(run.code, Tarn::ERROR_UNSUPPORTED);
        EXPECT_EQ(run.printed, c.printed);
        EXPECT_EQ(Values<int32_t>(where.get()), std::vector<int32_t>(6, 0x7f7f7f7f));
    }
    // Outputs too small for k places per row.
    auto kThree = Ints({1}, {3});
    // Three places for each of two rows need 6 elements and the outputs hold 4. The sizes are
    // checked against k, not just against the number of rows.
    EXPECT_EQ(
        RunCpuOp(engine, op, {input.get(), kThree.get()}, {values.get(), positions.get()}).code,
        kSizeMismatch);
}

// ---- ArgMax and ArgMin ----

Tarn::OpT ArgOp(Tarn::OpType type, int axis, int topK = 0, int withValues = 0, int threshold = 0) {
    // The defaults describe a plain search for a single index; the packed cases set the other
    // fields.
    Tarn::ArgMaxParamT p;
    p.axis = axis;
    p.topK = topK;
    p.withValues = withValues;
    p.reciprocalThreshold = threshold;
    return tarn_test::MakeOp(type, p);
}

// Index of the first extreme along `axis` of a row-major tensor.
std::vector<int32_t> ArgReference(const std::vector<float>& x, const std::vector<int>& shape,
                                  int axis, bool maximum) {
    // Flattens the shape to outer x extent x inner. For {2, 3, 5} and axis 1 that is 2 x 3 x 5,
    // and element (o, a, j) sits at (o * 3 + a) * 5 + j. Results come out in outer, inner order,
    // matching the input shape with the axis removed.
    int outer = 1, inner = 1;
    for (int i = 0; i < axis; ++i) outer *= shape[i];
    for (std::size_t i = axis + 1; i < shape.size(); ++i) inner *= shape[i];
    const int extent = shape[axis];
    std::vector<int32_t> out;
    for (int o = 0; o < outer; ++o) {
        for (int j = 0; j < inner; ++j) {
            int best = 0;
            for (int a = 1; a < extent; ++a) {
                const float v = x[(o * extent + a) * inner + j];
                const float b = x[(o * extent + best) * inner + j];
                // Strict comparisons in both directions keep the earlier index on ties.
                if (maximum ? v > b : v < b) best = a;
            }
            out.push_back(best);
        }
    }
    return out;
}

TEST(ArgMax, PlainLayoutMatchesReference) {
    CpuEngine engine;
    std::mt19937 gen(2);
    std::uniform_int_distribution<int> small(-3, 3);
    const std::vector<int> shape = {2, 3, 5};
    std::vector<float> x(30);
    for (float& v : x) v = float(small(gen));
    auto input = Floats(shape, x);
    for (int axis : {0, 1, 2, -1}) {
        // The op receives the axis as given, while the reference and the output shape need it
        // counted from the front: -1 becomes 2.
        const int at = axis < 0 ? axis + 3 : axis;
        std::vector<int> outShape;
        // The searched axis disappears from the output shape instead of staying as an extent of 1.
        for (int i = 0; i < 3; ++i)
            if (i != at) outShape.push_back(shape[i]);
        for (auto [type, maximum] :
             {std::pair{Tarn::OpType_ArgMax, true}, std::pair{Tarn::OpType_ArgMin, false}}) {
            auto out = Ints(outShape);
            ASSERT_EQ(RunCpuOp(engine, ArgOp(type, axis), {input.get()}, {out.get()}).code,
                      Tarn::ERROR_NONE);
            EXPECT_EQ(Values<int32_t>(out.get()), ArgReference(x, shape, at, maximum)) << axis;
        }
    }
}

TEST(ArgMax, Examples) {
    CpuEngine engine;
    auto input = Floats({2, 3}, {1, 5, 5, 7, 0, 2});
    auto out = Ints({2});
    ASSERT_EQ(RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMax, 1), {input.get()}, {out.get()}).code,
              Tarn::ERROR_NONE);
    // Row {1, 5, 5} has its maximum twice and reports index 1, the first; row {7, 0, 2} reports 0.
    // The minima of the same rows are at 0 and 1.
    EXPECT_EQ(Values<int32_t>(out.get()), (std::vector<int32_t>{1, 0}));
    ASSERT_EQ(RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMin, 1), {input.get()}, {out.get()}).code,
              Tarn::ERROR_NONE);
    EXPECT_EQ(Values<int32_t>(out.get()), (std::vector<int32_t>{0, 1}));
    // A row of the lowest float: index 0.
    auto lowest = Floats({1, 3}, {-FLT_MAX, -FLT_MAX, -FLT_MAX});
    // No element here is greater than the lowest float, so a search that starts from that value
    // and waits for something larger finds nothing. The index must still be a valid 0.
    auto one = Ints({1});
    ASSERT_EQ(RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMax, 1), {lowest.get()}, {one.get()}).code,
              Tarn::ERROR_NONE);
    EXPECT_EQ(Values<int32_t>(one.get()), std::vector<int32_t>{0});
}

TEST(ArgMax, NegativeAxisIsStoredNonNegative) {
    CpuEngine engine;
    auto input = Floats({2, 3, 4}, std::vector<float>(24, 1.0f));
    auto out = Ints({2, 3});
    Tarn::ArgMaxSettings settings;
    settings.axis = -1;
    // Built directly instead of through an op so that the stored axis can be read back. After
    // onResize, -1 on a three-dimensional input reads as 2.
    Tarn::CPUArgMax exe(engine.backend(), Tarn::CPUArgMax::ARGMAX, settings);
    ASSERT_EQ(exe.onResize({input.get()}, {out.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(exe.axis(), 2);
}

TEST(ArgMax, PackedInputSelectsTopK) {
    CpuEngine engine;
    struct Case {
        const char* name;
        Tarn::OpType type;
        std::vector<int> inShape, outShape;
        std::vector<float> values;
        int topK, withValues, threshold;
        std::vector<float> expected;
    };
    // All cases pass axis 0, and the extents decide where the search runs: along the width if it
    // is more than 1, else along the height, else along the channels. Positions are written as
    // floats. With values requested, the row has twice topK places, positions first: {0.1, 0.7,
    // 0.2} gives 1, 2, 0.7, 0.2. In the threshold case only 0.3 exceeds 1/4, so its index 1 is
    // kept and the other places are 0.
    const std::vector<Case> cases = {
        {"along the width, with values",
         Tarn::OpType_ArgMax,
         {1, 1, 1, 3},
         {1, 1, 1, 4},
         {0.1f, 0.7f, 0.2f},
         2,
         1,
         0,
         {1, 2, 0.7f, 0.2f}},
        {"ArgMin selects the largest too",
         Tarn::OpType_ArgMin,
         {1, 1, 1, 3},
         {1, 1, 1, 4},
         {0.1f, 0.7f, 0.2f},
         2,
         1,
         0,
         {1, 2, 0.7f, 0.2f}},
        {"threshold 1/4 keeps one",
         Tarn::OpType_ArgMax,
         {1, 1, 1, 4},
         {1, 1, 1, 3},
         {0.1f, 0.3f, 0.2f, 0.05f},
         3,
         0,
         1,
         {1, 0, 0}},
        {"along the height, per channel",
         Tarn::OpType_ArgMax,
         {1, 2, 3, 1},
         {1, 2, 2, 1},
         {0.5f, 0.9f, 0.1f, 0.4f, 0.2f, 0.8f},
         2,
         0,
         0,
         {1, 0, 2, 0}},
        {"along the channels",
         Tarn::OpType_ArgMax,
         {1, 5, 1, 1},
         {1, 2, 1, 1},
         {0.3f, 0.1f, 0.9f, 0.4f, 0.2f},
         2,
         0,
         0,
         {2, 3}},
    };
    for (const Case& c : cases) {
        auto input = Packed(c.inShape, c.values);
        auto out = Packed(c.outShape);
        ASSERT_EQ(RunCpuOp(engine, ArgOp(c.type, 0, c.topK, c.withValues, c.threshold),
                           {input.get()}, {out.get()})
                      .code,
                  Tarn::ERROR_NONE)
            << c.name;
        // Input and expected values are listed in plain channel order. In the height case channel
        // 0 is {0.5, 0.9, 0.1} and gives 1, 0, while channel 1 is {0.4, 0.2, 0.8} and gives 2, 0.
        EXPECT_EQ(tarn_test::Unpacked(out.get()), c.expected) << c.name;
    }
}

TEST(ArgMax, PackedInputOnAnotherAxisWritesBlocksPerPosition) {
    // Axis 1 of a packed [1, 3, 2, 1]: per position, k positions then k values.
    CpuEngine engine;
    auto input = Packed({1, 3, 2, 1}, {0.2f, 0.6f, 0.9f, 0.1f, 0.5f, 0.3f});
    auto out = Floats({1, 2, 2, 2});
    ASSERT_EQ(
        RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMax, 1, 2, 1), {input.get()}, {out.get()}).code,
        Tarn::ERROR_NONE);
    // The three channels at the first position are 0.2, 0.9, 0.5, giving indices 1, 2 and values
    // 0.9, 0.5. At the second they are 0.6, 0.1, 0.3, giving 0, 2 and 0.6, 0.3. Each position's
    // block is complete before the next begins.
    EXPECT_EQ(Values<float>(out.get()), (std::vector<float>{1, 2, 0.9f, 0.5f, 0, 2, 0.6f, 0.3f}));
}

// The packed path reads the input through a float copy and writes the first axis back through
// one: a packed tensor of another type, without quantisation, cannot be copied, and the run
// returns the copy's code without writing the output.
TEST(ArgMax, PackedTensorThatCannotBeCopiedFailsTheRun) {
    CpuEngine engine;
    using tarn_test::HostTensor;
    constexpr auto kC4 = Tarn::Tensor::CAFFE_C4;
    struct Case {
        const char* name;
        TensorPtr input, output;
        int axis;
    };
    // The first two cases fail while the input is being read, on both axes. The third has a good
    // float input and fails only when the result is written back. For axis 1 the output is a plain
    // tensor.
    Case cases[] = {
        {"int32 input, first axis", HostTensor<int32_t>({1, 1, 1, 3}, {}, kC4),
         Packed({1, 1, 1, 1}), 0},
        {"int32 input, channels", HostTensor<int32_t>({1, 3, 2, 1}, {}, kC4), Floats({1, 1, 2, 1}),
         1},
        {"int32 output, first axis", Packed({1, 1, 1, 3}, {0.1f, 0.7f, 0.2f}),
         HostTensor<int32_t>({1, 1, 1, 1}, {}, kC4), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as raw bytes because the outputs differ in type; the check covers the whole
        // buffer.
        const std::vector<uint8_t> before(c.output->host<uint8_t>(),
                                          c.output->host<uint8_t>() + c.output->size());
        const auto run = RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMax, c.axis, 1), {c.input.get()},
                                  {c.output.get()});
        EXPECT_EQ(run.code, Tarn::ERROR_BAD_FORMAT);
        // The whole text is compared, so the failed copy has to be reported exactly once and
        // nothing may be printed after it.
        EXPECT_EQ(run.printed, "No quant info for Cast\nError in CPUBackend::onCopyBuffer:cast\n");
        EXPECT_EQ(std::vector<uint8_t>(c.output->host<uint8_t>(),
                                       c.output->host<uint8_t>() + c.output->size()),
                  before);
    }
}

TEST(ArgMax, PackedInputWithoutAxisIsRefused) {
    CpuEngine engine;
    auto input = Packed({1, 3, 2, 2}, std::vector<float>(12, 1.0f));
    auto out = Floats({1, 1, 2, 1});
    // Two refusals at different stages. With this axis an execution is created and then reports
    // that it is unsupported, with a message; an op without any parameters gets no execution at
    // all.
    const auto run =
        RunCpuOp(engine, ArgOp(Tarn::OpType_ArgMax, 10000, 2), {input.get()}, {out.get()});
    EXPECT_EQ(run.code, Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(run.printed, "error in argmax, not implemented error.\n");
    EXPECT_EQ(
        RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ArgMax), {input.get()}, {out.get()})
            .code,
        Tarn::ERROR_NO_EXECUTION);
}

// ---- OneHot ----

Tarn::OpT OneHotOp(int axis) {
    Tarn::OneHotParamT p;
    p.axis = axis;
    return tarn_test::MakeOp(Tarn::OpType_OneHot, p);
}

TEST(OneHot, Table) {
    struct Case {
        const char* name;
        std::vector<int> shape;
        std::vector<int32_t> indices;
        int depth, axis;
        std::vector<int> outShape;
        std::vector<float> expected;
    };
    // An index outside 0 to depth - 1 leaves its whole row at the off value instead of failing.
    // Axis -1 puts the depth last, axis 0 first. In the middle case, indices {1, 0} of the first
    // row give {0, 1} for depth 0 and {1, 0} for depth 1.
    const std::vector<Case> cases = {
        {"default axis", {2}, {0, 2}, 3, -1, {2, 3}, {1, 0, 0, 0, 0, 1}},
        {"outside the depth", {2}, {-1, 3}, 3, -1, {2, 3}, {0, 0, 0, 0, 0, 0}},
        {"axis 0", {2}, {0, 1}, 3, 0, {3, 2}, {1, 0, 0, 1, 0, 0}},
        {"middle axis", {2, 2}, {1, 0, 0, 1}, 2, 1, {2, 2, 2}, {0, 1, 1, 0, 1, 0, 0, 1}},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        auto indices = Ints(c.shape, c.indices);
        auto depth = Ints({1}, {c.depth});
        auto on = Floats({1}, {1.0f});
        auto off = Floats({1}, {0.0f});
        auto out = Floats(c.outShape);
        ASSERT_EQ(RunCpuOp(engine, OneHotOp(c.axis),
                           {indices.get(), depth.get(), on.get(), off.get()}, {out.get()})
                      .code,
                  Tarn::ERROR_NONE)
            << c.name;
        EXPECT_EQ(Values<float>(out.get()), c.expected) << c.name;
    }
}

TEST(OneHot, WideRowsOfIntegersMatchReference) {
    // Indices [3, 19] along axis 1 give rows of 19 ints: vector steps and a tail.
    CpuEngine engine;
    std::vector<int32_t> idx(3 * 19);
    // The indices cycle through -1 to 4 as i grows. With a depth of 5 each valid class occurs, and
    // -1 occurs as an index that matches none.
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = int32_t((i * 7) % 6) - 1;
    auto indices = Ints({3, 19}, idx);
    auto depth = Ints({1}, {5});
    auto on = Ints({1}, {7});
    // An off value other than 0 shows that the off places are really written and not merely
    // cleared.
    auto off = Ints({1}, {-2});
    auto out = Ints({3, 5, 19});
    ASSERT_EQ(RunCpuOp(engine, OneHotOp(1), {indices.get(), depth.get(), on.get(), off.get()},
                       {out.get()})
                  .code,
              Tarn::ERROR_NONE);
    std::vector<int32_t> expected;
    for (int o = 0; o < 3; ++o)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 19; ++k) expected.push_back(idx[o * 19 + k] == j ? 7 : -2);
    EXPECT_EQ(Values<int32_t>(out.get()), expected);
}

TEST(OneHot, RefusesOtherValueTypes) {
    CpuEngine engine;
    auto indices = Ints({2}, {0, 1});
    auto depth = Ints({1}, {2});
    // The on and off values are int8 while indices and depth stay valid, so the value type is the
    // only reason for the refusal.
    auto on = tarn_test::HostTensor<int8_t>({1}, {1});
    auto off = tarn_test::HostTensor<int8_t>({1}, {0});
    auto out = Floats({2, 2});
    EXPECT_EQ(RunCpuOp(engine, OneHotOp(-1), {indices.get(), depth.get(), on.get(), off.get()},
                       {out.get()})
                  .code,
              Tarn::ERROR_UNSUPPORTED);
}

// ---- UnravelIndex ----

TEST(UnravelIndex, Table) {
    struct Case {
        const char* name;
        std::vector<int32_t> indices, dims;
        Tarn::ErrorCode code;
        std::vector<int32_t> expected;
    };
    // The output has one row per dimension and one column per index. In {2, 3, 4}, index 7 is 0,
    // 1, 3 and 23 is 1, 2, 3, read down the columns. The leading component is not wrapped: 13 in
    // {2, 3} gives 13 / 3 = 4 and remainder 1. An extent of 0 cannot be divided by, so it is
    // refused before any component is computed.
    const std::vector<Case> cases = {
        {"5 in 2 x 3", {5}, {2, 3}, Tarn::ERROR_NONE, {1, 2}},
        {"several indices", {0, 7, 23}, {2, 3, 4}, Tarn::ERROR_NONE, {0, 0, 1, 0, 1, 2, 0, 3, 3}},
        {"beyond the shape", {13}, {2, 3}, Tarn::ERROR_NONE, {4, 1}},
        {"a zero extent", {1}, {2, 0}, kSizeMismatch, {}},
        {"no dims", {1}, {}, kSizeMismatch, {}},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.indices.size()), d = static_cast<int>(c.dims.size());
        auto indices = Ints({n}, c.indices);
        auto dims = Ints({d}, c.dims);
        auto out = Ints({d, n});
        const auto run = RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_UnravelIndex),
                                  {indices.get(), dims.get()}, {out.get()});
        EXPECT_EQ(run.code, c.code) << c.name;
        // Refused cases have no defined components to compare; only the code counts.
        if (c.code == Tarn::ERROR_NONE) {
            EXPECT_EQ(Values<int32_t>(out.get()), c.expected) << c.name;
        }
    }
}

// ---- ScatterNd ----

TEST(ScatterNd, Table) {
    struct Case {
        const char* name;
        std::vector<int> indexShape;
        std::vector<int32_t> indices;
        std::vector<int> updateShape;
        std::vector<float> updates;
        std::vector<int> outShape;
        std::vector<float> expected;
    };
    // Updates with equal tuples add up: 5 and 7 both go to index 1 and make 12. A tuple with a
    // component outside its extent is dropped alone, so in the second case (0, 1) still receives 4
    // while (-1, 0) is ignored. When a tuple is shorter than the output's rank, it addresses a
    // slice: index 1 sends {1, 2} to the second row.
    const std::vector<Case> cases = {
        {"equal tuples add", {3, 1}, {1, 3, 1}, {3}, {5, 6, 7}, {4}, {0, 12, 0, 6}},
        {"a negative component is skipped",
         {2, 2},
         {0, 1, -1, 0},
         {2},
         {4, 9},
         {2, 2},
         {0, 4, 0, 0}},
        {"a component past its extent is skipped", {1, 1}, {4}, {1}, {3}, {4}, {0, 0, 0, 0}},
        {"slices", {2, 1}, {1, 0}, {2, 2}, {1, 2, 3, 4}, {2, 2}, {3, 4, 1, 2}},
    };
    CpuEngine engine;
    for (const Case& c : cases) {
        auto indices = Ints(c.indexShape, c.indices);
        auto updates = Floats(c.updateShape, c.updates);
        auto out = Floats(c.outShape);
        ASSERT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ScatterNd),
                           {indices.get(), updates.get()}, {out.get()})
                      .code,
                  Tarn::ERROR_NONE)
            << c.name;
        EXPECT_EQ(Values<float>(out.get()), c.expected) << c.name;
    }
}

TEST(ScatterNd, WideIntegerSlicesMatchReference) {
    // Slices of 19 int32 values into [4, 19], one row hit twice.
    CpuEngine engine;
    // Row 2 receives the first and third slices summed, and rows 1 and 3 receive nothing and must
    // read 0. A slice of 19 is not a multiple of 8 or 4, so leftovers are added too.
    const std::vector<int32_t> rows = {2, 0, 2};
    std::vector<int32_t> updates(3 * 19);
    for (std::size_t i = 0; i < updates.size(); ++i) updates[i] = int32_t(i * 3) - 40;
    auto indices = Ints({3, 1}, rows);
    auto update = Ints({3, 19}, updates);
    auto out = Ints({4, 19});
    ASSERT_EQ(RunCpuOp(engine, tarn_test::MakeBareOp(Tarn::OpType_ScatterNd),
                       {indices.get(), update.get()}, {out.get()})
                  .code,
              Tarn::ERROR_NONE);
    std::vector<int32_t> expected(4 * 19, 0);
    // Adding instead of assigning matters here: with assignment, the third slice would replace the
    // first in row 2.
    for (int t = 0; t < 3; ++t)
        for (int x = 0; x < 19; ++x) expected[rows[t] * 19 + x] += updates[t * 19 + x];
    EXPECT_EQ(Values<int32_t>(out.get()), expected);
}

TEST(ScatterNd, Refusals) {
    CpuEngine engine;
    const auto op = tarn_test::MakeBareOp(Tarn::OpType_ScatterNd);
    auto indices = Ints({1, 1}, {0});
    auto bytes = tarn_test::HostTensor<int8_t>({1}, {5});
    auto out = Floats({3});
    const auto run = RunCpuOp(engine, op, {indices.get(), bytes.get()}, {out.get()});
    EXPECT_EQ(run.code, Tarn::ERROR_UNSUPPORTED);
    EXPECT_EQ(run.printed, "TODO, ScatterNd support data type: 0\n");
    // After the refusal the output must read as zeros, with no trace of the int8 update.
    EXPECT_EQ(Values<float>(out.get()), std::vector<float>(3, 0.0f));
    // A last index extent of 0, and an output with a zero extent.
    auto noComponents = Ints({2, 0});
    auto updates = Floats({2}, {1, 2});
    EXPECT_EQ(RunCpuOp(engine, op, {noComponents.get(), updates.get()}, {out.get()}).code,
              kSizeMismatch);
    auto empty = Floats({0, 3});
    EXPECT_EQ(RunCpuOp(engine, op, {indices.get(), updates.get()}, {empty.get()}).code,
              kSizeMismatch);
}

}  // namespace
